// Action slots: timed changes of graphics built up by the script in one of 16 slots and run by
// themselves. The lines of a slot run in parallel, the entries of a line one after the other.
// An action never writes a graphic's base block: a running entry adds to the per-frame channels,
// a finished one to the finished-action block, and the end of a slot folds that block into the
// base (AdvGraphicCommitDeltas).
//
// Game thread only (the frame's runner and the script's commands).
#pragma once

#include <cstdint>

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

inline constexpr int kAdvActionTypes = 29;

// The routines of one action type; a null routine is skipped by the runner.
struct AdvActionType {
  void* (*create)(const AdvActionEntry& e);  // the entry's object (the line's handle) or null
  void (*finish)(void* object, int32_t stop);  // ends the entry (at its end when stop is 0); frees
  void (*step)(void* object);                  // adds this frame's displacement
  void (*apply)(const AdvActionEntry& e);      // adds the whole displacement without running
};

// The 29 types (action_types.cpp).
extern const AdvActionType kAdvActionTypeTable[kAdvActionTypes];
// The handle of an entry that started but has no object (types 11 and 12); never dereferenced.
void* AdvActionMarker();

// The eased progress of an entry playing the part {start, end} of its curve.
float AdvActionTiming(int32_t type, uint32_t t, uint32_t duration, uint32_t start, uint32_t end);

// The wipe of the mask types over w x h pixels (B, G, R, A words; pitches in pixels): T is the
// progress byte; wipe-in (type 20) or wipe-out (type 21) alpha into `to`.
void AdvActionMaskRows(const uint32_t* from, int32_t fromPitch, const uint32_t* mask, int32_t maskPitch,
                       uint32_t* to, int32_t toPitch, int32_t w, int32_t h, uint32_t T, bool wipeOut);

// Per-frame runner (after the script step, before the layers).
void AdvActionUpdate(AdvContext* ctx);
// Ends one slot: running entries finish (at their end, or where they are with the stop flag),
// queued ones are applied (without the stop flag) and the finished blocks are committed.
void AdvActionUninit(AdvContext* ctx, AdvActionSlot* slot, int32_t stop);
// Ends a slot when it runs and zero-fills it.
void AdvActionClearSlot(AdvContext* ctx, int slot);
// Ends and empties the slots marked by set_action_clear.
void AdvActionClearReserve(AdvContext* ctx);
// Ends every slot and the pushed copy, zeroes the manager and the segment window.
void AdvActionReset(AdvContext* ctx);

// Tests: replace the type table (null restores the real one); make the next action_push
// allocation fail.
void AdvActionSetTypeTableForTests(const AdvActionType* table);
void AdvActionFailNextPushForTests();

// The save-state block of the action slots (ostrel/engine/save_io.h).
bool AdvActionBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvActionBlockRestore(AdvContext* ctx, AdvSaveReader& r);
