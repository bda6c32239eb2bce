// Opening data files by name: archive look-ups and loose files through the
// search folders, against a plain open and close of a loose file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine_fixture.h"
#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"

namespace {

constexpr int kEntries = 10000;

// A game folder with a loose file and an archive of kEntries small entries.
struct Fixture {
  BenchGameFolder folder{"kivbench-archive-"};
  const std::filesystem::path& base = folder.dir;
  std::vector<std::string> names;
  std::vector<uint8_t> pac;
  Fixture() {
    std::filesystem::create_directories(base / "data");
    std::ofstream(base / "data" / "LOOSE.TXT") << "loose file";
    std::ofstream(base / "data" / "Mixed.txt") << "loose file";
    std::vector<KivPacInput> in;
    for (int i = 0; i < kEntries; ++i) {
      std::string n = "CG" + std::to_string(i * 7919 % 100000) + ".PNG";
      in.push_back({n, std::vector<uint8_t>(64, static_cast<uint8_t>(i))});
      names.push_back(n);
    }
    std::string err;
    KivPacBuild(in, &pac, &err);
    std::ofstream(base / "data.pac", std::ios::binary).write(reinterpret_cast<const char*>(pac.data()),
                                                              static_cast<std::streamsize>(pac.size()));
    // An archive that has not changed for a while, as in a game's folder.
    std::filesystem::last_write_time(base / "data.pac", std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(1));
    folder.UseAsBase();
    KivSystemPathSet("data");
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_PlainOpenClose(benchmark::State& state) {
  const std::string path = (F().base / "data" / "LOOSE.TXT").string();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(fd);
    close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOpenClose);

// A loose file in a search folder. The looked-up name is upper-case; on disk
// it is "LOOSE.TXT" (found as written) or "Mixed.txt" (found through the
// folder index).
void BM_KivFileCreateLoose(benchmark::State& state, const char* name) {
  F();
  KivFileRegion r;
  for (auto _ : state) {
    KivFileHandle h = KivFileCreateEx(name, KIV_ACCESS_READ, KIV_SHARE_READ, KIV_OPEN_EXISTING, 0, &r);
    if (h == KIV_INVALID_HANDLE) state.SkipWithError("not found");
    KivFileClose(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_KivFileCreateLoose, upper_case_on_disk, "loose.txt");
BENCHMARK_CAPTURE(BM_KivFileCreateLoose, mixed_case_on_disk, "mixed.txt");

// A look-up that misses the loose file and finds the entry in the archive.
void BM_KivFileCreateArchiveEntry(benchmark::State& state) {
  Fixture& f = F();
  KivFileRegion r;
  size_t i = 0;
  for (auto _ : state) {
    KivFileHandle h = KivFileCreateEx(f.names[i++ % f.names.size()].c_str(), KIV_ACCESS_READ, KIV_SHARE_READ,
                                      KIV_OPEN_EXISTING, 0, &r);
    if (h == KIV_INVALID_HANDLE) state.SkipWithError("not found");
    KivFileClose(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KivFileCreateArchiveEntry);

// The archive search alone, on the archive in memory.
void BM_PacLookupInMemory(benchmark::State& state) {
  Fixture& f = F();
  size_t i = 0;
  uint8_t key[kKivPacNameSize];
  KivPacEntry e;
  for (auto _ : state) {
    KivPacNameKey(f.names[i++ % f.names.size()], key);
    benchmark::DoNotOptimize(KivPacLookupMemory(f.pac.data(), f.pac.size(), key, &e));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacLookupInMemory);

}  // namespace
