// The SIMD (AVX2) forms of the pixel kernels. Each gives exactly the pixels of
// its plain form in pixel_kernels.cpp; edge pixels that do not fill a vector are
// computed by scalar code written to the same formulas.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/pixel_formulas.h"
// clang-format off
#include "kiv/graphics/pixel_simd.h"
// clang-format on

namespace {

inline int MinI(int a, int b) { return a < b ? a : b; }
inline __m256i Load8(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store8(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// Four pixels as sixteen 16-bit channels.
inline __m256i Widen4(const uint32_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// Sixteen 16-bit channels (each <= 255) back to four pixels.
inline void Narrow4(uint32_t* p, __m256i v) {
  __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b);
}
// Sixteen 16-bit weighted sums divided by the weight sum d (1..256): the means,
// as two vectors of eight 32-bit lanes (pixels 0-1 and 2-3). Every sum is below
// 256 d, and for those trunc(n * fl(1/d) + fl(0.5/d)) in float equals n / d
// exactly (checked for every n and d), which spares a division.
inline void Mean16(__m256i sums, int d, __m256i* lo, __m256i* hi) {
  const __m256 r = _mm256_set1_ps(1.0f / static_cast<float>(d));
  const __m256 h = _mm256_set1_ps(0.5f / static_cast<float>(d));
  __m256i a = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums));
  __m256i b = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1));
  *lo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a), r), h));
  *hi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), r), h));
}
// Eight 32-bit channels (two pixels each, values <= 255) x 2 back to four pixels.
inline void Pack32To4(uint32_t* p, __m256i lo, __m256i hi) {
  __m128i a = _mm_packus_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  __m128i b = _mm_packus_epi32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
}

}  // namespace

// ---- wave warp -----------------------------------------------------------

void KivPixWaveWarpSimd(uint32_t* dst, int dw, int rows, const uint32_t* src, int sw, int sh,
                        float phase, float ux, float uy) {
  KivPixWaveParams w = KivPixWaveSetup(dw, rows, sw, sh, phase, ux, uy);
  if (w.rows <= 0 || w.cols <= 0) return;
  int32_t* dys = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(w.cols) + 8)));
  if (!dys || static_cast<int64_t>(sw) * sh > 0x7FFFFFFF) {  // indexes must fit 32 bits
    std::free(dys);
    KivPixWaveWarpPlain(dst, dw, rows, src, sw, sh, phase, ux, uy);
    return;
  }
  const int32_t* t = KivSineFixedTable;
  for (int j = 0; j < w.cols; ++j)
    dys[j] = static_cast<int>((static_cast<int64_t>(w.v) * t[(j + w.p) & 511]) >> 16);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i vsw = _mm256_set1_epi32(sw), vsh = _mm256_set1_epi32(sh), m1 = _mm256_set1_epi32(-1);
  for (int i = 0; i < w.rows; ++i) {
    int dx = static_cast<int>((static_cast<int64_t>(w.g) * t[(i + w.p) & 511]) >> 16);
    uint32_t* d = dst + static_cast<ptrdiff_t>(i) * dw;
    const __m256i vdx = _mm256_set1_epi32(dx), vi = _mm256_set1_epi32(i);
    int j = 0;
    for (; j + 8 <= w.cols; j += 8) {
      __m256i sx = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(j), lane), vdx);
      __m256i sy = _mm256_add_epi32(vi, Load8(dys + j));
      __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(sx, m1), _mm256_cmpgt_epi32(vsw, sx));
      in = _mm256_and_si256(in, _mm256_and_si256(_mm256_cmpgt_epi32(sy, m1), _mm256_cmpgt_epi32(vsh, sy)));
      __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(sy, vsw), sx);
      __m256i old = Load8(d + j);
      Store8(d + j, _mm256_mask_i32gather_epi32(old, reinterpret_cast<const int*>(src), idx, in, 4));
    }
    for (; j < w.cols; ++j) {
      int sx = j + dx, sy = i + dys[j];
      if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) d[j] = src[static_cast<ptrdiff_t>(sy) * sw + sx];
    }
  }
  std::free(dys);
}

// ---- alpha from luma, tone, negate ---------------------------------------

