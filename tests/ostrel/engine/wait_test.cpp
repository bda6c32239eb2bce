// Group 0x07: waits on the manual clock, across the 32-bit wrap.
#include <gtest/gtest.h>

#include "ostrel/engine/command.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// Runs a command's handler directly, as an engine routine would.
void Call(VmFixture& f, const char* name) {
  const AdvCommandInfo* info = AdvCommandFindName(name);
  ASSERT_NE(info, nullptr);
  f.s->vm.currentCode = info->code;
  AdvCommandRun(f.s->ctx, info);
}

// Runs frames until r10 becomes nonzero; returns how many frames that took.
int FramesUntilDone(VmFixture& f, int limit = 100) {
  for (int n = 1; n <= limit; n++) {
    f.Frame();
    if (f.R(10)) return n;
  }
  return -1;
}

TEST(Wait, TimedWaitsAcrossTheClockWrap) {
  struct Case {
    uint32_t start;
    int32_t time;
    int frames;  // frames including the one that ends the wait and the one that goes on
  } cases[] = {
      {1000, 0, 3},          // 0 becomes 1 ms: over on the next frame
      {1000, 16, 3},
      {1000, 17, 4},
      {0xFFFFFFF0u, 48, 5},  // wraps past 2^32
  };
  for (const Case& c : cases) {
    VmFixture f;
    f.now = c.start;
    ASSERT_TRUE(f.Load("wait " + std::to_string(c.time) + ", 0\nmov r10, #1\nend"));
    EXPECT_EQ(FramesUntilDone(f), c.frames) << c.time;
  }
}

TEST(Wait, EndlessWaitEndsOnClickOnlyWhenSkippable) {
  for (int skippable : {0, 1}) {
    VmFixture f;
    ASSERT_TRUE(f.Load("wait -1, " + std::to_string(skippable) + "\nmov r10, #1\nend"));
    f.Frames(5);
    EXPECT_EQ(f.R(10), 0);
    f.input.keyPush = 0x2;
    f.Frame();
    f.input = {};
    f.Frame();
    EXPECT_EQ(f.R(10), skippable) << skippable;
  }
}

TEST(Wait, ClearEndsARunningWaitOnce) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait -1, 0\nmov r10, #1\nend"));
  f.Frames(2);
  AdvScriptPointPush(f.s.get());
  // wait_clear run from elsewhere (a handler) while the wait runs.
  f.s->resultRegister = 0;
  Call(f, "wait_clear");
  EXPECT_EQ(f.s->vm.pointCount, 0);
  f.s->resultRegister = 20;
  Call(f, "wait_is_clear");
  EXPECT_EQ(f.R(20), 1);
  f.Frame();  // the re-run finds the cleared flag and returns at once
  EXPECT_EQ(f.s->wait.cleared, 0);
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.s->stack.count, 0);
}

TEST(Wait, SceneSkipDoesNotHold) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait 5000, 0\nwait_sync_begin\nwait_sync 100\nmov r10, #1\nend"));
  f.s->skip.sceneSkip = 1;
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
  EXPECT_TRUE(f.Logged("wait_sync skip"));
}

TEST(Wait, TimePushAndPopResumeWithTheOriginalStart) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait 100, 0\nmov r10, #1\nend"));
  f.Frame();  // starts at 1000
  uint32_t start = f.s->wait.start;
  Call(f, "wait_time_push");
  EXPECT_EQ(f.s->wait.duration, 0);
  EXPECT_EQ(f.s->wait.pushed, 100);
  f.now += 500;
  Call(f, "wait_time_pop");
  EXPECT_EQ(f.s->wait.start, start);
  EXPECT_EQ(f.s->wait.duration, 100);
  f.Frame();  // long over
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
}

TEST(Wait, SyncWaitReleasesAfterItsDuration) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait_sync_begin\nwait_sync 40\nwait_sync_get_time -> r11\nmov r10, #1\nend"));
  EXPECT_EQ(FramesUntilDone(f), 4);  // 1000: start; 1016, 1032 hold; 1048 released
  EXPECT_EQ(f.R(11), 48);
  EXPECT_TRUE(f.Logged("wait_sync_release 48"));
}

TEST(Wait, RefusedInsideTheScriptThread) {
  VmFixture f;
  ASSERT_TRUE(f.Load("create_thread @t\nmain: wait_frame\njmp @main\nt: wait 1000, 0\nmov r10, #1\nret"));
  f.Frames(2);
  EXPECT_TRUE(f.Logged("** error wait method from thread call 1000, 0"));
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.s->stack.count, 0);
}

TEST(Wait, ClickWaitPushesOnePoint) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait_click -1\nmov r10, #1\nend"));
  static int begins;
  begins = 0;
  f.host.textBeginWait = [](void*, AdvContext*) { begins++; };
  f.Frame();
  EXPECT_EQ(f.s->vm.pointCount, 1);
  EXPECT_EQ(begins, 1);
  f.Frames(3);
  EXPECT_EQ(f.R(10), 0);
  EXPECT_EQ(f.s->vm.pointCount, 1);
}

TEST(Wait, ClickWaitWithANotedClick) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait_click -1\nend"));
  f.s->window.clickInProgress = 1;
  f.s->window.mode = 0x20001;
  f.input.keyPush = 0x2;
  f.Frame();
  EXPECT_EQ(f.s->window.mode, 0x10);
  EXPECT_EQ(f.s->window.waitLimit, 0);
  EXPECT_EQ(f.s->vm.pointCount, 1);
}

TEST(Wait, GetTimeAndFrameYield) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait_frame\nadd r10, #1\nwait_get_time -> r11\nend"));
  f.Frame();
  EXPECT_EQ(f.R(10), 0);
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.R(11), 0);
}

}  // namespace

namespace {

// A waiting command re-runs itself every frame until its wait is over and takes its arguments
// on its first pass only: the values the script keeps under them stay on the value stack.
TEST(Wait, ValuesUnderAWaitingCommandOutliveItsReRuns) {
  for (const char* command : {"wait 30, 0", "wait_sync_begin\nwait_sync 30"}) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string("push #777\npush #778\n") + command + "\npop r12\npop r11\nmov r10, #1\nend"));
    const int frames = FramesUntilDone(f);
    EXPECT_GT(frames, 2) << command;
    EXPECT_EQ(f.R(12), 778) << command;
    EXPECT_EQ(f.R(11), 777) << command;
    EXPECT_EQ(f.s->stack.count, 0) << command;
    EXPECT_FALSE(f.Logged("not stack")) << command;
  }
}

}  // namespace
