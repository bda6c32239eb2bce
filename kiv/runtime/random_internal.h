// Random module: what start-up and shut-down call.
#pragma once

#include <cstdint>

// Start-up (main thread): seeds the library's generator with KIV_SEED=N when
// set, else with the calendar time, allocates the table of `size` 32-bit
// entries (counted) and fills it with generator values (0..32767), index 0.
// Returns 1, or 0 when memory runs out or size is not positive.
int KivRandomTableCreate(int32_t size);
// Shut-down (main thread): frees the table (the live count is lowered). Safe without one.
void KivRandomTableFree();
// Seeds the generator behind KivRandom (outside debug mode) and KivRandomReset.
void KivRandomSeed(uint64_t seed);
// The seed start-up uses: KIV_SEED (decimal) when set and valid, else the calendar time.
uint64_t KivRandomStartSeed();
