// The box blur's two passes in AVX2, giving the same pixels as the plain
// passes in image_filter.cpp. Window sums are kept in 32-bit lanes (at most
// 255 x 65,535) and divided by the window through a float product corrected
// to the exact truncated quotient.
#include <cstddef>
#include <cstdint>

#include "pixel_ops.h"
#include "pixel_simd.h"

namespace {

// floor(v / win) of eight sums v <= 255 * win < 2^24: the float product is
// off by less than one, and one step on the remainder either way mends it.
inline __m256i Divide8(__m256i v, __m256 inv, __m256i win) {
  __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), inv));
  const __m256i rem = _mm256_sub_epi32(v, _mm256_mullo_epi32(q, win));
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(win, _mm256_set1_epi32(1))));
  return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));
}

// Eight channel values (two pixels) of 32-bit lanes stored as bytes.
inline void Store2(uint32_t* out, __m256i q) {
  const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w16, w16));
}

inline __m128i Widen(uint32_t px) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(px))); }

// The window sum at index 0 of a line of n pixels `step` apart, four channels
// in four lanes: r + 1 copies of the first pixel, the next min(r, n - 1)
// pixels and the last pixel for the part of the window past the end.
__m128i FirstSum(const uint32_t* line, ptrdiff_t step, int64_t n, int64_t r) {
  const int64_t last = n - 1, inside = r < last ? r : last;
  __m128i s = _mm_mullo_epi32(Widen(line[0]), _mm_set1_epi32(static_cast<int>(r + 1)));
  for (int64_t i = 1; i <= inside; ++i) s = _mm_add_epi32(s, Widen(line[i * step]));
  if (r > last) s = _mm_add_epi32(s, _mm_mullo_epi32(Widen(line[last * step]), _mm_set1_epi32(static_cast<int>(r - last))));
  return s;
}

}  // namespace

bool KivBoxBlurSimdFits(int64_t r) { return r >= 0 && r <= 32767; }

void KivBoxBlurRowsSimd(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r) {
  const int32_t win = static_cast<int32_t>(2 * r + 1);
  const __m256 inv = _mm256_set1_ps(1.0f / static_cast<float>(win));
  const __m256i winv = _mm256_set1_epi32(win);
  const int64_t last = w - 1;
  constexpr int kChunk = 64;
  alignas(32) int32_t sums[kChunk * 8];
  // Two rows at a time: row y in the low four lanes, row y + 1 (or row y
  // again on the last odd row) in the high four.
  for (int32_t y = 0; y < h; y += 2) {
    const bool pair = y + 1 < h;
    const uint32_t* rowA = in + static_cast<size_t>(y) * static_cast<size_t>(w);
    const uint32_t* rowB = pair ? rowA + w : rowA;
    uint32_t* oA = out + static_cast<size_t>(y) * static_cast<size_t>(w);
    uint32_t* oB = pair ? oA + w : oA;
    __m256i s = _mm256_set_m128i(FirstSum(rowB, 1, w, r), FirstSum(rowA, 1, w, r));
    for (int64_t x0 = 0; x0 < w; x0 += kChunk) {
      const int64_t n = w - x0 < kChunk ? w - x0 : kChunk;
      for (int64_t k = 0; k < n; ++k) {
        const int64_t x = x0 + k;
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 8 * k), s);
        const int64_t add = x + r + 1 > last ? last : x + r + 1, sub = x - r < 0 ? 0 : x - r;
        const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(
            static_cast<long long>(rowA[add] | static_cast<uint64_t>(rowB[add]) << 32)));
        const __m256i b = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(
            static_cast<long long>(rowA[sub] | static_cast<uint64_t>(rowB[sub]) << 32)));
        s = _mm256_sub_epi32(_mm256_add_epi32(s, a), b);
      }
      for (int64_t k = 0; k < n; ++k) {
        uint32_t two[2];
        Store2(two, Divide8(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + 8 * k)), inv, winv));
        oA[x0 + k] = two[0];
        oB[x0 + k] = two[1];
      }
    }
  }
}

void KivBoxBlurColumnsSimd(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r, int32_t* sums) {
  const int32_t win = static_cast<int32_t>(2 * r + 1);
  const __m256 inv = _mm256_set1_ps(1.0f / static_cast<float>(win));
  const __m256i winv = _mm256_set1_epi32(win);
  const int64_t last = h - 1;
  for (int32_t x = 0; x < w; ++x)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * static_cast<ptrdiff_t>(x)), FirstSum(in + x, w, h, r));
  const int32_t pairs = w & ~1;
  for (int64_t y = 0; y < h; ++y) {
    uint32_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(w);
    const uint32_t* add = in + static_cast<size_t>(y + r + 1 > last ? last : y + r + 1) * static_cast<size_t>(w);
    const uint32_t* sub = in + static_cast<size_t>(y - r < 0 ? 0 : y - r) * static_cast<size_t>(w);
    int32_t x = 0;
    for (; x < pairs; x += 2) {
      __m256i* sp = reinterpret_cast<__m256i*>(sums + 4 * static_cast<ptrdiff_t>(x));
      const __m256i s = _mm256_loadu_si256(sp);
      Store2(o + x, Divide8(s, inv, winv));
      const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + x)));
      const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sub + x)));
      _mm256_storeu_si256(sp, _mm256_sub_epi32(_mm256_add_epi32(s, a), b));
    }
    if (x < w) {
      __m128i* sp = reinterpret_cast<__m128i*>(sums + 4 * static_cast<ptrdiff_t>(x));
      const __m128i s = _mm_loadu_si128(sp);
      uint32_t two[2];
      Store2(two, Divide8(_mm256_castsi128_si256(s), inv, winv));
      o[x] = two[0];
      _mm_storeu_si128(sp, _mm_sub_epi32(_mm_add_epi32(s, Widen(add[x])), Widen(sub[x])));
    }
  }
}

#include "pixel_simd_end.h"
