// The quit question drawn in the game's own frames: headless with scripted input (the dumped
// frames show it), in a real X11 window (the display in KIV_TEST_DISPLAY) and in a Wayland window
// (the compositor's socket in KIV_TEST_WAYLAND), each skipped without its display. No answer list: the box waits for the player. The keys move the focus and answer it, the
// pointer presses its buttons, and the game goes on behind it. A box asked before the game's
// window exists is a window of its own, answered with the keys (X11).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/box_view.h"
#include "platform/picture.h"
#include "support/support.h"

namespace {

int g_frames = 0;

int Proc(void*) {
  ++g_frames;
  return 0;
}
KivRenderList* g_list = nullptr;
// A game with a render list of its own (an empty frame) and a task that counts the frames.
int Start() {
  g_list = KivRenderInit();
  KivRenderSetActive(g_list);
  return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "box") ? 1 : 0;
}

struct Ink {
  int back = 0, bar = 0;  // the box's background and its caption bar
};

class QuitQuestion : public ::testing::Test {
 protected:
  enum Desk { kHeadless, kX11, kWayland };
  // Runs the library with the scripted input; the frames listed are dumped.
  int Run(const std::string& script, const char* frames, Desk desk) {
    const bool window = desk != kHeadless;
    kivtest::ScopedEnv audio("KIV_AUDIO", "null");
    kivtest::ScopedEnv ans("KIV_ANSWERS", nullptr);
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "400");
    kivtest::ScopedEnv renderer("KIV_RENDERER", "soft");
    kivtest::ScopedEnv dump("KIV_DUMP", dir_.str().c_str());
    kivtest::ScopedEnv list("KIV_DUMP_FRAMES", frames);
    kivtest::WriteFileText(dir_.path() / "input.txt", script);
    kivtest::ScopedEnv in("KIV_INPUT", (dir_.path() / "input.txt").c_str());
    kivtest::ScopedEnv disp("DISPLAY", desk == kX11 ? std::getenv("KIV_TEST_DISPLAY") : nullptr);
    kivtest::ScopedEnv wl("WAYLAND_DISPLAY", desk == kWayland ? std::getenv("KIV_TEST_WAYLAND") : nullptr);
    kivtest::ScopedEnv drv("SDL_VIDEODRIVER", desk == kX11 ? "x11" : desk == kWayland ? "wayland" : nullptr);
    kivtest::ScopedEnv host("KIV_HOST", window ? "sdl" : "headless");
    kivtest::SystemLibraryAllocations systemLibraries;
    g_frames = 0;
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.windowTitle = "Box";
    p.windowX = 100;
    p.windowY = 100;
    p.frameRate = 30;
    EXPECT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    KivUninit();
    KivRenderUninit(g_list);
    g_list = nullptr;
    return g_frames;
  }
  Ink InkOf(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir_.path() / name);
    plat::Image img;
    Ink ink;
    if (!plat::PngDecode(bytes.data(), bytes.size(), &img)) {
      ADD_FAILURE() << "no frame " << n;
      return ink;
    }
    // Channels within 6 (the software back end draws a full channel as 252).
    auto near = [](uint32_t px, uint32_t rgb) {
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((px >> s) & 0xFF) - int((rgb >> s) & 0xFF)) > 6) return false;
      return true;
    };
    for (uint32_t px : img.pixels) {
      ink.back += near(px, 0xF0F0F0);
      ink.bar += near(px, 0x2050A0);
    }
    return ink;
  }
  // The script that closes the window twice: the first question is answered No (with the keys,
  // or the pointer on its No button), the second Yes with Return (its default).
  static std::string Script(bool pointer) {
    const plat::BoxView v = plat::BoxViewMake("本当に終了しますか？", "Box", plat::BoxKind::YesNo,
                                              plat::BoxAnswer::Yes, 1280 * 3 / 4);
    const plat::HostRect at = plat::BoxViewPlace(v, 1280, 720);
    const plat::HostRect& no = v.buttons[1];
    std::string s = "frame 10 close\n";
    if (pointer) {
      s += "frame 20 mouse " + std::to_string(at.x + no.x + no.w / 2) + " " + std::to_string(at.y + no.y + no.h / 2) +
           "\nframe 22 click left\n";
    } else {
      s += "frame 20 key RIGHT down\nframe 20 key RIGHT up\nframe 22 key RETURN down\nframe 22 key RETURN up\n";
    }
    s += "frame 60 close\nframe 70 key RETURN down\nframe 70 key RETURN up\n";
    return s;
  }
  kivtest::TempDir dir_;
};

