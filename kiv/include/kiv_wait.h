// Wait tasks: blocking tasks inserted right after their creator that hold
// back the tasks behind it for a number of frames or milliseconds.
// Same thread rules as kiv_task.h.
#pragma once

#include "kiv_task.h"

#ifdef __cplusplus
extern "C" {
#endif

// Holds back the tasks behind the current task in this pass and the next
// `frames` passes. 0 and -1 last until the wait task is freed. Returns the
// wait task, or 0.
KIV_API KivTask* KivWait(int32_t frames);
// Holds back until the frame time stamp is `ms` past the stamp of the wait's
// first pass (unsigned difference, so it holds across the 32-bit wrap).
KIV_API KivTask* KivWaitTime(uint32_t ms);
// The same, inserted after `relative` (null: the current task).
KIV_API KivTask* KivWaitTimeEx(uint32_t ms, KivTask* relative);

#ifdef __cplusplus
}
#endif
