// Machine questions: memory, disk and network answer on any machine; displays, monitors, keys
// and the window caption against a real X display (KIV_TEST_DISPLAY; skipped without one).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sysinfo.h"
#include "support/support.h"

namespace {

TEST(SysInfo, MemoryDiskAndNetwork) {
  plat::sysinfo::Memory m;
  ASSERT_TRUE(plat::sysinfo::ReadMemory(&m));
  EXPECT_GT(m.totalPhys, 0u);
  EXPECT_LE(m.availPhys, m.totalPhys);
  EXPECT_LE(m.loadPercent, 100u);
  uint64_t user = 0, total = 0, free = 0;
  ASSERT_TRUE(plat::sysinfo::DiskFree("/", &user, &total, &free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(user, free);
  EXPECT_LE(free, total);
  EXPECT_FALSE(plat::sysinfo::DiskFree("/no/such/folder/here", &user, &total, &free));
  (void)plat::sysinfo::NetworkUp();  // either answer is right; it must not block
}

TEST(SysInfo, WithoutVideoEverythingAnswersNothing) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video already running";
  int32_t rect[4] = {1, 2, 3, 4};
  EXPECT_EQ(plat::sysinfo::DisplayCount(), 0);
  EXPECT_FALSE(plat::sysinfo::DisplayAt(0, 0, rect));
  EXPECT_FALSE(plat::sysinfo::KeyHeld(0x41));
  EXPECT_FALSE(plat::sysinfo::KeyHeld(-1));
  EXPECT_FALSE(plat::sysinfo::SetHostWindowTitle(nullptr, "x"));
}

TEST(SysInfo, DisplaysKeysAndCaptionOnX) {
  const char* d = std::getenv("KIV_TEST_DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  kivtest::ScopedEnv disp("DISPLAY", d);
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "x11");
  kivtest::SystemLibraryAllocations systemLibraries;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_GE(plat::sysinfo::DisplayCount(), 1);
  int32_t w = 0, h = 0, hz = 0, rect[4] = {0, 0, 0, 0};
  EXPECT_TRUE(plat::sysinfo::DisplayMode(0, &w, &h, &hz));
  EXPECT_GT(w, 0);
  EXPECT_FALSE(plat::sysinfo::DisplayMode(99, &w, &h, &hz));
  ASSERT_TRUE(plat::sysinfo::DisplayAt(-5000, -5000, rect));  // far outside: the nearest one
  EXPECT_EQ(rect[2], w);
  EXPECT_FALSE(plat::sysinfo::KeyHeld(0x41));  // nothing is pressed on a fresh server
  SDL_Window* win = SDL_CreateWindow("a", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(plat::sysinfo::SetHostWindowTitle(win, "タイトル"));
  EXPECT_STREQ(SDL_GetWindowTitle(win), "タイトル");
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
