// Gestures from the fingers: the window thread's recogniser turns touch events into gesture
// records and queues them; the game thread hands them to the installed hook at the start of the
// next frame, so that the hook never runs in the middle of a task.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "core_internal.h"
#include "core_record.h"
#include "input_internal.h"
#include "kiv_core.h"
#include "kiv_touch.h"
#include "platform/clock.h"

// Recognises pans, zooms, rotations, two-finger taps and press-and-taps from single touch events
// and passes them on once per frame. KivGestureOnTouch feeds the tracker, which keeps finger and
// gesture state between events, and appends the records it makes to g_pending. KivGestureDeliver
// takes that list, remembers its last record and calls the hook. The mutex guards the tracker, the
// list and the last record, while the hook and the active flag are atomics.
static_assert(sizeof(KivGesture) == 48, "the gesture record is 48 bytes");
static_assert(offsetof(KivGesture, x) == 16 && offsetof(KivGesture, instance) == 20 &&
                  offsetof(KivGesture, sequence) == 24 && offsetof(KivGesture, arguments) == 32,
              "the gesture record's layout");

namespace {

constexpr int32_t kSlop = 10;          // pixels a finger moves before it makes a gesture
constexpr double kTurnSlop = 0.15;     // radians two fingers turn before they make a rotate
constexpr uint32_t kTapMs = 400;       // a two-finger tap lasts at most this long
constexpr uint32_t kPressMs = 200;     // the first finger of a press and tap is held this long
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kQueueMax = 256;      // records kept for a frame that is late

std::mutex g_mu;
KivGestureTracker g_tracker;
std::vector<KivGesture> g_pending;
KivGesture g_last{};
std::atomic<intptr_t> g_hook{0};
std::atomic<bool> g_active{false};

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Maps -2 pi..2 pi onto 0..65535, so no turn gives 32767 and a quarter turn counter-clockwise
// gives 40959.
uint64_t AngleArgument(double radians) {
  const double v = (radians + 2.0 * kPi) / (4.0 * kPi) * 65535.0;
  return static_cast<uint64_t>(static_cast<uint16_t>(v < 0 ? 0 : v > 65535.0 ? 65535.0 : v));
}

// Each axis is tested alone and must exceed the slop: 10 pixels is still at rest, 11 has moved.
bool Moved(int32_t x, int32_t y, int32_t x0, int32_t y0) {
  return std::abs(x - x0) > kSlop || std::abs(y - y0) > kSlop;
}

}  // namespace

// A begin flag opens a new instance number, which the gesture's later records share, while the
// sequence number rises with every record. The last position is stored without the offset, so that
// an end record can pass it in again without adding the offset twice.
void KivGestureTracker::Emit(uint32_t id, uint32_t flags, int32_t x, int32_t y, uint64_t args,
                             std::vector<KivGesture>* out) {
  if (flags & KIV_GF_BEGIN) ++instance_;
  KivGesture g{};
  g.size = sizeof g;
  g.flags = flags;
  g.id = id;
  g.x = Clamp16(x + ox_);
  g.y = Clamp16(y + oy_);
  g.instance = instance_;
  g.sequence = ++sequence_;
  g.arguments = args;
  lastX_ = x;
  lastY_ = y;
  lastArgs_ = args;
  out->push_back(g);
}

void KivGestureTracker::TwoFingers(double* dist, double* angle, int32_t* cx, int32_t* cy) const {
  const Finger& a = f_[0];
  const Finger& b = f_[1];
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  *dist = std::sqrt(dx * dx + dy * dy);
  *angle = std::atan2(-dy, dx);  // screen y grows downwards: counter-clockwise positive
  *cx = (a.x + b.x) / 2;
  *cy = (a.y + b.y) / 2;
}

