// Apart from the host: Xlib's macros (None, Bool, Status...) must not meet
// the project's headers.
#include "platform/x11_place.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace plat {
namespace {

bool X11Of(SDL_Window* window, Display** dpy, ::Window* w) {
  if (!window) return false;
  SDL_SysWMinfo info;
  // SDL reads this version to learn which layout of the struct the caller was built with, so it
  // must be set before the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *dpy = info.info.x11.display;
  *w = info.info.x11.window;
  return *dpy != nullptr;
}

}  // namespace

bool X11WindowPlacement(SDL_Window* window, HostRect* out) {
  Display* dpy = nullptr;
  ::Window w = 0, child = 0;
  if (!X11Of(window, &dpy, &w)) return false;
  XWindowAttributes a;
  int x = 0, y = 0;
  // Waits until the server has worked through the requests sent so far, so the answers below
  // reflect them.
  XSync(dpy, False);
  // The attributes' own x and y are relative to the parent, which may be a frame. Translating the
  // window's corner (0, 0) to the root gives the desktop position; a.root is filled by the first
  // call.
  if (!XGetWindowAttributes(dpy, w, &a) || !XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child))
    return false;
  *out = HostRect{x, y, a.width, a.height};
  return true;
}

bool X11WindowManagerRuns(SDL_Window* window) {
  Display* dpy = nullptr;
  ::Window w = 0;
  if (!X11Of(window, &dpy, &w)) return false;
  // True asks only for an atom that already exists; the result is 0 if no client ever made it.
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format,
                                    &items, &after, &data);
  const bool runs = rc == Success && data && items > 0;
  if (data) XFree(data);
  return runs;
}

bool X11WindowFramed(SDL_Window* window) {
  Display* dpy = nullptr;
  ::Window w = 0, root = 0, parent = 0;
  if (!X11Of(window, &dpy, &w)) return false;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XSync(dpy, False);
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  // A window manager that adds a frame makes it the parent; an unframed window hangs directly on
  // the root.
  return parent != 0 && parent != root;
}

bool X11WarpPointer(SDL_Window* window, int32_t x, int32_t y) {
  Display* dpy = nullptr;
  ::Window w = 0;
  if (!X11Of(window, &dpy, &w)) return false;
  XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
  // The warp has no reply to wait for, so it could stay in Xlib's buffer without this.
  XFlush(dpy);
  return true;
}

}  // namespace plat
