// The fast compositor: one routine per (mode, variant), each a loop over chunks of
// pixels in three stages (fetch the source pixels, prepare coverage and colour,
// blend into the destination), specialised at compile time and using SSE2 16-bit
// lanes where the arithmetic allows it. Every intermediate of the byte product
// (at most 65,407) and of overlay's doubled product (at most 65,151) fits an
// unsigned 16-bit lane, so the vector forms are exact. Results are bit-identical
// to the reference routines.
#include <emmintrin.h>

#include <cstring>
#include <array>
#include <utility>

#include "ostrel/blend/blend.h"
#include "ostrel/blend/blend_internal.h"

using advblend::BoxClip;
using advblend::StraightRect;

namespace {

constexpr int kChunk = 128;

struct Ctx {
  int32_t tR, tG, tB, opacity;
  int32_t hue, saturation, value;
};

// ---- Exact lookup tables for the modes with a division ------------------------------

struct Lut {
  uint8_t v[256 * 256];
};
template <int32_t (*F)(int32_t, int32_t)>
const Lut& ChannelLut() {
  static const Lut t = [] {
    Lut l{};
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) l.v[s * 256 + d] = static_cast<uint8_t>(F(s, d));
    return l;
  }();
  return t;
}

// ---- Vector helpers (two pixels per register, B G R A as 16-bit lanes) -------------

inline __m128i Mul255x16(__m128i x, __m128i y) {
  __m128i t = _mm_mullo_epi16(x, y);
  t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
  t = _mm_add_epi16(t, _mm_set1_epi16(128));
  return _mm_srli_epi16(t, 8);
}

// Rounds a doubled product t (< 65,536 - 385) the way overlay does.
inline __m128i Round255x16(__m128i t) {
  t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
  t = _mm_add_epi16(t, _mm_set1_epi16(128));
  return _mm_srli_epi16(t, 8);
}

// r of the separable modes, per lane (the alpha lane is replaced afterwards).
template <int Mode>
inline __m128i ModeR16(__m128i s, __m128i d) {
  const __m128i k255 = _mm_set1_epi16(255);
  if constexpr (Mode == kAdvBlendAlpha) {
    return s;
  } else if constexpr (Mode == kAdvBlendMultiply) {
    return Mul255x16(s, d);
  } else if constexpr (Mode == kAdvBlendScreen) {
    return _mm_sub_epi16(k255, Mul255x16(_mm_sub_epi16(k255, s), _mm_sub_epi16(k255, d)));
  } else if constexpr (Mode == kAdvBlendLighten) {
    return _mm_max_epi16(s, d);
  } else if constexpr (Mode == kAdvBlendDarken) {
    return _mm_min_epi16(s, d);
  } else if constexpr (Mode == kAdvBlendLinearBurn) {
    return _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(s, d), k255), _mm_setzero_si128());
  } else if constexpr (Mode == kAdvBlendOverlay) {
    const __m128i low = _mm_cmpgt_epi16(_mm_set1_epi16(128), d);  // d < 128
    const __m128i r1 = Round255x16(_mm_mullo_epi16(_mm_add_epi16(s, s), d));
    const __m128i is = _mm_sub_epi16(k255, s), id = _mm_sub_epi16(k255, d);
    const __m128i r2 = _mm_sub_epi16(k255, Round255x16(_mm_mullo_epi16(_mm_add_epi16(is, is), id)));
    return _mm_or_si128(_mm_and_si128(low, r1), _mm_andnot_si128(low, r2));
  } else {
    static_assert(Mode < 0, "no vector form");
    return s;
  }
}

template <int Mode>
constexpr bool kVectorMode = Mode == kAdvBlendCopy || Mode == kAdvBlendAlpha || Mode == kAdvBlendAdd ||
                             Mode == kAdvBlendSubtract || Mode == kAdvBlendMultiply ||
                             Mode == kAdvBlendScreen || Mode == kAdvBlendLighten ||
                             Mode == kAdvBlendDarken || Mode == kAdvBlendOverlay ||
                             Mode == kAdvBlendLinearBurn;

