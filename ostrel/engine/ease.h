// Easing curves and the sine table (pure functions, any thread).
#pragma once

#include <cstdint>

// Progress of an operation of `max` ms at time `now` through curve `type`:
// built-in 0-3 (linear, log accel, log decel, sine), table curves 16-48,
// 1 for any other type or when max is 0.
float AdvEase(int32_t type, uint32_t now, uint32_t max);
float AdvEaseLinear(uint32_t now, uint32_t max);
float AdvEaseLogAccel(uint32_t now, uint32_t max);
float AdvEaseLogDecel(uint32_t now, uint32_t max);
float AdvEaseSine(uint32_t now, uint32_t max);
float AdvEaseQuadOut(uint32_t now, uint32_t max);
// Table curve type 16-48 at x in 0..1 (1 for other types).
float AdvEaseCurve(int32_t type, float x);
// The bounce curve B(x).
float AdvEaseBounce(float x);

// sin(2*pi*i/512) with six decimals; angle a reads [a & 511], its cosine
// [(a + 128) & 511].
extern const float AdvSineTable[512];
