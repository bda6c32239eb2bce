// A real X11 window (the display in KIV_TEST_DISPLAY; skipped without one):
// Alt+Enter and the maximise button reach the game as the request bit, the
// game's toggle switches to full screen on the whole display and back to the
// same window size, a resize keeps the virtual aspect, a disabled mode change
// is refused, and the close button asks the quit question. A full-screen
// start on a display without a window manager covers the display for real:
// the picture is drawn for the size the window has, and the pointer lands
// where the picture shows it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/x11_place.h"
#include "support/support.h"

namespace {

struct Frame {
  uint32_t request;
  int32_t full, w, h;    // the library's view
  int32_t realW, realH;  // the window's own size
  uint32_t realFlags;
  int32_t xX, xY, xW, xH;  // the placement the X server has
  int32_t outW, outH;      // what the presenter draws for
  int32_t mouseX, mouseY;  // the virtual-screen pointer
};
std::vector<Frame>* g_frames = nullptr;
int g_disableFrom = 0;
int g_warpFrame = 0;  // the frame at which the pointer goes to the display's centre

void RealSize(void* out) {
  auto* f = static_cast<Frame*>(out);
  SDL_Window* w = static_cast<SDL_Window*>(KivGetWindowHandle());
  if (!w) return;
  SDL_GetWindowSize(w, &f->realW, &f->realH);
  f->realFlags = SDL_GetWindowFlags(w);
  if (SDL_Renderer* r = SDL_GetRenderer(w)) SDL_GetRendererOutputSize(r, &f->outW, &f->outH);
  else SDL_GL_GetDrawableSize(w, &f->outW, &f->outH);  // what the OpenGL back end draws for
  plat::HostRect x;
  if (!plat::X11WindowPlacement(w, &x)) return;
  f->xX = x.x;
  f->xY = x.y;
  f->xW = x.w;
  f->xH = x.h;
  if (g_warpFrame && static_cast<int>(g_frames->size()) == g_warpFrame) plat::X11WarpPointer(w, 960, 540);
}

int Proc(void*) {
  Frame f{};
  f.request = KivInputGetKeyEx();
  f.full = KivCheckWindowMode();
  KivGetWindowSize(&f.w, &f.h);
  f.mouseX = KivInputGetMouseX();
  f.mouseY = KivInputGetMouseY();
  KivAttachProcess(RealSize, &f);
  g_frames->push_back(f);
  const int n = static_cast<int>(g_frames->size());
  if (g_disableFrom && n == g_disableFrom) KivWindowChangeEnable(0);
  // The program's answer to the request bit: toggle the window mode.
  if (f.request & 8) KivWindowChangeMode(KivCheckWindowMode() ? 0 : 1);
  return 0;
}
int Start() { return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "x11") ? 1 : 0; }

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("KIV_TEST_DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
    display_ = d;
  }
  std::vector<Frame> Run(const std::string& script, const char* answers, int maxFrames, bool startFull = false,
                         bool gl = false) {
    kivtest::ScopedEnv disp("DISPLAY", display_.c_str());
    kivtest::ScopedEnv wl("WAYLAND_DISPLAY", "");
    // X11 or nothing: a machine with a console display must not stand in for
    // the test's X server when a connection fails.
    kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "x11");
    kivtest::ScopedEnv host("KIV_HOST", "sdl");
    kivtest::ScopedEnv audio("KIV_AUDIO", "null");
    kivtest::ScopedEnv ans("KIV_ANSWERS", answers);
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(maxFrames).c_str());
    kivtest::ScopedEnv renderer("KIV_RENDERER", gl ? "gl" : "soft");
    kivtest::WriteFileText(dir_.path() / "input.txt", script);
    kivtest::ScopedEnv in("KIV_INPUT", (dir_.path() / "input.txt").c_str());
    std::vector<Frame> frames;
    g_frames = &frames;
    // The system's display and message-bus libraries that SDL loads keep
    // allocations to the end; the library's own leaks are checked by the
    // headless runs and on the other threads.
    kivtest::SystemLibraryAllocations systemLibraries;
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.windowTitle = "kiv-x11-window";
    p.windowX = 100;
    p.windowY = 100;
    // 30 frames a second: a busy X server gets two seconds for each change.
    p.frameRate = 30;
    p.startFullScreen = startFull ? 1 : 0;
    if (gl) p.systemFlags |= KIV_SYSFLAG_3D;
    EXPECT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    KivUninit();
    g_frames = nullptr;
    return frames;
  }
  // The first frame from `from` on whose real window size is w x h, or -1.
  static int Reached(const std::vector<Frame>& f, int from, int to, int32_t w, int32_t h) {
    for (int i = from; i < to && i < static_cast<int>(f.size()); ++i)
      if (f[i].realW == w && f[i].realH == h) return i;
    std::string seen;
    for (int i = from; i < to && i < static_cast<int>(f.size()); i += 5)
      seen += " " + std::to_string(f[i].realW) + "x" + std::to_string(f[i].realH) + "/" + std::to_string(f[i].realFlags);
    ADD_FAILURE() << "frames " << from << "-" << to << " never " << w << "x" << h << ":" << seen;
    return -1;
  }
  void AltEnter();
  void FullScreenStart();
  void FullScreenStartWith(bool gl);
  void ResizeAndRefusal();
  void Close();
  std::string display_;
  kivtest::TempDir dir_;
};

