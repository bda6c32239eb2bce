// Counted heap blocks, the scratch block and the leak report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_memory.h"
#include "support/support.h"

namespace {

std::string g_debugger;
void Capture(const char* text) { g_debugger += text; }

class KivMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    g_debugger.clear();
    KivDebuggerSetSink(&Capture);
  }
  void TearDown() override { KivDebuggerSetSink(nullptr); }
};

TEST_F(KivMemory, ZeroFillFlagAndSizes) {
  for (size_t size : {size_t(0), size_t(1), size_t(17), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    // Dirty a block of the same size first so that a reused block shows the flag's effect.
    auto* dirty = static_cast<uint8_t*>(KivMemoryAlloc(size, 0));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, size);
    KivMemoryFree(dirty);
    auto* p = static_cast<uint8_t*>(KivMemoryAlloc(size, KIV_MEM_ZERO));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    EXPECT_EQ(KivMemoryFree(p), 1);
  }
}

TEST_F(KivMemory, LiveCountFollowsAllocAndFree) {
  int start = KivGetAllocCount();
  std::vector<void*> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(KivMemoryAlloc(32, i & 1));
  EXPECT_EQ(KivGetAllocCount(), start + 10);
  EXPECT_EQ(KivMemoryFree(nullptr), 0);
  EXPECT_EQ(KivGetAllocCount(), start + 10);
  for (void* p : blocks) EXPECT_EQ(KivMemoryFree(p), 1);
  EXPECT_EQ(KivGetAllocCount(), start);
  EXPECT_TRUE(g_debugger.empty());
}

TEST_F(KivMemory, FailedAllocationReportsAndKeepsCount) {
  int start = KivGetAllocCount();
  for (size_t size : {size_t(KIV_MEM_MAX_BLOCK) + 1, size_t(-1), size_t(-1) / 2}) {
    g_debugger.clear();
    EXPECT_EQ(KivMemoryAlloc(size, KIV_MEM_ZERO), nullptr);
    EXPECT_EQ(g_debugger, "MemoryAllocFail...\n");
    EXPECT_EQ(KivGetAllocCount(), start);
  }
}

// Waves of threads: more at once than there are counters of their own (the
// rest share one), and counters handed on from ended threads to new ones;
// blocks kept by ended threads are freed by this one.
TEST_F(KivMemory, LiveCountIsSafeAcrossThreads) {
  int start = KivGetAllocCount();
  std::vector<void*> kept;
  int keptCount = 0;
  for (int wave : {4, 40, 16, 40}) {
    std::vector<std::thread> threads;
    std::vector<std::vector<void*>> mine(static_cast<size_t>(wave));
    for (int t = 0; t < wave; ++t) {
      threads.emplace_back([t, &mine] {
        for (int i = 0; i < 5000; ++i) {
          void* p = KivMemoryAlloc(size_t(8 + (i % 64)), 0);
          if (i % 1000 == 0) mine[size_t(t)].push_back(p);  // stays live
          else KivMemoryFree(p);
        }
      });
    }
    for (auto& th : threads) th.join();
    keptCount += wave * 5;
    EXPECT_EQ(KivGetAllocCount(), start + keptCount) << wave;
    for (auto& v : mine) kept.insert(kept.end(), v.begin(), v.end());
  }
  for (void* p : kept) KivMemoryFree(p);
  EXPECT_EQ(KivGetAllocCount(), start);
}

// Blocks taken on one thread and freed on another that never takes any, the
// count read while both run, and a block freed by a thread's own exit work
// after its counters were folded into the total.
TEST_F(KivMemory, LiveCountKeepsForeignFreesAndExitWork) {
  struct FreeAtExit {
    void* block = nullptr;
    ~FreeAtExit() { KivMemoryFree(block); }
  };
  const int start = KivGetAllocCount();
  constexpr int kBlocks = 20000;
  std::vector<std::atomic<void*>> handed(kBlocks);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) (void)KivGetAllocCount();
  });
  std::thread taker([&] {
    // Made before this thread's first count, so it ends after its counters.
    thread_local FreeAtExit late;
    late.block = KivMemoryAlloc(16, 0);
    for (auto& slot : handed) slot.store(KivMemoryAlloc(24, 0));
  });
  std::thread freer([&] {
    for (auto& slot : handed) {
      void* p;
      while (!(p = slot.load())) std::this_thread::yield();
      KivMemoryFree(p);
    }
  });
  taker.join();
  freer.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(KivGetAllocCount(), start);
}

