// Failing allocations: the switch makes the n-th allocation fail, and the fixture game, run with
// each allocation of its start-up and first frames failing in turn, stops cleanly (a logged
// error, exit code 0 or 1; under the sanitizers nothing leaks). The library's counted heap
// (KIV_ALLOC_FAIL) and every allocation through operator new (KIV_NEW_FAIL: the engine's
// containers and strings of layers, message window, back-log, save state, favourites and
// dictionary) are swept. `reliability alloc FROM TO [--new]` sweeps any range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/engine/script_asm.h"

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

// A game that fills the engine's own buffers in its first frames: message window and back-log,
// a sprite layer, favourites and their list file, a dictionary sorted with its flags file, forty
// messages into the back-log, a save and its load.
const char* kBuffersGame = R"(
.stamp 0x50A40002
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  sp_create 5, file:#FFFFFF00, 80, 0, 16, 16
  favsetmax 10
  fav_file_init "fav.txt"
  favadd -1, "ミナ", "vo01", "<c1>テキスト</c>" -> r1
  favsave
  tips_csv_read file:TIPS.CSV, "tips.flg" -> r1
  tips_csv_sort
  tips_acc_save
  mov r1, #0
messages:
  add r1, #1
  mov r2, r1
  lt r2, #40
  jz @saved, r2
  text none, "ミナ", "古いメッセージ", 0
  jmp @messages
saved:
  save_point 0
  save_set_thumbnail_size 32, 18
  save 3, 1
  load 3
  text none, "ミナ", "最後のメッセージ", 0
  end
)";

TEST(AllocFail, every_allocation_of_the_engines_buffers_failing_in_turn_stops_cleanly) {
  kivtest::TempDir dir;
  AdvAsmImage img;
  std::string err;
  ASSERT_TRUE(AdvAssemble(kBuffersGame, AdvAsmOptions{}, &img, &err)) << err;
  // One copy of the game per worker: each run starts from an empty save folder of its own.
  const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<reliability::Game> games(workers);
  for (unsigned w = 0; w < workers; ++w) {
    const std::filesystem::path folder = dir.path() / ("game" + std::to_string(w));
    ASSERT_TRUE(reliability::LinkProgram(KIV_BIN_DIR, folder, &err)) << err;
    ASSERT_TRUE(AdvAsmWriteFolder(img, folder.string(), &err)) << err;
    kivtest::WriteFileText(folder / "Ostrel.version",
                           "CompanyName=Reliability/Alloc\nProductName=Buffers\nOriginalFilename=Ostrel\nComments= VGA\n");
    std::filesystem::create_directories(folder / "data");
    kivtest::WriteFileText(folder / "data" / "archive.dat", "data");
    kivtest::WriteFileText(folder / "data" / "TIPS.CSV", "a,\x82\xa9,x,y\r\nb,\x82\xa0,x,y\r\nc,\x82\xa9,x,y\r\n");
    std::filesystem::create_directories(dir.path() / ("scratch" + std::to_string(w)));
    games[w] = reliability::Game{"buffers", folder};
  }
  // Allocation n fails in run n; the sweep ends at the first run that makes fewer allocations
  // (runs of other workers beyond it still count when they hit).
  std::atomic<uint64_t> next{1}, end{UINT64_MAX}, hits{0};
  std::mutex mu;
  std::vector<std::string> faults;
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (;;) {
        const uint64_t n = next.fetch_add(1);
        if (n >= end.load() || n > 20000) return;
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
  EXPECT_GT(hits.load(), 1500u) << "runs up to allocation " << end.load();
}

}  // namespace