void KivPixAlphaFromLumaSimd(uint32_t* dst, const uint32_t* mask, int w, int h, uint8_t level) {
  if (w <= 0 || h <= 0) return;
  const int L = level, hi = MinI(L + 31, 255);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const __m256i vL = _mm256_set1_epi32(L), vhi = _mm256_set1_epi32(hi), ff = _mm256_set1_epi32(0xFF);
  const __m256i a255 = _mm256_set1_epi32(255), rgb = _mm256_set1_epi32(0x00FFFFFF);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i m = _mm256_and_si256(Load8(mask + k), ff);
    __m256i ramp = _mm256_slli_epi32(_mm256_sub_epi32(vhi, m), 3);
    __m256i a = _mm256_and_si256(ramp, _mm256_cmpgt_epi32(vhi, m));
    a = _mm256_blendv_epi8(a, a255, _mm256_cmpgt_epi32(vL, m));
    Store8(dst + k, _mm256_or_si256(_mm256_and_si256(Load8(dst + k), rgb), _mm256_slli_epi32(a, 24)));
  }
  for (; k < n; ++k)
    dst[k] = (dst[k] & 0x00FFFFFFu) | (kivpix::LumaAlpha(static_cast<int>(mask[k] & 0xFF), L, hi) << 24);
}

void KivPixToneLutSimd(uint32_t* px, int w, int h, const uint32_t* table) {
  if (w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const __m256i ff = _mm256_set1_epi32(0xFF), amask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // For sums up to 2550, (s * 6554) >> 16 equals s / 10.
  const __m256i k3 = _mm256_set1_epi32(3), k6 = _mm256_set1_epi32(6), div10 = _mm256_set1_epi32(6554);
  const __m256i grey = _mm256_set1_epi32(0x010101), g8 = _mm256_set1_epi32(0xFF00);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i p = Load8(px + k);
    __m256i b = _mm256_and_si256(p, ff), g = _mm256_and_si256(_mm256_srli_epi32(p, 8), ff);
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), ff);
    __m256i s = _mm256_add_epi32(b, _mm256_add_epi32(_mm256_mullo_epi32(r, k3), _mm256_mullo_epi32(g, k6)));
    __m256i y = _mm256_srli_epi32(_mm256_mullo_epi32(s, div10), 16);
    __m256i out;
    if (!table) {
      out = _mm256_mullo_epi32(y, grey);
    } else {
      __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), y, 4);
      out = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(e, ff), 16), _mm256_and_si256(e, g8));
      out = _mm256_or_si256(out, _mm256_and_si256(_mm256_srli_epi32(e, 16), ff));
    }
    Store8(px + k, _mm256_or_si256(out, _mm256_and_si256(p, amask)));
  }
  for (; k < n; ++k) px[k] = kivpix::Tone(px[k], table);
}

void KivPixNegateSimd(uint32_t* px, int w, int h, int pitch) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF), zero = _mm256_setzero_si256();
  for (int y = 0; y < h; ++y) {
    uint32_t* row = px + static_cast<ptrdiff_t>(y) * pitch;
    int x = 0;
    for (; x + 8 <= w; x += 8) {
      __m256i p = Load8(row + x);
      __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(p, 24), zero);
      Store8(row + x, _mm256_xor_si256(p, _mm256_andnot_si256(clear, rgb)));
    }
    for (; x < w; ++x)
      if (row[x] >> 24) row[x] ^= 0x00FFFFFFu;
  }
}

// ---- blur ----------------------------------------------------------------
//
// Both passes are streamed: each row's horizontal result goes into a ring of
// rows, and the vertical pass follows seven rows behind, so the work memory stays
// a few rows wide and in cache. All weighted sums are kept in 16-bit lanes: every
// true sum lies in 0 .. 255 * 256, so sums taken modulo 2^16 (even with negative
// coefficients on the way) are exact.

namespace {

// Rows of horizontal results in the ring: a vertical step reads 17 of them.
constexpr int kBlurRing = 32;

// Premultiplies w pixels: colour = (c * a + 127) / 255, alpha kept.
void Premultiply(uint32_t* out, const uint32_t* in, int w) {
  const __m256i k127 = _mm256_set1_epi16(127), one = _mm256_set1_epi16(1);
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    __m256i v = Widen4(in + x);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
    __m256i p = _mm256_add_epi16(_mm256_mullo_epi16(v, a), k127);
    // p / 255 for p below 65280: (p + 1 + (p >> 8)) >> 8.
    __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p, one), _mm256_srli_epi16(p, 8)), 8);
    Narrow4(out + x, _mm256_blend_epi16(q, v, 0x88));
  }
  for (; x < w; ++x) out[x] = kivpix::Premultiply(in[x]);
}

