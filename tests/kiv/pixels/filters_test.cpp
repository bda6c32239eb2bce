// Image filters on hand-computed cases: single pixels, box blur, channel copy
// modes, scaled copies, alpha copy, motion blur, swirl and wall spring, and
// the two sprite settings.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/pixel_ops.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_filter.h"
#include "kiv_sprite.h"

namespace {

// Gives each test its own render list and records in made_ the sprites that Make and Pattern
// create. Sprites are released through the list, so TearDown lets them go before it closes the
// list; test bodies don't release them.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { list_ = KivRenderInit(); }
  void TearDown() override {
    for (KivSprite* s : made_) KivSpriteRelease(list_, s);
    KivRenderUninit(list_);
  }
  // A fill of 0 skips the paint, so tests that expect 0 in an unwritten sprite rely on
  // KivSpriteCreate handing out zeroed pixels.
  KivSprite* Make(int w, int h, uint32_t fill = 0) {
    KivSprite* s = KivSpriteCreate(list_, w, h, 0);
    EXPECT_NE(s, nullptr);
    made_.push_back(s);
    if (fill) KivSpritePaint(s, nullptr, fill);
    return s;
  }
  // Opaque pixels whose colour changes with the index, so a misplaced copy shows. The product
  // wraps modulo 2^32 and the shift keeps it below the alpha byte: i = 1 gives 0x9E3779B1, then
  // 0x9E3779, stored as 0xFF9E3779.
  KivSprite* Pattern(int w, int h) {
    KivSprite* s = Make(w, h);
    uint32_t* px = KivSpriteLock(s, nullptr, nullptr);
    for (int i = 0; i < w * h; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    KivSpriteUnlock(s);
    return s;
  }
  // Refers straight into the texture's pixels, with no lock, no bounds check and no regard for the
  // cell, so tests can see what lies outside the cell. The row step is the texture's width.
  static uint32_t& Px(KivSprite* s, int x, int y) { return s->texture->slot->pixels[static_cast<size_t>(y) * s->texture->slot->width + x]; }
  static std::vector<uint32_t> All(KivSprite* s) { return s->texture->slot->pixels; }
  KivRenderList* list_ = nullptr;
  std::vector<KivSprite*> made_;
};

TEST_F(FilterTest, PixelsOfTheCellOnly) {
  KivSprite* s = Make(4, 3, 0x11111111u);
  KivSpriteSetOffsetRect(s, 2, 2);
  KivSetPixel(s, 1, 1, 0xABCDEF01u);
  EXPECT_EQ(KivGetPixel(s, 1, 1), 0xABCDEF01u);
  EXPECT_EQ(KivGetPixel(s, 2, 0), 0u) << "x at the cell width";
  KivSetPixel(s, 2, 0, 5);
  // Read through Px, because KivGetPixel answers 0 outside the cell whether or not the write went
  // through.
  EXPECT_EQ(Px(s, 2, 0), 0x11111111u);
  KivSetPixel(s, -1, 0, 5);
  EXPECT_EQ(KivGetPixel(s, 0, -1), 0u);
  EXPECT_EQ(KivGetPixel(nullptr, 0, 0), 0u);
  KivSpriteSetOffsetRect(s, 100, 100);  // a cell beyond the texture is cut to it
  EXPECT_EQ(KivGetPixel(s, 50, 0), 0u);
  EXPECT_EQ(KivGetPixel(s, 3, 2), 0x11111111u);
}

TEST_F(FilterTest, BoxBlur) {
  KivSprite* src = Pattern(7, 5);
  KivSprite* dst = Make(7, 5);
  EXPECT_EQ(KivBoxBlurFilter(dst, src, 0, 0, 1), 1);
  EXPECT_EQ(All(dst), All(src)) << "radius 0 is the identity";
  // A row 0, 0, 255 with radius 1 horizontally: (0+0+0)/3, (0+0+255)/3, (0+255+255)/3.
  KivSprite* row = Make(3, 1);
  Px(row, 2, 0) = 0xFFFFFFFFu;
  KivSprite* out = Make(3, 1);
  // Positions beyond an end repeat the edge pixel and the divisor stays 2 * radius + 1, so x = 2
  // counts its 255 twice: 510 / 3 = 170 = 0xAA.
  EXPECT_EQ(KivBoxBlurFilter(out, row, 1, 0, 1), 1);
  EXPECT_EQ(Px(out, 0, 0), 0u);
  EXPECT_EQ(Px(out, 1, 0), 0x55555555u);
  EXPECT_EQ(Px(out, 2, 0), 0xAAAAAAAAu);
  // Two passes, and a radius far beyond the row.
  EXPECT_EQ(KivBoxBlurFilter(out, row, 1, 0, 2), 1);
  // The first pass leaves 0, 85, 170; the second averages those, 85 / 3 = 28 = 0x1C. The source is
  // row again, so the earlier result in out plays no part.
  EXPECT_EQ(Px(out, 0, 0), 0x1C1C1C1Cu);  // (0 + 0 + 85) / 3
  EXPECT_EQ(KivBoxBlurFilter(out, row, 1000000, 5, 1), 1);
  EXPECT_EQ(Px(out, 0, 0), 0x7F7F7F7Fu);  // (1000001 * 0 + 1000000 * 255) / 2000001, almost half
  // The same sprite in place; sizes that differ.
  EXPECT_EQ(KivBoxBlurFilter(src, src, 2, 2, 1), 1);
  EXPECT_EQ(KivBoxBlurFilter(dst, row, 1, 1, 1), 0);
  EXPECT_EQ(KivGaussianBlurFilter(dst, row, 3), 0);
  EXPECT_EQ(KivGaussianBlurFilter(dst, src, 3), 1);
  EXPECT_EQ(KivBoxBlurFilter(nullptr, src, 1, 1, 1), 0);
}

TEST(BoxBlurPasses, SimdEqualsPlain) {
  if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(11);
  // An AVX2 register holds eight 32-bit pixels: widths 1 to 3 stay below one register, 9 leaves
  // one pixel over, 67 leaves three and 130 two.
  for (int w : {1, 2, 3, 9, 67, 130}) {
    for (int h : {1, 5, 33}) {
      for (int kind = 0; kind < 3; ++kind) {  // random, near white, white and black stripes
        std::vector<uint32_t> in(static_cast<size_t>(w) * h);
        // Near white takes 0 to 3 off each channel, giving 252 to 255 and so sums close to the
        // maximum. Stripes are three pixels wide, counted along the whole buffer and not per row.
        for (size_t i = 0; i < in.size(); ++i)
          in[i] = kind == 0 ? rng() : kind == 1 ? 0xFFFFFFFFu - (rng() & 0x03030303u) : (i / 3) % 2 ? 0xFFFFFFFFu : 0u;
        // Radii run past the image sizes to exercise the repeated edges. At 32767 the window has
        // 65535 samples, and a channel sum reaches 65535 * 255 = 16711425, which fits 32 bits.
        for (int64_t r : {0, 1, 2, 3, 7, 16, 100, 1000, 32767}) {
          std::vector<uint32_t> a(in.size()), b(in.size());
          std::vector<int32_t> sums(static_cast<size_t>(w) * 4);
          KivBoxBlurRowsPlain(a.data(), in.data(), w, h, r);
          KivBoxBlurRowsSimd(b.data(), in.data(), w, h, r);
          ASSERT_EQ(a, b) << "rows " << w << "x" << h << " r " << r << " kind " << kind;
          KivBoxBlurColumnsPlain(a.data(), in.data(), w, h, r);
          KivBoxBlurColumnsSimd(b.data(), in.data(), w, h, r, sums.data());
          ASSERT_EQ(a, b) << "columns " << w << "x" << h << " r " << r << " kind " << kind;
        }
      }
    }
  }
}

TEST_F(FilterTest, BoxBlurPassesMatchTheDefinition) {
  // Each output is the truncated mean of the clamped window, per channel.
  const int w = 9, h = 7;
  std::vector<uint32_t> in(w * h), rows(w * h), cols(w * h);
  for (int i = 0; i < w * h; ++i) in[i] = static_cast<uint32_t>(i) * 2654435761u;
  // Recomputes one channel the slow way: a position outside the image is clamped to the nearest
  // edge, 2 * r + 1 samples are added, and the truncated quotient goes back to its byte. With r =
  // 1 and x = 0 in a row the samples are pixels 0, 0 and 1.
  auto mean = [&](int x, int y, int r, bool alongRow, int c) {
    int sum = 0;
    for (int k = -r; k <= r; ++k) {
      const int xx = alongRow ? std::clamp(x + k, 0, w - 1) : x, yy = alongRow ? y : std::clamp(y + k, 0, h - 1);
      sum += static_cast<int>((in[yy * w + xx] >> (8 * c)) & 0xFF);
    }
    return static_cast<uint32_t>(sum / (2 * r + 1)) << (8 * c);
  };
  for (int r : {0, 1, 2, 5, 20}) {
    KivBoxBlurRows(rows.data(), in.data(), w, h, r);
    KivBoxBlurColumns(cols.data(), in.data(), w, h, r);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t wantRow = 0, wantCol = 0;
        for (int c = 0; c < 4; ++c) {
          wantRow |= mean(x, y, r, true, c);
          wantCol |= mean(x, y, r, false, c);
        }
        ASSERT_EQ(rows[y * w + x], wantRow) << r << " " << x << "," << y;
        ASSERT_EQ(cols[y * w + x], wantCol) << r << " " << x << "," << y;
      }
  }
}

