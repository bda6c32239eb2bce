// Pixel kernels: tables, path selection, the plain forms (the definition) and
// the dispatching entry points. The SIMD forms live in pixel_kernels_simd.cpp.
#include "kiv/graphics/pixel_kernels.h"

#include "kiv/graphics/pixel_formulas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// -1 undecided, 0 plain, 1 SIMD.
std::atomic<int> g_path{-1};

bool CpuHasAvx2() {
  // The init call keeps the query below valid even when this runs from a static initializer,
  // before the runtime has filled in its CPU data.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Resolves the path on first use and caches it. Setting KIV_PIXEL_PATH to "plain" rules out SIMD;
// any other value leaves the choice to the CPU. Relaxed order is enough because no other data is
// published through g_path.
int DecidePath() {
  int p = g_path.load(std::memory_order_relaxed);
  if (p >= 0) return p;
  const char* env = std::getenv("KIV_PIXEL_PATH");
  bool plain = env && std::strcmp(env, "plain") == 0;
  p = (!plain && CpuHasAvx2()) ? 1 : 0;
  int expected = -1;
  // Stores the decision only while the path is still undecided, so a choice made meanwhile by
  // another thread or by KivPixSetSimd stands. The reload then returns whichever value won.
  g_path.compare_exchange_strong(expected, p);
  return g_path.load(std::memory_order_relaxed);
}


// A float to int conversion like C's truncation, with the value first kept in a
// range where the conversion is defined (huge or NaN factors give harmless values).
int TruncClamp(double v, double limit) {
  // NaN has to be caught first: both range comparisons below are false for it, and it would reach
  // the cast.
  if (!(v == v)) return 0;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
  return static_cast<int>(v);
}

}  // namespace

// Column k is the tap at offset k - 8, so a row covers offsets -8 to 7 and level 0 averages a
// pixel with the one before it. Rows need no common total, since the blur divides by the weights
// it used; the largest, level 7, sums to 256.
const uint8_t KivBlurWeights[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 4, 4, 2, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 1, 1, 2, 4, 8, 8, 4, 2, 1, 1, 0, 0, 0},
    {0, 0, 2, 2, 4, 4, 8, 12, 12, 8, 4, 4, 2, 2, 0, 0},
    {0, 4, 4, 8, 8, 8, 16, 16, 16, 16, 8, 8, 8, 4, 4, 0},
    {8, 8, 8, 8, 16, 16, 32, 32, 32, 32, 16, 16, 8, 8, 8, 8},
};

bool KivPixSimdAvailable() {
  static const bool has = CpuHasAvx2();
  return has;
}

bool KivPixUseSimd() { return DecidePath() == 1; }

// Puts the path back to undecided, so the next kernel call reads the environment variable and the
// CPU again.
void KivPixResetPathForTests() { g_path.store(-1); }

// Overrides the environment variable. The result is the path in force, not the request: asking for
// SIMD without AVX2 stores plain and returns false.
bool KivPixSetSimd(bool on) {
  g_path.store(on && KivPixSimdAvailable() ? 1 : 0);
  return g_path.load() == 1;
}

// Clears the sign bit through memcpy, which avoids aliasing a float as an integer; -0 becomes +0
// and a NaN stays a NaN.
float KivFabsf(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u &= 0x7FFFFFFFu;
  std::memcpy(&v, &u, 4);
  return v;
}

// ---- shared parameter set-up ---------------------------------------------

KivPixWaveParams KivPixWaveSetup(int dw, int rows, int sw, int sh, float phase, float ux, float uy) {
  KivPixWaveParams w{};
  // The amplitudes are kept within +-2^20 so that amplitude x table fits in 64 bits
  // and every shift stays far outside any picture (no effect on real values).
  w.g = TruncClamp(static_cast<double>(static_cast<float>(sh) * ux) * 0.1, 1 << 20);
  // The amplitudes cross over: g, from the source height, shifts pixels sideways, and v, from the
  // source width, shifts them up or down. With sw = 640 and uy = 0.25, v is 16.
  w.v = TruncClamp(static_cast<double>(static_cast<float>(sw) * uy) * 0.1, 1 << 20);
  // Phase 1.0 is 511 table steps, and 0.25 gives 127.75, cut to 127. The 2^30 limit leaves room to
  // add a row or column index without int overflow.
  w.p = TruncClamp(static_cast<double>(phase * 511.0f), 1 << 30);
  w.rows = std::min(rows, sh);
  w.cols = std::min(dw, sw);
  if (w.rows < 0) w.rows = 0;
  if (w.cols < 0) w.cols = 0;
  return w;
}

