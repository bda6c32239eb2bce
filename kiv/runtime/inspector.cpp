// The debug inspectors (see inspector_internal.h).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kiv.h"
#include "kiv/graphics/graphics_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/frame_hooks.h"
#include "kiv/runtime/input_internal.h"
#include "kiv/runtime/inspector_internal.h"
#include "platform/sjis.h"

namespace {

// Two debug tools share this code: one picks a sprite with the mouse and moves, turns and scales
// it, the other flies the camera. A toggle merely records a request; KivInspectorFrame later opens
// the tool as a task or frees the one that is open, so at most one runs. While it runs, its main
// procedure reads the input into a plain struct, lets the matching step function change the task's
// data block, shows the values as rows and then clears the input. The end procedures put back the
// sprite's colour or the saved camera.
constexpr double kPi = 3.14159265358979323846;

// The 512-entry sine table both inspectors read.
const float* SineTable() {
  // Built once on first use and kept for the life of the program. One full turn is 512 entries, so
  // t[128] is 1 and reading 128 entries ahead gives the cosine.
  static const auto* table = [] {
    auto* t = new float[512];
    for (int i = 0; i < 512; ++i) t[i] = static_cast<float>(std::sin(2.0 * kPi * i / 512.0));
    return t;
  }();
  return table;
}

// Valid for 'a' to 'z' only, matching the bit order of KivInputLettersDown: 'a' gives 1, 'd' gives
// 8.
uint32_t LetterBit(char c) { return 1u << (c - 'a'); }

// A single slot: a second request made before the next KivInspectorFrame replaces the first.
std::atomic<int> g_request{0};  // pending toggle: 0 none, 1 sprite, 2 camera
KivTask* g_task = nullptr;       // the open inspector (game thread)
// Uses the same numbers as g_request: 0 none, 1 sprite, 2 camera.
std::atomic<int> g_open{0};  // written by the game thread, read by the camera dialog's buttons

KivInspectorInput ReadInput() {
  KivInspectorInput in;
  in.mouseX = KivInputGetMouseX();
  in.mouseY = KivInputGetMouseY();
  in.moveX = KivInputGetMouseMoveX();
  in.moveY = KivInputGetMouseMoveY();
  in.wheel = KivInputGetWheel();
  in.keyPush = KivInputGetKeyPush();
  in.keyOn = KivInputGetKeyOn();
  in.letters = KivInputLettersDown();
  return in;
}

// The inspectors' dialogs are debug windows of their own (label and value
// rows, shown on screen with the SDL host); their values also go to the debug
// output, window 0, whenever they change (headless, the log's lines).
constexpr int kSpriteView = 102, kCameraView = kKivCameraViewId;
// A reset button pressed in the camera dialog (1 + KivCameraReset; 0 none).
std::atomic<int> g_cameraButton{0};
using Rows = std::vector<std::pair<std::string, std::string>>;  // UTF-8
// One copy serves both dialogs, because only one inspector is open at a time.
Rows g_lastRows;

std::string Sjis(const std::string& utf8) { return plat::sjis::FromUtf8Lossy(utf8); }

// Runs fn on the window thread (inline when none serves messages).
void OnWindowThread(KivProcessFunc fn, void* arg) {
  // The function pointer and its argument travel as the message's two integer parameters, which is
  // why callers pass lambdas without captures.
  if (KivWindowQueue().IsOpen() && !KivIsWindowThread())
    KivSendWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(fn), reinterpret_cast<intptr_t>(arg));
  else
    fn(arg);
}

// The id is static so that the pointer handed to the window thread stays valid after this function
// returns.
void OpenView(int which) {
  static int id;
  id = which == 1 ? kSpriteView : kCameraView;
  OnWindowThread(
      [](void* a) {
        const int v = *static_cast<int*>(a);
        KivDebugWindowCreate(v, v == kSpriteView ? SJIS("ステータス") : SJIS("カメラ情報"), 2);
      },
      &id);
  // Forgets the previous session's rows, so the new, empty window is filled on the first frame
  // even if the values are the same.
  g_lastRows.clear();
}

void CloseView(int which) {
  static int id;
  id = which == 1 ? kSpriteView : kCameraView;
  OnWindowThread([](void* a) { KivDebugWindowDelete(*static_cast<int*>(a)); }, &id);
}

