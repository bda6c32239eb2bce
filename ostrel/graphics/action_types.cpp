// The 29 action types: create, finish, step and apply routines, and the segment timing.
//
// A running entry adds its displacement of this frame to the graphic's per-frame channels; its
// finish adds the final displacement (or, with the stop flag, the one of this moment) to the
// finished-action block; apply adds the whole displacement of an entry that never started.
// Movers keep a rounding term of +-0.5 so that trunc((d + r) * p) is d at p = 1.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ostrel/engine/args.h"
#include "ostrel/engine/ease.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/action_internal.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/interface/text_window.h"

using advaction::Now;

namespace {

// Only the address matters: it gives creates that have no object of their own a non-null result to
// return. The byte is never read or written here.
char gMarker;

// Null when there is no task data, so callers test the result before they touch the context.
AdvContext* Ctx() {
  AdvTaskData* td = AdvGetTaskData();
  return td ? &td->context : nullptr;
}

// A missing picture's line, followed by the message window's dump (what was being said then).
template <typename... A>
void LogWithMessage(const char* fmt, A... args) {
  AdvContext* ctx = Ctx();
  if (!ctx) return;
  AdvLogError(AdvScriptOf(ctx), fmt, args...);
  AdvDumpMessage(ctx);
}

void Missing(const char* name) { LogWithMessage(SJIS("%sのレイヤーがない"), name); }

// The entry's object: the graphic, the entry's words and the computed deltas.
struct Obj {
  // Null when word 0 of the entry is -1, and cleared again by the creates that read word 0 as
  // something other than a pool index. Steps and finishes must test it.
  AdvGraphic* g;
  AdvActionEntry e;
  uint32_t start;
  uint32_t duration;
  uint32_t cycle;        // type 10: start of the current period
  // Filled by NewMover and MoveposCreate; in other objects these arrays stay at the zeros of
  // calloc.
  int32_t d[3];          // integer deltas
  float fd[3];           // float deltas
  float r[3];            // rounding terms
  int32_t from, mask, to;  // types 20, 21: pool indexes
};

// Zero counts as positive. With d = 3, 3.5 truncates to 3 at p = 1; with d = -3, -3.5 truncates to
// -3. The sign has to follow d because truncation goes towards zero.
float Round(int32_t d) { return d >= 0 ? 0.5f : -0.5f; }
// Keeps the low 16 bits and sign-extends them: 0x0000FFFF becomes -1, and 40000 becomes -25536.
int32_t Low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// Allocates zeroed memory, so a field that a create does not set reads as 0 or null. Returns null
// when the allocation fails. The object belongs to the running entry until its finish routine
// releases it with Free.
Obj* NewObj(const AdvActionEntry& e) {
  Obj* o = static_cast<Obj*>(std::calloc(1, sizeof(Obj)));
  if (!o) return nullptr;
  o->g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  o->e = e;
  o->start = Now();
  // Taken as unsigned, so a negative word 17 turns into a very long duration instead of ending at
  // once.
  o->duration = uint32_t(e.w[17]);
  return o;
}

// A mover's object: deltas from `first` words on.
Obj* NewMover(const AdvActionEntry& e, int first) {
  Obj* o = NewObj(e);
  if (!o) return nullptr;
  for (int i = 0; i < 3; i++) {
    // The integer delta is kept beside its float copy because AddWhole needs the exact words while
    // AddPos scales the float ones.
    o->d[i] = e.w[first + i];
    o->fd[i] = float(o->d[i]);
    o->r[i] = Round(o->d[i]);
  }
  return o;
}

// Must stay the counterpart of the calloc in NewObj; Obj has no destructor to run.
void Free(void* p) { std::free(p); }

// Unsigned subtraction stays right when the time stamp wraps: start 0xFFFFFFF0 and now 0x10 give
// 32.
uint32_t Elapsed(const Obj* o) { return Now() - o->start; }

float Linear(uint32_t t, uint32_t d) {
  // A zero duration counts as already complete, which also avoids 0 / 0 below.
  if (d == 0) return 1.0f;
  // With t = 50 and d = 200 the result is 0.25; from t = d on it stays at 1.
  return std::min(1.0f, float(std::min(t, d)) / float(d));
}

// Time is clamped to the duration before the curve is asked, and a zero duration skips the curve.
// The result itself is not clamped here; FadeProgress does that for its own use.
float Eased(int32_t type, uint32_t t, uint32_t d) {
  if (d == 0) return 1.0f;
  return AdvEase(type, std::min(t, d), d);
}

// The graphic of a stepping entry: null (silently) for no graphic, null with the type's
// missing-layer message when it has no sprite.
AdvGraphic* Live(const Obj* o, const char* name) {
  if (!o->g) return nullptr;
  if (!o->g->hSprite) {
    if (name) Missing(name);
    return nullptr;
  }
  return o->g;
}

// pos += (d + r) * p into the int and float position channels.
void AddPos(int32_t* pi, float* pf, const Obj* o, float p) {
  for (int i = 0; i < 3; i++) {
    // The channels are added to, not set, because several entries may move one graphic in the same
    // frame. With d = 10 and p = 0.25 the integer channel gains trunc(10.5 * 0.25) = 2 and the
    // float channel 2.625.
    pi[i] = AdvAddWrap(pi[i], AdvTruncSat((float(o->d[i]) + o->r[i]) * p));
    pf[i] += (o->fd[i] + o->r[i]) * p;
  }
}
// Adds the deltas without the rounding term, so a completed move lands on the exact words of the
// entry.
void AddWhole(int32_t* pi, float* pf, const int32_t* d) {
  for (int i = 0; i < 3; i++) {
    pi[i] = AdvAddWrap(pi[i], d[i]);
    pf[i] += float(d[i]);
  }
}

// ---- movers: 0 straight, 7 decele, 8 accele, 15 straight2 --------------------------------

float MoverProgress(const Obj* o, int32_t type, bool stopping) {
  uint32_t t = Elapsed(o);
  uint32_t D = o->duration;
  switch (type) {
    case 7: {
      // The extra 1 keeps the logarithm's argument above zero on the first frame of an entry.
      uint32_t u = t + 1;
      // A stopped entry takes its value from the ease curve, not from the logarithm used while
      // stepping.
      if (stopping) return Eased(2, u, D);
      float a = D == 0 ? 1.0f : float(std::min(D, u)) / float(D);
      // Progress is 1 + 0.8 * log10(a), held at 0 or above. At a = 0.1 it is 0.2, at a = 0.5 about
      // 0.76, at a = 1 exactly 1; below roughly a = 0.056 the inner min holds it at 0.
      return 1.0f - std::min(1.0f, std::log10(a) * 80.0f * -0.01f);
    }
    case 8: {
      uint32_t u = t + 1;
      if (stopping) return Eased(1, u, D);
      // Here a is the share of time left, so it falls to 0 at the end and is 0 at once for a zero
      // duration.
      float a = D == 0 ? 0.0f : float(D - std::min(D, u)) / float(D);
      // With half the time left the result is about 0.17, with a tenth left 0.55. At a = 0 log10
      // gives minus infinity, the product becomes plus infinity and min turns it into 1, so the
      // end value relies on IEEE infinities.
      return std::min(1.0f, std::log10(a) * 55.0f * -0.01f);
    }
    case 15: return Eased(3, t, D);
    default: return Linear(t, D);
  }
}

// Used for the missing-layer message alone; the motion is chosen by the type word in
// MoverProgress.
const char* MoverName(int32_t type) {
  switch (type) {
    case 7: return "ActionDecele";
    case 8: return "ActionAccele";
    case 15: return "ActionStraight2";
    default: return "ActionStraight";
  }
}

void* MoverCreate(const AdvActionEntry& e) { return NewMover(e, 1); }
void MoverStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, MoverName(o->e.w[16]));
  if (!g) return;
  // Types 0, 7, 8 and 15 share these routines, so the type is read back from word 16 at each call.
  AddPos(g->frame.actPos, g->frame.actFPos, o, MoverProgress(o, o->e.w[16], false));
}
void MoverFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    // Without the stop flag the whole delta is added whatever the elapsed time, so a late or
    // skipped last frame does not shorten the move. With the flag the graphic keeps the part
    // covered so far.
    if (stop == 0) {
      AddWhole(o->g->finished.pos, o->g->finished.fpos, o->d);
    } else {
      AddPos(o->g->finished.pos, o->g->finished.fpos, o, MoverProgress(o, o->e.w[16], true));
    }
  }
  // Runs on every path, including the one without a graphic, since the object has no other owner.
  Free(o);
}
// Works straight from the entry words, as no object exists for an entry that never started.
// &e.w[1] passes words 1 to 3 as the delta array.
void MoverApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g) AddWhole(g->finished.pos, g->finished.fpos, &e.w[1]);
}

