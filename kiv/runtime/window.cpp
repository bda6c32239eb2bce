// Window and screen modes: full screen as a borderless window covering one
// display, the virtual screen placed in it by the aspect mode; the windowed
// client size that keeps the virtual aspect; the frame drag; the fixed
// desktop; the window position queries.
//
// Requests are posted to the game thread, which forwards them to the window
// thread under the render lock with the work thread held (thread.cpp); the
// handlers below run there.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "core_record.h"
#include "input_internal.h"
#include "kiv_window.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"
#include "memory_internal.h"
#include "window_internal.h"

namespace {

// Upper bound for a client side, shared by the clamp, the host's size limits and the fixed desktop
// size.
constexpr int32_t kMaxClient = 16384;
// System resizes this soon after a mode switch are the switch's own echoes.
constexpr uint32_t kModeSettleMs = 300;

// While set, the fixed size stands in for the real desktop in the queries below, and
// KivWindowOnResized pushes the window back to it.
std::atomic<int> g_fixed{0};
std::atomic<int32_t> g_fixedW{1280}, g_fixedH{720};

std::mutex g_mu;            // the rectangles below
KivRect g_aspect{0, 0, 0, 0};  // full screen: where the picture lies
KivRect g_monitor{0, 0, 0, 0};
int g_monitorIndex = 0;
plat::HostRect g_saved;     // the window before full screen
// Cached by RefreshBorders so that Frame can give the frame widths without calling the host.
std::atomic<int32_t> g_borderL{0}, g_borderT{0}, g_borderR{0}, g_borderB{0};
// The client size the window really has (the system's last word; 0 before it spoke): a tiling
// window manager gives the window its tile, whatever size was asked.
std::atomic<int32_t> g_clientW{0}, g_clientH{0};
// The time of the last mode switch; it means something only once g_modeChanged is true, so its
// starting 0 is not taken for a switch.
std::atomic<uint32_t> g_modeChangeAt{0};
std::atomic<bool> g_modeChanged{false};

KivSystemParameters* P() { return KivCoreParams(); }

// Without a host the last known borders stay in place.
void RefreshBorders() {
  if (!g_core || !g_core->host) return;
  int32_t t = 0, l = 0, b = 0, r = 0;
  g_core->host->FrameBorders(&t, &l, &b, &r);
  g_borderT.store(t);
  g_borderL.store(l);
  g_borderB.store(b);
  g_borderR.store(r);
}

KivFrameSize Frame() {
  KivFrameSize f;
  f.left = g_borderL.load();
  f.top = g_borderT.load();
  f.right = g_borderR.load();
  f.bottom = g_borderB.load();
  return f;
}

void RefreshDesktop() {
  if (g_core && g_core->host) g_core->host->Desktop(&g_core->desktop, &g_core->virtualDesktop);
}

// Undoes the packing of KivWindowSetPos: x in the upper 32 bits, y in the lower. Going through
// uint32_t brings negative values back, so 0xFFFFFFFB in the upper half is x = -5.
void SetPosJob(void* arg) {
  if (!g_core || !g_core->host) return;
  const auto packed = reinterpret_cast<uintptr_t>(arg);
  g_core->host->SetWindowPos(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
                             static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

// The frame drag's limits: at least a quarter of the virtual screen (client
// sizes); no upper limit of its own, so that a requested size is given whole
// (KivWindowClientSize keeps it within the display).
void SetWindowedLimits(const KivSystemParameters& p) {
  // Without this style bit the host's limits are left as they are.
  if (g_core && g_core->host && (p.windowStyle & 0x00040000u))
    g_core->host->SetMinMaxSize(p.virtualWidth / 4, p.virtualHeight / 4, kMaxClient, kMaxClient);
}

// A client that would not fit the display the window is on (with its frame)
// is scaled down, keeping its aspect, to the largest that fits.
void FitDisplay(const KivSystemParameters& p, int32_t* w, int32_t* h) {
  // The display is looked up at the middle of the wanted client area, not at its corner.
  KivRect mon{};
  KivGetMonitorRect(p.windowX + *w / 2, p.windowY + *h / 2, &mon);
  const KivFrameSize f = Frame();
  const int32_t roomW = mon.right - mon.left - f.left - f.right, roomH = mon.bottom - mon.top - f.top - f.bottom;
  if (roomW < 1 || roomH < 1 || (*w <= roomW && *h <= roomH)) return;
  // The smaller of the two factors makes both sides fit: 3840x1440 in a room of 1920x1080 gives
  // 0.5 and 0.75, so 1920x720 is taken.
  const double scale = std::min(static_cast<double>(roomW) / *w, static_cast<double>(roomH) / *h);
  const int32_t fw = std::max<int32_t>(1, static_cast<int32_t>(*w * scale));
  const int32_t fh = std::max<int32_t>(1, static_cast<int32_t>(*h * scale));
  plat::Log(plat::LogLevel::Info, "window size %dx%d does not fit the display (%dx%d); %dx%d taken", *w, *h, roomW,
            roomH, fw, fh);
  *w = fw;
  *h = fh;
}

// The gate for requests and mode switches: there must be a core, it must be marked running, and
// the system must not be ending.
bool Running() { return g_core && g_core->running.load() != 0 && !IsSystemEnd(); }

// A size the window is asked to take is taken to be its size until the system says otherwise
// (a Resized event).
void NoteClientAsked(int32_t w, int32_t h) {
  g_clientW.store(w);
  g_clientH.store(h);
}

}  // namespace

// ---- pure parts ---------------------------------------------------------------

bool KivAspectPlacement(int32_t mw, int32_t mh, int32_t vw, int32_t vh, int32_t mode, KivRect* rect) {
  // On false, for an empty virtual screen or an unknown mode, rect is left untouched.
  // KivWindowAspect relies on this to keep its former rectangle, while other callers put in the
  // whole area.
  if (vw <= 0 || vh <= 0) return false;
  int32_t w = 0, h = 0;
  switch (mode) {
    // Stretches the picture over the whole area without regard to aspect.
    case 0: *rect = KivRect{0, 0, mw, mh}; return true;
    // Centres the picture at its own size. If the area is smaller, the rectangle reaches outside
    // it: a width of 1280 for a virtual 1920 puts left at -320.
    case 2: {
      const int32_t left = (mw - vw) / 2, top = (mh - vh) / 2;
      *rect = KivRect{left, top, left + vw, top + vh};
      return true;
    }
    // Both modes scale with the aspect kept: 1 keeps the whole picture inside and leaves bars, 3
    // covers the whole area and lets the picture run over the edges.
    case 1:
    case 3: {
      int32_t a = vw, b = vh;
      // Euclid's algorithm: 1280 and 720 end with a = 80, which makes the reduced ratio 16:9.
      while (b) {
        const int32_t t = a % b;
        a = b;
        b = t;
      }
      const int64_t g = a;
      const int64_t wg = vw / g, hg = vh / g;
      // Fit to width, fit to height.
      const int64_t fwH = vh + static_cast<int64_t>(static_cast<double>(mw - vw) / static_cast<double>(wg) *
                                                    static_cast<double>(hg));
      const int64_t fhW = vw + static_cast<int64_t>(static_cast<double>(mh - vh) / static_cast<double>(hg) *
                                                    static_cast<double>(wg));
      // Virtual 1280x720 on 1920x1200 gives fwH = 720 + 640 / 16 * 9 = 1080 and fhW = 2133. Mode 1
      // fits to width, as 1080 is not above 1200, and takes 1920x1080; mode 3 fits to height and
      // takes 2133x1200.
      const bool toHeight = mode == 1 ? fwH > mh : fwH < mh;
      w = toHeight ? static_cast<int32_t>(fhW) : mw;
      h = toHeight ? mh : static_cast<int32_t>(fwH);
      // The shift rounds towards minus infinity, also for a picture wider than the area: (1920 -
      // 2133) >> 1 is -107. In mode 1 the same example has top = 60.
      const int32_t left = (mw - w) >> 1, top = (mh - h) >> 1;
      *rect = KivRect{left, top, left + w, top + h};
      return true;
    }
    default: return false;
  }
}

// The fraction is cut off, so a small width can give 0 and the caller has to guard against it. For
// 1280x720 a width of 1920 gives 1080.
int32_t KivWindowHeightFor(int32_t width, int32_t vw, int32_t vh) {
  if (vw <= 0) return width;
  return static_cast<int32_t>(static_cast<float>(vh) / static_cast<float>(vw) * static_cast<float>(width));
}

// Corrects a dragged window rectangle so that the client area inside the frame has the virtual
// aspect. r includes the frame, so the borders come off before scaling and go back on in W and H.
// An unknown edge or an empty virtual screen leaves r alone.
void KivWindowSizingRect(int32_t edge, const KivFrameSize& f, int32_t vw, int32_t vh, KivRect* r) {
  if (vw <= 0 || vh <= 0) return;
  const int32_t dragW = r->right - r->left, dragH = r->bottom - r->top;
  const int32_t w = static_cast<int32_t>(static_cast<float>(vw) / static_cast<float>(vh) *
                                         static_cast<float>(dragH - f.top - f.bottom));
  const int32_t h = static_cast<int32_t>(static_cast<float>(vh) / static_cast<float>(vw) *
                                         static_cast<float>(dragW - f.left - f.right));
  // W is the window width that suits the dragged height, H the height that suits the dragged
  // width; the edge decides which one is used.
  const int32_t W = w + f.left + f.right, H = h + f.top + f.bottom;
  const float ratio = static_cast<float>(vw) / static_cast<float>(vh);
  // A height of 0 would divide by zero; it counts as the right ratio instead.
  const float drag = dragH != 0 ? static_cast<float>(dragW) / static_cast<float>(dragH) : ratio;
  switch (edge) {
    // A side edge sets the width and the height follows at the bottom; a top or bottom edge sets
    // the height and the width follows at the right.
    case kKivEdgeLeft:
    case kKivEdgeRight: r->bottom = r->top + H; break;
    case kKivEdgeTop:
    case kKivEdgeBottom: r->right = r->left + W; break;
    // At a corner the rectangle's own shape decides: too narrow for the virtual ratio, and the
    // width follows the height, otherwise the height follows the width. The sides that move meet
    // at the dragged corner, so the opposite corner stays put.
    case kKivEdgeTopLeft:
      if (ratio > drag) r->left = r->right - W;
      else r->top = r->bottom - H;
      break;
    case kKivEdgeTopRight:
      if (ratio > drag) r->right = r->left + W;
      else r->top = r->bottom - H;
      break;
    case kKivEdgeBottomLeft:
      if (ratio > drag) r->left = r->right - W;
      else r->bottom = r->top + H;
      break;
    case kKivEdgeBottomRight:
      // Exactly the virtual ratio, or a height of 0, leaves the rectangle as dragged. Otherwise,
      // without a frame, 1600x720 for a virtual 1280x720 is too wide and becomes 1600x900.
      if (ratio == drag) break;
      if (ratio > drag) r->right = r->left + W;
      else r->bottom = r->top + H;
      break;
    default: break;
  }
}

// Each side is checked by itself and replaced by the virtual size, or by 1280 or 720 if that is
// out of range too. False reports that something was replaced.
bool KivWindowClampSize(int32_t* w, int32_t* h, int32_t vw, int32_t vh) {
  bool ok = true;
  if (*w < 1 || *w > kMaxClient) {
    plat::Log(plat::LogLevel::Error, "window width %d is unusable; %d taken", *w, vw);
    *w = vw > 0 && vw <= kMaxClient ? vw : 1280;
    ok = false;
  }
  if (*h < 1 || *h > kMaxClient) {
    plat::Log(plat::LogLevel::Error, "window height %d is unusable; %d taken", *h, vh);
    *h = vh > 0 && vh <= kMaxClient ? vh : 720;
    ok = false;
  }
  return ok;
}

// ---- internal -------------------------------------------------------------------

void KivWindowDesktop(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  // Sources in order: the fixed size, the core's stored desktop, the host asked directly while
  // there is no core. 1920x1080 is left if none of them answers.
  plat::HostRect d{0, 0, 1920, 1080};
  if (g_fixed.load()) {
    d = plat::HostRect{0, 0, g_fixedW.load(), g_fixedH.load()};
  } else if (g_core) {
    d = g_core->desktop;
  } else if (plat::Host* host = KivHostAcquire()) {
    host->Desktop(&d, nullptr);
  }
  // Callers may pass null for values they do not need.
  if (x) *x = d.x;
  if (y) *y = d.y;
  if (w) *w = d.w;
  if (h) *h = d.h;
}

int KivGetMonitorRect(int32_t x, int32_t y, KivRect* out) {
  plat::HostRect m{0, 0, 1920, 1080};
  int index = 0;
  if (g_core && g_core->host) index = g_core->host->MonitorAt(x, y, &m);
  // A fixed desktop replaces only the size; the origin and the index remain those of the display
  // found.
  if (g_fixed.load()) {
    m.w = g_fixedW.load();
    m.h = g_fixedH.load();
  }
  if (out) *out = KivRect{m.x, m.y, m.x + m.w, m.y + m.h};
  return index;
}

// With neither a fixed desktop nor a host the rectangle stays empty and no point lies on it. The
// right and bottom edges are outside: a 1920 wide display at 0 takes x from 0 to 1919.
bool KivWindowOnDisplay(int32_t x, int32_t y) {
  plat::HostRect m{0, 0, 0, 0};
  if (g_fixed.load()) KivWindowDesktop(&m.x, &m.y, &m.w, &m.h);
  else if (g_core && g_core->host) g_core->host->MonitorAt(x, y, &m);
  return x >= m.x && y >= m.y && x - m.x < m.w && y - m.y < m.h;
}

// Tells whether the windowed client really has another size than the one on record, and where the
// picture then lies in it. Outputs are written only on true, and each may be null.
bool KivWindowTiled(KivRect* aspect, int32_t* clientW, int32_t* clientH) {
  const KivSystemParameters* p = P();
  if (!p || KivCheckWindowMode()) return false;
  const int32_t cw = g_clientW.load(), ch = g_clientH.load();
  // Zero means the system has not given a size yet, so there is nothing to compare.
  if (cw <= 0 || ch <= 0) return false;
  if (cw == __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED) && ch == __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED))
    return false;
  // An unknown aspect mode falls back to filling the whole client area.
  KivRect r{0, 0, cw, ch};
  if (!KivAspectPlacement(cw, ch, p->virtualWidth, p->virtualHeight, __atomic_load_n(&p->aspectMode, __ATOMIC_RELAXED), &r))
    r = KivRect{0, 0, cw, ch};
  if (aspect) *aspect = r;
  if (clientW) *clientW = cw;
  if (clientH) *clientH = ch;
  return true;
}

