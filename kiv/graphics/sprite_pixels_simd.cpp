// The SIMD (AVX2) form of the keep-alpha composite of the sprite pixel
// operations. It gives exactly the pixels of the plain form in
// sprite_pixels.cpp; pixels that do not fill a vector use the plain form.
#include <cstdint>

#include "kiv/graphics/pixel_ops.h"
// clang-format off
#include "kiv/graphics/pixel_simd.h"
// clang-format on

namespace {

// Four pixels (bytes) as sixteen 16-bit channels and back.
inline __m256i Widen4(const uint32_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m128i Narrow4(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
// (S a + D (255 - a)) >> 8 per channel for four pixels, a = each source pixel's alpha.
inline __m128i Blend4(const uint32_t* s, const uint32_t* d) {
  const __m256i S = Widen4(s), D = Widen4(d);
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(S, 0xFF), 0xFF);
  const __m256i k = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(S, a), _mm256_mullo_epi16(D, k));
  return Narrow4(_mm256_srli_epi16(sum, 8));
}

}  // namespace

void KivPixMixRowSimd(uint32_t* dst, const uint32_t* src, int n) {
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i S = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i D = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i blended = _mm256_set_m128i(Blend4(src + i + 4, dst + i + 4), Blend4(src + i, dst + i));
    const __m256i keepAlpha = _mm256_and_si256(D, alpha);
    __m256i out = _mm256_or_si256(_mm256_and_si256(blended, colour), keepAlpha);
    const __m256i a = _mm256_srli_epi32(S, 24);
    const __m256i copied = _mm256_or_si256(_mm256_and_si256(S, colour), keepAlpha);
    out = _mm256_blendv_epi8(out, copied, _mm256_cmpeq_epi32(a, full));
    out = _mm256_blendv_epi8(out, D, _mm256_cmpeq_epi32(a, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  }
  if (i < n) KivPixMixRowPlain(dst + i, src + i, n - i);
}
// clang-format off
#include "kiv/graphics/pixel_simd_end.h"
// clang-format on
