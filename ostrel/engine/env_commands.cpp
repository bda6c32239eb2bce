// Environment, system-query and gesture commands of group 0x12.
//
// Byte counts are answered in MiB: the low 32 bits of bytes >> 20 as the result, the bits above
// (bytes >> 52) in an optional temp variable. The version answers are fixed (scripts compare
// them with the numbers of the platform they were written for). Gestures reach the script in two
// steps: the platform's hook (game thread, start of a frame) queues each record, and the frame step
// hands the queue to AdvGestureHook while the game thread owns the script, so that a jump always
// falls between two instructions (never while the script runs on the work thread).
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/pass_through.h"
#include "ostrel/engine/toolbox.h"

namespace {

// Process-wide gesture state: the script points of codes 0-10 and the last reported record
// (neither reset nor saved).
struct GestureState {
  int32_t points[11] = {};
  uint8_t last[48] = {};
  std::vector<KivGesture> reported;  // from the platform's hook, not yet handed to the script
};
GestureState gGesture;
std::mutex gGestureMu;  // guards `reported`

// The platform's gesture hook: queue the record for the frame step.
void GestureReported(const KivGesture* record) {
  if (!record) return;
  std::lock_guard<std::mutex> g(gGestureMu);
  if (gGesture.reported.size() < 256) gGesture.reported.push_back(*record);
}

inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline int16_t Le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// The MiB rule with the optional high part.
int MiB(AdvScript* s, uint64_t bytes, int32_t var, const char* fmt) {
  AdvSetTemp(s, var, int32_t(uint32_t(bytes >> 52)), fmt);
  return AdvResult(s, int32_t(uint32_t(bytes >> 20)));
}

}  // namespace

void AdvEnvResetStatics() {
  std::lock_guard<std::mutex> g(gGestureMu);
  gGesture = GestureState{};
}

int AdvCmd_is_network(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  int32_t v = AdvToolbox()->NetworkAlive();
  if (v == 1) ADV_TRACE(s, "is_network NETWORK_ALIVE_LAN");
  else if (v == 2) ADV_TRACE(s, "is_network NETWORK_ALIVE_WAN");
  else ADV_TRACE(s, "is_network Network is not alive.");
  return AdvResult(s, v == 1 || v == 2 ? v : 0);
}

int AdvCmd_is_touch(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  if (!AdvToolbox()->TouchPresent()) {
    ADV_TRACE(s, "is_touch Touch is not alive.");
    return AdvResult(s, 0);
  }
  return AdvResult(s, gKiv.KivIsTouch());
}

int AdvCmd_touch_enable(AdvContext* c, const AdvArgs& args) {
  gKiv.KivTouchEnable(args[0] != 0);
  return 1;
}

int AdvCmd_touch_mode(AdvContext* c, const AdvArgs& args) {
  gKiv.KivTouchMode(args[0] != 0);
  return 1;
}

// Textures are square-limited: one size answers both; 0 without the 3D back end.
int AdvCmd_get_max_texture_width(AdvContext* c, const AdvArgs&) {
  return AdvResult(AdvScriptOf(c), gKiv.Kiv3DIs() ? gKiv.KivGetMaxTextureSize() : 0);
}
int AdvCmd_get_max_texture_height(AdvContext* c, const AdvArgs&) {
  return AdvResult(AdvScriptOf(c), gKiv.Kiv3DIs() ? gKiv.KivGetMaxTextureSize() : 0);
}
// Textures of any size are fine on the 3D back end of this platform.
int AdvCmd_is_texture_pow2(AdvContext* c, const AdvArgs&) { return AdvResult(AdvScriptOf(c), 0); }
int AdvCmd_set_texture_pow2(AdvContext* c, const AdvArgs& args) {
  gKiv.KivSetPow(uint8_t(args[0]));
  return 1;
}

// What the driver says is free, in MiB kept to 16 bits; 0 without the 3D back end or when the
// driver cannot tell.
int AdvCmd_get_texture_memory(AdvContext* c, const AdvArgs&) {
  return AdvResult(AdvScriptOf(c), gKiv.Kiv3DIs() ? gKiv.KivGetAvailableTextureMem() & 0xFFFF : 0);
}

int AdvCmd_get_display_mode(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t field = args[0], adapter = args[1];
  if (!gKiv.Kiv3DIs()) return AdvResult(s, 0);
  if (field == 0) return AdvResult(s, AdvToolbox()->DisplayCount());
  AdvDisplayMode m{};
  if (field < 1 || field > 3 || !AdvToolbox()->DisplayMode(adapter, &m)) return AdvResult(s, 0);
  return AdvResult(s, field == 1 ? m.width : field == 2 ? m.height : m.refresh);
}

