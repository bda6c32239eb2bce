// The SDL2 host: a real window, its events and message boxes, all on the main
// thread. Wake pushes a registered user event from any thread.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/box_view.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/input_script.h"
#include "platform/log.h"
#include "platform/pad_sdl.h"
#include "platform/present.h"
#include "platform/x11_place.h"

namespace plat {

BoxAnswer HostAnswerOnStderr(const char* text, const char* caption, BoxKind kind, BoxAnswer def);
Host* HostCreateHeadless();

namespace {

class SdlHost final : public Host {
 public:
  const char* Name() const override { return "sdl"; }

  bool Init() override {
    // A blocked run must stay stoppable by SIGTERM/SIGINT.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Long compositions of the input method arrive whole (SDL_TEXTEDITING_EXT).
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      PLAT_ERROR("SDL video could not start: %s", SDL_GetError());
      return false;
    }
    inited_ = true;
    PinGlLibraries();
    const char* driver = SDL_GetCurrentVideoDriver();
    Log(LogLevel::Info, "video: %s", driver ? driver : "?");
    wakeEvent_ = SDL_RegisterEvents(1);
    script_.LoadFromEnv();
    return true;
  }

  void Shutdown() override {
    PadClose();
    DestroyWindow();
    if (inited_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    inited_ = false;
  }

  void Desktop(HostRect* main, HostRect* all) override {
    HostRect m{0, 0, 1280, 720};
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      m.w = mode.w;
      m.h = mode.h;
    }
    HostRect u = m;
    int n = SDL_GetNumVideoDisplays();
    bool first = true;
    for (int i = 0; i < n; ++i) {
      SDL_Rect b;
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      if (first) {
        u = HostRect{b.x, b.y, b.w, b.h};
        first = false;
        continue;
      }
      int x0 = u.x < b.x ? u.x : b.x, y0 = u.y < b.y ? u.y : b.y;
      int x1 = u.x + u.w > b.x + b.w ? u.x + u.w : b.x + b.w;
      int y1 = u.y + u.h > b.y + b.h ? u.y + u.h : b.y + b.h;
      u = HostRect{x0, y0, x1 - x0, y1 - y0};
    }
    if (main) *main = m;
    if (all) *all = u;
  }

  bool CreateWindow(const WindowDesc& d) override {
    Uint32 flags = d.opengl ? static_cast<Uint32>(SDL_WINDOW_OPENGL) : 0u;
    if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= d.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    win_ = SDL_CreateWindow(d.titleUtf8, d.rect.x, d.rect.y, d.rect.w, d.rect.h, flags);
    if (!win_) {
      // A video driver without OpenGL (dummy) still gives a plain window.
      win_ = SDL_CreateWindow(d.titleUtf8, d.rect.x, d.rect.y, d.rect.w, d.rect.h,
                              flags & ~static_cast<Uint32>(SDL_WINDOW_OPENGL));
    }
    if (!win_) {
      PLAT_ERROR("SDL window could not be created: %s", SDL_GetError());
      return false;
    }
    // Text input runs only while a text field has the keyboard (TextInputStart).
    SDL_StopTextInput();
    if (!d.hidden) PlaceClient(d.rect.x, d.rect.y);
    return true;
  }

  void DestroyWindow() override {
    manualFull_ = false;
    if (cursor_) SDL_FreeCursor(cursor_);
    if (systemCursor_) SDL_FreeCursor(systemCursor_);
    cursor_ = systemCursor_ = nullptr;
    // The presenter's renderer and texture belong to this window: they go first
    // (after the window they would be freed through a renderer already gone).
    if (win_) PresentRelease();
    if (win_) SDL_DestroyWindow(win_);
    win_ = nullptr;
  }
  bool HasWindow() const override { return win_ != nullptr; }
  void* WindowHandle() override { return win_; }
  void ShowWindow(bool show) override {
    if (!win_) return;
    if (show) SDL_ShowWindow(win_);
    else SDL_HideWindow(win_);
  }
  void SetWindowPos(int32_t x, int32_t y) override {
    if (win_) SDL_SetWindowPosition(win_, x, y);
  }
  void SetClientSize(int32_t w, int32_t h) override {
    if (win_) SDL_SetWindowSize(win_, w, h);
  }
  HostRect WindowRect() override {
    HostRect r;
    if (!win_) return r;
    SDL_GetWindowPosition(win_, &r.x, &r.y);
    SDL_GetWindowSize(win_, &r.w, &r.h);
    return r;
  }
  void SetMinMaxSize(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override {
    if (!win_) return;
    SDL_SetWindowMinimumSize(win_, minW, minH);
    SDL_SetWindowMaximumSize(win_, maxW, maxH);
  }
  void RestoreWindow() override {
    if (win_) SDL_RestoreWindow(win_);
  }
  void SetTitle(const char* t) override {
    if (win_) SDL_SetWindowTitle(win_, t);
  }

  void AllowScreenSaver(bool allow) override {
    if (allow) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
  }

  int PumpEvents(uint32_t waitMs, HostEventFn fn, void* ctx) override {
    int n = 0;
    SDL_Event e;
    int got = waitMs > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(waitMs)) : SDL_PollEvent(&e);
    while (got) {
      n += Translate(e, fn, ctx);
      got = SDL_PollEvent(&e);
    }
    return n;
  }