// ---- 1 shake, 10 shake2 ------------------------------------------------------------------

int32_t ShakeOffset(uint32_t h) { return int32_t(uint32_t(gKiv.KivRandomEx()) % h - (h >> 1)); }

void* ShakeCreate(const AdvActionEntry& e) { return NewObj(e); }
void ShakeStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionShake");
  if (!g) return;
  float pr = Linear(Elapsed(o), o->duration);
  // The range shrinks with time: amplitude 10 at half time gives h = 6, and ShakeOffset then
  // returns -3 to 2. At the end h is 1, which leaves the single offset 0.
  uint32_t h = uint32_t(AdvTruncSat((1.0f - pr) * float(o->e.w[2]))) + 1u;
  // An amplitude of -1 at progress 0 gives -1 + 1 = 0, and ShakeOffset takes a remainder by h, so
  // zero must not reach it.
  if (h == 0) h = 1;
  int32_t x = 0, y = 0;
  // Word 1 picks the axis: 0 vertical, 1 horizontal, 2 both with a separate random draw for each.
  // Other values leave both offsets at 0.
  switch (o->e.w[1]) {
    case 0: y = ShakeOffset(h); break;
    case 1: x = ShakeOffset(h); break;
    case 2:
      x = ShakeOffset(h);
      y = ShakeOffset(h);
      break;
    default: break;
  }
  // Assigned, not added, so when two shakes step on one graphic in a frame the later one wins.
  g->frame.shake[0] = x;
  g->frame.shake[1] = y;
}
// Shared by types 1 and 10. A shake leaves no lasting displacement, so the stop flag is ignored,
// the frame offsets are cleared and the finished block is not touched.
void ShakeFinish(void* p, int32_t) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    o->g->frame.shake[0] = 0;
    o->g->frame.shake[1] = 0;
  }
  Free(o);
}

void* Shake2Create(const AdvActionEntry& e) {
  Obj* o = NewObj(e);
  // The first period starts with the entry; Shake2Step moves this stamp on each time a period runs
  // out.
  if (o) o->cycle = o->start;
  return o;
}
void Shake2Step(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionShake2");
  if (!g) return;
  uint32_t now = Now();
  // Word 3 is the length of one period, so a is the position within the current period. A quarter
  // of the way gives 90 degrees and the full amplitude.
  float a = float(now - o->cycle) / float(uint32_t(o->e.w[3]));
  // Written as a negated test so that not-a-number, which a zero period can give as 0 / 0, also
  // lands here. The frame that ends a period draws 360 degrees, an offset near 0, and the next
  // period counts from now.
  if (!(a <= 1.0f)) {
    a = 1.0f;
    o->cycle = now;
  }
  int32_t angle = AdvTruncSat(a * 360.0f);
  float sn = float(std::sin(double(float(angle) * 3.141592f / 180.0f)));
  int32_t amp = o->e.w[2];
  int32_t x = 0, y = 0;
  int32_t mode = o->e.w[1];
  // Modes 0 and 1 swing with constant amplitude, vertically and horizontally; 2 and 3 do the same
  // with an amplitude that decays over the duration.
  if (mode == 0 || mode == 1) {
    int32_t v = AdvTruncSat(sn * float(amp));
    (mode == 0 ? y : x) = v;
  } else if (mode == 2 || mode == 3) {
    float left = 1.0f - float(now - o->start) / float(o->duration);
    // The reduced amplitude is cut to a whole number before the sine is applied: amplitude 25 at
    // half time swings by 12, not 12.5.
    int32_t v = AdvTruncSat(sn * float(AdvTruncSat(left * float(amp))));
    (mode == 2 ? y : x) = v;
  }
  g->frame.shake[0] = x;
  g->frame.shake[1] = y;
}

// ---- 2 fade, 27 fade ease ----------------------------------------------------------------

