// Showing a finished 32-bit frame in the host window. Window thread only (all
// SDL video calls stay there).
#pragma once

#include <cstdint>

namespace plat {

// Where a frame goes in full screen: a rectangle of the client area (it may
// reach past the edges), given in a client area of clientW x clientH, which is
// scaled to the renderer's output size.
struct PresentPlace {
  int32_t x, y, w, h;
  int32_t clientW, clientH;
};
// The destination rectangle in an output of ow x oh: the whole output, or the
// place scaled to it (null place, or one with an empty client: the whole output).
void PresentDest(int32_t ow, int32_t oh, const PresentPlace* place, int32_t out[4]);
// Shows w x h pixels (bytes blue, green, red, alpha; pitch w) in the window
// (an SDL window handle from the host): stretched over the whole client area,
// or over `place` when given (full screen); linear filtering when smooth, else
// nearest. The streaming texture is made on first use and remade when the size
// changes. False when the window cannot be drawn.
bool PresentFrame(void* window, const uint32_t* px, int32_t w, int32_t h, bool smooth, const PresentPlace* place);
// Frees the renderer and texture (before the window goes).
void PresentRelease();

}  // namespace plat
