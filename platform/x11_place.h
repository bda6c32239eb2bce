// The placement of an SDL window as the X server has it. SDL takes a
// full-screen request as done at once and reports the display's size even when
// nothing carried it out (an X server without a window manager).
#pragma once

#include "platform/host.h"

struct SDL_Window;

namespace plat {

// The window's position on the root window and its size; false when the
// window is not an X11 window (or the server does not answer).
bool X11WindowPlacement(SDL_Window* window, HostRect* out);
// True when a window manager runs on the window's X server (it announces
// itself on the root window); false when none does or the window is not X11.
bool X11WindowManagerRuns(SDL_Window* window);
// True once the window manager has put the window into a frame of its own.
bool X11WindowFramed(SDL_Window* window);
// Moves the pointer to (x, y) on the window's screen; false when not X11.
bool X11WarpPointer(SDL_Window* window, int32_t x, int32_t y);

}  // namespace plat
