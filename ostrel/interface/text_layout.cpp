// Text expansion (player name, memory fields) and the layout of a message into a sprite's
// pixels: units, tags, wrapping with the line-start rule, and the glyph rectangles the reveal
// works from.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/util.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"

namespace {

// Characters that may not start a line.
constexpr uint16_t kKinsoku[35] = {0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163,
                                   0x816A, 0x8176, 0x8178, 0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
                                   0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346,
                                   0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};

// Shared by all measuring and drawing here and changed through AdvTextLayoutOf. A change affects
// later text, not pixels already drawn.
AdvTextLayoutSettings gLayout;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the external-glyph unit at p ("%" and digits), 0 when p is not one.
size_t GlyphUnit(const char* p) {
  // A "%" with no digit after it is an ordinary character.
  if (p[0] != '%' || !IsDigit(p[1])) return 0;
  size_t n = 1;
  while (IsDigit(p[n])) n++;
  // The "%" is counted too, so "%12" gives 3.
  return n;
}

// Length of the unit at p for the expansion and the layout: a tag through its ">" (a tag
// without ">" runs to the end of the text), a Shift-JIS pair, a glyph, or one byte.
size_t UnitLength(const char* p) {
  // The result is at least 1 for non-empty text, so loops that step by it always move on, and it
  // never passes the NUL: a lead byte at the very end counts as a single byte.
  const uint8_t c = uint8_t(p[0]);
  if (c == '<') {
    const char* end = std::strchr(p, '>');
    return end ? size_t(end - p) + 1 : std::strlen(p);
  }
  if (AdvSjisIsLead(c) && p[1] != 0) return 2;
  if (size_t g = GlyphUnit(p)) return g;
  return 1;
}

// Reads one cell of the bank named by the letter. An index out of range is logged and gives 0 with
// known still true, so the text shows a zero. An unknown letter sets known to false, and the
// caller repeats its previous value.
int32_t MemoryValue(AdvScript* s, char letter, int64_t n, bool* known) {
  *known = true;
  switch (letter) {
    case 'f':
      if (n >= 0 && n < ADV_SYSTEM_MEMORY_CELLS) return s->system[n];
      break;
    case 'm':
      if (n >= 0 && n < ADV_USER_MEMORY_CELLS) return s->user[n];
      break;
    case 't':
      if (n >= 0 && n < ADV_TEMP_MEMORY_CELLS) return s->temp[n];
      break;
    default:
      *known = false;
      return 0;
  }
  AdvLogError(s, "text field index out of range : &%c[%lld]", letter, static_cast<long long>(n));
  return 0;
}

// Full-width digits of v (a full-width minus first when negative).
size_t FullWidth(int32_t v, char* out) {
  size_t n = 0;
  // Widened to 64 bits so that the lowest 32-bit value can be negated.
  int64_t value = v;
  if (value < 0) {
    out[n++] = char(0x81);
    out[n++] = char(0x7C);
    value = -value;
  }
  char digits[16];
  int count = 0;
  // Digits come out lowest first and are written in reverse below. The loop runs at least once, so
  // 0 gives one digit.
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) {
    out[n++] = char(0x82);
    // The digit is added to the second byte: 7 becomes 0x82 0x56. A sign and ten digits take 22
    // bytes, which fits the caller's 32.
    out[n++] = char(0x4F + (digits[--count] - '0'));
  }
  return n;
}

}  // namespace

AdvTextLayoutSettings& AdvTextLayoutOf() { return gLayout; }

// The search needs kKinsoku in ascending order, so a new code must be inserted at its sorted
// place.
int AdvTextIsKinsoku(uint16_t code) {
  return std::binary_search(std::begin(kKinsoku), std::end(kKinsoku), code) ? 1 : 0;
}

