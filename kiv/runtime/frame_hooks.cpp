// Stand-ins for subsystems that arrive later; see frame_hooks.h.
#include "frame_hooks.h"

// Waiting for movies.
void KivHookVideoUpdate() {}
void KivHookMovieEvent() {}

// Waiting for the debug inspectors.
void KivHookInspectorToggle(int) {}
