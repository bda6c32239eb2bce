// Whole headless runs driven by an input script (KIV_INPUT): the frame's key
// words, clicks, wheel, mouse, pad and window requests as the game thread's
// tasks see them, frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/input_internal.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

struct Seen {
  uint32_t push, on, pull, repeat, request, joyPush, joyOn, joyPull;
  int16_t wheel;
  int32_t mx, my, w, h, full;
  uint32_t time;
};
std::vector<Seen>* g_seen = nullptr;
std::function<void(int)>* g_act = nullptr;

int Record(void*) {
  Seen s{};
  s.push = KivInputGetKeyPush();
  s.on = KivInputGetKeyOn();
  s.pull = KivInputGetKeyPull();
  s.repeat = KivInputGetKeyOnEx();
  s.request = KivInputGetKeyEx();
  s.joyPush = KivInputGetJoyPush();
  s.joyOn = KivInputGetJoyOn();
  s.joyPull = KivInputGetJoyPull();
  s.wheel = KivInputGetWheel();
  s.mx = KivInputGetMouseX();
  s.my = KivInputGetMouseY();
  KivGetWindowSize(&s.w, &s.h);
  s.full = KivCheckWindowMode();
  s.time = KivtimeGetTime();
  g_seen->push_back(s);
  if (g_act && *g_act) (*g_act)(static_cast<int>(g_seen->size()));
  return 0;
}
int Start() { return KivTaskCreate(Record, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "rec") ? 1 : 0; }

class InputRun : public ::testing::Test {
 protected:
  void SetUp() override { plat::ClockSetManual(true, 1000); }
  void TearDown() override { plat::ClockSetManual(false); }
  // Runs `frames` frames with the script; seen[i] is frame i + 1.
  std::vector<Seen> Run(const std::string& script, int frames, std::function<void(int)> act = {},
                        uint32_t windowOptions = 0) {
    kivtest::WriteFileText(dir_.path() / "input.txt", script);
    kivtest::ScopedEnv in("KIV_INPUT", (dir_.path() / "input.txt").c_str());
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(frames).c_str());
    std::vector<Seen> seen;
    g_seen = &seen;
    g_act = &act;
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.windowOptions = windowOptions;
    EXPECT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    KivUninit();
    g_seen = nullptr;
    g_act = nullptr;
    return seen;
  }
  kivtest::TempDir dir_;
  kivtest::ScopedEnv host_{"KIV_HOST", "headless"};
  kivtest::ScopedEnv audio_{"KIV_AUDIO", "null"};
  kivtest::ScopedEnv answers_{"KIV_ANSWERS", "yes"};
};

TEST_F(InputRun, KeysClicksWheelAndRepeatFrameByFrame) {
  const std::string script =
      "frame 3 key SPACE down\n"
      "frame 45 key SPACE up\n"
      "frame 50 click left\n"
      "frame 52 button right down\n"
      "frame 54 button right up\n"
      "frame 60 wheel -1\n"
      "frame 61 wheel 3\n"
      "frame 70 altenter\n"
      "frame 72 dblclick left\n"
      "frame 74 key y down\n"
      "frame 74 key KP_ENTER down\n"
      "frame 75 key y up\n"
      "frame 75 this line is malformed\n"
      "frame 76 key KP_ENTER up\n";
  std::vector<Seen> s = Run(script, 80);
  ASSERT_EQ(s.size(), 80u);
  auto F = [&](int frame) { return s[frame - 1]; };
  for (int f = 1; f <= 80; ++f) {
    SCOPED_TRACE(f);
    const Seen x = F(f);
    EXPECT_EQ(x.push & KIV_KEY_SPACE, f == 3 ? KIV_KEY_SPACE : 0u);
    EXPECT_EQ(x.on & KIV_KEY_SPACE, f > 3 && f < 45 ? KIV_KEY_SPACE : 0u);
    EXPECT_EQ(x.pull & KIV_KEY_SPACE, f == 45 ? KIV_KEY_SPACE : 0u);
    // The first frame more than 500 ms after the push (16 ms frames): 3 + 32.
    const bool repeating = f >= 35 && f < 45;
    EXPECT_EQ(x.repeat & KIV_KEY_SPACE, repeating ? KIV_KEY_SPACE : 0u);
    // A click is pushed in exactly one frame; a double-click's second press
    // is a request, no push.
    EXPECT_EQ(x.push & KIV_KEY_LBUTTON, f == 50 ? KIV_KEY_LBUTTON : 0u);
    EXPECT_EQ(x.push & KIV_KEY_RBUTTON, f == 52 ? KIV_KEY_RBUTTON : 0u);
    EXPECT_EQ(x.on & KIV_KEY_RBUTTON, f == 53 ? KIV_KEY_RBUTTON : 0u);
    // The wheel towards the user is 1, away -1, for one frame.
    EXPECT_EQ(x.wheel, f == 60 ? 1 : f == 61 ? -1 : 0);
    EXPECT_EQ(x.request, f == 70 ? 8u : f == 72 ? 1u : 0u);
    EXPECT_EQ(x.push & (KIV_KEY_Y | KIV_KEY_ENTER), f == 74 ? KIV_KEY_Y | KIV_KEY_ENTER : 0u);
  }
  for (int f = 2; f <= 80; ++f) EXPECT_EQ(F(f).time - F(f - 1).time, 16u);
  // Alt+Enter is only a request: the program decides; the window stays.
  EXPECT_EQ(F(80).full, 0);
}

