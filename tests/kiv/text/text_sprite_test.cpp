// Text sprites: sizes from the measured text and the font type and effect,
// the option prefix (background, temporary size, Shift-JIS inside it), the
// font size restored on every way out, and the option helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dat_fixture.h"
#include "kiv/graphics/font_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_font.h"
#include "kiv_memory.h"
#include "kiv_sprite.h"
#include "support/support.h"

namespace {

class TextSpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KivFontReset();
    KivSystemPathSetBase(dir_.path().c_str());
    list_ = KivRenderInit();
    kivtest::WriteFileBytes(dir_.path() / "mini.dat", kivfont::Mini());
  }
  void TearDown() override {
    KivRenderUninit(list_);
    KivFontReset();
    KivSystemPathSetBase("");
  }
  void UseMini() {
    ASSERT_EQ(KivFontLoad("mini.dat"), 1);
    ASSERT_EQ(KivFontSetType(4), 1);
    KivFontSetFontSize(16);
  }
  static std::vector<uint32_t> Pixels(KivSprite* s) {
    int32_t w = 0, h = 0;
    uint32_t* px = KivSpriteLock(s, &w, &h);
    std::vector<uint32_t> out(px, px + static_cast<size_t>(w) * h);
    KivSpriteUnlock(s);
    return out;
  }
  kivtest::TempDir dir_;
  KivRenderList* list_ = nullptr;
};

TEST_F(TextSpriteTest, SizedToTheTextAndDrawn) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  KivSprite* s = KivSpriteCreateText(list_, "AB", 7, 0x80FFFFFFu);
  ASSERT_NE(s, nullptr);
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  EXPECT_EQ(info.imageWidth, 19);
  EXPECT_EQ(info.imageHeight, 18);
  EXPECT_EQ(info.cellWidth, 19);
  EXPECT_EQ(info.cellHeight, 18);
  EXPECT_EQ(info.visible, 0);
  EXPECT_EQ(info.colour, 0x80FFFFFFu);
  EXPECT_EQ(info.priority, 7);
  KivRect r{};
  KivSpriteGetRect(s, &r);
  EXPECT_EQ(r.right, 19);
  EXPECT_EQ(r.bottom, 18);
  const std::vector<uint32_t> px = Pixels(s);
  EXPECT_EQ(px[4 * 19 + 3], 0xFFFFFFFFu);  // 'A' as in the font test
  EXPECT_EQ(px[0], 0u) << "no background asked for";
  EXPECT_EQ(s->node->priority, 7);
  KivSpriteRelease(list_, s);
}

TEST_F(TextSpriteTest, PrefixSetsBackgroundAndATemporarySize) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  KivSprite* s = KivSpriteCreateText(list_, "<bkcolor=ff000080 size=32>A", 0, 0xFFFFFFFFu);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 16) << "restored";
  // Size 32 scales the 16 font by 2: 'A' advances 16, L = 32.
  EXPECT_EQ(KivSpriteGetWidth(s), 16 + 3);
  EXPECT_EQ(KivSpriteGetHeight(s), 34);
  const std::vector<uint32_t> px = Pixels(s);
  EXPECT_EQ(px[0], 0xFF000080u);
  EXPECT_EQ(px[33 * 19 + 18], 0xFF000080u);
  KivSpriteRelease(list_, s);

  // Nothing after the options: null, size unchanged.
  EXPECT_EQ(KivSpriteCreateText(list_, "<size=24>", 0, 0), nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 16);
  EXPECT_EQ(KivSpriteCreateText(list_, "<size=24", 0, 0), nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 16);
  // A null list fails after the size was remembered and is restored too.
  EXPECT_EQ(KivSpriteCreateText(nullptr, "<size=24>A", 0, 0), nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 16);
  // A size too large for a texture fails, and the size comes back.
  EXPECT_EQ(KivSpriteCreateText(list_, "<size=30000>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0, 0),
            nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 16);
}

TEST_F(TextSpriteTest, PrefixScanningRespectsShiftJis) {
  UseMini();
  // The trail byte 0x3E of a two-byte character does not close the options.
  KivSprite* s = KivSpriteCreateText(list_, "<\x81\x3E size=20>A", 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivSpriteGetHeight(s), 22);
  KivSpriteRelease(list_, s);
  // Unknown options are skipped one character at a time.
  s = KivSpriteCreateText(list_, "<font=9,size=20,x>A", 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivSpriteGetHeight(s), 22);
  KivSpriteRelease(list_, s);
  // A text not starting with "<" is drawn whole, closing brackets included.
  s = KivSpriteCreateText(list_, "A>", 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivSpriteGetWidth(s), 8 + 4 + 3);
  KivSpriteRelease(list_, s);
}

