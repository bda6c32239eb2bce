// The client size a program asks for (KivChangeWindowSize): the width it asks
// for, the height that keeps the virtual aspect, given whole also beyond twice
// the virtual screen (on a real X display, KIV_TEST_DISPLAY; skipped without
// one); a size that does not fit the display the window is on is scaled down,
// keeping its aspect, to the largest that fits (headless: a 1920 x 1080
// display without frame borders).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kiv.h"
#include "support/support.h"

namespace {

struct Ask {
  int32_t w, h;            // asked for at frame 3
  int32_t gotW, gotH;      // KivGetWindowSize at the last frame
  int32_t realW, realH;    // the window's own client size (a real window)
  int frame;
} g_ask;

void RealSize(void*) {
  if (auto* w = static_cast<SDL_Window*>(KivGetWindowHandle())) SDL_GetWindowSize(w, &g_ask.realW, &g_ask.realH);
}

int Proc(void*) {
  ++g_ask.frame;
  if (g_ask.frame == 3) KivChangeWindowSize(g_ask.w, g_ask.h);
  KivGetWindowSize(&g_ask.gotW, &g_ask.gotH);
  KivAttachProcess(RealSize, nullptr);
  return 0;
}
int Start() { return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "size") ? 1 : 0; }

// Runs `frames` frames on a virtual screen of vw x vh (a sizing frame) with the host asked for.
void RunGame(const char* host, int32_t vw, int32_t vh, int32_t askW, int32_t askH, int frames) {
  g_ask = Ask{askW, askH, 0, 0, 0, 0, 0};
  kivtest::ScopedEnv h("KIV_HOST", host);
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv renderer("KIV_RENDERER", "soft");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(frames).c_str());
  kivtest::SystemLibraryAllocations systemLibraries;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  p.windowTitle = "kiv-window-size";
  p.virtualWidth = vw;
  p.virtualHeight = vh;
  p.windowWidth = vw;
  p.windowHeight = vh;
  p.windowX = 0;
  p.windowY = 0;
  p.frameRate = 30;
  ASSERT_NE(p.windowStyle & 0x00040000u, 0u) << "a sizing frame";
  EXPECT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  KivUninit();
}

TEST(WindowSize, TheWidthAskedForWithTheHeightOfTheAspect) {
  const struct {
    int32_t askW, askH, w, h;
  } cases[] = {
      {960, 100, 960, 540},     // the height follows the width
      {1920, 1080, 1920, 1080}, // the whole display
      {3840, 50, 1920, 1080},   // larger than the display: the largest that fits
      {2400, 1350, 1920, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.askW) + "x" + std::to_string(c.askH));
    RunGame("headless", 1280, 720, c.askW, c.askH, 8);
    EXPECT_EQ(g_ask.gotW, c.w);
    EXPECT_EQ(g_ask.gotH, c.h);
  }
}

TEST(WindowSizeX11, MoreThanTwiceTheVirtualScreenIsGivenWhole) {
  const char* d = std::getenv("KIV_TEST_DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  kivtest::ScopedEnv disp("DISPLAY", d);
  kivtest::ScopedEnv wl("WAYLAND_DISPLAY", "");
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "x11");
  // 1600 x 900 on a 640 x 360 screen: two and a half times, on a 1920 x 1080 display.
  RunGame("sdl", 640, 360, 1600, 100, 60);
  EXPECT_EQ(g_ask.gotW, 1600);
  EXPECT_EQ(g_ask.gotH, 900);
  EXPECT_EQ(g_ask.realW, 1600);
  EXPECT_EQ(g_ask.realH, 900);
}

}  // namespace
