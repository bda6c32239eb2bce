// reliability: start and stop cycles, kills during writes and failing allocations, run against
// the built program as often as asked; prints the figures and every fault found.
//
//   reliability soak N [--bin DIR] [--keep DIR]     N start and stop cycles (counting and fixture
//                                                   game; script, frame limit, close, SIGTERM)
//   reliability kills N [--bin DIR] [--keep DIR]    N kills (SIGKILL) at random moments of a run
//   reliability alloc [FROM] [TO] [--bin DIR] [--game GAME] [--new]
//                                                   the scene game (or a copy of the game
//                                                   folder GAME) with allocation n failing,
//                                                   n = FROM..TO (default 1..10000; stops when a
//                                                   run makes fewer allocations): of the library's
//                                                   counted heap, or with --new of the program's
//                                                   operator new (every container and string)
// DIR defaults to the folder of this program (the build's bin/). The scratch folder is removed
// at the end unless --keep names one.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/reliability/reliability.h"
#include "../usage.h"

namespace {

namespace rel = reliability;
namespace fs = std::filesystem;

int Usage(bool asked = false) {
  return ToolUsage("usage: reliability soak N [--bin DIR] [--keep DIR]\n"
                   "       reliability kills N [--bin DIR] [--keep DIR]\n"
                   "       reliability alloc [FROM] [TO] [--bin DIR] [--keep DIR] [--game GAME] [--new]\n",
                   asked);
}

int Report(const std::vector<std::string>& faults) {
  for (const std::string& f : faults) std::printf("FAULT %s\n", f.c_str());
  std::printf("%zu faults\n", faults.size());
  return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  std::vector<long long> numbers;
  fs::path bin, keep, game;
  rel::AllocSwitch allocSwitch = rel::AllocSwitch::CountedHeap;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc) bin = argv[++i];
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--game" && i + 1 < argc) game = argv[++i];
    else if (a == "--new") allocSwitch = rel::AllocSwitch::OperatorNew;
    else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(std::atoll(a.c_str()));
    else return Usage();
  }
  if (bin.empty()) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return Usage();
    bin = fs::path(std::string(self, size_t(n))).parent_path();
  }
  bin = fs::absolute(bin);
  fs::path scratch = keep.empty() ? fs::temp_directory_path() / ("reliability-" + std::to_string(getpid())) : keep;
  scratch = fs::absolute(scratch);
  std::vector<std::string> faults;
  std::string err;
  int rc = 0;
  if (cmd == "soak" && numbers.size() == 1) {
    rel::SoakState st;
    if (!rel::SoakSetUp(bin, scratch, &st, &err)) {
      std::fprintf(stderr, "reliability: %s\n", err.c_str());
      return 1;
    }
    for (long long i = 0; i < numbers[0]; ++i) {
      for (std::string& f : rel::SoakCycle(&st, int(i))) faults.push_back(std::move(f));
      if ((i + 1) % 100 == 0) std::fprintf(stderr, "%lld cycles\n", i + 1);
    }
    std::printf("%d cycles, %.1f ms per cycle, slowest end %.1f ms\n", st.cycles,
                st.cycles ? st.totalMs / st.cycles : 0.0, st.slowestMs);
    for (int e = 0; e < 4; ++e)
      std::printf("  slowest end by %s: %.1f ms%s\n", rel::EndingName(rel::Ending(e)), st.slowestByEnding[e],
                  rel::Ending(e) == rel::Ending::Signal ? " (from the signal)" : " (from the start)");
    rc = Report(faults);
  } else if (cmd == "kills" && numbers.size() == 1) {
    rel::KillState st;
    if (!rel::KillSetUp(bin, scratch, &st, &err)) {
      std::fprintf(stderr, "reliability: %s\n", err.c_str());
      return 1;
    }
    for (long long i = 0; i < numbers[0]; ++i) {
      for (std::string& f : rel::KillCycle(&st, int(i))) faults.push_back(std::move(f));
      if ((i + 1) % 100 == 0) std::fprintf(stderr, "%lld kills\n", i + 1);
    }
    std::printf("%lld kills (%d during the run, a run lasting %.1f ms; %d inside a write), %d torn files\n",
                numbers[0], st.killedDuringRun, st.runMs, st.killedInWrite, st.torn);
    rc = Report(faults);
  } else if (cmd == "alloc" && numbers.size() <= 2) {
    const long long from = numbers.size() > 0 ? numbers[0] : 1, to = numbers.size() > 1 ? numbers[1] : 10000;
    rel::Game g;
    const bool made = game.empty() ? rel::MakeSceneGame(bin, scratch / "scene", &g, &err)
                                   : rel::CopyGame(bin, fs::absolute(game), scratch / "game", &g, &err);
    if (!made) {
      std::fprintf(stderr, "reliability: %s\n", err.c_str());
      return 1;
    }
    long long n = from, hit = 0;
    for (; n <= to; ++n) {
      rel::AllocRun r = rel::AllocFailRun(g, scratch, uint64_t(n), 20000, allocSwitch);
      for (std::string& f : r.faults) faults.push_back(std::move(f));
      if (!r.failed) break;  // the run made fewer allocations
      ++hit;
    }
    std::printf("allocations %lld to %lld failed in turn (%lld runs); %s\n", from, from + hit - 1, hit,
                n <= to ? "the run makes no more allocations" : "range done");
    rc = Report(faults);
  } else {
    return Usage();
  }
  if (keep.empty()) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  return rc;
}
