// Fonts and text drawing: the text codes, effects, the coverage blend, the
// last-character record and measuring on hand-made pre-rendered fonts (exact
// pixels), type 4 selection and scaling, the glyph sheet, damaged files, and
// the system faces' metrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dat_fixture.h"
#include "kiv/graphics/font_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_debug.h"
#include "kiv_font.h"
#include "support/support.h"

namespace {

// An 8-bit grey sheet: cells of `cell` pixels, `count` cells wide; cell n is
// filled with the byte 16 * n + 15 (stored bottom-up).
std::vector<uint8_t> Sheet(int cell, int count) {
  const int w = cell * count, h = cell;
  std::vector<uint8_t> d(18 + static_cast<size_t>(w) * h + 26, 0);
  d[2] = 3;
  d[12] = static_cast<uint8_t>(w);
  d[13] = static_cast<uint8_t>(w >> 8);
  d[14] = static_cast<uint8_t>(h);
  d[16] = 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[18 + static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 * (x / cell) + 15);
  return d;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KivFontReset();
    KivSystemPathSetBase(dir_.path().c_str());
  }
  void TearDown() override {
    KivFontReset();
    KivSystemPathSetBase("");
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) { kivtest::WriteFileBytes(dir_.path() / name, bytes); }
  // The mini font at type 4 and size 16.
  void UseMini() {
    Write("mini16.dat", kivfont::Mini());
    ASSERT_EQ(KivFontLoad("mini16.dat"), 1);
    ASSERT_EQ(KivFontSetType(4), 1);
    KivFontSetFontSize(16);
  }
  KivTextSize Measure(const char* text) {
    KivTextSize s{-1, -1};
    EXPECT_EQ(KivFontGetSize(text, &s), 1);
    return s;
  }
  std::vector<uint32_t> Draw(const char* text, int w, int h, int x = 0, int y = 0, uint32_t fill = 0) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, fill);
    EXPECT_EQ(KivFontDrawText(px.data(), text, x, y, w, h), 1);
    return px;
  }
  kivtest::TempDir dir_;
};

constexpr uint32_t kWhite = 0xFFFFFFFFu;

TEST_F(FontTest, StateDefaultsSettersAndStepX) {
  EXPECT_EQ(KivFontGetType(), 0);
  EXPECT_EQ(KivFontGetFontSize(), 24);
  EXPECT_EQ(KivFontGetEffect(), 0);
  uint32_t text = 0, edge = 1;
  KivFontGetColor(&text, &edge);
  EXPECT_EQ(text, 0x00FFFFFFu);
  EXPECT_EQ(edge, 0u);
  EXPECT_EQ(KivFontSetType(4), 0) << "no pre-rendered font";
  EXPECT_EQ(KivFontGetType(), 0);
  EXPECT_EQ(KivFontSetType(2), 1);
  EXPECT_EQ(KivFontGetType(), 2);
  KivFontSetColor(0x11223344u, 0x55667788u);
  KivFontGetColor(nullptr, &edge);
  EXPECT_EQ(edge, 0x55667788u);
  const int steps[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 0}, {-1, 0}};
  for (auto [effect, step] : steps) EXPECT_EQ(KivDrawTextStepX(effect), step) << effect;
}

TEST_F(FontTest, MeasuringFollowsTheTextCodes) {
  UseMini();
  struct Case {
    const char* text;
    int w, h;
  } cases[] = {
      {"", 3, 18},                  // empty: 3 x (L + 2)
      {"A", 11, 18},                // advance 8
      {"AB", 19, 18},
      {"A\\<br>", 27, 18},          // the escaped "<" and the rest are glyphs: 8 + 4 * 4
      {"A<br>A", 11, 34},
      {"A<BR>AA", 19, 34},
      {"A<Br>A", 19, 18},           // dropped, no break
      {"A\r\nA", 11, 50},           // CR and LF break twice
      {"A B", 27, 18},              // space: L / 2
      {"A\x81\x40" "B", 35, 18},    // full-width space: L
      {"ee", 13, 18},               // empty glyphs count when measuring
      {"\x82\x60", 19, 18},         // a two-byte code
      {"%3", 16 + 2 + 3, 18},       // no sheet: a square of the size
      {"A<long tag", 11, 18},       // a tag without ">" takes the rest
      {"A\x82", 11, 18},            // a lone lead byte ends the text
      {"A\\", 11, 18},              // so does a lone backslash
  };
  for (const Case& c : cases) {
    const KivTextSize s = Measure(c.text);
    EXPECT_EQ(s.width, c.w) << c.text;
    EXPECT_EQ(s.height, c.h) << c.text;
  }
}