// Each call names a target and a source channel, 0 to 3 for blue, green, red, alpha; the last
// argument is the mode: 0 copies, 1 adds, 2 multiplies. d keeps its pixels from call to call, so
// the expected values depend on the order of the calls.
TEST_F(FilterTest, ChannelCopyModes) {
  KivSprite* d = Make(2, 1);
  KivSprite* s = Make(2, 1);
  Px(d, 0, 0) = 0xFF000000u;
  Px(d, 1, 0) = 0xFF000000u;
  Px(s, 0, 0) = 0x000000FFu;
  Px(s, 1, 0) = 0x00000080u;
  KivRect all{0, 0, 2, 1};
  EXPECT_EQ(KivChannelCopyEx(d, &all, 3, s, 0, 0, 0, 2), 1);
  EXPECT_EQ(Px(d, 0, 0), 0xFF000000u);  // (255 * 255 * 257 + 32896) >> 16 = 255
  EXPECT_EQ(Px(d, 1, 0), 0x80000000u);  // (128 * 255 * 257 + 32896) >> 16 = 128
  // The alphas are now 255 and 128: 255 + 255 and 128 + 128 = 256 both stop at 255 instead of
  // wrapping to 0xFE and 0.
  EXPECT_EQ(KivChannelCopyEx(d, &all, 3, s, 0, 0, 0, 1), 1);
  EXPECT_EQ(Px(d, 0, 0), 0xFF000000u) << "saturating add";
  EXPECT_EQ(Px(d, 1, 0), 0xFF000000u);
  EXPECT_EQ(KivChannelCopyEx(d, &all, 1, s, 0, 0, 0, 0), 1);
  EXPECT_EQ(Px(d, 1, 0), 0xFF008000u);
  EXPECT_EQ(KivChannelCopyEx(d, &all, 1, s, 0, 0, 0, 3), 0) << "mode 3";
  EXPECT_EQ(KivChannelCopyEx(d, &all, 4, s, 0, 0, 0, 0), 0) << "channel 4";
  KivRect left{-1, 0, 1, 1};  // clipped: the source start moves by 1
  EXPECT_EQ(KivChannelCopyEx(d, &left, 2, s, 0, 0, 0, 0), 1);
  EXPECT_EQ(Px(d, 0, 0), 0xFF80FF00u);  // red from the second source pixel; green from before
  KivRect none{5, 5, 9, 9};
  EXPECT_EQ(KivChannelCopyEx(d, &none, 2, s, 0, 0, 0, 0), 0) << "nothing left";
  EXPECT_EQ(KivChannelCopyEx(d, &all, 2, s, 1, 0, 0, 0), 1) << "cut to the source";
  EXPECT_EQ(KivChannelCopyEx(d, &all, 0, s, -1, 0, 0, 0), 1) << "a source start at -1 moves the rectangle";
  EXPECT_EQ(Px(d, 1, 0) & 0xFF, 0xFFu);
  EXPECT_EQ(KivChannelCopyEx(d, &all, 0, s, -5, 0, 0, 0), 0) << "nothing left";
  EXPECT_EQ(KivChannelCopyEx(d, &all, 2, nullptr, 0, 0, 0, 0), 0);
}