void* FadeCreate(const AdvActionEntry& e) { return NewObj(e); }
float FadeProgress(const Obj* o) {
  // Type 27 reads its curve from word 2. The clamp keeps a curve that overshoots from pushing the
  // fade past its target or behind its start.
  if (o->e.w[16] == 27) return std::clamp(Eased(o->e.w[2], Elapsed(o), o->duration), 0.0f, 1.0f);
  return Linear(Elapsed(o), o->duration);
}
void FadeStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  // Returns without a log line when the sprite is missing, unlike the steps that go through Live
  // with a name.
  if (!o->g || !o->g->hSprite) return;
  int32_t a = Low16(o->e.w[1]);
  // Channel 0 is the alpha delta. A change of -255 at half progress adds trunc(-127.5) = -127, and
  // the sum is narrowed back to 16 bits.
  o->g->frame.actCol[0] = int16_t(o->g->frame.actCol[0] + AdvTruncSat(float(a) * FadeProgress(o)));
}
void FadeFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    int32_t a = Low16(o->e.w[1]);
    int32_t v = stop == 0 ? a : AdvTruncSat(float(a) * FadeProgress(o));
    o->g->finished.col[0] = int16_t(o->g->finished.col[0] + v);
  }
  Free(o);
}
// Adds the full change and needs no curve, because both fade types end at progress 1.
void FadeApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g) g->finished.col[0] = int16_t(g->finished.col[0] + Low16(e.w[1]));
}

// ---- 4 rotate, 14 rotate ex --------------------------------------------------------------

void* RotateCreate(const AdvActionEntry& e) { return NewMover(e, e.w[16] == 14 ? 2 : 1); }
// Type 14 keeps its curve number in word 1, which is why its angles start at word 2 while those of
// type 4 start at word 1.
float RotateProgress(const Obj* o) {
  if (o->e.w[16] == 14) return Eased(o->e.w[1], Elapsed(o), o->duration);
  return Linear(Elapsed(o), o->duration);
}
void RotateAdd(int32_t* ri, float* rf, const Obj* o, float p) {
  // Type 14 uses the rounding term of the movers, type 4 does not. For 90 at half progress the
  // float channel gains 45.25 in type 14 and 45 in type 4; the integer channel gains 45 in both.
  if (o->e.w[16] == 14) {
    AddPos(ri, rf, o, p);
    return;
  }
  for (int i = 0; i < 3; i++) {
    ri[i] = AdvAddWrap(ri[i], AdvTruncSat(float(o->d[i]) * p));
    rf[i] += o->fd[i] * p;
  }
}
void RotateStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, o->e.w[16] == 14 ? "ActionRotateEx" : "ActionRotate");
  if (g) RotateAdd(g->frame.actRot, g->frame.actFRot, o, RotateProgress(o));
}
void RotateFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    if (stop == 0) {
      AddWhole(o->g->finished.rot, o->g->finished.frot, o->d);
    } else {
      RotateAdd(o->g->finished.rot, o->g->finished.frot, o, RotateProgress(o));
    }
  }
  Free(o);
}
void RotateApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  // The first angle word must agree with the one RotateCreate passes to NewMover.
  if (g) AddWhole(g->finished.rot, g->finished.frot, &e.w[e.w[16] == 14 ? 2 : 1]);
}

// ---- 5 scale, 13 scale ex, 28 scale xy ---------------------------------------------------

// Progress of the scalers; at the end (`end`) the finish value.
float ScaleProgress(const Obj* o, bool end) {
  int32_t type = o->e.w[16];
  uint32_t D = o->duration;
  if (type == 5) return end ? 1.0f : Linear(Elapsed(o), D);
  // Word 18 packs the segment window, start in the low half and end in the high half, in
  // thousandths of the curve. 0x03E80000 means 0 to 1000, the whole curve.
  uint32_t S = uint32_t(o->e.w[18]) & 0xFFFFu, E = uint32_t(o->e.w[18]) >> 16;
  // A window that ends at 1000 finishes at exactly 1. Any other finishes at the curve's value at
  // the window end, so the scale rests part of the way and a following segment can go on from
  // there.
  if (end) return E == 1000 ? 1.0f : AdvActionTiming(o->e.w[1], D, D, S, E);
  uint32_t t = Elapsed(o);
  if (E == 1000 && t >= D) return 1.0f;
  return AdvActionTiming(o->e.w[1], std::min(t, D), D, S, E);
}
// Gives the change in percent for each axis. Types 5 and 13 use one word for both axes, word 1 or
// word 2; type 28 has separate words 2 and 3. Word 1 of the latter two types is the curve.
void ScaleChange(const AdvActionEntry& e, float* cx, float* cy) {
  switch (e.w[16]) {
    case 5: *cx = *cy = float(e.w[1]); break;
    case 13: *cx = *cy = float(e.w[2]); break;
    default:
      *cx = float(e.w[2]);
      *cy = float(e.w[3]);
      break;
  }
}
const char* ScaleName(int32_t type) {
  return type == 5 ? "ActionScale" : type == 13 ? "ActionScaleEx" : "ActionScaleXY";
}
void* ScaleCreate(const AdvActionEntry& e) { return NewObj(e); }
void ScaleStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, ScaleName(o->e.w[16]));
  if (!g) return;
  float cx, cy;
  ScaleChange(o->e, &cx, &cy);
  float q = ScaleProgress(o, false);
  // While running, type 5 goes to a channel of its own and types 13 and 28 share the other. On
  // finish they all add to the same finished scale.
  float* ch = o->e.w[16] == 5 ? g->frame.animScale : g->frame.actScale;
  // Percent to factor: a change of 50 at q = 0.5 adds 0.25.
  ch[0] += cx * q / 100.0f;
  ch[1] += cy * q / 100.0f;
}
void ScaleFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    float cx, cy;
    ScaleChange(o->e, &cx, &cy);
    // Without the stop flag the progress is the end value, not the one for the time elapsed.
    float q = ScaleProgress(o, stop == 0);
    o->g->finished.scale[0] += cx * q / 100.0f;
    o->g->finished.scale[1] += cy * q / 100.0f;
  }
  Free(o);
}
void ScaleApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (!g) return;
  float cx, cy;
  ScaleChange(e, &cx, &cy);
  float q = 1.0f;
  uint32_t S = uint32_t(e.w[18]) & 0xFFFFu, E = uint32_t(e.w[18]) >> 16;
  // Elapsed time is set equal to the duration to read the window's end value, as ScaleProgress
  // does for a finished entry. Keep the two in step, or skipped and played entries will end at
  // different scales.
  if (e.w[16] != 5 && E != 1000) q = AdvActionTiming(e.w[1], uint32_t(e.w[17]), uint32_t(e.w[17]), S, E);
  g->finished.scale[0] += cx * q / 100.0f;
  g->finished.scale[1] += cy * q / 100.0f;
}

