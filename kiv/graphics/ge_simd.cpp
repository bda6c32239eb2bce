// The SIMD (AVX2) forms of the GE transforms; pixels identical to the plain
// forms in ge_decode.cpp.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_formulas.h"
// clang-format off
#include "kiv/graphics/pixel_simd.h"
// clang-format on

namespace {

// Going through memcpy allows any alignment, which three-byte pixels need.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Per-byte a - b and floor((a + b) / 2) on four bytes at once.
inline uint32_t SubBytes(uint32_t a, uint32_t b) {
  // Setting the top bit of each byte of a keeps borrows from crossing into the next byte, and the
  // xor then restores the true top bit. For 0x05 - 0x0A: 0x85 - 0x0A = 0x7B, and flipping the top
  // bit gives 0xFB, which is 251.
  return ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
}
// Common bits plus half of the differing bits never exceeds a byte, so no carry gets out. The mask
// drops the bit shifted in from the byte above. For 200 and 101: 64 + (173 >> 1) = 150.
inline uint32_t AvgBytes(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The up filter on any pixel size: out = above - stored, byte by byte.
void UpRow(uint8_t* out, const uint8_t* above, const uint8_t* s, size_t bytes) {
  size_t k = 0;
  // Bytes of the up filter do not depend on each other, so they can go 32 at a time. The bound
  // keeps loads and stores inside the row, and the loop below takes the rest.
  for (; k + 32 <= bytes; k += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_sub_epi8(a, b));
  }
  for (; k < bytes; ++k) out[k] = static_cast<uint8_t>(above[k] - s[k]);
}

// One 32-bit row: stored holds w four-byte values, above the decoded row above.
void Row32(uint8_t* out, const uint8_t* above, const uint8_t* s, int w, int filter) {
  const size_t bytes = static_cast<size_t>(w) * 4;
  switch (filter) {
    case 1: {  // left: out[j] = out[j-1] - s[j], a running per-byte difference
      // The first pixel has no left neighbour and is stored as is; w must be at least 1, which the
      // callers check.
      std::memcpy(out, s, 4);
      __m128i prev = _mm_set1_epi32(static_cast<int>(Load32(out)));
      int j = 1;
      for (; j + 4 <= w; j += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * j));
        // The two shifted additions turn four stored pixels a, b, c, d into the running sums a,
        // a+b, a+b+c, a+b+c+d, byte by byte.
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        // Subtracting the sums from the last decoded pixel gives all four at once: a channel at
        // 100 with stored 1, 2, 3, 4 becomes 99, 97, 94, 90.
        __m128i d = _mm_sub_epi8(prev, x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), d);
        // The last decoded pixel is copied to all four lanes as the left neighbour for the next
        // step.
        prev = _mm_shuffle_epi32(d, 0xFF);
      }
      for (; j < w; ++j) Store32(out + 4 * j, SubBytes(Load32(out + 4 * (j - 1)), Load32(s + 4 * j)));
      break;
    }
    case 2:  // up
      // This reads the row above, so it must not run on row 0; RowFilter sees to that.
      UpRow(out, above, s, bytes);
      break;
    case 3: {  // average: each pixel needs its decoded left neighbour
      std::memcpy(out, s, 4);
      uint32_t left = Load32(out);
      // The halving rounds down at each pixel, so the running-sum method of the left filter does
      // not carry over and the pixels go one at a time.
      for (int j = 1; j < w; ++j) {
        left = SubBytes(AvgBytes(left, Load32(above + 4 * j)), Load32(s + 4 * j));
        Store32(out + 4 * j, left);
      }
      break;
    }
    default:
      std::memcpy(out, s, bytes);
      break;
  }
}

