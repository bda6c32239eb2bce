// Touch: the window thread turns the system's touch events into the touch
// bits (point 0 and point 1 down, a touch arrived, a right press from touch
// or pen) while touch input is enabled; the game thread reads them in the
// frame's key update. Gestures are gesture.cpp's.
#include <atomic>
#include <cstring>
#include <string>

#include "core_record.h"
#include "debug_internal.h"
#include "input_internal.h"
#include "kiv_touch.h"
#include "memory_internal.h"

namespace {

std::atomic<uint32_t> g_touchBits{0};
std::atomic<int> g_touchOff{0};      // the touch-off flag (low byte of KivTouchMode)
std::atomic<int> g_touchEnabled{0};  // KivTouchEnable
bool TouchTaken() { return g_touchEnabled.load() != 0 && g_touchOff.load() == 0; }

}  // namespace

bool KivTouchOnEvent(const plat::HostEvent& ev) {
  if (!TouchTaken()) return false;
  KivDebuggerOutput(("TOUCH x=" + std::to_string(ev.x) + " y=" + std::to_string(ev.y) + "\n").c_str());
  g_touchBits.fetch_or(KIV_TOUCH_SEEN);
  const bool move = ev.down && ev.clicks == 1;
  if (!move && (ev.button == 0 || ev.button == 1)) {
    const bool p0 = ev.button == 0;
    if (!ev.down) {
      g_touchBits.store(0);
      KivDebuggerOutput(p0 ? "TOUCHEVENTF_UP_0\n" : "TOUCHEVENTF_UP_1\n");
    } else {
      g_touchBits.fetch_or(p0 ? KIV_TOUCH_POINT0 : KIV_TOUCH_POINT1);
      KivDebuggerOutput(p0 ? "TOUCHEVENTF_DOWN_0\n" : "TOUCHEVENTF_DOWN_1\n");
    }
  }
  return true;
}

bool KivTouchRightPress(bool fromTouch) {
  if (g_touchEnabled.load() == 0) return false;
  if (fromTouch) {
    g_touchBits.fetch_or(KIV_TOUCH_RIGHT);
    KivDebuggerOutput("TOUCH:RB_DOWN\n");
  }
  return true;
}

uint32_t KivTouchBits() { return g_touchBits.load(); }
void KivTouchClearRight() { g_touchBits.fetch_and(~KIV_TOUCH_RIGHT); }

void KivTouchReset() {
  g_touchBits.store(0);
  g_touchOff.store(0);
  g_touchEnabled.store(0);
  KivGestureReset();
}

int KivTouchMode(int off) {
  const int v = off & 0xFF;
  g_touchOff.store(v);
  if (v) g_touchBits.store(0);
  return v;
}
int KivIsTouchMode(void) { return g_touchOff.load(); }
int KivTouchEnable(int value) {
  const int v = value & 0xFF;
  g_touchEnabled.store(v);
  return v;
}
int KivIsTouch(void) { return KivCoreExists() && g_touchOff.load() == 0 ? 1 : 0; }
