// The compositor's entry: parameter checks, the transformed set-up, the choice of
// routine, and the small exact helpers both implementations share.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ostrel/blend/blend.h"
#include "ostrel/blend/blend_internal.h"

using advblend::BoxClip;
using advblend::StraightRect;

// Turns the parameters of a blit into one routine call and supplies the sampling and colour
// arithmetic. The two AdvBlitParamsFor functions encode command arguments into a record.
// AdvBlendBlit passes a record to AdvBlitMakePlan, which checks it, resolves the size, numbers the
// variant and clips; for a transformed blit it first takes the mapping from AdvBlitComputeSetup.
// The plan's numbers then go to either the reference or the fast routine. The one thing remembered
// between calls is g_reference, settled on first use.
int32_t AdvBlitMirrorIndex(int32_t c, int32_t n) {
  if (n <= 0) return 0;  // no pixel to fold onto; the routines never ask for this
  // 64-bit so that -c - 1 of INT32_MIN does not overflow.
  const int64_t m = c >= 0 ? static_cast<int64_t>(c) : -static_cast<int64_t>(c) - 1;
  // q counts whole lengths passed, and odd ones run backwards. With n = 4, c = 5 gives q = 1, r =
  // 1 and index 2; c = 9 gives q = 2, r = 1 and index 1.
  const int64_t q = m / n;
  const int64_t r = m % n;
  return static_cast<int32_t>((q & 1) ? n - 1 - r : r);
}

int32_t AdvBlendOverlayChannel(int32_t s, int32_t d) {
  // The destination picks the formula: a doubled product in the dark half, its inverse in the
  // bright half. For s = 100, d = 64 gives 50 and d = 200 gives 188. The largest t is 2 * 255 *
  // 127, which rounds to 254, so no mask is needed.
  if (d < 128) {
    const int32_t t = 2 * s * d;
    return (t + (t >> 8) + 128) >> 8;
  }
  const int32_t t = 2 * (255 - s) * (255 - d);
  return 255 - ((t + (t >> 8) + 128) >> 8);
}

namespace {

// Weighted sum of four pixels, each channel (sum w*c) >> 8; weights sum to 256.
inline uint32_t Mix4(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, int32_t fx,
                     int32_t fy) {
  // fx and fy must be 0..255. The first three weights truncate and w11 takes the remainder, so the
  // sum is exactly 256 and a flat area keeps its colour. With fx = fy = 1 the weights are 254, 0,
  // 0 and 2.
  const int32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
  const int32_t w10 = (fx * (256 - fy)) >> 8;
  const int32_t w01 = ((256 - fx) * fy) >> 8;
  const int32_t w11 = 256 - w00 - w10 - w01;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t c = w00 * static_cast<int32_t>((p00 >> shift) & 255) +
                      w10 * static_cast<int32_t>((p10 >> shift) & 255) +
                      w01 * static_cast<int32_t>((p01 >> shift) & 255) +
                      w11 * static_cast<int32_t>((p11 >> shift) & 255);
    // c is at most 256 * 255, so the shifted value fits its byte and cannot spill into the next
    // channel.
    out |= static_cast<uint32_t>(c >> 8) << shift;
  }
  return out;
}

inline uint32_t Pixel(const AdvBlitSurface& s, int32_t x, int32_t y) {
  return advblend::Row(s, y)[x];
}

}  // namespace

uint32_t AdvBlitSampleBilinear(const AdvBlitSurface& src, int32_t u, int32_t v) {
  // No bounds check here: the caller must have tested the position. u = 0x18000 means column 1
  // with fx = 128.
  const int32_t i0 = u >> 16, j0 = v >> 16;
  const int32_t fx = (u >> 8) & 255, fy = (v >> 8) & 255;
  return Mix4(Pixel(src, i0, j0), Pixel(src, i0 + 1, j0), Pixel(src, i0, j0 + 1),
              Pixel(src, i0 + 1, j0 + 1), fx, fy);
}

