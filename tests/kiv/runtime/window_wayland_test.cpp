// A real Wayland window (the compositor socket in KIV_TEST_WAYLAND, a name in
// XDG_RUNTIME_DIR or a full path; skipped without one): the game starts, Alt+Enter
// goes full screen on the compositor's output and back to its window, and the
// program ends in order with either back end (the OpenGL libraries stay loaded
// for the threads that used them).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "support/support.h"

namespace {

struct Frame {
  uint32_t request;
  int32_t full;
  int32_t realW, realH;  // the window's own size
};
std::vector<Frame>* g_frames = nullptr;

void RealSize(void* out) {
  auto* f = static_cast<Frame*>(out);
  SDL_Window* w = static_cast<SDL_Window*>(KivGetWindowHandle());
  if (!w) return;
  SDL_GetWindowSize(w, &f->realW, &f->realH);
}

int Proc(void*) {
  Frame f{};
  f.request = KivInputGetKeyEx();
  f.full = KivCheckWindowMode();
  KivAttachProcess(RealSize, &f);
  g_frames->push_back(f);
  if (f.request & 8) KivWindowChangeMode(KivCheckWindowMode() ? 0 : 1);
  return 0;
}
int Start() { return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "wayland") ? 1 : 0; }

class WaylandWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const char* d = std::getenv("KIV_TEST_WAYLAND");
    if (!d || !*d) GTEST_SKIP() << "KIV_TEST_WAYLAND is not set: no Wayland compositor for this test";
    socket_ = d;
  }
  std::string socket_;
  kivtest::TempDir dir_;
};

TEST_P(WaylandWindow, FullScreenAndBackThenAnOrderlyEnd) {
  const bool gl = GetParam();
  kivtest::ScopedEnv wl("WAYLAND_DISPLAY", socket_.c_str());
  kivtest::ScopedEnv disp("DISPLAY", "");
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "wayland");
  kivtest::ScopedEnv host("KIV_HOST", "sdl");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv ans("KIV_ANSWERS", "yes");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "150");
  kivtest::ScopedEnv renderer("KIV_RENDERER", gl ? "gl" : "soft");
  kivtest::WriteFileText(dir_.path() / "input.txt", "frame 20 altenter\nframe 80 altenter\n");
  kivtest::ScopedEnv in("KIV_INPUT", (dir_.path() / "input.txt").c_str());
  std::vector<Frame> f;
  g_frames = &f;
  kivtest::SystemLibraryAllocations systemLibraries;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  p.windowTitle = "kiv-wayland-window";
  p.frameRate = 30;
  // Smaller than any output, so that the start is windowed.
  p.windowWidth = 640;
  p.windowHeight = 360;
  if (gl) p.systemFlags |= KIV_SYSFLAG_3D;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  KivUninit();
  g_frames = nullptr;
  ASSERT_EQ(f.size(), 150u);
  EXPECT_EQ(f[19].request, 8u);
  EXPECT_EQ(f[10].realW, 640);
  // Full screen from frame 21 to 80: the window takes the output's size.
  bool covered = false;
  for (int i = 21; i < 80; ++i) {
    EXPECT_EQ(f[i].full, 1) << i;
    covered = covered || f[i].realW > 640;
  }
  EXPECT_TRUE(covered) << "the window never took the output's size";
  // Back in a window of its own size.
  for (int i = 85; i < 150; ++i) EXPECT_EQ(f[i].full, 0) << i;
  EXPECT_EQ(f[149].realW, 640);
  EXPECT_EQ(f[149].realH, 360);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, WaylandWindow, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "OpenGL" : "Software"); });

}  // namespace