// The three scenes run one after another in one test: two programs switching
// full screen at once on a display without a window manager disturb each
// other.
TEST_F(X11Window, ModesSizesAndTheCloseQuestion) {
  {
    SCOPED_TRACE("Alt+Enter goes full screen and back to the same size");
    AltEnter();
  }
  {
    SCOPED_TRACE("a full-screen start covers the display; the pointer lands right");
    FullScreenStart();
  }
  {
    SCOPED_TRACE("a resize keeps the aspect, a disabled change is refused");
    ResizeAndRefusal();
  }
  {
    SCOPED_TRACE("the close button asks; No keeps the game running");
    Close();
  }
}

void X11Window::AltEnter() {
  std::vector<Frame> f = Run("frame 20 altenter\nframe 80 altenter\nframe 140 maximize\n", "yes", 200);
  ASSERT_EQ(f.size(), 200u) << "frames";
  EXPECT_EQ(f[10].realW, 1280);
  EXPECT_EQ(f[10].realH, 720);
  EXPECT_EQ(f[19].request, 8u);  // frame 20
  EXPECT_EQ(f[21].full, 1);
  EXPECT_EQ(f[21].w, 1920);
  EXPECT_EQ(f[21].h, 1080);
  EXPECT_GE(Reached(f, 21, 79, 1920, 1080), 0) << "the window never covered the display";
  EXPECT_EQ(f[79].request, 8u);
  EXPECT_EQ(f[81].full, 0);
  EXPECT_EQ(f[81].w, 1280);
  const int back = Reached(f, 81, 139, 1280, 720);
  EXPECT_GE(back, 0) << "the window did not return to 1280x720";
  // The maximise button is the same request.
  EXPECT_EQ(f[139].request, 8u);
  EXPECT_EQ(f[141].full, 1);
}

void X11Window::FullScreenStart() {
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "software");
    FullScreenStartWith(gl);
  }
}

void X11Window::FullScreenStartWith(bool gl) {
  g_warpFrame = 60;
  std::vector<Frame> f = Run("", "yes", 90, true, gl);
  g_warpFrame = 0;
  ASSERT_EQ(f.size(), 90u) << "frames";
  const int from = Reached(f, 0, 50, 1920, 1080);
  ASSERT_GE(from, 0) << "the window never covered the display";
  for (int i = from + 1; i < 90; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i].full, 1);
    // The server's own placement, not only what SDL was told.
    EXPECT_EQ(f[i].xX, 0);
    EXPECT_EQ(f[i].xY, 0);
    EXPECT_EQ(f[i].xW, 1920);
    EXPECT_EQ(f[i].xH, 1080);
    if (f[i].outW) {
      EXPECT_EQ(f[i].outW, f[i].xW) << "the picture is drawn for another width than the window's";
      EXPECT_EQ(f[i].outH, f[i].xH);
    }
  }
  // Aspect mode 1 on 1920 x 1080 fills the display: its centre is the virtual centre.
  EXPECT_EQ(f[89].w, 1920);
  EXPECT_EQ(f[89].h, 1080);
  EXPECT_EQ(f[89].mouseX, 640);
  EXPECT_EQ(f[89].mouseY, 360);
}

void X11Window::ResizeAndRefusal() {
  g_disableFrom = 60;
  std::vector<Frame> f = Run("frame 20 resize 1000 700\nframe 80 altenter\n", "yes", 130);
  g_disableFrom = 0;
  ASSERT_EQ(f.size(), 130u) << "frames";
  // A corner drag to 1000 x 700 is taller than 16:9: the height leads
  // (700 -> 1244 wide), and the height follows that width (699).
  EXPECT_GE(Reached(f, 20, 79, 1244, 699), 0) << "the resize did not keep 16:9";
  EXPECT_EQ(f[40].w, 1244);
  EXPECT_EQ(f[40].h, 699);
  // Changes disabled from frame 60: the Alt+Enter request arrives, the switch is refused.
  EXPECT_EQ(f[79].request, 8u);
  for (int i = 80; i < 130; ++i) EXPECT_EQ(f[i].full, 0) << i;
}

void X11Window::Close() {
  std::vector<Frame> f = Run("frame 10 close\nframe 30 close\n", "no,yes", 100000);
  EXPECT_GE(f.size(), 29u);  // the second close is handled asynchronously
  EXPECT_LT(f.size(), 100000u);
}

}  // namespace
