// Pre-rendered font fixtures made by hand: every pixel of their glyphs is
// known, so drawing them can be compared byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "kiv/graphics/font_internal.h"

namespace kivfont {

// A glyph of boxW x boxH whose coverage is `value` everywhere except the
// pixels listed as holes (x, y) which are 0.
inline KivDatGlyph Block(uint32_t code, int32_t w, int32_t h, int32_t ox, int32_t oy, int16_t inc, uint8_t value,
                         std::vector<std::pair<int, int>> holes = {}) {
  KivDatGlyph g;
  g.code = code;
  g.boxW = w;
  g.boxH = h;
  g.originX = ox;
  g.originY = oy;
  g.cellIncX = inc;
  const int32_t pitch = (w + 3) & ~3;
  g.bits.assign(static_cast<size_t>(pitch) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.bits[static_cast<size_t>(y) * pitch + x] = value;
  for (auto [x, y] : holes) g.bits[static_cast<size_t>(y) * pitch + x] = 0;
  return g;
}

// The mini font: height 16, ascent 12. 'A' (0x41) a 4x6 block at origin
// (1, 10) advancing 8; 'B' a 3x2 block of coverage 32 advancing 8; the
// full-width 0x8260 an 8x8 block advancing 16; 'e' has an empty bitmap and
// advance 5; '<', 'b', 'r', '>' and '\' 2x2 blocks advancing 4.
inline std::vector<uint8_t> Mini(int32_t height = 16, int32_t ascent = 12) {
  std::vector<KivDatGlyph> g;
  g.push_back(Block('A', 4, 6, 1, 10, 8, 64, {{0, 0}}));
  g.push_back(Block('B', 3, 2, 0, 2, 8, 32));
  g.push_back(Block(0x8260, 8, 8, 2, 12, 16, 64));
  KivDatGlyph e;
  e.code = 'e';
  e.cellIncX = 5;
  g.push_back(e);
  for (uint32_t c : {'<', 'b', 'r', '>', '\\', 'C'}) g.push_back(Block(c, 2, 2, 0, 8, 4, 64));
  return KivDatBuild(g, height, ascent);
}

}  // namespace kivfont
