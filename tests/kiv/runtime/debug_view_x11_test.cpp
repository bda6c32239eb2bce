// The debug windows on a real X display (KIV_TEST_DISPLAY; skipped without
// one): in debug mode the status rows and the named windows get windows of
// their own; a named window made while running appears, and goes when deleted.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/file_internal.h"
#include "platform/ini.h"
#include "platform/text_view.h"
#include "support/support.h"

namespace {

// Runs the library in debug mode with a real window on the test display
// (false when there is none): `start` starts the program's task; the run ends
// at `maxFrames` (or earlier); `input` is the scripted input.
// `base` (when given) is the base folder, kept from run to run.
bool RunOnDisplay(int (*start)(), int maxFrames, const std::string& input = "",
                  const kivtest::TempDir* base = nullptr) {
  const char* d = std::getenv("KIV_TEST_DISPLAY");
  if (!d || !*d) return false;
  kivtest::TempDir own;
  const kivtest::TempDir& dir = base ? *base : own;
  kivtest::WriteFileText(dir.path() / "input.txt", input);
  kivtest::ScopedEnv disp("DISPLAY", d);
  kivtest::ScopedEnv wl("WAYLAND_DISPLAY", "");
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "x11");
  kivtest::ScopedEnv host("KIV_HOST", "sdl");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(maxFrames).c_str());
  kivtest::ScopedEnv in("KIV_INPUT", (dir.path() / "input.txt").c_str());
  KivSystemPathSetBase(dir.str().c_str());
  {
    kivtest::SystemLibraryAllocations systemLibraries;
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = start;
    p.frameRate = 30;
    p.windowX = 400;
    p.windowY = 300;
    EXPECT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    KivUninit();
  }
  KivSystemPathSetBase("");
  return true;
}

struct Seen {
  int frame = 0;
  std::set<std::string> at20, at40;
} g_seen;

void Titles(void* out) {
  auto* titles = static_cast<std::set<std::string>*>(out);
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) titles->insert(SDL_GetWindowTitle(w));
}

void Create(void*) { KivDebugWindowCreate(30, "notes", 1); }
void Delete(void*) { KivDebugWindowDelete(30); }

int Proc(void*) {
  const int f = ++g_seen.frame;
  if (f == 5) {
    KivAttachProcess(Create, nullptr);
    KivDebugPrintf(30, nullptr, "a line");
  }
  if (f == 20) KivAttachProcess(Titles, &g_seen.at20);
  if (f == 25) KivAttachProcess(Delete, nullptr);
  if (f == 40) KivAttachProcess(Titles, &g_seen.at40);
  return 0;
}
int Start() { return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "views") ? 1 : 0; }

TEST(DebugViewX11, StatusAndNamedWindowsAppearAndGo) {
  g_seen = Seen{};
  if (!RunOnDisplay(Start, 45)) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  EXPECT_TRUE(g_seen.at20.count("status"));
  EXPECT_TRUE(g_seen.at20.count("system"));
  EXPECT_TRUE(g_seen.at20.count("notes"));
  EXPECT_TRUE(g_seen.at40.count("status"));
  EXPECT_FALSE(g_seen.at40.count("notes"));
}

}  // namespace

