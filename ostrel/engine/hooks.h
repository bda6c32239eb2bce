// The calls the engine frame, the game reset and the shut-down make into the other subsystems
// (message window and interface, sound upkeep, layers, effects, actions, animations), declared in
// one place so that the order of the frame reads from here; each subsystem defines its own. A
// recorder lets tests see the order. Game thread unless stated.
#pragma once

#include "ostrel/engine/context.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"

// ---- message window and interface ---------------------------------------------------------
// Ends the time-check task and releases the message window's sprites and buffers.
void AdvTextReset(AdvContext* ctx);
// Releases all button groups, their sprites and animation slots.
void AdvButtonReleaseAll(AdvContext* ctx);
// Releases the item and text sprites of a choice.
void AdvSelectRelease(AdvContext* ctx);
// Closes the name edit window (only called when it exists).
void AdvPlayerNameClose(AdvContext* ctx);
// Decides whether the shown message is finished (pops the text command's script point).
void AdvTextWaitStep(AdvContext* ctx);
// 1 when a button of the active groups fired this frame (its label is then the pc).
int AdvButtonPoll(AdvContext* ctx);
// 1 when a system button fired this frame.
int AdvSystemButtonPoll(AdvContext* ctx);
// Resets the message window's click latch: latch 0, 0, 1 and the two reveal bytes cleared.
void AdvClickLatchReset(AdvContext* ctx);
// Copies each button child's parent attributes into the child.
void AdvButtonChildUpdate(AdvContext* ctx);
// Shows the click icon and starts the message wait.
void AdvTextBeginWait(AdvContext* ctx);
// 1 when a voice slot plays while voices are inaudible.
int AdvTextVoicePlaying(AdvContext* ctx);
// "name=%s / voice=%s / %s": the shown message's speaker, voice and text at level 0, after the
// error lines of a missing layer or picture (display queue, actions) and of a preloaded
// sound-effect channel that se_play_ex takes over. Changes nothing.
void AdvDumpMessage(AdvContext* ctx);

// Points the script toolbox's hooks at the subsystems that answer them (the click-wait icon
// choice, the end of a message and of a tips call, a button's sprite). Engine start.
void AdvToolboxHooksInstall();

// ---- layers, effects, actions, animations ------------------------------------------------
// The per-frame clear of every live graphic's per-frame channels (the layers' own).
void AdvGraphicClearOffsets(AdvContext* ctx);
void AdvActionUpdate(AdvContext* ctx);
void AdvActionReset(AdvContext* ctx);
void AdvActionClearReserve(AdvContext* ctx);
void AdvAnimStepAll(AdvContext* ctx);
void AdvAnimSlotsClear(AdvContext* ctx);
void AdvAnimUnloadAll(AdvContext* ctx);
void AdvFxReleaseAll(AdvContext* ctx);
void AdvScreenEffectRelease(AdvContext* ctx);
// Each returns 1 when its effect has ended.
int AdvScreenShakeUpdate(AdvContext* ctx);
int AdvSnowUpdate(AdvContext* ctx);
int AdvSakuraUpdate(AdvContext* ctx);
// The capture/restore part of a history-skip end.
void AdvHistorySkipEnd(AdvContext* ctx);

// A recorder for tests: when set, every hook appends its name.
using AdvHookRecorder = void (*)(const char* name);
// Appends a name to the recorder (the subsystems' own steps note themselves too).
void AdvHookNote(const char* name);
void AdvSetHookRecorderForTests(AdvHookRecorder recorder);
// Appends a name to the recorder (the subsystems' own frame steps note themselves too).
void AdvHookNote(const char* name);
// Scripted answers of the polls for tests (-1 = no override).
void AdvSetPollOverrideForTests(int buttonPoll, int systemButtonPoll);
// The override of the button poll (0) or the system-button poll (1); -1 = none.
int AdvPollOverride(int which);
