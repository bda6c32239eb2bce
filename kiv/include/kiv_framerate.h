// The game thread's frame rate.
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Any thread. Stores the frame rate (frames per second; -1 = unlimited); it
// takes effect at the next frame wait. 0 is reported once and runs as 60.
// Returns its argument.
KIV_API int KivFrameRateSet(int fps);

#ifdef __cplusplus
}
#endif
