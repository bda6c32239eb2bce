// The software back end's blend blits in AVX2: eight pixels at a time in
// 16-bit lanes, bit-identical to the plain form in soft.cpp (every product of
// two 8-bit values fits 16 bits; the one sum that may not is split exactly).
#include <cstddef>
#include <cstdint>

#include "soft_internal.h"
#include "pixel_simd.h"

namespace {

inline __m256i Mul8(__m256i a, __m256i b) { return _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 8); }

// The constants of one blit, made once.
struct Consts {
  __m256i col16, k16, alphaOnly, under;
};

// Eight pixels of one blend mode; s and d are 8 packed pixels.
template <int32_t Mode>
inline __m256i Blend8(__m256i s, __m256i d, const Consts& c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                          7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  __m256i out[2];
  for (int half = 0; half < 2; ++half) {
    const __m256i S = half ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
    const __m256i D = half ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
    const __m256i A = _mm256_shuffle_epi8(S, spread);  // each pixel's alpha in its four lanes
    __m256i R;
    if constexpr (Mode == kKivSoftAlpha) {
      const __m256i T = Mul8(S, c.col16);
      const __m256i M = Mul8(A, c.k16);
      const __m256i N = _mm256_sub_epi16(_mm256_set1_epi16(256), M);
      const __m256i X = _mm256_mullo_epi16(T, M);
      const __m256i Y = _mm256_mullo_epi16(D, N);
      const __m256i low = _mm256_set1_epi16(0xFF);
      const __m256i carry =
          _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(X, low), _mm256_and_si256(Y, low)), 8);
      R = _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(X, 8), _mm256_srli_epi16(Y, 8)), carry);
    } else if constexpr (Mode == kKivSoftAdd) {
      R = _mm256_add_epi16(D, Mul8(Mul8(S, A), c.k16));  // packing saturates at 255
    } else {
      R = Mul8(Mul8(Mul8(S, A), c.k16), D);
    }
    out[half] = R;
  }
  __m256i r = _mm256_or_si256(_mm256_packus_epi16(out[0], out[1]), c.alphaOnly);
  // Pixels of alpha 0 keep the target.
  const __m256i skip = _mm256_cmpeq_epi32(_mm256_and_si256(s, c.alphaOnly), zero);
  return _mm256_blendv_epi8(r, d, skip);
}

