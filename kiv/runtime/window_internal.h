// What the window thread and the other modules use of the window-mode module,
// and its pure parts (tests call them directly).
#pragma once

#include <cstdint>

#include "kiv_sprite.h"
#include "kiv_window.h"

// Where the virtual screen lies on a display of mw x mh for aspect mode 0
// stretch, 1 contain, 2 centred unscaled, 3 cover. False (rect unchanged) for
// another mode.
bool KivAspectPlacement(int32_t mw, int32_t mh, int32_t vw, int32_t vh, int32_t mode, KivRect* rect);

// The dragged edge of a frame drag.
enum KivSizingEdge : int32_t {
  kKivEdgeLeft = 1, kKivEdgeRight, kKivEdgeTop, kKivEdgeTopLeft, kKivEdgeTopRight, kKivEdgeBottom,
  kKivEdgeBottomLeft, kKivEdgeBottomRight
};
// The frame around the client: left/right thickness and caption + top, bottom.
struct KivFrameSize {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The aspect-keeping drag: corrects the dragged window rectangle r (left, top,
// right, bottom) for edge so that its client keeps the virtual aspect.
void KivWindowSizingRect(int32_t edge, const KivFrameSize& f, int32_t vw, int32_t vh, KivRect* r);
// The client height for a client width at the virtual aspect.
int32_t KivWindowHeightFor(int32_t width, int32_t vw, int32_t vh);
// Clamps a client size to 1..16384 (an absurd size is logged and replaced by
// the virtual size). True when the size was usable as given.
bool KivWindowClampSize(int32_t* w, int32_t* h, int32_t vw, int32_t vh);

// The desktop: the fixed one when set, else the host's main display (0,0 based
// rectangle in x, y, w, h). Any thread.
void KivWindowDesktop(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// The monitor nearest the point (the fixed size with a fixed desktop); returns
// its index and fills *out (left, top, right, bottom).
int KivGetMonitorRect(int32_t x, int32_t y, KivRect* out);
// True when the point (a window's client corner) lies on a display (on the
// fixed desktop when one is set). A place in the gap between displays of
// unlike sizes, or on a display since unplugged, is on none.
bool KivWindowOnDisplay(int32_t x, int32_t y);
// Windowed, when the client the window really has is not the size asked for
// (a tiling window manager gives it its tile): true, with where the picture
// lies in that client by the aspect mode and the client's size. Any thread.
bool KivWindowTiled(KivRect* aspect, int32_t* clientW, int32_t* clientH);
// The aspect rectangle (full screen, or a tiled window) or {0, 0, windowWidth, windowHeight}.
KivRect KivWindowAspectRect();
// The monitor the window went full screen on ({0, 0, 0, 0} while windowed);
// any thread.
KivRect KivWindowMonitorRect();

// Window thread handlers (run under the game thread's render lock).
int ChangeWindowMode(int full);
void KivWindowClientSize(int32_t w, int32_t h);
void KivWindowAspect(int32_t mode);
// Window thread: the system resized the client area (not a request).
void KivWindowOnResized(int32_t w, int32_t h);
// Start-up: the window group after the window exists; end: leave full screen.
void KivWindowInit();
void KivWindowLeaveFullScreen();
// KivInit, before the window is made: an absurd client size (config.dat) is
// logged and replaced by the virtual size.
struct KivSystemParameters;
void KivWindowStartPlacement(KivSystemParameters* p);