// ---- 6 movepos ---------------------------------------------------------------------------

int32_t CurrentX(const AdvGraphic* g) {
  // Summed in 64 bits so that the intermediate sum cannot overflow before AdvWrap brings it back
  // to 32.
  return AdvWrap(int64_t(g->base.pos[0]) + g->base.off[0] + g->frame.actPos[0] + g->finished.pos[0]);
}
float CurrentXF(const AdvGraphic* g) {
  return g->base.fpos[0] + g->base.foff[0] + g->frame.actFPos[0] + g->finished.fpos[0];
}
void* MoveposCreate(const AdvActionEntry& e) {
  Obj* o = NewObj(e);
  // An object without a usable graphic is still returned; its deltas stay 0 and the finish frees
  // it.
  if (!o || !o->g || !o->g->hSprite) return o;
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  // Both coordinates are fetched but only x is used: this type moves along the horizontal axis
  // alone.
  AdvLayerSlotPos(o->g->hSprite, e.w[1], 0, &x, &y);
  AdvLayerSlotPosF(o->g->hSprite, e.w[1], 0, &fx, &fy);
  // The distance is fixed here, once. For a slot at 400 and a graphic now at 150 it is 250, and a
  // later shift of the graphic or the slot does not change it.
  o->d[0] = AdvWrap(int64_t(x) - CurrentX(o->g));
  o->fd[0] = fx - float(CurrentX(o->g));
  o->r[0] = Round(o->d[0]);
  return o;
}
void MoveposStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionMovepos");
  if (!g) return;
  float x = Eased(o->e.w[2], Elapsed(o), o->duration);
  g->frame.actPos[0] = AdvAddWrap(g->frame.actPos[0], AdvTruncSat((float(o->d[0]) + o->r[0]) * x));
}
void MoveposFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    if (stop == 0) {
      o->g->finished.pos[0] = AdvAddWrap(o->g->finished.pos[0], o->d[0]);
      o->g->finished.fpos[0] += o->fd[0];
    } else {
      float x = Eased(o->e.w[2], Elapsed(o), o->duration);
      o->g->finished.pos[0] = AdvAddWrap(o->g->finished.pos[0], AdvTruncSat((float(o->d[0]) + o->r[0]) * x));
      o->g->finished.fpos[0] += (float(o->d[0]) + o->r[0]) * x;
    }
  }
  Free(o);
}
void MoveposApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  // The sprite is required here because the slot position is looked up through it.
  if (!g || !g->hSprite) return;
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  AdvLayerSlotPos(g->hSprite, e.w[1], 0, &x, &y);
  AdvLayerSlotPosF(g->hSprite, e.w[1], 0, &fx, &fy);
  // Measured at the moment of the apply, so it already counts the displacements that earlier
  // entries left in the finished block. Adding it brings the current x to the slot's x.
  int32_t d = AdvWrap(int64_t(x) - CurrentX(g));
  float df = fx - CurrentXF(g);
  g->finished.pos[0] = AdvAddWrap(g->finished.pos[0], d);
  g->finished.fpos[0] += df;
}

// ---- 9 sound -----------------------------------------------------------------------------

void* SoundCreate(const AdvActionEntry& e) {
  AdvContext* ctx = Ctx();
  // Each path returns the marker, even a refused channel or a skipped sound. The type has no step
  // or finish, so there is no object to release.
  if (!ctx) return AdvActionMarker();
  AdvScript* s = AdvScriptOf(ctx);
  int32_t ch = e.w[0];
  // The channel indexes the se array directly, so it has to be checked before the access below.
  if (ch < 0 || ch > 15) {
    AdvLogError(s, "ActionSound channel over [%d]", ch);
    return AdvActionMarker();
  }
  // During any kind of skip a sound with word 1 at zero is dropped; one with word 1 set still
  // starts, and is marked by flag 1.
  if (AdvSkipAny(s, ADV_SKIP_MODE | ADV_SKIP_CTRL | ADV_SKIP_FAST) && e.w[1] == 0) return AdvActionMarker();
  AdvSeChannel& c = ctx->sound.se[ch];
  if (e.w[1]) c.flags |= 1u;
  // A nonzero word 2 selects the fading start, with word 17 passed as its time.
  if (e.w[2]) {
    c.flags |= 4u;
    gKiv.KivSoundPlayFade(c.handle, e.w[1], e.w[17]);
  } else {
    gKiv.KivSoundPlay(c.handle, e.w[1]);
  }
  return AdvActionMarker();
}

// ---- 11, 12 sheet cells -------------------------------------------------------------------

void* CellCreate(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  // The cell change happens at once in this routine and null is returned on every path, since
  // nothing is left to step or finish.
  if (!g) return nullptr;
  if (!g->hSprite) {
    Missing(e.w[16] == 11 ? "ActionAnimation" : "ActionAnimationEx");
    return nullptr;
  }
  int32_t* fr = g->finished.rect;
  // Type 11 lets the sprite select the cell and reads the resulting rectangle back. Type 12 gets
  // left, top, width and height: 32, 64, 16, 16 becomes 32, 64, 48, 80. Both overwrite the
  // finished rectangle and do not add to it.
  if (e.w[16] == 11) {
    gKiv.KivSpriteRectSetPos(g->hSprite, e.w[1], e.w[2]);
    KivRect r{};
    gKiv.KivSpriteGetRect(g->hSprite, &r);
    fr[0] = r.left;
    fr[1] = r.top;
    fr[2] = r.right;
    fr[3] = r.bottom;
  } else {
    fr[0] = e.w[1];
    fr[1] = e.w[2];
    fr[2] = AdvWrap(int64_t(e.w[1]) + e.w[3]);
    fr[3] = AdvWrap(int64_t(e.w[2]) + e.w[4]);
  }
  // With a base rectangle set, the finished block has to hold the difference from it, in line with
  // the other channels, which hold displacements.
  if (g->base.rectFlag)
    for (int i = 0; i < 4; i++) fr[i] = AdvWrap(int64_t(fr[i]) - g->base.rect[i]);
  if (e.w[16] == 12) {
    KivRect r{fr[0], fr[1], fr[2], fr[3]};
    gKiv.KivSpriteSetRect(g->hSprite, &r);
  }
  return nullptr;
}

