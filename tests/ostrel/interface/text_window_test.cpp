// The message window's pieces on their own: expansion, layout with a synthetic font (every glyph
// a filled square of the font size), the reveal keys and their apply, the wait times, and the
// save block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ostrel/engine/command.h"
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"

namespace {

// ---- a synthetic font: glyph = size x size square of alpha 255 ---------------------------------
int gSize = 24;
// Rectangle of the last glyph FakeDraw painted, which FakeRect hands back. It means something only
// while gHasRect is set; SetUp clears the flag and leaves the rectangle itself as it was.
KivTextRect gLast{};
bool gHasRect = false;
int gDraws = 0;

// The size is kept in a global that FakeDraw, FakeMeasure and FakeGetSize read, so a size tag met
// by the layout changes the glyphs drawn after it.
int FakeSetSize(int size) {
  gSize = size;
  return 1;
}
uint16_t FakeGetSize() { return uint16_t(gSize); }
int FakeOne() { return 1; }
uint16_t FakeZero() { return 0; }
int FakeStep(int) { return 0; }
// Paints a gSize square with its top left corner at (x, y). The bounds test clips the writes to
// the surface, because layouts here may run past its edge, as the tips test does with a box 4,000
// wide on a 512-pixel surface.
int FakeDraw(uint32_t* px, const char*, int32_t x, int32_t y, int32_t w, int32_t h) {
  gDraws++;
  for (int32_t i = y; i < y + gSize; i++)
    for (int32_t j = x; j < x + gSize; j++)
      if (i >= 0 && j >= 0 && i < h && j < w) px[size_t(i) * size_t(w) + size_t(j)] = 0xFFFFFFFFu;
  // The rectangle is recorded unclipped, so a test sees where the layout put the glyph even when
  // part of it fell outside the surface.
  gLast = KivTextRect{x, y, x + gSize, y + gSize, gSize};
  gHasRect = true;
  return 1;
}
// At size 24 this reports 15 x 26 while FakeDraw paints 24 x 24. The measured and the drawn size
// are therefore distinguishable in the positions a test reads back.
int FakeMeasure(const char*, KivTextSize* s) {
  s->width = gSize / 2 + 3;
  s->height = gSize + 2;
  return 1;
}
int FakeHasRect() { return gHasRect ? 1 : 0; }
int32_t FakeRect(KivTextRect* r) {
  *r = gLast;
  return 1;
}

// Owns one AdvTaskData on the heap; ctx and s point into it. The engine also holds the raw pointer
// through AdvSetTaskData, so TearDown has to take it back before td is destroyed.
struct TextWindowTest : ::testing::Test {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvContext* ctx = nullptr;
  AdvScript* s = nullptr;

  void SetUp() override {
    // Unbinding comes before the fakes are installed, so that functions bound by an earlier test
    // do not stay in gKiv. A test that needs further fakes adds them after this SetUp.
    AdvKivUnbind();
    gKiv.KivFontSetFontSize = &FakeSetSize;
    gKiv.KivFontGetFontSize = &FakeGetSize;
    gKiv.KivFontBegin = &FakeOne;
    gKiv.KivFontEnd = &FakeOne;
    gKiv.KivFontGetEffect = &FakeZero;
    gKiv.KivDrawTextStepX = &FakeStep;
    gKiv.KivFontDrawText = &FakeDraw;
    gKiv.KivFontGetSize = &FakeMeasure;
    gKiv.KivFontHasDrawTextRect = &FakeHasRect;
    gKiv.KivFontGetDrawTextRect = &FakeRect;
    gSize = 24;
    gDraws = 0;
    gHasRect = false;
    ctx = &td->context;
    // Attached with a null host, so these tests have no clock. ClickWaitTest attaches the same
    // script again with a host of its own.
    AdvVmAttach(&ctx->script, ctx, nullptr);
    s = AdvScriptOf(ctx);
    AdvSetTaskData(td.get());
    td->system.textSpeed = 50;
    td->system.autoSpeed = 50;
    // Both settings objects are process-wide and returned by reference. Tests change them
    // (widthOffset to -1, type to 1) without putting them back, so each test has to start from
    // fresh values.
    AdvTextLayoutOf() = AdvTextLayoutSettings{};
    AdvRevealSettingsOf() = AdvRevealSettings{};
    AdvTextReset(ctx);
  }
  void TearDown() override {
    // The reset runs first, while gKiv is still bound, because it releases the window's sprites
    // through KivSpriteRelease. After AdvKivUnbind that call would no longer reach FakeRelease.
    AdvTextReset(ctx);
    AdvSetTaskData(nullptr);
    AdvVmResetStatics();
    AdvKivUnbind();
  }