void ShowRows(int id, const Rows& rows) {
  // Unchanged rows stop here; otherwise the window would be rebuilt and a log line written on each
  // frame.
  if (rows == g_lastRows) return;
  g_lastRows = rows;
  KivBeginUpdate(id);
  KivDebugWindowDeleteLog(id);
  std::string line;
  for (const auto& r : rows) {
    // The value goes in as an argument of "%s", so a percent sign in a sprite's name is not read
    // as a format.
    KivDebugPrintf(id, Sjis(r.first).c_str(), "%s", Sjis(r.second).c_str());
    // Joins label and value with spaces: the rows {"mouse", "10, 20"} and {"", "x"} give "mouse
    // 10, 20  x", the empty label leaving two spaces.
    line += (line.empty() ? "" : " ") + r.first + " " + r.second;
  }
  KivEndUpdate(0);
  KivDebugPrintf(0, id == kSpriteView ? SJIS("ステータス") : SJIS("カメラ情報"), "%s", Sjis(line).c_str());
}

std::string Three(int32_t a, int32_t b, int32_t c) {
  // Three 32-bit numbers of at most 11 characters, two separators and the terminator need 38
  // bytes, so nothing is cut.
  char t[64];
  std::snprintf(t, sizeof t, "%d, %d, %d", a, b, c);
  return t;
}

std::string Three(const float v[3]) {
  // Very large floats can need more than this with %f; snprintf then cuts the text short instead
  // of overrunning the buffer.
  char t[96];
  std::snprintf(t, sizeof t, "%f, %f, %f", v[0], v[1], v[2]);
  return t;
}

// Makes a system cursor the loaded one (applied on the window thread).
void SystemCursor(int id) { KivSetCursor(reinterpret_cast<const char*>(static_cast<uintptr_t>(id)), 1, 0, 0); }

int SpriteCtrlMain(void* data) {
  auto* d = static_cast<KivSpriteCtrlData*>(data);
  // Escape only files a request. The task finishes this pass normally and KivInspectorFrame frees
  // it later.
  if (KivSpriteCtrlStep(d, ReadInput())) KivInspectorToggle(1);
  // Loads the cursor when the wanted one changes, not on each frame.
  if (d->cursor && d->cursor != d->cursorShown) {
    d->cursorShown = d->cursor;
    SystemCursor(d->cursor);
  }
  Rows rows{{"mouse", std::to_string(d->mouseX) + ", " + std::to_string(d->mouseY)}};
  if (d->sprite) {
    // The percentage is truncated, so the scale is first nudged away from zero to absorb the error
    // of repeated 0.01 steps: 1.0099 would show as 100, but 1.0109 * 100 gives 101.
    const int scale = static_cast<int>((d->scale > 0 ? d->scale + 0.001f : d->scale - 0.001f) * 100.0f);
    rows.push_back({"sprite", plat::sjis::ToUtf8Lossy(d->name)});
    rows.push_back({"pos", Three(d->posX, d->posY, d->posZ)});
    rows.push_back({"move", Three(d->moveX, d->moveY, d->moveZ)});
    rows.push_back({"pos + move", Three(d->posX + d->moveX, d->posY + d->moveY, d->posZ + d->moveZ)});
    rows.push_back({"scale", std::to_string(scale)});
    rows.push_back({"Layer", std::to_string(d->layer)});
    rows.push_back({"rotate", Three(d->rotX, d->rotY, d->rotZ)});
    rows.push_back({"rot move", Three(d->drotX, d->drotY, d->drotZ)});
  }
  rows.push_back({"", UTF8("Z軸移動  SHIFT+↑↓ / +ALTキー 移動速度を遅くする")});
  rows.push_back({"", UTF8("Z回転  A D / X回転  U O / Y回転 J L + SHIFT")});
  ShowRows(kSpriteView, rows);
  // Must follow ReadInput, or the step would find no input.
  KivInputClear();
  return 0;
}

// Switches the task to SpriteCtrlMain and also runs it at once, so the opening pass already
// handles input. CameraCtrlStart only prepares its data and leaves the first step to the next
// call.
int SpriteCtrlStart(void* data) {
  KivTaskChangeNext(SpriteCtrlMain);
  return SpriteCtrlMain(data);
}