// ---- 16 move rect, 17 colour --------------------------------------------------------------

void* RectCreate(const AdvActionEntry& e) { return NewObj(e); }
// The four edges come from words 2 to 5, each with its own rounding sign. An edge change of -64 at
// half progress adds trunc(-64.5 * 0.5) = -32. There is no float channel for rectangles.
void RectAdd(int32_t* rect, const Obj* o, float x) {
  for (int i = 0; i < 4; i++) {
    int32_t c = o->e.w[2 + i];
    rect[i] = AdvAddWrap(rect[i], AdvTruncSat((float(c) + Round(c)) * x));
  }
}
// One is added to the elapsed time, so the first frame already moves and the end is reached one
// unit early: with duration 10, at elapsed 9. The curve number is the low half of word 1.
float RectProgress(const Obj* o) { return Eased(Low16(o->e.w[1]), Elapsed(o) + 1, o->duration); }
void RectStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionMoveRect");
  if (g) RectAdd(g->frame.rect, o, RectProgress(o));
}
void RectFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    if (stop == 0) {
      for (int i = 0; i < 4; i++) o->g->finished.rect[i] = AdvAddWrap(o->g->finished.rect[i], o->e.w[2 + i]);
    } else {
      RectAdd(o->g->finished.rect, o, RectProgress(o));
    }
  }
  Free(o);
}
void RectApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g)
    for (int i = 0; i < 4; i++) g->finished.rect[i] = AdvAddWrap(g->finished.rect[i], e.w[2 + i]);
}

void* ColorCreate(const AdvActionEntry& e) { return NewObj(e); }
// Writes elements 1 to 3 and leaves element 0, the alpha that the fades use, alone. At p = 1 the
// signed 16-bit changes are added exactly.
void ColorAdd(int16_t* col, const AdvActionEntry& e, float p) {
  for (int i = 0; i < 3; i++) col[1 + i] = int16_t(col[1 + i] + AdvTruncSat(float(Low16(e.w[1 + i])) * p));
}
void ColorStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionColor");
  if (g) ColorAdd(g->frame.actCol, o->e, Linear(Elapsed(o), o->duration));
}
void ColorFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) ColorAdd(o->g->finished.col, o->e, stop == 0 ? 1.0f : Linear(Elapsed(o), o->duration));
  Free(o);
}
void ColorApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g) ColorAdd(g->finished.col, e, 1.0f);
}

// ---- 18, 19 circle -------------------------------------------------------------------------

void CirclePoint(const AdvActionEntry& e, float x, int32_t* ox, int32_t* oy) {
  // Scales a change by the progress and truncates it. A radius of 100 in word 3 with a change of
  // -50 in word 7 is 75 at x = 0.5.
  auto k = [x](int32_t v) { return AdvTruncSat(float(v) * x); };
  // The table is read as a ring of 512 steps; the mask also folds negative angles, so -1 reads
  // entry 511. The vertical axis adds 128, a quarter of the ring.
  auto S = [](int64_t i) { return AdvSineTable[uint32_t(uint64_t(i)) & 511u]; };
  *ox = AdvTruncSat(float(AdvWrap(int64_t(e.w[3]) + k(e.w[7]))) * S(int64_t(e.w[1]) + k(e.w[5])));
  *oy = AdvTruncSat(float(AdvWrap(int64_t(e.w[4]) + k(e.w[8]))) * S(int64_t(e.w[2]) + k(e.w[6]) + 128));
}
void* CircleCreate(const AdvActionEntry& e) { return NewObj(e); }
void CircleStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionCircle");
  if (!g) return;
  int32_t x, y;
  CirclePoint(o->e, Eased(o->e.w[9], Elapsed(o), o->duration), &x, &y);
  g->frame.animPos[0] = AdvAddWrap(g->frame.animPos[0], x);
  g->frame.animPos[1] = AdvAddWrap(g->frame.animPos[1], y);
}
void CircleFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    int32_t x, y;
    CirclePoint(o->e, stop == 0 ? 1.0f : Eased(o->e.w[9], Elapsed(o), o->duration), &x, &y);
    // Word 10 set to 1 keeps the end point in the finished block. Otherwise it goes to the frame
    // channel and nothing is added to the finished position.
    int32_t* ch = o->e.w[10] == 1 ? o->g->finished.pos : o->g->frame.animPos;
    ch[0] = AdvAddWrap(ch[0], x);
    ch[1] = AdvAddWrap(ch[1], y);
  }
  Free(o);
}
void CircleApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  // An entry that does not keep its end point has nothing lasting to add when it never ran.
  if (!g || e.w[10] != 1) return;
  int32_t x, y;
  CirclePoint(e, 1.0f, &x, &y);
  g->finished.pos[0] = AdvAddWrap(g->finished.pos[0], x);
  g->finished.pos[1] = AdvAddWrap(g->finished.pos[1], y);
}

// ---- 20, 21 masks --------------------------------------------------------------------------

KivSprite* MaskSprite(int32_t index) {
  // The sprite is looked up again from the pool index at each use, so no sprite pointer is held
  // between frames.
  AdvGraphic* g = AdvGraphicAt(index);
  return g ? g->hSprite : nullptr;
}

// Copies from into to over the common size: whole pixels, or colour with alpha 0.
void MaskCopy(KivSprite* from, KivSprite* to, bool alphaZero) {
  int32_t fw = 0, fh = 0, tw = 0, th = 0;
  uint32_t* f = gKiv.KivSpriteLock(from, &fw, &fh);
  // The second picture is locked only if the first lock worked, and below each is unlocked only if
  // its own lock worked.
  uint32_t* t = f ? gKiv.KivSpriteLock(to, &tw, &th) : nullptr;
  if (f && t) {
    int32_t w = std::min(fw, tw), h = std::min(fh, th);
    for (int32_t y = 0; y < h; y++) {
      // Rows are stepped by each picture's own width, so the two may differ in size.
      const uint32_t* fr = f + size_t(y) * size_t(fw);
      uint32_t* tr = t + size_t(y) * size_t(tw);
      for (int32_t x = 0; x < w; x++) tr[x] = alphaZero ? (fr[x] & 0x00FFFFFFu) : fr[x];
    }
  }
  if (t) gKiv.KivSpriteUnlock(to);
  if (f) gKiv.KivSpriteUnlock(from);
}