// Blends four prepared pixels q (colour s, coverage a in the alpha byte) into d.
template <int Mode>
inline __m128i Blend4(__m128i q, __m128i d) {
  __m128i out;
  if constexpr (Mode == kAdvBlendCopy) {
    out = q;
  } else if constexpr (Mode == kAdvBlendAdd) {
    out = _mm_adds_epu8(d, q);
  } else if constexpr (Mode == kAdvBlendSubtract) {
    out = _mm_subs_epu8(d, q);
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i k255 = _mm_set1_epi16(255);
    __m128i half[2];
    for (int i = 0; i < 2; ++i) {
      const __m128i s = i == 0 ? _mm_unpacklo_epi8(q, zero) : _mm_unpackhi_epi8(q, zero);
      const __m128i dd = i == 0 ? _mm_unpacklo_epi8(d, zero) : _mm_unpackhi_epi8(d, zero);
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
      __m128i r = ModeR16<Mode>(s, dd);
      r = _mm_or_si128(_mm_andnot_si128(alphaLane, r), _mm_and_si128(alphaLane, s));
      half[i] = _mm_add_epi16(r, Mul255x16(dd, _mm_sub_epi16(k255, a)));
    }
    out = _mm_packus_epi16(half[0], half[1]);  // clamps the sums (at most 510) to 255
  }
  // Coverage 0 leaves the destination pixel as it was.
  const __m128i skip = _mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(static_cast<int>(0xFF000000u))),
                                       _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
}

// One pixel, scalar; the same results as Blend4.
template <int Mode>
inline uint32_t BlendPixel(uint32_t q, uint32_t dv, const uint8_t* lut) {
  const int32_t a = static_cast<int32_t>(q >> 24);
  if (a == 0) return dv;
  const int32_t s[3] = {static_cast<int32_t>((q >> 16) & 255), static_cast<int32_t>((q >> 8) & 255),
                        static_cast<int32_t>(q & 255)};
  const int32_t d[3] = {static_cast<int32_t>((dv >> 16) & 255), static_cast<int32_t>((dv >> 8) & 255),
                        static_cast<int32_t>(dv & 255)};
  const int32_t dA = static_cast<int32_t>(dv >> 24);
  int32_t o[3], oA;
  if constexpr (Mode == kAdvBlendCopy) {
    return q;
  } else if constexpr (Mode == kAdvBlendAdd) {
    for (int i = 0; i < 3; ++i) o[i] = d[i] + s[i] > 255 ? 255 : d[i] + s[i];
    oA = dA + a > 255 ? 255 : dA + a;
  } else if constexpr (Mode == kAdvBlendSubtract) {
    for (int i = 0; i < 3; ++i) o[i] = d[i] > s[i] ? d[i] - s[i] : 0;
    oA = dA > a ? dA - a : 0;
  } else {
    int32_t r[3];
    if constexpr (Mode == kAdvBlendDarkerColour || Mode == kAdvBlendLighterColour) {
      const int32_t Ls = advblend::Luma(s[0], s[1], s[2]);
      const int32_t Ld = advblend::Luma(d[0], d[1], d[2]);
      const bool src = Mode == kAdvBlendDarkerColour ? Ls < Ld : Ls > Ld;
      for (int i = 0; i < 3; ++i) r[i] = src ? s[i] : d[i];
    } else {
      for (int i = 0; i < 3; ++i) {
        const int32_t x = s[i], y = d[i];
        if constexpr (Mode == kAdvBlendAlpha) r[i] = x;
        else if constexpr (Mode == kAdvBlendMultiply) r[i] = AdvMul255(x, y);
        else if constexpr (Mode == kAdvBlendScreen) r[i] = 255 - AdvMul255(255 - x, 255 - y);
        else if constexpr (Mode == kAdvBlendLighten) r[i] = x > y ? x : y;
        else if constexpr (Mode == kAdvBlendDarken) r[i] = x < y ? x : y;
        else if constexpr (Mode == kAdvBlendOverlay) r[i] = AdvBlendOverlayChannel(x, y);
        else if constexpr (Mode == kAdvBlendLinearBurn) r[i] = x + y > 255 ? x + y - 255 : 0;
        else r[i] = lut[x * 256 + y];  // colour dodge, colour burn
      }
    }
    const int32_t ia = 255 - a;
    for (int i = 0; i < 3; ++i) {
      const int32_t t = r[i] + AdvMul255(d[i], ia);
      o[i] = t > 255 ? 255 : t;
    }
    const int32_t tA = a + AdvMul255(dA, ia);
    oA = tA > 255 ? 255 : tA;
  }
  return (static_cast<uint32_t>(oA) << 24) | (static_cast<uint32_t>(o[0]) << 16) |
         (static_cast<uint32_t>(o[1]) << 8) | static_cast<uint32_t>(o[2]);
}

