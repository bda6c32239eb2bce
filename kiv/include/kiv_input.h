// Input: keyboard, mouse and game-pad state as 32-bit words rebuilt once per
// frame on the game thread, plus the mouse position in virtual-screen
// coordinates and the wheel of the frame.
//
// Key bits (the same in every key word): 0 Escape, 1 Space, 2 Enter, 3 Ctrl,
// 4 Shift, 5 Alt, 6 Tab, 7 Up, 8 Down, 9 Left, 10 Right, 11-22 F1-F12,
// 23 primary (left) mouse button, 24 right button, 25 middle button, 26 Y,
// 27 N, 28 Z, 29 X, 30 C. While touch point 0 is down bits 23 and 30 are set.
//
// Joypad bits: 0 up, 1 down, 2 left, 3 right (stick beyond +-800 of +-1000, or
// the direction pad), 4-15 buttons 1-12 (A, B, X, Y, left shoulder, right
// shoulder, back, start, left stick, right stick, left trigger, right trigger).
//
// Request word: 1 left double-click, 2 right double-click, 4 middle
// double-click, 8 window-mode toggle request (Alt+Enter, title-bar
// double-click, maximise).
//
// Threads: the words are written by the frame's input update and read by task
// procedures, all on the game thread. Every function returns 0 without a core
// record.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KIV_KEY_ESCAPE 0x1u
#define KIV_KEY_SPACE 0x2u
#define KIV_KEY_ENTER 0x4u
#define KIV_KEY_CTRL 0x8u
#define KIV_KEY_SHIFT 0x10u
#define KIV_KEY_ALT 0x20u
#define KIV_KEY_TAB 0x40u
#define KIV_KEY_UP 0x80u
#define KIV_KEY_DOWN 0x100u
#define KIV_KEY_LEFT 0x200u
#define KIV_KEY_RIGHT 0x400u
#define KIV_KEY_F1 0x800u          // F1..F12: 0x800 << 0..11
#define KIV_KEY_F11 0x200000u
#define KIV_KEY_LBUTTON 0x800000u
#define KIV_KEY_RBUTTON 0x1000000u
#define KIV_KEY_MBUTTON 0x2000000u
#define KIV_KEY_Y 0x4000000u
#define KIV_KEY_N 0x8000000u
#define KIV_KEY_Z 0x10000000u
#define KIV_KEY_X 0x20000000u
#define KIV_KEY_C 0x40000000u

// Key words of this frame: pushed (down now, up before), held (down now and
// before), released (up now, down before), repeat (the last pushed keys again
// every frame once held for more than 500 ms), request word.
KIV_API uint32_t KivInputGetKeyPush(void);
KIV_API uint32_t KivInputGetKeyOn(void);
KIV_API uint32_t KivInputGetKeyPull(void);
KIV_API uint32_t KivInputGetKeyOnEx(void);
KIV_API uint32_t KivInputGetKeyEx(void);
// OR bits into the pushed, held or released word for this frame; return bits.
KIV_API uint32_t KivInputSetKeyPush(uint32_t bits);
KIV_API uint32_t KivInputSetKeyOn(uint32_t bits);
KIV_API uint32_t KivInputSetKeyPull(uint32_t bits);
// Clears the joypad pushed/held/released words and the pushed, held, released
// and repeat key words.
KIV_API void KivInputClear(void);
// Clears the repeat word and the repeat keys.
KIV_API void KivInputKeyRepeatClear(void);
// Removes keyMask bits from the held, pushed, released and repeat words and
// requestMask bits from the request word (bit 4 of requestMask also clears the
// wheel), now and at the end of every later input update until replaced;
// KivInputKeyCancel(0, 0) ends the cancelling.
KIV_API void KivInputKeyCancel(uint32_t keyMask, uint32_t requestMask);

// Mouse position in virtual-screen coordinates (-1 when far outside; values
// between -virtualWidth and -1 are left of the screen: test >= 0), the move
// since the last frame, and the wheel of this frame (1 towards the user, -1
// away, else 0).
KIV_API int32_t KivInputGetMouseX(void);
KIV_API int32_t KivInputGetMouseY(void);
KIV_API int32_t KivInputGetMouseMoveX(void);
KIV_API int32_t KivInputGetMouseMoveY(void);
KIV_API int16_t KivInputGetWheel(void);

// Joypad words (0 without a pad); KivInputGetJoyOnEx is always 0.
KIV_API uint32_t KivInputGetJoyPush(void);
KIV_API uint32_t KivInputGetJoyOn(void);
KIV_API uint32_t KivInputGetJoyPull(void);
KIV_API uint32_t KivInputGetJoyOnEx(void);
// Opens the game-controller support and the first controller (the arguments
// are kept for the export list and ignored). 1 when ready (also without a
// pad: no pad is no error), 0 when already initialised. Window thread.
KIV_API int KivDxInputInit(void* window, void* instance, void* block);
// KivDxInputInit with the main window. Window thread.
KIV_API int KivJoyPadInit(void);
// Closes the controller and the controller support. Window thread.
KIV_API void KivJoyPadUninit(void);

// The first pad as a standard controller state (the layout of the common
// controller interface): buttons (bits below), triggers 0-255, sticks
// -32768..32767 with up positive.
typedef struct KivPadState {
  uint16_t buttons;
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
} KivPadState;
#define KIV_PAD_DPAD_UP 0x0001u
#define KIV_PAD_DPAD_DOWN 0x0002u
#define KIV_PAD_DPAD_LEFT 0x0004u
#define KIV_PAD_DPAD_RIGHT 0x0008u
#define KIV_PAD_START 0x0010u
#define KIV_PAD_BACK 0x0020u
#define KIV_PAD_LEFT_THUMB 0x0040u
#define KIV_PAD_RIGHT_THUMB 0x0080u
#define KIV_PAD_LEFT_SHOULDER 0x0100u
#define KIV_PAD_RIGHT_SHOULDER 0x0200u
#define KIV_PAD_A 0x1000u
#define KIV_PAD_B 0x2000u
#define KIV_PAD_X 0x4000u
#define KIV_PAD_Y 0x8000u
// Any thread. Copies the pad's state as the window thread last saw it into
// *out (zeroed without a pad). Returns 1 when a pad is connected, else 0.
KIV_API int KivInputGetPadState(KivPadState* out);

#ifdef __cplusplus
}
#endif
