// Showing a finished 32-bit frame in the host window. Window thread only (all
// SDL video calls stay there).
#pragma once

#include <cstdint>

namespace plat {

// Shows w x h pixels (bytes blue, green, red, alpha; pitch w) in the window
// (an SDL window handle from the host): stretched over the whole client area
// when windowed, over the largest centred rectangle of the frame's aspect in
// full screen; linear filtering when smooth, else nearest. The streaming
// texture is made on first use and remade when the size changes. False when
// the window cannot be drawn.
bool PresentFrame(void* window, const uint32_t* px, int32_t w, int32_t h, bool smooth, bool fullScreen);
// Frees the renderer and texture (before the window goes).
void PresentRelease();

}  // namespace plat