// Turns scale factors into fixed-point source steps per output pixel, where unit is one source
// pixel. With unit 128 and factor 2 the step is 64, half a source pixel. Each early return leaves
// all fields zero, so the callers' loops do not run.
static KivPixScaleParams ScaleSetup(int dw, int dh, int sw, int sh, float fx, float fy, float unit,
                                    bool absSteps) {
  KivPixScaleParams s{};
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return s;
  if (!(fx == fx) || !(fy == fy) || fx == 0.0f || fy == 0.0f) return s;  // no output
  float qx = unit / fx, qy = unit / fy;
  if (absSteps) {
    qx = KivFabsf(qx);
    qy = KivFabsf(qy);
  }
  s.stepX = TruncClamp(qx, 1 << 24);
  s.stepY = TruncClamp(qy, 1 << 24);
  int ow = TruncClamp(static_cast<float>(sw) * fx, 1 << 30);
  int oh = TruncClamp(static_cast<float>(sh) * fy, 1 << 30);
  // The scaled size is cut to the destination: sw = 100 at factor 1.5 gives 150 columns, or 120 if
  // dw is 120. A negative factor gives a size of zero or below, which becomes 0.
  s.outW = std::max(0, std::min(dw, ow));
  s.outH = std::max(0, std::min(dh, oh));
  if (s.outW == 0 || s.outH == 0) s.outW = s.outH = 0;
  return s;
}

// Unit 128 gives 7 fraction bits, which the bilinear and nearest loops take apart with >> 7 and &
// 127; the two must change together.
KivPixScaleParams KivPixScaleSetup(int dw, int dh, int sw, int sh, float fx, float fy) {
  return ScaleSetup(dw, dh, sw, sh, fx, fy, 128.0f, true);
}

// Uses 8 fraction bits, matching the >> 8 and & 255 in the plane loop, and keeps the sign of the
// steps for the test below.
KivPixScaleParams KivPixScalePlaneSetup(int dw, int dh, int sw, int sh, float fx, float fy) {
  KivPixScaleParams s = ScaleSetup(dw, dh, sw, sh, fx, fy, 256.0f, false);
  if (s.stepX < 0 || s.stepY < 0) s.outW = s.outH = 0;  // negative factors: nothing to write
  return s;
}

// ---- plain forms ---------------------------------------------------------

void KivPixWaveWarpPlain(uint32_t* dst, int dw, int rows, const uint32_t* src, int sw, int sh,
                         float phase, float ux, float uy) {
  KivPixWaveParams w = KivPixWaveSetup(dw, rows, sw, sh, phase, ux, uy);
  const int32_t* t = KivSineFixedTable;
  for (int i = 0; i < w.rows; ++i) {
    // The mask wraps the table index, also for a negative phase (-1 becomes 511). The shift rounds
    // down, not toward zero: a product of -2400 gives a shift of -1.
    int dx = static_cast<int>((static_cast<int64_t>(w.g) * t[(i + w.p) & 511]) >> 16);
    uint32_t* d = dst + static_cast<ptrdiff_t>(i) * dw;
    for (int j = 0; j < w.cols; ++j) {
      int dy = static_cast<int>((static_cast<int64_t>(w.v) * t[(j + w.p) & 511]) >> 16);
      int sx = j + dx, sy = i + dy;
      // A pixel whose source position falls outside the picture is not written, so dst keeps what
      // it held there.
      if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) d[j] = src[static_cast<ptrdiff_t>(sy) * sw + sx];
    }
  }
}