// Only the blink colour is undone; position, rotation and scale stay as edited. With nothing
// selected, the last error becomes KIV_ERROR_INVALID_HANDLE.
int SpriteCtrlEnd(void* data) {
  auto* d = static_cast<KivSpriteCtrlData*>(data);
  if (d->sprite) KivSpriteSetColor(d->sprite, d->savedColour);
  else KivSetLastError(KIV_ERROR_INVALID_HANDLE);
  SystemCursor(KIV_CURSOR_ARROW);
  return 0;
}

// saved picks the view stored at the start instead of the working one; CameraCtrlEnd uses it to
// discard the flight.
void ApplyCamera(const KivCameraCtrlData& d, bool saved) {
  if (saved) KivCameraLookAt(d.savedEye, d.savedAt, d.savedUp);
  else KivCameraLookAt(d.eye, d.at, d.up);
}

int CameraCtrlMain(void* data) {
  auto* d = static_cast<KivCameraCtrlData*>(data);
  // The exchange takes a press exactly once. The stored value is the reset kind plus one, so that
  // 0 can mean no press. Resetting before the step lets keys held in this frame act on the
  // restored view.
  if (const int button = g_cameraButton.exchange(0)) KivCameraCtrlReset(d, static_cast<KivCameraReset>(button - 1));
  const bool escape = KivCameraCtrlStep(d, ReadInput());
  ApplyCamera(*d, false);
  ShowRows(kCameraView, Rows{{UTF8("from ( カメラの座標 )"), Three(d->eye)},
                             {UTF8("at ( 注視点・目標の座標 )"), Three(d->at)},
                             {UTF8("wup ( カメラの上方向 )"), Three(d->up)},
                             {"", UTF8("X + ←→ ( カメラのＸ座標移動 )")},
                             {"", UTF8("Y + ↑↓ ( カメラのＹ座標移動 )")},
                             {"", UTF8("Z + ↑↓ ( カメラのＺ座標移動 )")},
                             {"", UTF8("SHIFTキーを押しながらだと、atを操作します。")},
                             {"", UTF8("CTRLキーを押しながらだと、wupを操作します。")}});
  if (escape) KivInspectorToggle(2);
  KivInputClear();
  return 0;
}

// The saved vectors must be read first, as the working ones are copied from them. centre starts at
// the look-at point and is what later turns go around.
int CameraCtrlStart(void* data) {
  auto* d = static_cast<KivCameraCtrlData*>(data);
  KivCameraGet(d->savedEye, d->savedAt, d->savedUp);
  for (int i = 0; i < 3; ++i) {
    d->eye[i] = d->savedEye[i];
    d->at[i] = d->centre[i] = d->savedAt[i];
    d->up[i] = d->savedUp[i];
  }
  d->move[0] = d->move[1] = 0;
  d->move[2] = 0.1f;
  // Drops a button press left over from an earlier session.
  g_cameraButton.store(0);
  KivTaskChangeNext(CameraCtrlMain);
  return 0;
}

int CameraCtrlEnd(void* data) {
  ApplyCamera(*static_cast<KivCameraCtrlData*>(data), true);
  return 0;
}

}  // namespace

// Replaces the alpha byte of colour with a blink value and keeps the rest. The phase wraps into
// 0-255, negatives included, which is the half of the sine table without negative values: phase 0
// gives alpha 0, 64 gives 180, 128 gives 255. KivSpriteCtrlStep adds 2 per call, so one blink
// lasts 128 calls.
uint32_t KivInspectorBlink(int32_t phase, uint32_t colour) {
  const float s = SineTable()[((phase % 256) + 256) % 256];
  const auto a = static_cast<int32_t>(s * 255.0f);
  return (static_cast<uint32_t>(a) << 24) | (colour & 0xFFFFFFu);
}

// Adds delta and keeps the remainder by the resolution, where a resolution that truncates to 0
// counts as 512. The sum is 64-bit so it cannot overflow. With 512, 511 + 1 gives 0, while 0 - 1
// stays -1.
int32_t KivInspectorTurn(int32_t value, int32_t delta, float resolution) {
  int32_t m = static_cast<int32_t>(resolution);
  if (m == 0) m = 512;
  const int64_t v = int64_t{value} + delta;
  return static_cast<int32_t>(v % m);  // the sign follows the dividend
}