// Means of sixteen 16-bit sums (four pixels) by per-pixel divisors, given as
// fl(1/d) and fl(0.5/d) for each pixel: the same exact reciprocal form as Mean16.
inline void MeanPerPixel(__m256i sums, const float* rcp, const float* half, __m256i* lo, __m256i* hi) {
  const __m256i p01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), p23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256 r = _mm256_loadu_ps(rcp), h = _mm256_loadu_ps(half);
  __m256i a = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums));
  __m256i b = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1));
  *lo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_permutevar8x32_ps(r, p01)),
                                          _mm256_permutevar8x32_ps(h, p01)));
  *hi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_permutevar8x32_ps(r, p23)),
                                          _mm256_permutevar8x32_ps(h, p23)));
}

// Vertical means of four pixels as sixteen 16-bit lanes: by shifting when the
// divisor is a power of two, else in the reciprocal form.
inline __m256i MeanBy16(__m256i sums, int d, int shift) {
  if (shift >= 0) return _mm256_srl_epi16(sums, _mm_cvtsi32_si128(shift));
  __m256i lo, hi;
  Mean16(sums, d, &lo, &hi);
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);  // back to pixel order
}

// Four output pixels from their vertical means q, given each lane's fl(1/alpha)
// and fl(0.5/alpha) for the pixels 0 and 2 (r02/h02) and 1 and 3 (r13/h13). The
// alpha lane's numerator is alpha * alpha, so it comes out as alpha itself.
inline __m128i Unpremultiply4(__m256i q, __m256 r02, __m256 h02, __m256 r13, __m256 h13) {
  __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(q, 0xFF), 0xFF);
  __m256i num = _mm256_add_epi16(_mm256_srli_epi16(a, 1), _mm256_sub_epi16(_mm256_slli_epi16(q, 8), q));
  num = _mm256_blend_epi16(num, _mm256_mullo_epi16(q, a), 0x88);
  const __m256i zero = _mm256_setzero_si256();
  __m256 n02 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(num, zero));  // pixels 0 | 2
  __m256 n13 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(num, zero));  // pixels 1 | 3
  __m256i v02 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(n02, r02), h02));
  __m256i v13 = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(n13, r13), h13));
  __m256i c = _mm256_min_epu16(_mm256_packus_epi32(v02, v13), _mm256_set1_epi16(255));  // pixels 0 1 | 2 3
  return _mm_packus_epi16(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
}

// Output pixels from the vertical means of eight pixels (q0: pixels 0-3, q1: 4-7):
// alpha = mean alpha, colour = (alpha / 2 + mean * 255) / alpha, capped at 255;
// 0 where alpha is 0. The quotient n / a is taken as trunc(n * fl(1/a) + fl(0.5/a))
// (one division for the eight alphas), which is exact because n < 256 a: every
// mean colour is at most its mean alpha. With a = 0 the float work gives NaN,
// which converts to INT_MIN and packs to 0.
inline void Unpremultiply8(uint32_t* d, __m256i q0, __m256i q1) {
  // The eight alphas as floats in the lane order 0 4 1 5 2 6 3 7.
  __m256i al = _mm256_or_si256(_mm256_srli_epi64(q0, 48), _mm256_slli_epi64(_mm256_srli_epi64(q1, 48), 32));
  const __m256 r = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(al));
  const __m256 h = _mm256_mul_ps(r, _mm256_set1_ps(0.5f));
  const __m256i i02 = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4), i13 = _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6);
  const __m256i i46 = _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5), i57 = _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7);
  __m128i lo = Unpremultiply4(q0, _mm256_permutevar8x32_ps(r, i02), _mm256_permutevar8x32_ps(h, i02),
                              _mm256_permutevar8x32_ps(r, i13), _mm256_permutevar8x32_ps(h, i13));
  __m128i hi = Unpremultiply4(q1, _mm256_permutevar8x32_ps(r, i46), _mm256_permutevar8x32_ps(h, i46),
                              _mm256_permutevar8x32_ps(r, i57), _mm256_permutevar8x32_ps(h, i57));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), hi);
}

// Power of two: its exponent; else -1.
inline int ShiftOf(uint32_t d) {
  if (d == 0 || (d & (d - 1)) != 0) return -1;
  int s = 0;
  while ((1u << s) != d) ++s;
  return s;
}

