// The debug inspectors: the sprite inspector (Shift+F11) picks a sprite under
// the mouse and moves, turns and scales it; the camera inspector (Ctrl+F11)
// flies the camera both back ends draw through. Each is a blocking task right after
// the root, so the program's tasks stand still while it is open.
//
// Opening and closing: the toggle message (the debug keys, or Escape inside an
// inspector) is sent to the window thread, which records the request; the
// game thread carries it out between task passes (KivInspectorFrame), so the
// task tree never changes during a pass.
#pragma once

#include <cstdint>

struct KivSprite;
struct KivTask;

// The sprite inspector's data block.
struct KivSpriteCtrlData {
  KivSprite* sprite;  // selected, or null
  int32_t phase;      // blink phase
  uint32_t savedColour;
  int32_t posX, posY, posZ;     // saved position (truncated)
  int32_t moveX, moveY, moveZ;  // moved so far
  int32_t rotX, rotY, rotZ;     // saved rotation (truncated)
  int32_t drotX, drotY, drotZ;  // rotation change
  float scale;
  int32_t layer;
  char name[260];
  int32_t mouseX, mouseY;  // shown with the values
  int32_t cursor;          // the system cursor a press asked for (KIV_CURSOR_HAND; 0 none yet)
  int32_t cursorShown;     // the one last set
};

// What one frame of an inspector reads of the input.
struct KivInspectorInput {
  int32_t mouseX = -1, mouseY = -1, moveX = 0, moveY = 0;
  int32_t wheel = 0;
  uint32_t keyPush = 0, keyOn = 0;
  uint32_t letters = 0;  // bit 0 'a' .. bit 25 'z'
};

// alpha = trunc(sin(2 pi (phase mod 256) / 512) * 255) over the colour's RGB.
uint32_t KivInspectorBlink(int32_t phase, uint32_t colour);
// (value + delta) modulo the truncated resolution (512 when 0), the
// remainder's sign following the dividend.
int32_t KivInspectorTurn(int32_t value, int32_t delta, float resolution);
// One frame of the sprite inspector. True when Escape was pushed (the
// inspector is to close).
bool KivSpriteCtrlStep(KivSpriteCtrlData* d, const KivInspectorInput& in);
// Deselects (the saved colour back; position, rotation and scale stay).
void KivSpriteCtrlDeselect(KivSpriteCtrlData* d);
// The values the status dialog shows, as one line.
void KivSpriteCtrlStatus(const KivSpriteCtrlData* d, char* out, int size);

// The camera inspector's data block.
struct KivCameraCtrlData {
  float savedEye[3], savedAt[3], savedUp[3];
  float eye[3], at[3], up[3];
  float centre[3];
  float move[3];
  int32_t angle;  // 0-511
};
// The camera step (1/600).
constexpr float kKivCameraStep = 1.0f / 600.0f;
// One frame of the camera inspector on the working vectors. True when Escape
// was pushed.
bool KivCameraCtrlStep(KivCameraCtrlData* d, const KivInspectorInput& in);
// The camera dialog's reset buttons.
enum KivCameraReset { kKivCameraResetFrom, kKivCameraResetAt, kKivCameraResetUp, kKivCameraResetAll };
// A reset button on the working vectors: the eye, the target (with the centre
// it turns about and the angle) or the up vector, or all three, back to the
// camera as it was when the inspector opened.
void KivCameraCtrlReset(KivCameraCtrlData* d, KivCameraReset which);
// Window thread: a reset button of the open camera inspector's dialog; the
// camera task takes it in its next frame (false when no camera inspector is open).
bool KivInspectorCameraButton(KivCameraReset which);
// The camera dialog's view (a debug window of its own) and its buttons' texts.
constexpr int kKivCameraViewId = 106;
extern const char* const kKivCameraButtonText[4];  // UTF-8

// Window thread: the toggle message (1 sprite inspector, 2 camera inspector).
void KivInspectorToggle(int which);
// Game thread, before the task pass: carries out a pending toggle.
void KivInspectorFrame();
// The inspector open now (0 none, 1 sprite, 2 camera) and its task (tests).
int KivInspectorOpen();
KivTask* KivInspectorTask();