uint32_t AdvBlitSampleBilinearEdge(const AdvBlitSurface& src, int32_t u, int32_t v) {
  // Rounds the fraction to 8 bits. A fraction of 65535 would round to 256 and make the weights of
  // the left neighbours negative, hence the limit of 255.
  const int32_t fx = std::min(((u & 0xFFFF) + 128) >> 8, 255);
  const int32_t fy = std::min(((v & 0xFFFF) + 128) >> 8, 255);
  const int32_t ui = u >> 16, vi = v >> 16;
  const int32_t i0 = AdvBlitMirrorIndex(ui, src.width);
  // At ui = -1 both neighbours fold to column 0, and at the last column both fold to that column,
  // so the border blends with itself and not with an outside colour.
  const int32_t i1 = AdvBlitMirrorIndex(static_cast<int32_t>(static_cast<uint32_t>(ui) + 1u), src.width);
  const int32_t j0 = AdvBlitMirrorIndex(vi, src.height);
  const int32_t j1 = AdvBlitMirrorIndex(static_cast<int32_t>(static_cast<uint32_t>(vi) + 1u), src.height);
  return Mix4(Pixel(src, i0, j0), Pixel(src, i1, j0), Pixel(src, i0, j1), Pixel(src, i1, j1), fx, fy);
}

void AdvBlendHsv(int32_t& r, int32_t& g, int32_t& b, int32_t hue, int32_t saturation, int32_t value) {
  const int32_t mx = std::max(r, std::max(g, b));
  const int32_t mn = std::min(r, std::min(g, b));
  const int32_t delta = mx - mn;
  int32_t h = 0;
  if (delta != 0) {
    // When channels tie for the maximum, red is preferred, then green. The red case can go
    // negative: (255, 0, 64) gives -15, which becomes 345 below.
    if (mx == r) h = (g - b) * 60 / delta;
    else if (mx == g) h = (b - r) * 60 / delta + 120;
    else h = (r - g) * 60 / delta + 240;
    if (h < 0) h += 360;
  }
  // 64-bit sum: a hue near the int32 limits must not overflow.
  const int32_t H = static_cast<int32_t>((static_cast<int64_t>(h) + hue) % 360);
  const int32_t V = AdvMul255(mx, value);
  // Limited to V so that lo cannot go below 0. With mx = delta = 200 and value = 128, V is 100 and
  // the unlimited C would be 200.
  const int32_t C = std::min(AdvMul255(delta, saturation), V);
  const int32_t lo = V - C;
  // A grey result has no hue, so the sectors are skipped. A grey input ends here too, its delta
  // being 0.
  if (C == 0) {
    r = g = b = V;
    return;
  }
  // Traced for (200, 100, 50) with hue 60: h = 20, H = 80, V = 200, C = 150, lo = 50; sector 1,
  // rest 20, X = 50, giving (150, 200, 50).
  const int32_t sector = H / 60;
  const int32_t rest = H - 60 * sector;
  const int32_t X = C * rest / 60;
  int32_t R, G, B;
  switch (sector) {
    case 0: R = V; G = lo + X; B = lo; break;
    case 1: R = V - X; G = V; B = lo; break;
    case 2: R = lo; G = V; B = lo + X; break;
    case 3: R = lo; G = V - X; B = V; break;
    case 4: R = lo + X; G = lo; B = V; break;
    default: R = V; G = lo; B = V - X; break;
  }
  r = AdvClampByte(R);
  g = AdvClampByte(G);
  b = AdvClampByte(B);
}