TEST_F(FilterTest, StretchImage) {
  KivSprite* a = Pattern(6, 4);
  // With equal sizes even 9 copies, though an unsupported number such as 7 writes nothing when the
  // sizes differ, as the end of the test shows.
  for (int method : {0, 1, 2, 9}) {
    KivSprite* b = Make(6, 4);
    EXPECT_EQ(StretchImage(b, a, method), 1);
    EXPECT_EQ(All(b), All(a)) << "equal sizes copy exactly, method " << method;
  }
  KivSprite* big = Make(12, 8);
  EXPECT_EQ(StretchImage(big, a, 0), 1);
  EXPECT_EQ(Px(big, 3, 5), Px(a, 1, 2));
  KivSprite* flat = Make(12, 8);
  KivSprite* grey = Make(6, 4, 0x80808080u);
  EXPECT_EQ(StretchImage(flat, grey, 1), 1);
  EXPECT_EQ(Px(flat, 4, 4), 0x80808080u) << "each channel scaled as a plane";
  EXPECT_EQ(StretchImage(flat, grey, 2), 1);
  EXPECT_EQ(Px(flat, 4, 4), 0x80808080u);
  KivSprite* untouched = Make(12, 8);
  EXPECT_EQ(StretchImage(untouched, grey, 7), 1);
  EXPECT_EQ(Px(untouched, 4, 4), 0u);
}

