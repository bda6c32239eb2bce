// Touch registration and the gesture record.
//
// Touch points come from the system's touch events: point 0 down acts as the
// primary button (key bits 23 and 30), and while touch input is enabled a
// right press from touch or pen acts as Escape. Any thread; 0 without a core.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The 48-byte gesture record; only the first word is ever set.
typedef struct KivGesture {
  int32_t value;
  int32_t reserved[11];
} KivGesture;

// Off (low byte non-zero) stops taking touch events; 0 takes them again. The
// touch-off flag becomes the low byte, which is returned (0 without touch
// support on this system).
KIV_API int KivTouchMode(int off);
// The touch-off flag.
KIV_API int KivIsTouchMode(void);
// Stores the touch-enabled flag (low byte) that the window thread consults;
// returns it.
KIV_API int KivTouchEnable(int value);
// 1 while the window takes touch events, else 0.
KIV_API int KivIsTouch(void);
// Stores the first word of the gesture record; returns it.
KIV_API int KivSetGesture(int value);
// Copies the gesture record to out (when not null); returns out.
KIV_API KivGesture* KivGetGesture(KivGesture* out);
// 1 when a touch slot is in a gesture state; nothing fills the slots: 0.
KIV_API int KivGestureCheck(void);

#ifdef __cplusplus
}
#endif
