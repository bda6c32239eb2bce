// Keyboard and mouse: the window thread keeps the keys' state and the pointer
// position as it sees the system's events; the game thread turns them into the
// frame's key words, mouse position, move and wheel (KivInputUpdate).
#include <atomic>

#include "core_record.h"
#include "input_internal.h"
#include "kiv_time.h"
#include "platform/clock.h"
#include "window_internal.h"

namespace {

// ---- window thread's view (read by the game thread) ----
std::atomic<uint32_t> g_rawKeys{0};       // key bits down now
// Keys pressed since the last update: a key pressed and released again between two frames still
// counts as down in the next one, so its push is not lost.
std::atomic<uint32_t> g_tappedKeys{0};
std::atomic<int32_t> g_clientX{-100000}, g_clientY{-100000};  // pointer in client pixels

// ---- game thread ----
KivKeyWords g_keys;
int32_t g_mouseX = -1, g_mouseY = -1, g_moveX = 0, g_moveY = 0;
int16_t g_wheel = 0;
uint32_t g_cancelKeys = 0, g_cancelRequest = 0;

// Letter keys down now (bit 0 'a' .. bit 25 'z'), for the debug inspectors.
std::atomic<uint32_t> g_letters{0};

// The key bit of a key number (0 for keys without one).
uint32_t KeyBit(int32_t key) {
  if (key >= plat::kHostKeyF1 && key < plat::kHostKeyF1 + 12) return 0x800u << (key - plat::kHostKeyF1);
  switch (key) {
    case plat::kHostKeyEscape: return KIV_KEY_ESCAPE;
    case plat::kHostKeySpace: return KIV_KEY_SPACE;
    case plat::kHostKeyReturn:
    case plat::kHostKeyKpEnter: return KIV_KEY_ENTER;
    case plat::kHostKeyLCtrl:
    case plat::kHostKeyRCtrl: return KIV_KEY_CTRL;
    case plat::kHostKeyLShift:
    case plat::kHostKeyRShift: return KIV_KEY_SHIFT;
    case plat::kHostKeyLAlt:
    case plat::kHostKeyRAlt: return KIV_KEY_ALT;
    case plat::kHostKeyTab: return KIV_KEY_TAB;
    case plat::kHostKeyUp: return KIV_KEY_UP;
    case plat::kHostKeyDown: return KIV_KEY_DOWN;
    case plat::kHostKeyLeft: return KIV_KEY_LEFT;
    case plat::kHostKeyRight: return KIV_KEY_RIGHT;
    case 'y': return KIV_KEY_Y;
    case 'n': return KIV_KEY_N;
    case 'z': return KIV_KEY_Z;
    case 'x': return KIV_KEY_X;
    case 'c': return KIV_KEY_C;
    default: return 0;
  }
}

uint32_t ButtonBit(int32_t button) {
  return button == 1 ? KIV_KEY_LBUTTON : button == 3 ? KIV_KEY_RBUTTON : button == 2 ? KIV_KEY_MBUTTON : 0;
}

void SetRaw(uint32_t bit, bool down) {
  if (!bit) return;
  if (down) g_rawKeys.fetch_or(bit);
  else g_rawKeys.fetch_and(~bit);
}

void ApplyCancel() {
  g_keys.held &= ~g_cancelKeys;
  g_keys.pushed &= ~g_cancelKeys;
  g_keys.released &= ~g_cancelKeys;
  g_keys.repeat &= ~g_cancelKeys;
  g_keys.request &= ~g_cancelRequest;
  if (g_cancelRequest & 0x10u) g_wheel = 0;
}

// One axis of the mapped position: -1 far outside, move 0 when -1.
void Axis(int32_t v, int32_t* pos, int32_t* move) {
  if (v == -1) {
    *move = 0;
  } else {
    *move = v - *pos;
  }
  *pos = v;
}

// A scripted event on the window thread while the game thread waits for the
// frame's lines: handled at once, except the close and quit requests, which
// may end the game and so wait for the game thread: they are queued for the
// window thread's next pump.
void PlayScriptEvent(void* ctx, const plat::HostEvent& ev) {
  if (ev.type == plat::HostEventType::Close || ev.type == plat::HostEventType::Quit) {
    if (g_core && g_core->host) g_core->host->Inject(ev);
    return;
  }
  KivWindowHostEvent(ctx, ev);
}

void PlayScriptFrame(void* arg) {
  if (!g_core || !g_core->host) return;
  const auto frame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  g_core->host->InputScriptFrame(frame, PlayScriptEvent, nullptr);
  KivJoyPadSnapshot();
}

}  // namespace

