// The progressive reveal: every drawn pixel's alpha is saved and zeroed, then given back as the
// progress value t grows, with a 64-key soft edge.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/interface/text_window.h"

namespace {

// Shared by the buffers: type, fade and spaceskip choose the mode when a buffer is prepared, while
// fade is read again at each AdvRevealApply.
AdvRevealSettings gSettings;

inline uint8_t AlphaOf(uint32_t p) { return uint8_t(p >> 24); }
inline uint32_t WithAlpha(uint32_t p, uint32_t a) { return (p & 0x00FFFFFFu) | (a << 24); }

// Margins of the glyph rectangles per font effect: left, bottom, right at a line end.
void Margins(int effect, int32_t* left, int32_t* bottom, int32_t* right) {
  switch (effect) {
    case 0: *left = 1, *bottom = 1, *right = 4; break;
    case 1:
    case 2: *left = 2, *bottom = 2, *right = 4; break;
    case 3: *left = 3, *bottom = 4, *right = 4; break;
    default: *left = 0, *bottom = 0, *right = 0; break;
  }
}

// A glyph starts a line when its top lies at least the previous glyph's height below that glyph's
// top. After a glyph from 10 to 34, a top of 34 starts a line and a top of 20 does not. A null
// prev gives false, so callers treat the first glyph themselves.
bool StartsLine(const AdvGlyphRect& g, const AdvGlyphRect* prev) {
  return prev && g.top - prev->top >= prev->bottom - prev->top;
}

}  // namespace

AdvRevealSettings& AdvRevealSettingsOf() { return gSettings; }

int AdvRevealWholeSprite() { return gSettings.type == 0 && gSettings.fade && !gSettings.spaceskip ? 1 : 0; }

void AdvRevealAlloc(AdvRevealBuffer& b, int32_t width, int32_t height, int32_t bandHeight) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The width is rounded up to a multiple of 4 and 8 columns are added: 641 gives 644 and then 652
  // columns. The surface may be narrower than this, so the two strides must not be mixed.
  width = (width + 3) & ~3;
  b.columns = width + 8;
  b.rows = height;
  b.pixelCount = b.columns * b.rows;
  b.saved.assign(size_t(b.pixelCount), 0);
  b.keys.clear();  // the glyph modes make them; the whole-sprite keys are computed
  b.bandHeight = b.baseBandHeight = std::max(bandHeight, 1);
  // Until a prepare call sets this flag, applying the buffer does nothing.
  b.prepared = 0;
  b.lastE = b.lastT = -1;
}

