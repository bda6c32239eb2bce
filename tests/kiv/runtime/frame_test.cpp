// The frame wait arithmetic and the per-frame input words, without threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/frame_hooks.h"
#include "platform/log.h"

namespace {

// Calls KivFrameWaitMs with hand-set times and checks the milliseconds it returns, so no clock or
// sleep takes part. The pacer carries the state between calls: lastWaitEnd is the end of the last
// wait, and first marks a pacer that has none yet. A log hook counts how often a zero rate is
// reported.
struct WaitCase {
  const char* what;
  int32_t frameRate;
  int32_t waitMode;
  uint32_t lastEnd;   // end of the last wait
  uint32_t now;
  uint32_t sleep;
};

TEST(FrameWait, SleepsToTheFramePeriod) {
  const WaitCase cases[] = {
      {"60 fps, nothing spent: the whole 16 ms period", 60, 2, 1000, 1000, 16},
      {"60 fps, 5 ms spent", 60, 2, 1000, 1005, 11},
      {"60 fps, exactly one period spent", 60, 2, 1000, 1016, 0},
      {"slow frame sleeps 1 ms, never a negative time", 60, 2, 1000, 1040, 1},
      {"30 fps", 30, 2, 0, 3, 30},
      {"unlimited: always 1 ms", -1, 2, 1000, 1000, 1},
      {"unlimited, slow frame", -1, 2, 1000, 1900, 1},
      {"wait mode 1 does not sleep to the frame time", 60, 1, 1000, 1000, 1},
      {"across the 32-bit wrap", 60, 2, 0xFFFFFFFAu, 2, 8},
      {"1000 fps", 1000, 2, 5, 5, 1},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    KivFramePacer pacer;
    pacer.first = false;
    pacer.lastWaitEnd = c.lastEnd;
    // The period is 1000 / rate in whole ms: 33 at 30 fps, less 3 spent, leaves 30. Across the
    // wrap, 2 - 0xFFFFFFFA is 8 in unsigned arithmetic, so 16 - 8 = 8.
    EXPECT_EQ(KivFrameWaitMs(&pacer, c.now, c.frameRate, c.waitMode), c.sleep);
  }
}

TEST(FrameWait, FirstFrameTakesNowAsTheLastWaitEnd) {
  KivFramePacer pacer;
  EXPECT_EQ(KivFrameWaitMs(&pacer, 123456, 60, 2), 16u);
  EXPECT_FALSE(pacer.first);
  EXPECT_EQ(pacer.lastWaitEnd, 123456u);
}

std::atomic<int> g_zeroLines{0};
void CountZero(plat::LogLevel, const char* line) {
  if (std::strstr(line, "KivFrameSkip zero div")) ++g_zeroLines;
}

TEST(FrameWait, ZeroRateIsReportedOnceAndRunsAs60) {
  g_zeroLines = 0;
  plat::SetLogHook(CountZero);
  KivFramePacer pacer;
  for (int i = 0; i < 5; ++i) {
    // Set again each round so that every call sees 4 ms spent: 16 - 4 = 12.
    pacer.lastWaitEnd = 100;
    pacer.first = false;
    EXPECT_EQ(KivFrameWaitMs(&pacer, 104, 0, 2), 12u);
  }
  plat::SetLogHook(nullptr);
  EXPECT_EQ(g_zeroLines.load(), 1);
}

}  // namespace