template <int Mode>
void BlendRun(const uint32_t* q, uint32_t* d, int n) {
  const uint8_t* lut = nullptr;
  if constexpr (Mode == kAdvBlendColourDodge) lut = ChannelLut<advblend::DodgeChannel>().v;
  if constexpr (Mode == kAdvBlendColourBurn) lut = ChannelLut<advblend::BurnChannel>().v;
  int i = 0;
  if constexpr (kVectorMode<Mode>) {
    for (; i + 4 <= n; i += 4) {
      const __m128i qv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Blend4<Mode>(qv, dv));
    }
  }
  for (; i < n; ++i) d[i] = BlendPixel<Mode>(q[i], d[i], lut);
}

// ---- Prepare: coverage in the alpha byte, the colour after the colour steps --------

// Returns the prepared pixels: `in` itself when nothing changes them, else `buf`.
using PrepareFn = const uint32_t* (*)(const uint32_t* in, uint32_t* buf, int n, const Ctx& c);

const uint32_t* PrepareIdentity(const uint32_t* in, uint32_t*, int, const Ctx&) { return in; }

const uint32_t* PrepareOpaque(const uint32_t* in, uint32_t* buf, int n, const Ctx&) {
  for (int i = 0; i < n; ++i) buf[i] = in[i] | 0xFF000000u;
  return buf;
}

// Coverage and tint with one vector product: AdvMul255(x, 255) = x for every byte,
// so the multiplier (tB, tG, tR, opacity) covers the tinted and untinted variants,
// and the opaque variants force the source alpha to 255 first.
template <bool Tinted, bool SrcAlpha>
const uint32_t* PrepareVector(const uint32_t* in, uint32_t* buf, int n, const Ctx& c) {
  const int16_t tR = Tinted ? static_cast<int16_t>(c.tR) : 255;
  const int16_t tG = Tinted ? static_cast<int16_t>(c.tG) : 255;
  const int16_t tB = Tinted ? static_cast<int16_t>(c.tB) : 255;
  const int16_t op = static_cast<int16_t>(c.opacity);
  const __m128i m = _mm_set_epi16(op, tR, tG, tB, op, tR, tG, tB);
  const __m128i force = _mm_set1_epi32(SrcAlpha ? 0 : static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), force);
    const __m128i lo = Mul255x16(_mm_unpacklo_epi8(p, zero), m);
    const __m128i hi = Mul255x16(_mm_unpackhi_epi8(p, zero), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    const uint32_t p = in[i];
    const int32_t A = SrcAlpha ? static_cast<int32_t>(p >> 24) : 255;
    buf[i] = (static_cast<uint32_t>(AdvMul255(A, c.opacity)) << 24) |
             (static_cast<uint32_t>(AdvMul255(static_cast<int32_t>((p >> 16) & 255), tR)) << 16) |
             (static_cast<uint32_t>(AdvMul255(static_cast<int32_t>((p >> 8) & 255), tG)) << 8) |
             static_cast<uint32_t>(AdvMul255(static_cast<int32_t>(p & 255), tB));
  }
  return buf;
}

enum class Step { Fill, Grey, Hsv };