TEST_F(FontTest, PlainGlyphPixelsAndBoxPlacement) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  const std::vector<uint32_t> px = Draw("A", 16, 16);
  // Box top-left: pen 0 + origin 1, top 0 + ascent 12 - origin 10 = (1, 2); effect 0 draws at +1.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 9 && !(x == 2 && y == 3);
      EXPECT_EQ(px[y * 16 + x], in ? kWhite : 0u) << x << "," << y;
    }
  ASSERT_EQ(KivFontHasDrawTextRect(), 1);
  KivTextRect r{};
  EXPECT_EQ(KivFontGetDrawTextRect(&r), 4);  // the advance field: the black-box width
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 9);
  EXPECT_EQ(r.bottom, 16);
  // The record is cleared by every draw, and a text of only tags records nothing.
  Draw("<x>", 4, 4);
  EXPECT_EQ(KivFontHasDrawTextRect(), 0);
}

TEST_F(FontTest, CoverageBlend) {
  UseMini();
  // Coverage 32 gives alpha 127; text alpha 0 leaves the coverage as alpha, 0xFF keeps 0xFF.
  KivFontSetColor(0x00102030u, 0);
  std::vector<uint32_t> px = Draw("B", 8, 16);
  EXPECT_EQ(px[11 * 8 + 1], 0x7F102030u);  // box at (0, 10) + 1
  KivFontSetColor(0xFF102030u, 0);
  px = Draw("B", 8, 16);
  EXPECT_EQ(px[11 * 8 + 1], 0xFF102030u);
  // Over an opaque pixel: k = 128, C = (D k + T l) >> 8, A = (l 255 + D.A k) >> 8.
  KivFontSetColor(0x00FFFFFFu, 0);
  px = Draw("B", 8, 16, 0, 0, 0xFF000000u);
  EXPECT_EQ(px[11 * 8 + 1], 0xFE7E7E7Eu);
  // Full coverage replaces whatever is there.
  px = Draw("A", 8, 16, 0, 0, 0x80123456u);
  EXPECT_EQ(px[4 * 8 + 4], 0xFFFFFFFFu);
}

TEST_F(FontTest, EffectsOutlineShadowThick) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0x00000080u);
  // 'B' is a 3x2 block of coverage 32 (alpha 127) with its box at (0, 10).
  KivFontSetEffect(1);
  std::vector<uint32_t> px = Draw("B", 8, 16);
  EXPECT_EQ(px[10 * 8 + 1], 0x7F000080u) << "outline above the glyph";
  EXPECT_EQ(px[11 * 8 + 0], 0x7F000080u) << "left of it";
  EXPECT_EQ(px[11 * 8 + 4], 0x7F000080u) << "right of it";
  EXPECT_EQ(px[10 * 8 + 0], 0u) << "no diagonal";
  // Inside the glyph the edge was ORed first, then the text blended over it (D.A = 0x7F).
  // k = 128: C = (0x80 * 128 + 255 * 127) >> 8 for blue, A = (127 * 255 + 127 * 128) >> 8.
  const uint32_t b = (0x80 * 128 + 255 * 127) >> 8, g = (0 * 128 + 255 * 127) >> 8, a = (127 * 255 + 127 * 128) >> 8;
  EXPECT_EQ(px[11 * 8 + 2], b | g << 8 | g << 16 | a << 24);

  KivFontSetEffect(2);
  px = Draw("B", 8, 16);
  EXPECT_EQ(px[11 * 8 + 1], 0x7FFFFFFFu) << "glyph at +1";
  EXPECT_EQ(px[13 * 8 + 4], 0x7F000080u) << "shadow at +2, below and right";
  EXPECT_EQ(px[10 * 8 + 1], 0u);

  KivFontSetEffect(3);
  EXPECT_EQ(KivDrawTextStepX(3), 2);
  px = Draw("B", 8, 16);
  EXPECT_EQ(px[12 * 8 + 2], b | g << 8 | g << 16 | a << 24) << "glyph at +2 over its neighbours' edge";
  EXPECT_EQ(px[11 * 8 + 1], 0x7F000080u) << "(-1, -1) of the first pixel";
  EXPECT_EQ(px[11 * 8 + 0], 0u) << "(-2, -1) is not one of the twelve";
  EXPECT_EQ(px[10 * 8 + 2], 0x7F000080u) << "two above the glyph at +2";
  EXPECT_EQ(px[13 * 8 + 6], 0x7F000080u) << "two right of the last column";
  EXPECT_EQ(px[14 * 8 + 5], 0x7F000080u) << "(1, 1) below the right end";

  KivFontSetEffect(7);
  px = Draw("A", 8, 16);
  for (uint32_t v : px) EXPECT_EQ(v, 0u) << "other effects draw nothing";
}