// Moves the surface's alpha into the buffer and assigns the keys that decide when it returns. It
// must run on a freshly drawn surface: a second run would read the zeroed alpha and save that.
void AdvRevealPrepareSurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height,
                             const std::vector<AdvGlyphRect>& shown, const std::vector<AdvGlyphRect>& current,
                             int effect) {
  const int32_t cols = std::min(b.columns, width);
  const int32_t rows = std::min(b.rows, height);
  b.wholeSprite = AdvRevealWholeSprite();
  if (b.wholeSprite) {
    // Keys are column + band base (AdvRevealKey): only the alpha is saved and cleared.
    b.bandOfRow.resize(size_t(b.rows));
    int32_t rowBase = 0;
    int32_t down = std::max(b.bandHeight, 1);
    for (int32_t i = 0; i < b.rows; i++) {
      // Rows of a band share one base, and the next band starts one buffer width later. With 652
      // columns and a band height of 30, rows 0 to 29 have base 0 and rows 30 to 59 have base 652,
      // so the bands are revealed one after the other.
      b.bandOfRow[size_t(i)] = rowBase;
      uint8_t* saved = b.saved.data() + size_t(i) * size_t(b.columns);
      int32_t j = 0;
      if (i < rows) {
        uint32_t* row = pixels + size_t(i) * size_t(width);
        for (; j < cols; j++) {
          saved[j] = AlphaOf(row[j]);
          row[j] &= 0x00FFFFFFu;
        }
      }
      // Columns and rows that the surface does not have are saved as alpha 0, so no stale values
      // remain from an earlier use.
      std::memset(saved + j, 0, size_t(b.columns - j));
      if (--down == 0) {
        rowBase += b.columns;
        down = std::max(b.bandHeight, 1);
      }
    }
  } else {
    std::fill(b.saved.begin(), b.saved.end(), 0);
    b.keys.assign(size_t(b.pixelCount), 0);
    int32_t ml, mb, mr;
    Margins(effect, &ml, &mb, &mr);
    const bool ramp = gSettings.type == 0;
    auto fill = [&](AdvGlyphRect g, int32_t s, bool constant) {
      g.left = std::max(g.left, 0);
      g.top = std::max(g.top, 0);
      const int32_t right = std::min(g.right, cols);
      const int32_t bottom = std::min(g.bottom, rows);
      for (int32_t i = g.top; i < bottom; i++) {
        uint32_t* row = pixels + size_t(i) * size_t(width);
        for (int32_t j = g.left; j < right; j++) {
          const size_t e = size_t(i) * size_t(b.columns) + size_t(j);
          b.saved[e] = AlphaOf(row[j]);
          row[j] = WithAlpha(row[j], 0);
          // With a ramp the key grows by one per column: s 64 and left 10 give column 15 the key
          // 69. Without it the whole glyph shares s and appears as one piece.
          b.keys[e] = uint16_t(std::clamp(constant ? s : s + j - g.left, 0, 0xFFFF));
        }
      }
    };
    const AdvGlyphRect* prev = nullptr;
    bool firstDone = false;
    for (const AdvGlyphRect& r : shown) {
      AdvGlyphRect g = r;
      g.bottom += mb;
      if (!firstDone || StartsLine(r, prev)) g.left -= ml;
      firstDone = true;
      // Glyphs shown before get key 0, so they are back at full alpha as soon as t reaches 1.
      fill(g, 0, true);
      prev = &r;
    }
    // After earlier text the new glyphs start one soft edge later, at key 64.
    int32_t s = shown.empty() ? 0 : 64;
    for (size_t k = 0; k < current.size(); k++) {
      const AdvGlyphRect& r = current[k];
      AdvGlyphRect g = r;
      g.bottom += mb;
      if (!firstDone || StartsLine(r, prev)) g.left -= ml;
      firstDone = true;
      // The right margin is added just at a line's end, where no following glyph would be
      // overlapped.
      if (k + 1 == current.size() || StartsLine(current[k + 1], &r)) g.right += mr;
      fill(g, s, !ramp);
      // Advances by the glyph's own width without margins: widths of 20 and 24 after a start of 64
      // put the next glyphs at 84 and 108.
      s += r.right - r.left;
      prev = &r;
    }
  }
  b.prepared = 1;
  // Forgetting the last progress makes the next apply run over the full range.
  b.lastE = b.lastT = -1;
}

uint16_t AdvRevealKey(const AdvRevealBuffer& b, int32_t i, int32_t j) {
  if (!b.wholeSprite) return b.keys[size_t(i) * size_t(b.columns) + size_t(j)];
  return uint16_t(std::min(b.bandOfRow[size_t(i)] + j, 0xFFFF));
}