template <bool Tinted, bool SrcAlpha, Step S>
const uint32_t* PrepareScalar(const uint32_t* in, uint32_t* buf, int n, const Ctx& c) {
  for (int i = 0; i < n; ++i) {
    const uint32_t p = in[i];
    const int32_t a = SrcAlpha ? AdvMul255(static_cast<int32_t>(p >> 24), c.opacity) : c.opacity;
    int32_t r = static_cast<int32_t>((p >> 16) & 255), g = static_cast<int32_t>((p >> 8) & 255),
            b = static_cast<int32_t>(p & 255);
    if constexpr (S == Step::Fill) {
      r = c.tR; g = c.tG; b = c.tB;
    } else if constexpr (S == Step::Grey) {
      const int32_t L = advblend::Luma(r, g, b);
      r = AdvMul255(L, c.tR); g = AdvMul255(L, c.tG); b = AdvMul255(L, c.tB);
    } else {
      if (a != 0) AdvBlendHsv(r, g, b, c.hue, c.saturation, c.value);
      if constexpr (Tinted) {
        r = AdvMul255(r, c.tR); g = AdvMul255(g, c.tG); b = AdvMul255(b, c.tB);
      }
    }
    buf[i] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
             (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  }
  return buf;
}

template <bool Tinted, bool SrcAlpha>
PrepareFn ChoosePrepare(const Ctx& c, bool grey, bool fill) {
  if (fill) return PrepareScalar<Tinted, SrcAlpha, Step::Fill>;
  if (grey) return PrepareScalar<Tinted, SrcAlpha, Step::Grey>;
  if (c.hue > 0 || c.saturation != 255 || c.value != 255) return PrepareScalar<Tinted, SrcAlpha, Step::Hsv>;
  const bool white = c.tR == 255 && c.tG == 255 && c.tB == 255;
  if ((!Tinted || white) && c.opacity == 255) return SrcAlpha ? PrepareIdentity : PrepareOpaque;
  return PrepareVector<Tinted, SrcAlpha>;
}

// ---- Fetch for the transformed walk ------------------------------------------------

// The same sum with 16-bit lanes: each product is at most 255 * 256 and so is the
// sum of the four, so the lanes never overflow. p points at the top-left neighbour.
inline uint32_t BilerpVector(const uint32_t* p, int64_t pitch, uint32_t fx, uint32_t fy) {
  const uint64_t w00 = ((256 - fx) * (256 - fy)) >> 8;
  const uint64_t w10 = (fx * (256 - fy)) >> 8;
  const uint64_t w01 = ((256 - fx) * fy) >> 8;
  const uint64_t w11 = 256 - w00 - w10 - w01;
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_cvtsi64_si128(static_cast<long long>(w00 | (w10 << 16) | (w01 << 32) | (w11 << 48)));
  const __m128i w2 = _mm_unpacklo_epi16(w, w);
  const __m128i wTop = _mm_unpacklo_epi32(w2, w2);  // w00 x4, w10 x4
  const __m128i wBot = _mm_unpackhi_epi32(w2, w2);  // w01 x4, w11 x4
  const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const __m128i bot = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), zero);
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wTop), _mm_mullo_epi16(bot, wBot));
  sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}

struct Walk {
  uint32_t u, v;  // 16.16, wrapping
  uint32_t dudx, dvdx;
};

// True when the n positions start, start + step, ... all have an integer part in
// [lo, hi): the positions are linear in i, so testing both ends in 64 bits is enough,
// and then no position wraps.
inline bool RunInside(uint32_t start, uint32_t step, int n, int64_t lo, int64_t hi) {
  const int64_t a = static_cast<int32_t>(start);
  const int64_t b = a + static_cast<int64_t>(n - 1) * static_cast<int32_t>(step);
  return (a >> 16) >= lo && (a >> 16) < hi && (b >> 16) >= lo && (b >> 16) < hi;
}

// Fills n samples and their masks (all ones = drawn, 0 = left untouched). Returns
// true when every sample was drawn (the masks are then not written).
template <bool Bilinear>
bool Fetch(const AdvBlitSurface& src, Walk& wk, uint32_t* out, uint32_t* mask, int n) {
  const int32_t sw = src.width, sh = src.height;
  const int64_t pitch = src.pitch;
  const uint32_t* base = src.pixels;
  uint32_t u = wk.u, v = wk.v;
  const uint32_t du = wk.dudx, dv = wk.dvdx;
  wk.u = u + static_cast<uint32_t>(n) * du;
  wk.v = v + static_cast<uint32_t>(n) * dv;
  // Whole run inside the source (inside the fast bilinear area): no tests per pixel.
  const int64_t margin = Bilinear ? 2 : 0;
  if (RunInside(u, du, n, 0, sw - margin) && RunInside(v, dv, n, 0, sh - margin)) {
    for (int i = 0; i < n; ++i, u += du, v += dv) {
      const uint32_t* p = base + static_cast<int64_t>(static_cast<int32_t>(v) >> 16) * pitch +
                          (static_cast<int32_t>(u) >> 16);
      if constexpr (Bilinear) {
        out[i] = BilerpVector(p, pitch, (u >> 8) & 255u, (v >> 8) & 255u);
      } else {
        out[i] = p[0];
      }
    }
    return true;
  }
  for (int i = 0; i < n; ++i, u += du, v += dv) {
    const int32_t ui = static_cast<int32_t>(u) >> 16, vi = static_cast<int32_t>(v) >> 16;
    if constexpr (!Bilinear) {
      if (static_cast<uint32_t>(ui) < static_cast<uint32_t>(sw) &&
          static_cast<uint32_t>(vi) < static_cast<uint32_t>(sh)) {
        out[i] = base[vi * pitch + ui];
        mask[i] = 0xFFFFFFFFu;
      } else {
        out[i] = 0;
        mask[i] = 0;
      }
    } else {
      if (ui >= 0 && ui < sw - 2 && vi >= 0 && vi < sh - 2) {
        out[i] = BilerpVector(base + vi * pitch + ui, pitch, (u >> 8) & 255u, (v >> 8) & 255u);
        mask[i] = 0xFFFFFFFFu;
      } else if (ui >= -1 && ui < sw && vi >= -1 && vi < sh) {
        out[i] = AdvBlitSampleBilinearEdge(src, static_cast<int32_t>(u), static_cast<int32_t>(v));
        mask[i] = 0xFFFFFFFFu;
      } else {
        out[i] = 0;
        mask[i] = 0;
      }
    }
  }
  return false;
}

