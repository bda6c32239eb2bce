// What the frame loop, the window thread and the other modules use of the
// input, cursor, touch and joypad modules, and the pure parts of the input
// update (tests call them directly).
#pragma once

#include <cstdint>
#include <vector>

#include "kiv_cursor.h"
#include "kiv_input.h"
#include "kiv_touch.h"
#include "kiv_sprite.h"
#include "platform/host.h"

// Window thread: the text field's share of the system's events (kiv_textfield.h).
// True when the event was the field's and goes no further.
bool KivTextFieldOnHostEvent(const plat::HostEvent& ev);

// ---- pure parts ---------------------------------------------------------------

// The key words of the input block.
struct KivKeyWords {
  uint32_t now = 0, before = 0, pushed = 0, held = 0, released = 0;
  uint32_t request = 0, repeat = 0, repeatKeys = 0, repeatStart = 0;
};

// Touch bits: point 0 down, point 1 down, a touch event arrived, a right press
// came from touch or pen.
constexpr uint32_t KIV_TOUCH_POINT0 = 1, KIV_TOUCH_POINT1 = 2, KIV_TOUCH_SEEN = 4, KIV_TOUCH_RIGHT = 8;
// The pushed-word bits cleared while the cursor is outside the client area.
constexpr uint32_t KIV_KEY_CLICK_MASK = 0xBC7FFFFFu;
// Repeat starts when the pushed keys have been held for more than this (ms).
constexpr uint32_t KIV_KEY_REPEAT_MS = 500;

// The frame's key update: raw is the key bits down now; *touchBits adds the
// touch bits (bit 3 is consumed); the mouse-button bits of the last pushed word
// count as down. Outside the client area the click bits of the pushed word and
// *wheel are cleared. now = the frame time stamp.
void KivKeyWordsUpdate(KivKeyWords* w, uint32_t raw, uint32_t* touchBits, bool inClient, uint32_t now,
                       int16_t* wheel);

// Where the virtual screen lies: windowed, the client area of windowW x
// windowH; full screen, the aspect rectangle inside the display.
struct KivScreenGeometry {
  bool fullScreen = false;
  int32_t windowW = 1280, windowH = 720;   // client size (windowed)
  KivRect aspect{0, 0, 1280, 720};         // full screen: the picture's rectangle
  int32_t virtualW = 1280, virtualH = 720;
};
// A client-area position as a virtual-screen position (single-precision
// products truncated toward zero); an axis at or beyond +virtual or below
// -virtual gives -1.
void KivMouseMap(const KivScreenGeometry& g, int32_t cx, int32_t cy, int32_t* x, int32_t* y);
// Inside the client area (windowed, bounds included) or inside the aspect
// rectangle (full screen).
bool KivMouseInClient(const KivScreenGeometry& g, int32_t cx, int32_t cy);
// The system cursor's last position lies inside the client area (any thread).
bool KivInputCursorInClient();
// A virtual-screen position as a client-area position (KivCursorSetPos).
void KivMouseUnmap(const KivScreenGeometry& g, int32_t x, int32_t y, int32_t* cx, int32_t* cy);

// The joypad word of a controller: directions from the left stick beyond
// +-800 of +-1000 or the direction pad, buttons 1-12 in bits 4-15.
uint32_t KivJoyBits(const plat::HostPad& pad);
// The controller in the standard state layout.
KivPadState KivPadStateFrom(const plat::HostPad& pad);

// ---- module life (init.cpp, thread.cpp) ---------------------------------------

// Start-up: zero the input block, open the pad. Shut-down: close the pad.
void KivInputInit();
void KivInputUninit();
// Game thread, frame step 2.
void KivInputUpdate();
// The letter keys down now: bit 0 'a' .. bit 25 'z' (any thread).
uint32_t KivInputLettersDown();

// Game thread: an input event from the window thread (KIV_GAME_INPUT): event 0
// clears every key word (focus lost), else the event table of kiv core.
void KivInputEvent(uint32_t event, intptr_t value);
// Game thread, frame step 9: clears the wheel value and the request word.
void KivInputEndFrame();
// Window thread: every host event passes here first (key and button state,
// pointer position, touch, cursor visibility).
void KivInputOnHostEvent(const plat::HostEvent& ev);
// Window thread, after each pump: the pad snapshot and the cursor timer.
void KivInputWindowTick();
// Game thread, at the end of frame `frame` - 1: plays the input script's
// lines of frame `frame` on the window thread (waits until they are handled).
void KivInputScriptFrame(uint32_t frame);
// The frames the game loop has run so far.
uint32_t KivGameFrameNumber();
// The screen geometry as it stands (any thread).
KivScreenGeometry KivInputGeometry();

// ---- cursor (cursor.cpp) -------------------------------------------------------

