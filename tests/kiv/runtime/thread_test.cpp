// Whole runs of the library in this process: headless host, manual clock,
// real window, game and work threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/frame_hooks.h"
#include "kiv/runtime/task.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "support/support.h"

namespace {

// What the scenario's tasks saw.
struct Seen {
  std::atomic<int> frames{0};
  std::vector<uint32_t> stamps;
  std::thread::id gameThread, endThread, endFnThread, jobThread, attachThread;
  std::atomic<int> jobsDone{0};
  std::vector<int> jobOrder;
  bool barrierHeld = true;
  int endProcs = 0;
  void* endFnData = nullptr;
  void* firstData = nullptr;
  uint32_t requestBits = 0;
  int wheel = 0;
  int isWorkOnGame = -1, isWorkOnJob = -1;
};
Seen* g = nullptr;

using FrameFn = void (*)(int frame);
FrameFn g_frameFn = nullptr;

int CounterProc(void* data) {
  int f = ++g->frames;
  g->stamps.push_back(KivtimeGetTime());
  g->gameThread = std::this_thread::get_id();
  g->requestBits |= KivInputGetKeyEx();
  if (KivInputGetWheel()) g->wheel = KivInputGetWheel();
  if (g_frameFn) g_frameFn(f);
  return 0;
}
int CounterEnd(void*) {
  ++g->endProcs;
  g->endThread = std::this_thread::get_id();
  return 0;
}
int StartWithCounter() {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(CounterProc, CounterEnd, 16, &d, KIV_TASK_CHILD, nullptr, "counter");
  g->firstData = d;
  return t ? 1 : 0;
}
int StartReturningZero() { return 0; }
void EndFn(void* data) {
  g->endFnThread = std::this_thread::get_id();
  g->endFnData = data;
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = &seen_;
    g_frameFn = nullptr;
    plat::ClockSetManual(true, 4294967200u);
    KivThreadSetStopBound(1000, 30000);
  }
  void TearDown() override {
    plat::ClockSetManual(false);
    g = nullptr;
  }
  // One whole run; returns KivRun's result (or -100 when KivInit failed).
  int Run(KivStartFunction start = StartWithCounter, bool withEndFn = true) {
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = start;
    if (withEndFn) p.endFunction = EndFn;
    if (!KivInit(&p)) return -100;
    int rc = KivRun();
    EXPECT_EQ(KivUninit(), 1);
    return rc;
  }
  kivtest::ScopedEnv host_{"KIV_HOST", "headless"};
  kivtest::ScopedEnv audio_{"KIV_AUDIO", "null"};
  Seen seen_;
};

TEST_F(RunTest, FrameCapRunsExactlyNFramesThenTheNormalEnd) {
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "30");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(seen_.frames.load(), 30);
  ASSERT_EQ(seen_.stamps.size(), 30u);
  for (size_t i = 1; i < seen_.stamps.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(seen_.stamps[i] - seen_.stamps[i - 1]), 16u) << i;
  EXPECT_LT(seen_.stamps.back(), seen_.stamps.front());  // crossed the wrap
  // The end function ran on the game thread with the first task's data; the
  // task's end procedure ran once, on this (the main) thread, in KivUninit.
  EXPECT_EQ(seen_.endFnThread, seen_.gameThread);
  EXPECT_EQ(seen_.endFnData, seen_.firstData);
  EXPECT_EQ(seen_.endProcs, 1);
  EXPECT_EQ(seen_.endThread, std::this_thread::get_id());
  EXPECT_NE(seen_.gameThread, std::this_thread::get_id());
  EXPECT_EQ(KivDebugIs(), 0);  // no core record any more
}

std::atomic<int> g_earlyJob{0};
void EarlyJob(void*) { g_earlyJob = KivIsWorkThreadId(); }
int StartWaitingForAJob() {
  // The work thread is ready before the game thread starts: a job posted by
  // the start function runs while it waits.
  KivAttachWorkProcess(EarlyJob, nullptr);
  for (int i = 0; i < 10000 && !g_earlyJob.load(); ++i) plat::SleepMs(1);
  return 0;
}

TEST_F(RunTest, WorkThreadIsReadyBeforeTheStartFunction) {
  g_earlyJob = 0;
  ASSERT_EQ(Run(StartWaitingForAJob), 0);
  EXPECT_EQ(g_earlyJob.load(), 1);
}