// A key pressed and released between two frames (both lines of one frame here) is pushed in that
// frame and pulled in the next; it is never lost.
TEST_F(InputRun, AKeyTappedBetweenTwoFramesIsPushed) {
  std::vector<Seen> s = Run("frame 5 key TAB down\nframe 5 key TAB up\nframe 9 key x down\nframe 9 key x up\n", 12);
  ASSERT_EQ(s.size(), 12u);
  for (int f = 1; f <= 12; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(s[f - 1].push & KIV_KEY_TAB, f == 5 ? KIV_KEY_TAB : 0u);
    EXPECT_EQ(s[f - 1].pull & KIV_KEY_TAB, f == 6 ? KIV_KEY_TAB : 0u);
    EXPECT_EQ(s[f - 1].push & KIV_KEY_X, f == 9 ? KIV_KEY_X : 0u);
  }
}

TEST_F(InputRun, MouseInTheWindowAndInFullScreenAndWindowRequests) {
  const std::string script =
      "frame 2 mouse 640 360\n"
      "frame 3 mouse 320 180\n"
      "frame 12 mouse 960 540\n"
      "frame 13 mouse 1919 1079\n"
      "frame 14 wheel 1\n"
      "frame 14 leave\n"
      "frame 22 mouse 100 100\n";
  std::function<void(int)> act = [](int f) {
    if (f == 5) {
      EXPECT_EQ(KivChangeWindowSize(960, 100), 1);
    }
    if (f == 10) {
      EXPECT_EQ(KivWindowChangeMode(1), 1);
    }
    if (f == 15) {
      EXPECT_EQ(KivChangeWindowSize(100, 100), 1);  // full screen: nothing
    }
    if (f == 16) {
      EXPECT_EQ(KivChangeAspectMode(2), 1);
    }
    if (f == 17) {
      int32_t x = 0, y = 0;
      EXPECT_EQ(KivWindowGetPos(&x, &y), 1);  // the picture's corner on the display
      EXPECT_EQ(x, 320);
      EXPECT_EQ(y, 180);
    }
    if (f == 18) {
      EXPECT_EQ(KivWindowChangeMode(0), 1);
    }
  };
  std::vector<Seen> s = Run(script, 25, act);
  ASSERT_EQ(s.size(), 25u);
  auto F = [&](int frame) { return s[frame - 1]; };
  EXPECT_EQ(F(1).mx, -1);
  EXPECT_EQ(F(2).mx, 640);
  EXPECT_EQ(F(2).my, 360);
  EXPECT_EQ(F(3).mx, 320);
  EXPECT_EQ(F(3).my, 180);
  EXPECT_EQ(F(3).w, 1280);
  // The size request of frame 5 is carried out between frames 5 and 6: the
  // height follows the width.
  EXPECT_EQ(F(6).w, 960);
  EXPECT_EQ(F(6).h, 540);
  EXPECT_EQ(F(6).mx, 426);  // 320 * 1280 / 960 = 426.67
  // Full screen on the 1920 x 1080 display from frame 11.
  EXPECT_EQ(F(10).full, 0);
  EXPECT_EQ(F(11).full, 1);
  EXPECT_EQ(F(11).w, 1920);
  EXPECT_EQ(F(11).h, 1080);
  EXPECT_EQ(F(12).mx, 640);
  EXPECT_EQ(F(12).my, 360);
  EXPECT_EQ(F(13).mx, 1279);
  EXPECT_EQ(F(13).my, 719);
  // Outside the client area: no wheel.
  EXPECT_EQ(F(14).wheel, 0);
  EXPECT_EQ(F(14).mx, -1);
  EXPECT_EQ(F(16).w, 1920);
  // Aspect mode 2: the virtual screen unscaled in the middle.
  EXPECT_EQ(F(17).w, 1280);
  EXPECT_EQ(F(17).h, 720);
  // Back to the window, at its size from before.
  EXPECT_EQ(F(19).full, 0);
  EXPECT_EQ(F(19).w, 960);
  EXPECT_EQ(F(19).h, 540);
  EXPECT_EQ(F(23).mx, 133);
}