TEST_F(FontTest, ThickOutlineMovesTheGlyphByTwo) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  const std::vector<uint32_t> plain = Draw("A", 16, 16);
  KivFontSetEffect(3);
  const std::vector<uint32_t> thick = Draw("A", 16, 16);
  // Full-coverage glyph pixels land one further right and down.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x)
      if (plain[y * 16 + x] == kWhite) {
        EXPECT_EQ(thick[(y + 1) * 16 + x + 1], kWhite) << x << "," << y;
      }
  KivTextRect r{};
  KivFontGetDrawTextRect(&r);
  EXPECT_EQ(r.left, 2);
}

TEST_F(FontTest, EscapedTagDrawsItsCharacters) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  const std::vector<uint32_t> px = Draw("A\\<br>", 40, 16);
  // "<", "b", "r", ">" are 2x2 blocks at pens 8, 12, 16, 20; box top 12 - 8 = 4, +1.
  for (int pen : {8, 12, 16, 20}) {
    EXPECT_EQ(px[5 * 40 + pen + 1], kWhite) << pen;
    EXPECT_EQ(px[6 * 40 + pen + 2], kWhite) << pen;
    EXPECT_EQ(px[7 * 40 + pen + 1], 0u) << pen;
  }
  KivTextRect r{};
  KivFontGetDrawTextRect(&r);
  EXPECT_EQ(r.left, 21);
}

TEST_F(FontTest, LineBreaksAndSpacesMoveThePen) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  std::vector<uint32_t> px = Draw("<br>A", 16, 40);
  EXPECT_EQ(px[(16 + 4) * 16 + 3], kWhite);
  px = Draw("\r\nA", 16, 50);
  EXPECT_EQ(px[(32 + 4) * 16 + 3], kWhite);
  px = Draw("<Br>A", 16, 16);
  EXPECT_EQ(px[4 * 16 + 3], kWhite);
  Draw(" ", 16, 16);
  KivTextRect r{};
  EXPECT_EQ(KivFontGetDrawTextRect(&r), 8);
  EXPECT_EQ(r.right - r.left, 8);
  Draw("\x81\x40", 32, 16);
  EXPECT_EQ(KivFontGetDrawTextRect(&r), 16);
  // An empty glyph is neither drawn nor advanced over.
  px = Draw("eA", 16, 16);
  EXPECT_EQ(px[4 * 16 + 3], kWhite);
}

