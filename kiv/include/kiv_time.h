// The frame time stamp.
//
// A 32-bit millisecond time written by the game thread at the start of every
// frame, so that every reader within one frame sees the same time. Compare
// stamps by unsigned subtraction (the clock wraps after about 49.7 days).
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. Stores the current time as the frame time stamp and returns it.
KIV_API uint32_t KivUpdateTime(void);
// Any thread. The frame time stamp.
KIV_API uint32_t KivtimeGetTime(void);
// Any thread. The platform's millisecond clock now (not the frame stamp); under the
// manual test clock, the manual time.
KIV_API uint32_t KivClockGetMs(void);
// Game thread. Blocks for ms milliseconds of the platform clock: a real sleep, or under
// the manual test clock an advance of the clock at once.
KIV_API void KivClockSleep(uint32_t ms);

#ifdef __cplusplus
}
#endif