TEST_F(QuitQuestion, is_drawn_in_the_headless_frames_and_answered_with_the_keys_and_the_pointer) {
  for (bool pointer : {false, true}) {
    SCOPED_TRACE(pointer ? "pointer" : "keys");
    const int frames = Run(Script(pointer), "5,16,40", kHeadless);
    // No kept the game running; Yes ended it soon after the second close, long before the cap.
    EXPECT_GT(frames, 60);
    EXPECT_LT(frames, 120);
    const Ink before = InkOf(5), asked = InkOf(16), after = InkOf(40);
    EXPECT_EQ(before.back + before.bar, 0);
    EXPECT_GT(asked.back, 10000);
    EXPECT_GT(asked.bar, 3000);
    EXPECT_EQ(after.back + after.bar, 0);
  }
}

TEST_F(QuitQuestion, is_drawn_in_a_real_window_on_x11_and_on_wayland) {
  const struct {
    const char* what;
    const char* env;
    Desk desk;
  } desks[] = {{"x11", "KIV_TEST_DISPLAY", kX11}, {"wayland", "KIV_TEST_WAYLAND", kWayland}};
  int ran = 0;
  for (const auto& d : desks) {
    const char* v = std::getenv(d.env);
    if (!v || !*v) continue;
    SCOPED_TRACE(d.what);
    ++ran;
    const int frames = Run(Script(false), "5,16,40", d.desk);
    EXPECT_GT(frames, 60);
    EXPECT_LT(frames, 120);
    EXPECT_GT(InkOf(16).back, 10000);
    EXPECT_EQ(InkOf(40).back, 0);
  }
  if (!ran) GTEST_SKIP() << "neither KIV_TEST_DISPLAY nor KIV_TEST_WAYLAND is set: no display for this test";
}

// The first-start question before the game's window exists: a window of its own on the X display,
// drawn by the program, answered by the keys sent to it. (Not run under the headless test
// compositor, which its quick windows of a client that comes and goes bring down.)
TEST(BoxWindow, a_box_before_the_game_window_is_a_window_of_its_own) {
  const struct {
    const char* what;
    const char* env;
    const char* driver;
  } desks[] = {{"x11", "KIV_TEST_DISPLAY", "x11"}};
  int ran = 0;
  for (const auto& d : desks) {
    const char* v = std::getenv(d.env);
    if (!v || !*v) continue;
    SCOPED_TRACE(d.what);
    ++ran;
    kivtest::ScopedEnv disp("DISPLAY", d.driver[0] == 'x' ? v : nullptr);
    kivtest::ScopedEnv wl("WAYLAND_DISPLAY", d.driver[0] == 'w' ? v : nullptr);
    kivtest::ScopedEnv drv("SDL_VIDEODRIVER", d.driver);
    kivtest::SystemLibraryAllocations systemLibraries;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const struct {
      const char* what;
      std::vector<SDL_Keycode> keys;
      plat::BoxAnswer want;
    } cases[] = {
        {"Return takes the default", {SDLK_RETURN}, plat::BoxAnswer::No},
        {"Left, then Return", {SDLK_LEFT, SDLK_RETURN}, plat::BoxAnswer::Yes},
        {"Y", {SDLK_y}, plat::BoxAnswer::Yes},
    };
    // Each box's window takes the next window number: its keys wait for it in the queue. (The
    // probe stays while the boxes come and go, as the game's window would.)
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(probe, nullptr) << SDL_GetError();
    Uint32 id = SDL_GetWindowID(probe);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ++id;
      for (SDL_Keycode k : c.keys) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = k;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
      }
      plat::BoxAnswer a = plat::BoxAnswer::Ok;
      ASSERT_TRUE(plat::BoxWindowAsk("初起動時のウインドウモードを設定します。\nフルスクリーンでゲームを開始する。",
                                     "Game", plat::BoxKind::YesNo, plat::BoxAnswer::No, &a));
      EXPECT_EQ(a, c.want);
    }
    SDL_DestroyWindow(probe);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  if (!ran) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
}

}  // namespace
