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

#ifdef __cplusplus
}
#endif
