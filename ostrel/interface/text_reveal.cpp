// The progressive reveal: every drawn pixel's alpha is saved and zeroed, then given back as the
// progress value t grows, with a 64-key soft edge.
#include <algorithm>
#include <cstring>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/interface/text_window.h"

namespace {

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

bool StartsLine(const AdvGlyphRect& g, const AdvGlyphRect* prev) {
  return prev && g.top - prev->top >= prev->bottom - prev->top;
}

}  // namespace

AdvRevealSettings& AdvRevealSettingsOf() { return gSettings; }

int AdvRevealWholeSprite() { return gSettings.type == 0 && gSettings.fade && !gSettings.spaceskip ? 1 : 0; }

void AdvRevealAlloc(AdvRevealBuffer& b, int32_t width, int32_t height, int32_t bandHeight) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  width = (width + 3) & ~3;
  b.columns = width + 8;
  b.rows = height;
  b.pixelCount = b.columns * b.rows;
  b.saved.assign(size_t(b.pixelCount), 0);
  b.keys.assign(size_t(b.pixelCount), 0);
  b.bandHeight = b.baseBandHeight = std::max(bandHeight, 1);
  b.prepared = 0;
  b.lastE = b.lastT = -1;
}

void AdvRevealPrepareSurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height,
                             const std::vector<AdvGlyphRect>& shown, const std::vector<AdvGlyphRect>& current,
                             int effect) {
  const int32_t cols = std::min(b.columns, width);
  const int32_t rows = std::min(b.rows, height);
  b.wholeSprite = AdvRevealWholeSprite();
  if (b.wholeSprite) {
    int32_t rowBase = 0;
    int32_t down = std::max(b.bandHeight, 1);
    for (int32_t i = 0; i < b.rows; i++) {
      uint32_t* row = i < rows ? pixels + size_t(i) * size_t(width) : nullptr;
      uint8_t* saved = b.saved.data() + size_t(i) * size_t(b.columns);
      uint16_t* keys = b.keys.data() + size_t(i) * size_t(b.columns);
      for (int32_t j = 0; j < b.columns; j++) {
        keys[j] = uint16_t(std::min(rowBase + j, 0xFFFF));
        if (row && j < cols) {
          saved[j] = AlphaOf(row[j]);
          row[j] = WithAlpha(row[j], 0);
        } else {
          saved[j] = 0;
        }
      }
      if (--down == 0) {
        rowBase += b.columns;
        down = std::max(b.bandHeight, 1);
      }
    }
  } else {
    std::fill(b.saved.begin(), b.saved.end(), 0);
    std::fill(b.keys.begin(), b.keys.end(), 0);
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
      fill(g, 0, true);
      prev = &r;
    }
    int32_t s = shown.empty() ? 0 : 64;
    for (size_t k = 0; k < current.size(); k++) {
      const AdvGlyphRect& r = current[k];
      AdvGlyphRect g = r;
      g.bottom += mb;
      if (!firstDone || StartsLine(r, prev)) g.left -= ml;
      firstDone = true;
      if (k + 1 == current.size() || StartsLine(current[k + 1], &r)) g.right += mr;
      fill(g, s, !ramp);
      s += r.right - r.left;
      prev = &r;
    }
  }
  b.prepared = 1;
  b.lastE = b.lastT = -1;
}

void AdvRevealApplySurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height, int32_t t,
                           int fade, bool full) {
  if (!b.prepared || !pixels) return;
  const int32_t cols = std::min(b.columns, width);
  const int32_t rows = std::min(b.rows, height);
  const int32_t E = std::max(t - 64, 0);
  auto pixel = [&](uint32_t& px, uint16_t k, uint8_t a) {
    if (k < E) {
      px = WithAlpha(px, a);
    } else if (k < t && a != 0) {
      px = WithAlpha(px, fade ? (uint32_t(a) * uint32_t(E - k + 64)) >> 6 : a);
    }
  };
  // In the whole-sprite mode the keys of a band are its columns plus the band's base, so a
  // growing t only changes the keys in [last E, t): a column range per band.
  const bool incremental = !full && b.wholeSprite && b.lastT >= 0 && t >= b.lastT && b.lastE >= 0;
  if (incremental) {
    const int32_t lo = b.lastE;
    int32_t bandBase = 0;
    int32_t down = std::max(b.bandHeight, 1);
    for (int32_t i = 0; i < rows; i++) {
      const int32_t j0 = std::clamp(lo - bandBase, 0, cols);
      const int32_t j1 = std::clamp(t - bandBase, 0, cols);
      if (j0 < j1) {
        uint32_t* row = pixels + size_t(i) * size_t(width);
        const size_t base = size_t(i) * size_t(b.columns);
        for (int32_t j = j0; j < j1; j++) pixel(row[j], b.keys[base + j], b.saved[base + j]);
      }
      if (--down == 0) {
        bandBase += b.columns;
        down = std::max(b.bandHeight, 1);
      }
    }
  } else {
    for (int32_t i = 0; i < rows; i++) {
      uint32_t* row = pixels + size_t(i) * size_t(width);
      const size_t base = size_t(i) * size_t(b.columns);
      const uint16_t* keys = b.keys.data() + base;
      const uint8_t* saved = b.saved.data() + base;
      for (int32_t j = 0; j < cols; j++) pixel(row[j], keys[j], saved[j]);
    }
  }
  b.lastE = E;
  b.lastT = t;
}

int AdvRevealPrepare(KivSprite* sprite, AdvRevealBuffer& b) {
  if (!sprite) return 0;
  int32_t w = 0, h = 0;
  uint32_t* px = gKiv.KivSpriteLock(sprite, &w, &h);
  if (!px) return 0;
  AdvRevealPrepareSurface(b, px, w, h, AdvGlyphsShown(), AdvGlyphsCurrent(), gKiv.KivFontGetEffect());
  gKiv.KivSpriteUnlock(sprite);
  return 1;
}

int AdvRevealApply(KivSprite* sprite, AdvRevealBuffer& b, int32_t t) {
  if (!b.prepared) return 1;
  if (!sprite) return 0;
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
  const float fraction = float(std::min<uint32_t>(elapsed, uint32_t(waitLength))) / float(waitLength);
  return int32_t(float(revealLength + 64) * fraction);
}