// Reads exactly three bytes and leaves the top byte zero, so it can be used on the last pixel of a
// row.
inline uint32_t Load24(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// One packed 24-bit row: stored and out hold w three-byte pixels, above the
// decoded row above. Wider loads and stores stay inside the row; a store that
// runs one byte into the next pixel is always rewritten by a later step.
void Row24(uint8_t* out, const uint8_t* above, const uint8_t* s, int w, int filter) {
  const size_t bytes = static_cast<size_t>(w) * 3;
  switch (filter) {
    case 1: {  // left: a running per-byte difference, five pixels (15 bytes) a step
      std::memcpy(out, s, 3);
      // Fills the register with the first pixel five times over; the sixteenth byte starts the
      // pattern again.
      const __m128i repeat = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
      // Does the same with the fifth pixel of a step, which sits in bytes 12 to 14.
      const __m128i last = _mm_setr_epi8(12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12, 13, 14, 12);
      __m128i prev = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(Load24(out))), repeat);
      size_t k = 3;
      // A step touches 16 bytes but advances by 15, so the bound asks for 16. In a row of 12
      // pixels (36 bytes) steps start at 3 and 18, and the last three bytes go to the loop below.
      for (; k + 16 <= bytes; k += 15) {
        // Prefix sums of the five stored pixels, then prev minus each.
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        // Shifts of 3, 6 and 12 bytes double the reach of the sums each time, to two, four and
        // then all five pixels.
        x = _mm_add_epi8(x, _mm_slli_si128(x, 3));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 6));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 12));
        __m128i d = _mm_sub_epi8(prev, x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), d);
        prev = _mm_shuffle_epi8(d, last);
      }
      for (; k < bytes; ++k) out[k] = static_cast<uint8_t>(out[k - 3] - s[k]);
      break;
    }
    case 2:  // up
      UpRow(out, above, s, bytes);
      break;
    case 3: {  // average: serial; four-byte words whose top byte is ignored
      std::memcpy(out, s, 3);
      uint32_t left = Load24(out);
      int j = 1;
      // Stops one pixel early, because each four-byte access also covers the first byte of the
      // next pixel. SubBytes and AvgBytes keep bytes apart, so the extra top byte cannot disturb
      // the three real ones.
      for (; j + 1 < w; ++j) {
        left = SubBytes(AvgBytes(left, Load32(above + 3 * j)), Load32(s + 3 * j));
        Store32(out + 3 * j, left);
      }
      // The last pixel uses three-byte accesses to stay inside the row. With w equal to 1 it was
      // already copied above and this is skipped.
      if (j < w) Store24(out + 3 * j, SubBytes(AvgBytes(left, Load24(above + 3 * j)), Load24(s + 3 * j)));
      break;
    }
    default:
      std::memcpy(out, s, bytes);
      break;
  }
}

// Applies the same row 0 rule as the plain form: up and average become a plain copy, since the row
// pointer passed there is null.
inline int RowFilter(const uint8_t* filters, int y) {
  int f = KivRowDeltaFilter(filters[y]);
  return y == 0 && (f == 2 || f == 3) ? 0 : f;
}

}  // namespace

void KivGeDecodePlanesSimd(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch) {
  const size_t n = static_cast<size_t>(w) * h;
  const uint8_t *A = planes, *R = planes + n, *G = planes + 2 * n, *B = planes + 3 * n;
  for (int y = 0; y < h; ++y) {
    uint32_t* d = dst + static_cast<size_t>(y) * pitch;
    const size_t base = static_cast<size_t>(y) * w;
    int x = 0;
    // Sixteen pixels per step, one 16-byte load from each plane; the loads are unaligned because a
    // plane can start at any address.
    for (; x + 16 <= w; x += 16) {
      size_t k = base + x;
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + k));
      __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R + k));
      __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(G + k));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + k));
      // Pairs B with G and R with A. Interleaving those pairs as 16-bit units then gives B, G, R,
      // A in memory, with pixels 0-3, 4-7, 8-11 and 12-15 in the four stores.
      __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
      __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
      __m128i* o = reinterpret_cast<__m128i*>(d + x);
      _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, raLo));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
      _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
      _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
    for (; x < w; ++x) {
      size_t k = base + x;
      d[x] = kivpix::FromPlanes(A[k], R[k], G[k], B[k]);
    }
  }
}