void* MaskCreate(const AdvActionEntry& e) {
  Obj* o = NewObj(e);
  if (!o) return nullptr;
  // Word 0 is an image number in these types, not a pool index, so the graphic that NewObj looked
  // up with it is dropped.
  o->g = nullptr;
  o->from = AdvImageNoToIndex(uint32_t(e.w[0]));
  o->mask = AdvImageNoToIndex(uint32_t(e.w[1]));
  o->to = AdvImageNoToIndex(uint32_t(e.w[2]));
  KivSprite* from = MaskSprite(o->from);
  KivSprite* mask = MaskSprite(o->mask);
  KivSprite* to = MaskSprite(o->to);
  // A missing picture is logged but does not stop the entry: the object is still returned, and
  // MaskWalk does nothing while any of the three is absent.
  if (!from) LogWithMessage("%s", "action_set_mask not [from] Image");
  if (!mask) LogWithMessage("%s", e.w[16] == 21 ? "action_set_mask not [msak] Image" : "action_set_mask not [mask] Image");
  if (!to) LogWithMessage("%s", "action_set_mask not [to] Image");
  if (mask && to) {
    int32_t mw = gKiv.KivSpriteGetWidth(mask), mh = gKiv.KivSpriteGetHeight(mask);
    int32_t tw = gKiv.KivSpriteGetWidth(to), th = gKiv.KivSpriteGetHeight(to);
    // A size mismatch is only reported; MaskWalk then works on the area common to the pictures.
    if (mw != tw || mh != th) LogWithMessage("action_set_mask size error w=[%d]!=[%d] h=[%d]!=[%d]", mw, tw, mh, th);
  }
  // Prepares the target. Type 20 starts with the colours in place but alpha 0 and is wiped in;
  // type 21 starts as a full copy and is wiped out. The colours must be copied now because the
  // later steps write alpha alone.
  if (from && to) MaskCopy(from, to, e.w[16] == 20);
  return o;
}

void MaskWalk(const Obj* o, float p) {
  KivSprite* from = MaskSprite(o->from);
  KivSprite* mask = MaskSprite(o->mask);
  KivSprite* to = MaskSprite(o->to);
  if (!from || !mask || !to) return;
  int32_t fw = 0, fh = 0, mw = 0, mh = 0, tw = 0, th = 0;
  uint32_t* f = gKiv.KivSpriteLock(from, &fw, &fh);
  // Each lock depends on the one before it, and the unlocks run in reverse order for those that
  // succeeded.
  uint32_t* m = f ? gKiv.KivSpriteLock(mask, &mw, &mh) : nullptr;
  uint32_t* t = m ? gKiv.KivSpriteLock(to, &tw, &th) : nullptr;
  if (f && m && t) AdvActionMaskRows(f, fw, m, mw, t, tw, std::min({fw, mw, tw}), std::min({fh, mh, th}),
                                     uint32_t(AdvTruncSat(p * 255.0f)) & 0xFFu, o->e.w[16] == 21);
  if (t) gKiv.KivSpriteUnlock(to);
  if (m) gKiv.KivSpriteUnlock(mask);
  if (f) gKiv.KivSpriteUnlock(from);
}
void MaskStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  MaskWalk(o, Linear(Elapsed(o), o->duration));
}
void MaskFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  // A stopped wipe is left at its present state. A completed one is written by a plain copy, the
  // opposite of the one in MaskCreate, because even at threshold 255 the row routine leaves the
  // darkest mask pixels (inverted value 255) unchanged.
  if (stop != 0) {
    MaskWalk(o, Linear(Elapsed(o), o->duration));
  } else {
    KivSprite* from = MaskSprite(o->from);
    KivSprite* to = MaskSprite(o->to);
    if (from && to) MaskCopy(from, to, o->e.w[16] == 21);
  }
  Free(o);
}

// ---- 22 show, 23 hide, 24 alpha ------------------------------------------------------------

void* ViewCreate(const AdvActionEntry& e) {
  AdvContext* ctx = Ctx();
  if (!ctx) return nullptr;
  int32_t n = e.w[0];
  // Word 0 is a layer number here and indexes the layer array directly, unlike the pool indexes of
  // most other types.
  if (n < 0 || n >= kAdvLayerCount) {
    AdvLogError(AdvScriptOf(ctx), AdvArgs::kGraphRangeError, n);
    return nullptr;
  }
  AdvGraphic* g = ctx->layers[n].lpImage;
  if (!g || !g->hSprite) return nullptr;
  // Takes effect at once. The marker is returned only when a sprite was switched; the error paths
  // return null.
  gKiv.KivSpriteViewCtrl(g->hSprite, e.w[16] == 22 ? 1 : 0);
  return AdvActionMarker();
}

// Puts the low byte of alpha into the top byte of the base colour and clears the alpha parts of
// the other four channels, so that no fade shifts the result. An alpha of 256 becomes 0.
void AlphaPin(AdvGraphic* g, int32_t alpha) {
  g->base.colour = (g->base.colour & 0x00FFFFFFu) | (uint32_t(alpha & 0xFF) << 24);
  g->base.delta[0] = 0;
  g->frame.actCol[0] = 0;
  g->finished.col[0] = 0;
  g->anim.col[0] = 0;
}
void* AlphaCreate(const AdvActionEntry& e) {
  Obj* o = NewObj(e);
  if (!o) return nullptr;
  // Replaces the graphic found by NewObj, as word 0 is an image number for this type.
  o->g = AdvGraphicAt(AdvImageNoToIndex(uint32_t(e.w[0])));
  if (!o->g || !o->g->hSprite) {
    LogWithMessage("%s", "action_set_alpha not Image");
    // With the graphic cleared the steps do nothing, while the object is still returned so that
    // PlainFinish can free it.
    o->g = nullptr;
    return o;
  }
  AlphaPin(o->g, e.w[1]);
  return o;
}
void AlphaStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  // Pinned again on each step, which cancels alpha changes added to the graphic since the last
  // one.
  if (o->g && o->g->hSprite) AlphaPin(o->g, o->e.w[1]);
}
// The alpha already sits in the base colour, so there is no displacement to add and only the
// object is released.
void PlainFinish(void* p, int32_t) { Free(p); }

