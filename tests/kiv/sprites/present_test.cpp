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
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 32, 16, false, false));
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 32, 16, true, true));   // remade for the filter
  EXPECT_TRUE(plat::PresentFrame(win, px.data(), 16, 32, false, true));  // remade for the size
  EXPECT_FALSE(plat::PresentFrame(nullptr, px.data(), 32, 16, false, false));
  EXPECT_FALSE(plat::PresentFrame(win, px.data(), 0, 16, false, false));
  plat::PresentRelease();
  SDL_DestroyWindow(win);
  SDL_Quit();
}