KivRect KivWindowAspectRect() {
  const KivSystemParameters* p = P();
  if (!p) return KivRect{0, 0, 0, 0};
  // In a window the rectangle is relative to the client area: the placed picture in a tile,
  // otherwise the whole recorded size from 0,0.
  if (!KivCheckWindowMode()) {
    KivRect tile;
    if (KivWindowTiled(&tile, nullptr, nullptr)) return tile;
    return KivRect{0, 0, __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED),
                   __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED)};
  }
  std::lock_guard<std::mutex> g(g_mu);
  return g_aspect;
}

// Set on entering full screen and not cleared on leaving, so it is empty only until the first
// switch after KivWindowInit.
KivRect KivWindowMonitorRect() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_monitor;
}

// Returns 0 only when the host refuses the switch; a request that is not needed, not allowed or
// comes while nothing runs returns 1 and changes nothing.
int ChangeWindowMode(int full) {
  KivSystemParameters* p = P();
  if (!p || !Running()) return 1;
  full = full ? 1 : 0;
  if (full == KivCheckWindowMode() || (p->windowOptions & KIV_WINOPT_NO_MODE_SWITCH)) return 1;
  plat::Host* host = g_core->host;
  if (full) {
    KivRect mon{};
    const int index = KivGetMonitorRect(p->windowX + p->virtualWidth / 2, p->windowY + p->virtualHeight / 2, &mon);
    // Taken before the host is touched, but put into g_saved only after the switch worked, so a
    // refusal leaves the older saved window intact.
    const plat::HostRect saved{p->windowX, p->windowY, p->windowWidth, p->windowHeight};
    host->RestoreWindow();
    // The windowed size limits must not keep the window off a large display.
    host->SetMinMaxSize(1, 1, kMaxClient, kMaxClient);
    if (!host->SetFullScreen(true)) {
      // The limits were opened for the switch and have to be put back when it fails.
      SetWindowedLimits(*p);
      KivDebuggerOutput("ChangeWindowMode Error\n");
      return 0;
    }
    std::lock_guard<std::mutex> g(g_mu);
    g_saved = saved;
    g_monitor = mon;
    g_monitorIndex = index;
    KivRect r = g_aspect;
    if (!KivAspectPlacement(mon.right - mon.left, mon.bottom - mon.top, p->virtualWidth, p->virtualHeight,
                            p->aspectMode, &r)) {
      KivDebuggerOutput("SetAspectRect : Invalid Prameter");
      r = KivRect{0, 0, mon.right - mon.left, mon.bottom - mon.top};
    }
    g_aspect = r;
    // The flag changes after g_aspect is set and with g_mu still held, so a KivWindowAspectRect
    // call that sees full screen waits for the new rectangle.
    KivCoreSetFullScreen(true);
  } else {
    if (!host->SetFullScreen(false)) {
      KivDebuggerOutput("ChangeWindowMode Error\n");
      return 0;
    }
    plat::HostRect saved;
    {
      std::lock_guard<std::mutex> g(g_mu);
      saved = g_saved;
      g_monitorIndex = 0;
    }
    KivCoreSetFullScreen(false);
    SetWindowedLimits(*p);
    // An empty saved rectangle is ignored and the recorded window size and position stay in use.
    if (saved.w > 0 && saved.h > 0) {
      __atomic_store_n(&p->windowWidth, saved.w, __ATOMIC_RELAXED);
      __atomic_store_n(&p->windowHeight, saved.h, __ATOMIC_RELAXED);
      p->windowX = saved.x;
      p->windowY = saved.y;
    }
    // Resized events in full screen leave the display's size in g_clientW and g_clientH. Without
    // this, KivWindowTiled would take that size for a tile after the return.
    NoteClientAsked(p->windowWidth, p->windowHeight);
    host->SetClientSize(p->windowWidth, p->windowHeight);
    host->SetWindowPos(p->windowX, p->windowY);
  }
  // The time goes in before the flag, so that a reader who sees the flag set also finds a valid
  // time.
  g_modeChangeAt.store(plat::NowMs());
  g_modeChanged.store(true);
  RefreshDesktop();
  RefreshBorders();
  return 1;
}