// Replaces "/n" and memory fields and copies everything else unit by unit. It stops at the first
// piece that does not fit instead of splitting it, and returns the length without the NUL.
size_t AdvTextExpand(AdvContext* ctx, char* out, size_t cap, const char* in) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (!in) return 0;
  AdvScript* s = ctx ? AdvScriptOf(ctx) : nullptr;
  size_t o = 0;
  int32_t previous = 0;
  // The strict comparison keeps a byte for the NUL: with cap 8 and 6 bytes written, one more byte
  // fits but a pair does not.
  auto fits = [&](size_t n) { return o + n < cap; };
  const char* p = in;
  while (*p) {
    if (p[0] == '/' && p[1] == 'n') {
      const char* name = ctx ? ctx->playerName.name : "";
      // The stored length is limited to 0 to 32 and then cut at the first NUL. Without a context
      // the name is empty.
      size_t len = ctx ? size_t(std::clamp<int32_t>(ctx->playerName.length, 0, 32)) : 0;
      len = std::min(len, size_t(strnlen(name, 32)));
      if (!fits(len)) break;
      std::memcpy(out + o, name, len);
      o += len;
      p += 2;
      continue;
    }
    if (p[0] == '&') {
      const char* close = std::strchr(p, ']');
      // The "]" must be at least three bytes on, so "&f[]" is accepted and reads index 0. A "&"
      // without such a bracket is copied as it stands.
      if (close && close - p >= 3) {
        char letter = p[1];
        int64_t n = 0;
        // The cap on the index keeps a long run of digits from overflowing.
        for (const char* d = p + 3; d < close && IsDigit(*d); d++) n = std::min<int64_t>(n * 10 + (*d - '0'), 1 << 30);
        bool known = false;
        int32_t v = s ? MemoryValue(s, letter, n, &known) : 0;
        // Kept across fields, so an unknown letter shows the last known value, or 0 if there was
        // none.
        if (known) previous = v;
        char digits[32];
        size_t len = FullWidth(previous, digits);
        if (!fits(len)) break;
        std::memcpy(out + o, digits, len);
        o += len;
        p = close + 1;
        continue;
      }
    }
    // A tag is copied as one unit, so nothing inside it is expanded.
    size_t len = UnitLength(p);
    if (!fits(len)) break;
    std::memcpy(out + o, p, len);
    o += len;
    p += len;
  }
  out[o] = 0;
  return o;
}

// A ruby height of 10 gives 11, or 8 with noRubySpacing. Without ruby there is no offset in either
// case.
int32_t AdvTextRubyOffset(int32_t rubyHeight) {
  if (rubyHeight == 0) return 0;
  return rubyHeight + (gLayout.noRubySpacing ? -2 : 1);
}

// Font size 24, interval 4, effect 3 and a ruby offset of 11 give 41. AdvTextDrawPixels builds the
// same sum for its line step, so the two must change together.
int32_t AdvTextLineHeight(int32_t fontSize, int32_t rubyHeight) {
  const int effect = gKiv.KivFontGetEffect ? gKiv.KivFontGetEffect() : 0;
  return fontSize + gLayout.lineInterval + (effect == 3 ? 2 : 0) + AdvTextRubyOffset(rubyHeight);
}

namespace {

// The text after a ruby tag's "<r" with every tips tag dropped ("<d...>" and "</d>"; the word
// stays), at most cap - 1 bytes and a NUL.
void CopyWithoutTips(const char* in, char* out, size_t cap) {
  size_t o = 0;
  for (const char* p = in; *p && o + 1 < cap;) {
    // A tips tag without ">" is not dropped but copied byte by byte.
    if (p[0] == '<' && (p[1] == 'd' || (p[1] == '/' && p[2] == 'd' && p[3] == '>'))) {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end + 1;
        continue;
      }
    }
    out[o++] = *p++;
  }
  out[o] = 0;
}

// Colour of a colour tag: the (up to) six characters after a "#".
uint32_t TagColour(const char* afterHash) {
  char six[7] = {};
  for (int i = 0; i < 6 && afterHash[i]; i++) six[i] = afterHash[i];
  return AdvParseColor(six, nullptr);
}

}  // namespace

