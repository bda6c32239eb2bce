// The least that start-up and the frame loop need of subsystems that do not
// exist yet (input, window modes, movies, back ends, render list, effects,
// fonts, cursor, inspectors). Each function is a stand-in that the subsystem
// replaces when it arrives; until then it does the minimum described here.
#pragma once

#include <cstdint>

// ---- screen effects, fonts (graphics) ----
// Start-up steps; return 1 (nothing to create yet).
int KivHookScreenEffectCreate();
void KivHookScreenEffectRelease();
void KivHookFontUnload();

// ---- input ----
void KivHookInputInit();
void KivHookInputUninit();
// Frame step 2.
void KivHookInputUpdate();
// An input event from the window thread (KIV_GAME_INPUT on the game thread):
// event 0 clears every key word (focus lost), else the wParam table of events.
void KivHookInputEvent(uint32_t event, intptr_t value);
// Frame step 9: clears the wheel value and the request word.
void KivHookInputEndFrame();
// The words as they stand (game thread; tests and the demo's trace).
uint32_t KivHookRequestWord();
uint32_t KivHookPushedWord();
int32_t KivHookWheel();

// ---- cursor ----
void KivHookCursorForceVisible();
void KivHookCursorRelease();

// ---- movies ----
void KivHookVideoUpdate();
void KivHookMovieEvent();

// ---- window modes, sizes, aspect, device restore (window thread) ----
void KivHookModeChange(int fullScreen);
void KivHookClientSize(int32_t w, int32_t h);
void KivHookAspect(int32_t mode);
// The end sequence's return to windowed mode before the window goes.
void KivHookLeaveFullScreen();
// The debug inspectors' toggle (WM_APP+103).
void KivHookInspectorToggle(int which);