// Gives the window a new client size in three steps, clamp, aspect and fit to the display, then
// records the result and asks the host for it. Nothing happens while minimised or in full screen.
void KivWindowClientSize(int32_t w, int32_t h) {
  KivSystemParameters* p = P();
  if (!p || KivCoreIsMinimised() || KivCheckWindowMode()) return;
  KivWindowClampSize(&w, &h, p->virtualWidth, p->virtualHeight);
  const int32_t oldW = p->windowWidth, oldH = p->windowHeight;
  // For a changed size the width leads and the requested height is replaced: 1600x1000 with a
  // virtual 1280x720 becomes 1600x900. The recorded size asked again keeps its height.
  if (w != p->windowWidth || h != p->windowHeight) {
    h = KivWindowHeightFor(w, p->virtualWidth, p->virtualHeight);
    // A width of 1 at 16:9 would give a height of 0.
    if (h < 1) h = 1;
  }
  FitDisplay(*p, &w, &h);
  __atomic_store_n(&p->windowWidth, w, __ATOMIC_RELAXED);
  __atomic_store_n(&p->windowHeight, h, __ATOMIC_RELAXED);
  // The same size asked again after the system gave the window another (a tile) was refused
  // already: the window keeps its real size.
  if (w != oldW || h != oldH) NoteClientAsked(w, h);
  if (g_core->host) g_core->host->SetClientSize(w, h);
}

