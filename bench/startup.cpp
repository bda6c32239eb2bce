// Start-up to the first frame of the whole program, and what the dynamic
// loader costs on the way.
//   BM_FirstFrame/demo, /counter: the built program started headless with the
//     null sound sink and ended after its first frame (KIV_MAX_FRAMES=1), in
//     the demo game's folder (bin/) and in a copy of the counting game; one
//     process per iteration, wall time (the goal is under 60 ms).
//   BM_LoadLibrary: a child process that loads dll/libKiv.so and exits; the
//     libraries it pulls in are counted (needed_libraries).
//   BM_ProcessStart: a child process that exits at once (the yardstick of the
//     two above: what a start costs before any of our code runs).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// bin/ of this build (the benchmarks live in bench/ beside it).
fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin"; }

// Runs `program` in `folder` with the start-up variables; false when it fails.
bool RunOnce(const fs::path& folder, const fs::path& program) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("KIV_HOST", "headless", 1);
    setenv("KIV_CLOCK", "manual", 1);
    setenv("KIV_AUDIO", "null", 1);
    setenv("KIV_ANSWERS", "no", 1);
    setenv("KIV_MAX_FRAMES", "1", 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the counting game (its files, the program and dll/ linked in).
fs::path CounterFolder() {
  const fs::path bin = BinDir();
  const fs::path folder = fs::temp_directory_path() / ("kiv_bench_counter_" + std::to_string(getpid()));
  fs::create_directories(folder / "data");
  for (const char* name : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat", "DEMO_TICK.wav", "closing.mpg"})
    fs::copy_file(bin / "counter" / name, folder / name, fs::copy_options::overwrite_existing);
  fs::copy_file(bin / "Ostrel.version", folder / "Ostrel.version", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "data" / "archive.dat") << "data";
  std::error_code ec;
  fs::create_symlink(bin / "Ostrel", folder / "Ostrel", ec);
  fs::create_directory_symlink(bin / "dll", folder / "dll", ec);
  return folder;
}

void BM_FirstFrame(benchmark::State& state, bool counter) {
  const fs::path folder = counter ? CounterFolder() : BinDir();
  for (auto _ : state)
    if (!RunOnce(folder, folder / "Ostrel")) state.SkipWithError("the program failed");
  if (counter) fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_FirstFrame, demo, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK_CAPTURE(BM_FirstFrame, counter, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

int CountObject(struct dl_phdr_info*, size_t, void* n) {
  ++*static_cast<int*>(n);
  return 0;
}

void BM_LoadLibrary(benchmark::State& state) {
  const std::string lib = (BinDir() / "dll" / "libKiv.so").string();
  int before = 0, after = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      int n0 = 0, n1 = 0;
      dl_iterate_phdr(CountObject, &n0);
      void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
      dl_iterate_phdr(CountObject, &n1);
      int counts[2] = {n0, h ? n1 : -1};
      if (write(fds[1], counts, sizeof counts) != sizeof counts) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    int counts[2] = {0, -1};
    if (read(fds[0], counts, sizeof counts) != sizeof counts || counts[1] < 0) state.SkipWithError("dlopen failed");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    before = counts[0];
    after = counts[1];
  }
  state.counters["needed_libraries"] = after - before;
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

void BM_ProcessStart(benchmark::State& state) {
  for (auto _ : state)
    if (!RunOnce(fs::temp_directory_path(), "/bin/true")) state.SkipWithError("/bin/true failed");
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace
