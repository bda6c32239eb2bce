// The SDL present path with the dummy video driver (no pixels are seen; the
// calls must succeed), and its refusals.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/present.h"
#include "support/support.h"

TEST(Present, DummyDriverWindowTakesFrames) {
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("t", 0, 0, 64, 32, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  std::vector<uint32_t> px(32 * 16, 0xFF336699u);
  const plat::PresentPlace place{16, 8, 32, 16, 64, 32};
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 32, 16, false, nullptr));
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 32, 16, true, &place));   // remade for the filter
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 16, 32, false, &place));  // remade for the size
  EXPECT_FALSE(plat::PresentFrame(nullptr, px.data(), 32, 16, false, nullptr));
  EXPECT_FALSE(plat::PresentFrame(win, px.data(), 0, 16, false, nullptr));
  plat::PresentRelease();
  SDL_DestroyWindow(win);
  SDL_Quit();
}

// Full screen shows the frame on the display rectangle of the aspect mode,
// scaled from the client area to the renderer's output (which may be larger
// on a high-density display); a rectangle past the edges (cover) stays as it is.
TEST(Present, DestinationFollowsThePlace) {
  struct Case {
    const char* what;
    bool placed;
    plat::PresentPlace place;
    int32_t ow, oh;
    int32_t want[4];
  } cases[] = {
      {"windowed: the whole output", false, {}, 1280, 720, {0, 0, 1280, 720}},
      {"stretch over the monitor", true, {0, 0, 1920, 1200, 1920, 1200}, 1920, 1200, {0, 0, 1920, 1200}},
      {"contain: bars above and below", true, {0, 60, 1920, 1080, 1920, 1200}, 1920, 1200, {0, 60, 1920, 1080}},
      {"centred at its own size", true, {320, 180, 1280, 720, 1920, 1080}, 1920, 1080, {320, 180, 1280, 720}},
      {"cover: past the sides", true, {-53, 0, 2026, 1140, 1920, 1140}, 1920, 1140, {-53, 0, 2026, 1140}},
      {"output twice the client", true, {0, 60, 1920, 1080, 1920, 1200}, 3840, 2400, {0, 120, 3840, 2160}},
      {"empty client: the whole output", true, {10, 10, 20, 20, 0, 0}, 800, 600, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    int32_t d[4];
    plat::PresentDest(c.ow, c.oh, c.placed ? &c.place : nullptr, d);
    EXPECT_EQ(d[0], c.want[0]) << c.what;
    EXPECT_EQ(d[1], c.want[1]) << c.what;
    EXPECT_EQ(d[2], c.want[2]) << c.what;
    EXPECT_EQ(d[3], c.want[3]) << c.what;
  }
}
