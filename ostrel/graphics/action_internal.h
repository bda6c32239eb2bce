// What the action commands and the runner share.
#pragma once

#include <cstdint>

#include "ostrel/graphics/action.h"

namespace advaction {

// The routines of a type, or null for a type word outside 0-28.
const AdvActionType* Type(int32_t type);
// Sets the segment window copied into the entries of types 13, 26 and 28.
void SetSegment(AdvContext* ctx, int32_t start, int32_t end);
// The frame time stamp.
uint32_t Now();
// Ends slot `index` with its stop flag.
void EndSlot(AdvContext* ctx, int index);
// Marks an idle slot running in `mode` with `limit` (the line marker, the start time).
void StartSlot(AdvContext* ctx, AdvActionSlot& slot, int32_t mode, int32_t limit);

}  // namespace advaction