void KivGeDecodeYcbcrSimd(uint32_t* dst, int pitch, const uint8_t* data, int w, int h) {
  const size_t chroma = static_cast<size_t>(w) * h / 4;
  const int8_t* cbp = reinterpret_cast<const int8_t*>(data);
  const int8_t* crp = cbp + chroma;
  const uint8_t* Y = data + 2 * chroma;
  const int cw = w / 2;
  // Repeats each of four chroma values for two neighbouring pixels, so four chroma columns cover
  // eight luma columns.
  const __m256i dup = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  // The factors are scaled by 128, matching the shifts by 7 below. With y = 100 and cr = 10, red
  // is (12800 + 1790) >> 7 = 113.
  const __m256i k179 = _mm256_set1_epi32(179), k43 = _mm256_set1_epi32(43), k89 = _mm256_set1_epi32(89);
  const __m256i k226 = _mm256_set1_epi32(226), zero = _mm256_setzero_si256(), k255 = _mm256_set1_epi32(255);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int j = 0; j < h / 2; ++j) {
    const int8_t* cbr = cbp + static_cast<size_t>(j) * cw;
    const int8_t* crr = crp + static_cast<size_t>(j) * cw;
    int i = 0;
    for (; i + 4 <= cw; i += 4) {
      int32_t cb4, cr4;
      // Copies exactly four bytes, so the last step does not read past the chroma row.
      std::memcpy(&cb4, cbr + i, 4);
      std::memcpy(&cr4, crr + i, 4);
      // The chroma bytes are signed, so they are widened with their sign; luma further down is
      // widened unsigned.
      __m256i cb = _mm256_permutevar8x32_epi32(_mm256_cvtepi8_epi32(_mm_cvtsi32_si128(cb4)), dup);
      __m256i cr = _mm256_permutevar8x32_epi32(_mm256_cvtepi8_epi32(_mm_cvtsi32_si128(cr4)), dup);
      // The chroma terms are the same for both rows of the block, so they are computed once
      // outside the row loop.
      __m256i rc = _mm256_mullo_epi32(cr, k179);
      __m256i gc = _mm256_add_epi32(_mm256_mullo_epi32(cb, k43), _mm256_mullo_epi32(cr, k89));
      __m256i bc = _mm256_mullo_epi32(cb, k226);
      for (int dy = 0; dy < 2; ++dy) {
        const size_t py = static_cast<size_t>(2 * j + dy);
        __m128i y8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Y + py * w + 2 * i));
        __m256i y = _mm256_slli_epi32(_mm256_cvtepu8_epi32(y8), 7);
        // The shift is arithmetic, so negative sums stay negative and are caught by the clamp.
        __m256i r = _mm256_srai_epi32(_mm256_add_epi32(y, rc), 7);
        __m256i g = _mm256_srai_epi32(_mm256_sub_epi32(y, gc), 7);
        __m256i b = _mm256_srai_epi32(_mm256_add_epi32(y, bc), 7);
        // Each channel must be within 0 to 255 before packing, or its extra bits would spill into
        // the neighbouring channels.
        r = _mm256_min_epi32(_mm256_max_epi32(r, zero), k255);
        g = _mm256_min_epi32(_mm256_max_epi32(g, zero), k255);
        b = _mm256_min_epi32(_mm256_max_epi32(b, zero), k255);
        __m256i p = _mm256_or_si256(b, _mm256_slli_epi32(g, 8));
        p = _mm256_or_si256(p, _mm256_or_si256(_mm256_slli_epi32(r, 16), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + py * pitch + 2 * i), p);
      }
    }
    // Handles the up to three chroma columns left over. As in the plain form, an odd last column
    // or row stays unwritten.
    for (; i < cw; ++i) {
      int cb = cbr[i], cr = crr[i];
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          size_t px = 2 * i + dx, py = 2 * j + dy;
          dst[py * pitch + px] = kivpix::Ycbcr(Y[py * w + px], cb, cr);
        }
      }
    }
  }
}

void KivRowDeltaDecode32Simd(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  if (w <= 0 || h <= 0) return;
  const uint8_t* rows = data + h;
  const size_t pitchBytes = static_cast<size_t>(pitch) * 4;
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out + pitchBytes * y;
    // The row above is taken from the decoded output, so the rows must be done in order.
    Row32(o, y ? o - pitchBytes : nullptr, rows + static_cast<size_t>(y) * w * 4, w, RowFilter(data, y));
  }
}

void KivRowDeltaDecode24Simd(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  // Each stored row is widened to four bytes per pixel and decoded like a 32-bit
  // row; the channels are independent, so alpha is then simply set to 255.
  if (w <= 0 || h <= 0) return;
  // One row buffer serves the whole picture. If it cannot be had, the plain form, which needs no
  // buffer, does the job instead.
  uint8_t* wide = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * 4 + 16));
  if (!wide) {
    KivRowDeltaDecode24Plain(dst, data, w, h, pitch);
    return;
  }
  const uint8_t* rows = data + h;
  const size_t pitchBytes = static_cast<size_t>(pitch) * 4;
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  // An index of -1 makes the shuffle write a zero byte, which opens the gap for alpha after every
  // three bytes.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = rows + static_cast<size_t>(y) * w * 3;
    int j = 0;
    // Each load reads 16 bytes though only 12 are used, so the bound is on 16. With w = 6 only
    // pixels 0 to 3 go this way, and the last two are widened one by one.
    for (; 3 * j + 16 <= 3 * w; j += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * j));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 4 * j), _mm_shuffle_epi8(v, spread));
    }
    for (; j < w; ++j) {
      wide[4 * j] = s[3 * j];
      wide[4 * j + 1] = s[3 * j + 1];
      wide[4 * j + 2] = s[3 * j + 2];
      wide[4 * j + 3] = 0;
    }
    uint8_t* o = out + pitchBytes * y;
    Row32(o, y ? o - pitchBytes : nullptr, wide, w, RowFilter(data, y));
    uint32_t* op = reinterpret_cast<uint32_t*>(o);
    int x = 0;
    // Row32 leaves a meaningless alpha, so this has to come after it on every row.
    for (; x + 8 <= w; x += 8) {
      __m256i* p = reinterpret_cast<__m256i*>(op + x);
      _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), opaque));
    }
    for (; x < w; ++x) op[x] |= 0xFF000000u;
  }
  std::free(wide);
}

void KivRowDeltaDecode24PackedSimd(uint8_t* dst, const uint8_t* data, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const uint8_t* rows = data + h;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    uint8_t* o = dst + rowBytes * y;
    // Stored and decoded rows are both packed at w * 3 bytes, so no widening buffer is needed
    // here.
    Row24(o, y ? o - rowBytes : nullptr, rows + rowBytes * y, w, RowFilter(data, y));
  }
}

// clang-format off
#include "kiv/graphics/pixel_simd_end.h"
// clang-format on