void KivPixAlphaFromLumaPlain(uint32_t* dst, const uint32_t* mask, int w, int h, uint8_t level) {
  if (w <= 0 || h <= 0) return;
  // The ramp is 31 mask steps wide, 8 alpha each. At level 100, hi is 131: mask 99 gives 255, 100
  // gives 248, 130 gives 8 and 131 gives 0. Only the mask's low (blue) byte counts.
  const int L = level, hi = std::min(L + 31, 255);
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t k = 0; k < n; ++k)
    dst[k] = (dst[k] & 0x00FFFFFFu) | (kivpix::LumaAlpha(static_cast<int>(mask[k] & 0xFF), L, hi) << 24);
}

void KivPixToneLutPlain(uint32_t* px, int w, int h, const uint32_t* table) {
  if (w <= 0 || h <= 0) return;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // A table needs 256 entries, as white yields index 255. Its entries hold red in the low byte,
  // the reverse of a pixel: 0x00332211 gives red 0x11, green 0x22, blue 0x33.
  for (size_t k = 0; k < n; ++k) px[k] = kivpix::Tone(px[k], table);
}

// Pixels with alpha 0 keep their colour. The XOR turns each channel c into 255 - c, so a second
// call restores the picture.
void KivPixNegatePlain(uint32_t* px, int w, int h, int pitch) {
  for (int y = 0; y < h; ++y) {
    uint32_t* row = px + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < w; ++x)
      if (row[x] >> 24) row[x] ^= 0x00FFFFFFu;
  }
}

// Two one-dimensional passes through a packed w x h buffer. The first finishes before dst is
// written, so dst may be src. When memory runs out it returns false with dst untouched.
bool KivPixBlurPlain(uint32_t* dst, const uint32_t* src, int w, int h, int pitch, int level) {
  if (w <= 0 || h <= 0) return true;
  const kivpix::BlurTaps t = kivpix::MakeBlurTaps(KivBlurWeights[std::clamp(level, 0, 7)]);
  std::vector<uint32_t> mid, pre;
  try {
    mid.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    pre.resize(static_cast<size_t>(w));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Horizontal pass over premultiplied rows.
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = src + static_cast<ptrdiff_t>(y) * pitch;
    // The whole row is premultiplied first because BlurRow reads up to 8 pixels left and 7 right
    // of x. Weighting by alpha keeps the colour of transparent pixels out of their neighbours.
    for (int x = 0; x < w; ++x) pre[x] = kivpix::Premultiply(s[x]);
    uint32_t* m = mid.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) m[x] = kivpix::BlurRow(pre.data(), w, x, t);
  }
  // Vertical pass, un-premultiplying.
  for (int y = 0; y < h; ++y) {
    uint32_t* d = dst + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < w; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0}, ws = 0;
      for (int k = 0; k < t.n; ++k) {
        int yy = y + t.off[k];
        // Taps outside the picture are dropped and ws counts only the rest, so edges do not
        // darken. At level 0 the top row uses its own pixel alone, with ws = 1.
        if (yy < 0 || yy >= h) continue;
        ws += t.wt[k];
        uint32_t p = mid[static_cast<size_t>(yy) * w + x];
        for (int c = 0; c < 4; ++c) sum[c] += t.wt[k] * static_cast<uint32_t>(kivpix::Ch(p, c));
      }
      d[x] = kivpix::BlurFinish(sum, ws);
    }
  }
  return true;
}

void KivPixSoftenRing(uint32_t* dst, int w, int h, int pitch) {
  auto row = [&](int y) { return dst + static_cast<ptrdiff_t>(y) * pitch; };
  std::memcpy(row(0), row(1), static_cast<size_t>(w) * 4);
  // This step sits between the two row copies so that both right-hand corners end up with a value
  // from column w - 2; the bottom row inherits its corner from row h - 2.
  for (int y = 0; y < h; ++y) row(y)[w - 1] = row(y)[w - 2];
  std::memcpy(row(h - 1), row(h - 2), static_cast<size_t>(w) * 4);
  for (int y = 1; y < h; ++y) row(y)[0] = row(y)[1];
}