void KivWindowAspect(int32_t mode) {
  KivSystemParameters* p = P();
  if (!p) return;
  // Stored in a window too, where KivWindowTiled and the next switch to full screen read it.
  p->aspectMode = mode;
  if (!KivCheckWindowMode()) return;
  std::lock_guard<std::mutex> g(g_mu);
  KivRect r = g_aspect;
  if (KivAspectPlacement(g_monitor.right - g_monitor.left, g_monitor.bottom - g_monitor.top, p->virtualWidth,
                         p->virtualHeight, mode, &r))
    g_aspect = r;
  else
    KivDebuggerOutput("SetAspectRect : Invalid Prameter");
}

// Takes the size the system reports. The real size is recorded first, also in full screen; a
// windowed size other than the recorded one then leads to a request for a corrected size.
void KivWindowOnResized(int32_t w, int32_t h) {
  KivSystemParameters* p = P();
  if (!p || KivCoreIsMinimised()) return;
  g_clientW.store(w);
  g_clientH.store(h);
  if (KivCheckWindowMode()) return;
  if (g_modeChanged.load() && plat::NowMs() - g_modeChangeAt.load() < kModeSettleMs) return;
  if (g_fixed.load()) {
    KivChangeWindowSize(g_fixedW.load(), g_fixedH.load());
    return;
  }
  // Ends the exchange: when the corrected size comes back as an event it matches the record and no
  // further request is posted.
  if (w == p->windowWidth && h == p->windowHeight) return;
  // The system has no live drag hook: the edge is inferred from which sides
  // changed, and the drag table corrects the frame.
  const bool dw = w != p->windowWidth, dh = h != p->windowHeight;
  // With no frame and a virtual 1280x720, a resize from 1280x720 to 1600x720 changes the width
  // alone, counts as a drag of the right edge and asks for 1600x900.
  const int32_t edge = dw && dh ? kKivEdgeBottomRight : dw ? kKivEdgeRight : kKivEdgeBottom;
  const KivFrameSize f = Frame();
  // KivWindowSizingRect works on the window with its frame, so the borders are added here and
  // taken off again for the request.
  KivRect r{p->windowX, p->windowY, p->windowX + w + f.left + f.right, p->windowY + h + f.top + f.bottom};
  KivWindowSizingRect(edge, f, p->virtualWidth, p->virtualHeight, &r);
  KivChangeWindowSize(r.right - r.left - f.left - f.right, r.bottom - r.top - f.top - f.bottom);
}