// ---- 25 straight decele ----------------------------------------------------------------------

void* SDCreate(const AdvActionEntry& e) {
  // Holds the first phase, words 1 to 3. The second phase is read from words 5 to 7 when it is
  // needed.
  Obj* o = NewMover(e, 1);
  return o;
}
// Adds the current two-phase displacement.
void SDAdd(int32_t* pi, float* pf, const Obj* o) {
  uint32_t D = o->duration;
  uint32_t u = std::min(D, Elapsed(o));
  // Word 4 is the length of the linear phase, word 8 that of the decelerating one.
  uint32_t t1 = uint32_t(o->e.w[4]), t2 = uint32_t(o->e.w[8]);
  if (u <= t1) {
    // A zero first phase counts as complete, which also avoids dividing by zero.
    float p1 = t1 == 0 || float(u) / float(t1) > 1.0f ? 1.0f : float(u) / float(t1);
    AddPos(pi, pf, o, p1);
    return;
  }
  // With phases of 100 and 200 and u = 150, the curve is asked for 50 of 200. The first delta is
  // then added whole, with the eased share of the second on top.
  float q = AdvEaseQuadOut(std::min(u - t1, t2), t2);
  // A second phase without length is complete at once, whatever the curve returned for a zero
  // duration.
  if (t2 == 0) q = 1.0f;
  for (int i = 0; i < 3; i++) {
    int32_t d2 = o->e.w[5 + i];
    pi[i] = AdvAddWrap(pi[i], AdvTruncSat((float(d2) + Round(d2)) * q + float(o->d[i])));
    pf[i] += (float(d2) + Round(d2)) * q + float(o->d[i]);
  }
}
void SDStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionStraightDecele");
  if (g) SDAdd(g->frame.actPos, g->frame.actFPos, o);
}
// The end point is the sum of both phases: deltas 40 and 10 add 50. Finish and apply share it, so
// played and skipped entries end at the same place.
void SDWhole(AdvGraphic* g, const AdvActionEntry& e) {
  for (int i = 0; i < 3; i++) {
    g->finished.pos[i] = AdvAddWrap(g->finished.pos[i], int64_t(e.w[1 + i]) + e.w[5 + i]);
    g->finished.fpos[i] += float(e.w[1 + i]) + float(e.w[5 + i]);
  }
}
void SDFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    if (stop == 0) {
      SDWhole(o->g, o->e);
    } else {
      SDAdd(o->g->finished.pos, o->g->finished.fpos, o);
    }
  }
  Free(o);
}
void SDApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g) SDWhole(g, e);
}

// ---- 26 ease move --------------------------------------------------------------------------

float EaseMoveQ(const Obj* o) {
  uint32_t S = uint32_t(o->e.w[18]) & 0xFFFFu, E = uint32_t(o->e.w[18]) >> 16;
  // The elapsed time is passed unclamped because AdvActionTiming limits it to the duration itself.
  return AdvActionTiming(o->e.w[4], Elapsed(o), o->duration, S, E);
}
void EaseMoveEnd(AdvGraphic* g, const AdvActionEntry& e) {
  uint32_t S = uint32_t(e.w[18]) & 0xFFFFu, E = uint32_t(e.w[18]) >> 16;
  // A window ending at 1000 adds the exact deltas. An earlier end adds only the share the curve
  // has reached there, without a rounding term.
  if (E == 1000) {
    AddWhole(g->finished.pos, g->finished.fpos, &e.w[1]);
    return;
  }
  float q = AdvActionTiming(e.w[4], uint32_t(e.w[17]), uint32_t(e.w[17]), S, E);
  for (int i = 0; i < 3; i++) {
    g->finished.pos[i] = AdvAddWrap(g->finished.pos[i], AdvTruncSat(float(e.w[1 + i]) * q));
    g->finished.fpos[i] += float(e.w[1 + i]) * q;
  }
}
void* EaseMoveCreate(const AdvActionEntry& e) { return NewMover(e, 1); }
void EaseMoveStep(void* p) {
  Obj* o = static_cast<Obj*>(p);
  AdvGraphic* g = Live(o, "ActionEaseMove");
  if (g) AddPos(g->frame.actPos, g->frame.actFPos, o, EaseMoveQ(o));
}
void EaseMoveFinish(void* p, int32_t stop) {
  Obj* o = static_cast<Obj*>(p);
  if (o->g) {
    if (stop == 0) {
      EaseMoveEnd(o->g, o->e);
    } else {
      AddPos(o->g->finished.pos, o->g->finished.fpos, o, EaseMoveQ(o));
    }
  }
  Free(o);
}
void EaseMoveApply(const AdvActionEntry& e) {
  AdvGraphic* g = e.w[0] == -1 ? nullptr : AdvGraphicAt(e.w[0]);
  if (g) EaseMoveEnd(g, e);
}

}  // namespace

// The address is that of a static byte, so the result must not be passed to Free or read as an
// Obj.
void* AdvActionMarker() { return &gMarker; }

namespace {
// A float truncated to unsigned, saturated (not-a-number and negatives give 0).
uint32_t SatU32(float f) {
  // The negated test also catches not-a-number, which compares false with everything.
  if (!(f > 0.0f)) return 0;
  // This constant rounds to 2^32 as a float, so values the conversion below could not represent,
  // which would be undefined behaviour, stop here.
  if (f >= 4294967295.0f) return 0xFFFFFFFFu;
  return uint32_t(f);
}
}  // namespace

