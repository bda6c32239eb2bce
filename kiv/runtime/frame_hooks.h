// What start-up and the frame loop call in subsystems that live in their own
// files (fonts, movies, inspectors); each subsystem defines its hook.
#pragma once

#include <cstdint>

// ---- fonts (graphics) ----
void KivHookFontUnload();

// ---- movies ----
void KivHookVideoUpdate();
void KivHookMovieEvent();

// The debug inspectors' toggle (WM_APP+103).
void KivHookInspectorToggle(int which);