// ---- The routines -------------------------------------------------------------------

constexpr bool Tinted(int k) { return k == 0 || k == 1 || (k >= 4 && k <= 7); }
constexpr bool SrcAlpha(int k) { return k == 0 || k == 2 || k == 4 || k == 5 || k == 8 || k == 9; }
constexpr bool Bilinear(int k) { return k == 4 || k == 6 || k == 8 || k == 10; }

bool SpansOverlap(const AdvBlitSurface& a, const AdvBlitSurface& b) {
  const auto lo = [](const AdvBlitSurface& s) { return reinterpret_cast<uintptr_t>(s.pixels); };
  const auto hi = [](const AdvBlitSurface& s) {
    return reinterpret_cast<uintptr_t>(advblend::Row(s, s.height - 1) + s.width);
  };
  return lo(a) < hi(b) && lo(b) < hi(a);
}

Ctx MakeCtx(int32_t tR, int32_t tG, int32_t tB, int32_t opacity, int32_t hue, int32_t saturation,
            int32_t value) {
  // The byte arguments are taken modulo 256, as the reference does.
  return Ctx{tR & 255, tG & 255, tB & 255, opacity & 255, hue, saturation, value};
}

template <int Mode, int K>
void StraightRoutine(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx, int32_t dy,
                     int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t tR, int32_t tG, int32_t tB,
                     int32_t opacity, uint8_t grey, uint8_t fill, int32_t hue, int32_t saturation,
                     int32_t value) {
  if (!AdvBlitSurfaceUsable(dst) || !AdvBlitSurfaceUsable(src)) return;
  StraightRect r{dx, dy, sx, sy, w, h};
  if (!advblend::ClipStraight(dst, src, r)) return;
  const Ctx c = MakeCtx(tR, tG, tB, opacity, hue, saturation, value);
  if constexpr (Mode == kAdvBlendCopy && K == 3) {
    if (c.opacity == 255 && !grey && !fill && hue == 0 && saturation == 255 && value == 255) {
      for (int64_t j = 0; j < r.h; ++j) {
        std::memmove(advblend::Row(dst, r.dy + j) + r.dx, advblend::Row(src, r.sy + j) + r.sx,
                     static_cast<size_t>(r.w) * 4);
      }
      return;
    }
  }
  if (c.opacity == 0) return;  // every pixel has coverage 0
  const PrepareFn prep = ChoosePrepare<Tinted(K), SrcAlpha(K)>(c, grey != 0, fill != 0);
  const bool sameMemory = SpansOverlap(dst, src);
  alignas(16) uint32_t buf[kChunk];
  const int32_t w32 = static_cast<int32_t>(r.w);
  for (int64_t j = 0; j < r.h; ++j) {
    uint32_t* d = advblend::Row(dst, r.dy + j) + r.dx;
    const uint32_t* s = advblend::Row(src, r.sy + j) + r.sx;
    // A destination segment that starts inside the source segment, after its start,
    // would overwrite pixels not yet read: go one pixel at a time there, so each
    // read sees the pixels already written, as in a plain left-to-right loop.
    int chunk = kChunk;
    const uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
    if (sameMemory && da > sa && da < sa + static_cast<uintptr_t>(w32) * 4u) chunk = 1;
    for (int32_t i = 0; i < w32; i += chunk) {
      const int n = w32 - i < chunk ? w32 - i : chunk;
      BlendRun<Mode>(prep(s + i, buf, n, c), d + i, n);
    }
  }
}