// Sets the state to a plain window with no switch behind it. It reads the sizes in the core
// parameters, so these must be filled in first.
void KivWindowInit() {
  KivSystemParameters* p = P();
  if (!p) return;
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_saved = plat::HostRect{p->windowX, p->windowY, p->windowWidth, p->windowHeight};
    g_aspect = KivRect{0, 0, p->windowWidth, p->windowHeight};
    g_monitor = KivRect{0, 0, 0, 0};
    g_monitorIndex = 0;
  }
  g_modeChanged.store(false);
  // Cleared first, so that without a host no client size from an earlier run remains.
  g_clientW.store(0);
  g_clientH.store(0);
  if (g_core && g_core->host) {
    const plat::HostRect r = g_core->host->WindowRect();
    g_clientW.store(r.w);
    g_clientH.store(r.h);
  }
  RefreshBorders();
  SetWindowedLimits(*p);
  // A fixed desktop puts the window at the origin and asks for a full screen start.
  if (g_fixed.load()) {
    p->windowX = 0;
    p->windowY = 0;
    p->startFullScreen = 1;
    if (g_core->host) g_core->host->SetWindowPos(0, 0);
  }
}

void KivWindowStartPlacement(KivSystemParameters* p) {
  KivWindowClampSize(&p->windowWidth, &p->windowHeight, p->virtualWidth, p->virtualHeight);
}