// With a nonzero font type each two bytes count as one full-width character, and an odd last byte
// adds nothing. With type 0, size 20 and spacing 2, a single byte and a pair give 12 + 22 = 34.
int32_t AdvTextMeasure(const char* text, size_t length, int32_t size) {
  const int32_t spacing = gLayout.charSpace;
  if (gKiv.KivFontGetType() != 0) return (size + spacing) * int32_t(length / 2);
  int32_t w = 0;
  for (size_t i = 0; i < length;) {
    if (AdvSjisIsLead(uint8_t(text[i])) && i + 1 < length) {
      w += size + spacing;
      i += 2;
    } else {
      w += size / 2 + spacing;
      i += 1;
    }
  }
  return w;
}

// Measures the first line of the text after a "<center>" tag. Size tags change the size and can
// only raise the height; other tags add nothing. The width includes the unit that went past the
// limit.
void AdvTextCenterMeasure(AdvScript* s, const char* text, int32_t size, int32_t limit, int32_t* width,
                          int32_t* height) {
  const int32_t spacing = gLayout.charSpace;
  int32_t w = 0, h = size;
  for (const char* p = text; *p;) {
    const size_t len = UnitLength(p);
    if (p[0] == '<') {
      if (p[1] == 's' && IsDigit(p[2])) {
        size = std::clamp(AdvParseInt(p + 2, nullptr), 1, 1024);
        h = std::max(h, size);
      }
      p += len;
      continue;
    }
    bool kinsoku = false;
    if (len == 2 && AdvSjisIsLead(uint8_t(p[0]))) {
      w += spacing + size;
      kinsoku = AdvTextIsKinsoku(uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]))) != 0;
    } else if (GlyphUnit(p)) {
      if (len >= 7) AdvLogError(s, "*** ERROR: CENTER TEXT %%VALUE overflow: %s", p);
      w += spacing + size;
    } else {
      w += size / 2 + spacing;
    }
    p += len;
    // A character that may not start a line can go over by up to one character size. The unsigned
    // comparison makes a negative width, possible with negative spacing, count as over too.
    if (uint32_t(w) > uint32_t(limit) && !(kinsoku && w <= limit + size)) break;
  }
  *width = w;
  *height = h;
}

namespace {

// The pen and line state of one AdvTextDrawPixels call. The tag branches there change it between
// units, and DrawUnit uses and advances it.
struct Layout {
  AdvScript* s;
  const AdvTextDrawArgs& a;
  int32_t x = 0, y = 0;
  // R is the ruby offset above the base text, H the line step at the base size, and A the step in
  // use. A grows with larger text, and "<reset>" sets it back to H.
  int32_t R = 0, H = 0, A = 0;
  // sizeOffset moves smaller text down to the bottom of the line: going from 24 to 16 gives 8.
  int32_t size = 0, sizeOffset = 0;
  int32_t lastRight = 0;
  bool first = true;
  bool centred = false;
  int32_t total = 0;
  int step = 0;
  int savedType = -1;

  Layout(AdvScript* script, const AdvTextDrawArgs& args) : s(script), a(args) {}

  // Wraps if needed, stops if the line does not fit, then places, draws and records one unit. x
  // advances by the nominal width, while the next glyph is placed from the measured right edge in
  // lastRight.
  void DrawUnit(const char* unit, size_t length, int32_t width, bool kinsoku) {
    const int32_t spacing = gLayout.charSpace;
    bool overflow;
    // The measured test asks whether the whole unit fits: box 400, lastRight 390, step 2 and width
    // 20 reach 408 and wrap. The plain test looks only at where the unit starts, so x 390 without
    // spacing still draws on this line.
    if (gLayout.measuredWrap) {
      int32_t e = x > 0 ? lastRight - step : 0;
      overflow = width + e + spacing > a.boxWidth;
    } else {
      overflow = x + spacing >= a.boxWidth;
    }
    // A character that may not start a line hangs past the edge by up to one size: box 400, x 400,
    // width 20 and size 20 give exactly 420 and stay.
    if (overflow && !(kinsoku && width - gLayout.widthOffset + x <= a.boxWidth + size)) {
      // Called before x and y move, as it needs both the old pen position and the new line.
      if (a.tips) AdvTipsBreak(unit, x, y, A, y + A);
      y += A;
      x = 0;
      first = true;
    }
    // A line that would not fit completely is not begun; stopped then ends the caller's loop.
    if (y + A > a.boxHeight) {
      stopped = true;
      return;
    }
    if (centred) {
      x -= step;
      centred = false;
    } else if (x > 0 && !first) {
      x = lastRight - step;
    }
    char buf[16];
    length = std::min(length, sizeof buf - 1);
    std::memcpy(buf, unit, length);
    buf[length] = 0;
    gKiv.KivFontDrawText(a.pixels, buf, x, y + R + sizeOffset, a.surfaceWidth, a.surfaceHeight);
    first = false;
    if (gKiv.KivFontHasDrawTextRect()) {
      KivTextRect r{};
      gKiv.KivFontGetDrawTextRect(&r);
      // The top is raised by the ruby offset so that the reading is revealed with its base text:
      // top 30 and offset 11 give 19.
      AdvGlyphRect g{r.left, std::max(r.top - R, 0), r.right + spacing, r.bottom};
      if (a.current) a.current->push_back(g);
      total += g.right - g.left;
      lastRight = g.right;
    }
    x += width;
  }
  bool stopped = false;
};

// The size is changed outside a Begin and End pair, so the open pair is closed and a new one
// started. Call it only while one is open.
void SetSize(int32_t n) {
  gKiv.KivFontEnd();
  gKiv.KivFontSetFontSize(n);
  gKiv.KivFontBegin();
}

}  // namespace