// Window thread: make the cursor visible / hidden (the quit question keeps it
// visible), restart the auto-hide timer, apply the loaded image.
void KivCursorShow(int show);
void KivCursorRestartAutoHide();
void KivCursorApply();
// Window thread, every pump: hides the cursor when the auto-hide time passed
// while it is inside the client area and no quit question shows.
void KivCursorTick(uint32_t now, bool inClient);
// Start-up and the end sequence: forget / release the loaded cursor.
void KivCursorInit();
void KivCursorUninit();
// The visibility counter as the window thread last drove it (tests).
int KivCursorShowCount();
// The system cursor loaded now (KIV_CURSOR_ARROW, KIV_CURSOR_HAND...), 0 while
// a cursor file is (tests; any thread).
int KivCursorSystemId();

// A cursor file's picture: w x h pixels 0xAARRGGBB top-down. False (logged
// with `name`) for a malformed file: shorter than 18 + 4 w h bytes, a zero
// width or height, or pixels beyond the scratch block's size.
bool KivCursorDecode(const uint8_t* data, size_t size, const char* name, int32_t* w, int32_t* h,
                     std::vector<uint32_t>* pixels);

// ---- joypad (joypad.cpp) -------------------------------------------------------

// Game thread: the frame's pad words from the window thread's last snapshot;
// clear them (KivInputClear, inactive window).
void KivJoyPadUpdate();
void KivJoyPadClear();
// Window thread: takes a snapshot of the pad from the host.
void KivJoyPadSnapshot();
// Start-up (zeroes the words) and shut-down.
void KivJoyPadReset();

// ---- touch (touch.cpp) ---------------------------------------------------------

// Window thread: a touch event (only while touch input is enabled and on).
// Returns true when the event was taken.
bool KivTouchOnEvent(const plat::HostEvent& ev);
// Window thread: a right press from touch or pen while touch is enabled
// (sets touch bit 3). True when touch input is enabled (the press is then not
// a right-button push).
bool KivTouchRightPress(bool fromTouch);
// Game thread: the touch bits (bit 3 is consumed by the caller through
// KivTouchClearRight).
uint32_t KivTouchBits();
void KivTouchClearRight();
// Start-up: touch on and disabled, bits zero, no gesture.
void KivTouchReset();

// ---- gestures (gesture.cpp) -----------------------------------------------------

// The fingers as a gesture recogniser sees them; pure (tests drive it directly).
class KivGestureTracker {
 public:
  // One touch event of finger slot `slot` (0-9): down, move (down and moved) or up, at client
  // pixel (x, y); (ox, oy) the client area's screen position; `now` in ms. Appends the records
  // it makes to out.
  enum class Touch { Down, Move, Up };
  void OnTouch(int slot, Touch kind, int32_t x, int32_t y, int32_t ox, int32_t oy, uint32_t now,
               std::vector<KivGesture>* out);
  // A zoom, pan or rotate in progress.
  bool Active() const { return active_ != 0; }

 private:
  struct Finger {
    bool down = false;
    int32_t x = 0, y = 0, x0 = 0, y0 = 0;
    uint32_t t0 = 0;
  };
  void Emit(uint32_t id, uint32_t flags, int32_t x, int32_t y, uint64_t args, std::vector<KivGesture>* out);
  void TwoFingers(double* dist, double* angle, int32_t* cx, int32_t* cy) const;
  Finger f_[10];
  uint32_t active_ = 0;            // the gesture in progress (0 none)
  bool spent_ = false;             // the fingers made their gesture: nothing more until all are up
  bool twoMoved_ = false;          // a finger moved since the second came down
  bool pressHeld_ = false;         // the first finger was held still before the second came
  double d0_ = 0, a0_ = 0;         // distance and angle when the second finger came down
  int32_t cx0_ = 0, cy0_ = 0;      // centre then
  uint32_t twoT0_ = 0;
  int32_t ox_ = 0, oy_ = 0;        // the client area's screen position (last event)
  uint32_t instance_ = 0, sequence_ = 0;
  uint64_t lastArgs_ = 0;
  int32_t lastX_ = 0, lastY_ = 0;
};

// Window thread: a touch event for the gesture recogniser (whatever touch input's switches).
void KivGestureOnTouch(const plat::HostEvent& ev);
// Game thread, start of the frame: hands the gestures reported since the last frame to the hook.
void KivGestureDeliver();
// Start-up: no hook, no gesture.
void KivGestureReset();

// cursor.cpp -> input.cpp: the mouse words after KivCursorSetPos (game thread).
void KivInputSetMousePos(int32_t x, int32_t y, int32_t cx, int32_t cy);

// thread.cpp: the window thread's handler of host events (the scripted input
// goes through it like the system's events).
void KivWindowHostEvent(void* ctx, const plat::HostEvent& ev);