// One gesture runs at a time: active_ holds its id, or 0. Once spent_ is set, no new gesture
// begins until every finger is up.
void KivGestureTracker::OnTouch(int slot, Touch kind, int32_t x, int32_t y, int32_t ox, int32_t oy, uint32_t now,
                                std::vector<KivGesture>* out) {
  if (slot < 0 || slot >= 10) return;
  ox_ = ox;
  oy_ = oy;
  Finger& f = f_[slot];
  // Taken before the event changes anything, so lifting one finger of a pair still counts as a
  // two-finger event.
  const bool two = f_[0].down && f_[1].down;
  if (kind == Touch::Down && f.down) kind = Touch::Move;  // a finger that is down only moves
  switch (kind) {
    case Touch::Down: {
      f = Finger{true, x, y, x, y, now};
      if (slot > 1 || !(f_[0].down && f_[1].down)) return;
      // The second finger: a one-finger pan ends; the pair starts.
      if (active_ == KIV_GID_PAN) {
        Emit(KIV_GID_PAN, KIV_GF_END, lastX_, lastY_, lastArgs_, out);
        active_ = 0;
        spent_ = true;
      }
      const Finger& first = slot == 1 ? f_[0] : f_[1];
      // A finger down at 1000 ms and still in place when the second lands at 1250 ms has been held
      // long enough for a press and tap.
      pressHeld_ = now - first.t0 >= kPressMs && !Moved(first.x, first.y, first.x0, first.y0);
      twoMoved_ = false;
      TwoFingers(&d0_, &a0_, &cx0_, &cy0_);
      twoT0_ = now;
      return;
    }
    case Touch::Move: {
      if (!f.down) return;
      f.x = x;
      f.y = y;
      if (two && slot <= 1) {
        double d, a;
        int32_t cx, cy;
        TwoFingers(&d, &a, &cx, &cy);
        if (Moved(f.x, f.y, f.x0, f.y0)) twoMoved_ = true;
        const uint64_t dist = static_cast<uint64_t>(std::lround(d));
        // Brought into -pi..pi, so that crossing the atan2 seam is no jump: from 3.0 to -3.0 is a
        // turn of about 0.28, not -6.0.
        double turn = a - a0_;
        while (turn > kPi) turn -= 2 * kPi;
        while (turn < -kPi) turn += 2 * kPi;
        if (active_ == 0 && !spent_) {
          // The order decides when several limits are passed in one event: a distance going from
          // 100 to 112 begins a zoom even if the fingers also turned. The choice then holds until
          // a finger lifts.
          if (std::fabs(d - d0_) > kSlop) {
            active_ = KIV_GID_ZOOM;
            Emit(KIV_GID_ZOOM, KIV_GF_BEGIN, cx, cy, dist, out);
          } else if (std::fabs(turn) > kTurnSlop) {
            active_ = KIV_GID_ROTATE;
            // The begin record carries a zero angle; the records after it carry the whole turn
            // since the second finger landed.
            Emit(KIV_GID_ROTATE, KIV_GF_BEGIN, cx, cy, AngleArgument(0), out);
          } else if (Moved(cx, cy, cx0_, cy0_)) {
            active_ = KIV_GID_PAN;
            Emit(KIV_GID_PAN, KIV_GF_BEGIN, cx, cy, dist, out);
          }
          return;
        }
        if (active_ == KIV_GID_ZOOM || active_ == KIV_GID_PAN) Emit(active_, 0, cx, cy, dist, out);
        else if (active_ == KIV_GID_ROTATE) Emit(active_, 0, cx, cy, AngleArgument(turn), out);
        return;
      }
      // One finger: a pan once it has moved.
      int down = 0;
      for (const Finger& g : f_) down += g.down ? 1 : 0;
      if (down != 1 || spent_) return;
      if (active_ == 0 && Moved(x, y, f.x0, f.y0)) {
        active_ = KIV_GID_PAN;
        Emit(KIV_GID_PAN, KIV_GF_BEGIN, x, y, 0, out);
      } else if (active_ == KIV_GID_PAN) {
        Emit(KIV_GID_PAN, 0, x, y, 0, out);
      }
      return;
    }
    case Touch::Up: {
      if (!f.down) return;
      if (two && slot <= 1) {
        if (active_ != 0) {
          Emit(active_, KIV_GF_END, lastX_, lastY_, lastArgs_, out);
        } else if (!spent_ && !twoMoved_) {
          const Finger& other = f_[slot ^ 1];
          if (pressHeld_ && slot == 1) {
            // The held first finger is the place; the tapping finger's place is the argument.
            const uint32_t px = uint16_t(Clamp16(f.x + ox_)), py = uint16_t(Clamp16(f.y + oy_));
            // A tap is complete at once, so one record carries both flags. The tapping finger's x
            // fills the low 16 bits and its y the next 16: (300, 200) packs to 13107500.
            Emit(KIV_GID_PRESSANDTAP, KIV_GF_BEGIN | KIV_GF_END, other.x, other.y, px | py << 16, out);
          } else if (now - twoT0_ <= kTapMs) {
            double d, a;
            int32_t cx, cy;
            TwoFingers(&d, &a, &cx, &cy);
            Emit(KIV_GID_TWOFINGERTAP, KIV_GF_BEGIN | KIV_GF_END, cx, cy, static_cast<uint64_t>(std::lround(d)),
                 out);
          }
        }
        active_ = 0;
        // Keeps the finger that is still down from starting a pan of its own.
        spent_ = true;
      } else if (active_ == KIV_GID_PAN) {
        Emit(KIV_GID_PAN, KIV_GF_END, lastX_, lastY_, 0, out);
        active_ = 0;
      }
      f.down = false;
      bool any = false;
      for (const Finger& g : f_) any = any || g.down;
      if (!any) spent_ = false;
      return;
    }
  }
}