TEST_F(RunTest, FrameStampsStepByTheFrameWait) {
  struct Case {
    int32_t frameRate, waitMode;
    uint32_t step;
  };
  const Case cases[] = {{60, 2, 16}, {30, 2, 33}, {-1, 2, 1}, {60, 1, 1}, {0, 2, 16}};
  static int32_t rate, mode;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameRate << "/" << c.waitMode);
    seen_.stamps.clear();
    seen_.frames = 0;
    rate = c.frameRate;
    mode = c.waitMode;
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "12");
    // The rate changes from the first frame on, as KivFrameRateSet does.
    g_frameFn = [](int f) {
      if (f == 1) {
        KivFrameRateSet(rate);
        KivCoreParams()->waitMode = mode;
      }
    };
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(seen_.stamps.size(), 12u);
    for (size_t i = 2; i < seen_.stamps.size(); ++i)
      EXPECT_EQ(static_cast<uint32_t>(seen_.stamps[i] - seen_.stamps[i - 1]), c.step) << i;
  }
}

TEST_F(RunTest, DebugModeCountsFramesPerSecond) {
  kivtest::TempDir dir;
  KivSystemPathSetBase(dir.str().c_str());
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "200");
  static int fps;
  fps = -1;
  g_frameFn = [](int f) {
    if (f == 200) fps = KivCoreFps();
  };
  ASSERT_EQ(Run(), 0);
  KivSystemPathSetBase("");
  // 16 ms frames: 63 of them reach each new second.
  EXPECT_EQ(fps, 63);
}

TEST_F(RunTest, StartFunctionReturningZeroEndsTheRun) {
  ASSERT_EQ(Run(StartReturningZero), 0);
  EXPECT_EQ(seen_.frames.load(), 0);
  EXPECT_EQ(seen_.endFnData, nullptr);
}

TEST_F(RunTest, EndFromTheGameThreadDoesNotWait) {
  g_frameFn = [](int f) {
    if (f == 5) KivEnd();
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_GE(seen_.frames.load(), 5);
  EXPECT_EQ(IsSystemEnd(), 1);
}

TEST_F(RunTest, EndFromAnotherThreadDoesNotDeadlock) {
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load() && (!g || g->frames.load() < 3)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KivEnd();
  });
  g_frameFn = [](int) { plat::SleepMs(1); };
  int rc = Run();
  stop = true;
  other.join();
  EXPECT_EQ(rc, 0);
  EXPECT_GE(seen_.frames.load(), 3);
}

// Jobs: each frame posts one; with the barrier the job of frame k has run
// before frame k+1 starts.
void Job(void* arg) {
  int k = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  g->jobOrder.push_back(k);
  g->jobThread = std::this_thread::get_id();
  g->isWorkOnJob = KivIsWorkThreadId();
  g->jobsDone.store(k);
}

TEST_F(RunTest, WorkJobsRunInOrderOnTheWorkThreadAndTheBarrierHolds) {
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "40");
  kivtest::ScopedEnv work("KIV_WORK", "barrier");
  g_frameFn = [](int f) {
    if (f > 1 && g->jobsDone.load() != f - 1) g->barrierHeld = false;
    g->isWorkOnGame = KivIsWorkThreadId();
    EXPECT_EQ(KivAttachWorkProcess(Job, reinterpret_cast<void*>(static_cast<intptr_t>(f))), 1);
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(seen_.barrierHeld);
  ASSERT_GE(seen_.jobOrder.size(), 39u);
  for (size_t i = 0; i < seen_.jobOrder.size(); ++i) EXPECT_EQ(seen_.jobOrder[i], static_cast<int>(i) + 1);
  EXPECT_EQ(seen_.isWorkOnJob, 1);
  EXPECT_EQ(seen_.isWorkOnGame, 0);
  EXPECT_NE(seen_.jobThread, seen_.gameThread);
  EXPECT_EQ(KivIsWorkThreadId(), 0);
}

void EndJob(void*) { KivEnd(); }