int AdvCmd_get_memory_status(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t field = args[0], var = args[1];
  AdvMemoryInfo m{};
  uint64_t v = 0;
  if (AdvToolbox()->MemoryStatus(&m)) {
    switch (field) {
      case 0: v = m.loadPercent; break;  // through the MiB shift as well, as scripts know it
      case 1: v = m.totalPhys; break;
      case 2: v = m.availPhys; break;
      case 3: v = m.totalPage; break;
      case 4: v = m.availPage; break;
      case 5: v = m.totalVirtual; break;
      case 6: v = m.availVirtual; break;
      case 7: v = m.availExtended; break;
      default: break;
    }
  }
  return MiB(s, v, var, "get_memory_status : temp variable out of range %d");
}

int AdvCmd_get_disk_free_space(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t field = args[0], var = args[1];
  uint64_t d[3] = {0, 0, 0};
  uint64_t v = 0;
  if (field >= 0 && field <= 2 && AdvToolbox()->DiskFree(AdvBoot().saveFolder, d)) v = d[field];
  return MiB(s, v, var, "get_disk_free_space : temp variable out of range %d");
}

int AdvCmd_get_os_version(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t field = args[0];
  // A fixed desktop version: major 6, minor 2, build 9200, platform 2, workstation.
  static const int32_t kFields[8] = {6, 2, 9200, 2, 0, 2, 0, 1};
  return AdvResult(s, field >= 0 && field < 8 ? kFields[field] : 0);
}

int AdvCmd_gesture_call_set(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t code = args[0], address = args[1];
  if (code < 3 || code > 7) {
    AdvLogError(s, SJIS("gesture_call_set : 未定義コード[%d]"), code);
    return AdvResult(s, 0);
  }
  gGesture.points[code] = address;
  gKiv.KivSetGesture(reinterpret_cast<intptr_t>(&GestureReported));
  return AdvResult(s, 1);
}

int AdvCmd_gesture_call_reset(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t code = args[0];
  if (code < 3 || code > 7) {
    AdvLogError(s, SJIS("gesture_call_reset : 未定義コード[%d]"), code);
    return AdvResult(s, 0);
  }
  gGesture.points[code] = 0;
  return AdvResult(s, 1);
}

void AdvGestureHook(AdvScript* s, const uint8_t record[48]) {
  std::memcpy(gGesture.last, record, sizeof gGesture.last);
  uint32_t id = Le32(record + 8);
  if (id >= 11 || gGesture.points[id] == 0) return;
  uint64_t pc = uint64_t(s->vm.labelOrigin) + uint32_t(gGesture.points[id]);
  if (pc + 4 > s->vm.size || pc % 4 != 0) {
    AdvLogError(s, "[%d]gesture point outside the code", s->vm.pc);
    return;
  }
  if (!AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_CONTINUE)) return;
  s->vm.pc = uint32_t(pc);
}

void AdvGestureDeliver(AdvScript* s) {
  std::vector<KivGesture> ready;
  {
    std::lock_guard<std::mutex> g(gGestureMu);
    if (gGesture.reported.empty()) return;
    ready.swap(gGesture.reported);
  }
  for (const KivGesture& r : ready) {
    uint8_t bytes[48];
    static_assert(sizeof r == sizeof bytes);
    std::memcpy(bytes, &r, sizeof bytes);
    AdvGestureHook(s, bytes);
  }
}

int AdvCmd_get_gesture_info(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t field = args[0];
  const uint8_t* g = gGesture.last;
  uint32_t id = Le32(g + 8);
  int32_t x = Le16(g + 16), y = Le16(g + 18);
  int32_t a = int32_t(Le32(g + 32));
  int32_t rect[4] = {0, 0, 0, 0};
  if (field >= 0 && field <= 2) AdvToolbox()->MonitorAt(x, y, rect);
  int32_t v = 0;
  switch (field) {
    case 0: v = (id == 3 || id == 4 || id == 6) ? int32_t(uint32_t(a) - uint32_t(rect[0])) : a; break;
    case 1: v = id == 7 ? int16_t(uint16_t(a)) - rect[0] : x; break;
    case 2: v = id == 7 ? int16_t(uint16_t(uint32_t(a) >> 16)) - rect[1] : y; break;
    case 3: v = int32_t(Le32(g + 24)); break;
    case 4: v = int32_t(Le32(g + 20)); break;
    default: break;
  }
  return AdvResult(s, v);
}

// Commands that answer one library call: name, trace (the answer first), the call.
#define ADV_ENV_GETTERS(X)                                                                          \
  X(is_touch_mode, nullptr, gKiv.KivIsTouchMode())                                                  \
  X(is_3d, nullptr, gKiv.Kiv3DIs())                                                                 \
  X(get_change_window_mode_time, "get_change_window_mode_time %d", gKiv.KivGetChangeWindowModeTime())

ADV_ENV_GETTERS(ADV_PASS_GETTER)