TEST_F(TextSpriteTest, TypeAndEffectWidenTheSprite) {
  KivFontSetFontSize(24);
  for (int type : {0, 1, 2, 3}) {
    KivFontSetType(type);
    KivFontSetEffect(0);
    KivTextSize m{};
    KivFontGetSize("AB", &m);
    KivSprite* s = KivSpriteCreateText(list_, "AB", 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KivSpriteGetWidth(s), m.width + (type == 1 || type == 3)) << type;
    EXPECT_EQ(KivSpriteGetHeight(s), m.height);
    KivSpriteRelease(list_, s);
    KivFontSetEffect(3);
    s = KivSpriteCreateText(list_, "AB", 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KivSpriteGetWidth(s), m.width + (type == 1 || type == 3) + 2) << type;
    EXPECT_EQ(KivSpriteGetHeight(s), m.height + 2);
    KivSpriteRelease(list_, s);
  }
}

TEST_F(TextSpriteTest, DrawIntoAnExistingSprite) {
  UseMini();
  KivFontSetColor(0x00FFFFFFu, 0);
  KivSprite* s = KivSpriteCreate(list_, 32, 32, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivSpriteCreateTextEx(s, "<bkcolor=ffffffff size=16>A", 10, 5, 0x12345678u), 1);
  EXPECT_EQ(KivFontGetFontSize(), 16);
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  EXPECT_EQ(info.colour, 0x12345678u);
  const std::vector<uint32_t> px = Pixels(s);
  EXPECT_EQ(px[0], 0u) << "bkcolor is ignored here";
  EXPECT_EQ(px[(5 + 4) * 32 + 10 + 3], 0xFFFFFFFFu);
  EXPECT_EQ(KivSpriteCreateTextEx(s, "<size=8>", 0, 0, 0), 0);
  EXPECT_EQ(KivSpriteCreateTextEx(nullptr, "A", 0, 0, 0), 0);
  EXPECT_EQ(KivFontGetFontSize(), 16);
  // Far outside the sprite: nothing written, no fault.
  EXPECT_EQ(KivSpriteCreateTextEx(s, "AAAA", -1000000, 2000000000, 0), 1);
  KivSpriteRelease(list_, s);
}

TEST(TextOptions, ParseHexDecimalAndCopy) {
  struct Hex {
    const char* text;
    uint32_t value;
    int32_t count;
  } hex[] = {{"0xFFq", 255, 4},       {"0x1F", 31, 4},           {"1f", 31, 2},
             {"x1f", 31, 3},          {"ff000080 ", 0xFF000080u, 8}, {"123456789", 0x23456789u, 9},
             {"", 0, 0},              {"g", 0, 0},               {"AbC", 0xABC, 3}};
  for (const Hex& h : hex) {
    int32_t n = -1;
    EXPECT_EQ(KivParseHex(h.text, &n), h.value) << h.text;
    EXPECT_EQ(n, h.count) << h.text;
  }
  struct Dec {
    const char* text;
    int32_t value, count;
  } dec[] = {{"-12", -12, 2}, {"+7x", 7, 1}, {"24>", 24, 2}, {"-", 0, 0}, {"99999999999", static_cast<int32_t>(1215752191), 11}};
  for (const Dec& d : dec) {
    int32_t n = -1;
    EXPECT_EQ(KivParseDecimal(d.text, &n), d.value) << d.text;
    EXPECT_EQ(n, d.count) << d.text;
  }
  char buf[8];
  EXPECT_EQ(KivCopyUntilBracket(buf, sizeof buf, "ab>cd"), 3);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(KivCopyUntilBracket(buf, sizeof buf, "\x81\x3E" "c>"), 4);
  EXPECT_STREQ(buf, "\x81\x3E" "c");
  // A longer text is cut to the buffer at a character boundary.
  EXPECT_EQ(KivCopyUntilBracket(buf, sizeof buf, "abcdef\x82\xa0gh>"), 11);
  EXPECT_STREQ(buf, "abcdef");
}

}  // namespace