  // The capacity counts the terminating zero. The returned length must equal strlen of the buffer,
  // which also shows that the output is terminated when it was cut short.
  std::string Expand(const std::string& in, size_t cap = kAdvTextBytes) {
    std::vector<char> out(cap);
    size_t n = AdvTextExpand(ctx, out.data(), cap, in.c_str());
    EXPECT_EQ(n, std::strlen(out.data()));
    return std::string(out.data(), n);
  }
};

// Numbers expand to full-width Shift_JIS digits of two bytes each: -45 in user word 3 becomes the
// minus 81 7C, then 82 53 and 82 54. The letter m reads the script's user memory and f its system
// memory.
TEST_F(TextWindowTest, ExpansionOfNamesAndMemoryFields) {
  s->user[3] = -45;
  s->system[12] = 1200;
  // The player name is counted, not terminated: four bytes are copied without a zero and length
  // says how many of them count.
  std::memcpy(ctx->playerName.name, "\x83\x7E\x83\x69", 4);
  ctx->playerName.length = 4;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&m[3]", "\x81\x7C\x82\x53\x82\x54"},
      {"&f[12]", "\x82\x50\x82\x51\x82\x4F\x82\x4F"},
      {"a&m[3]b&q[0]c", "a\x81\x7C\x82\x53\x82\x54" "b\x81\x7C\x82\x53\x82\x54" "c"},  // other letters repeat
      {"/n\x82\xCD", "\x83\x7E\x83\x69\x82\xCD"},
      {"<c#FF0000>/n</c>", "<c#FF0000>\x83\x7E\x83\x69</c>"},
      {"&m[99999]", "\x82\x4F"},  // outside the memory: 0 (logged)
      {"&t[4096]x", "\x82\x4Fx"},
      {"\x82\xCD", "\x82\xCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
}

TEST_F(TextWindowTest, ExpansionStopsAtItsBufferOnAUnitBoundary) {
  std::string in;
  for (int i = 0; i < 3000; i++) in += "\x82\xA0";  // 6,000 bytes of double-byte characters
  std::string out = Expand(in);
  EXPECT_EQ(out.size(), 4094u);  // never half a character
  // Each field expands to a sign and ten digits, 22 bytes. Two fit in the 64-byte buffer and a
  // third would reach 66. The result has to stay below 64 for the terminator and even because each
  // unit is two bytes.
  s->user[0] = -1234567890;
  std::string fields;
  for (int i = 0; i < 400; i++) fields += "&m[0]";
  out = Expand(fields, 64);
  EXPECT_LT(out.size(), 64u);
  EXPECT_EQ(out.size() % 2, 0u);
  EXPECT_EQ(Expand("<unterminated tag"), "<unterminated tag");
}

// A zeroed picture in rows of w pixels, so a pixel the layout never touched reads 0.
struct Surface {
  int32_t w, h;
  std::vector<uint32_t> px;
  Surface(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
};

// Lays text out at size 24 and returns the reveal length. The glyph rectangles are appended to the
// vector, so a test that draws twice clears it in between. Without a reveal buffer no keys are
// written.
int32_t Draw(AdvScript* s, const std::string& text, Surface& sf, int32_t boxW, int32_t boxH,
             std::vector<AdvGlyphRect>* rects, AdvRevealBuffer* reveal = nullptr, int32_t rubyHeight = 0) {
  AdvTextDrawArgs a;
  a.pixels = sf.px.data();
  a.surfaceWidth = sf.w;
  a.surfaceHeight = sf.h;
  a.boxWidth = boxW;
  a.boxHeight = boxH;
  a.fontSize = 24;
  a.rubyHeight = rubyHeight;
  a.current = rects;
  a.reveal = reveal;
  // An empty list stands for no glyphs shown earlier. It is static because the arguments hold its
  // address, not a copy.
  static const std::vector<AdvGlyphRect> none;
  a.shown = &none;
  return AdvTextDrawPixels(s, text.c_str(), a);
}

TEST_F(TextWindowTest, LayoutKeepsLineStartForbiddenCharactersOnTheLine) {
  // Four characters of 24 px in a box of 72: the fourth starts at 72 (x + spacing >= box width)
  // and breaks the line, unless it is the ideographic full stop that still fits within one size.
  const std::string three = "\x82\xA0\x82\xA0\x82\xA0";
  // The fourth character starts at 72 in a box of 72. The full stop may stay because 24 + 72 = 96
  // does not exceed 72 + 24, whereas an ordinary character has no such allowance and goes to a
  // second line.
  for (auto [last, wantLines] : {std::pair<std::string, int>{"\x82\xA0", 2}, {"\x81\x42", 1}}) {
    Surface sf(256, 128);
    std::vector<AdvGlyphRect> rects;
    Draw(s, three + last, sf, 72, 120, &rects);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[3].top == 0 ? 1 : 2, wantLines);
  }
  // One pixel narrower than the allowance: the full stop moves too (w - 0 + x <= box + size).
  AdvTextLayoutOf().widthOffset = -1;
  // With the offset at -1 the sum becomes 24 + 1 + 72 = 97 against 96, so the same full stop
  // breaks the line. Together with the loop above this pins the comparison to the exact pixel.
  Surface sf(256, 128);
  std::vector<AdvGlyphRect> rects;
  Draw(s, three + "\x81\x42", sf, 72, 120, &rects);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_GT(rects[3].top, 0);
}

TEST_F(TextWindowTest, LayoutStopsAtTheBoxHeightAndTheRevealLengthCoversWhatWasDrawn) {
  std::string text;
  for (int i = 0; i < 8; i++) text += std::string(i ? "<br>" : "") + "\x82\xA0\x82\xA0";
  Surface sf(256, 256);
  std::vector<AdvGlyphRect> rects;
  AdvRevealBuffer rb;
  AdvRevealAlloc(rb, 100, 7 * 24, 24);
  // The text has eight lines of two characters and the box is 7 * 24 = 168 high, so the eighth
  // line is dropped without being drawn or recorded.
  const int32_t length = Draw(s, text, sf, 100, 7 * 24, &rects, &rb);
  EXPECT_EQ(rects.size(), 14u);  // 7 lines of 2
  // In the row mode a key is the band number times the columns plus the column. The last drawn
  // line is band 6 and ends at column 48; the further 64 let the fade ramp run past that last key.
  EXPECT_EQ(length, 6 * rb.columns + 48 + 64);
  AdvRevealSettingsOf().type = 1;  // glyph modes: the sum of the widths
  rects.clear();
  // Here the length no longer depends on lines or columns: 14 glyphs of 24 give 336, and the
  // ramp's 64 make it 400.
  EXPECT_EQ(Draw(s, text, sf, 100, 7 * 24, &rects, &rb), 14 * 24 + 64);
}

TEST_F(TextWindowTest, LayoutSizeAndTagsWithoutTheirEnd) {
  Surface sf(512, 256);
  std::vector<AdvGlyphRect> rects;
  // A larger size raises the line advance for the rest of the text, also after </s>.
  Draw(s, "\x82\xA0<s40>\x82\xA0</s><br>\x82\xA0", sf, 400, 200, &rects);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[2].top, 40);
  // A tag without ">" ends the text; a ruby without its end is logged and drawn plain.
  rects.clear();
  Draw(s, "\x82\xA0<c#FF00", sf, 400, 200, &rects);
  EXPECT_EQ(rects.size(), 1u);
  rects.clear();
  Draw(s, "<rabc>\x82\xA0", sf, 400, 200, &rects);
  EXPECT_EQ(rects.size(), 1u);
}

// In the first case the width reaches 48 after two glyphs and the third is still counted, hence
// 72. In the second the third glyph is a comma, which may pass the limit, so the measure takes one
// more glyph and gives 96. Single-byte letters count half the size: "ab", a break and one full
// glyph give 12 + 12 + 24 = 48.
TEST_F(TextWindowTest, CentreMeasureTakesSizeTagsAndTheLineStartRule) {
  struct Case {
    const char* text;
    int32_t limit, w, h;
  } cases[] = {
      {"\x82\xA0\x82\xA0\x82\xA0\x82\xA0", 48, 72, 24},          // ends at the unit past the limit
      {"\x82\xA0\x82\xA0\x81\x41\x82\xA0", 48, 96, 24},          // a comma may pass it by one size
      {"\x82\xA0<s40>\x82\xA0</s>\x82\xA0", 400, 104, 40},      // the size tag holds to the end
      {"ab<br>\x82\xA0", 400, 48, 24},                          // a line break does not end it
      {"%12345678\x82\xA0", 400, 48, 24},                       // an over-long glyph counts once
  };
  for (const Case& c : cases) {
    // Both outputs start at -1, a value the measure does not produce here, so an output left
    // unwritten fails the comparison.
    int32_t w = -1, h = -1;
    AdvTextCenterMeasure(s, c.text, 24, c.limit, &w, &h);
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
}

// Two glyphs of 24 in a 400 x 200 box start at (176, 88). A ruby height of 10 raises the top by 10
// + 11 to 67. One glyph of 40 starts at (180, 80), and the 16 pixels it has over the base size are
// added to the band.
TEST_F(TextWindowTest, CentreTagCentresAcrossAndDown) {
  struct Case {
    const char* text;
    int32_t ruby, left, top, band;
  } cases[] = {
      {"<center>\x82\xA0\x82\xA0", 0, (400 - 48) / 2, (200 - 24) / 2, 200},
      {"<center>\x82\xA0\x82\xA0", 10, (400 - 48) / 2, (200 - 24) / 2 - 10 - 11, 200},
      {"<center><s40>\x82\xA0", 0, (400 - 40) / 2, (200 - 40) / 2, 200 + 16},  // the larger size adds to it
  };
  for (const Case& c : cases) {
    Surface sf(512, 256);
    std::vector<AdvGlyphRect> rects;
    AdvRevealBuffer rb;
    // The buffer is allocated with a band of 24. The draw has to enlarge it to the box height when
    // it meets the centre tag, otherwise the centred text would be revealed in several bands.
    AdvRevealAlloc(rb, 400, 200, 24);
    Draw(s, c.text, sf, 400, 200, &rects, &rb, c.ruby);
    ASSERT_FALSE(rects.empty()) << c.text;
    EXPECT_EQ(rects[0].left, c.left) << c.text;
    EXPECT_EQ(rects[0].top, c.top) << c.text << " ruby " << c.ruby;
    EXPECT_EQ(rb.bandHeight, c.band) << "the reveal's band is the whole box";
  }
}

// A global, because the binding takes a plain function pointer that cannot carry state. The test
// changes it between measures and sets it back to 0.
int gFontType = 0;
uint16_t FakeGetType() { return uint16_t(gFontType); }

// At size 12, type 0 adds 6 for a single byte and 12 for a double-byte character, so "abc" is 18.
// The same "abc" measures 12 under type 2, and the mixed pair drops from 18 to 12 under type 1.
TEST_F(TextWindowTest, MeasureFollowsTheFontType) {
  gKiv.KivFontGetType = &FakeGetType;
  struct Case {
    int type;
    const char* text;
    int32_t w;
  } cases[] = {
      {0, "abc", 3 * 6}, {2, "abc", 12}, {3, "\x82\xA0\x82\xA0", 24}, {0, "\x82\xA0" "a", 12 + 6}, {1, "\x82\xA0" "a", 12},
  };
  for (const Case& c : cases) {
    gFontType = c.type;
    EXPECT_EQ(AdvTextMeasure(c.text, std::strlen(c.text), 12), c.w) << c.type << " " << c.text;
  }
  gFontType = 0;
}

TEST_F(TextWindowTest, WaitLengths) {
  // The length is divided by the font size in integers before it is multiplied by the speed: 1000
  // / 24 = 41, and 41 * 30 = 1230. Multiplying first would give 1250.
  EXPECT_EQ(AdvTextRevealWaitLength(1000, 24, 30), 1230);
  // Progress runs to the length plus the ramp's 64: 1064 * 615 / 1230 = 532. Elapsed time past the
  // wait is held at the end value 1064, and a wait of 0 goes straight to the end.
  EXPECT_EQ(AdvRevealProgress(1000, 615, 1230), 532);
  EXPECT_EQ(AdvRevealProgress(1000, 5000, 1230), 1064);
  EXPECT_EQ(AdvRevealProgress(10, 0, 0), 74);  // nothing to time: shown at once
  // Auto mode divides by font size plus spacing and adds 500: 300 / 26 = 11, 11 * 50 + 500 = 1050.
  // Where size and spacing cancel to 0, the next line expects a divisor of 1; ClickWaitTest relies
  // on the same 1050.
  EXPECT_EQ(AdvTextAutoWaitLength(300, 24, 2, 50), 1050);
  EXPECT_EQ(AdvTextAutoWaitLength(300, 24, -24, 50), 300 * 50 + 500);  // no division by zero
  EXPECT_EQ(AdvTextRevealWaitLength(300, 0, 50), 300 * 50);
}

TEST_F(TextWindowTest, RevealApplyRule) {
  AdvRevealBuffer b;
  AdvRevealAlloc(b, 120, 1, 1);  // columns 128, one row: key = column
  std::vector<uint32_t> px(128, 0xFF123456u);
  // Preparing moves each pixel's alpha into the buffer and leaves the colour on the surface with
  // alpha 0. The apply step later writes alpha only, from the saved value.
  AdvRevealPrepareSurface(b, px.data(), 128, 1, {}, {}, 0);
  for (uint32_t p : px) ASSERT_EQ(p, 0x00123456u);
  // At t = 100 the columns below E get their full saved alpha, and those from E up to t a share of
  // (E - k + 64) / 64. Column 68 gets 32 / 64, which is 127, and column 99 gets 1 / 64, which is
  // 3.
  AdvRevealApplySurface(b, px.data(), 128, 1, 100, 1, true);  // E = 36
  EXPECT_EQ(px[0] >> 24, 255u);
  EXPECT_EQ(px[35] >> 24, 255u);
  EXPECT_EQ(px[68] >> 24, (255u * 32) >> 6);  // k = t - 32
  EXPECT_EQ(px[99] >> 24, 255u >> 6);
  EXPECT_EQ(px[100] >> 24, 0u);
  EXPECT_EQ(px[68] & 0xFFFFFFu, 0x123456u);
  // A full pass at the same t rewrites pixels that are already partly shown: column 99 goes from 3
  // to 255. This works without a new prepare because the saved alpha stays in the buffer.
  AdvRevealApplySurface(b, px.data(), 128, 1, 100, 0, true);  // fade off: full alpha below t
  EXPECT_EQ(px[99] >> 24, 255u);
}

TEST_F(TextWindowTest, RevealOnlyTouchesTheSurfaceAndTheIncrementalPassMatchesTheFullOne) {
  // A wide box with a large font: 996 + 24 = 1020 wide, 1028 columns, a 1024 x 256 surface.
  AdvRevealBuffer inc, full;
  AdvRevealAlloc(inc, 996 + 24, 256, 30);
  AdvRevealAlloc(full, 996 + 24, 256, 30);
  // The buffer has four columns more than the surface has pixels in a row, so a pass that did not
  // clip its rows would write into the next row, and past the array on the last one.
  ASSERT_EQ(inc.columns, 1028);
  // The seed is fixed, so the pixels and the time steps are the same on each run and a mismatch
  // can be reproduced.
  std::mt19937 rng(7);
  std::vector<uint32_t> a(1024 * 256), c;
  for (uint32_t& p : a) p = rng();
  c = a;
  AdvRevealPrepareSurface(inc, a.data(), 1024, 256, {}, {}, 0);
  AdvRevealPrepareSurface(full, c.data(), 1024, 256, {}, {}, 0);
  EXPECT_EQ(a, c);
  const int32_t end = 9 * 1028 + 1020 + 64 + 64;
  // A step can be 0, so the incremental pass also meets the same t twice. The time never goes
  // back, which is the condition under which it can skip what it has already finished.
  for (int32_t t = 0; t <= end; t += int32_t(rng() % 700)) {
    AdvRevealApplySurface(inc, a.data(), 1024, 256, t, 1);
    AdvRevealApplySurface(full, c.data(), 1024, 256, t, 1, true);
    // An ASSERT, because the incremental surface builds on its earlier state: after one mismatch
    // the later comparisons would say nothing new.
    ASSERT_EQ(a, c) << "t " << t;
  }
}

TEST_F(TextWindowTest, RevealVectorAndPlainPassesGiveTheSameBytes) {
  // Every key mode, fade on and off, full and incremental passes, keys that reach 0xFFFF, rows
  // narrower than the buffer and widths that leave a tail of fewer than 8 pixels.
  struct Case {
    // The width belongs to the reveal buffer and the surface is the row length of the pixel array.
    // Surfaces of 301, 1003 and 53 are not multiples of 8. The case of 997 x 200 with a band of 1
    // has far more positions than 65,535, so its keys reach the top of 16 bits.
    int32_t type, fade, spaceskip, width, height, band, surface;
  } cases[] = {
      {0, 1, 0, 1020, 64, 30, 1024}, {0, 0, 0, 1020, 64, 30, 1024}, {0, 1, 1, 1020, 64, 30, 1024},
      {1, 1, 0, 300, 40, 20, 301},   {0, 1, 0, 997, 200, 1, 1003},  {1, 0, 0, 53, 9, 3, 53},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    AdvRevealSettingsOf() = AdvRevealSettings{c.type, c.fade, c.spaceskip};
    // One glyph is already shown and the others tile two rows beside and below it. The glyph modes
    // take their keys from these two lists.
    std::vector<AdvGlyphRect> shown{{0, 0, 24, 24}}, current;
    for (int32_t x = 24; x + 24 <= c.width; x += 24) current.push_back({x, 2, x + 24, 26});
    for (int32_t x = 0; x + 30 <= c.width; x += 30) current.push_back({x, 28, x + 30, 58});
    AdvRevealBuffer plain, vector;
    AdvRevealAlloc(plain, c.width, c.height, c.band);
    AdvRevealAlloc(vector, c.width, c.height, c.band);
    std::vector<uint32_t> a(size_t(c.surface) * size_t(c.height)), v;
    // About a third of the pixels get alpha 0, with a colour that is still random. Such pixels
    // take their own branch in the ramp, where they have to be left untouched.
    for (uint32_t& p : a) p = (rng() % 3 == 0) ? rng() & 0x00FFFFFFu : rng();
    v = a;
    AdvRevealPrepareSurface(plain, a.data(), c.surface, c.height, shown, current, 0);
    AdvRevealPrepareSurface(vector, v.data(), c.surface, c.height, shown, current, 0);
    ASSERT_EQ(a, v);
    const int32_t end = c.height * plain.columns + 200;
    for (int32_t t = 0; t <= end; t += 1 + int32_t(rng() % 900)) {
      // Full and incremental passes are mixed at random, with the same choice for both forms, so
      // that switching between them must not disturb what the buffers remember.
      const bool full = rng() % 4 == 0;
      AdvRevealApplySurfaceWith(false, plain, a.data(), c.surface, c.height, t, c.fade, full);
      AdvRevealApplySurfaceWith(true, vector, v.data(), c.surface, c.height, t, c.fade, full);
      ASSERT_EQ(a, v) << "type " << c.type << " fade " << c.fade << " width " << c.width << " t " << t;
    }
    // These times lie on either side of the largest 16-bit key, with one far beyond it. An
    // implementation that compares in 16 bits has to limit t here instead of letting it wrap to a
    // small number.
    for (int32_t t : {65535, 65536, 65600, 1 << 20}) {
      // The rule itself, pixel by pixel, beside both forms.
      std::vector<uint32_t> r = a;
      // Only columns that exist in both the buffer and the surface are touched, hence the smaller
      // of the two widths.
      const int32_t E = t - 64, cols = std::min(plain.columns, c.surface);
      for (int32_t i = 0; i < c.height; i++)
        for (int32_t j = 0; j < cols; j++) {
          const int32_t k = AdvRevealKey(plain, i, j);
          const uint32_t al = plain.saved[size_t(i) * size_t(plain.columns) + size_t(j)];
          uint32_t& p = r[size_t(i) * size_t(c.surface) + size_t(j)];
          // Below E the saved alpha is written even when it is 0. Within the ramp a pixel with
          // saved alpha 0 keeps what it has, and from t upward nothing is written, which is why r
          // starts as a copy of the current surface.
          if (k < E) p = (p & 0xFFFFFFu) | al << 24;
          else if (k < t && al) p = (p & 0xFFFFFFu) | (c.fade ? (al * uint32_t(E - k + 64)) >> 6 : al) << 24;
        }
      AdvRevealApplySurfaceWith(false, plain, a.data(), c.surface, c.height, t, c.fade, true);
      AdvRevealApplySurfaceWith(true, vector, v.data(), c.surface, c.height, t, c.fade, true);
      ASSERT_EQ(a, r) << "t " << t;
      ASSERT_EQ(a, v) << "t " << t;
    }
  }
}

TEST_F(TextWindowTest, RevealGlyphModesKeepShownGlyphsVisible) {
  AdvRevealSettingsOf().type = 1;  // constant key per glyph
  AdvRevealBuffer b;
  AdvRevealAlloc(b, 120, 30, 30);
  std::vector<uint32_t> px(128 * 30, 0xFFFFFFFFu);
  std::vector<AdvGlyphRect> shown{{0, 0, 24, 24}}, current{{24, 0, 48, 24}};
  AdvRevealPrepareSurface(b, px.data(), 128, 30, shown, current, 0);
  AdvRevealApplySurface(b, px.data(), 128, 30, 1, 1, true);
  // The expected factor is 64, as if t - 64 were held at 0. Taken as -63 it would give a factor of
  // 1 and an alpha of 3, and text already on the screen would vanish when the next message starts.
  EXPECT_EQ(px[128 * 5 + 5] >> 24, 255u * 64 >> 6);  // key 0: already shown at t = 1
  // In this mode a glyph has one key for its whole square. The new glyph's key is 64, so at t = 1
  // it is hidden and at t = 200 it is past the ramp.
  EXPECT_EQ(px[128 * 5 + 30] >> 24, 0u);              // key 64: not yet
  AdvRevealApplySurface(b, px.data(), 128, 30, 200, 1, true);
  EXPECT_EQ(px[128 * 5 + 30] >> 24, 255u);
}

TEST_F(TextWindowTest, SaveBlockSizeAndRoundTrip) {
  {
    plat::ByteWriter w;
    ASSERT_TRUE(AdvTextBlockCapture(ctx, w));
    std::vector<uint8_t> buf = w.take();
    // Without a window the block is a single four-byte word, and restoring it succeeds.
    EXPECT_EQ(buf.size(), 4u);
    plat::ByteReader r(buf);
    EXPECT_TRUE(AdvTextBlockRestore(ctx, r));
  }
  ASSERT_EQ(AdvTextInit(ctx, 24, 100, 500, 997, 168, 100, 460, 10), 1);
  AdvTextWindowState& w = AdvTextWindowOf();
  std::strcpy(w.name, "\x83\x7E\x83\x69");
  std::strcpy(w.text, "hello");
  std::strcpy(w.voice, "V001");
  plat::ByteWriter w1;
  ASSERT_TRUE(AdvTextBlockCapture(ctx, w1));
  std::vector<uint8_t> first = w1.take();
  EXPECT_EQ(first.size(), 8900u);
  // The window is torn down before the restore, so whatever the second capture contains must have
  // come from the bytes.
  AdvTextReset(ctx);
  plat::ByteReader r(first);
  ASSERT_TRUE(AdvTextBlockRestore(ctx, r));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(ctx->textWindow.visible, 0);
  plat::ByteWriter w2;
  ASSERT_TRUE(AdvTextBlockCapture(ctx, w2));
  std::vector<uint8_t> second = w2.take();
  EXPECT_EQ(first, second);
  // Every cut of the block is refused and leaves the window as it was.
  for (size_t cut : {size_t(5), size_t(48), size_t(4000), size_t(8899)}) {
    // The cuts fall just after the first word, at the end of the fixed fields (48), inside the
    // large text part, and one byte before the end. A restore that changed the window while still
    // reading would show in the capture that follows.
    plat::ByteReader rc(first.data(), cut);
    EXPECT_FALSE(AdvTextBlockRestore(ctx, rc)) << cut;
    plat::ByteWriter w3;
    AdvTextBlockCapture(ctx, w3);
    EXPECT_EQ(w3.take(), first) << cut;
  }
  // A block with an icon (file number, sprite info, base block, interval) reads back as it was.
  std::vector<uint8_t> icon = first;
  // The parts before it add up to 4488. An absent base picture or icon takes just its four-byte
  // file number of 0, which is the last 4 in this sum.
  const size_t at = 4 + 4 + 4 + 36 + 4132 + 152 + 152 + 4;  // icon 0's file number
  icon[at] = 7;
  std::vector<uint8_t> record(372 + 152 + 4);
  // The pattern runs through 256 different values before it repeats, so a field read from a
  // shifted or swapped position does not match by accident.
  for (size_t i = 0; i < record.size(); i++) record[i] = uint8_t(i * 31 + 5);
  record[84 + 259] = 0;  // the sprite info's name is a terminated string
  // The offset position is the icon's placement after the text, set again by the load.
  for (size_t at : {size_t(372 + 12), size_t(372 + 112)}) std::fill(record.begin() + long(at), record.begin() + long(at + 8), 0);
  // A non-zero file number is followed at once by the 528-byte record, so the bytes go in directly
  // behind it and the later parts move back.
  icon.insert(icon.begin() + long(at + 4), record.begin(), record.end());
  ASSERT_EQ(icon.size(), 8900u + 528u);
  plat::ByteReader ri(icon);
  ASSERT_TRUE(AdvTextBlockRestore(ctx, ri));
  plat::ByteWriter wi;
  AdvTextBlockCapture(ctx, wi);
  std::vector<uint8_t> back = wi.take();
  ASSERT_EQ(back.size(), icon.size());
  for (size_t i = 0; i < back.size(); i++) ASSERT_EQ(back[i], icon[i]) << "byte " << i;
  AdvTextReset(ctx);
  plat::ByteReader rf(first);
  ASSERT_TRUE(AdvTextBlockRestore(ctx, rf));

  std::vector<uint8_t> bad = first;
  // The font size is a little-endian word at offset 12. It is the divisor in the wait lengths, and
  // a block holding 0 is refused.
  bad[12] = 0;  // font size 0
  bad[13] = bad[14] = bad[15] = 0;
  plat::ByteReader rb(bad);
  EXPECT_FALSE(AdvTextBlockRestore(ctx, rb));
}

// ---- tips words --------------------------------------------------------------------------------

int32_t DrawTips(AdvScript* s, const std::string& text, int32_t boxW) {
  // The same call as Draw but with tips recording on and no reveal. The surface stays 512 wide
  // whatever the box is; positions beyond it are still laid out and recorded.
  Surface sf(512, 128);
  std::vector<AdvGlyphRect> rects;
  AdvTextDrawArgs a;
  a.pixels = sf.px.data();
  a.surfaceWidth = sf.w;
  a.surfaceHeight = sf.h;
  a.boxWidth = boxW;
  a.boxHeight = 120;
  a.fontSize = 24;
  a.current = &rects;
  a.tips = true;
  return AdvTextDrawPixels(s, text.c_str(), a);
}

TEST_F(TextWindowTest, TipsWordsAreRecordedWithTheirPlaceAlsoAcrossALineBreak) {
  AdvTipsOf() = AdvTipsBlock{};
  // "前" then a word of two characters: it starts at 24 and ends at 72 on the first line.
  DrawTips(s, "\x91\x4F<d3>\x8C\xEA\x8B\xE5</d>\x8C\xE3", 400);
  // A reference to the one process-wide table. Assigning a fresh block to AdvTipsOf() further down
  // clears this same object, so t stays valid for the whole test.
  const AdvTipsBlock& t = AdvTipsOf();
  ASSERT_EQ(t.count, 1);
  const AdvTipsEntry& e = t.entries[0];
  EXPECT_EQ(e.number, 3);
  EXPECT_EQ(e.wrapped, 0);
  EXPECT_EQ(e.startX, 24);
  EXPECT_EQ(e.startY, 0);
  EXPECT_EQ(e.endX, 72);
  EXPECT_EQ(e.endY, 24);
  EXPECT_STREQ(e.word, "\x8C\xEA\x8B\xE5");
  EXPECT_EQ(t.beginArmed, 1);
  EXPECT_EQ(t.endArmed, 1);
  // Three characters in a box of 96, then a word of three: it breaks after its first one.
  DrawTips(s, "\x88\xEA\x93\xF1\x8E\x4F<d>\x8E\x6C\x8C\xDC\x98\x5A</d>", 96);
  ASSERT_EQ(t.count, 2);
  const AdvTipsEntry& w = t.entries[1];
  // A tag without a number records -1. The three characters before it fill 72 of the box's 96, so
  // one character of the word fits at 72 to 96 and the other two go to the second line, at 0 to
  // 48.
  EXPECT_EQ(w.number, -1);
  EXPECT_EQ(w.wrapped, 1);
  EXPECT_EQ(w.startX, 72);
  EXPECT_EQ(w.endX, 96);
  EXPECT_EQ(w.endY, 24);
  EXPECT_EQ(w.secondX, 0);
  EXPECT_EQ(w.secondY, 24);
  EXPECT_EQ(w.secondEndX, 48);
  EXPECT_EQ(w.secondEndY, 48);
  EXPECT_STREQ(w.first, "\x8E\x6C");
  EXPECT_STREQ(w.second, "\x8C\xDC\x98\x5A");
  EXPECT_STREQ(w.word, "\x8E\x6C\x8C\xDC\x98\x5A");
  // Entries 0-30 in turn: after 31 words the next goes to entry 0 and the count is 1.
  AdvTipsOf() = AdvTipsBlock{};
  std::string many;
  for (int i = 0; i < 31; i++) many += "<d" + std::to_string(i) + ">a</d>";
  DrawTips(s, many, 4000);
  EXPECT_EQ(t.count, 31);
  DrawTips(s, "<d99>b</d>", 400);
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.entries[0].number, 99);
  EXPECT_EQ(t.entries[30].number, 30);
  // A layout without tips recording (the backlog page's) leaves the table alone.
  Surface sf(256, 64);
  AdvTextDrawArgs a;
  a.pixels = sf.px.data();
  a.surfaceWidth = sf.w;
  a.surfaceHeight = sf.h;
  a.boxWidth = 200;
  a.boxHeight = 60;
  a.tips = false;
  AdvTextDrawPixels(s, "<d7>c</d>", a);
  EXPECT_EQ(t.count, 1);
}

}  // namespace


