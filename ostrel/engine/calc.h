// Integer conversions with the original platform's results, and the value
// noise of the calc group.
#pragma once

#include <cstdint>

// Truncation toward zero; NaN or a value outside int32 gives INT32_MIN.
int32_t AdvDoubleToInt32(double v);
// Truncation toward zero; NaN or a value outside int64 gives INT64_MIN.
int64_t AdvDoubleToInt64(double v);
// value(n) of the noise: 1 - hash(n) / 2^30, in -1..1.
float AdvNoiseValue(int32_t n);
// smooth_noise(a): the noise at a / 10000, times 10000, truncated.
int32_t AdvSmoothNoise(int32_t a);
// The double held in temporary cells x (low word) and x + 1 (high word),
// little-endian IEEE 754; x must be 0-4094.
double AdvTempGetDouble(const int32_t* temp, int32_t x);
void AdvTempSetDouble(int32_t* temp, int32_t x, double d);
// random(lo, hi) with the random word r.
int32_t AdvRandomRange(int32_t lo, int32_t hi, int32_t r);
