// Stand-ins for subsystems that arrive later; see frame_hooks.h.
#include "frame_hooks.h"

// Waiting for screen effects.
int KivHookScreenEffectCreate() { return 1; }
void KivHookScreenEffectRelease() {}
// Waiting for fonts.
void KivHookFontUnload() {}