namespace {

TEST_F(TextWindowTest, TipsCommandsReadTheTableAndTheCallsRunOnce) {
  AdvTipsOf() = AdvTipsBlock{};
  DrawTips(s, "x<d4>ab</d>", 400);
  s->resultRegister = 254;
  // Runs one command the way the script would. The arguments are pushed in reverse so that the
  // first one is popped first, and the result register is set to -7 beforehand so that a command
  // which leaves it alone can be told from one that returns 0.
  auto call = [&](AdvCommandHandler cmd, std::vector<int32_t> args) {
    s->regs.r[254] = -7;
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(s, *it);
    const int r = AdvCommandRunHandler(ctx, cmd);
    return std::make_pair(r, s->regs.r[254]);
  };
  EXPECT_EQ(call(AdvCmd_tips_get_count, {}).second, 0);  // count 1 -> 0
  struct P {
    int32_t param, value;
  } params[] = {{0, 4}, {1, 15}, {3, 63}, {4, 24}, {9, 0}, {10, 24}, {11, 24}, {12, 0}, {21, 0}, {-1, 0}};
  for (const P& p : params) EXPECT_EQ(call(AdvCmd_tips_get_param, {0, p.param}).second, p.value) << p.param;
  EXPECT_EQ(call(AdvCmd_tips_get_param, {32, 0}).first, 1);  // outside the table: 0, logged
  EXPECT_EQ(s->regs.r[254], 0);
  EXPECT_EQ(call(AdvCmd_tips_get_param, {-1, 0}).second, 0);
  EXPECT_EQ(call(AdvCmd_tips_get_str, {0, 0x10000003, 0}), std::make_pair(1, 4));
  EXPECT_STREQ(s->strings.text[3], "ab");
  // An unknown part, an entry outside the table and a destination that is not a string variable
  // each make this command fail with 0. tips_get_param differs: for a bad entry it succeeds and
  // returns 0 as the value.
  EXPECT_EQ(call(AdvCmd_tips_get_str, {0, 0x10000003, 3}).first, 0);
  EXPECT_EQ(call(AdvCmd_tips_get_str, {40, 0x10000003, 0}).first, 0);
  EXPECT_EQ(call(AdvCmd_tips_get_str, {0, 5, 0}).first, 0);
  // The search uses string variable 3, which still holds "ab" from the tips_get_str above, and
  // finds it in entry 0. A word that is not in the table gives -1.
  EXPECT_EQ(call(AdvCmd_tips_search, {0x10000003}).second, 0);
  std::strcpy(s->strings.text[3], "zz");
  EXPECT_EQ(call(AdvCmd_tips_search, {0x10000003}).second, -1);

  // The begin call: once per message, not while paused; the end call when the message ends.
  AdvTipsBlock& t = AdvTipsOf();
  t.beginLabel = 200;
  t.endLabel = 300;
  // A recognisable position: if it is still 40 after a call, no jump was made. A jump sets pc to
  // the label plus the script's label origin.
  s->vm.pc = 40;
  const uint32_t origin = s->vm.labelOrigin;
  // The command toggles the pause and returns the new state, 0 for paused and 1 for allowed. The
  // refused begin call in between does not use up the arming, as the next one still jumps.
  EXPECT_EQ(call(AdvCmd_tips_pause, {}).second, 0);  // paused
  AdvTipsCallBegin(ctx);
  EXPECT_EQ(s->vm.pc, 40u);
  EXPECT_EQ(call(AdvCmd_tips_pause, {}).second, 1);  // allowed again
  AdvTipsCallBegin(ctx);
  EXPECT_EQ(s->vm.pc, origin + 200);
  EXPECT_EQ(t.callActive, 1);
  s->vm.pc = 40;
  // The first call has disarmed the begin label, so a second one for the same message leaves pc
  // alone. The arming came from the DrawTips at the top of the test.
  AdvTipsCallBegin(ctx);
  EXPECT_EQ(s->vm.pc, 40u);
  AdvTipsCallEnd(ctx);
  EXPECT_EQ(s->vm.pc, origin + 300);
  EXPECT_EQ(t.callActive, 0);
  AdvTipsOf() = AdvTipsBlock{};
}

}  // namespace