// The offsets must be zeroed because the sprite keeps its edited place and the next pick reads
// that as its base. With base 100 and offset 20 the sprite stands at 120; a leftover 20 would
// throw it to 140 when picked again.
void KivSpriteCtrlDeselect(KivSpriteCtrlData* d) {
  if (d->sprite) KivSpriteSetColor(d->sprite, d->savedColour);
  d->moveX = d->moveY = d->moveZ = 0;
  d->drotX = d->drotY = d->drotZ = 0;
  d->sprite = nullptr;
}

// Has two states. With no sprite selected, a left press picks the one under the mouse and copies
// its values; edits begin with the next call. With one selected, the input changes the offsets,
// and base plus offset is written to the sprite. Returns true when Escape was pushed.
bool KivSpriteCtrlStep(KivSpriteCtrlData* d, const KivInspectorInput& in) {
  d->mouseX = in.mouseX;
  d->mouseY = in.mouseY;
  if (!d->sprite) {
    KivSprite* s = KivSpriteGetForeground(in.mouseX, in.mouseY, 1);
    // A press shows the hand, over a sprite or not.
    if (in.keyPush & KIV_KEY_LBUTTON) d->cursor = KIV_CURSOR_HAND;
    if (s && (in.keyPush & KIV_KEY_LBUTTON)) {
      KivSpriteInfo info;
      // If the query fails nothing is selected, and the next press tries again.
      if (KivSpriteGetInfo(s, &info)) {
        d->sprite = s;
        // The precision limits the read to the size of info.name, so a name that fills the array
        // without a terminator is not read past its end.
        std::snprintf(d->name, sizeof d->name, "%.*s", static_cast<int>(sizeof info.name), info.name);
        d->layer = info.layer;
        // Fractions are dropped here, and the next step writes the whole number back: a sprite at
        // 10.7 moves to 10.
        d->posX = static_cast<int32_t>(info.posX);
        d->posY = static_cast<int32_t>(info.posY);
        d->posZ = static_cast<int32_t>(info.posZ);
        d->scale = info.scaleX;
        d->savedColour = info.colour;
        d->rotX = static_cast<int32_t>(info.rotX);
        d->rotY = static_cast<int32_t>(info.rotY);
        d->rotZ = static_cast<int32_t>(info.rotZ);
        d->phase = 0;
      }
    }
  } else {
    // Blinking comes first and deselecting last, so the colour restored by KivSpriteCtrlDeselect
    // is not overwritten in the same call.
    KivSprite* s = d->sprite;
    // 1. blink
    KivSpriteSetColor(s, KivInspectorBlink(d->phase, d->savedColour));
    d->phase += 2;
    // 2. drag while the left button is held inside the screen
    if ((in.keyOn & KIV_KEY_LBUTTON) && in.mouseX >= 0 && in.mouseY >= 0) {
      d->moveX += in.moveX;
      d->moveY += in.moveY;
    }
    // 3. turns (Shift with A D / U O / J L)
    if (in.keyOn & KIV_KEY_SHIFT) {
      const float res = s->rotResolution;
      if (in.letters & LetterBit('a')) d->drotZ = KivInspectorTurn(d->drotZ, 1, res);
      if (in.letters & LetterBit('d')) d->drotZ = KivInspectorTurn(d->drotZ, -1, res);
      if (in.letters & LetterBit('u')) d->drotX = KivInspectorTurn(d->drotX, 1, res);
      if (in.letters & LetterBit('o')) d->drotX = KivInspectorTurn(d->drotX, -1, res);
      if (in.letters & LetterBit('j')) d->drotY = KivInspectorTurn(d->drotY, 1, res);
      if (in.letters & LetterBit('l')) d->drotY = KivInspectorTurn(d->drotY, -1, res);
      KivSpriteSetRotateExFloat(s, static_cast<float>(d->rotX + d->drotX), static_cast<float>(d->rotY + d->drotY),
                                static_cast<float>(d->rotZ + d->drotZ));
    }
    // 4. arrows
    if (in.keyOn & KIV_KEY_SHIFT) {
      // With Shift, up and down change the depth instead of y. Up wins when both are held.
      if (in.keyOn & KIV_KEY_UP) --d->moveZ;
      else if (in.keyOn & KIV_KEY_DOWN) ++d->moveZ;
    } else {
      if (in.keyOn & KIV_KEY_UP) --d->moveY;
      else if (in.keyOn & KIV_KEY_DOWN) ++d->moveY;
      if (in.keyOn & KIV_KEY_RIGHT) ++d->moveX;
      else if (in.keyOn & KIV_KEY_LEFT) --d->moveX;
    }
    // 5. wheel
    if (in.wheel < 0) d->scale += 0.01f;
    else if (in.wheel > 0) d->scale -= 0.01f;
    // 6. place, render order and scale
    const float z = static_cast<float>(d->posZ + d->moveZ);
    KivSpriteSetPos(s, static_cast<float>(d->posX + d->moveX), static_cast<float>(d->posY + d->moveY), z);
    // The render order is z plus the sprite's priority, so the node must be moved whenever z may
    // have changed: z 5 with priority 10 sorts at 15.
    if (s->node) KivRenderReposition(s->node, static_cast<int32_t>(z) + s->priority);
    KivSpriteSetScale(s, d->scale, d->scale);
    // 7. right button: deselect
    if (in.keyPush & KIV_KEY_RBUTTON) KivSpriteCtrlDeselect(d);
  }
  return (in.keyPush & KIV_KEY_ESCAPE) != 0;
}

