// Sound and voice: loading, the volume groups, music, effect channels, voices, background
// voices, the system voice, the voice-loading worker and the spectrum analyser.
//
// The engine keeps its bookkeeping in AdvSoundState (sound_state.h) and reaches the platform's
// channels only through the export table gKiv. Everything runs on the game thread inside command
// handlers and the engine's frame, reset and shut-down, except the voice-load job (voice_worker),
// which runs on the work thread. The script command handlers are declared by the command table.
#pragma once

#include <cstdint>

#include "kiv_sound.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

// ---- loading and volumes -------------------------------------------------------------------

// Loads "name.ogg", else "name.wav" (name without extension) for a platform type: 0 when both
// fail ("sound load error [%s]", not for voices). In a fast skip no file is read: music
// reserves a channel, every other type gives 0. A type-4 load with gain above 1 amplifies the
// samples. `s` gives the skip state and the log (null: no skip test, no log).
uint32_t AdvSoundLoad(AdvScript* s, const char* name, int type, const KivSoundLoop* loop, float gain);

// Applies volume slot `slot` (stored x enable) to its platform target.
void AdvSoundApplySlot(const AdvSoundState& st, int slot);

// ---- per-frame upkeep, reset and shut-down (in the frame's order) ----------------------------

// Releases and clears every effect channel whose sound ended, unless preloaded.
void AdvSeReapFinished(AdvSoundState* s);
// Music: releases finished records (not loaded-only ones) and steps running volume fades.
void AdvBgmUpdate(AdvSoundState* s);
// Voices (finished slots, auto-pan), the ducking restore and finished background voices.
// Skipped by the frame while the voice loader is busy.
void AdvVoiceUpdate(AdvSoundState* s);
void AdvSeReleaseAll(AdvSoundState* s);
// Releases both music records, then the music group = music x enable (ends any ducking).
void AdvBgmReleaseAll(AdvSoundState* s);
// Background voices released (enable 1), voice slots 0-8 released, wait mask and auto-pan
// table cleared.
void AdvVoiceReleaseAll(AdvSoundState* s);
// Engine start: the optional voice-set probe and the background-voice records.
void AdvVoiceInit(AdvSoundState* s);

// ---- music ----------------------------------------------------------------------------------

// One step of a record's timed volume fade at frame time `now`.
void AdvBgmFadeStep(AdvBgmRecord* r, uint32_t now);
// Ducking: duck = 1 lowers the music group to the ducked level, 0 restores it (only while
// ducking is on).
void AdvBgmAutoVolumeApply(AdvSoundState* s, int duck);

// ---- effects --------------------------------------------------------------------------------

// The effect wait: 0 when none is pending, else 1 (the calling command returns at once).
int AdvSeWaitStep(AdvContext* ctx);
// The platform type of an effect kind (0-2), -1 for any other kind.
int AdvSeKindType(int32_t kind);
// An action's sound (the actions' timed sound step): ORs the loop bit (and, fading in, the fade bit) into
// effect channel `ch` and starts its sound. A channel outside 0-15 is left alone (0).
int AdvSeActionSound(AdvSoundState* s, int32_t ch, int loop, int fadeMs);
// Pan of a screen position 0-20 (W = the virtual screen width, L = the auto-pan limit).
int32_t AdvSoundPositionPan(int32_t position, int32_t width, int32_t limit);
// Pan of a screen x.
int32_t AdvSoundXPan(int32_t x, int32_t width, int32_t limit);

// ---- voices ---------------------------------------------------------------------------------

// Starts a voice in slot 0-8 (or a .mix voice set in slots 0-7): 2 started, 1 stopped by the
// skip check after the file check, 0 nothing started.
int AdvVoiceStart(AdvContext* ctx, int slot, const char* name, uint32_t flags, int32_t fadeMs,
                  int skipCheck);
// With voice checking on: mode 0 logs "voice file read : %s", mode 1 reads "<name>.mix" through
// (its records unused).
void AdvVoiceFileCheck(AdvContext* ctx, const char* name, int mode);
// The skip rule for a pending voice: 2 when nothing is skipped, 0 for a voice of the absent
// optional set, else 1 after the file check.
int AdvVoiceSkipCheck(AdvContext* ctx, const char* name);
// Ends the speaker's hook, releases slot `slot` (-1 = 0-7) and, unless 8, resumes the
// speaker-paused background voices.
void AdvVoiceRelease(AdvContext* ctx, int slot);
int AdvVoiceIsPlaying(AdvSoundState* s);
int AdvVoiceIsAudible(AdvSoundState* s);
// 0-100 of a voice name by the per-name table (the message window's voice link).
int32_t AdvVoiceNameVolumeLookup(const AdvSoundState* s, const char* name);
// Channel volume from the per-name table.
int AdvVoiceApplyNameVolume(AdvSoundState* s, uint32_t handle, const char* name);
// First auto-pan entry whose prefix matches the name: the slot takes its target and mode
// (state 2) and 1 is returned; 0 when none.
int AdvVoiceAutoPanMatch(const char* name, AdvVoiceSlot* slot, const AdvVoiceAutoPanEntry table[16]);
// Pans the slot's sound to its target when the pan changed.
void AdvVoiceAutoPanUpdate(AdvSoundState* s, uint32_t handle, AdvVoiceSlot* slot);
// Pauses (a name) or resumes (null) the background voices keyed to a speaker.
void AdvBgvSpeakerPause(AdvSoundState* s, const char* name);
// Runs the speaker's start hook / end hook (the current message's voice name).
void AdvVoiceHookStart(AdvContext* ctx);
void AdvVoiceHookEnd(AdvContext* ctx);
// The voice wait: 0 when none is pending, else 1.
int AdvVoiceWaitStep(AdvContext* ctx);
// Fades out every playing waited slot over 1,000 ms and clears the wait mask.
void AdvVoiceWaitCancel(AdvSoundState* s);

// The x position of the centre of the sprite of graphic-pool record `poolIndex`: false when the
// record is unused or has no sprite.
bool AdvSoundLayerCentreX(int32_t poolIndex, int32_t* x);
// Graphic-pool index of an image number, -1 when it names none.
int32_t AdvSoundImageToPoolIndex(int32_t image);

// ---- voice-loading worker -------------------------------------------------------------------

// True while a voice-load job is posted and not yet collected (process-wide).
bool AdvVoiceLoadBusy();

// ---- process-wide state ---------------------------------------------------------------------

// Clears the process-wide statics of the sound code (worker, analyser, history-load flag).
void AdvSoundResetStaticsForTests();

// The save-state blocks (ostrel/engine/save_io.h): the two music records, the sound-effect
// block, and the voice auto-pan table with the background voices.
bool AdvBgmBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvBgmBlockRestore(AdvContext* ctx, AdvSaveReader& r);
bool AdvSeBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvSeBlockRestore(AdvContext* ctx, AdvSaveReader& r);
bool AdvVoiceBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvVoiceBlockRestore(AdvContext* ctx, AdvSaveReader& r);