namespace {

// One row's pass over columns [j0, j1). `keys` null: key = keyBase + column, at most 0xFFFF.
// The plain form is the rule itself, pixel by pixel.
void RevealRowPlain(uint32_t* row, const uint8_t* saved, const uint16_t* keys, int32_t keyBase, int32_t j0,
                    int32_t j1, int32_t E, int32_t t, int fade) {
  for (int32_t j = j0; j < j1; j++) {
    const int32_t k = keys ? int32_t(keys[j]) : std::min(keyBase + j, 0xFFFF);
    const uint32_t a = saved[j];
    // Below E the saved alpha is taken as it is, even when it is 0; in the band between E and t,
    // pixels with a saved alpha of 0 are skipped.
    if (k < E) {
      row[j] = WithAlpha(row[j], a);
    } else if (k < t && a != 0) {
      // At t 100, E is 36: key 36 has factor 64 and keeps its alpha, key 68 has factor 32 and
      // turns 200 into 100, and key 99 has factor 1 and turns 200 into 3.
      row[j] = WithAlpha(row[j], fade ? (a * uint32_t(E - k + 64)) >> 6 : a);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The vector form, 8 pixels a step without branches: a pixel changes when k < E or (k < t and
// a != 0), to a x min(E - k + 64, 64) / 64 with fade on (below E the factor is 64: a itself).
template <bool kFade, bool kComputed>
__attribute__((target("avx2"))) inline __m256i RevealEight(__m256i p, __m256i k, __m256i a, __m256i vE, __m256i vT,
                                                          __m256i vE64) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i below = _mm256_cmpgt_epi32(vE, k);
  const __m256i band = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, zero), _mm256_cmpgt_epi32(vT, k));
  const __m256i change = _mm256_or_si256(below, band);
  __m256i na = a;
  if constexpr (kFade) {
    // Both factors fit 16 bits in every lane that changes (a <= 255, factor 1..64), so the
    // 16-bit product is exact there; other lanes are not taken.
    const __m256i f = _mm256_min_epi32(_mm256_sub_epi32(vE64, k), _mm256_set1_epi32(64));
    na = _mm256_mullo_epi16(a, f);
    // The left shift keeps the low 16 bits of the product and the right shift by 22 takes it back
    // down with a division by 64.
    na = _mm256_srli_epi32(_mm256_slli_epi32(na, 16), 6 + 16);
  }
  const __m256i np = _mm256_or_si256(_mm256_and_si256(p, _mm256_set1_epi32(0x00FFFFFF)), _mm256_slli_epi32(na, 24));
  return _mm256_blendv_epi8(p, np, change);
}

template <bool kFade, bool kComputed>
__attribute__((target("avx2"))) void RevealRowAvx2(uint32_t* row, const uint8_t* saved, const uint16_t* keys,
                                                   int32_t keyBase, int32_t j0, int32_t j1, int32_t E, int32_t t) {
  const __m256i vE = _mm256_set1_epi32(E), vT = _mm256_set1_epi32(t), vE64 = _mm256_set1_epi32(E + 64);
  const __m256i maxKey = _mm256_set1_epi32(0xFFFF), eight = _mm256_set1_epi32(8);
  // Holds the uncapped keys of the next eight columns. The cap is applied to copies, so that the
  // running count itself goes on correctly.
  __m256i next = _mm256_add_epi32(_mm256_set1_epi32(keyBase + j0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int32_t j = j0;
  // Runs while 16 whole columns are left, so loads and stores stay within j1. Of 100 columns, 96
  // are done here and the last 4 go to the plain form.
  for (; j + 16 <= j1; j += 16) {
    const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saved + j));
    const __m256i a0 = _mm256_cvtepu8_epi32(a16), a1 = _mm256_cvtepu8_epi32(_mm_srli_si128(a16, 8));
    __m256i k0, k1;
    if constexpr (kComputed) {
      k0 = _mm256_min_epi32(next, maxKey);
      next = _mm256_add_epi32(next, eight);
      k1 = _mm256_min_epi32(next, maxKey);
      next = _mm256_add_epi32(next, eight);
    } else {
      const __m256i k16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + j));
      k0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(k16));
      k1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(k16, 1));
    }
    __m256i* at = reinterpret_cast<__m256i*>(row + j);
    const __m256i p0 = _mm256_loadu_si256(at), p1 = _mm256_loadu_si256(at + 1);
    _mm256_storeu_si256(at, RevealEight<kFade, kComputed>(p0, k0, a0, vE, vT, vE64));
    _mm256_storeu_si256(at + 1, RevealEight<kFade, kComputed>(p1, k1, a1, vE, vT, vE64));
  }
  RevealRowPlain(row, saved, keys, keyBase, j, j1, E, t, kFade ? 1 : 0);
}

// Alpha := saved alpha over columns [j0, j1), 16 pixels a step.
__attribute__((target("avx2"))) void RestoreAlphaAvx2(uint32_t* row, const uint8_t* saved, int32_t j0, int32_t j1) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  int32_t j = j0;
  for (; j + 16 <= j1; j += 16) {
    const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saved + j));
    const __m256i a0 = _mm256_slli_epi32(_mm256_cvtepu8_epi32(a16), 24);
    const __m256i a1 = _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(a16, 8)), 24);
    __m256i* at = reinterpret_cast<__m256i*>(row + j);
    _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at), rgb), a0));
    _mm256_storeu_si256(at + 1, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at + 1), rgb), a1));
  }
  for (; j < j1; j++) row[j] = WithAlpha(row[j], saved[j]);
}

bool HasAvx2() {
  // The processor is asked once and the answer kept, as this is called for every surface.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

void RevealRow(bool vector, uint32_t* row, const uint8_t* saved, const uint16_t* keys, int32_t keyBase,
               int32_t j0, int32_t j1, int32_t E, int32_t t, int fade) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector && !keys) {
    // Computed keys grow along the row: the columns with k < E only take their saved alpha.
    const int32_t jE = E > 0xFFFF ? j1 : std::clamp(E - keyBase, j0, j1);
    RestoreAlphaAvx2(row, saved, j0, jE);
    // The blending pass below then starts at the first column whose key is not below E.
    j0 = jE;
  }
  if (vector) {
    // Fade and key source are settled once per row as template arguments, so the pixel loop does
    // not test them.
    if (fade && keys)
      RevealRowAvx2<true, false>(row, saved, keys, keyBase, j0, j1, E, t);
    else if (fade)
      RevealRowAvx2<true, true>(row, saved, keys, keyBase, j0, j1, E, t);
    else if (keys)
      RevealRowAvx2<false, false>(row, saved, keys, keyBase, j0, j1, E, t);
    else
      RevealRowAvx2<false, true>(row, saved, keys, keyBase, j0, j1, E, t);
    return;
  }