  void Wake() override {
    if (!inited_ || wakeEvent_ == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  bool Inject(const HostEvent& ev) override {
    if (!inited_) return false;
    SDL_Event e{};
    switch (ev.type) {
      case HostEventType::Close:
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = win_ ? SDL_GetWindowID(win_) : 0;
        break;
      case HostEventType::Quit:
        e.type = SDL_QUIT;
        break;
      default:
        return false;
    }
    return SDL_PushEvent(&e) == 1;
  }

  BoxAnswer MessageBox(const char* text, const char* caption, BoxKind kind, BoxIcon,
                       BoxAnswer def) override {
    // Scripted answers never show a box, so a test cannot block on one.
    if (Env().answersSet) return HostAnswerOnStderr(text, caption, kind, def);
    // Drawn by the program itself in a window of its own, so that it reads the same on every
    // desktop (the system's boxes need X core fonts for Japanese, a helper program on Wayland).
    BoxAnswer a = def;
    if (BoxWindowAsk(text ? text : "", caption ? caption : "", kind, def, &a)) return a;
    // No way to show it: report it and take the default.
    return HostAnswerOnStderr(text, caption, kind, def);
  }

  // Full screen through the system's full-screen state; when the system does
  // not carry it out (no window manager, or one that ignores it), a borderless
  // window placed over the display instead.
  bool SetFullScreen(bool on) override {
    if (!win_) return false;
    if (!on) {
      if (manualFull_) {
        manualFull_ = false;
        SDL_SetWindowBordered(win_, SDL_TRUE);
        return true;
      }
      if (SDL_SetWindowFullscreen(win_, 0) != 0) {
        PLAT_ERROR("full screen off refused: %s", SDL_GetError());
        return false;
      }
      return true;
    }
    SDL_Rect b{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(win_);
    if (display < 0 || SDL_GetDisplayBounds(display, &b) != 0) return false;
    const HostRect want{b.x, b.y, b.w, b.h};
    HostRect before;
    SDL_GetWindowPosition(win_, &before.x, &before.y);
    SDL_GetWindowSize(win_, &before.w, &before.h);
    if (SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
      if (WaitForPlacement(want)) return true;
      SDL_SetWindowFullscreen(win_, 0);
      Log(LogLevel::Info, "the system left the window at its size; a borderless window covers the display");
    }
    SDL_SetWindowBordered(win_, SDL_FALSE);
    SDL_SetWindowPosition(win_, b.x, b.y);
    SDL_SetWindowSize(win_, b.w, b.h);
    SDL_RaiseWindow(win_);
    manualFull_ = true;
    if (!WaitForPlacement(want)) {
      // Drawing for the display's size in a window that does not have it
      // would crop the picture: the game stays in its window.
      Log(LogLevel::Info, "the window cannot cover the display; the game stays in its window");
      manualFull_ = false;
      SDL_SetWindowBordered(win_, SDL_TRUE);
      SDL_SetWindowSize(win_, before.w, before.h);
      SDL_SetWindowPosition(win_, before.x, before.y);
      return false;
    }
    return true;
  }
  bool IsFullScreen() const override {
    return win_ && (manualFull_ || (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
  }
  int MonitorAt(int32_t x, int32_t y, HostRect* out) override {
    const int n = SDL_GetNumVideoDisplays();
    int best = 0;
    int64_t bestD = INT64_MAX;
    HostRect bestR{0, 0, 1280, 720};
    for (int i = 0; i < n; ++i) {
      SDL_Rect b;
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      // Distance from the point to the rectangle (0 inside).
      int64_t dx = x < b.x ? b.x - x : x >= b.x + b.w ? x - (b.x + b.w - 1) : 0;
      int64_t dy = y < b.y ? b.y - y : y >= b.y + b.h ? y - (b.y + b.h - 1) : 0;
      int64_t d = dx * dx + dy * dy;
      if (d < bestD) {
        bestD = d;
        best = i;
        bestR = HostRect{b.x, b.y, b.w, b.h};
      }
    }
    if (out) *out = bestR;
    return best;
  }
  void FrameBorders(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) override {
    int t = 0, l = 0, b = 0, r = 0;
    if (win_ && SDL_GetWindowBordersSize(win_, &t, &l, &b, &r) != 0) t = l = b = r = 0;
    if (top) *top = t;
    if (left) *left = l;
    if (bottom) *bottom = b;
    if (right) *right = r;
  }
  bool SetCursorImage(const uint32_t* argb, int32_t w, int32_t h, int32_t hotX, int32_t hotY) override {
    if (!argb) {
      SetSystemCursor(0);
      return true;
    }
    SDL_Surface* sf = SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(argb), w, h, 32, w * 4, 0x00FF0000u,
                                               0x0000FF00u, 0x000000FFu, 0xFF000000u);
    if (!sf) return false;
    SDL_Cursor* c = SDL_CreateColorCursor(sf, hotX, hotY);
    SDL_FreeSurface(sf);
    if (!c) {
      PLAT_ERROR("cursor image refused: %s", SDL_GetError());
      return false;
    }
    SDL_SetCursor(c);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = c;
    return true;
  }
  void SetSystemCursor(int which) override {
    SDL_Cursor* c = SDL_CreateSystemCursor(which == 1 ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
    if (!c) return;
    SDL_SetCursor(c);
    if (cursor_) SDL_FreeCursor(cursor_);
    if (systemCursor_) SDL_FreeCursor(systemCursor_);
    cursor_ = nullptr;
    systemCursor_ = c;
  }
  void ShowCursor(bool show) override {
    if (inited_) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }
  bool WarpMouse(int32_t x, int32_t y) override {
    if (!win_) return false;
    SDL_WarpMouseInWindow(win_, x, y);
    return true;
  }

  bool PadOpen(const char* mappingFile) override { return pad_.Open(mappingFile); }
  void PadClose() override { pad_.Close(); }
  bool PadRead(HostPad* out) override {
    if (pad_.IsOpen()) return pad_.Read(out);
    *out = scriptPad_;
    return scriptPad_.connected;
  }
  void TextInputStart(const HostRect& r) override {
    if (!inited_) return;
    SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_SetTextInputRect(&rect);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  }
  void TextInputStop() override {
    if (inited_ && SDL_IsTextInputActive()) SDL_StopTextInput();
  }
  bool ClipboardGet(std::string* utf8) override {
    utf8->clear();
    if (!inited_ || !SDL_HasClipboardText()) return false;
    char* t = SDL_GetClipboardText();
    if (t) *utf8 = t;
    SDL_free(t);
    return !utf8->empty();
  }
  bool ClipboardSet(const char* utf8) override { return inited_ && SDL_SetClipboardText(utf8 ? utf8 : "") == 0; }
  bool HasInputScript() const override { return script_.Active(); }
  int InputScriptFrame(uint32_t frame, HostEventFn fn, void* ctx) override {
    return script_.Frame(frame, fn, ctx, &scriptPad_);
  }

 private:
  // SDL unloads the OpenGL libraries when its last OpenGL window or context
  // goes, but a thread that used a context keeps their per-thread state, whose
  // destructor runs when the thread ends: into an unloaded library (a crash at
  // the end under Wayland). Loaded once more and never unloaded, they stay.
  static void PinGlLibraries() {
    for (const char* lib : {"libEGL.so.1", "libGL.so.1"})
      if (void* h = dlopen(lib, RTLD_NOW | RTLD_NODELETE)) dlclose(h);
  }

  // The window's placement as the window system has it: under X11 the server
  // itself is asked (SDL reports a full-screen request as done). False when the
  // position is not known (elsewhere it is the system's to choose); the size
  // always is.
  bool RealPlacement(HostRect* out) {
    if (X11WindowPlacement(win_, out)) return true;
    SDL_GetWindowSize(win_, &out->w, &out->h);
    return false;
  }
  // Waits up to 200 ms for the window to take the placement `want`. The
  // position counts only where the system lets it be known (X11).
  bool WaitForPlacement(const HostRect& want) {
    for (int i = 0; i < 50; ++i) {
      SDL_PumpEvents();
      HostRect r;
      const bool posKnown = RealPlacement(&r);
      if (r.w == want.w && r.h == want.h && (!posKnown || (r.x == want.x && r.y == want.y))) {
        int sw = 0, sh = 0;
        SDL_GetWindowSize(win_, &sw, &sh);
        if (sw == want.w && sh == want.h) return true;
      }
      SDL_Delay(4);
    }
    return false;
  }

  // A window manager puts its frame where the window was asked to be, so the
  // client area lands lower and to the right by the frame's thickness, and a
  // game that keeps its client position would creep at every start. Once the
  // window is framed it is moved until its client area lies where it was asked
  // (X11; elsewhere the system places windows itself).
  void PlaceClient(int32_t x, int32_t y) {
    if (!X11WindowManagerRuns(win_)) return;
    for (int i = 0; i < 100 && !X11WindowFramed(win_); ++i) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
    int32_t askX = x, askY = y;
    for (int round = 0; round < 3; ++round) {
      HostRect r;
      if (!X11WindowPlacement(win_, &r) || (r.x == x && r.y == y)) return;
      askX += x - r.x;
      askY += y - r.y;
      SDL_SetWindowPosition(win_, askX, askY);
      for (int i = 0; i < 50; ++i) {
        SDL_PumpEvents();
        HostRect now;
        if (!X11WindowPlacement(win_, &now) || now.x != r.x || now.y != r.y) break;
        SDL_Delay(4);
      }
    }
  }

  static uint32_t Mods(Uint16 m) {
    uint32_t r = 0;
    if (m & KMOD_ALT) r |= kHostModAlt;
    if (m & KMOD_CTRL) r |= kHostModCtrl;
    if (m & KMOD_SHIFT) r |= kHostModShift;
    return r;
  }

  // The window an event belongs to (0: none or any).
  static Uint32 EventWindow(const SDL_Event& e) {
    switch (e.type) {
      case SDL_WINDOWEVENT: return e.window.windowID;
      case SDL_KEYDOWN:
      case SDL_KEYUP: return e.key.windowID;
      case SDL_MOUSEMOTION: return e.motion.windowID;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: return e.button.windowID;
      case SDL_MOUSEWHEEL: return e.wheel.windowID;
      case SDL_TEXTINPUT: return e.text.windowID;
      case SDL_TEXTEDITING: return e.edit.windowID;
      default: return 0;
    }
  }

  int Translate(const SDL_Event& e, HostEventFn fn, void* ctx) {
    // Events of other windows (the debug views) are not the main window's.
    const Uint32 id = EventWindow(e);
    if (id && win_ && id != SDL_GetWindowID(win_)) return 0;
    HostEvent ev;
    switch (e.type) {
      case SDL_QUIT: ev.type = HostEventType::Quit; break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: ev.type = HostEventType::Close; break;
          case SDL_WINDOWEVENT_MOVED: ev.type = HostEventType::Moved; ev.x = e.window.data1; ev.y = e.window.data2; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: ev.type = HostEventType::Resized; ev.x = e.window.data1; ev.y = e.window.data2; break;
          case SDL_WINDOWEVENT_MINIMIZED: ev.type = HostEventType::Minimized; break;
          case SDL_WINDOWEVENT_MAXIMIZED: ev.type = HostEventType::Maximized; break;
          case SDL_WINDOWEVENT_RESTORED: ev.type = HostEventType::Restored; break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = HostEventType::FocusGained; break;
          case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = HostEventType::FocusLost; break;
          case SDL_WINDOWEVENT_LEAVE: {
            // Where the pointer went, in client coordinates.
            ev.type = HostEventType::Leave;
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            if (win_) SDL_GetWindowPosition(win_, &wx, &wy);
            ev.x = gx - wx;
            ev.y = gy - wy;
            break;
          }
          case SDL_WINDOWEVENT_ENTER: ev.type = HostEventType::Enter; break;
          case SDL_WINDOWEVENT_EXPOSED: ev.type = HostEventType::Exposed; break;
          default: return 0;
        }
        break;
      case SDL_MOUSEMOTION: ev.type = HostEventType::MouseMove; ev.x = e.motion.x; ev.y = e.motion.y; break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        ev.type = HostEventType::MouseButton;
        ev.button = e.button.button;
        ev.down = e.type == SDL_MOUSEBUTTONDOWN;
        ev.clicks = e.button.clicks;
        ev.x = e.button.x;
        ev.y = e.button.y;
        ev.fromTouch = e.button.which == SDL_TOUCH_MOUSEID;
        break;
      case SDL_MOUSEWHEEL:
        ev.type = HostEventType::MouseWheel;
        ev.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        ev.type = HostEventType::Key;
        ev.down = e.type == SDL_KEYDOWN;
        ev.key = e.key.keysym.sym;
        ev.mod = Mods(e.key.keysym.mod);
        break;
      case SDL_TEXTINPUT:
        return SendText(HostEventType::Text, e.text.text, 0, fn, ctx);
      case SDL_TEXTEDITING:
        return SendText(HostEventType::TextEditing, e.edit.text, e.edit.start, fn, ctx);
      case SDL_TEXTEDITING_EXT: {
        const int n = SendText(HostEventType::TextEditing, e.editExt.text ? e.editExt.text : "", e.editExt.start, fn, ctx);
        SDL_free(e.editExt.text);
        return n;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        ev.type = HostEventType::Touch;
        ev.down = e.type != SDL_FINGERUP;
        ev.clicks = e.type == SDL_FINGERMOTION ? 1 : 0;
        ev.button = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN, e.type == SDL_FINGERUP);
        if (ev.button < 0) return 0;
        int w = 0, h = 0;
        if (win_) SDL_GetWindowSize(win_, &w, &h);
        ev.x = static_cast<int32_t>(e.tfinger.x * static_cast<float>(w));
        ev.y = static_cast<int32_t>(e.tfinger.y * static_cast<float>(h));
        break;
      }
      default:
        return 0;  // the wake event and everything else
    }
    if (fn) fn(ctx, ev);
    return 1;
  }

  // A text of any length as pieces that fit an event, cut between UTF-8 characters.
  static int SendText(HostEventType type, const char* text, int32_t caret, HostEventFn fn, void* ctx) {
    const size_t len = std::strlen(text);
    size_t pos = 0;
    int n = 0;
    do {
      HostEvent ev;
      ev.type = type;
      ev.x = caret;
      ev.clicks = n ? 1 : 0;
      size_t take = std::min(len - pos, static_cast<size_t>(kHostTextBytes - 1));
      while (take > 0 && pos + take < len && (static_cast<unsigned char>(text[pos + take]) & 0xC0) == 0x80) --take;
      if (take == 0 && pos < len) take = std::min(len - pos, static_cast<size_t>(kHostTextBytes - 1));
      std::memcpy(ev.text, text + pos, take);
      pos += take;
      if (fn) fn(ctx, ev);
      ++n;
    } while (pos < len);
    return n;
  }

  // The slot of a finger: the order in which the fingers went down (the
  // first free slot); freed when the finger goes up. -1 when not tracked.
  int FingerSlot(SDL_FingerID id, bool down, bool up) {
    for (int i = 0; i < kFingers; ++i) {
      if (fingerUsed_[i] && fingers_[i] == id) {
        if (up) fingerUsed_[i] = false;
        return i;
      }
    }
    if (!down) return -1;
    for (int i = 0; i < kFingers; ++i) {
      if (!fingerUsed_[i]) {
        fingerUsed_[i] = true;
        fingers_[i] = id;
        return i;
      }
    }
    return -1;
  }

  static constexpr int kFingers = 10;
  SDL_FingerID fingers_[kFingers] = {};
  bool fingerUsed_[kFingers] = {};
  SDL_Cursor* cursor_ = nullptr;
  SDL_Cursor* systemCursor_ = nullptr;
  bool manualFull_ = false;  // full screen as a plain borderless window
  PadSdl pad_;
  HostPad scriptPad_;
  InputScriptPlayer script_;
  SDL_Window* win_ = nullptr;
  bool inited_ = false;
  Uint32 wakeEvent_ = static_cast<Uint32>(-1);
};

}  // namespace

Host* HostCreate(HostKind kind) {
  if (kind == HostKind::Sdl) return new SdlHost();
  return HostCreateHeadless();
}

}  // namespace plat