TEST_F(InputRun, RefusedAndDroppedModeChanges) {
  std::function<void(int)> act = [](int f) {
    if (f == 2) KivWindowChangeMode(1);
    if (f == 4) KivWindowChangeEnable(0);
    if (f == 5) {
      EXPECT_EQ(KivWindowChangeEnableIs(), 0);
    }
    if (f == 8) KivWindowChangeEnable(1);
  };
  // windowOptions bit 2: never full screen.
  std::vector<Seen> s = Run("", 6, act, KIV_WINOPT_NO_MODE_SWITCH);
  for (const Seen& x : s) EXPECT_EQ(x.full, 0);
  // Mode changes disabled: the request is dropped.
  std::function<void(int)> act2 = [](int f) {
    if (f == 2) KivWindowChangeEnable(0);
    if (f == 3) KivWindowChangeMode(1);
    if (f == 5) KivWindowChangeEnable(1);
  };
  s = Run("", 8, act2);
  for (const Seen& x : s) EXPECT_EQ(x.full, 0);
  // The maximise button is a toggle request, not a maximised window.
  s = Run("frame 3 maximize\n", 5);
  EXPECT_EQ(s[2].request, 8u);
  EXPECT_EQ(s[4].w, 1280);
}

TEST_F(InputRun, PadWordsAndUnplugMidRun) {
  const std::string script =
      "frame 2 pad A down\n"
      "frame 4 pad LX -32768\n"
      "frame 6 pad unplug\n"
      "frame 8 pad plug\n"
      "frame 9 pad START down\n";
  std::vector<Seen> s = Run(script, 10);
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[0].joyOn | s[0].joyPush, 0u);
  EXPECT_EQ(s[1].joyPush, 0x10u);
  EXPECT_EQ(s[2].joyOn, 0x10u);
  EXPECT_EQ(s[3].joyPush, 4u);  // left
  EXPECT_EQ(s[5].joyPull, 0x14u);
  EXPECT_EQ(s[6].joyOn | s[6].joyPush, 0u);
  EXPECT_EQ(s[8].joyPush, 0x10u << 7);
}

TEST_F(InputRun, FocusLossClearsTheWordsAndTheCloseButtonAsks) {
  kivtest::ScopedEnv answers("KIV_ANSWERS", "no,yes");
  const std::string script =
      "frame 2 key ESCAPE down\n"
      "frame 4 focus out\n"
      "frame 6 focus in\n"
      "frame 8 close\n"
      "frame 12 close\n";
  std::vector<Seen> s = Run(script, 1000000);
  // No to the first question, Yes to the second: the run goes on after frame
  // 8 and ends soon after the close scripted for frame 12 (a close request
  // is handled asynchronously, so frame 12 itself may not run), long before
  // the frame cap.
  ASSERT_GE(s.size(), 11u);
  EXPECT_LT(s.size(), 1000000u);
  EXPECT_EQ(s[2].on, KIV_KEY_ESCAPE);
  EXPECT_EQ(s[4].on | s[4].push, 0u);  // inactive: nothing
  EXPECT_EQ(s[4].mx, -1);
  EXPECT_EQ(s[6].on, 0u);  // the key-up was never seen, but focus loss forgot the key
}

TEST_F(InputRun, TouchPointZeroIsThePrimaryButtonWhileTouchIsEnabled) {
  std::function<void(int)> act = [](int f) {
    if (f == 5) KivTouchEnable(1);
  };
  const std::string script =
      "frame 3 touch 0 down 640 360\n"  // touch not enabled yet: ignored
      "frame 4 touch 0 up\n"
      "frame 7 touch 0 down 320 180\n"
      "frame 9 touch 1 down 10 10\n"
      "frame 10 touch 0 up\n";
  std::vector<Seen> s = Run(script, 12, act);
  const uint32_t touchBits = KIV_KEY_LBUTTON | KIV_KEY_C;
  EXPECT_EQ(s[2].push, 0u);
  EXPECT_EQ(s[6].push, touchBits);
  EXPECT_EQ(s[6].mx, 320);
  EXPECT_EQ(s[7].on, touchBits);
  EXPECT_EQ(s[9].pull, touchBits);  // any finger up ends the touch
}

