// A message box in a small window of its own (see box_view.h): for the boxes asked before the
// game's window shows frames (the first-start question, a start-up error) or after. The window is
// drawn with the program's own font, so it reads the same under every desktop, and the system's
// message-box helpers (which need core fonts on X11 and a helper program on Wayland) are not used.
// Window thread (all SDL video calls stay there).
#include <SDL.h>

#include "platform/box_view.h"

namespace plat {

namespace {

constexpr Uint32 kMaxWaitMs = 50;

// The system's event as the box view takes it (pointer in the window's pixels); false for an
// event that is not the box's.
bool Translate(const SDL_Event& e, Uint32 id, HostEvent* out) {
  *out = HostEvent{};
  switch (e.type) {
    case SDL_KEYDOWN:
      if (e.key.windowID != id) return false;
      out->type = HostEventType::Key;
      out->down = true;
      out->key = e.key.keysym.sym;
      if (e.key.keysym.mod & KMOD_SHIFT) out->mod |= kHostModShift;
      if (e.key.keysym.mod & KMOD_ALT) out->mod |= kHostModAlt;
      return true;
    case SDL_MOUSEMOTION:
      if (e.motion.windowID != id) return false;
      out->type = HostEventType::MouseMove;
      out->x = e.motion.x;
      out->y = e.motion.y;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) return false;
      out->type = HostEventType::MouseButton;
      out->button = 1;
      out->down = e.type == SDL_MOUSEBUTTONDOWN;
      out->x = e.button.x;
      out->y = e.button.y;
      return true;
    default:
      return false;
  }
}

bool Ask(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def, BoxAnswer* out);

}  // namespace

bool BoxWindowAsk(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def,
                  BoxAnswer* out) {
  // Before the host started (the program's first questions) the video system is started for the
  // box alone.
  const bool own = !SDL_WasInit(SDL_INIT_VIDEO);
  if (own) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  }
  const bool shown = Ask(text, caption, kind, def, out);
  if (own) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

namespace {

bool Ask(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def, BoxAnswer* out) {
  SDL_Rect display{0, 0, 1280, 720};
  SDL_GetDisplayUsableBounds(0, &display);
  BoxView v = BoxViewMake(text, caption, kind, def, display.w * 2 / 3);
  SDL_Window* win = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, v.width,
                                     v.height, SDL_WINDOW_SHOWN);
  if (!win) return false;
  SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, v.width, v.height)
                     : nullptr;
  if (!t) {
    if (r) SDL_DestroyRenderer(r);
    SDL_DestroyWindow(win);
    return false;
  }
  SDL_RaiseWindow(win);
  const Uint32 id = SDL_GetWindowID(win);
  std::vector<uint32_t> px;
  bool redraw = true, answered = false;
  BoxAnswer a = def;
  while (!answered) {
    if (redraw) {
      BoxViewRender(v, &px);
      SDL_UpdateTexture(t, nullptr, px.data(), v.width * 4);
      SDL_RenderClear(r);
      SDL_RenderCopy(r, t, nullptr, nullptr);
      SDL_RenderPresent(r);
      redraw = false;
    }
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, kMaxWaitMs)) continue;
    do {
      if (e.type == SDL_QUIT) {
        // The system asks the program to end: the box takes its default.
        answered = true;
        break;
      }
      if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          // The close box answers as Escape does.
          a = kind == BoxKind::Ok ? BoxAnswer::Ok : BoxAnswer::No;
          answered = true;
          break;
        }
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) redraw = true;
        continue;
      }
      HostEvent ev;
      bool changed = false;
      if (Translate(e, id, &ev) && BoxViewEvent(&v, ev, &a, &changed)) answered = true;
      redraw = redraw || changed;
    } while (!answered && SDL_PollEvent(&e));
  }
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  *out = a;
  return true;
}

}  // namespace

}  // namespace plat
