// Stand-ins for subsystems that arrive later; see frame_hooks.h.
#include "frame_hooks.h"

#include <atomic>

#include "core_internal.h"

namespace {
// The input words this frame loop needs until the input subsystem exists.
// Written and read on the game thread only.
uint32_t g_request = 0;
uint32_t g_pushed = 0;  // events since the last input update
uint32_t g_keys = 0;    // what this frame sees
int32_t g_wheel = 0;
}  // namespace

// Waiting for screen effects.
int KivHookScreenEffectCreate() { return 1; }
void KivHookScreenEffectRelease() {}
// Waiting for fonts.
void KivHookFontUnload() {}

// Waiting for input: the pushed-key word reaches the key words at the next
// input update.
void KivHookInputInit() { g_request = g_pushed = g_keys = 0, g_wheel = 0; }
void KivHookInputUninit() {}
void KivHookInputUpdate() {
  g_keys = g_pushed;
  g_pushed = 0;
}
void KivHookInputEvent(uint32_t event, intptr_t value) {
  switch (event) {
    case 0: g_request = g_pushed = g_keys = 0, g_wheel = 0; break;
    case KIV_INPUT_LDBLCLK:
    case KIV_INPUT_RDBLCLK:
    case KIV_INPUT_MDBLCLK:
    case KIV_INPUT_MODE_TOGGLE: g_request |= event; break;
    case KIV_INPUT_WHEEL: g_wheel = static_cast<int16_t>(value); break;
    case KIV_INPUT_LBUTTON:
    case KIV_INPUT_RBUTTON:
    case KIV_INPUT_MBUTTON: g_pushed |= event; break;
    default: break;
  }
}
void KivHookInputEndFrame() {
  g_wheel = 0;
  g_request = 0;
}
uint32_t KivHookRequestWord() { return g_request; }
uint32_t KivHookPushedWord() { return g_keys; }
int32_t KivHookWheel() { return g_wheel; }

// Waiting for the cursor.
void KivHookCursorForceVisible() {}
void KivHookCursorRelease() {}

// Waiting for movies.
void KivHookVideoUpdate() {}
void KivHookMovieEvent() {}

// Waiting for window modes: a size change is taken as the new client size.
void KivHookModeChange(int fullScreen) { KivCoreSetFullScreen(fullScreen != 0); }
void KivHookClientSize(int32_t w, int32_t h) {
  if (KivSystemParameters* p = KivCoreParams()) {
    if (w > 0 && h > 0) {
      p->windowWidth = w;
      p->windowHeight = h;
    }
  }
}
void KivHookAspect(int32_t mode) {
  if (KivSystemParameters* p = KivCoreParams()) p->aspectMode = mode;
}
void KivHookLeaveFullScreen() { KivCoreSetFullScreen(false); }
// Waiting for the debug inspectors.
void KivHookInspectorToggle(int) {}