// The wipe of the mask types over w x h pixels (rows of the three pictures may differ in length).
void AdvActionMaskRows(const uint32_t* from, int32_t fromPitch, const uint32_t* mask, int32_t maskPitch,
                       uint32_t* to, int32_t toPitch, int32_t w, int32_t h, uint32_t T, bool wipeOut) {
  // T is the wipe threshold and H the upper edge of a soft band of up to 31 levels above it: T =
  // 100 gives H = 131. Near the end the band narrows, since H stops at 255.
  const uint32_t H = std::min<uint32_t>(T + 31u, 255u);
  // The output alpha for every (mask value, source alpha) pair: one table lookup per pixel.
  static thread_local uint8_t lut[256 * 256];
  // The table depends on T and the direction, so it is rebuilt in full on each call. Being
  // thread-local, it is not shared between threads.
  for (uint32_t m = 0; m < 256; m++) {
    uint8_t* row = lut + (m << 8);
    for (uint32_t a = 0; a < 256; a++) {
      uint32_t out;
      if (!wipeOut) {
        // Below T the source alpha is kept, above H it is 0, and between them it falls off. With T
        // = 100, m = 110 and a = 255 the result is 21 * 255 >> 5 = 167.
        out = m < T ? a : m < H ? ((H - m) * a) >> 5 : 0u;
      } else {
        // The complement of the wipe in: the same numbers give 255 - 167 = 88. H - m is at most
        // 31, so the subtracted part cannot exceed a.
        out = m < T ? 0u : m < H ? a - ((a * (H - m)) >> 5) : a;
      }
      row[a] = uint8_t(out);
    }
  }
  for (int32_t y = 0; y < h; y++) {
    const uint32_t* fr = from + size_t(y) * size_t(fromPitch);
    const uint32_t* mr = mask + size_t(y) * size_t(maskPitch);
    // Only the alpha byte (the fourth of each B, G, R, A pixel) of the to picture changes.
    uint8_t* ta = reinterpret_cast<uint8_t*>(to + size_t(y) * size_t(toPitch)) + 3;
    for (int32_t x = 0; x < w; x++) {
      // The low byte of the mask is inverted, so bright mask pixels have small values and change
      // first as T grows.
      const uint32_t m = 255u - (mr[x] & 0xFFu);
      ta[4 * x] = lut[(m << 8) | (fr[x] >> 24)];
    }
  }
}

// Maps time onto the part of an ease curve between start and end, both in thousandths, so that
// several entries can each play one piece of a single curve.
float AdvActionTiming(int32_t type, uint32_t t, uint32_t duration, uint32_t start, uint32_t end) {
  const uint32_t D = duration;
  uint32_t m = std::min(t, D);
  if (start == 0 && end == 1000) {
    // Returns exactly 1 at the end without relying on the curve's own last value.
    if (t >= D) return 1.0f;
    return AdvEase(type, m, D);
  }
  // Also taken when both bounds are 0, as with a zero word 18: the curve's value at 0 is returned
  // for the whole duration.
  if (end <= start) {
    // An empty window: the curve's value at its start, constant.
    return AdvEase(type, start, 1000);
  }
  // Dp is the duration the whole curve would need for the window to last D, and o the time at
  // which the window opens. With D = 300 and a window of 200 to 800, Dp is 500 and o is 100, so
  // the time runs from 100 to 400 of 500.
  uint32_t Dp = SatU32(float(D) * 1000.0f / float(end - start));
  uint32_t o = SatU32(float(uint32_t(Dp * start)) * 0.001f);
  uint32_t mp = m + o;
  // A window that ends early stays at its end value once the time is up; the jump to exactly 1
  // below applies to an end of 1000 alone. Dp is 0 for a zero duration, which counts as complete.
  if (end != 1000) return Dp == 0 ? 1.0f : AdvEase(type, mp, Dp);
  if (t >= D) return 1.0f;
  return Dp == 0 ? 1.0f : AdvEase(type, mp, Dp);
}

// The row number is the type word, so the order of rows must not change. Each row holds create,
// finish, step and apply. A null means the type has no such routine and must be tested for before
// a call; type 3 has none at all, and types 9, 11, 12, 22 and 23 do their work in create.
const AdvActionType kAdvActionTypeTable[kAdvActionTypes] = {
    /* 0 */ {MoverCreate, MoverFinish, MoverStep, MoverApply},
    /* 1 */ {ShakeCreate, ShakeFinish, ShakeStep, nullptr},
    /* 2 */ {FadeCreate, FadeFinish, FadeStep, FadeApply},
    /* 3 */ {nullptr, nullptr, nullptr, nullptr},
    /* 4 */ {RotateCreate, RotateFinish, RotateStep, RotateApply},
    /* 5 */ {ScaleCreate, ScaleFinish, ScaleStep, ScaleApply},
    /* 6 */ {MoveposCreate, MoveposFinish, MoveposStep, MoveposApply},
    /* 7 */ {MoverCreate, MoverFinish, MoverStep, MoverApply},
    /* 8 */ {MoverCreate, MoverFinish, MoverStep, MoverApply},
    /* 9 */ {SoundCreate, nullptr, nullptr, nullptr},
    /* 10 */ {Shake2Create, ShakeFinish, Shake2Step, nullptr},
    /* 11 */ {CellCreate, nullptr, nullptr, nullptr},
    /* 12 */ {CellCreate, nullptr, nullptr, nullptr},
    /* 13 */ {ScaleCreate, ScaleFinish, ScaleStep, ScaleApply},
    /* 14 */ {RotateCreate, RotateFinish, RotateStep, RotateApply},
    /* 15 */ {MoverCreate, MoverFinish, MoverStep, MoverApply},
    /* 16 */ {RectCreate, RectFinish, RectStep, RectApply},
    /* 17 */ {ColorCreate, ColorFinish, ColorStep, ColorApply},
    /* 18 */ {CircleCreate, CircleFinish, CircleStep, CircleApply},
    /* 19 */ {CircleCreate, CircleFinish, CircleStep, CircleApply},
    /* 20 */ {MaskCreate, MaskFinish, MaskStep, nullptr},
    /* 21 */ {MaskCreate, MaskFinish, MaskStep, nullptr},
    /* 22 */ {ViewCreate, nullptr, nullptr, nullptr},
    /* 23 */ {ViewCreate, nullptr, nullptr, nullptr},
    /* 24 */ {AlphaCreate, PlainFinish, AlphaStep, nullptr},
    /* 25 */ {SDCreate, SDFinish, SDStep, SDApply},
    /* 26 */ {EaseMoveCreate, EaseMoveFinish, EaseMoveStep, EaseMoveApply},
    /* 27 */ {FadeCreate, FadeFinish, FadeStep, FadeApply},
    /* 28 */ {ScaleCreate, ScaleFinish, ScaleStep, ScaleApply},
};
