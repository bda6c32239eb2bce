// Window and screen modes: full screen (a borderless desktop-sized window) or
// a resizable window, the client size, the aspect mode, the window position,
// and the fixed desktop.
//
// Requests (mode, size, aspect) are queued to the game thread, which hands
// them to the window thread while it holds the render lock and the work
// thread is held; they take effect between two frames.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_sprite.h"

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. Requests full screen (1) or window (0). 1 when queued, 0 without
// a core record or before KivRun. Nothing happens for the current mode, while
// windowOptions bit 2 is set, or while mode changes are disabled.
KIV_API int KivWindowChangeMode(int full);
// Any thread. Requests a client size; the height follows from the width and
// the virtual screen's aspect when the size differs. In full screen returns 1
// and does nothing. Absurd sizes are clamped (logged).
KIV_API int KivChangeWindowSize(int32_t width, int32_t height);
// Any thread. Requests aspect mode 0 stretch, 1 contain, 2 centred unscaled,
// 3 cover (used in full screen).
KIV_API int KivChangeAspectMode(int32_t mode);
// Any thread. Sets the main window's caption (Shift-JIS text; the window thread applies it).
// 1 when queued, 0 for null text or without a window.
KIV_API int KivWindowSetCaption(const char* textSjis);
// The window-mode change enabled flag (0 drops mode requests); set returns 1.
KIV_API int KivWindowChangeEnable(int flag);
KIV_API int KivWindowChangeEnableIs(void);
// Full screen: the aspect rectangle's size; windowed: the client size. Null
// pointers are skipped; 0 when both are null, else 1.
KIV_API int KivGetWindowSize(int32_t* width, int32_t* height);
// Full screen: the aspect rectangle's left and top; windowed: the window
// position. Returns 1 (0 without a core record).
KIV_API int KivWindowGetPos(int32_t* x, int32_t* y);
// Stores the position and moves the window there. 1, 0 without a core record.
KIV_API int KivWindowSetPos(int32_t x, int32_t y);
// out[0] = (desktop right - width) >> 1, out[1] = (desktop bottom - height) >> 1.
// 0 for a null out, else 1.
KIV_API int KivWindowGetPosCenter(int32_t* out, int32_t width, int32_t height);
// The window size whose client is a quarter of the virtual screen. Returns the height.
KIV_API int32_t GetMinWindowSize(int32_t* width, int32_t* height);
// The fixed desktop: every desktop query answers {0, 0, width, height}, the
// window starts full screen at 0,0, and system resizes become the fixed size.
KIV_API int KivIsDesktopRectFix(void);
KIV_API void KivSetDesktopRect(int flag, int32_t width, int32_t height);
// The fixed rectangle or the real desktop; returns out (may be null: nothing).
KIV_API KivRect* KivGetDesktopRect(KivRect* out);

#ifdef __cplusplus
}
#endif