// The state of one blur call.
struct BlurPass {
  int w, h;
  size_t w8;                // row length of the work rows (w rounded up to 8)
  const uint8_t* wt;        // the level's 16 weights
  uint32_t sum;             // their sum
  int sumShift;             // log2(sum), or -1
  // Horizontal: the taps in pairs of neighbours, a pair's weights as bytes.
  int pairs;
  int pairOff[8];
  __m256i pairWt[8];
  int xl, xr;               // pixels xl .. xr have every tap inside the row
  uint32_t* pre;            // premultiplied row, pre[-8 .. w8 + 24), 0 outside the picture
  uint64_t* pairRow;        // pairRow[j] = pre[j] and pre[j + 1] byte-interleaved, j = -8 .. w8 + 8
  float* rcp;               // per pixel: fl(1 / weight sum inside the row)
  float* half;              // per pixel: fl(0.5 / weight sum inside the row)
  // Vertical: the running sum's step, F(y) = F(y - 1) + sum of coef * row(y + off),
  // taken in pairs of rows (coefficients as bytes; an odd last pair has a 0 second).
  int steps;
  int stepOff[18];
  int stepPairs;
  __m256i stepWt[9];
  uint32_t* ring;           // kBlurRing rows of w8 horizontal results
  const uint32_t* zero;     // a row of w8 zeros: rows outside the picture
  uint16_t* run;            // running vertical sums, 16-bit channels, per 8 pixels in the order 0 1 4 5 2 3 6 7
};

// Sums of the tap pairs for four pixels at x (P pairs; P = 0: the count is b.pairs).
template <int P>
inline __m256i PairSums(const BlurPass& b, int x) {
  const int n = P ? P : b.pairs;
  __m256i acc = _mm256_maddubs_epi16(Load8(b.pairRow + x + b.pairOff[0]), b.pairWt[0]);
#pragma GCC unroll 8
  for (int p = 1; p < n; ++p)
    acc = _mm256_add_epi16(acc, _mm256_maddubs_epi16(Load8(b.pairRow + x + b.pairOff[p]), b.pairWt[p]));
  return acc;
}

// Horizontal results from pixel x (a multiple of 4, at least xl) up to xr: every
// tap inside the row and the weight sum b.sum a power of two. Eight and then four
// at a time; returns where it stopped (a multiple of 4).
template <int P>
int BlurInside(const BlurPass& b, int x, uint32_t* m) {
  const __m128i shift = _mm_cvtsi32_si128(b.sumShift);
  for (; x + 7 <= b.xr; x += 8) {
    __m256i s0 = PairSums<P>(b, x), s1 = PairSums<P>(b, x + 4);
    Narrow4(m + x, _mm256_srl_epi16(s0, shift));
    Narrow4(m + x + 4, _mm256_srl_epi16(s1, shift));
  }
  for (; x + 3 <= b.xr; x += 4) Narrow4(m + x, _mm256_srl_epi16(PairSums<P>(b, x), shift));
  return x;
}

// Horizontal results of four pixels at x by the general rule (per-pixel divisors).
inline void BlurGroup(const BlurPass& b, int x, uint32_t* m) {
  __m256i lo, hi;
  MeanPerPixel(PairSums<0>(b, x), b.rcp + x, b.half + x, &lo, &hi);
  Pack32To4(m + x, lo, hi);
}