TEST_F(FontTest, SheetGlyphsAndTheSolidSquare) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  // No sheet: a solid square of the font size, reported.
  std::vector<uint32_t> px = Draw("%3", 20, 20);
  EXPECT_EQ(px[1 * 20 + 1], kWhite);
  // A sheet of 10 cells of 8: "%2" takes cell 2 (bytes 47 -> coverage 12 -> alpha 47), scaled x2.
  Write("sheet.tga", Sheet(8, 10));
  ASSERT_EQ(KivExFontLoad("sheet.tga"), 1);
  px = Draw("%2", 20, 20);
  EXPECT_EQ(px[5 * 20 + 5], 0x2FFFFFFFu);
  // "%12" is past the 10 cells: a solid square, advancing by the size.
  px = Draw("%12A", 40, 20);
  EXPECT_EQ(px[5 * 20 * 2 + 5], kWhite);
  KivTextRect r{};
  KivFontGetDrawTextRect(&r);
  EXPECT_EQ(r.left, 17) << "'A' follows at pen 16";
  EXPECT_EQ(Measure("%12").width, 16 + 2 + 3);
  // A damaged sheet is refused and the old one stays.
  std::vector<uint8_t> bad = Sheet(8, 10);
  bad.resize(100);
  Write("bad.tga", bad);
  EXPECT_EQ(KivExFontLoad("bad.tga"), 0);
  EXPECT_EQ(KivExFontLoad("missing.tga"), 0);
  px = Draw("%2", 20, 20);
  EXPECT_EQ(px[5 * 20 + 5], 0x2FFFFFFFu);
}

TEST_F(FontTest, PreRenderedFontSelectionAndScaling) {
  Write("f16.dat", kivfont::Mini(16, 12));
  Write("f32.dat", kivfont::Mini(32, 24));
  ASSERT_EQ(KivFontLoad("f16.dat"), 1);
  ASSERT_EQ(KivFontOrgSetLoad("f32.dat"), 1);
  EXPECT_EQ(KivFontLoad("f16.dat"), 1) << "already loaded";
  EXPECT_EQ(KivFontLoad("nothing.dat"), 0);
  ASSERT_EQ(KivFontSetType(4), 1);
  struct Case {
    int size, line, ascent;
  } cases[] = {{16, 16, 12}, {12, 12, 9}, {24, 24, 18}, {32, 32, 24}, {8, 8, 6}, {64, 64, 48}};
  for (const Case& c : cases) {
    KivFontSetFontSize(c.size);
    KivFontBegin();
    EXPECT_EQ(KivFontOpened().lineHeight, c.line) << c.size;
    EXPECT_EQ(KivFontOpened().ascent, c.ascent) << c.size;
    KivFontEnd();
  }
  // Size 12 scales the 16 font by 0.75: 'A' (4 wide, pitch 4, 6 rows) becomes 3 x 4,
  // origin (0 -> 1 rule not needed: int(0.75) = 0 -> 1, int(7.5) = 7), advance int(6) = 6.
  KivFontSetFontSize(12);
  KivFontBegin();
  KivGlyphView g;
  ASSERT_TRUE(KivFontGlyph('A', &g));
  EXPECT_EQ(g.boxW, 3);
  EXPECT_EQ(g.rows, 4);
  EXPECT_EQ(g.pitch, 4);
  EXPECT_EQ(g.originX, 1);  // int(0.75) is 0, which becomes 1
  EXPECT_EQ(g.originY, 7);
  EXPECT_EQ(g.cellIncX, 6);
  KivFontEnd();
  EXPECT_EQ(Measure("AA").width, 6 + 6 + 3);
  KivFontUnload();
  EXPECT_EQ(KivFontGetType(), 4) << "the type stays";
  EXPECT_EQ(KivFontSetType(4), 0) << "but cannot be set again until a font is loaded";
}

TEST_F(FontTest, TypeFourWithoutFontsReportsAndDrawsNothing) {
  UseMini();
  KivFontUnload();
  EXPECT_EQ(KivFontSetType(4), 0);
  KivFontSetFontSize(20);
  const std::vector<uint32_t> px = Draw("AB", 16, 16);
  for (uint32_t v : px) EXPECT_EQ(v, 0u);
  EXPECT_EQ(Measure("").height, 22);
}