// ---- pure parts ---------------------------------------------------------------

void KivKeyWordsUpdate(KivKeyWords* w, uint32_t raw, uint32_t* touchBits, bool inClient, uint32_t now,
                       int16_t* wheel) {
  if (*touchBits & KIV_TOUCH_POINT0) raw |= 0x40800000u;
  if (*touchBits & KIV_TOUCH_RIGHT) {
    raw |= KIV_KEY_ESCAPE;
    *touchBits &= ~KIV_TOUCH_RIGHT;
  }
  raw |= w->pushed & 0x3800000u;
  w->before = w->now;
  w->now = raw;
  w->released = w->before & ~w->now;
  w->held = w->now & w->before;
  w->pushed = w->now & ~w->before;
  w->repeat = 0;
  if (w->pushed) {
    w->repeatKeys = w->pushed;
    w->repeatStart = now;
  } else if ((w->repeatKeys & w->held) == 0) {
    w->repeatKeys = 0;
  } else if (now - w->repeatStart > KIV_KEY_REPEAT_MS) {
    w->repeat = w->repeatKeys;
  }
  if (!inClient) {
    w->pushed &= KIV_KEY_CLICK_MASK;
    *wheel = 0;
  }
}

void KivMouseMap(const KivScreenGeometry& g, int32_t cx, int32_t cy, int32_t* x, int32_t* y) {
  float fx, fy;
  if (g.fullScreen) {
    const int32_t rw = g.aspect.right - g.aspect.left, rh = g.aspect.bottom - g.aspect.top;
    fx = rw > 0 ? static_cast<float>(cx - g.aspect.left) * (static_cast<float>(g.virtualW) / static_cast<float>(rw)) : -1e9f;
    fy = rh > 0 ? static_cast<float>(cy - g.aspect.top) * (static_cast<float>(g.virtualH) / static_cast<float>(rh)) : -1e9f;
  } else {
    fx = g.windowW > 0 ? static_cast<float>(cx) * (static_cast<float>(g.virtualW) / static_cast<float>(g.windowW)) : -1e9f;
    fy = g.windowH > 0 ? static_cast<float>(cy) * (static_cast<float>(g.virtualH) / static_cast<float>(g.windowH)) : -1e9f;
  }
  auto fit = [](float f, int32_t virt) -> int32_t {
    // Compare in float first: a huge product never reaches the integer cast.
    if (!(f < static_cast<float>(virt)) || !(f > -static_cast<float>(virt) - 1.0f)) return -1;
    const auto v = static_cast<int32_t>(f);  // toward zero
    return v >= virt || v < -virt ? -1 : v;
  };
  *x = fit(fx, g.virtualW);
  *y = fit(fy, g.virtualH);
}

bool KivMouseInClient(const KivScreenGeometry& g, int32_t cx, int32_t cy) {
  if (g.fullScreen)
    return cx >= g.aspect.left && cx <= g.aspect.right && cy >= g.aspect.top && cy <= g.aspect.bottom;
  return cx >= 0 && cx <= g.windowW && cy >= 0 && cy <= g.windowH;
}