// The horizontal pass of one source row into m (w8 pixels; the first w are used).
void BlurHorizontal(const BlurPass& b, const uint32_t* s, uint32_t* m) {
  Premultiply(b.pre, s, b.w);
  for (ptrdiff_t j = -8; j < static_cast<ptrdiff_t>(b.w8) + 8; j += 8) {
    __m256i x0 = Load8(b.pre + j), x1 = Load8(b.pre + j + 1);
    __m256i lo = _mm256_unpacklo_epi8(x0, x1), hi = _mm256_unpackhi_epi8(x0, x1);
    Store8(b.pairRow + j, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store8(b.pairRow + j + 4, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  // Outside the picture the row is 0, so every sum is the sum over the taps
  // inside; only the divisor differs near the ends, where each pixel has its own.
  // Groups of four start at multiples of 4, so none passes the row's w8 pixels.
  int x = 0;
  if (b.sumShift >= 0) {
    for (; x < b.xl; x += 4) BlurGroup(b, x, m);
    switch (b.pairs) {
      case 1: x = BlurInside<1>(b, x, m); break;
      case 2: x = BlurInside<2>(b, x, m); break;
      case 3: x = BlurInside<3>(b, x, m); break;
      case 4: x = BlurInside<4>(b, x, m); break;
      case 5: x = BlurInside<5>(b, x, m); break;
      case 6: x = BlurInside<6>(b, x, m); break;
      case 7: x = BlurInside<7>(b, x, m); break;
      default: x = BlurInside<8>(b, x, m); break;
    }
  }
  for (; x < b.w; x += 4) BlurGroup(b, x, m);
}

// Vertical sums of eight pixels at x moved one row: F += the step's pairs of rows.
// The pixels come out in the order 0 1 4 5 (f0) and 2 3 6 7 (f1).
template <int P>
inline void StepSums(const BlurPass& b, const uint32_t* const* rows, size_t x, __m256i& f0, __m256i& f1) {
  const int n = P ? P : b.stepPairs;
#pragma GCC unroll 9
  for (int p = 0; p < n; ++p) {
    __m256i r0 = Load8(rows[2 * p] + x), r1 = Load8(rows[2 * p + 1] + x);
    f0 = _mm256_add_epi16(f0, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r0, r1), b.stepWt[p]));
    f1 = _mm256_add_epi16(f1, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r0, r1), b.stepWt[p]));
  }
}

template <int P>
void BlurColumns(const BlurPass& b, const uint32_t* const* rows, uint32_t ws, uint32_t* d) {
  const int shift = ShiftOf(ws);
  for (size_t x = 0; x < b.w8; x += 8) {
    uint16_t* f = b.run + x * 4;
    __m256i f0 = Load8(f), f1 = Load8(f + 16);
    StepSums<P>(b, rows, x, f0, f1);
    Store8(f, f0);
    Store8(f + 16, f1);
    if (!d) continue;
    __m256i m0 = MeanBy16(f0, static_cast<int>(ws), shift), m1 = MeanBy16(f1, static_cast<int>(ws), shift);
    const size_t left = static_cast<size_t>(b.w) - x;
    uint32_t tail[8];
    Unpremultiply8(left >= 8 ? d + x : tail, _mm256_permute2x128_si256(m0, m1, 0x20),
                   _mm256_permute2x128_si256(m0, m1, 0x31));
    if (left < 8) std::memcpy(d + x, tail, left * 4);
  }
}

// Vertical step to row y, then that row's output into d (d null: y < 0, only the
// running sums move).
void BlurVertical(const BlurPass& b, int y, uint32_t* d) {
  const uint32_t* rows[18];
  for (int k = 0; k < 2 * b.stepPairs; ++k) {
    const int r = y + b.stepOff[k];
    rows[k] = k < b.steps && r >= 0 && r < b.h ? b.ring + static_cast<size_t>(r % kBlurRing) * b.w8 : b.zero;
  }
  uint32_t ws = 0;
  for (int k = 0; k < 16; ++k)
    if (y + k - 8 >= 0 && y + k - 8 < b.h) ws += b.wt[k];
  switch (b.stepPairs) {
    case 1: BlurColumns<1>(b, rows, ws, d); break;
    case 2: BlurColumns<2>(b, rows, ws, d); break;
    case 3: BlurColumns<3>(b, rows, ws, d); break;
    case 4: BlurColumns<4>(b, rows, ws, d); break;
    default: BlurColumns<0>(b, rows, ws, d); break;
  }
}

}  // namespace