// Filters the inside only, then fills the one-pixel border from it. The weights 4 + 1 + 1 + 1 + 1
// make 8, hence the shift by 3 in Soften.
void KivPixSoftenPlain(uint32_t* dst, const uint32_t* src, int w, int h, int pitch) {
  if (w < 2 || h < 2) return;  // no inside to copy the ring from
  for (int y = 1; y + 1 < h; ++y) {
    // With dst == src the left and upper neighbours read here are already new.
    const uint32_t* up = src + static_cast<ptrdiff_t>(y - 1) * pitch;
    const uint32_t* mid = src + static_cast<ptrdiff_t>(y) * pitch;
    const uint32_t* dn = src + static_cast<ptrdiff_t>(y + 1) * pitch;
    uint32_t* d = dst + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 1; x + 1 < w; ++x) d[x] = kivpix::Soften(mid[x], mid[x - 1], mid[x + 1], up[x], dn[x]);
  }
  KivPixSoftenRing(dst, w, h, pitch);
}

void KivPixScaleBilinearPlain(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                              float fx, float fy) {
  KivPixScaleParams s = KivPixScaleSetup(dw, dh, sw, sh, fx, fy);
  for (int j = 0; j < s.outH; ++j) {
    int64_t py = static_cast<int64_t>(j) * s.stepY;
    // The position is a whole source row plus a fraction in 128ths: at step 64, output row 3 is at
    // 192, row 1 and 64/128, halfway to row 2. The 64-bit product cannot overflow.
    int y = static_cast<int>(std::min<int64_t>(py >> 7, sh - 1)), ay = static_cast<int>(py & 127);
    const uint32_t* r0 = src + static_cast<ptrdiff_t>(y) * sw;
    const uint32_t* r1 = y + 1 < sh ? r0 + sw : r0;
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    for (int i = 0; i < s.outW; ++i) {
      int64_t px = static_cast<int64_t>(i) * s.stepX;
      int x = static_cast<int>(std::min<int64_t>(px >> 7, sw - 1)), ax = static_cast<int>(px & 127);
      int x1 = x + 1 < sw ? x + 1 : x;
      uint32_t A = r0[x], B = r0[x1], C = r1[x], D = r1[x1];
      // With r1 equal to r0, D would otherwise be B. Here the lower blend on the last row is A
      // alone while the upper one still mixes A and B; the SIMD form has to give the same pixels.
      if (y + 1 >= sh) C = D = A;  // bottom edge: C and D are A
      if (x + 1 >= sw) B = D = A;  // right edge: B and D are A
      uint32_t out = 0;
      for (int k = 0; k < 4; ++k) {
        int top = kivpix::Ch(A, k) * (128 - ax) + kivpix::Ch(B, k) * ax;
        int bot = kivpix::Ch(C, k) * (128 - ax) + kivpix::Ch(D, k) * ax;
        // The weights total 128 x 128 = 2^14, so the shift brings the sum back to 0..255 without a
        // clamp.
        out |= static_cast<uint32_t>(((128 - ay) * top + ay * bot) >> 14) << (8 * k);
      }
      d[i] = out;
    }
  }
}

void KivPixScaleNearestPlain(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                             float fx, float fy) {
  KivPixScaleParams s = KivPixScaleSetup(dw, dh, sw, sh, fx, fy);
  for (int j = 0; j < s.outH; ++j) {
    // Truncates rather than rounds: at factor 2 the step is 64 and output rows 0 to 3 read source
    // rows 0, 0, 1, 1.
    int y = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(j) * s.stepY) >> 7, sh - 1));
    const uint32_t* r = src + static_cast<ptrdiff_t>(y) * sw;
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    for (int i = 0; i < s.outW; ++i) {
      int x = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(i) * s.stepX) >> 7, sw - 1));
      d[i] = r[x];
    }
  }
}