void KivWindowLeaveFullScreen() {
  if (!KivCheckWindowMode() || !g_core) return;
  // Straight on the window thread: the game thread no longer serves requests
  // at the end, and the windowed placement is what gets saved.
  const int running = g_core->running.exchange(1);
  // ChangeWindowMode does nothing unless running is set, so it is raised for this one call and its
  // former value put back afterwards.
  ChangeWindowMode(0);
  g_core->running.store(running);
}

// ---- exports ----------------------------------------------------------------------

int KivWindowChangeMode(int full) {
  // A 1 here means the request was posted, not that the mode has changed.
  if (!Running()) return 0;
  KivPostGameMessage(KIV_GAME_MODE_REQUEST, full ? 1u : 0u, 0);
  return 1;
}

int KivChangeWindowSize(int32_t width, int32_t height) {
  if (!Running()) return 0;
  // In full screen the request is dropped, yet reported as accepted.
  if (KivCheckWindowMode()) return 1;
  KivPostGameMessage(KIV_GAME_SIZE_REQUEST, static_cast<uint32_t>(width), height);
  return 1;
}

// The mode is not checked here; KivWindowAspect stores an unknown one but keeps the old full
// screen rectangle.
int KivChangeAspectMode(int32_t mode) {
  if (!Running()) return 0;
  KivPostGameMessage(KIV_GAME_ASPECT_REQUEST, static_cast<uint32_t>(mode), 0);
  return 1;
}

int KivWindowChangeEnable(int flag) {
  KivCoreSetModeChangeEnabled(flag != 0);
  return 1;
}

int KivWindowChangeEnableIs(void) { return KivCoreModeChangeEnabled() ? 1 : 0; }