template <int Mode, int K>
void TransformedRoutine(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t x0, int32_t y0,
                        int32_t uStart, int32_t vStart, int32_t dudx, int32_t dvdx, int32_t dudy,
                        int32_t dvdy, int32_t boxW, int32_t boxH, int32_t tR, int32_t tG, int32_t tB,
                        int32_t opacity, uint8_t grey, uint8_t fill, int32_t hue, int32_t saturation,
                        int32_t value) {
  if (!AdvBlitSurfaceUsable(dst) || !AdvBlitSurfaceUsable(src)) return;
  BoxClip bc;
  if (!advblend::ClipBox(dst, x0, y0, boxW, boxH, bc)) return;
  const Ctx c = MakeCtx(tR, tG, tB, opacity, hue, saturation, value);
  if (c.opacity == 0) return;
  const PrepareFn prep = ChoosePrepare<Tinted(K), SrcAlpha(K)>(c, grey != 0, fill != 0);
  // Samples may come from anywhere in the source: when it shares memory with the
  // destination, go one pixel at a time so every read sees earlier writes.
  const int chunk = SpansOverlap(dst, src) ? 1 : kChunk;
  alignas(16) uint32_t sbuf[kChunk], mbuf[kChunk], qbuf[kChunk];
  const uint32_t udx = static_cast<uint32_t>(dudx), vdx = static_cast<uint32_t>(dvdx);
  const uint32_t ox = static_cast<uint32_t>(bc.xs) - static_cast<uint32_t>(x0);
  for (int32_t y = bc.ys; y < bc.ye; ++y) {
    const uint32_t oy = static_cast<uint32_t>(y) - static_cast<uint32_t>(y0);
    Walk wk{static_cast<uint32_t>(uStart) + ox * udx + oy * static_cast<uint32_t>(dudy),
            static_cast<uint32_t>(vStart) + ox * vdx + oy * static_cast<uint32_t>(dvdy), udx, vdx};
    uint32_t* d = advblend::Row(dst, y);
    for (int32_t x = bc.xs; x < bc.xe; x += chunk) {
      const int n = bc.xe - x < chunk ? bc.xe - x : chunk;
      const bool all = Fetch<Bilinear(K)>(src, wk, sbuf, mbuf, n);
      const uint32_t* q = prep(sbuf, qbuf, n, c);
      if (!all) {
        for (int i = 0; i < n; ++i) qbuf[i] = q[i] & mbuf[i];
        q = qbuf;
      }
      BlendRun<Mode>(q, d + x, n);
    }
  }
}

// ---- Tables of the 168 routines -------------------------------------------------------

template <int Mode, int... K>
constexpr std::array<AdvBlitStraightFn, 4> StraightRow(std::integer_sequence<int, K...>) {
  return {StraightRoutine<Mode, K>...};
}
template <int Mode, int... K>
constexpr std::array<AdvBlitTransformedFn, 8> TransformedRow(std::integer_sequence<int, K...>) {
  return {TransformedRoutine<Mode, K + 4>...};
}
template <int... M>
constexpr std::array<std::array<AdvBlitStraightFn, 4>, 14> StraightTable(std::integer_sequence<int, M...>) {
  return {StraightRow<M>(std::make_integer_sequence<int, 4>())...};
}
template <int... M>
constexpr std::array<std::array<AdvBlitTransformedFn, 8>, 14> TransformedTable(
    std::integer_sequence<int, M...>) {
  return {TransformedRow<M>(std::make_integer_sequence<int, 8>())...};
}

constexpr auto kStraight = StraightTable(std::make_integer_sequence<int, 14>());
constexpr auto kTransformed = TransformedTable(std::make_integer_sequence<int, 14>());

}  // namespace

AdvBlitStraightFn AdvBlitStraightRoutine(int32_t mode, int32_t k) {
  if (static_cast<uint32_t>(mode) > 13u || k < 0 || k > 3) return nullptr;
  return kStraight[static_cast<size_t>(mode)][static_cast<size_t>(k)];
}

AdvBlitTransformedFn AdvBlitTransformedRoutine(int32_t mode, int32_t k) {
  if (static_cast<uint32_t>(mode) > 13u || k < 4 || k > 11) return nullptr;
  return kTransformed[static_cast<size_t>(mode)][static_cast<size_t>(k - 4)];
}