void KivMouseUnmap(const KivScreenGeometry& g, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
  // The products in float, truncated; a position no window can hold (or a
  // geometry without a size) is held at +-2^30 rather than overflowing.
  auto client = [](int32_t v, int32_t virt, int32_t span, int32_t origin) -> int32_t {
    const float f = static_cast<float>(v) / static_cast<float>(virt) * static_cast<float>(span);
    constexpr float kLimit = 1073741824.0f;
    const int32_t t = !(f == f) ? 0 : f >= kLimit ? (1 << 30) : f <= -kLimit ? -(1 << 30) : static_cast<int32_t>(f);
    return static_cast<int32_t>(static_cast<int64_t>(t) + origin);
  };
  if (g.fullScreen) {
    const int32_t rw = g.aspect.right - g.aspect.left, rh = g.aspect.bottom - g.aspect.top;
    *cx = client(x, g.virtualW, rw, g.aspect.left);
    *cy = client(y, g.virtualH, rh, g.aspect.top);
  } else {
    *cx = client(x, g.virtualW, g.windowW, 0);
    *cy = client(y, g.virtualH, g.windowH, 0);
  }
}

// ---- module life ----------------------------------------------------------------

KivScreenGeometry KivInputGeometry() {
  KivScreenGeometry g;
  const KivSystemParameters* p = KivCoreParams();
  if (!p) return g;
  // A tiled window shows the picture as full screen does: placed by the aspect mode.
  g.fullScreen = KivCheckWindowMode() != 0 || KivWindowTiled(nullptr, nullptr, nullptr);
  g.windowW = __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED);
  g.windowH = __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED);
  g.virtualW = p->virtualWidth;
  g.virtualH = p->virtualHeight;
  g.aspect = KivWindowAspectRect();
  return g;
}

void KivInputInit() {
  g_keys = KivKeyWords{};
  g_mouseX = g_mouseY = -1;
  g_moveX = g_moveY = 0;
  g_wheel = 0;
  g_cancelKeys = g_cancelRequest = 0;
  g_rawKeys.store(0);
  g_tappedKeys.store(0);
  g_clientX.store(-100000);
  g_clientY.store(-100000);
  KivJoyPadReset();
  KivTouchReset();
  KivCursorInit();
  KivJoyPadInit();
}

void KivInputUninit() {
  KivJoyPadUninit();
  KivCursorUninit();
}

void KivInputUpdate() {
  if (!KivCoreExists()) return;
  if (!KivCoreIsActive() || KivCoreIsMinimised()) {
    KivJoyPadClear();
    g_mouseX = g_mouseY = -1;
    g_moveX = g_moveY = 0;
    g_wheel = 0;
    g_keys.pushed = g_keys.held = g_keys.released = g_keys.repeat = 0;
    return;
  }
  const KivScreenGeometry geo = KivInputGeometry();
  const int32_t cx = g_clientX.load(), cy = g_clientY.load();
  int32_t x = -1, y = -1;
  KivMouseMap(geo, cx, cy, &x, &y);
  Axis(x, &g_mouseX, &g_moveX);
  Axis(y, &g_mouseY, &g_moveY);
  uint32_t touch = KivTouchBits();
  const bool hadRight = (touch & KIV_TOUCH_RIGHT) != 0;
  KivKeyWordsUpdate(&g_keys, g_rawKeys.load() | g_tappedKeys.exchange(0), &touch, KivMouseInClient(geo, cx, cy), KivtimeGetTime(), &g_wheel);
  if (hadRight) KivTouchClearRight();
  KivJoyPadUpdate();
  ApplyCancel();
}

void KivInputEvent(uint32_t event, intptr_t value) {
  switch (event) {
    case 0: KivInputClear(); break;
    case KIV_INPUT_LDBLCLK:
    case KIV_INPUT_RDBLCLK:
    case KIV_INPUT_MDBLCLK:
    case KIV_INPUT_MODE_TOGGLE: g_keys.request |= event; break;
    case KIV_INPUT_WHEEL: g_wheel = static_cast<int16_t>(value); break;
    case KIV_INPUT_LBUTTON:
    case KIV_INPUT_RBUTTON:
    case KIV_INPUT_MBUTTON: g_keys.pushed |= event; break;
    default: break;
  }
}

void KivInputEndFrame() {
  g_wheel = 0;
  g_keys.request = 0;
}