TEST_F(FontTest, DamagedFontFilesAreSafe) {
  // Too short, a bad height, offsets past the end, byte counts past the end.
  EXPECT_EQ(KivDatCheck(nullptr, 0), false);
  std::vector<uint8_t> d = kivfont::Mini();
  Write("short.dat", std::vector<uint8_t>(d.begin(), d.begin() + 1000));
  EXPECT_EQ(KivFontLoad("short.dat"), 0);
  std::vector<uint8_t> zero = d;
  std::memset(zero.data() + zero.size() - 56, 0, 4);
  Write("zero.dat", zero);
  EXPECT_EQ(KivFontLoad("zero.dat"), 0);
  std::vector<uint8_t> bad = d;
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bad[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4 * 'A', 0x7FFFFFF0u);                               // offset past the end
  put(4 * 'B', static_cast<uint32_t>(bad.size() - 60));    // a record over the metrics
  const uint32_t at = bad[4 * 'C'] | bad[4 * 'C' + 1] << 8 | bad[4 * 'C' + 2] << 16 | bad[4 * 'C' + 3] << 24;
  put(at + 20, 0x10000000u);                                // byte count past the end
  put(at + 4, 0x0FFFFFFFu);                                 // a huge box
  Write("bad.dat", bad);
  ASSERT_EQ(KivFontLoad("bad.dat"), 1);
  ASSERT_EQ(KivFontSetType(4), 1);
  KivFontSetFontSize(16);
  std::vector<uint32_t> px = Draw("ABC", 16, 16);
  for (uint32_t v : px) EXPECT_EQ(v, 0u);
  KivFontSetFontSize(40);  // scaled glyphs take the same checks
  px = Draw("ABC", 16, 16);
  for (uint32_t v : px) EXPECT_EQ(v, 0u);
}

TEST_F(FontTest, NothingIsWrittenOutsideTheBuffer) {
  UseMini();
  KivFontSetColor(0xFFFFFFFFu, 0xFF0000FFu);
  for (int effect = 0; effect <= 3; ++effect) {
    KivFontSetEffect(effect);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-5, -9}, {-3, 0}, {4, 5}, {6, -10}, {-100, -100}, {100, 100}}) {
      // An 8 x 8 window inside a guarded buffer of 12 x 12 (rows of 8 at offset 2 rows).
      std::vector<uint32_t> all(8 * 12, 0xDEADBEEFu);
      uint32_t* win = all.data() + 2 * 8;
      std::fill(win, win + 64, 0u);
      KivFontDrawText(win, "A\x82\x60%1B", x, y, 8, 8);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(all[i], 0xDEADBEEFu) << effect << " before";
      for (int i = 16 + 64; i < 96; ++i) EXPECT_EQ(all[i], 0xDEADBEEFu) << effect << " after";
    }
  }
}

TEST_F(FontTest, ClippedGlyphsMatchUnclippedOnes) {
  // A glyph cut by the buffer's edge takes the checked path; the same glyph
  // wholly inside takes the unchecked one. Shifted by 10, the pixels agree.
  KivFontSetType(3);
  KivFontSetFontSize(20);
  KivFontSetColor(0x80FFEEDDu, 0x40102030u);
  for (int effect = 0; effect <= 3; ++effect) {
    KivFontSetEffect(effect);
    const std::vector<uint32_t> a = Draw("\x8a\xbfKiv\x82\xa0", 80, 30, -5, 3, 0x20304050u);
    const std::vector<uint32_t> b = Draw("\x8a\xbfKiv\x82\xa0", 90, 30, 5, 3, 0x20304050u);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 80; ++x) ASSERT_EQ(a[y * 80 + x], b[y * 90 + x + 10]) << effect << " " << x << "," << y;
  }
}

// The system faces: IPA Gothic and Mincho through fontconfig.
TEST_F(FontTest, SystemFaceMetrics) {
  KivFontSetType(0);
  KivFontSetFontSize(24);
  KivTextSize s = Measure("\x82\x60\x82\x61");  // "ＡＢ"
  EXPECT_EQ(s.width, 51);
  EXPECT_EQ(s.height, 26);
  s = Measure("AB");
  EXPECT_EQ(s.width, 27);
  EXPECT_EQ(s.height, 26);
  KivFontSetType(1);  // bold: one more per glyph
  EXPECT_EQ(Measure("AB").width, 29);
  EXPECT_EQ(Measure("\x82\xa0").width, 28);  // "あ"
  for (int type = 0; type < 4; ++type) {
    KivFontSetType(type);
    for (int size : {12, 16, 24, 32}) {
      KivFontSetFontSize(size);
      EXPECT_EQ(Measure("").height, size + 2);
      EXPECT_EQ(Measure("\x88\x9f").width, size + (type == 1) + 3) << "亜, type " << type << " size " << size;
    }
  }
}