// Writes the state as one line, just the mouse position when nothing is selected. size includes
// the terminator and must not be negative; longer text is cut.
void KivSpriteCtrlStatus(const KivSpriteCtrlData* d, char* out, int size) {
  if (!d->sprite) {
    std::snprintf(out, static_cast<size_t>(size), "mouse %d %d", d->mouseX, d->mouseY);
    return;
  }
  // Same rounding as in SpriteCtrlMain; keep the two alike so that both report the same
  // percentage.
  const int scale = static_cast<int>((d->scale > 0 ? d->scale + 0.001f : d->scale - 0.001f) * 100.0f);
  std::snprintf(out, static_cast<size_t>(size),
                "mouse %d %d sprite %s pos %d %d %d move %d %d %d pos+move %d %d %d scale %d Layer %d "
                "rotate %d %d %d rot move %d %d %d",
                d->mouseX, d->mouseY, d->name, d->posX, d->posY, d->posZ, d->moveX, d->moveY, d->moveZ,
                d->posX + d->moveX, d->posY + d->moveY, d->posZ + d->moveZ, scale, d->layer, d->rotX, d->rotY,
                d->rotZ, d->drotX, d->drotY, d->drotZ);
}

// The modifier picks what the arrows do, Shift being tested before Ctrl: Shift moves the eye in x
// and y, Ctrl moves it in z, and with neither, up and down shift eye and centre while left and
// right turn the look-at point. It changes only the data block; CameraCtrlMain applies it to the
// camera.
bool KivCameraCtrlStep(KivCameraCtrlData* d, const KivInspectorInput& in) {
  const float s = kKivCameraStep;
  d->move[0] = d->move[1] = 0;
  d->move[2] = s;
  const uint32_t k = in.keyOn;
  if (k & KIV_KEY_SHIFT) {
    if (k & KIV_KEY_UP) d->eye[1] += s;
    else if (k & KIV_KEY_DOWN) d->eye[1] -= s;
    if (k & KIV_KEY_LEFT) d->eye[0] -= s;
    else if (k & KIV_KEY_RIGHT) d->eye[0] += s;
  } else if (k & KIV_KEY_CTRL) {
    if (k & KIV_KEY_UP) d->eye[2] -= s;
    else if (k & KIV_KEY_DOWN) d->eye[2] += s;
  } else {
    if (k & KIV_KEY_UP) {
      // move has only a z part, so x and y stay as they are. The look-at point is recomputed from
      // centre when a turn follows.
      for (int i = 0; i < 3; ++i) d->centre[i] -= d->move[i], d->eye[i] -= d->move[i];
    } else if (k & KIV_KEY_DOWN) {
      for (int i = 0; i < 3; ++i) d->centre[i] += d->move[i], d->eye[i] += d->move[i];
    }
    bool turned = false;
    if (k & KIV_KEY_LEFT) {
      // The angle stays within 0-511: 511 wraps to 0 here, and 0 wraps to 511 below.
      if (++d->angle > 511) d->angle = 0;
      turned = true;
    } else if (k & KIV_KEY_RIGHT) {
      if (--d->angle < 0) d->angle = 511;
      turned = true;
    }
    if (turned) {
      const float* t = SineTable();
      // Places the look-at point on a circle of radius 1 around centre in the x-z plane, leaving y
      // alone: angle 0 gives x + 1, angle 128 gives z - 1. Starting from centre each time keeps
      // errors from adding up.
      d->at[0] = d->centre[0] + t[(d->angle + 128) % 512];
      d->at[2] = d->centre[2] - t[d->angle % 512];
    }
  }
  return (in.keyPush & KIV_KEY_ESCAPE) != 0;
}

