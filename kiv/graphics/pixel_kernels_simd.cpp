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

namespace {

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

// Four vertical outputs from their sixteen weighted channel sums: mean alpha,
// colours un-premultiplied as (alpha / 2 + mean * 255) / alpha, 0 where alpha is 0
// (exact in float: every numerator is below 2^17, the quotient below 256).
inline void BlurColumnsFinish(uint32_t* d, __m256i sums, int ws) {
  const __m256i k255 = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  __m256i q[2];
  Mean16(sums, ws, &q[0], &q[1]);
  for (int half = 0; half < 2; ++half) {
    __m256i a = _mm256_shuffle_epi32(q[half], 0xFF);  // each pixel's alpha in its 4 lanes
    __m256i num = _mm256_add_epi32(_mm256_srli_epi32(a, 1), _mm256_mullo_epi32(q[half], k255));
    __m256i c = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(a)));
    c = _mm256_min_epi32(_mm256_max_epi32(c, zero), k255);
    c = _mm256_blend_epi32(c, a, 0x88);
    q[half] = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, zero), c);
  }
  Pack32To4(d, q[0], q[1]);
}

}  // namespace

bool KivPixBlurSimd(uint32_t* dst, const uint32_t* src, int w, int h, int pitch, int level) {
  if (w <= 0 || h <= 0) return true;
  const kivpix::BlurTaps t = kivpix::MakeBlurTaps(KivBlurWeights[level < 0 ? 0 : (level > 7 ? 7 : level)]);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  uint32_t* mid = static_cast<uint32_t*>(std::malloc(n * 4));
  uint32_t* pre = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * 4));
  if (!mid || !pre) {
    std::free(mid);
    std::free(pre);
    return false;
  }
  // Horizontal pass. Pixels whose 16 taps all lie inside the row use the vector
  // path four at a time; the ends are scalar.
  for (int y = 0; y < h; ++y) {
    Premultiply(pre, src + static_cast<ptrdiff_t>(y) * pitch, w);
    uint32_t* m = mid + static_cast<size_t>(y) * w;
    int x = 0;
    for (; x < w && x < 8; ++x) m[x] = kivpix::BlurRow(pre, w, x, t);
    for (; x + 3 + 7 < w; x += 4) {
      __m256i acc = _mm256_setzero_si256();
      for (int k = 0; k < t.n; ++k)
        acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(Widen4(pre + x + t.off[k]), _mm256_set1_epi16(static_cast<int16_t>(t.wt[k]))));
      // A zero alpha sum makes every channel's quotient 0 (colours never exceed alpha).
      __m256i lo, hi;
      Mean16(acc, static_cast<int>(t.sum), &lo, &hi);
      Pack32To4(m + x, lo, hi);
    }
    for (; x < w; ++x) m[x] = kivpix::BlurRow(pre, w, x, t);
  }
  // Vertical pass: the taps that lie inside depend only on the row.
  for (int y = 0; y < h; ++y) {
    kivpix::BlurTaps in;  // here: the rows inside and their weights
    uint32_t ws = 0;
    for (int k = 0; k < t.n; ++k) {
      int yy = y + t.off[k];
      if (yy < 0 || yy >= h) continue;
      in.off[in.n] = yy;
      in.wt[in.n++] = t.wt[k];
      ws += t.wt[k];
    }
    uint32_t* d = dst + static_cast<ptrdiff_t>(y) * pitch;
    const uint32_t* rows[16];
    __m256i wv[16];
    for (int k = 0; k < in.n; ++k) {
      rows[k] = mid + static_cast<size_t>(in.off[k]) * w;
      wv[k] = _mm256_set1_epi16(static_cast<int16_t>(in.wt[k]));
    }
    int x = 0;
    for (; x + 8 <= w; x += 8) {  // two groups of four pixels side by side
      __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
      for (int k = 0; k < in.n; ++k) {
        acc0 = _mm256_add_epi16(acc0, _mm256_mullo_epi16(Widen4(rows[k] + x), wv[k]));
        acc1 = _mm256_add_epi16(acc1, _mm256_mullo_epi16(Widen4(rows[k] + x + 4), wv[k]));
      }
      BlurColumnsFinish(d + x, acc0, static_cast<int>(ws));
      BlurColumnsFinish(d + x + 4, acc1, static_cast<int>(ws));
    }
    for (; x + 4 <= w; x += 4) {
      __m256i acc = _mm256_setzero_si256();
      for (int k = 0; k < in.n; ++k) acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(Widen4(rows[k] + x), wv[k]));
      BlurColumnsFinish(d + x, acc, static_cast<int>(ws));
    }
    for (; x < w; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < in.n; ++k) {
        uint32_t p = mid[static_cast<size_t>(in.off[k]) * w + x];
        for (int c = 0; c < 4; ++c) sum[c] += in.wt[k] * static_cast<uint32_t>(kivpix::Ch(p, c));
      }
      d[x] = kivpix::BlurFinish(sum, ws);
    }
  }
  std::free(mid);
  std::free(pre);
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
