// Frame time module: the setter the frame loop calls.
#pragma once

#include <cstdint>

// Game thread, at the start of every frame: stores `now` (read from
// plat::NowMs) as the frame time stamp.
void KivTimeSetFrameStamp(uint32_t now);