// Draws a message into the pixels and returns the length its reveal has to cover. endX and endY
// are both start and result, so a later call can go on where this one stopped. During a skip it
// returns before touching any of them.
int32_t AdvTextDrawPixels(AdvScript* s, const char* text, const AdvTextDrawArgs& a) {
  if (s && AdvVmSkipping(s)) return 0;
  if (a.current) a.current->clear();
  if (!text || !a.pixels) return 0;
  Layout L(s, a);
  AdvTipsLayoutStart();
  L.x = a.endX ? *a.endX : 0;
  L.y = a.endY ? *a.endY : 0;
  L.R = AdvTextRubyOffset(a.rubyHeight);
  gKiv.KivFontSetFontSize(a.fontSize);
  gKiv.KivFontSetColor(a.colour, a.edge);
  gKiv.KivFontBegin();
  const int effect = gKiv.KivFontGetEffect();
  L.step = gKiv.KivDrawTextStepX(effect);
  L.H = a.fontSize + gLayout.lineInterval + (effect == 3 ? 2 : 0) + L.R;
  L.A = L.H;
  L.size = a.fontSize;

  const char* p = text;
  while (*p && !L.stopped) {
    if (p[0] == '<') {
      size_t len = UnitLength(p);
      if (p[len - 1] != '>') break;  // a tag without ">" ends the text
      if (std::strncmp(p, "<br>", 4) == 0 || std::strncmp(p, "<BR>", 4) == 0) {
        L.x = 0;
        L.y += L.A;
        L.first = true;
      } else if (std::strncmp(p, "<center>", 8) == 0) {
        // The rest of the text centred in the box, across and down.
        int32_t w = 0, h = 0;
        AdvTextCenterMeasure(s, p + len, L.size, a.boxWidth, &w, &h);
        // A text 300 wide in a box of 400 starts at x 50.
        L.x = (a.boxWidth - w) >> 1;
        L.y = ((a.boxHeight - h) >> 1) - a.rubyHeight - L.R;
        if (a.reveal) a.reveal->bandHeight = a.boxHeight;
        L.centred = true;
        L.first = true;
      } else if (p[1] == 's' && IsDigit(p[2])) {
        int32_t n = std::clamp(AdvParseInt(p + 2, nullptr), 1, 1024);
        SetSize(n);
        // The offset is taken against the size in force before the tag. A larger size instead
        // raises the line step and the band: 24 to 32 adds 8 to both.
        L.sizeOffset = std::max(L.size - n, 0);
        if (n > L.size) {
          L.A += n - L.size;
          if (a.reveal) a.reveal->bandHeight += n - L.size;
        }
        L.size = n;
      } else if (std::strncmp(p, "</s>", 4) == 0) {
        // The line step stays enlarged after this tag; only "<reset>" lowers it.
        SetSize(a.fontSize);
        L.size = a.fontSize;
        L.sizeOffset = 0;
      } else if (std::strncmp(p, "<g>", 3) == 0) {
        L.savedType = gKiv.KivFontGetType();
        if (L.savedType >= 2) gKiv.KivFontSetType(0);
      } else if (std::strncmp(p, "</g>", 4) == 0) {
        if (L.savedType >= 0) gKiv.KivFontSetType(L.savedType);
      } else if (std::strncmp(p, "<reset>", 7) == 0) {
        // Tested before the ruby branch, because "<reset>" also begins with "<r". "<center>"
        // stands before the colour branch for the same reason.
        L.A = L.H;
        gKiv.KivFontSetColor(a.colour, a.edge);
      } else if (p[1] == 'c' && p[2] != '/') {
        // Colours: the first "#" of the rest of the text gives the text colour, a second one
        // after it the edge colour. Without any "#" the text goes on right after "<c".
        const char* h1 = std::strchr(p + 2, '#');
        if (!h1) {
          p += 2;
          continue;
        }
        const char* h2 = std::strchr(h1 + 1, '#');
        gKiv.KivFontSetColor(TagColour(h1 + 1), h2 ? TagColour(h2 + 1) : a.edge);
      } else if (p[1] == 'd' && a.tips) {
        AdvTipsOpen(p, p + len, L.x, L.y);
      } else if (std::strncmp(p, "</d>", 4) == 0 && a.tips) {
        AdvTipsClose(p, L.x, L.y, L.A, L.size, a.colour, a.edge);
      } else if (std::strncmp(p, "</c>", 4) == 0) {
        gKiv.KivFontSetColor(a.colour, a.edge);
      } else if (p[1] == 'r' && p[2] != '/') {
        // Ruby: the reading at the ruby height above the base text that follows (tips tags
        // are not part of either).
        char rest[kAdvTextBytes];
        CopyWithoutTips(p + 2, rest, sizeof rest);
        const char* gt = std::strchr(rest, '>');
        const size_t readingLen = gt ? size_t(gt - rest) : std::strlen(rest);
        const char* base = gt ? gt + 1 : rest + readingLen;
        // Only the reading is drawn in this branch. The base text is drawn by the main loop, so a
        // missing end tag costs the reading and not the text.
        const char* close = std::strstr(base, "</r");
        if (!close) {
          AdvLogError(s, "ruby error : not </r> : %s", base);
        } else if (a.rubyHeight > 0) {
          const int32_t rw = AdvTextMeasure(rest, readingLen, a.rubyHeight);
          // If the reading does not fit beside the pen, the line breaks here, so that the base
          // text follows it to the new line.
          if (L.x + rw > a.boxWidth) {
            L.x = 0;
            L.y += L.A;
            L.first = true;
          }
          // Centres the reading over its base: 60 and 40 give 10. A wider reading gives a negative
          // shift, which the draw call limits to x 0.
          const int32_t dx = (AdvTextMeasure(base, size_t(close - base), L.size) - rw) >> 1;
          rest[readingLen] = 0;
          if (L.y + L.A <= a.boxHeight) {
            int type = gKiv.KivFontGetType();
            gKiv.KivFontSetType(0);
            SetSize(a.rubyHeight);
            gKiv.KivFontDrawText(a.pixels, rest, std::max(L.x + dx, 0), L.y, a.surfaceWidth, a.surfaceHeight);
            gKiv.KivFontSetType(type);
            SetSize(L.size);
          }
        }
      }
      p += len;
      continue;
    }
    size_t len;
    int32_t width;
    bool kinsoku = false;
    // The backslash is passed to the font with its character but adds no width. An escaped "<" is
    // therefore drawn and does not open a tag.
    if (p[0] == '\\' && p[1] != 0) {
      len = 2;
      char one[2] = {p[1], 0};
      KivTextSize ts{};
      gKiv.KivFontGetSize(one, &ts);
      width = ts.width;
    } else if (AdvSjisIsLead(uint8_t(p[0])) && p[1] != 0) {
      len = 2;
      width = L.size;
      kinsoku = AdvTextIsKinsoku(uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1]))) != 0;
    } else if (size_t g = GlyphUnit(p)) {
      len = g;
      if (g >= 7) {
        AdvLogError(s, "### ERROR: TEXT %%VALUE overflow: %s", p);
        // An overlong glyph unit is drawn from its first seven bytes but skipped whole below:
        // "%1234567" draws "%123456" and advances by 8.
        len = 7;
      }
      width = L.size;
    } else {
      len = 1;
      char one[2] = {p[0], 0};
      KivTextSize ts{};
      gKiv.KivFontGetSize(one, &ts);
      width = ts.width;
    }
    // The escape draws its character as it stands ("\" is the font's own escape too).
    L.DrawUnit(p, len, width, kinsoku);
    if (GlyphUnit(p) >= 7) {
      p += GlyphUnit(p);
    } else {
      p += len;
    }
  }

  gKiv.KivFontEnd();
  gKiv.KivFontSetFontSize(a.fontSize);
  gKiv.KivFontSetColor(a.colour, a.edge);
  if (a.usedHeight) *a.usedHeight = L.y + L.A;
  if (a.endX) *a.endX = L.x;
  if (a.endY) *a.endY = L.y;
  if (!a.current) return 0;
  if (AdvRevealWholeSprite() && a.reveal) {
    int32_t lines = 0;
    const AdvGlyphRect* prev = nullptr;
    int32_t lastRight = 0;
    auto walk = [&](const std::vector<AdvGlyphRect>& list) {
      for (const AdvGlyphRect& g : list) {
        // A glyph starts a new line when its top lies at least the previous glyph's height below
        // the previous top.
        if (prev && g.top - prev->top >= prev->bottom - prev->top) lines++;
        prev = &g;
        lastRight = g.right;
      }
    };
    if (a.shown) walk(*a.shown);
    walk(*a.current);
    // Lines are counted as if laid end to end: two line changes, 400 columns and a last right edge
    // of 120 give 800 + 120 + 64 = 984. Glyphs shown earlier are walked first, so appended text
    // continues the count.
    return lines * a.reveal->columns + lastRight + 64;
  }
  return L.total + 64;
}

