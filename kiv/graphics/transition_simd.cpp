// The software cross-fade's pixel rule in AVX2: eight pixels at a time in
// 32-bit lanes, bit-identical to KivCrossFadeRowPlain (transition.cpp).
#include <cstddef>
#include <cstdint>

#include "effect_internal.h"
#include "pixel_simd.h"

// Blends two pixel rows into dst, eight pixels per pass, and passes the last n % 8 pixels to
// KivCrossFadeRowPlain with the same weights. Each pass computes both a one-picture and a
// two-picture result for every lane, then picks between them with masks built from zero alphas, so
// no pixel branches. c must stay within 0 to 255, because 255 - c is the other weight.
void KivCrossFadeRowSimd(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                         uint32_t outA) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i C = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i K = _mm256_set1_epi32(static_cast<int>(255 - c));
  const __m256i IA = _mm256_set1_epi32(static_cast<int>(inA));
  const __m256i OA = _mm256_set1_epi32(static_cast<int>(outA));
  const int32_t body = n & ~7;
  for (int32_t i = 0; i < body; i += 8) {
    const __m256i W = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i wa = _mm256_srli_epi32(W, 24), aa = _mm256_srli_epi32(A, 24);
    const __m256i wZero = _mm256_cmpeq_epi32(wa, zero), aZero = _mm256_cmpeq_epi32(aa, zero);
    // One picture only: its colour, alpha (w.a c + a.a (255 - c)) >> 8.
    const __m256i oneAlpha =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, C), _mm256_mullo_epi32(aa, K)), 8);
    // Compare masks are all ones or all zeros per lane, so the bytewise blend takes whole pixels:
    // A where w's alpha is 0, otherwise W.
    const __m256i one = _mm256_or_si256(_mm256_and_si256(_mm256_blendv_epi8(W, A, wZero), rgb),
                                        _mm256_slli_epi32(oneAlpha, 24));
    // Both: each channel (a (255 - c) + w c) >> 8; alpha from the parts' alphas.
    __m256i both = zero;
    for (int sh = 0; sh < 24; sh += 8) {
      const __m256i cw = _mm256_and_si256(_mm256_srli_epi32(W, sh), byte);
      const __m256i ca = _mm256_and_si256(_mm256_srli_epi32(A, sh), byte);
      // The weights sum to 255 but the shift divides by 256, so 255 in both pictures gives 65025
      // >> 8 = 254. A channel therefore never spills into its neighbour.
      const __m256i ch = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ca, K), _mm256_mullo_epi32(cw, C)), 8);
      both = _mm256_or_si256(both, _mm256_slli_epi32(ch, sh));
    }
    // Each product is shifted before the sum; one shift at the end would round differently. With
    // inA 128, outA 127 and both alphas 255, this gives 127 + 126 = 253, not 254.
    const __m256i bothAlpha = _mm256_and_si256(
        _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(IA, wa), 8), _mm256_srli_epi32(_mm256_mullo_epi32(OA, aa), 8)),
        byte);
    both = _mm256_or_si256(both, _mm256_slli_epi32(bothAlpha, 24));
    __m256i v = _mm256_blendv_epi8(both, one, _mm256_or_si256(wZero, aZero));
    // Where both alphas are 0 the whole pixel becomes 0, colour included.
    v = _mm256_andnot_si256(_mm256_and_si256(wZero, aZero), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  }
  if (body < n) KivCrossFadeRowPlain(dst + body, w + body, a + body, n - body, c, inA, outA);
}

#include "pixel_simd_end.h"