const char* const kKivCameraButtonText[4] = {UTF8("from リセット"), UTF8("at リセット"), UTF8("wup リセット"), UTF8("ALL リセット")};

// Resetting the look-at point must also restore centre and the angle, or the next turn would jump
// back to the moved centre.
void KivCameraCtrlReset(KivCameraCtrlData* d, KivCameraReset which) {
  const bool all = which == kKivCameraResetAll;
  if (all || which == kKivCameraResetFrom) std::memcpy(d->eye, d->savedEye, sizeof d->eye);
  if (all || which == kKivCameraResetAt) {
    std::memcpy(d->at, d->savedAt, sizeof d->at);
    std::memcpy(d->centre, d->savedAt, sizeof d->centre);
    d->angle = 0;
  }
  if (all || which == kKivCameraResetUp) std::memcpy(d->up, d->savedUp, sizeof d->up);
}

// Records the press for the next CameraCtrlMain; a later press before then replaces it. Returns
// false when the camera inspector is not open.
bool KivInspectorCameraButton(KivCameraReset which) {
  if (g_open != 2) return false;
  g_cameraButton.store(1 + static_cast<int>(which));
  return true;
}

// Numbers other than 1 and 2 are ignored. The same request serves to open and to close.
void KivInspectorToggle(int which) {
  if (which == 1 || which == 2) g_request.store(which);
}

void KivInspectorFrame() {
  const int req = g_request.exchange(0);
  if (!req) return;
  // Any request closes the open inspector, whichever number it carries: with the sprite tool open,
  // request 2 only closes it, and a further request is needed to open the camera tool.
  const bool closing = g_task != nullptr;
  // Kept because g_open is zeroed before CloseView needs to know which window to delete.
  const int was = g_open;
  // Only in debug mode. Both back ends draw through the camera the camera
  // inspector flies.
  const bool opening = !closing && KivDebugIs();
  // The window is opened before the render-task lock is taken and closed after it is released, so
  // no call to the window thread is made while holding it.
  if (opening) OpenView(req);
  KivRenderTaskLockEnter();
  if (closing) {
    // The end procedure runs in the pass that removes the task.
    KivTaskFree(g_task);
    g_task = nullptr;
    g_open = 0;
  } else if (opening) {
    void* data = nullptr;
    g_task = req == 1 ? KivTaskCreate(SpriteCtrlStart, SpriteCtrlEnd, sizeof(KivSpriteCtrlData), &data,
                                      KIV_TASK_AFTER | KIV_TASK_BLOCKING, KivTaskGetRoot(), "KivSpriteCtrlTask")
                      : KivTaskCreate(CameraCtrlStart, CameraCtrlEnd, sizeof(KivCameraCtrlData), &data,
                                      KIV_TASK_AFTER | KIV_TASK_BLOCKING, KivTaskGetRoot(), "KivCameraCtrlTask");
    // Set only when the task exists; if creation failed, g_open stays 0 and the window opened
    // above is closed again below.
    if (g_task) g_open = req;
  }
  KivRenderTaskLockLeave();
  if (closing) CloseView(was);
  else if (opening && !g_task) CloseView(req);
}

int KivInspectorOpen() { return g_open; }
KivTask* KivInspectorTask() { return g_task; }

// The window thread's toggle message.
void KivHookInspectorToggle(int which) { KivInspectorToggle(which); }
