// Text drawing and measuring: the walk over a text's codes, the glyph effects
// and the coverage blend, and the record of the last character drawn.
#include <algorithm>
#include <climits>
#include <cstring>

#include "font_internal.h"
#include "platform/sjis.h"

namespace {

struct LastChar {
  bool has = false;
  KivTextRect rect{};
};
LastChar g_last;

// ---- codes ----------------------------------------------------------------------

enum class Tok { End, Break, Space, Percent, Tag, Glyph };

struct Token {
  Tok kind = Tok::End;
  uint32_t code = 0;  // Space: the code; Glyph: the code
  int32_t number = 0; // Percent: the glyph number
};

bool IsLead(uint8_t b) { return plat::sjis::IsLead(b); }

// One character at p (a lead byte takes the next byte); false at the end of
// the text, also for a lead byte that the terminator follows.
bool ReadChar(const uint8_t*& p, uint32_t* code) {
  if (p[0] == 0) return false;
  if (IsLead(p[0])) {
    if (p[1] == 0) return false;
    *code = static_cast<uint32_t>(p[0]) << 8 | p[1];
    p += 2;
    return true;
  }
  *code = p[0];
  ++p;
  return true;
}

Token Next(const uint8_t*& p) {
  Token t;
  uint32_t c = 0;
  if (!ReadChar(p, &c)) return t;
  if (c == '\\') {
    if (!ReadChar(p, &c)) return t;
    t.kind = Tok::Glyph;
    t.code = c;
    return t;
  }
  if (c == 0x0A || c == 0x0D) {
    t.kind = Tok::Break;
    return t;
  }
  if (c == 0x20 || c == 0x8140) {
    t.kind = Tok::Space;
    t.code = c;
    return t;
  }
  if (c == '%') {
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
      n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
      ++p;
    }
    t.kind = Tok::Percent;
    t.number = static_cast<int32_t>(n);
    return t;
  }
  if (c == '<') {
    // The tag runs to the next '>' outside a two-byte character; without one it
    // takes the rest of the text. Only its length and first bytes matter.
    const uint8_t* start = p;
    while (*p != 0 && *p != '>') p += (IsLead(*p) && p[1] != 0) ? 2 : 1;
    const size_t len = static_cast<size_t>(p - start);
    const bool closed = *p == '>';
    if (closed) ++p;
    t.kind = Tok::Tag;
    if (closed && len == 2 &&
        ((start[0] == 'b' && start[1] == 'r') || (start[0] == 'B' && start[1] == 'R')))
      t.kind = Tok::Break;
    return t;
  }
  t.kind = Tok::Glyph;
  t.code = c;
  return t;
}

// ---- pixels ----------------------------------------------------------------------

struct Target {
  uint32_t* px;
  int32_t w, h;
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  uint32_t& At(int64_t x, int64_t y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

inline void Blend(uint32_t& d, uint32_t l, uint32_t text) {
  const uint32_t da = d >> 24;
  if (l == 255 || da == 0) {
    d = text | (l << 24);
    return;
  }
  const uint32_t k = 255 - l;
  const uint32_t b = ((d & 0xFF) * k + (text & 0xFF) * l) >> 8;
  const uint32_t g = (((d >> 8) & 0xFF) * k + ((text >> 8) & 0xFF) * l) >> 8;
  const uint32_t r = (((d >> 16) & 0xFF) * k + ((text >> 16) & 0xFF) * l) >> 8;
  const uint32_t a = (l * 255 + da * k) >> 8;
  d = b | g << 8 | r << 16 | a << 24;
}

// The twelve places of the thick outline around a pixel.
constexpr int8_t kThick[12][2] = {{0, -2}, {-1, -1}, {0, -1}, {1, -1}, {-2, 0}, {-1, 0},
                                  {1, 0},  {2, 0},   {-1, 1}, {0, 1},  {1, 1},  {0, 2}};
constexpr int8_t kCross[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

// Draws a coverage bitmap (cols x rows at pitch) with the effect; (gx, gy) is
// the glyph's top-left before the effect's offset.
void DrawBits(const Target& t, const uint8_t* bits, int32_t cols, int32_t rows, int32_t pitch, int64_t gx,
              int64_t gy, int32_t effect, uint32_t text, uint32_t edge) {
  if (!bits || cols <= 0 || rows <= 0 || effect < 0 || effect > 3) return;
  const int64_t plain = effect == 3 ? 2 : 1;
  auto walk = [&](int64_t ox, int64_t oy, auto&& fn) {
    // Rows and columns whose place (and up to 2 pixels around it) can touch the buffer.
    const int64_t y0 = std::max<int64_t>(0, -(gy + oy) - 2), y1 = std::min<int64_t>(rows, t.h - (gy + oy) + 2);
    const int64_t x0 = std::max<int64_t>(0, -(gx + ox) - 2), x1 = std::min<int64_t>(cols, t.w - (gx + ox) + 2);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
      for (int64_t x = x0; x < x1; ++x) {
        const uint32_t g = row[x];
        if (g == 0) continue;
        fn(gx + ox + x, gy + oy + y, (4 * g - 1) & 0xFF);
      }
    }
  };
  // Whether the glyph with a 2-pixel margin lies wholly inside the buffer: then
  // every place is written without a check.
  const bool inside = gx + plain - 2 >= 0 && gy + plain - 2 >= 0 && gx + plain + cols + 2 <= t.w &&
                      gy + plain + rows + 2 <= t.h;
  if (effect == 1 || effect == 3) {
    const auto* places = effect == 1 ? kCross : kThick;
    const int n = effect == 1 ? 4 : 12;
    if (inside) {
      ptrdiff_t offs[12];
      for (int i = 0; i < n; ++i) offs[i] = static_cast<ptrdiff_t>(places[i][1]) * t.w + places[i][0];
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        uint32_t* d = &t.At(gx + plain, gy + plain + y);
        for (int32_t x = 0; x < cols; ++x) {
          const uint32_t g = row[x];
          if (g == 0) continue;
          const uint32_t v = edge | ((4 * g - 1) & 0xFF) << 24;
          for (int i = 0; i < n; ++i) d[x + offs[i]] |= v;
        }
      }
    } else {
      walk(plain, plain, [&](int64_t x, int64_t y, uint32_t l) {
        const uint32_t v = edge | l << 24;
        for (int i = 0; i < n; ++i) {
          const int64_t px = x + places[i][0], py = y + places[i][1];
          if (t.Inside(px, py)) t.At(px, py) |= v;
        }
      });
    }
  } else if (effect == 2) {
    walk(2, 2, [&](int64_t x, int64_t y, uint32_t l) {
      if (t.Inside(x, y)) t.At(x, y) = edge | l << 24;
    });
  }
  if (inside) {
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(pitch);
      uint32_t* d = &t.At(gx + plain, gy + plain + y);
      for (int32_t x = 0; x < cols; ++x)
        if (row[x] != 0) Blend(d[x], (4 * static_cast<uint32_t>(row[x]) - 1) & 0xFF, text);
    }
    return;
  }
  walk(plain, plain, [&](int64_t x, int64_t y, uint32_t l) {
    if (t.Inside(x, y)) Blend(t.At(x, y), l, text);
  });
}