// Copies text without its tags, breaking lines to the width and ending in an ellipsis when the
// next line would pass the height. The smallest buffer holds the two ellipsis bytes and a NUL.
int AdvTextFitToBox(char* out, size_t cap, const char* text, int32_t width, int32_t height, int32_t size) {
  if (!out || cap < 3) {
    if (out && cap) out[0] = 0;
    return 1;
  }
  std::memset(out, 0, cap);
  if (!text) return 1;
  size_t o = 0;
  int32_t x = 0, y = 0;
  // Start of every unit copied, so that the ellipsis replaces whole units.
  std::vector<size_t> starts;
  const char* p = text;
  while (*p) {
    size_t len = UnitLength(p);
    if (p[0] == '<') {
      p += len;
      continue;
    }
    int32_t w = size;
    if (len == 1) {
      char one[2] = {p[0], 0};
      KivTextSize ts{};
      gKiv.KivFontGetSize(one, &ts);
      w = ts.width;
    }
    if (o + len >= cap) break;
    starts.push_back(o);
    std::memcpy(out + o, p, len);
    o += len;
    p += len;
    x += w;
    // Breaks when another unit of the same width would not fit: at width 100 and size 20 that is
    // after the fifth unit.
    if (x + w > width) {
      y += size + 2;
      x = 0;
      if (y + size + 2 > height) {
        // The last two bytes become the ellipsis; a unit cut in half goes whole.
        size_t keep = o >= 2 ? o - 2 : 0;
        while (!starts.empty() && starts.back() > keep) starts.pop_back();
        // If a pair at 7 and a single byte at 9 end the text, keep is 8, the single byte is
        // dropped and the cut moves back to 7, so the pair is not split.
        if (!starts.empty()) keep = starts.back();
        o = keep;
        out[o++] = char(0x81);
        out[o++] = char(0x63);
        out[o] = 0;
        return 1;
      }
      if (o + 1 >= cap) break;
      starts.push_back(o);
      out[o++] = 0x0A;
    }
  }
  out[o] = 0;
  return 1;
}
