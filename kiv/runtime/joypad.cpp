// The joypad: the window thread reads the first game controller from the host
// after each pump (hot-plug included); the game thread turns the snapshot into
// the frame's joypad words.
#include <cstdlib>
#include <mutex>

#include "core_record.h"
#include "debug_internal.h"
#include "kiv_debug.h"
#include "input_internal.h"

namespace {

// Guards only g_pad. It is held just long enough to copy the struct, so neither the host read nor
// the decoding of the bits keeps the other thread waiting.
std::mutex g_padMu;
plat::HostPad g_pad;         // window thread's snapshot (under g_padMu)
bool g_padOpen = false;      // window thread
// Game thread.
uint32_t g_joyNow = 0, g_joyBefore = 0, g_joyPushed = 0, g_joyHeld = 0, g_joyReleased = 0;

constexpr int32_t kAxisThreshold = 800;  // of +-1000

// The negative range is one larger than the positive, so each side has its own divisor and both
// ends reach exactly 1000 in size. Division truncates: 26246 gives 800 and does not pass the
// strict threshold, 26247 gives 801 and does.
int32_t Scale1000(int16_t v) { return static_cast<int32_t>(v) * 1000 / (v < 0 ? 32768 : 32767); }

}  // namespace

uint32_t KivJoyBits(const plat::HostPad& pad) {
  if (!pad.connected) return 0;
  uint32_t bits = 0;
  const int32_t x = Scale1000(pad.axes[plat::kPadLX]), y = Scale1000(pad.axes[plat::kPadLY]);
  const uint32_t b = pad.buttons;
  // Negative y is up. Stick and direction pad share one bit per direction, so opposite bits can be
  // set together when the two disagree.
  if (y < -kAxisThreshold || (b & (1u << plat::kPadUp))) bits |= 1u;
  if (y > kAxisThreshold || (b & (1u << plat::kPadDown))) bits |= 2u;
  if (x < -kAxisThreshold || (b & (1u << plat::kPadLeft))) bits |= 4u;
  if (x > kAxisThreshold || (b & (1u << plat::kPadRight))) bits |= 8u;
  // Buttons 1-12.
  static const int kOrder[10] = {plat::kPadA,         plat::kPadB,    plat::kPadX,     plat::kPadY,
                                 plat::kPadLeftShoulder, plat::kPadRightShoulder, plat::kPadBack,
                                 plat::kPadStart,     plat::kPadLeftStick, plat::kPadRightStick};
  // The table's order fixes the bits: A becomes 0x10 and the right stick button 0x2000, which
  // leaves 0x4000 and 0x8000 for the triggers.
  for (int i = 0; i < 10; ++i)
    if (b & (1u << kOrder[i])) bits |= 0x10u << i;
  // The triggers count as buttons 11 and 12 when pressed past 30 of 255.
  if (pad.axes[plat::kPadLT] >= 30 * 128) bits |= 0x10u << 10;
  if (pad.axes[plat::kPadRT] >= 30 * 128) bits |= 0x10u << 11;
  return bits;
}

KivPadState KivPadStateFrom(const plat::HostPad& pad) {
  KivPadState s{};
  if (!pad.connected) return s;
  struct Map {
    int from;
    uint16_t to;
  };
  static const Map kMap[] = {
      {plat::kPadUp, KIV_PAD_DPAD_UP},        {plat::kPadDown, KIV_PAD_DPAD_DOWN},
      {plat::kPadLeft, KIV_PAD_DPAD_LEFT},    {plat::kPadRight, KIV_PAD_DPAD_RIGHT},
      {plat::kPadStart, KIV_PAD_START},       {plat::kPadBack, KIV_PAD_BACK},
      {plat::kPadLeftStick, KIV_PAD_LEFT_THUMB}, {plat::kPadRightStick, KIV_PAD_RIGHT_THUMB},
      {plat::kPadLeftShoulder, KIV_PAD_LEFT_SHOULDER}, {plat::kPadRightShoulder, KIV_PAD_RIGHT_SHOULDER},
      {plat::kPadA, KIV_PAD_A},               {plat::kPadB, KIV_PAD_B},
      {plat::kPadX, KIV_PAD_X},               {plat::kPadY, KIV_PAD_Y},
  };
  for (const Map& m : kMap)
    if (pad.buttons & (1u << m.from)) s.buttons |= m.to;
  // Triggers 0..32767 -> 0..255; sticks with up positive.
  auto trig = [](int16_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v * 255 / 32767); };
  // -32768 has no positive counterpart in 16 bits. Negating it plainly would wrap and turn full up
  // into full down, so it becomes 32767.
  auto flip = [](int16_t v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); };
  s.leftTrigger = trig(pad.axes[plat::kPadLT]);
  s.rightTrigger = trig(pad.axes[plat::kPadRT]);
  s.thumbLX = pad.axes[plat::kPadLX];
  s.thumbLY = flip(pad.axes[plat::kPadLY]);
  s.thumbRX = pad.axes[plat::kPadRX];
  s.thumbRY = flip(pad.axes[plat::kPadRY]);
  return s;
}