TEST_F(FontTest, SystemFaceInkStaysInTheCell) {
  KivFontSetType(0);
  KivFontSetFontSize(24);
  KivFontSetColor(0x00FFFFFFu, 0x00000000u);
  // "漢" drawn at (10, 10): every inked pixel lies within the cell + 1 (effect 0).
  std::vector<uint32_t> plain = Draw("\x8a\xbf", 64, 64, 10, 10);
  int inked = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (plain[y * 64 + x] >> 24) {
        ++inked;
        EXPECT_TRUE(x >= 10 && x <= 10 + 24 && y >= 10 && y <= 10 + 24) << x << "," << y;
      }
  EXPECT_GT(inked, 60);
  KivTextRect r{};
  KivFontGetDrawTextRect(&r);
  EXPECT_EQ(r.left, 11);
  EXPECT_EQ(r.right, 11 + 24);
  // The outline covers more pixels; the shadow's ink reaches one pixel further right and down.
  KivFontSetEffect(1);
  std::vector<uint32_t> outline = Draw("\x8a\xbf", 64, 64, 10, 10);
  int outlined = 0;
  for (uint32_t v : outline) outlined += (v >> 24) != 0;
  EXPECT_GT(outlined, inked);
  KivFontSetEffect(2);
  std::vector<uint32_t> shadow = Draw("\x8a\xbf", 64, 64, 10, 10);
  int maxPlain = 0, maxShadow = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (plain[y * 64 + x] >> 24) maxPlain = std::max(maxPlain, x + y);
      if (shadow[y * 64 + x] >> 24) maxShadow = std::max(maxShadow, x + y);
    }
  EXPECT_EQ(maxShadow, maxPlain + 2);
}

TEST_F(FontTest, GlyphCacheGivesTheSamePixels) {
  KivFontSetType(2);
  KivFontSetFontSize(20);
  KivFontSetEffect(1);
  KivFontCacheClear();
  const std::vector<uint32_t> a = Draw("Kiv \x82\xa0\x82\xa2", 128, 32);
  EXPECT_GT(KivFontCacheSize(), 0u);
  const std::vector<uint32_t> b = Draw("Kiv \x82\xa0\x82\xa2", 128, 32);
  KivFontCacheEnable(false);
  const std::vector<uint32_t> c = Draw("Kiv \x82\xa0\x82\xa2", 128, 32);
  KivFontCacheEnable(true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  // A full cache drops the least recently used glyphs and stays at its limit;
  // what it renders again is the same.
  KivFontBegin();
  KivGlyphView g;
  for (uint32_t c = 0x889F; KivFontCacheSize() < kKivFontCacheLimit; ++c) KivFontGlyph(c, &g);
  for (uint32_t c = 0x20; c < 0x7F; ++c) KivFontGlyph(c, &g);
  KivFontEnd();
  EXPECT_EQ(KivFontCacheSize(), kKivFontCacheLimit);
  EXPECT_EQ(Draw("Kiv \x82\xa0\x82\xa2", 128, 32), a);
}

TEST_F(FontTest, DatFromFaceDrawsLikeTheFace) {
  std::vector<uint8_t> dat;
  ASSERT_TRUE(KivDatFromFace(0, 20, {'A', 'g', 0x82a0}, &dat));
  Write("ipa20.dat", dat);
  KivFontSetType(0);
  KivFontSetFontSize(20);
  KivFontSetColor(0x00FFFFFFu, 0x000000FFu);
  KivFontSetEffect(3);
  const std::vector<uint32_t> face = Draw("Ag\x82\xa0", 80, 32);
  ASSERT_EQ(KivFontLoad("ipa20.dat"), 1);
  ASSERT_EQ(KivFontSetType(4), 1);
  const std::vector<uint32_t> dat4 = Draw("Ag\x82\xa0", 80, 32);
  EXPECT_EQ(face, dat4);
}

}  // namespace
