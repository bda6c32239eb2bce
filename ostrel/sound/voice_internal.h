// Pieces of the voice code shared with the voice-load job.
#pragma once

#include <cstdint>

#include "ostrel/sound/sound_state.h"

struct AdvContext;

namespace advsound {

// How a voice load runs: on the game thread (AdvVoiceStart) or in the load job on the work
// thread (type 1 always, names not copied, no hooks, no log, auto-pan left to the collector).
struct VoiceLoadMode {
  bool job = false;
  bool voiceCheck = false;      // report missing files ("voice file read : %s")
};

// The loading half of a voice start: 2 when loaded (a set, or a single file), 0 when a single
// file failed. Sets `*setMode` when a voice set was read. Starts nothing.
int LoadVoices(AdvContext* ctx, AdvSoundState* st, int slot, const char* name, uint32_t flags,
               const VoiceLoadMode& mode, bool* setMode);
// Starts every slot 0-7 that holds a sound (flag bit 2: with a fade-in).
void StartSetSlots(AdvSoundState* st, uint32_t flags, int32_t fadeMs);
void ReleaseSlots(AdvSoundState* st, int first, int last);
// A voice of the optional voice set while that set is not installed.
bool OptionalSetAbsent(const AdvSoundState& st, const char* name);

}  // namespace advsound
