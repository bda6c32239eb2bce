// Animation scripts: ".ani" byte-code programs that animate one graphic frame by frame in one of
// 128 slots (numbered 1-128; the graphic keeps the number in dwAnimeNo). AdvAnimLoad,
// AdvAnimSlotFree and AdvAnimStart are declared with the graphic pool (graphic.h).
//
// The interpreter trusts nothing in the file: every instruction and operand read, every label
// and the start offset are checked against the code area (the file less its 12-byte trailer),
// and one call runs a bounded number of instructions. A violation, an unknown opcode or a loop
// that never blocks stops that animation with a logged error; the frame walk then frees it.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct AdvContext;
struct AdvGraphic;

inline constexpr int kAdvAnimSlots = 128;
// Instructions one interpreter call may run before the animation is stopped.
inline constexpr int kAdvAnimInstructionCap = 10000;

// Loads code that is already in memory (the file's bytes) for `g`; what AdvAnimLoad does after
// reading the file. `name` is for the log. 1 loaded, 0 refused.
int AdvAnimLoadImage(const char* name, const uint8_t* data, size_t size, AdvGraphic* g);

void AdvAnimUnload(uint32_t slot);
void AdvAnimFinish(uint32_t slot);
int32_t AdvAnimGetStatus(uint32_t slot);
int32_t IsAnim(uint32_t slot);
// Pending timed ops of a slot (tests, inspectors).
int AdvAnimOpCountForTests(uint32_t slot);

// The frame walk: children first, then each slot; slots that end are freed.
void AdvAnimStepAll(AdvContext* ctx);
// Frees every slot (game reset, shut-down).
void AdvAnimUnloadAll(AdvContext* ctx);
void AdvAnimSlotsClear(AdvContext* ctx);