TEST_F(RunTest, EndFromAWorkJobDoesNotDeadlock) {
  // The end sequence waits for the work thread; the job asking for the end
  // must not wait for the end sequence in turn.
  g_frameFn = [](int f) {
    if (f == 3) KivAttachWorkProcess(EndJob, nullptr);
    if (f > 3) plat::SleepMs(1);
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_GE(seen_.frames.load(), 3);
}

void WindowJob(void* arg) {
  g->attachThread = std::this_thread::get_id();
  *static_cast<int*>(arg) = 7;
}

TEST_F(RunTest, AttachProcessRunsOnTheWindowThreadBeforeItReturns) {
  static std::thread::id mainId;
  mainId = std::this_thread::get_id();
  static int value;
  value = 0;
  g_frameFn = [](int f) {
    if (f != 2) return;
    EXPECT_EQ(KivAttachProcess(WindowJob, &value), 0);
    EXPECT_EQ(value, 7);
    KivEnd();
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(seen_.attachThread, mainId);
  // On the window thread itself it runs inline.
  value = 0;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = StartReturningZero;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivAttachProcess(WindowJob, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(KivUninit(), 1);
}

// Host events injected into the headless host reach the game thread as the
// input events of the window procedure.
struct EventCase {
  const char* what;
  plat::HostEvent ev;
  int disableModeChange;
  uint32_t wantRequest;
  int wantWheel;
};

TEST_F(RunTest, HostEventsBecomeGameThreadInput) {
  using T = plat::HostEventType;
  auto key = [](int32_t k, uint32_t mod) {
    plat::HostEvent e;
    e.type = T::Key;
    e.key = k;
    e.mod = mod;
    e.down = true;
    return e;
  };
  auto button = [](int b, int clicks) {
    plat::HostEvent e;
    e.type = T::MouseButton;
    e.button = b;
    e.clicks = clicks;
    e.down = true;
    return e;
  };
  auto wheel = [](int y) {
    plat::HostEvent e;
    e.type = T::MouseWheel;
    e.y = y;
    return e;
  };
  plat::HostEvent maximise;
  maximise.type = T::Maximized;
  const EventCase cases[] = {
      {"Alt+Enter asks for the mode toggle", key(plat::kHostKeyReturn, plat::kHostModAlt), 0, 8, 0},
      {"Alt+Enter is ignored when mode changes are disabled", key(plat::kHostKeyReturn, plat::kHostModAlt), 1, 0, 0},
      {"maximising asks for the mode toggle", maximise, 0, 8, 0},
      {"left double-click", button(1, 2), 0, 1, 0},
      {"right double-click", button(3, 2), 0, 2, 0},
      {"the fourth press of a run is a double-click too", button(1, 4), 0, 1, 0},
      {"the third press of a run is a plain press", button(1, 3), 0, 0, 0},
      {"wheel towards the user", wheel(-1), 0, 0, 1},
      {"wheel away from the user", wheel(1), 0, 0, -1},
  };
  static const EventCase* cur;
  static std::atomic<bool> injected;
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.requestBits = 0;
    seen_.wheel = 0;
    seen_.frames = 0;
    cur = &c;
    injected = false;
    KivDisableChangeWindowMode(c.disableModeChange);
    // Inject at frame 2, followed by a middle-button push as a marker: the
    // window thread passes events on in order, so once the marker is seen the
    // event's effect (if any) has been seen too.
    g_frameFn = [](int f) {
      if (f == 2) {
        g_core->host->Inject(cur->ev);
        plat::HostEvent marker;
        marker.type = plat::HostEventType::MouseButton;
        marker.button = 2;
        marker.clicks = 1;
        marker.down = true;
        g_core->host->Inject(marker);
        injected = true;
      }
      if (f < 2) return;
      if ((KivInputGetKeyPush() & KIV_INPUT_MBUTTON) || f > 10000) KivEnd();
      else plat::SleepMs(1);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(seen_.requestBits, c.wantRequest);
    EXPECT_EQ(seen_.wheel, c.wantWheel);
  }
  KivDisableChangeWindowMode(0);
}

TEST_F(RunTest, CloseAsksTheQuitQuestionUnlessModeChangesAreDisabled) {
  // "no" keeps the game running; the second close, answered "yes", ends it.
  kivtest::ScopedEnv answers("KIV_ANSWERS", "no,yes");
  g_frameFn = [](int f) {
    plat::HostEvent close;
    close.type = plat::HostEventType::Close;
    if (f == 2 || f == 400) g_core->host->Inject(close);
    if (f > 5000) KivEnd();  // safety net
    plat::SleepMs(1);  // real time for the window thread to answer
  };
  // Answered boxes go to stdout.
  testing::internal::CaptureStdout();
  ASSERT_EQ(Run(), 0);
  std::string err = testing::internal::GetCapturedStdout();
  EXPECT_GE(seen_.frames.load(), 400);
  EXPECT_LT(seen_.frames.load(), 5000);
  EXPECT_NE(err.find("本当に終了しますか？ -> no"), std::string::npos) << err;
  EXPECT_NE(err.find("本当に終了しますか？ -> yes"), std::string::npos) << err;

  // With KivDisableChangeWindowMode(1) the close ends at once, without a box.
  seen_.frames = 0;
  KivDisableChangeWindowMode(1);
  g_frameFn = [](int f) {
    plat::HostEvent close;
    close.type = plat::HostEventType::Close;
    if (f == 2) g_core->host->Inject(close);
    if (f > 5000) KivEnd();
    plat::SleepMs(1);
  };
  testing::internal::CaptureStderr();
  ASSERT_EQ(Run(), 0);
  err = testing::internal::GetCapturedStderr();
  KivDisableChangeWindowMode(0);
  EXPECT_LT(seen_.frames.load(), 5000);
  EXPECT_EQ(err.find("本当に終了しますか？"), std::string::npos) << err;
}

// The window thread's queue never runs empty (a window job that posts itself again stands for
// frames handed over faster than they are shown), and the game thread waits for the window thread
// each frame, so that frames count its rounds: a signal and the close button still end the game
// within a frame or two, not at the safety net.
TEST_F(RunTest, ASignalOrACloseEndsTheGameWhileTheWindowQueueNeverEmpties) {
  kivtest::ScopedEnv answers("KIV_ANSWERS", "yes");
  struct Case {
    const char* what;
    FrameFn trigger;
  };
  const Case cases[] = {
      {"SIGTERM", [](int) { raise(SIGTERM); }},
      {"the close button", [](int) {
         plat::HostEvent close;
         close.type = plat::HostEventType::Close;
         g_core->host->Inject(close);
       }},
  };
  static FrameFn trigger;
  static std::atomic<int> triggeredAt;
  static void (*busy)(void*);
  // Once the threads are being stopped the job lets go, so that a window loop that waits for an
  // empty queue still ends (at the safety net) and the test fails rather than hangs.
  busy = [](void*) {
    if (!IsSystemEnd()) KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(busy), 0);
  };
  constexpr int kTriggerFrame = 20, kSafetyNet = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.frames = 0;
    trigger = c.trigger;
    triggeredAt = 0;
    g_frameFn = [](int f) {
      if (f == 2) KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(busy), 0);
      KivAttachProcess([](void*) {}, nullptr);  // one window round a frame at most
      if (f == kTriggerFrame) {
        triggeredAt = f;
        trigger(f);
      }
      if (f > kSafetyNet) KivEnd();
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(triggeredAt.load(), kTriggerFrame);
    // A few frames (the signal reaches the window thread between two rounds; a busy machine may
    // let the game thread finish another frame or two meanwhile), never the safety net's thousands.
    EXPECT_LE(seen_.frames.load() - kTriggerFrame, 10) << "frames drawn after the request";
  }
}

// A tiling window manager gives a resizable window its tile and refuses the size the game asks
// back (the same size again after the next resize): the picture is then placed in the tile by the
// aspect mode (contain: as wide as the tile, centred), and the pointer maps through that place.
TEST_F(RunTest, AWindowHeldAtAnotherSizeShowsThePictureInItByTheAspectMode) {
  kivtest::TempDir dir;
  kivtest::WriteFileText(dir.path() / "input.txt",
                         "frame 10 resize 1000 700\nframe 14 resize 1000 700\nframe 18 mouse 500 350\n");
  kivtest::ScopedEnv in("KIV_INPUT", (dir.path() / "input.txt").c_str());
  static int32_t w, h, mx, my;
  w = h = mx = my = 0;
  g_frameFn = [](int f) {
    if (f != 25) return;
    KivGetWindowSize(&w, &h);
    mx = KivInputGetMouseX();
    my = KivInputGetMouseY();
    KivEnd();
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 563);  // 720 + (1000 - 1280) / 16 * 9, truncated
  EXPECT_EQ(mx, 640);
  EXPECT_EQ(my, 360);
}

TEST_F(RunTest, ModeRequestsAreForwardedUnlessChangesAreDisabled) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    static bool en;
    static int mode, changes, gated;
    en = enabled;
    mode = -1;
    seen_.frames = 0;
    g_frameFn = [](int f) {
      if (f == 1) {
        KivCoreSetModeChangeEnabled(en);
        KivPostGameMessage(KIV_GAME_MODE_REQUEST, 1, 0);
      } else if (f == 2) {
        mode = KivCheckWindowMode();
        changes = g_core->displayChanges.load();
        gated = g_core->displayChangesGated.load();
        KivEnd();
      }
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(mode, enabled ? 1 : 0);
    // The change ran on the window thread while no work job could start.
    EXPECT_EQ(changes, enabled ? 1 : 0);
    EXPECT_EQ(gated, changes);
  }
}

TEST_F(RunTest, AThreadThatNeverEndsIsLeftBehindNotKilled) {
  // In a child process: the game thread blocks inside a task for good; the
  // end sequence waits up to its bound, goes on, and the run still returns.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KivThreadSetStopBound(20, 200);
    g_frameFn = [](int f) {
      if (f != 3) return;
      KivEnd();
      for (;;) plat::SleepMs(1000);  // never returns
    };
    int rc = Run();
    _exit(rc == 0 && KivUninit() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
