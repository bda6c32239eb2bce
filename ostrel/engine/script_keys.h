// The two 32-bit masks of the table scrambling. The same pair must be used
// by whoever writes the game's data files (the fixture assembler and the
// access-list writer include this header). A build may supply its own pair
// with -DADV_SCRAMBLE_MASK1=... -DADV_SCRAMBLE_MASK2=...
#pragma once

#include <cstdint>

#ifndef ADV_SCRAMBLE_MASK1
#define ADV_SCRAMBLE_MASK1 0x5A3C96E1u
#endif
#ifndef ADV_SCRAMBLE_MASK2
#define ADV_SCRAMBLE_MASK2 0x0F1E2D3Cu
#endif

inline constexpr uint32_t kAdvScrambleMask1 = ADV_SCRAMBLE_MASK1;
inline constexpr uint32_t kAdvScrambleMask2 = ADV_SCRAMBLE_MASK2;