// A reset zeroes the total, counts held by living threads included, and the
// count goes on from there.
TEST_F(KivMemory, ResetZeroesCountsOfLivingThreads) {
  std::vector<void*> kept;
  std::atomic<int> step{0};
  std::thread other([&] {
    kept.push_back(KivMemoryAlloc(8, 0));
    kept.push_back(KivMemoryAlloc(8, 0));
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    kept.push_back(KivMemoryAlloc(8, 0));
  });
  while (step.load() != 1) std::this_thread::yield();
  KivMemoryResetCount();
  EXPECT_EQ(KivGetAllocCount(), 0);
  step.store(2);
  other.join();
  EXPECT_EQ(KivGetAllocCount(), 1);
  for (void* p : kept) KivMemoryFree(p);
  EXPECT_EQ(KivGetAllocCount(), -2);
  KivMemoryResetCount();
}

TEST_F(KivMemory, ScratchBlockIsMadeOnceUncountedAndResetsTheCount) {
  void* leftover = KivMemoryAlloc(8, 0);  // counted before start-up
  ASSERT_EQ(KivScratchBlockCreate(), 1);
  EXPECT_EQ(KivGetAllocCount(), 0);
  unsigned size = 0;
  void* pool = GetMemoryPool(&size);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(size, 0x8000001u);
  EXPECT_EQ(GetMemoryPool(nullptr), pool);
  EXPECT_EQ(KivGetlpPool(), pool);
  static_cast<uint8_t*>(pool)[0x8000000] = 1;  // the last byte is usable
  EXPECT_EQ(KivScratchAcquire("test"), pool);
  KivScratchRelease();
  KivScratchBlockFree();
  EXPECT_EQ(KivGetAllocCount(), 0) << "freeing the scratch block does not touch the count";
  EXPECT_EQ(KivGetlpPool(), nullptr);
  EXPECT_EQ(GetMemoryPool(&size), nullptr);
  EXPECT_EQ(size, 0u);
  KivMemoryFree(leftover);
  KivMemoryResetCount();
}

// The leak report gives the true number of blocks still live (one block is
// reported as 1, not 0).
TEST_F(KivMemory, LeakReportCountsEveryLiveBlock) {
  kivtest::TempDir dir;
  KivSystemPathSetBase(dir.str().c_str());
  KivDebugTestSetMode(1);
  ASSERT_EQ(KivErrorLogOpen(), 1);
  KivMemoryResetCount();
  EXPECT_EQ(KivMemoryLeakReport(), 0);
  void* a = KivMemoryAlloc(4, 0);
  EXPECT_EQ(KivMemoryLeakReport(), 1);
  void* b = KivMemoryAlloc(4, 0);
  EXPECT_EQ(KivMemoryLeakReport(), 2);
  KivErrorLogClose();
  KivMemoryFree(a);
  KivMemoryFree(b);
  KivDebugTestSetMode(-1);
  KivSystemPathSetBase("");

  auto bytes = kivtest::ReadFileBytes(dir.path() / "_KIV_DEBUG_REPORT_" / "log.txt");
  std::string log(bytes.begin(), bytes.end());
  // "メモリの解放忘れが %d 個あります" (the log is UTF-8 text).
  const std::string head = "メモリの解放忘れが ";
  const std::string tail = " 個あります\r\n";
  EXPECT_EQ(log, head + "1" + tail + head + "2" + tail);
}

}  // namespace