TEST_F(FilterTest, AlphaCopyTable) {
  // Source pixel, the sprite's colour, the filter level and the expected target pixel. Colour and
  // level scale the source colours, which are then multiplied by the source alpha; that alpha
  // itself is kept unless the pixel is cleared.
  struct Case {
    uint32_t pixel, colour;
    int level;
    uint32_t out;
  } cases[] = {
      {0xFF804020u, 0xFFFFFFFFu, 255, 0xFF804020u},  // (c * 255 + 255) >> 8 = c
      {0x80804020u, 0xFFFFFFFFu, 255, 0x80402010u},  // premultiplied: ((c * 255 + 255) >> 8) * 128 + 255 >> 8
      {0x00804020u, 0xFFFFFFFFu, 255, 0u},
      {0xFF804020u, 0xFF0000FFu, 255, 0xFF000020u},  // only blue kept
      {0xFFFFFFFFu, 0xFFFFFFFFu, 128, 0xFF808080u},  // f = 128: (255 * 128 + 255) >> 8 = 128
      {0xFF804020u, 0x00FFFFFFu, 255, 0u},           // colour alpha 0: cleared
      {0xFF804020u, 0xFFFFFFFFu, 0, 0u},             // level 0: cleared
  };
  for (const Case& c : cases) {
    KivSprite* s = Make(1, 1, c.pixel);
    Px(s, 0, 0) = c.pixel;
    KivSpriteSetColor(s, c.colour);
    // A nonzero start value makes the cleared cases prove that 0 was written.
    KivSprite* d = Make(1, 1, 0x12345678u);
    EXPECT_EQ(KivAlphaCopyFilter(d, s, c.level), 1);
    EXPECT_EQ(Px(d, 0, 0), c.out) << std::hex << c.pixel << " " << c.colour << " " << std::dec << c.level;
  }
  EXPECT_EQ(KivAlphaCopyFilter(Make(2, 1), Make(1, 1), 255), 0);
}

TEST_F(FilterTest, MotionBlur) {
  // One opaque pixel, distance 1, density 1, angle 0: samples at x - 1 (outside) and x.
  KivSprite* s = Make(1, 1, 0xFF204080u);
  KivSprite* d = Make(1, 1);
  // Two samples share the result: alpha (0 + 255) / 2 = 127 = 0x7F. The empty sample has no weight
  // in the colour, which stays 0x204080.
  EXPECT_EQ(KivMotionBlurFilter(d, s, 1, 0.0, 1), 1);
  EXPECT_EQ(Px(d, 0, 0), 0x7F204080u);
  // Colour is weighted by alpha: a transparent neighbour does not darken.
  KivSprite* two = Make(2, 1);
  Px(two, 0, 0) = 0x00000000u;
  Px(two, 1, 0) = 0xFF00FF00u;
  KivSprite* out = Make(2, 1);
  EXPECT_EQ(KivMotionBlurFilter(out, two, 1, 0.0, 1), 1);
  EXPECT_EQ(Px(out, 1, 0), 0x7F00FF00u);
  // Both samples have alpha 0, so the weights add up to 0; that case must give 0 rather than
  // divide by the sum.
  EXPECT_EQ(Px(out, 0, 0), 0u) << "no alpha at all: 0";
  EXPECT_EQ(KivMotionBlurFilter(out, two, 1, 0.0, 0), 0) << "density 0";
  EXPECT_EQ(KivMotionBlurFilter(out, two, 0, 0.0, 1), 0) << "distance 0";
  EXPECT_EQ(KivMotionBlurFilter(out, two, 100000, 0.0, 100000), 0) << "too many samples";
}

