// The least that start-up and the frame loop need of subsystems that do not
// exist yet (movies, effects, fonts, inspectors). Each function is a
// stand-in that the subsystem replaces when it arrives; until then it does the minimum described here.
#pragma once

#include <cstdint>

// ---- fonts (graphics) ----
void KivHookFontUnload();

// ---- movies ----
void KivHookVideoUpdate();
void KivHookMovieEvent();

// The debug inspectors' toggle (WM_APP+103).
void KivHookInspectorToggle(int which);