namespace {

// Truncates toward zero when v fits int32; false for NaN, infinities and out-of-range values.
bool TruncToInt32(double v, int32_t* out) {
  // Written as a negated range test because a comparison with NaN is false, so NaN is rejected as
  // well. The cast would be undefined for a value outside the range.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Unsigned, so INT32_MIN maps to itself without overflow, in keeping with the wrapping position
// sums.
int32_t Negate32(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

}  // namespace

bool AdvBlitComputeSetup(const AdvBlitParams& p, int32_t dx, int32_t dy, int64_t w, int64_t h,
                         AdvBlitSetup* out) {
  // Sine and cosine are rounded to float and the mapping is computed in float from there. Other
  // precision could change the truncated 16.16 numbers and so the pixels.
  const float c = static_cast<float>(std::cos(static_cast<double>(p.angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(p.angle)));
  // Keeps the inverse finite: 1 / 0.0001 is about 10000, which still fits as a 16.16 step. A scale
  // ten times smaller does not fit at angle 0, and the set-up fails.
  const float sx = p.scaleX == 0.0f ? 0.0001f : p.scaleX;
  const float sy = p.scaleY == 0.0f ? 0.0001f : p.scaleY;
  const float isx = 1.0f / sx;
  const float isy = 1.0f / sy;
  // Filled locally, so *out stays unwritten whenever false is returned.
  AdvBlitSetup st;
  // The steps are the inverse transform: how far the source position moves for one destination
  // pixel right (dudx, dvdx) or down (dudy, dvdy). At angle 0 and scale 2, dudx is 32768, half a
  // source pixel.
  if (!TruncToInt32(c * isx * 65536.0f, &st.dudx)) return false;
  if (!TruncToInt32(s * isy * -65536.0f, &st.dvdx)) return false;
  if (!TruncToInt32(s * isx * 65536.0f, &st.dudy)) return false;
  if (!TruncToInt32(c * isy * 65536.0f, &st.dvdy)) return false;

  const float cx = p.centerX, cy = p.centerY;
  const float xs[4] = {-cx, static_cast<float>(w) - cx, static_cast<float>(w) - cx, -cx};
  const float ys[4] = {-cy, -cy, static_cast<float>(h) - cy, static_cast<float>(h) - cy};
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    // The forward transform of each corner about the pivot, scaled first and then rotated. It
    // serves to find the box.
    const float X = sx * xs[i] * c - sy * ys[i] * s;
    const float Y = sx * xs[i] * s + sy * ys[i] * c;
    // Catches an infinite scale, whose inverse of 0 passes the step checks above.
    if (!std::isfinite(X) || !std::isfinite(Y)) return false;
    // The first corner seeds the limits. Starting from 0 would stretch the box to the pivot, which
    // may lie outside the rectangle.
    if (i == 0 || X < minX) minX = X;
    if (i == 0 || X > maxX) maxX = X;
    if (i == 0 || Y < minY) minY = Y;
    if (i == 0 || Y > maxY) maxY = Y;
  }
  const float Ox = static_cast<float>(dx) + cx;
  const float Oy = static_cast<float>(dy) + cy;
  int32_t x1 = 0, y1 = 0;
  // Rounded outwards so that partly covered pixels are in the box: 10.2 to 19.5 becomes 10 to 20.
  // Pixels that miss the source are dropped during sampling.
  if (!TruncToInt32(std::floor(static_cast<double>(Ox + minX)), &st.x0)) return false;
  if (!TruncToInt32(std::floor(static_cast<double>(Oy + minY)), &st.y0)) return false;
  if (!TruncToInt32(std::ceil(static_cast<double>(Ox + maxX)), &x1)) return false;
  if (!TruncToInt32(std::ceil(static_cast<double>(Oy + maxY)), &y1)) return false;
  const int64_t bw = static_cast<int64_t>(x1) - st.x0;
  const int64_t bh = static_cast<int64_t>(y1) - st.y0;
  // The difference of two 32-bit numbers can need 33 bits.
  if (!FitsInt32(bw) || !FitsInt32(bh)) return false;
  st.boxW = static_cast<int32_t>(bw);
  st.boxH = static_cast<int32_t>(bh);

  // Positions are taken at pixel centres. With scale 2 and no offsets, u starts at 0.25 and goes
  // on to 0.75 and 1.25, so each source column appears twice.
  const float rx = static_cast<float>(st.x0) + 0.5f - Ox;
  const float ry = static_cast<float>(st.y0) + 0.5f - Oy;
  float u = (ry * s + rx * c) * isx + (cx + static_cast<float>(p.srcX));
  float v = (ry * c - rx * s) * isy + (cy + static_cast<float>(p.srcY));
  if (p.flipX) {
    // Mirrors inside the source rectangle while the box stays put: srcX = 10, w = 4 turns u = 10.5
    // into 13.5, the last column. Both u steps must change sign with it.
    u = static_cast<float>(static_cast<int64_t>(p.srcX) + w) - (u - static_cast<float>(p.srcX));
    st.dudx = Negate32(st.dudx);
    st.dudy = Negate32(st.dudy);
  }
  if (p.flipY) {
    v = static_cast<float>(static_cast<int64_t>(p.srcY) + h) - (v - static_cast<float>(p.srcY));
    st.dvdx = Negate32(st.dvdx);
    st.dvdy = Negate32(st.dvdy);
  }
  // A 16.16 number reaches just below 32768, so a start position beyond that makes the blit fail.
  if (!TruncToInt32(u * 65536.0f, &st.uStart)) return false;
  if (!TruncToInt32(v * 65536.0f, &st.vStart)) return false;
  *out = st;
  return true;
}

AdvBlitPlan AdvBlitMakePlan(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx,
                            int32_t dy, const AdvBlitParams& p) {
  // Starts with draws false, which the early returns rely on. Some return after other fields are
  // set, so callers must test draws first.
  AdvBlitPlan plan;
  if (p.opacity == 0) return plan;
  if (static_cast<uint32_t>(p.mode) > 13u) return plan;
  // A surface without pixels (or a zero-sized source) has nothing to read or write:
  // this also keeps the edge sampler from folding into an empty row.
  if (!AdvBlitSurfaceUsable(dst) || !AdvBlitSurfaceUsable(src)) return plan;
  // A source 100 wide with srcX = 30 gives 70. With srcX = 120 it gives -20, which the straight
  // clip turns into nothing to draw.
  const int64_t w = p.width != 0 ? p.width : static_cast<int64_t>(src.width) - p.srcX;
  const int64_t h = p.height != 0 ? p.height : static_cast<int64_t>(src.height) - p.srcY;
  const bool tinted = (p.tint & 0xFFFFFFu) != 0xFFFFFFu;
  plan.mode = p.mode;
  if (tinted) {
    plan.tR = static_cast<int32_t>((p.tint >> 16) & 255);
    plan.tG = static_cast<int32_t>((p.tint >> 8) & 255);
    plan.tB = static_cast<int32_t>(p.tint & 255);
  }
  // Exact comparisons: the straight path can neither scale nor mirror, so a mere flip goes through
  // the transformed one.
  plan.straight = p.angle == 0.0f && p.scaleX == 1.0f && p.scaleY == 1.0f && !p.flipX && !p.flipY;
  if (plan.straight) {
    // Untinted with source alpha gives 2; tinted with opacity alone gives 1. The bilinear setting
    // has no part in it.
    plan.k = 2 * !tinted + !p.useSrcAlpha;
    StraightRect r{dx, dy, p.srcX, p.srcY, w, h};
    if (!advblend::ClipStraight(dst, src, r)) return plan;
    // Narrowing loses nothing, as the clipped values lie within the 32-bit surface sizes.
    plan.dx = static_cast<int32_t>(r.dx);
    plan.dy = static_cast<int32_t>(r.dy);
    plan.sx = static_cast<int32_t>(r.sx);
    plan.sy = static_cast<int32_t>(r.sy);
    plan.w = static_cast<int32_t>(r.w);
    plan.h = static_cast<int32_t>(r.h);
    plan.draws = true;
    return plan;
  }
  // Untinted, source alpha, bilinear gives 8; tinted, opacity alone, nearest gives 7.
  plan.k = 4 + 4 * !tinted + 2 * !p.useSrcAlpha + !p.bilinear;
  AdvBlitSetup st;
  if (!AdvBlitComputeSetup(p, dx, dy, w, h, &st)) return plan;
  BoxClip bc;
  if (!advblend::ClipBox(dst, st.x0, st.y0, st.boxW, st.boxH, bc)) return plan;
  // Move the start to the clipped corner; the 32-bit wrapping sums give the same
  // source position for every pixel as the unclipped box.
  const uint32_t ox = static_cast<uint32_t>(bc.xs) - static_cast<uint32_t>(st.x0);
  const uint32_t oy = static_cast<uint32_t>(bc.ys) - static_cast<uint32_t>(st.y0);
  st.uStart = static_cast<int32_t>(static_cast<uint32_t>(st.uStart) + ox * static_cast<uint32_t>(st.dudx) +
                                   oy * static_cast<uint32_t>(st.dudy));
  st.vStart = static_cast<int32_t>(static_cast<uint32_t>(st.vStart) + ox * static_cast<uint32_t>(st.dvdx) +
                                   oy * static_cast<uint32_t>(st.dvdy));
  // Must follow the start correction, which measures its offsets from the old corner.
  st.x0 = bc.xs;
  st.y0 = bc.ys;
  st.boxW = bc.xe - bc.xs;
  st.boxH = bc.ye - bc.ys;
  plan.setup = st;
  plan.draws = true;
  return plan;
}

namespace {

int32_t Abs32(int32_t v) {
  const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
  return a > INT32_MAX ? INT32_MAX : static_cast<int32_t>(a);
}

// The mode is not range-checked here; AdvBlitMakePlan refuses values above 13. Colour 0x80FF0000
// gives opacity 128 and a pure red tint.
void FillCommon(AdvBlitParams& p, uint32_t flags, uint32_t colour) {
  p.mode = static_cast<int32_t>(flags & 0xFF);
  p.useSrcAlpha = (flags & 0x100) ? 0 : 1;
  p.bilinear = (flags & 0x200) ? 0 : 1;
  p.tint = colour & 0xFFFFFF;
  p.opacity = static_cast<uint8_t>(colour >> 24);
}

}  // namespace

AdvBlitParams AdvBlitParamsForBitblt(int32_t sx, int32_t sy, int32_t w, int32_t h, uint32_t flags,
                                     uint32_t colour) {
  AdvBlitParams p;
  p.srcX = sx;
  p.srcY = sy;
  p.width = Abs32(w);
  p.height = Abs32(h);
  // A mirrored blit leaves the straight path, and then the bilinear flag takes effect.
  p.flipX = w < 0;
  p.flipY = h < 0;
  FillCommon(p, flags, colour);
  return p;
}

AdvBlitParams AdvBlitParamsForRotStretch(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dw,
                                         int32_t dh, uint32_t flags, uint32_t colour, int32_t angle,
                                         int32_t cx, int32_t cy, int32_t hue, int32_t saturation,
                                         int32_t value) {
  AdvBlitParams p;
  p.srcX = sx;
  p.srcY = sy;
  p.width = Abs32(sw);
  p.height = Abs32(sh);
  FillCommon(p, flags, colour);
  // Two negative sizes cancel out: sw = 100, dw = -50 mirrors at scale 0.5, while sw = -100, dw =
  // -50 just shrinks.
  p.flipX = (dw < 0) != (sw < 0);
  p.flipY = (dh < 0) != (sh < 0);
  p.scaleX = static_cast<float>(Abs32(dw)) / static_cast<float>(Abs32(sw));
  p.scaleY = static_cast<float>(Abs32(dh)) / static_cast<float>(Abs32(sh));
  if (flags & 0x400) {
    p.centerX = static_cast<float>(cx);
    p.centerY = static_cast<float>(cy);
  } else {
    // The pivot comes from the source size, so stretching grows both ways: sw = 100, dw = 200 at
    // dx = 0 covers -50 to 150.
    p.centerX = static_cast<float>(Abs32(sw)) * 0.5f;
    p.centerY = static_cast<float>(Abs32(sh)) * 0.5f;
  }
  p.grey = (flags & 0x800) ? 1 : 0;
  p.fill = (flags & 0x1000) ? 1 : 0;
  p.hue = hue;
  p.saturation = saturation;
  p.value = value;
  // The mask brings negative angles into one turn: -16384 becomes 49152, three quarters. A full
  // turn of 65536 becomes exactly 0, which lets the straight path be chosen.
  p.angle = angle != 0 ? static_cast<float>(angle & 0xFFFF) * 9.587378e-5f : 0.0f;
  return p;
}

namespace {

std::atomic<int> g_reference{-1};  // -1: not decided yet (read the environment)

bool ReferenceChosen() {
  int v = g_reference.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* e = std::getenv("OSTREL_BLEND_REFERENCE");
    // Any value other than an empty one or "0" selects the reference.
    const int want = (e && *e && std::strcmp(e, "0") != 0) ? 1 : 0;
    int expected = -1;
    // Replaces just the undecided -1, so a choice stored meanwhile by AdvBlendUseReference
    // survives, and the reload picks it up. Relaxed order is enough because the flag guards no
    // other data.
    g_reference.compare_exchange_strong(expected, want, std::memory_order_relaxed);
    v = g_reference.load(std::memory_order_relaxed);
  }
  return v == 1;
}

}  // namespace

bool AdvBlendUseReference(bool on) {
  // Asked before the store, so the returned choice can come from the environment. After the store
  // the environment is not consulted again.
  const bool was = ReferenceChosen();
  g_reference.store(on ? 1 : 0, std::memory_order_relaxed);
  return was;
}

void AdvBlendBlit(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx, int32_t dy,
                  const AdvBlitParams& p) {
  const AdvBlitPlan plan = AdvBlitMakePlan(dst, src, dx, dy, p);
  if (!plan.draws) return;
  // Read once, after the plan, so one blit uses one implementation throughout and a blit that
  // draws nothing leaves the flag undecided.
  const bool ref = ReferenceChosen();
  if (plan.straight) {
    if (ref) {
      AdvBlendReferenceStraight(plan.mode, plan.k, dst, src, plan.dx, plan.dy, plan.sx, plan.sy, plan.w,
                                plan.h, plan.tR, plan.tG, plan.tB, p.opacity, p.grey, p.fill, p.hue,
                                p.saturation, p.value);
    } else {
      // The lookup cannot return null here: a drawing plan has mode 0..13, and a straight one has
      // k 0..3. The transformed call below relies likewise on k 4..11.
      AdvBlitStraightRoutine(plan.mode, plan.k)(dst, src, plan.dx, plan.dy, plan.sx, plan.sy, plan.w,
                                                plan.h, plan.tR, plan.tG, plan.tB, p.opacity, p.grey,
                                                p.fill, p.hue, p.saturation, p.value);
    }
    return;
  }
  const AdvBlitSetup& s = plan.setup;
  if (ref) {
    AdvBlendReferenceTransformed(plan.mode, plan.k, dst, src, s.x0, s.y0, s.uStart, s.vStart, s.dudx,
                                 s.dvdx, s.dudy, s.dvdy, s.boxW, s.boxH, plan.tR, plan.tG, plan.tB,
                                 p.opacity, p.grey, p.fill, p.hue, p.saturation, p.value);
  } else {
    AdvBlitTransformedRoutine(plan.mode, plan.k)(dst, src, s.x0, s.y0, s.uStart, s.vStart, s.dudx,
                                                 s.dvdx, s.dudy, s.dvdy, s.boxW, s.boxH, plan.tR,
                                                 plan.tG, plan.tB, p.opacity, p.grey, p.fill, p.hue,
                                                 p.saturation, p.value);
  }
}