// Compares this frame's bits with the last frame's. With 0x12 before and 0x11 now, held is 0x10,
// pushed 0x01 and released 0x02. A second call in the same frame would turn a fresh push into a
// hold.
void KivJoyPadUpdate() {
  plat::HostPad pad;
  {
    std::lock_guard<std::mutex> g(g_padMu);
    pad = g_pad;
  }
  const uint32_t now = KivJoyBits(pad);
  // The old word must be saved before g_joyNow is overwritten, or no change would be seen.
  g_joyBefore = g_joyNow;
  g_joyNow = now;
  g_joyHeld = now & g_joyBefore;
  g_joyReleased = g_joyBefore & ~now;
  g_joyPushed = now & ~g_joyBefore;
}

// g_joyNow is kept, so a button still down reads as held in the next update, not as a new push.
void KivJoyPadClear() { g_joyPushed = g_joyHeld = g_joyReleased = 0; }

// Unlike KivJoyPadClear this also forgets which buttons are down, so one still pressed counts as a
// new push after the next snapshot.
void KivJoyPadReset() {
  g_joyNow = g_joyBefore = g_joyPushed = g_joyHeld = g_joyReleased = 0;
  std::lock_guard<std::mutex> g(g_padMu);
  g_pad = plat::HostPad{};
}

void KivJoyPadSnapshot() {
  if (!g_core || !g_core->host) return;
  plat::HostPad pad;
  g_core->host->PadRead(&pad);
  std::lock_guard<std::mutex> g(g_padMu);
  g_pad = pad;
}

uint32_t KivInputGetJoyPush(void) { return g_joyPushed; }
// Holds only buttons that were also down in the previous frame. A caller that wants every button
// now down must combine it with the push word.
uint32_t KivInputGetJoyOn(void) { return g_joyHeld; }
uint32_t KivInputGetJoyPull(void) { return g_joyReleased; }
uint32_t KivInputGetJoyOnEx(void) { return 0; }

int KivDxInputInit(void*, void*, void*) {
  if (!g_core || !g_core->host) return 0;
  if (g_padOpen) {
    KivDebugPrintf(0, nullptr, "KivDxInputInit: lpInput != null");
    return 0;
  }
  // The mapping database: KIV_PAD_MAPPINGS, else gamecontrollerdb.txt beside
  // the program (either may be missing).
  std::string mappings;
  if (const char* env = std::getenv("KIV_PAD_MAPPINGS"); env && *env) mappings = env;
  else mappings = std::string(KivCoreExeFolder()) + "gamecontrollerdb.txt";
  // A failed open leaves the flag false, so a later call may try again.
  g_padOpen = g_core->host->PadOpen(mappings.c_str());
  return 1;  // no pad is no error
}

int KivJoyPadInit(void) { return KivDxInputInit(KivGetWindowHandle(), KivGetInstanceHandle(), nullptr); }

void KivJoyPadUninit(void) {
  if (g_core && g_core->host) g_core->host->PadClose();
  g_padOpen = false;
  KivJoyPadReset();
}

// Reads the latest snapshot, not the frame's words, so it can be ahead of the push and hold words.
// A null out still gets the connection result.
int KivInputGetPadState(KivPadState* out) {
  plat::HostPad pad;
  {
    std::lock_guard<std::mutex> g(g_padMu);
    pad = g_pad;
  }
  if (out) *out = KivPadStateFrom(pad);
  return pad.connected ? 1 : 0;
}