bool KivPixBlurSimd(uint32_t* dst, const uint32_t* src, int w, int h, int pitch, int level) {
  if (w <= 0 || h <= 0) return true;
  BlurPass b;
  b.w = w;
  b.h = h;
  b.wt = KivBlurWeights[level < 0 ? 0 : (level > 7 ? 7 : level)];
  b.sum = 0;
  int first = 16, last = -1;
  for (int k = 0; k < 16; ++k) {
    b.sum += b.wt[k];
    if (b.wt[k]) {
      if (first > k) first = k;
      last = k;
    }
  }
  b.sumShift = ShiftOf(b.sum);
  b.pairs = 0;
  for (int k = first; k <= last; k += 2) {
    const int second = k + 1 < 16 ? b.wt[k + 1] : 0;
    b.pairOff[b.pairs] = k - 8;
    b.pairWt[b.pairs++] = _mm256_set1_epi16(static_cast<int16_t>(b.wt[k] | (second << 8)));
  }
  b.xl = 8 - first;
  b.xr = w - 1 - (last - 8);
  // F(y) - F(y - 1) = sum over k = -1 .. 15 of (wt[k] - wt[k + 1]) * row(y - 8 + k),
  // with wt[-1] = wt[16] = 0.
  // Each weight is at most 32, so a coefficient fits a signed byte and a pair's
  // products (at most 255 * 64) never saturate.
  int coefs[18] = {};
  b.steps = 0;
  for (int k = -1; k < 16; ++k) {
    const int coef = (k >= 0 ? b.wt[k] : 0) - (k + 1 < 16 ? b.wt[k + 1] : 0);
    if (coef == 0) continue;
    b.stepOff[b.steps] = k - 8;
    coefs[b.steps++] = coef;
  }
  b.stepOff[b.steps] = 0;  // the odd last pair's second row: the zero row
  b.stepPairs = (b.steps + 1) / 2;
  for (int p = 0; p < b.stepPairs; ++p)
    b.stepWt[p] = _mm256_set1_epi16(static_cast<int16_t>((coefs[2 * p] & 0xFF) | ((coefs[2 * p + 1] & 0xFF) << 8)));

  // One zeroed block: ring, zero row, padded row, pair row, running sums, divisors.
  b.w8 = (static_cast<size_t>(w) + 7) & ~static_cast<size_t>(7);
  const size_t ringWords = kBlurRing * b.w8, zeroWords = b.w8, preWords = b.w8 + 32;
  const size_t pairWords = 2 * (b.w8 + 16), runWords = 2 * b.w8, divWords = b.w8 + 8;
  uint32_t* block = static_cast<uint32_t*>(
      std::calloc(ringWords + zeroWords + preWords + pairWords + runWords + 2 * divWords, 4));
  if (!block) return false;
  uint32_t* at = block;
  b.ring = at;
  at += ringWords;
  b.zero = at;
  at += zeroWords;
  b.pre = at + 8;
  at += preWords;
  b.pairRow = reinterpret_cast<uint64_t*>(at) + 8;
  at += pairWords;
  b.run = reinterpret_cast<uint16_t*>(at);
  at += runWords;
  b.rcp = reinterpret_cast<float*>(at);
  at += divWords;
  b.half = reinterpret_cast<float*>(at);
  for (size_t x = 0; x < divWords; ++x) {
    uint32_t ws = 0;
    for (int k = 0; k < 16; ++k) {
      const ptrdiff_t xx = static_cast<ptrdiff_t>(x) + k - 8;
      if (xx >= 0 && xx < w) ws += b.wt[k];
    }
    if (ws == 0) ws = 1;  // past the row's end: the result is not used
    b.rcp[x] = 1.0f / static_cast<float>(ws);
    b.half[x] = 0.5f / static_cast<float>(ws);
  }

  // F(-8) = 0: every row it covers lies above the picture. Row y's vertical step
  // needs horizontal rows up to y + 7, and only after that is dst row y written,
  // so src rows are all read before the same rows of dst change (dst may be src).
  for (int y = -7; y < h; ++y) {
    const int r = y + 7;
    if (r < h)
      BlurHorizontal(b, src + static_cast<ptrdiff_t>(r) * pitch, b.ring + static_cast<size_t>(r % kBlurRing) * b.w8);
    BlurVertical(b, y, y >= 0 ? dst + static_cast<ptrdiff_t>(y) * pitch : nullptr);
  }
  std::free(block);
  return true;
}

// ---- soften ----------------------------------------------------------------