// ---- the window's pictures in the save block, on sprites of our own ---------------------------


namespace {

// What a KivSprite pointer really points to under these fakes. The functions below cast it back,
// so a sprite made elsewhere must not be passed to them.
struct FakeSprite {
  KivSpriteInfo info{};
  std::vector<uint32_t> px;
  KivRect rect{};
};
// Creations minus releases. Tests expect 0 after AdvTextReset, which shows that the window gave
// back each sprite it made.
int gLiveSprites = 0;

KivSprite* FakeCreate(KivRenderList*, int32_t w, int32_t h, int32_t priority) {
  auto* f = new FakeSprite;
  f->info.imageWidth = w;
  f->info.imageHeight = h;
  f->info.priority = priority;
  f->info.colour = 0xFFFFFFFFu;
  f->info.scaleX = f->info.scaleY = 1.0f;
  gLiveSprites++;
  return reinterpret_cast<KivSprite*>(f);
}
int FakeRelease(KivRenderList*, KivSprite* sp) {
  delete reinterpret_cast<FakeSprite*>(sp);
  gLiveSprites--;
  return 1;
}
int FakeGetInfo(KivSprite* sp, KivSpriteInfo* info) {
  *info = reinterpret_cast<FakeSprite*>(sp)->info;
  return 1;
}
int FakeSetInfo(KivSprite* sp, const KivSpriteInfo* info) {
  reinterpret_cast<FakeSprite*>(sp)->info = *info;
  return 1;
}
int FakeView(KivSprite* sp, int v) {
  reinterpret_cast<FakeSprite*>(sp)->info.visible = v;
  return 1;
}
int FakePos(KivSprite* sp, float x, float y, float z) {
  KivSpriteInfo& i = reinterpret_cast<FakeSprite*>(sp)->info;
  i.posX = x;
  i.posY = y;
  i.posZ = z;
  return 1;
}
int FakeColour(KivSprite* sp, uint32_t c) {
  reinterpret_cast<FakeSprite*>(sp)->info.colour = c;
  return 1;
}
uint32_t* FakeLock(KivSprite* sp, int32_t* w, int32_t* h) {
  FakeSprite* f = reinterpret_cast<FakeSprite*>(sp);
  // The pixels are allocated at the first lock. A later resize to the same size keeps them, so a
  // picture survives from one lock to the next as it would in a real sprite.
  f->px.resize(size_t(f->info.imageWidth) * size_t(f->info.imageHeight));
  *w = f->info.imageWidth;
  *h = f->info.imageHeight;
  return f->px.data();
}
void* FakeUnlock(KivSprite*) { return nullptr; }
int FakeSetRect(KivSprite* sp, const KivRect* r) {
  reinterpret_cast<FakeSprite*>(sp)->rect = *r;
  return 1;
}
int FakeGetRect(KivSprite* sp, KivRect* r) {
  *r = reinterpret_cast<FakeSprite*>(sp)->rect;
  return 1;
}

// Called after SetUp and, where the window is to have pictures, before AdvTextInit, which creates
// them through these pointers. The graphic pool is reset as well, so that it does not carry
// entries over from an earlier test.
void FakeSprites() {
  gKiv.KivSpriteCreate = &FakeCreate;
  gKiv.KivSpriteRelease = &FakeRelease;
  gKiv.KivSpriteGetInfo = &FakeGetInfo;
  gKiv.KivSpriteSetInfo = &FakeSetInfo;
  gKiv.KivSpriteViewCtrl = &FakeView;
  gKiv.KivSpriteSetPos = &FakePos;
  gKiv.KivSpriteSetColor = &FakeColour;
  gKiv.KivSpriteLock = &FakeLock;
  gKiv.KivSpriteUnlock = &FakeUnlock;
  gKiv.KivSpriteSetRect = &FakeSetRect;
  gKiv.KivSpriteGetRect = &FakeGetRect;
  AdvGraphicPoolResetForTests();
}

TEST_F(TextWindowTest, ASkippedMessageLeavesTheRevealUnprepared) {
  FakeSprites();
  ASSERT_EQ(AdvTextInit(ctx, 24, 0, 0, 400, 120, 0, 0, 0), 1);
  std::strcpy(s->strings.text[1], "\x82\xa0\x82\xa2\x82\xa4");
  const FakeSprite* text = reinterpret_cast<const FakeSprite*>(AdvTextSprite(AdvTextWindowOf().textGraphic));
  // Reads the pixel at (10, 10), which lies inside the first 24-pixel glyph. It looks at the
  // sprite's own memory, so it shows what the screen would get after each step.
  auto alpha = [&] { return text->px.at(size_t(10) * size_t(text->info.imageWidth) + 10) >> 24; };
  AdvTextDrawMessage(ctx, 0, ADV_ARG_STRING_VARIABLE | 1u, 1);
  EXPECT_EQ(AdvTextRevealOf().prepared, 1);
  EXPECT_EQ(alpha(), 0u);  // hidden until revealed
  // The 64 added to the reveal length put the start of the ramp beyond the last key, so the whole
  // text gets its full alpha.
  AdvRevealApply(AdvTextSprite(AdvTextWindowOf().textGraphic), AdvTextRevealOf(), AdvTextWindowOf().revealLength + 64);
  EXPECT_EQ(alpha(), 255u);
  // Skipping: the message is neither drawn nor prepared, so the sprite keeps what it showed.
  s->skip.sceneSkip = 1;
  AdvTextDrawMessage(ctx, 0, ADV_ARG_STRING_VARIABLE | 1u, 1);
  EXPECT_EQ(AdvTextRevealOf().prepared, 0);
  EXPECT_EQ(alpha(), 255u);
  s->skip.sceneSkip = 0;
}

TEST_F(TextWindowTest, BasePictureAndIconsTravelInTheSaveBlock) {
  FakeSprites();
  // A value of -1 means that nothing is remembered, so the first restore has to use the picture
  // and alpha stored in the block. The second restore below sets both.
  td->system.basePicture = -1;
  td->system.windowAlpha = -1;
  ASSERT_EQ(AdvTextInit(ctx, 24, 100, 500, 800, 168, 100, 460, 0), 1);
  std::strcpy(s->strings.text[1], "#FF204060");
  std::strcpy(s->strings.text[2], "#FF00FF00");
  std::strcpy(s->strings.text[3], "#FF0000FF");
  auto run = [&](AdvCommandHandler cmd, std::vector<int32_t> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(s, *it);
    return AdvCommandRunHandler(ctx, cmd);
  };
  ASSERT_EQ(run(AdvCmd_text_set_base, {0x10000001, 10, 20, 0}), 1);
  ASSERT_EQ(run(AdvCmd_text_set_icon, {1, 0x10000002, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
  ASSERT_EQ(run(AdvCmd_text_set_icon_animation_time, {1, 250}), 1);
  ASSERT_EQ(run(AdvCmd_text_window_set_alpha, {100, 0}), 1);
  EXPECT_EQ(run(AdvCmd_text_window_set_alpha, {300, 0}), 0);  // outside 0-255: refused
  const AdvTextWindowState& w = AdvTextWindowOf();
  ASSERT_NE(w.base, nullptr);
  EXPECT_EQ(w.base->base.colour >> 24, 100u);
  EXPECT_EQ(w.base->base.pos[0], 10);
  plat::ByteWriter w1;
  ASSERT_TRUE(AdvTextBlockCapture(ctx, w1));
  std::vector<uint8_t> first = w1.take();
  // The base picture adds 372 + 152 = 524 bytes to the plain block. The icon adds 528, because its
  // four-byte interval follows the same two records.
  ASSERT_EQ(first.size(), 8900u + 524u + 528u);
  const size_t baseAt = 4 + 4 + 4 + 36 + 4132 + 152 + 152;
  EXPECT_EQ(first[baseAt], 0x01);
  EXPECT_EQ(first[baseAt + 3], 0x10);  // string variable 1
  // Skips the base picture's file number and its two records. Icon 0 is absent and takes four
  // bytes, after which icon 1 starts with its own file number.
  const size_t icon0 = baseAt + 4 + 372 + 152;
  EXPECT_EQ(first[icon0], 0);  // icon 0: none
  const size_t interval = icon0 + 4 + 4 + 372 + 152;
  EXPECT_EQ(first[interval] | first[interval + 1] << 8, 250);
  EXPECT_EQ(first[interval + 4], 0);  // icon 2: none

  AdvTextReset(ctx);
  EXPECT_EQ(gLiveSprites, 0);
  plat::ByteReader r(first);
  ASSERT_TRUE(AdvTextBlockRestore(ctx, r));
  ASSERT_NE(w.base, nullptr);
  ASSERT_NE(w.icon[1], nullptr);
  KivSpriteInfo info{};
  FakeGetInfo(w.base->hSprite, &info);
  EXPECT_EQ(info.visible, 0) << "restored hidden";
  plat::ByteWriter w2;
  ASSERT_TRUE(AdvTextBlockCapture(ctx, w2));
  EXPECT_EQ(w2.take(), first);

  // The remembered base picture and window alpha replace the saved ones at the load.
  td->system.basePicture = 0x10000003;
  td->system.windowAlpha = 7;
  AdvTextReset(ctx);
  plat::ByteReader r2(first);
  ASSERT_TRUE(AdvTextBlockRestore(ctx, r2));
  EXPECT_EQ(uint32_t(w.base->lFileNo), 0x10000003u);
  FakeGetInfo(w.base->hSprite, &info);
  EXPECT_EQ(info.colour >> 24, 7u);
  EXPECT_EQ(w.base->base.colour >> 24, 7u);
  AdvTextReset(ctx);
  EXPECT_EQ(gLiveSprites, 0);
  td->system.basePicture = td->system.windowAlpha = -1;
}

}  // namespace


namespace {

TEST_F(TextWindowTest, IconsArePlacedAfterTheTextsEnd) {
  FakeSprites();
  ASSERT_EQ(AdvTextInit(ctx, 24, 100, 400, 800, 168, 100, 360, 10), 1);
  std::strcpy(s->strings.text[2], "#FF00FF00");
  for (int32_t v : {0x0FFFFFFF, 0x0FFFFFFF, 0x10000002, 0}) AdvStackPush(s, v);
  ASSERT_EQ(AdvCommandRunHandler(ctx, AdvCmd_text_set_icon), 1);
  AdvTextWindowState& w = AdvTextWindowOf();
  ASSERT_NE(w.icon[0], nullptr);
  struct Case {
    // The window's text starts at (100, 400) with a ruby height of 10. An end at (96, 30) puts the
    // icon at x = 196, y = 444. An end at 820 lies beyond the box width of 800, so the icon
    // returns to x = 100 and goes down to 482. With the end at 140 there is no further line in the
    // 168-pixel box, and it stays at 554.
    int32_t placement, kind, endX, endY, x, y;
  } cases[] = {
      {0, 0, 96, 30, 0, 0},                       // at its own position
      {1, 0, 96, 30, 196, 400 + 30 + 10 + 4},     // after the last character, under the ruby band
      {1, 0, 820, 30, 100, 444 + 24 + 14},        // past the box: the next line's start
      {1, 0, 820, 140, 100, 400 + 140 + 14},      // no room for a next line
      {1, 1, 96, 30, 77, 88 + 14},                // the page's anchor
  };
  for (const Case& c : cases) {
    // Only the fields that AdvTextPlaceIcon decides by are set, without drawing a message. The
    // anchor is given in each case but counts only when kind is 1.
    w.iconPlacement = c.placement;
    w.kind = c.kind;
    w.endX = c.endX;
    w.endY = c.endY;
    w.iconAnchorX = 77;
    w.iconAnchorY = 88;
    AdvTextPlaceIcon(ctx);
    EXPECT_EQ(w.icon[0]->base.off[0], c.x) << c.placement << c.kind << " " << c.endX;
    EXPECT_EQ(w.icon[0]->base.off[1], c.y) << c.placement << c.kind << " " << c.endX;
  }
  w.kind = 0;
  AdvTextReset(ctx);
  EXPECT_EQ(gLiveSprites, 0);
}

TEST_F(TextWindowTest, NovelPageStacksMessagesAndStartsANewPageAtItsBottom) {
  FakeSprites();
  ASSERT_EQ(AdvTextInit(ctx, 24, 100, 100, 800, 168, 100, 60, 0), 1);
  for (int32_t v : {300, 0, 100, 100}) AdvStackPush(s, v);  // popped last first: 100, 100, 0, 300
  AdvCommandRunHandler(ctx, AdvCmd_text_init_visualnovelmode);
  AdvStackPush(s, 1);
  ASSERT_EQ(AdvCommandRunHandler(ctx, AdvCmd_set_text_mode), 1);
  AdvTextWindowState& w = AdvTextWindowOf();
  ASSERT_NE(w.pageGraphic, nullptr);
  std::strcpy(s->strings.text[1], "\x83\x7E\x83\x69");  // the name
  std::strcpy(s->strings.text[2], "\x82\xA0\x82\xA2");  // a one-line text
  // The append follows the draw: the draw places the message below what the page already holds,
  // and the append then adds it to the page text for the next one.
  auto message = [&](bool named) {
    w.nameId = named ? 0x10000001u : 0x0FFFFFFFu;
    AdvTextDrawMessage(ctx, w.nameId, 0x10000002u, 0);
    AdvTextNovelAppend(ctx);
  };
  const int32_t S = AdvTextNovelLineStep();
  EXPECT_EQ(S, 25);
  message(true);
  EXPECT_EQ(w.nameGraphic->base.pos[1], 100);
  EXPECT_EQ(w.textGraphic->base.pos[1], 124);
  EXPECT_STREQ(w.pageText, "\x83\x7E\x83\x69<br>\x82\xA0\x82\xA2<br><reset>");
  message(true);  // the page (two lines) above, then a line step
  // The page above holds a name and a text line, 48 pixels. With the line step of 25 the second
  // message's name comes to 173, its text to 197 and the cursor to 221.
  EXPECT_EQ(w.nameGraphic->base.pos[1], 100 + 48 + S);
  EXPECT_EQ(w.textGraphic->base.pos[1], 100 + 48 + S + 24);
  EXPECT_EQ(w.pageCursor, 100 + 48 + S + 24 + 24);
  message(true);  // past the page bottom (300): a new page, at its top
  EXPECT_EQ(w.nameGraphic->base.pos[1], 100);
  EXPECT_EQ(w.textGraphic->base.pos[1], 124);
  message(false);  // nameless after a named message: one break, the flag cleared
  EXPECT_EQ(w.textGraphic->base.pos[1], 100 + 48 + S);
  EXPECT_EQ(w.pageHasName, 0);
  EXPECT_EQ(w.iconAnchorY, 100 + 48 + S + w.endY);
  // A page text that cannot take the next message starts anew too (4,096 bytes).
  std::memset(w.pageText, 'a', sizeof w.pageText - 10);
  w.pageText[sizeof w.pageText - 10] = 0;
  w.pageCursor = 0;
  message(true);
  EXPECT_EQ(w.nameGraphic->base.pos[1], 100);
  EXPECT_LT(std::strlen(w.pageText), 64u);
  // Leaving the novel mode releases the page's picture and moves the text back to the position
  // AdvTextInit gave it.
  AdvStackPush(s, 0);
  AdvCommandRunHandler(ctx, AdvCmd_set_text_mode);
  EXPECT_EQ(w.pageGraphic, nullptr);
  EXPECT_EQ(w.textGraphic->base.pos[1], 100);
  AdvTextReset(ctx);
  EXPECT_EQ(gLiveSprites, 0);
}

}  // namespace

// ---- the click wait, driven by the frame's input words and a clock of our own ------------------


namespace {

// Time for the click wait in milliseconds. It moves only when a test adds to it, so a wait can be
// checked one unit before its end and at its end.
uint32_t gNow = 1000;
uint32_t Now(void*) { return gNow; }

struct ClickWaitTest : TextWindowTest {
  // The script keeps a pointer to this host, so it is a member and lives until after TearDown.
  AdvVmHost host{};
  void SetUp() override {
    TextWindowTest::SetUp();
    host.now = &Now;
    AdvVmAttach(&ctx->script, ctx, &host);
    gNow = 1000;
    ASSERT_EQ(AdvTextInit(ctx, 24, 0, 0, 400, 120, 0, 0, 0), 1);
    // The script stores the address of these read flags, so they are static and not local to
    // SetUp. They are cleared for each test because they outlive it.
    static uint8_t bits[4];
    std::memset(bits, 0, sizeof bits);
    s->bits.readText = bits;
    s->bits.readTextBytes = sizeof bits;
  }
  // A message in its click wait: script point pushed, window shown.
  void Waiting(int read) {
    s->vm.points[0] = 100;
    s->vm.pointCount = 1;
    s->window.mode = 0x10002;
    ctx->textWindow.visible = 1;
    ctx->textWindow.alreadyRead = read;
    ctx->textWindow.waitStart = gNow;
    AdvTextWindowOf().revealLength = 300;
    AdvTextLayoutOf().charSpace = 2;
    AdvTextWindowOf().waitLength = AdvTextAutoWaitLength(300, 24, 2, 50);
  }
  // A finished wait clears the mode and also pops the script point, which lets the script go on.
  // text_wait_clear does only the first of these.
  bool Ended() { return s->window.mode == 0 && s->vm.pointCount == 0; }
  void Frame(uint32_t push, uint32_t on = 0) {
    s->input = AdvFrameInput{0, 0, push, on};
    AdvTextWaitStep(ctx);
  }
};

TEST_F(ClickWaitTest, SkipModePassesReadTextOnlyUnlessTheSkipKeyIsHeld) {
  struct Case {
    int read, skipUnread, ctrl;
    bool ends;
  } cases[] = {{0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}};
  for (const Case& c : cases) {
    // Set up again for each case, since a case that ended has cleared the mode and popped the
    // script point.
    Waiting(c.read);
    td->system.skipUnread = c.skipUnread;
    s->skip.skipMode = 1;
    Frame(0, c.ctrl ? 0x8u : 0u);
    EXPECT_EQ(Ended(), c.ends) << c.read << c.skipUnread << c.ctrl;
  }
}

TEST_F(ClickWaitTest, AClickEndsTheWaitAndAutoModeWaitsItsTime) {
  Waiting(0);
  Frame(0);
  EXPECT_FALSE(Ended());
  Frame(0x800000u);  // left button
  EXPECT_TRUE(Ended());
  EXPECT_EQ(s->vm.pointCount, 0);

  s->skip.autoMode = 1;
  Waiting(0);
  EXPECT_EQ(AdvTextWindowOf().waitLength, 1050);
  // The wait is 1050 long. At 1049 the message is still waiting and at exactly 1050 it ends, so
  // the comparison includes the limit.
  gNow += 1049;
  Frame(0);
  EXPECT_FALSE(Ended());
  gNow += 1;
  Frame(0);
  EXPECT_TRUE(Ended());
}

TEST_F(ClickWaitTest, TheRevealCompletesOnAClickAndANonStoppingMessageIgnoresIt) {
  for (uint32_t mode : {0x10001u, 0x20001u}) {
    Waiting(0);
    s->window.mode = int32_t(mode);
    // The clock stands still here and 2000 are left to wait, so the reveal cannot finish by time.
    // A change of the mode can only come from the click.
    AdvTextWindowOf().givenTime = 0;
    AdvTextWindowOf().waitLength = 2000;
    Frame(0x800000u);
    if (mode == 0x10001u) {
      EXPECT_EQ(s->window.mode, 0x10002) << "the click completes the reveal";
      EXPECT_EQ(s->vm.pointCount, 1);
    } else {
      EXPECT_EQ(s->window.mode, 0x20001) << "a non-stopping message reveals on";
    }
  }
}

TEST_F(ClickWaitTest, TextOnAnUninitialisedWindowTakesItsArgumentsAndSpeedsAreClamped) {
  AdvTextReset(ctx);
  // The command takes its four arguments even though it fails, which leaves one of the five values
  // on the stack. Otherwise each refused message would shift the arguments of the commands after
  // it.
  for (int i = 0; i < 5; i++) AdvStackPush(s, 7);
  EXPECT_EQ(AdvCommandRunHandler(ctx, AdvCmd_text), 0);
  EXPECT_EQ(s->stack.count, 1);
  for (int32_t v : {200, -1}) {
    AdvStackPush(s, v);
    AdvCommandRunHandler(ctx, AdvCmd_text_set_speed);
    // A speed of 200 is cut to 100, and -1 leaves 100 as well; it does not become 0 or a negative
    // speed.
    EXPECT_EQ(td->system.textSpeed, 100);
  }
}

TEST_F(ClickWaitTest, GetTextCopiesIntoStringVariablesOnly) {
  std::strcpy(AdvTextWindowOf().name, "name");
  std::strcpy(AdvTextWindowOf().voice, "V01");
  std::strcpy(AdvTextWindowOf().text, "body");
  AdvStackPush(s, 0x10000002);
  AdvStackPush(s, 0x10000001);
  AdvStackPush(s, 0x10000000);
  EXPECT_EQ(AdvCommandRunHandler(ctx, AdvCmd_get_text), 1);
  EXPECT_STREQ(s->strings.text[0], "name");
  EXPECT_STREQ(s->strings.text[1], "V01");
  EXPECT_STREQ(s->strings.text[2], "body");
  // The first value is not a string variable's id at all, and the second has the right form but
  // names variable 16. Either one in the middle argument makes the whole command fail.
  for (int32_t bad : {5, 0x10000010}) {
    AdvStackPush(s, 0x10000002);
    AdvStackPush(s, bad);
    AdvStackPush(s, 0x10000000);
    EXPECT_EQ(AdvCommandRunHandler(ctx, AdvCmd_get_text), 0);
  }
}

TEST_F(ClickWaitTest, ASpeakerWithAColourEntryColoursItsName) {
  uint32_t seen = 0;
  // A function pointer can be made only from a lambda without captures, so the lambda reaches the
  // local variable through this static pointer.
  static uint32_t* out;
  out = &seen;
  gKiv.KivFontSetColor = reinterpret_cast<decltype(gKiv.KivFontSetColor)>(+[](uint32_t text, uint32_t) {
    *out = text;
    return 1;
  });
  AdvSpeakerColor& c = td->system.speakerColors[3];
  c.used = 1;
  c.textColor = int32_t(0xFF112233);
  // The name in the entry is counted in bytes: two for "/n" and two for the character. No
  // terminator is copied.
  c.nameLength = 4;
  std::memcpy(c.name, "/n\x82\xA0", 4);
  // A string variable as the name (id 0x10000000 | n).
  std::strcpy(s->strings.text[1], "/n\x82\xA0");
  AdvTextDrawMessage(ctx, 0x10000001, 0x0FFFFFFF, 0);
  EXPECT_EQ(seen, 0xFF112233u);
  seen = 0;
  // One letter longer than the entry's name. A comparison over only the entry's four bytes would
  // match it, so the lengths have to agree as well.
  std::strcpy(s->strings.text[1], "/n\x82\xA0x");  // not the same name
  AdvTextDrawMessage(ctx, 0x10000001, 0x0FFFFFFF, 0);
  EXPECT_NE(seen, 0xFF112233u);
}

}  // namespace


namespace {

TEST_F(ClickWaitTest, WindowSettingsCommandsCheckTheirArguments) {
  s->resultRegister = 254;
  auto run = [&](AdvCommandHandler cmd, std::vector<int32_t> args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(s, *it);
    return AdvCommandRunHandler(ctx, cmd);
  };
  AdvTextWindowState& w = AdvTextWindowOf();
  // The arguments are font size, box width, box height and ruby height. A refused call, as with
  // font size 0 below, changes none of the fields checked.
  EXPECT_EQ(run(AdvCmd_text_init_ex, {30, 601, 200, 12}), 1);
  EXPECT_EQ(w.fontSize, 30);
  EXPECT_EQ(w.boxWidth, 604);  // rounded up to a multiple of 4
  EXPECT_EQ(w.boxHeight, 200);
  EXPECT_EQ(w.rubyHeight, 12);
  EXPECT_EQ(run(AdvCmd_text_init_ex, {0, 601, 200, 12}), 0);  // font size 0: refused, kept
  EXPECT_EQ(w.fontSize, 30);
  EXPECT_EQ(run(AdvCmd_text_set_external, {1}), 1);
  EXPECT_EQ(s->regs.r[254], 0);
  EXPECT_EQ(run(AdvCmd_text_set_external, {0}), 1);
  EXPECT_EQ(s->regs.r[254], 1);
  std::strcpy(w.text, "body");
  std::strcpy(ctx->save.text, "slot");
  EXPECT_EQ(run(AdvCmd_text_buffer_clear, {}), 1);
  EXPECT_EQ(w.text[0], 0);
  EXPECT_EQ(ctx->save.text[0], 0);
  EXPECT_EQ(run(AdvCmd_text_set_rect, {4, 10, 10, 10, 10}), 0);  // "text_set_rect : invalid param"
  EXPECT_EQ(run(AdvCmd_text_set_rect, {1, 10, 10, 10, 10}), 0);  // no icon 0 loaded
  EXPECT_EQ(run(AdvCmd_text_set_btn, {16}), 0);
  // 0xFFFF stands for no bound group. Group 16 is refused and leaves it so, while -1 is the
  // accepted way to unbind.
  EXPECT_EQ(w.boundGroup, 0xFFFF);
  EXPECT_EQ(run(AdvCmd_text_set_btn, {3}), 1);
  EXPECT_EQ(w.boundGroup, 3);
  EXPECT_EQ(run(AdvCmd_text_set_btn, {-1}), 1);
  EXPECT_EQ(w.boundGroup, 0xFFFF);
  EXPECT_EQ(run(AdvCmd_text_set_icon_mode, {2}), 1);  // not a mode: ignored
  EXPECT_EQ(w.iconPlacement, 0);
  EXPECT_EQ(run(AdvCmd_text_set_icon_mode, {1}), 1);
  EXPECT_EQ(w.iconPlacement, 1);
  Waiting(0);
  EXPECT_EQ(run(AdvCmd_text_wait_clear, {}), 1);
  EXPECT_EQ(s->window.mode, 0);
  EXPECT_EQ(s->vm.pointCount, 1) << "the script point stays";
  AdvTextReset(ctx);
  EXPECT_EQ(run(AdvCmd_text_set_btn, {3}), 0);  // "text initialize error"
}

// The bound button group follows the message: NAME, VOICE, REC and VOICE2 roles by system word 510.
struct RoleState {
  // The value -1 means that the window did not call the function for this button, which is how an
  // untouched button is told from one that was switched off.
  int visible = -1, enabled = -1, cell = -1, reset = 0;
};
RoleState gRoles[4];
// The test stores the button's number in the sprite's layer, so a fake that receives only a sprite
// can find the matching entry.
int RoleOf(KivSprite* sp) { return int(reinterpret_cast<FakeSprite*>(sp)->info.layer); }

TEST_F(ClickWaitTest, TheBoundGroupsRoleButtonsFollowTheMessage) {
  FakeSprites();
  // Set after FakeSprites, since that installs its own view function and would replace this one.
  gKiv.KivSpriteViewCtrl = [](KivSprite* sp, int v) {
    gRoles[RoleOf(sp)].visible = v;
    return 1;
  };
  gKiv.KivButtonCtrl = [](KivButtonGroup*, KivSprite* sp, int32_t e) {
    gRoles[RoleOf(sp)].enabled = e;
    return 1;
  };
  gKiv.KivButtonSetPos = [](KivButtonGroup*, KivSprite* sp, int32_t c) {
    gRoles[RoleOf(sp)].cell = c;
    return 1;
  };
  gKiv.KivButtonReset = [](KivButtonGroup*, KivSprite* sp) {
    gRoles[RoleOf(sp)].reset = 1;
    gRoles[RoleOf(sp)].enabled = 0;
    return 1;
  };
  static AdvGraphic graphics[4];
  AdvButtonGroup& grp = ctx->buttons.groups[2];
  grp.initialised = 1;
  for (int b = 0; b < 4; b++) {
    graphics[b] = AdvGraphic{};
    graphics[b].hSprite = FakeCreate(nullptr, 16, 16, 0);
    reinterpret_cast<FakeSprite*>(graphics[b].hSprite)->info.layer = b;
    grp.buttons[b].graphic = &graphics[b];
  }
  grp.nameButton = 0;
  grp.voiceButton = 1;
  grp.recButton = 2;
  grp.voice2Button = 3;
  AdvTextWindowState& w = AdvTextWindowOf();
  w.boundGroup = 2;
  enum { kHidden = 0, kUntouched = 1, kOn = 2, kOff = 3, kReset = 4 };
  struct Case {
    int32_t word;
    // N says whether the message has a name, V whether it has a voice of its own, and H whether a
    // voice name is stored. With word 510 at 0, V gives an enabled voice button, H alone a
    // disabled one and neither a reset one, as long as there is a name; without it the button is
    // hidden.
    bool N, V, H;
    // The last column changes only with word 3; with 0 and 1 the VOICE2 button gets no call at
    // all.
    int name, voice, voice2;
  } cases[] = {
      {0, true, true, true, kOn, kOn, kUntouched},
      {0, true, false, true, kOn, kOff, kUntouched},
      {0, true, false, false, kOn, kReset, kUntouched},
      {0, false, true, true, kHidden, kHidden, kUntouched},
      {1, true, true, false, kOff, kReset, kUntouched},
      {1, false, true, true, kHidden, kOn, kUntouched},
      {3, true, false, true, kOn, kOff, kOff},
      {3, true, true, false, kOff, kReset, kReset},
  };
  // The order matters: a reset also sets enabled to 0, so it has to be recognised before the test
  // for a disabled button.
  auto state = [](const RoleState& r) {
    if (r.visible == 0) return int(kHidden);
    if (r.reset) return int(kReset);
    if (r.enabled == 1) return int(kOn);
    if (r.enabled == 0) return int(kOff);
    return int(kUntouched);
  };
  for (const Case& c : cases) {
    // Cleared before each case, because the entries keep the last call and an untouched button
    // would otherwise show the state of the case before.
    for (RoleState& r : gRoles) r = RoleState{};
    s->system[510] = c.word;
    w.kind = 0;
    std::strcpy(w.name, c.N ? "a" : "");
    w.messageFlags = (c.N ? 1u : 0u) | (c.V ? 2u : 0u);
    std::strcpy(w.voice, c.H ? "V01" : "");
    AdvTextUpdateButtons(ctx);
    // NAME: shown exactly when N; with word 510 its state is H at cell 0.
    const int name = gRoles[0].visible == 0 ? kHidden
                     : c.word == 0           ? kOn
                     : gRoles[0].enabled == 1 ? kOn
                                              : kOff;
    EXPECT_EQ(name, c.name) << c.word << c.N << c.V << c.H;
    EXPECT_EQ(state(gRoles[1]), c.voice) << c.word << c.N << c.V << c.H;
    EXPECT_EQ(state(gRoles[2]), c.voice) << "REC as VOICE " << c.word << c.N << c.V << c.H;
    EXPECT_EQ(state(gRoles[3]), c.voice2) << c.word << c.N << c.V << c.H;
    // An enabled or disabled voice button shows cell 0 when the message has its own voice, and
    // cell 3 when only a stored voice name is left. Hidden and reset buttons are not checked for a
    // cell.
    if (state(gRoles[1]) == kOn || state(gRoles[1]) == kOff) { EXPECT_EQ(gRoles[1].cell, c.V ? 0 : 3); }
  }
  // These sprites belong to the test and not to the window, so they are released here. The group's
  // pointers are cleared too, so that nothing later reaches a released sprite through them.
  for (int b = 0; b < 4; b++) {
    FakeRelease(nullptr, graphics[b].hSprite);
    grp.buttons[b].graphic = nullptr;
  }
  grp.initialised = 0;
  w.boundGroup = 0xFFFF;
  s->system[510] = 0;
}

}  // namespace
