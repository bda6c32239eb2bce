// A synthetic font behind the export table: every glyph a filled square of the font size, the
// measure (size / 2 + 3) x (size + 2), the last drawn glyph's rectangle reported. For the
// message window's layout in tests without a font file.
#pragma once

#include <cstdint>

#include "ostrel/engine/kiv_binding.h"

namespace squarefont {

inline int gSize = 24;
inline KivTextRect gLast{};
inline bool gHasRect = false;

inline int SetSize(int size) {
  gSize = size;
  return 1;
}
inline uint16_t GetSize() { return uint16_t(gSize); }
inline int One() { return 1; }
inline uint16_t Zero() { return 0; }
inline int Step(int) { return 0; }
inline int Draw(uint32_t* px, const char*, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t i = y; i < y + gSize; i++)
    for (int32_t j = x; j < x + gSize; j++)
      if (i >= 0 && j >= 0 && i < h && j < w) px[size_t(i) * size_t(w) + size_t(j)] = 0xFFFFFFFFu;
  gLast = KivTextRect{x, y, x + gSize, y + gSize, gSize};
  gHasRect = true;
  return 1;
}
inline int Measure(const char*, KivTextSize* s) {
  s->width = gSize / 2 + 3;
  s->height = gSize + 2;
  return 1;
}
inline int HasRect() { return gHasRect ? 1 : 0; }
inline int32_t Rect(KivTextRect* r) {
  *r = gLast;
  return 1;
}

// Binds the font exports to the square font, size 24.
inline void Bind() {
  gKiv.KivFontSetFontSize = &SetSize;
  gKiv.KivFontGetFontSize = &GetSize;
  gKiv.KivFontBegin = &One;
  gKiv.KivFontEnd = &One;
  gKiv.KivFontGetEffect = &Zero;
  gKiv.KivDrawTextStepX = &Step;
  gKiv.KivFontDrawText = &Draw;
  gKiv.KivFontGetSize = &Measure;
  gKiv.KivFontHasDrawTextRect = &HasRect;
  gKiv.KivFontGetDrawTextRect = &Rect;
  gSize = 24;
  gHasRect = false;
}

}  // namespace squarefont
