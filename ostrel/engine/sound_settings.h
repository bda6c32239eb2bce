// The sound-settings block of system.dat (2,952 bytes, little-endian int32 fields) and the
// volumes it applies through the platform's sound exports.
//
// File order: master, music, background voice, voice, effect kinds 0-2, system voice (volumes
// 0-10000); the same eight enables; ducking on, ducking value, ducking factor flag, voice cut,
// per-name switch; 64 voice name entries and the default entry (44 bytes each: set, enable,
// volume, 32-byte name prefix); auto-pan switch and limit.
// Game thread (and the main thread at shut-down).
#pragma once

#include <cstdint>

#include "ostrel/engine/context.h"
#include "platform/bytes.h"

inline constexpr uint32_t kAdvSoundSettingsBytes = 2952;

// The platform channel type of a volume slot (slot 0, master, has none: -1).
int AdvVolumeSlotType(int slot);

// One 44-byte name entry (set, enable, volume, 32-byte prefix), as system.dat and saves hold it.
void AdvSoundNameEntryWrite(plat::ByteWriter* w, const AdvSoundNameEntry& e);
void AdvSoundNameEntryRead(plat::ByteReader* r, AdvSoundNameEntry* e);

// Appends the block.
void AdvSoundSettingsWrite(plat::ByteWriter* w, const AdvSoundState& s);
// Reads the block into the state (volumes clamped to 0-10000, enables to 0/1) and applies it:
// primary volume = master x enable, then types 3, 1, 4, 6, 5, 7 (volume x enable); type 2 (the
// background voice) is not applied. False (state unchanged, nothing applied) when the reader
// does not hold the whole block.
bool AdvSoundSettingsRead(plat::ByteReader* r, AdvSoundState* s);
// Defaults (every volume but the background voice 5000, ducking value 5000, the eight enables 1,
// the rest 0) applied as primary 5000, then types 1, 3, 5, 4, 6, 7.
void AdvSoundSettingsReset(AdvSoundState* s);