TEST_F(InputRun, FixedDesktopStartsFullScreenAtItsSize) {
  KivSetDesktopRect(1, 1280, 720);
  std::vector<Seen> s = Run("frame 30 mouse 640 360\n", 31);
  KivSetDesktopRect(0, 1280, 720);
  ASSERT_EQ(s.size(), 31u);
  // The start-up switch (requested by KivRun while the first frames run).
  const Seen& last = s.back();
  EXPECT_EQ(last.full, 1);
  EXPECT_EQ(last.w, 1280);
  EXPECT_EQ(last.h, 720);
  EXPECT_EQ(last.mx, 640);
  EXPECT_EQ(last.my, 360);
}

TEST_F(InputRun, KeyCancelHidesKeysUntilCleared) {
  std::function<void(int)> act = [](int f) {
    if (f == 3) KivInputKeyCancel(KIV_KEY_ESCAPE, 0x10);
    if (f == 7) KivInputKeyCancel(0, 0);
  };
  std::vector<Seen> s = Run("frame 2 key ESCAPE down\nframe 5 wheel 1\nframe 9 key ESCAPE up\n", 10, act);
  EXPECT_EQ(s[1].push, KIV_KEY_ESCAPE);
  EXPECT_EQ(s[3].on, 0u);   // cancelled every frame
  EXPECT_EQ(s[4].wheel, 0);  // request-mask bit 4 clears the wheel
  EXPECT_EQ(s[7].on, KIV_KEY_ESCAPE);
  EXPECT_EQ(s[8].pull, KIV_KEY_ESCAPE);
}

TEST(InputStart, AbsurdConfiguredSizeIsClampedAndLogged) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  static int errors = 0;
  plat::SetLogHook([](plat::LogLevel l, const char*) {
    if (l == plat::LogLevel::Error) ++errors;
  });
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  p.windowWidth = -40000;
  p.windowHeight = 99999999;
  ASSERT_EQ(KivInit(&p), 1);
  KivSystemParameters live;
  KivGetSystemParameters(&live);
  EXPECT_EQ(live.windowWidth, 1280);
  EXPECT_EQ(live.windowHeight, 720);
  EXPECT_EQ(live.startFullScreen, 0);
  KivUninit();
  plat::SetLogHook(nullptr);
  EXPECT_GE(errors, 2);
}

TEST(Cursor, FilesVisibilityAndAutoHide) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  plat::ClockSetManual(true, 5000);
  kivtest::TempDir dir;
  std::vector<uint8_t> good(18, 0);
  good[12] = 2;
  good[14] = 2;
  good[16] = 32;
  good.resize(18 + 16, 0x7F);
  kivtest::WriteFileBytes(dir.path() / "good.tga", good);
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  kivtest::WriteFileBytes(dir.path() / "cut.tga", cut);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  ASSERT_EQ(KivInit(&p), 1);
  static int errors = 0;
  plat::SetLogHook([](plat::LogLevel l, const char*) {
    if (l == plat::LogLevel::Error) ++errors;
  });
  EXPECT_EQ(KivSetCursor((dir.str() + "/good.tga").c_str(), 0, 1, 1), 1);
  errors = 0;
  EXPECT_EQ(KivSetCursor((dir.str() + "/cut.tga").c_str(), 0, 1, 1), 0);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(KivSetCursor((dir.str() + "/missing.tga").c_str(), 0, 0, 0), 0);
  EXPECT_EQ(KivSetCursor(reinterpret_cast<const char*>(static_cast<uintptr_t>(KIV_CURSOR_HAND)), 1, 0, 0), 1);
  EXPECT_EQ(KivReleaseCursor(), 1);
  plat::SetLogHook(nullptr);
  // The visibility counter is driven to fixed values.
  EXPECT_EQ(KivCursorShowCount(), 0);
  KivCursorShow(0);
  KivCursorShow(0);
  EXPECT_EQ(KivCursorShowCount(), -1);
  KivCursorShow(1);
  EXPECT_EQ(KivCursorShowCount(), 0);
  // Auto-hide after 100 ms without a move, only inside the client area.
  KivCursorSetAutoHideTime(100);
  KivCursorTick(5099, true);
  EXPECT_EQ(KivCursorShowCount(), 0);
  KivCursorTick(5100, false);
  EXPECT_EQ(KivCursorShowCount(), 0);
  KivCursorRestartAutoHide();
  KivCursorTick(5100, true);
  EXPECT_EQ(KivCursorShowCount(), -1);
  KivCursorShow(1);
  KivCursorSetAutoHideTime(0);
  KivCursorTick(9000, true);
  EXPECT_EQ(KivCursorShowCount(), 0);
  KivUninit();
  plat::ClockSetManual(false);
}

}  // namespace