void Record(int32_t effect, int64_t pen, int64_t top, int32_t L, int64_t right, int32_t advance) {
  if (effect < 0 || effect > 3) return;
  const int64_t m = effect == 3 ? 2 : 1;
  g_last.has = true;
  g_last.rect.left = static_cast<int32_t>(pen + m);
  g_last.rect.top = static_cast<int32_t>(top);
  g_last.rect.bottom = static_cast<int32_t>(top + L);
  g_last.rect.right = static_cast<int32_t>(pen + m + right);
  g_last.rect.advance = advance;
}

// Opens the font for one call when the caller has not.
struct AutoOpen {
  bool opened = false;
  AutoOpen() {
    if (!KivFontDrawStateGet().begun) {
      KivFontBegin();
      opened = true;
    }
  }
  ~AutoOpen() {
    if (opened) KivFontEnd();
  }
};

}  // namespace

int KivFontDrawText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t width, int32_t height) {
  g_last.has = false;
  if (!pixels || !text) return 0;
  AutoOpen open;
  const KivFontDrawState st = KivFontDrawStateGet();
  const int32_t L = KivFontOpened().lineHeight;
  const int32_t ascent = KivFontOpened().ascent;
  const Target t{pixels, std::max(width, 0), std::max(height, 0)};
  int64_t pen = x, top = y;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (;;) {
    const Token tok = Next(p);
    if (tok.kind == Tok::End) break;
    switch (tok.kind) {
      case Tok::Break:
        pen = x;
        top += L;
        break;
      case Tok::Space: {
        const int32_t adv = tok.code == 0x20 ? L >> 1 : L;
        Record(st.effect, pen, top, L, adv, adv);
        pen += adv;
        break;
      }
      case Tok::Percent: {
        const uint8_t* bits = nullptr;
        const int32_t side = KivFontSheetGlyph(tok.number, &bits);
        DrawBits(t, bits, side, side, side, pen, top, st.effect, st.text, st.edge);
        Record(st.effect, pen, top, L, L, L);
        pen += L;
        break;
      }
      case Tok::Glyph: {
        KivGlyphView g;
        if (!KivFontGlyph(tok.code, &g)) break;  // an empty glyph: not drawn, not advanced over
        DrawBits(t, g.bits, g.pitch, g.rows, g.pitch, pen + g.originX, top + ascent - g.originY, st.effect, st.text,
                 st.edge);
        Record(st.effect, pen, top, L, g.cellIncX > L / 2 + 1 ? L : g.cellIncX, g.boxW);
        pen += g.cellIncX;
        break;
      }
      default:
        break;
    }
  }
  return 1;
}

int KivFontGetSize(const char* text, KivTextSize* size) {
  if (!text || !size) return 0;
  AutoOpen open;
  const int32_t L = KivFontOpened().lineHeight;
  int64_t width = 0, height = L, r = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (;;) {
    const Token tok = Next(p);
    if (tok.kind == Tok::End) break;
    switch (tok.kind) {
      case Tok::Break:
        width = std::max(width, r);
        height += L;
        r = 0;
        break;
      case Tok::Space:
        r += tok.code == 0x20 ? L >> 1 : L;
        break;
      case Tok::Percent:
        r += KivFontSheetSide() + 2;
        break;
      case Tok::Glyph: {
        KivGlyphView g;
        KivFontGlyph(tok.code, &g);  // empty glyphs count their advance too
        r += g.cellIncX;
        break;
      }
      default:
        break;
    }
  }
  height += 2;
  width = std::max(width, r) + 3;
  size->width = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  size->height = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  return 1;
}

int KivFontHasDrawTextRect(void) { return g_last.has ? 1 : 0; }

int32_t KivFontGetDrawTextRect(KivTextRect* out) {
  if (out) *out = g_last.rect;
  return g_last.rect.advance;
}

int32_t KivDrawTextStepX(int effect) {
  if (effect >= 0 && effect <= 2) return 1;
  if (effect == 3) return 2;
  return 0;
}