void KivPixSoftenSimd(uint32_t* dst, const uint32_t* src, int w, int h, int pitch) {
  if (w < 2 || h < 2) return;
  const bool inPlace = dst == src;
  for (int y = 1; y + 1 < h; ++y) {
    const uint32_t* up = src + static_cast<ptrdiff_t>(y - 1) * pitch;
    const uint32_t* mid = src + static_cast<ptrdiff_t>(y) * pitch;
    const uint32_t* dn = src + static_cast<ptrdiff_t>(y + 1) * pitch;
    uint32_t* d = dst + static_cast<ptrdiff_t>(y) * pitch;
    int x = 1;
    if (inPlace) {
      // Each pixel needs its freshly smoothed left neighbour: one pixel at a time,
      // its four channels side by side.
      __m128i left = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(mid[0])));
      for (; x + 1 < w; ++x) {
        __m128i c = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(mid[x])));
        __m128i s = _mm_add_epi16(_mm_slli_epi16(c, 2), left);
        s = _mm_add_epi16(s, _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(mid[x + 1]))));
        s = _mm_add_epi16(s, _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(up[x]))));
        s = _mm_add_epi16(s, _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(dn[x]))));
        s = _mm_blend_epi16(_mm_srli_epi16(s, 3), c, 0x08);
        left = s;
        d[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
      }
    } else {
      for (; x + 4 < w; x += 4) {
        __m256i c = Widen4(mid + x);
        __m256i s = _mm256_add_epi16(_mm256_slli_epi16(c, 2), Widen4(mid + x - 1));
        s = _mm256_add_epi16(s, Widen4(mid + x + 1));
        s = _mm256_add_epi16(s, _mm256_add_epi16(Widen4(up + x), Widen4(dn + x)));
        Narrow4(d + x, _mm256_blend_epi16(_mm256_srli_epi16(s, 3), c, 0x88));
      }
      for (; x + 1 < w; ++x) d[x] = kivpix::Soften(mid[x], mid[x - 1], mid[x + 1], up[x], dn[x]);
    }
  }
  KivPixSoftenRing(dst, w, h, pitch);
}

// ---- scalers -------------------------------------------------------------

void KivPixScaleBilinearSimd(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                             float fx, float fy) {
  KivPixScaleParams s = KivPixScaleSetup(dw, dh, sw, sh, fx, fy);
  for (int j = 0; j < s.outH; ++j) {
    int64_t py = static_cast<int64_t>(j) * s.stepY;
    int64_t yq = py >> 7;
    int y = static_cast<int>(yq < sh - 1 ? yq : sh - 1), ay = static_cast<int>(py & 127);
    const bool bottom = y + 1 >= sh;
    const uint32_t* r0 = src + static_cast<ptrdiff_t>(y) * sw;
    const uint32_t* r1 = bottom ? r0 : r0 + sw;
    // Pairs (top, bottom) weighted by (128 - ay, ay).
    const __m128i wy = _mm_set1_epi32((ay << 16) | (128 - ay));
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    for (int i = 0; i < s.outW; ++i) {
      int64_t px = static_cast<int64_t>(i) * s.stepX;
      int64_t xq = px >> 7;
      int x = static_cast<int>(xq < sw - 1 ? xq : sw - 1), ax = static_cast<int>(px & 127);
      const bool right = x + 1 >= sw;
      uint32_t A = r0[x], B = right ? A : r0[x + 1], C = r1[x], D = right ? C : r1[x + 1];
      if (bottom) C = D = A;
      if (right) D = A;
      const __m128i wx = _mm_set1_epi32((ax << 16) | (128 - ax));
      // (A, B) and (C, D) channel pairs as 16-bit words, then A(128-ax) + B ax per channel.
      __m128i ab = _mm_cvtepu8_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(A)),
                                                       _mm_cvtsi32_si128(static_cast<int>(B))));
      __m128i cd = _mm_cvtepu8_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(C)),
                                                       _mm_cvtsi32_si128(static_cast<int>(D))));
      __m128i top = _mm_madd_epi16(ab, wx), bot = _mm_madd_epi16(cd, wx);  // each <= 32640
      __m128i tb = _mm_unpacklo_epi16(_mm_packs_epi32(top, top), _mm_packs_epi32(bot, bot));
      __m128i v = _mm_srli_epi32(_mm_madd_epi16(tb, wy), 14);
      v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
      d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    }
  }
}

void KivPixScaleNearestSimd(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                            float fx, float fy) {
  KivPixScaleParams s = KivPixScaleSetup(dw, dh, sw, sh, fx, fy);
  if (s.outW <= 0) return;
  // Positions i * step must fit 32 bits for the vector path.
  const bool vec = static_cast<int64_t>(s.outW + 8) * s.stepX < 0x7FFFFFFF;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), vstep = _mm256_set1_epi32(s.stepX);
  const __m256i last = _mm256_set1_epi32(sw - 1);
  for (int j = 0; j < s.outH; ++j) {
    int64_t yq = (static_cast<int64_t>(j) * s.stepY) >> 7;
    int y = static_cast<int>(yq < sh - 1 ? yq : sh - 1);
    const uint32_t* r = src + static_cast<ptrdiff_t>(y) * sw;
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    int i = 0;
    if (vec) {
      for (; i + 8 <= s.outW; i += 8) {
        __m256i pos = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_set1_epi32(i), lane), vstep);
        __m256i x = _mm256_min_epi32(_mm256_srli_epi32(pos, 7), last);
        Store8(d + i, _mm256_i32gather_epi32(reinterpret_cast<const int*>(r), x, 4));
      }
    }
    for (; i < s.outW; ++i) {
      int64_t xq = (static_cast<int64_t>(i) * s.stepX) >> 7;
      d[i] = r[xq < sw - 1 ? xq : sw - 1];
    }
  }
}

