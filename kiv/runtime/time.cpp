// The frame time stamp (bodies follow).
#include "kiv_time.h"
#include "kiv/runtime/time_internal.h"

uint32_t KivUpdateTime(void) { return 0; }
uint32_t KivtimeGetTime(void) { return 0; }
void KivTimeSetFrameStamp(uint32_t) {}
