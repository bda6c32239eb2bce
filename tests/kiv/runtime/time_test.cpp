// The frame time stamp.
#include <gtest/gtest.h>

#include "kiv/runtime/time_internal.h"
#include "kiv_time.h"
#include "platform/clock.h"

namespace {

// Drives the clock by hand to show that the stamp moves only on a write, even when the clock
// moves.
TEST(KivTime, StampChangesOnlyWhenWritten) {
  plat::ClockSetManual(true, 0xFFFFFF00u);
  KivTimeSetFrameStamp(plat::NowMs());
  EXPECT_EQ(KivtimeGetTime(), 0xFFFFFF00u);
  plat::ClockAdvance(300);  // crosses the 32-bit wrap
  EXPECT_EQ(KivtimeGetTime(), 0xFFFFFF00u) << "readers within a frame see the frame's time";
  // 0xFFFFFF00 plus 300 wraps to 44, which is 0x2C.
  EXPECT_EQ(KivUpdateTime(), 0x2Cu);
  EXPECT_EQ(KivtimeGetTime(), 0x2Cu);
  EXPECT_EQ(KivtimeGetTime() - 0xFFFFFF00u, 300u);
  KivTimeSetFrameStamp(77);
  EXPECT_EQ(KivtimeGetTime(), 77u);
  plat::ClockSetManual(false);
}

}  // namespace