void KivPixScalePlaneSimd(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh,
                          float fx, float fy) {
  KivPixScaleParams s = KivPixScalePlaneSetup(dw, dh, sw, sh, fx, fy);
  const __m256i k256 = _mm256_set1_epi32(256);
  for (int j = 0; j < s.outH; ++j) {
    int64_t py = static_cast<int64_t>(j) * s.stepY;
    int64_t y = py >> 8;
    int ay = static_cast<int>(py & 255);
    const uint8_t* r0 = y < sh ? src + y * sw : nullptr;
    const uint8_t* r1 = y + 1 < sh ? src + (y + 1) * sw : nullptr;
    uint8_t* d = dst + static_cast<ptrdiff_t>(j) * dw;
    const __m256i vay = _mm256_set1_epi32(ay), vnay = _mm256_set1_epi32(256 - ay);
    int i = 0;
    for (; i < s.outW; i += 8) {
      int cnt = s.outW - i < 8 ? s.outW - i : 8;
      alignas(32) int32_t A[8] = {}, B[8] = {}, C[8] = {}, D[8] = {}, AX[8] = {};
      for (int k = 0; k < cnt; ++k) {
        int64_t p = static_cast<int64_t>(i + k) * s.stepX, x = p >> 8;
        AX[k] = static_cast<int>(p & 255);
        A[k] = r0 && x < sw ? r0[x] : 0;
        B[k] = r0 && x + 1 < sw ? r0[x + 1] : 0;
        C[k] = r1 && x < sw ? r1[x] : 0;
        D[k] = r1 && x + 1 < sw ? r1[x + 1] : 0;
      }
      __m256i ax = Load8(AX), nax = _mm256_sub_epi32(k256, ax);
      __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(Load8(A), nax), _mm256_mullo_epi32(Load8(B), ax));
      __m256i bot = _mm256_add_epi32(_mm256_mullo_epi32(Load8(C), nax), _mm256_mullo_epi32(Load8(D), ax));
      __m256i v = _mm256_srli_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(vay, bot), _mm256_mullo_epi32(vnay, top)), 16);
      alignas(32) int32_t out[8];
      Store8(out, v);
      for (int k = 0; k < cnt; ++k) d[i + k] = static_cast<uint8_t>(out[k]);
    }
  }
}

// ---- fill and copy -------------------------------------------------------

void KivPixFillRectSimd(uint32_t* px, KivPixRect r, int pitch, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = px + static_cast<ptrdiff_t>(y) * pitch;
    int x = r.left;
    for (; x + 8 <= r.right; x += 8) Store8(row + x, c);
    for (; x < r.right; ++x) row[x] = colour;
  }
}

namespace {
void CopyRow(uint32_t* d, const uint32_t* s, size_t n) {
  size_t x = 0;
  for (; x + 8 <= n; x += 8) Store8(d + x, Load8(s + x));
  for (; x < n; ++x) d[x] = s[x];
}
}  // namespace

void KivPixCopyRectSimd(uint32_t* dst, int dw, int dh, int dpitch, const uint32_t* src, int sx, int sy,
                        int w, int h, int spitch) {
  int cw = w < dw ? w : dw, ch = w < dw ? h : dh;
  if (cw <= 0) return;
  for (int y = 0; y < ch; ++y)
    CopyRow(dst + static_cast<ptrdiff_t>(y) * dpitch, src + static_cast<ptrdiff_t>(sy + y) * spitch + sx,
            static_cast<size_t>(cw));
}

void KivPixCopyBlockSimd(uint32_t* dst, const uint32_t* src, int w, int h) {
  if (w <= 0 || h <= 0) return;
  CopyRow(dst, src, static_cast<size_t>(w) * static_cast<size_t>(h));
}

// clang-format off
#include "kiv/graphics/pixel_simd_end.h"
// clang-format on
