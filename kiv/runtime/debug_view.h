// The debug windows on screen (window thread; see debug_view.cpp).
#pragma once

#include <string>
#include <vector>

#include "kiv/runtime/debug_internal.h"

// From the window pump: opens, refreshes and closes the on-screen debug
// windows (only with the SDL host in debug mode; otherwise it releases them).
void KivDebugViewTick();
// Game thread, every frame: takes the status rows' values (debug mode only).
void KivDebugViewFrame();
// Game thread: the status rows' values now (input words, fps, tasks, video
// memory, allocations).
KivDebugStatus KivDebugViewStatus();
// Closes every on-screen debug window (the end sequence, before the host goes).
void KivDebugViewRelease();
// `count` of a named window's rows from row `first` as the lines it shows (UTF-8).
std::vector<std::string> KivDebugViewRows(const KivDebugWindowView& v, int first, int count);
// Window thread: true while one of the on-screen debug windows has the
// keyboard (the program is still the active one).
bool KivDebugViewHasKeyboard();