namespace {

// A person at the debug windows: they appear without taking the keyboard from
// the game (which keeps reading the pointer); a double-click on a row of a
// variable view and a typed number change the element; the close box hides a
// window; the menu bar shows and hides them all and ends the program.
struct Use {
  int frame = 0;
  int32_t values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  int32_t* cell = values;
  bool gameHadKeyboard = false;
  int32_t mouseX = -2;
  std::string row3;
  int afterClose = -1, afterShowAll = -1, afterHideAll = -1;
} g_use;

SDL_Window* Titled(const char* title) {
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (std::string(SDL_GetWindowTitle(w)) == title) return w;
  return nullptr;
}

// Events as the system would queue them for a window (window thread).
void Press(SDL_Window* w, int x, int y, int clicks) {
  if (!w) return;
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(w);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = Uint8(clicks);
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}
void Key(SDL_Window* w, SDL_Keycode k) {
  if (!w) return;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(w);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = k;
  SDL_PushEvent(&e);
}
void CloseBox(SDL_Window* w) {
  if (!w) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(w);
  SDL_PushEvent(&e);
}
// The middle of line `line` of a text window, at the start of a menu item.
int LineY(int line) { return plat::kTextViewMargin + line * plat::kTextViewLineHeight + 6; }
int ItemX(const char* before) { return plat::kTextViewMargin + plat::TextViewWidth(before) + 3; }

int Visible(int id) {
  KivDebugWindowView v;
  return KivDebugWindowSnapshot(id, &v) ? v.visible : -1;
}

void MakeView(void*) {
  KivDebugWindowCreate(11, "vars", KIV_DEBUG_VARIABLE_VIEW);
  KivDebugSetData(11, &g_use.cell, 8);
}
void CheckKeyboard(void*) { g_use.gameHadKeyboard = SDL_GetKeyboardFocus() == KivGetWindowHandle(); }
void EditRow3(void*) {
  SDL_Window* w = Titled("vars");
  Press(w, 20, LineY(3), 1);
  Press(w, 20, LineY(3), 2);
  Key(w, SDLK_MINUS);
  Key(w, SDLK_1);
  Key(w, SDLK_2);
  Key(w, SDLK_RETURN);
}
void CloseVars(void*) { CloseBox(Titled("vars")); }
void ShowAll(void*) { Press(Titled("status"), ItemX("ウインドウ    "), LineY(0), 1); }
void HideAll(void*) { Press(Titled("status"), ItemX("ウインドウ    全て表示    "), LineY(0), 1); }
void Quit(void*) { Press(Titled("status"), ItemX("ウインドウ    全て表示    全て非表示    "), LineY(0), 1); }

int UseProc(void*) {
  const int f = ++g_use.frame;
  if (f == 3) KivAttachProcess(MakeView, nullptr);
  if (f == 20) KivAttachProcess(CheckKeyboard, nullptr);
  if (f == 22) g_use.mouseX = KivInputGetMouseX();
  if (f == 24) KivAttachProcess(EditRow3, nullptr);
  if (f == 34) {
    KivDebugWindowView v;
    if (KivDebugWindowSnapshot(11, &v) && v.rows.size() > 3) g_use.row3 = v.rows[3].second;
    KivAttachProcess(CloseVars, nullptr);
  }
  if (f == 40) {
    g_use.afterClose = Visible(11);
    KivAttachProcess(ShowAll, nullptr);
  }
  if (f == 46) {
    g_use.afterShowAll = Visible(11);
    KivAttachProcess(HideAll, nullptr);
  }
  if (f == 52) {
    g_use.afterHideAll = Visible(0) + Visible(11);
    KivAttachProcess(Quit, nullptr);
  }
  return 0;
}
int UseStart() { return KivTaskCreate(UseProc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "use") ? 1 : 0; }

TEST(DebugViewX11, APersonEditsAViewAndUsesTheMenuWhileTheGameKeepsThePointer) {
  g_use = Use{};
  g_use.cell = g_use.values;
  if (!RunOnDisplay(UseStart, 120, "frame 21 mouse 400 300\n"))
    GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  EXPECT_TRUE(g_use.gameHadKeyboard);
  EXPECT_EQ(g_use.mouseX, 400);
  EXPECT_EQ(g_use.values[3], -12);
  EXPECT_EQ(g_use.row3, "-12");
  EXPECT_EQ(g_use.afterClose, 0);
  EXPECT_EQ(g_use.afterShowAll, 1);
  EXPECT_EQ(g_use.afterHideAll, 0);
  // "終了" ended the program before the frame cap.
  EXPECT_GE(g_use.frame, 52);
  EXPECT_LT(g_use.frame, 100);
}

}  // namespace

namespace {

// Where a person moved and sized the debug windows is saved to "setting.ini"
// at the end, and the next start places them there.
struct Placed {
  int frame = 0;
  int x = -1, y = -1, w = -1, h = -1;        // "system" as the second run found it
  int mx = -1, my = -1, mw = -1, mh = -1;    // "status"
} g_placed;

void MoveByHand(void*) {
  if (SDL_Window* w = Titled("system")) {
    SDL_SetWindowPosition(w, 345, 234);
    SDL_SetWindowSize(w, 410, 250);
  }
  if (SDL_Window* w = Titled("status")) {
    SDL_SetWindowPosition(w, 50, 60);
    SDL_SetWindowSize(w, 320, 280);
  }
}

void Look(void*) {
  if (SDL_Window* w = Titled("system")) {
    SDL_GetWindowPosition(w, &g_placed.x, &g_placed.y);
    SDL_GetWindowSize(w, &g_placed.w, &g_placed.h);
  }
  if (SDL_Window* w = Titled("status")) {
    SDL_GetWindowPosition(w, &g_placed.mx, &g_placed.my);
    SDL_GetWindowSize(w, &g_placed.mw, &g_placed.mh);
  }
}

int MoveProc(void*) {
  if (++g_placed.frame == 10) KivAttachProcess(MoveByHand, nullptr);
  return 0;
}
int LookProc(void*) {
  if (++g_placed.frame == 20) KivAttachProcess(Look, nullptr);
  return 0;
}
int StartMove() { return KivTaskCreate(MoveProc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "move") ? 1 : 0; }
int StartLook() { return KivTaskCreate(LookProc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "look") ? 1 : 0; }

TEST(DebugViewX11, WindowsMovedAndSizedByHandComeBackThere) {
  kivtest::TempDir base;
  g_placed = Placed{};
  if (!RunOnDisplay(StartMove, 40, "", &base)) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  const std::string ini = (base.path() / "setting.ini").string();
  const struct {
    const char* section;
    int x, y, w, h;
  } saved[] = {{"system", 345, 234, 410, 250}, {"DebugWindow", 50, 60, 320, 280}};
  for (const auto& c : saved) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(plat::ini::GetInt(ini, c.section, "x", -1), c.x);
    EXPECT_EQ(plat::ini::GetInt(ini, c.section, "y", -1), c.y);
    EXPECT_EQ(plat::ini::GetInt(ini, c.section, "w", -1), c.w);
    EXPECT_EQ(plat::ini::GetInt(ini, c.section, "h", -1), c.h);
  }
  g_placed = Placed{};
  RunOnDisplay(StartLook, 30, "", &base);
  const Placed& p = g_placed;
  EXPECT_EQ((std::vector<int>{p.x, p.y, p.w, p.h, p.mx, p.my, p.mw, p.mh}),
            (std::vector<int>{345, 234, 410, 250, 50, 60, 320, 280}));
}

}  // namespace