#endif
  (void)vector;
  RevealRowPlain(row, saved, keys, keyBase, j0, j1, E, t, fade);
}

}  // namespace

bool AdvRevealVectorAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  return HasAvx2();
#else
  return false;
#endif
}

// Gives alpha back up to progress t and leaves the colour bits alone. Pixels with keys at or
// beyond t are not written, so a smaller t does not hide again what was already revealed. The
// vector flag is a request that is dropped where AVX2 is lacking.
void AdvRevealApplySurfaceWith(bool vector, AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height,
                               int32_t t, int fade, bool full) {
  if (!b.prepared || !pixels) return;
  vector = vector && AdvRevealVectorAvailable();
  const int32_t cols = std::min(b.columns, width);
  const int32_t rows = std::min(b.rows, height);
  // The soft edge is the 64 keys below t; before t passes 64 there is no fully restored part yet.
  const int32_t E = std::max(t - 64, 0);
  // In the whole-sprite mode the keys of a band are its columns plus the band's base, so a
  // growing t only changes the keys in [last E, t): a column range per band.
  const bool incremental = !full && b.wholeSprite && b.lastT >= 0 && t >= b.lastT && b.lastE >= 0;
  for (int32_t i = 0; i < rows; i++) {
    uint32_t* row = pixels + size_t(i) * size_t(width);
    const size_t base = size_t(i) * size_t(b.columns);
    const uint8_t* saved = b.saved.data() + base;
    const uint16_t* keys = b.wholeSprite ? nullptr : b.keys.data() + base;
    const int32_t keyBase = b.wholeSprite ? b.bandOfRow[size_t(i)] : 0;
    // Whole-sprite keys grow along the row (min(keyBase + column, 0xFFFF)): from column
    // t - keyBase on nothing changes.
    int32_t j0 = 0, j1 = b.wholeSprite && t <= 0xFFFF ? std::clamp(t - keyBase, 0, cols) : cols;
    // Columns below the last E already have their final alpha. Going from t 100 to 120 in a band
    // with base 0 touches columns 36 to 119, while a band with base 652 gets an empty range and is
    // skipped.
    if (incremental) j0 = std::clamp(b.lastE - keyBase, 0, cols);
    if (j0 < j1) RevealRow(vector, row, saved, keys, keyBase, j0, j1, E, t, fade);
  }
  b.lastE = E;
  b.lastT = t;
}

void AdvRevealApplySurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height, int32_t t,
                           int fade, bool full) {
  AdvRevealApplySurfaceWith(true, b, pixels, width, height, t, fade, full);
}

int AdvRevealPrepare(KivSprite* sprite, AdvRevealBuffer& b) {
  if (!sprite) return 0;
  int32_t w = 0, h = 0;
  uint32_t* px = gKiv.KivSpriteLock(sprite, &w, &h);
  if (!px) return 0;
  // The glyph lists and the font effect are read at this moment, so the call belongs after the
  // draw they describe and before the next one. A failed lock leaves the buffer as it was.
  AdvRevealPrepareSurface(b, px, w, h, AdvGlyphsShown(), AdvGlyphsCurrent(), gKiv.KivFontGetEffect());
  gKiv.KivSpriteUnlock(sprite);
  return 1;
}

int AdvRevealApply(KivSprite* sprite, AdvRevealBuffer& b, int32_t t) {
  // A buffer that was not prepared counts as done and returns 1, even with a null sprite; 0 is
  // left for a missing sprite or a failed lock.
  if (!b.prepared) return 1;
  if (!sprite) return 0;
  // Spares the lock when the progress stands still. A changed fade setting therefore takes effect
  // with the next new t.
  if (b.lastT == t) return 1;  // nothing changes
  int32_t w = 0, h = 0;
  uint32_t* px = gKiv.KivSpriteLock(sprite, &w, &h);
  if (!px) return 0;
  AdvRevealApplySurface(b, px, w, h, t, gSettings.fade);
  gKiv.KivSpriteUnlock(sprite);
  return 1;
}

int32_t AdvRevealProgress(int32_t revealLength, uint32_t elapsed, int32_t waitLength) {
  if (waitLength <= 0) return revealLength + 64;  // nothing to time: shown at once
  // Elapsed time is capped at the wait, so the fraction does not pass 1 and a late call gives the
  // final value.
  const float fraction = float(std::min<uint32_t>(elapsed, uint32_t(waitLength))) / float(waitLength);
  // The extra 64 lets the soft edge run past the end: a length of 300 finishes at 364, where E is
  // 300 and keys 0 to 299 have full alpha. Halfway through a wait of 1000 the result is 182.
  return int32_t(float(revealLength + 64) * fraction);
}