TEST_F(FilterTest, SwirlBlurAndWallSpring) {
  KivSprite* src = Pattern(16, 16);
  KivSprite* dst = Make(16, 16);
  // No twist and no blur: the rectangle at half resolution, doubled back, opaque.
  KivRect r{4, 4, 12, 12};
  // At half resolution each 2x2 block shows its first pixel. (5, 5) is 1 from the rectangle's
  // corner, 1 / 2 = 0, so source (4, 4); (11, 11) is 7 from it, 7 / 2 = 3, doubled 6, so source
  // (10, 10).
  KivSpriteSwirlBlur(dst, src, &r, 0.0f, 0.0f);
  EXPECT_EQ(Px(dst, 5, 5), Px(src, 4, 4) | 0xFF000000u);
  EXPECT_EQ(Px(dst, 11, 11), Px(src, 10, 10) | 0xFF000000u);
  EXPECT_EQ(Px(dst, 0, 0), Px(src, 0, 0)) << "outside the rectangle: copied";
  KivRect outside{-50, -50, 500, 500};
  KivSpriteSwirlBlur(dst, src, &outside, 3.0f, 1.0f);
  KivSpriteSwirlBlur(dst, nullptr, &r, 3.0f, 1.0f);

  // A radial ramp: the pixel's value is its distance from (16, 16).
  KivSprite* ramp = Make(32, 32);
  // The largest distance, at (0, 0), is 22.6 and rounds to 23, so the value stays in the blue byte
  // and tells how far out a pixel was sampled.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      Px(ramp, x, y) = 0xFF000000u | static_cast<uint32_t>(std::lround(std::sqrt((x - 16.0) * (x - 16.0) + (y - 16.0) * (y - 16.0))));
  KivSprite* w = Make(32, 32);
  EXPECT_EQ(KivSpriteWallSpringEffect(w, ramp, 16, 16, 1.0f, 0.0f), 1);
  int differ = 0;
  for (int i = 0; i < 32 * 32; ++i) differ += All(w)[i] != All(ramp)[i];
  EXPECT_LT(differ, 32) << "power 1 is nearly the identity";
  // (24, 16) lies 8 from the centre, so it holds 8 in the ramp. A larger value after the effect
  // came from farther out, a smaller one from nearer in.
  EXPECT_EQ(KivSpriteWallSpringEffect(w, ramp, 16, 16, 2.0f, 0.0f), 1);
  EXPECT_GT(Px(w, 24, 16) & 0xFF, 8u) << "power 2 draws farther pixels in";
  EXPECT_EQ(KivSpriteWallSpringEffect(w, ramp, 16, 16, -2.0f, 0.0f), 1);
  EXPECT_LT(Px(w, 24, 16) & 0xFF, 8u) << "power -2 enlarges the centre";
  EXPECT_EQ(Px(w, 0, 0), Px(ramp, 0, 0)) << "outside the circle";
  EXPECT_EQ(KivSpriteWallSpringEffect(w, Make(8, 8), 4, 4, 2.0f, 0.0f), 0);
}

TEST_F(FilterTest, SpriteSettings) {
  KivSprite* s = Make(2, 2);
  EXPECT_EQ(KivSpriteSetAddressUV(s, 1), 1);
  EXPECT_EQ(KivSpriteSetRotateResolution(s, 360), 1);
  // Cleared first, so the two nonzero values below must come from KivSpriteGetInfo.
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  EXPECT_EQ(info.addressMode, 1);
  EXPECT_EQ(info.rotResolution, 360.0f);
  EXPECT_EQ(KivSpriteSetAddressUV(nullptr, 1), 0);
  EXPECT_EQ(KivSpriteSetRotateResolution(nullptr, 360), 0);
}

}  // namespace