// Eight opaque pixels in the alpha mode at the full colour 0xFFFFFFFF, in
// byte lanes. There m = 255 * 255 >> 8 = 254 and each channel's source term
// is t = s * 255 / 256 = s - (s != 0), so the result (254 t + 2 d) >> 8 is
// t + floor((d - t) / 128) = t - 2 + floor((d + (255 - t) + 1) / 128), and
// the last term is the rounding byte average of d and 255 - t shifted by 6.
inline __m256i OpaqueAlpha8(__m256i s, __m256i d) {
  const __m256i t = _mm256_subs_epu8(s, _mm256_set1_epi8(1));
  const __m256i avg = _mm256_avg_epu8(d, _mm256_xor_si256(t, _mm256_set1_epi8(-1)));
  const __m256i q = _mm256_and_si256(_mm256_srli_epi16(avg, 6), _mm256_set1_epi8(3));
  const __m256i r = _mm256_add_epi8(_mm256_sub_epi8(t, _mm256_set1_epi8(2)), q);
  return _mm256_or_si256(r, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Eight opaque pixels in the additive mode at colour alpha 255: each channel
// adds (s * 255 / 256) * 255 / 256 = s - min(s, 2), saturating.
inline __m256i OpaqueAdd8(__m256i s, __m256i d) {
  const __m256i r = _mm256_adds_epu8(d, _mm256_subs_epu8(s, _mm256_set1_epi8(2)));
  return _mm256_or_si256(r, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// The rows of one mode. Opaque: 1 when runs of opaque pixels take the alpha
// mode's byte-lane form, 2 the additive one, 0 neither. Below: every target
// pixel is c.under and is written. Each row goes vector by vector: a run of
// transparent vectors is passed over (or filled with c.under), a run of
// opaque ones takes the byte-lane form, and the rest the full formula.
template <int32_t Mode, int Opaque, bool Below>
void Rows(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h, uint32_t col,
          const uint32_t* below, const Consts& c) {
  const int32_t body = w & ~7;
  for (int32_t j = 0; j < h; ++j) {
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dpitch;
    const uint32_t* s = src + static_cast<ptrdiff_t>(j) * spitch;
    int32_t i = 0;
    while (i < body) {
      __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
      if (_mm256_testz_si256(sv, c.alphaOnly)) {  // transparent run
        do {
          if constexpr (Below) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), c.under);
          i += 8;
          if (i >= body) break;
          sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        } while (_mm256_testz_si256(sv, c.alphaOnly));
        continue;
      }
      if constexpr (Opaque != 0) {
        if (_mm256_testc_si256(sv, c.alphaOnly)) {  // opaque run
          do {
            __m256i* out = reinterpret_cast<__m256i*>(d + i);
            const __m256i dv = Below ? c.under : _mm256_loadu_si256(out);
            _mm256_storeu_si256(out, Opaque == 1 ? OpaqueAlpha8(sv, dv) : OpaqueAdd8(sv, dv));
            i += 8;
            if (i >= body) break;
            sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
          } while (_mm256_testc_si256(sv, c.alphaOnly));
          continue;
        }
      }
      __m256i* out = reinterpret_cast<__m256i*>(d + i);
      const __m256i dv = Below ? c.under : _mm256_loadu_si256(out);
      _mm256_storeu_si256(out, Blend8<Mode>(sv, dv, c));
      i += 8;
    }
    if (body < w) KivSoftBlitRowsPlain(d + body, dpitch, s + body, spitch, w - body, 1, col, Mode, below);
  }
}

template <int32_t Mode, int Opaque>
void RowsOf(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h, uint32_t col,
            const uint32_t* below, const Consts& c) {
  if (below) Rows<Mode, Opaque, true>(dst, dpitch, src, spitch, w, h, col, below, c);
  else Rows<Mode, Opaque, false>(dst, dpitch, src, spitch, w, h, col, below, c);
}

}  // namespace

void KivSoftBlitRowsSimd(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                         uint32_t col, int32_t mode, const uint32_t* below) {
  Consts c;
  c.col16 = _mm256_set_epi16(0, static_cast<short>((col >> 16) & 0xFF), static_cast<short>((col >> 8) & 0xFF),
                             static_cast<short>(col & 0xFF), 0, static_cast<short>((col >> 16) & 0xFF),
                             static_cast<short>((col >> 8) & 0xFF), static_cast<short>(col & 0xFF), 0,
                             static_cast<short>((col >> 16) & 0xFF), static_cast<short>((col >> 8) & 0xFF),
                             static_cast<short>(col & 0xFF), 0, static_cast<short>((col >> 16) & 0xFF),
                             static_cast<short>((col >> 8) & 0xFF), static_cast<short>(col & 0xFF));
  c.k16 = _mm256_set1_epi16(static_cast<short>(col >> 24));
  c.alphaOnly = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  c.under = _mm256_set1_epi32(static_cast<int>(below ? *below : 0u));
  // Runs of opaque pixels take a byte-lane form where the colour allows one.
  if (mode == kKivSoftAlpha) {
    if (col == 0xFFFFFFFFu) RowsOf<kKivSoftAlpha, 1>(dst, dpitch, src, spitch, w, h, col, below, c);
    else RowsOf<kKivSoftAlpha, 0>(dst, dpitch, src, spitch, w, h, col, below, c);
  } else if (mode == kKivSoftAdd) {
    if ((col >> 24) == 255) RowsOf<kKivSoftAdd, 2>(dst, dpitch, src, spitch, w, h, col, below, c);
    else RowsOf<kKivSoftAdd, 0>(dst, dpitch, src, spitch, w, h, col, below, c);
  } else {
    RowsOf<kKivSoftMultiply, 0>(dst, dpitch, src, spitch, w, h, col, below, c);
  }
}

#include "pixel_simd_end.h"
