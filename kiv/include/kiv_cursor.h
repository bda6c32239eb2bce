// The mouse cursor: its image (a system cursor or a cursor file), its
// visibility and the auto-hide timer.
//
// Cursor file: an uncompressed 32-bit picture with an 18-byte header in the
// common targa layout (width u16 at 12, height u16 at 14), 4-byte pixels
// (blue, green, red, alpha) from offset 18, rows bottom to top. A file shorter
// than its pixels, with a zero width or height, or with more pixel bytes than
// the 128 MiB scratch block is refused with a logged error.
//
// Threads: any thread; the window thread applies the image and visibility.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KIV_CURSOR_ARROW 32512
#define KIV_CURSOR_HAND 32649

// kind (low 16 bits) 1: name is a system cursor id cast to a pointer (arrow
// 32512, hand 32649, others give the arrow). Otherwise name is a cursor file
// (Shift-JIS, found through the search paths and archives) with the hot spot
// (hotX, hotY). Returns 1 when the cursor was set, 0 when the file is missing
// or malformed (the previous loaded cursor is released all the same).
KIV_API int KivSetCursor(const char* name, int kind, int hotX, int hotY);
// Releases the loaded cursor (the system arrow is shown). Returns 1.
KIV_API int KivReleaseCursor(void);
// Removes the window's cursor image (the system arrow is shown). Returns 1.
KIV_API int KivDeleteCursor(void);
// Moves the pointer to the virtual-screen position (x, y); the mouse position
// words become (x, y). 1 when the pointer was moved (0 without a window).
KIV_API int KivCursorSetPos(int x, int y);
// Auto-hide: ms > 0 hides the cursor after ms without a mouse move inside the
// client area; 0 turns auto-hide off. Returns 1.
KIV_API int KivCursorSetAutoHideTime(uint32_t ms);

#ifdef __cplusplus
}
#endif