void KivGestureOnTouch(const plat::HostEvent& ev) {
  using Touch = KivGestureTracker::Touch;
  const Touch kind = !ev.down ? Touch::Up : ev.clicks == 1 ? Touch::Move : Touch::Down;
  int32_t ox = 0, oy = 0;
  if (g_core && KivCheckWindowMode() == 0) {
    ox = g_core->params.windowX;
    oy = g_core->params.windowY;
  }
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<KivGesture> made;
  g_tracker.OnTouch(ev.button, kind, ev.x, ev.y, ox, oy, plat::NowMs(), &made);
  g_active.store(g_tracker.Active());
  // When the queue is full the newest records are dropped and the older ones kept.
  for (const KivGesture& r : made)
    if (g_pending.size() < kQueueMax) g_pending.push_back(r);
}

// The hook is called after the lock is released, so it may call KivGetGesture, which takes the
// same mutex. Without a hook the records are discarded, but the last one is still remembered.
void KivGestureDeliver() {
  std::vector<KivGesture> ready;
  {
    std::lock_guard<std::mutex> g(g_mu);
    if (g_pending.empty()) return;
    ready.swap(g_pending);
    g_last = ready.back();
  }
  const auto hook = reinterpret_cast<KivGestureHook>(g_hook.load());
  if (!hook) return;
  for (const KivGesture& r : ready) hook(&r);
}

void KivGestureReset() {
  std::lock_guard<std::mutex> g(g_mu);
  g_tracker = KivGestureTracker{};
  g_pending.clear();
  g_last = KivGesture{};
  g_hook.store(0);
  g_active.store(false);
}

// Returns the value just set, not the previous hook; 0 turns delivery off.
intptr_t KivSetGesture(intptr_t value) {
  g_hook.store(value);
  return value;
}

// Gives the last record taken by KivGestureDeliver, so one still waiting in the queue does not
// show yet.
KivGesture* KivGetGesture(KivGesture* out) {
  if (!out) return out;
  std::lock_guard<std::mutex> g(g_mu);
  std::memcpy(out, &g_last, sizeof *out);
  return out;
}

int KivGestureCheck(void) { return g_active.load() ? 1 : 0; }
