// What the end leaves for the program's end procedure: the player's window mode (the end
// sequence leaves full screen for the windowed placement, but the mode stays the player's), and
// work jobs offered once the threads are being stopped are refused, not silently dropped.
#include <gtest/gtest.h>

#include <atomic>

#include "kiv.h"
#include "kiv/runtime/core_record.h"
#include "platform/clock.h"
#include "support/support.h"

namespace {

std::atomic<int> gJobsRun{0};
int gAttachAtEnd = -1;
int gModeAtEnd = -1;

void Job(void*) { ++gJobsRun; }
int Idle(void*) { return 0; }
int Start() {
  void* d = nullptr;
  return KivTaskCreate(Idle, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "idle") ? 1 : 0;
}
// Ends the game once the start's full-screen request has been carried out (the window itself
// is in full screen; the mode flag alone is set before the request is made).
int EndWhenFull(void*) {
  if (g_core && g_core->host && g_core->host->IsFullScreen()) KivEnd();
  return 0;
}
int StartFull() {
  void* d = nullptr;
  return KivTaskCreate(EndWhenFull, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "full") ? 1 : 0;
}
void EndFunction(void*) {
  gAttachAtEnd = KivAttachWorkProcess(Job, nullptr);
  gModeAtEnd = KivCheckWindowMode();
}

struct EndState : ::testing::Test {
  kivtest::ScopedEnv host{"KIV_HOST", "headless"};
  kivtest::ScopedEnv audio{"KIV_AUDIO", "null"};
  kivtest::ScopedEnv frames{"KIV_MAX_FRAMES", "5"};
  void SetUp() override {
    plat::ClockSetManual(true, 4294967200u);
    gJobsRun = 0;
    gAttachAtEnd = gModeAtEnd = -1;
  }
  void TearDown() override { plat::ClockSetManual(false); }
};

TEST_F(EndState, full_screen_stays_the_players_mode_through_the_end_sequence) {
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "hardware back end" : "software back end");
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = StartFull;
    p.endFunction = EndFunction;
    p.startFullScreen = 1;
    if (hardware) p.systemFlags |= KIV_SYSFLAG_3D;
    else p.systemFlags &= ~KIV_SYSFLAG_3D;
    kivtest::ScopedEnv renderer("KIV_RENDERER", "soft");
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "100000");  // only when the request is never served
    ASSERT_TRUE(KivInit(&p));
    ASSERT_EQ(KivRun(), 0);
    EXPECT_EQ(gModeAtEnd, 1);
    EXPECT_EQ(KivCheckWindowMode(), 1);  // what the program's end procedure stores
    KivSystemParameters after{};
    KivGetSystemParameters(&after);
    EXPECT_EQ(after.windowWidth, p.windowWidth);  // the windowed placement, not the display's
    EXPECT_EQ(after.windowHeight, p.windowHeight);
    EXPECT_EQ(KivUninit(), 1);
  }
}

TEST_F(EndState, work_jobs_offered_after_the_end_began_are_refused) {
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  p.endFunction = EndFunction;
  ASSERT_TRUE(KivInit(&p));
  ASSERT_EQ(KivRun(), 0);
  EXPECT_EQ(gAttachAtEnd, 0);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_EQ(KivAttachWorkProcess(Job, nullptr), 0);
  EXPECT_EQ(gJobsRun.load(), 0);
}

}  // namespace
