// Failing allocations: the switch makes the n-th allocation fail, and the fixture game, run with
// each allocation of its start-up and first frames failing in turn, stops cleanly (a logged
// error, exit code 0 or 1; under the sanitizers nothing leaks). The library's counted heap
// (KIV_ALLOC_FAIL) and every allocation through operator new (KIV_NEW_FAIL: the engine's
// containers and strings of layers, message window, back-log, save state, favourites and
// dictionary) are swept. `reliability alloc FROM TO [--new]` sweeps any range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv/runtime/memory_internal.h"
#include "kiv_memory.h"
#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

TEST(AllocFail, the_switch_fails_exactly_the_nth_allocation) {
  KivDebuggerSetSink([](const char*) {});
  KivMemoryFailAt(3);
  void* got[5];
  for (void*& p : got) p = KivMemoryAlloc(16, 0);
  KivMemoryFailAt(0);
  KivDebuggerSetSink(nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] == nullptr, i == 2) << i;
  for (void* p : got) KivMemoryFree(p);
}

TEST(AllocFail, every_allocation_of_a_start_failing_in_turn_stops_cleanly) {
  kivtest::TempDir dir;
  reliability::Game g;
  std::string err;
  ASSERT_TRUE(reliability::MakeFixtureGame(KIV_BIN_DIR, dir.path() / "game", &g, &err)) << err;
  uint64_t n = 1;
  for (; n <= 2000; ++n) {
    reliability::AllocRun r = reliability::AllocFailRun(g, dir.path(), n);
    for (const std::string& f : r.faults) ADD_FAILURE() << f;
    if (!r.failed || HasFailure()) break;
  }
  EXPECT_GT(n, 10u);  // the start makes allocations enough to try
}

// Under the sanitizers every run of the program costs many times more: the sweep of the engine's
// buffers takes every 8th allocation of the start-up and every 128th of the scene there (the plain
// build takes every one and every 16th).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kStartStep = 8, kSceneStep = 128, kLeastHits = 150;
#else
constexpr uint64_t kStartStep = 1, kSceneStep = 16, kLeastHits = 1500;
#endif

TEST(AllocFail, every_allocation_of_the_engines_buffers_failing_in_turn_stops_cleanly) {
  kivtest::TempDir dir;
  std::string err;
  // One copy of the scene game per worker: each run starts from an empty save folder of its own.
  const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<reliability::Game> games(workers);
  for (unsigned w = 0; w < workers; ++w) {
    ASSERT_TRUE(reliability::MakeSceneGame(KIV_BIN_DIR, dir.path() / ("game" + std::to_string(w)), &games[w], &err))
        << err;
    std::filesystem::create_directories(dir.path() / ("scratch" + std::to_string(w)));
  }
  // Run k fails allocation n: every one of the first thousand (the start-up), then every 16th of
  // the scene, so that the sweep stays about two thousand runs (a tenth of that under the
  // sanitizers). It ends at the first run that
  // makes fewer allocations (runs of other workers beyond it still count when they hit).
  std::atomic<uint64_t> next{1}, end{UINT64_MAX}, hits{0};
  std::mutex mu;
  std::vector<std::string> faults;
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (;;) {
        const uint64_t k = next.fetch_add(1);
        constexpr uint64_t kStartRuns = 1000 / kStartStep;
        const uint64_t n = k <= kStartRuns ? k * kStartStep : 1000 + (k - kStartRuns) * kSceneStep;
        if (n >= end.load() || n > 100000) return;
        reliability::AllocRun r = reliability::AllocFailRun(games[w], dir.path() / ("scratch" + std::to_string(w)),
                                                            n, 60000, reliability::AllocSwitch::OperatorNew);
        if (r.failed) ++hits;
        else {
          uint64_t e = end.load();
          while (n < e && !end.compare_exchange_weak(e, n)) {
          }
        }
        std::lock_guard<std::mutex> lock(mu);
        for (std::string& f : r.faults) faults.push_back(std::move(f));
      }
    });
  }
  for (std::thread& t : pool) t.join();
  for (const std::string& f : faults) ADD_FAILURE() << f;
  // Without the switch (a build whose program has none) the first run hits nothing.
  if (end.load() == 1) GTEST_SKIP() << "the program has no operator new switch";
  EXPECT_GT(hits.load(), kLeastHits) << "runs up to allocation " << end.load();
}

// The tool's sweep reaches a whole scene: its game writes back-log snapshots and a save, and an
// allocation well past the start-up's (about 1,800) is still one the run makes.
TEST(AllocFail, the_tools_sweep_runs_a_whole_scene) {
  kivtest::TempDir dir;
  const std::string keep = (dir.path() / "keep").string();
  const std::string cmd =
      "'" + std::string(KIV_BIN_DIR) + "/reliability' alloc 6000 6000 --new --keep '" + keep + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
  }
  EXPECT_NE(out.find("allocations 6000 to 6000 failed in turn (1 runs); range done"), std::string::npos) << out;
  // A clean run of the same game: forty messages' snapshots and the save.
  reliability::Game g;
  std::string err;
  ASSERT_TRUE(reliability::MakeSceneGame(KIV_BIN_DIR, dir.path() / "scene", &g, &err)) << err;
  const reliability::AllocRun r = reliability::AllocFailRun(g, dir.path(), 0, 60000);
  for (const std::string& f : r.faults) ADD_FAILURE() << f;
  EXPECT_TRUE(std::filesystem::exists(g.save() / "save003.dat"));
  EXPECT_TRUE(std::filesystem::exists(g.save() / "hist00000027.dat"));
}

}  // namespace