void KivPixScalePlanePlain(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh,
                           float fx, float fy) {
  KivPixScaleParams s = KivPixScalePlaneSetup(dw, dh, sw, sh, fx, fy);
  for (int j = 0; j < s.outH; ++j) {
    int64_t py = static_cast<int64_t>(j) * s.stepY;
    int64_t y = py >> 8;
    int ay = static_cast<int>(py & 255);
    // Unlike the bilinear form, samples beyond the plane count as 0 instead of repeating the edge.
    // A last-column value of 200 with ax = 128 and ay = 0 comes out as 100.
    const uint8_t* r0 = y < sh ? src + y * sw : nullptr;
    const uint8_t* r1 = y + 1 < sh ? src + (y + 1) * sw : nullptr;
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    for (int i = 0; i < s.outW; ++i) {
      int64_t pxl = static_cast<int64_t>(i) * s.stepX;
      int64_t x = pxl >> 8;
      int ax = static_cast<int>(pxl & 255);
      auto at = [&](const uint8_t* r, int64_t xx) -> int { return r && xx < sw ? r[xx] : 0; };
      int A = at(r0, x), B = at(r0, x + 1), C = at(r1, x), D = at(r1, x + 1);
      d[i] = static_cast<uint8_t>((ay * (C * (256 - ax) + D * ax) + (256 - ay) * (A * (256 - ax) + B * ax)) >> 16);
    }
  }
}

// Right and bottom are exclusive, and an empty or inverted rectangle writes nothing. There is no
// clipping, so the rectangle must lie inside the buffer.
void KivPixFillRectPlain(uint32_t* px, KivPixRect r, int pitch, uint32_t colour) {
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = px + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = r.left; x < r.right; ++x) row[x] = colour;
  }
}

void KivPixCopyRectPlain(uint32_t* dst, int dw, int dh, int dpitch, const uint32_t* src, int sx,
                         int sy, int w, int h, int spitch) {
  int cw = w < dw ? w : dw, ch = w < dw ? h : dh;
  for (int y = 0; y < ch; ++y) {
    const uint32_t* s = src + static_cast<ptrdiff_t>(sy + y) * spitch + sx;
    uint32_t* d = dst + static_cast<ptrdiff_t>(y) * dpitch;
    for (int x = 0; x < cw; ++x) d[x] = s[x];
  }
}

void KivPixCopyBlockPlain(uint32_t* dst, const uint32_t* src, int w, int h) {
  if (w <= 0 || h <= 0) return;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t k = 0; k < n; ++k) dst[k] = src[k];
}

// ---- dispatch ------------------------------------------------------------

#define KIV_PIX_ARGS_WaveWarp dst, dw, rows, src, sw, sh, phase, ux, uy
#define KIV_PIX_ARGS_AlphaFromLuma dst, mask, w, h, level
#define KIV_PIX_ARGS_ToneLut px, w, h, table
#define KIV_PIX_ARGS_Negate px, w, h, pitch
#define KIV_PIX_ARGS_Blur dst, src, w, h, pitch, level
#define KIV_PIX_ARGS_Soften dst, src, w, h, pitch
#define KIV_PIX_ARGS_ScaleBilinear dst, dw, dh, src, sw, sh, fx, fy
#define KIV_PIX_ARGS_ScaleNearest dst, dw, dh, src, sw, sh, fx, fy
#define KIV_PIX_ARGS_ScalePlane dst, dw, dh, src, sw, sh, fx, fy
// These names must match the parameter names in the KIV_PIX_FORMS list, not those of the plain
// definition, which calls this rectangle r.
#define KIV_PIX_ARGS_FillRect px, rect, pitch, colour
#define KIV_PIX_ARGS_CopyRect dst, dw, dh, dpitch, src, sx, sy, w, h, spitch
#define KIV_PIX_ARGS_CopyBlock dst, src, w, h

// Returning the call works for void kernels as well as for the blur's bool, so one macro serves
// both.
#define KIV_PIX_DISPATCH(ret, name, args)                                            \
  ret KivPix##name args {                                                            \
    if (DecidePath() == 1) return KivPix##name##Simd(KIV_PIX_ARGS_##name);           \
    return KivPix##name##Plain(KIV_PIX_ARGS_##name);                                 \
  }
// A kernel added to the list also needs its Plain and Simd forms and a KIV_PIX_ARGS_ macro, or
// this expansion does not build.
KIV_PIX_FORMS(KIV_PIX_DISPATCH)
#undef KIV_PIX_DISPATCH