void KivInputOnHostEvent(const plat::HostEvent& ev) {
  using T = plat::HostEventType;
  switch (ev.type) {
    case T::Key:
      SetRaw(KeyBit(ev.key), ev.down);
      // A chord with Alt (Alt+Enter, Alt+F4) is the window's, not the game's key.
      if (ev.down && !(ev.mod & plat::kHostModAlt)) g_tappedKeys.fetch_or(KeyBit(ev.key));
      if (ev.key >= 'a' && ev.key <= 'z') {
        if (ev.down) g_letters.fetch_or(1u << (ev.key - 'a'));
        else g_letters.fetch_and(~(1u << (ev.key - 'a')));
      }
      break;
    case T::MouseButton:
      g_clientX.store(ev.x);
      g_clientY.store(ev.y);
      if (!(ev.fromTouch && ev.button == 3)) SetRaw(ButtonBit(ev.button), ev.down);
      break;
    case T::MouseMove:
      g_clientX.store(ev.x);
      g_clientY.store(ev.y);
      if (g_core && g_core->movie.load()) {
        KivCursorShow(0);
      } else {
        KivCursorShow(1);
        KivCursorRestartAutoHide();
      }
      break;
    case T::Leave:
      if (ev.x != 0 || ev.y != 0) {
        g_clientX.store(ev.x);
        g_clientY.store(ev.y);
      } else {
        g_clientX.store(-100000);
        g_clientY.store(-100000);
      }
      KivCursorShow(1);
      break;
    case T::Touch:
      KivGestureOnTouch(ev);
      if (KivTouchOnEvent(ev)) {
        g_clientX.store(ev.x);
        g_clientY.store(ev.y);
      }
      break;
    case T::FocusLost:
      g_rawKeys.store(0);
      g_tappedKeys.store(0);
      break;
    default: break;
  }
}

bool KivInputCursorInClient() { return KivMouseInClient(KivInputGeometry(), g_clientX.load(), g_clientY.load()); }

void KivInputWindowTick() {
  KivJoyPadSnapshot();
  KivCursorTick(plat::NowMs(), KivInputCursorInClient());
}

void KivInputScriptFrame(uint32_t frame) {
  if (!g_core || !g_core->host || !g_core->host->HasInputScript()) return;
  KivSendWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&PlayScriptFrame),
                       static_cast<intptr_t>(frame));
}

// ---- exports ----------------------------------------------------------------------

uint32_t KivInputGetKeyPush(void) { return g_keys.pushed; }
uint32_t KivInputGetKeyOn(void) { return g_keys.held; }
uint32_t KivInputGetKeyPull(void) { return g_keys.released; }
uint32_t KivInputGetKeyOnEx(void) { return g_keys.repeat; }
uint32_t KivInputLettersDown() { return g_letters.load(); }
uint32_t KivInputGetKeyEx(void) { return g_keys.request; }
uint32_t KivInputSetKeyPush(uint32_t bits) {
  g_keys.pushed |= bits;
  return bits;
}
uint32_t KivInputSetKeyOn(uint32_t bits) {
  g_keys.held |= bits;
  return bits;
}
uint32_t KivInputSetKeyPull(uint32_t bits) {
  g_keys.released |= bits;
  return bits;
}
void KivInputClear(void) {
  KivJoyPadClear();
  g_keys.pushed = g_keys.held = g_keys.released = g_keys.repeat = 0;
}
void KivInputKeyRepeatClear(void) { g_keys.repeat = g_keys.repeatKeys = 0; }
void KivInputKeyCancel(uint32_t keyMask, uint32_t requestMask) {
  g_cancelKeys = keyMask;
  g_cancelRequest = requestMask;
  ApplyCancel();
}
int32_t KivInputGetMouseX(void) { return g_mouseX; }
int32_t KivInputGetMouseY(void) { return g_mouseY; }
int32_t KivInputGetMouseMoveX(void) { return g_moveX; }
int32_t KivInputGetMouseMoveY(void) { return g_moveY; }
int16_t KivInputGetWheel(void) { return g_wheel; }

// Sets the mouse words after KivCursorSetPos (cursor.cpp).
void KivInputSetMousePos(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  g_mouseX = x;
  g_mouseY = y;
  g_clientX.store(cx);
  g_clientY.store(cy);
}