int KivGetWindowSize(int32_t* width, int32_t* height) {
  if (!width && !height) return 0;
  const KivSystemParameters* p = P();
  if (!p) return 0;
  int32_t w = __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED);
  int32_t h = __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED);
  // In full screen or a tile the size of the picture is given, not that of the window around it.
  if (KivCheckWindowMode() || KivWindowTiled(nullptr, nullptr, nullptr)) {
    const KivRect r = KivWindowAspectRect();
    w = r.right - r.left;
    h = r.bottom - r.top;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

int KivWindowGetPos(int32_t* x, int32_t* y) {
  const KivSystemParameters* p = P();
  if (!p) return 0;
  int32_t px = p->windowX, py = p->windowY;
  // In full screen this is the picture's corner within the display, so bars show up as an offset.
  if (KivCheckWindowMode()) {
    const KivRect r = KivWindowAspectRect();
    px = r.left;
    py = r.top;
  }
  if (x) *x = px;
  if (y) *y = py;
  return 1;
}

// The position is recorded at once, so KivWindowGetPos in windowed mode gives it even before the
// window thread has moved the window.
int KivWindowSetPos(int32_t x, int32_t y) {
  KivSystemParameters* p = P();
  if (!p) return 0;
  p->windowX = x;
  p->windowY = y;
  // y goes through uint32_t first; sign extension of a negative y would otherwise overwrite the
  // half that holds x. This needs a 64-bit uintptr_t.
  const uintptr_t packed = (static_cast<uintptr_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
  if (KivIsWindowThread()) SetPosJob(reinterpret_cast<void*>(packed));
  else KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&SetPosJob), static_cast<intptr_t>(packed));
  return 1;
}

namespace {
std::mutex g_captionMutex;
std::string g_caption;  // UTF-8, the newest caption asked for

// The job carries no text but reads the newest caption, so of several quick requests the last one
// wins. The copy lets the lock go before the host is called.
void SetCaptionJob(void*) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_captionMutex);
    text = g_caption;
  }
  if (g_core && g_core->host) g_core->host->SetTitle(text.c_str());
}
}  // namespace

int KivWindowSetCaption(const char* textSjis) {
  if (!textSjis || !g_core || !g_core->host) return 0;
  {
    // The converted text is kept here, so the caller's buffer need not outlive the call even when
    // the job is posted.
    std::lock_guard<std::mutex> lock(g_captionMutex);
    g_caption = plat::sjis::ToUtf8Lossy(textSjis);
  }
  if (KivIsWindowThread()) SetCaptionJob(nullptr);
  else KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&SetCaptionJob), 0);
  return 1;
}

// out must hold two values, x then y. On a 1920x1080 desktop at 0,0 a 1280x720 window gets 320 and
// 180; a window larger than the desktop gets negative values.
int KivWindowGetPosCenter(int32_t* out, int32_t width, int32_t height) {
  if (!out) return 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  KivWindowDesktop(&x, &y, &w, &h);
  out[0] = (x + w - width) >> 1;
  out[1] = (y + h - height) >> 1;
  return 1;
}

// Gives the whole window with its frame, while SetWindowedLimits passes the same quarter as a
// client size: 1280x720 gives 320x180 plus borders. The height is also the return value.
int32_t GetMinWindowSize(int32_t* width, int32_t* height) {
  const KivSystemParameters* p = P();
  const int32_t vw = p ? p->virtualWidth : 1280, vh = p ? p->virtualHeight : 720;
  const KivFrameSize f = Frame();
  const int32_t w = vw / 4 + f.left + f.right, h = vh / 4 + f.top + f.bottom;
  if (width) *width = w;
  if (height) *height = h;
  return h;
}

int KivIsDesktopRectFix(void) { return g_fixed.load(); }

// A size outside 1 to kMaxClient keeps the former value for that side. The sizes are stored even
// with flag 0, and the window itself is not moved here.
void KivSetDesktopRect(int flag, int32_t width, int32_t height) {
  g_fixed.store(flag ? 1 : 0);
  if (width > 0 && width <= kMaxClient) g_fixedW.store(width);
  if (height > 0 && height <= kMaxClient) g_fixedH.store(height);
}

// Returns its argument, so a null pointer comes straight back. right and bottom lie just past the
// last pixel.
KivRect* KivGetDesktopRect(KivRect* out) {
  if (!out) return out;
  int32_t x = 0, y = 0, w = 0, h = 0;
  KivWindowDesktop(&x, &y, &w, &h);
  *out = KivRect{x, y, x + w, y + h};
  return out;
}
