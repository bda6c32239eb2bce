// Sprite pixel operations on hand-computed cases: the composites, masks,
// fills, copies and their clipping, the scaled copy's proportional cuts, the
// displacement map and wave warp, buffers, files and the screen copies.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kiv/graphics/gpu_frame.h"
#include "kiv/graphics/pixel_ops.h"
#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/pixel_paths.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_pixels.h"
#include "kiv_sprite.h"
#include "platform/fs.h"
#include "platform/gpu/gfx.h"
#include "kiv/sprites/picture_fixtures.h"
#include "support/support.h"
#include "tools/gewqd/gewqd.h"

namespace {

// Each test gets a fresh render list; sprites from Make and Numbered stay in made_ and are
// released through that list before it closes. Tests that start a back end release it in their own
// body, before TearDown runs.
class PixelOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { list_ = KivRenderInit(); }
  void TearDown() override {
    for (KivSprite* s : made_) KivSpriteRelease(list_, s);
    KivRenderUninit(list_);
  }
  KivSprite* Make(int w, int h, uint32_t fill = 0) {
    KivSprite* s = KivSpriteCreate(list_, w, h, 0);
    EXPECT_NE(s, nullptr);
    made_.push_back(s);
    if (fill) KivSpritePaint(s, nullptr, fill);
    return s;
  }
  // A sprite whose pixel (x, y) is `base + y * w + x` (alpha from base).
  KivSprite* Numbered(int w, int h, uint32_t base = 0xFF000000u) {
    KivSprite* s = Make(w, h);
    uint32_t* px = KivSpriteLock(s, nullptr, nullptr);
    for (int i = 0; i < w * h; ++i) px[i] = base + static_cast<uint32_t>(i);
    KivSpriteUnlock(s);
    return s;
  }
  static uint32_t& Px(KivSprite* s, int x, int y) { return s->texture->slot->pixels[static_cast<size_t>(y) * s->texture->slot->width + x]; }
  static std::vector<uint32_t> All(KivSprite* s) { return s->texture->slot->pixels; }
  KivRenderList* list_ = nullptr;
  std::vector<KivSprite*> made_;
};

// Mix blends colours as (a * S + (255 - a) * D) >> 8 and leaves the target alpha as it is. Alpha
// 128 over white gives 0xFF868E96. Alpha 255 is a case of its own: the formula would turn 0x30
// into 255 * 48 >> 8 = 47, one too low.
TEST_F(PixelOpsTest, MixKeepsTheDestinationAlpha) {
  KivSprite* d = Make(4, 1, 0xFFFFFFFFu);
  KivSprite* s = Make(4, 1);
  Px(s, 0, 0) = 0x80102030u;  // alpha 128 over white
  Px(s, 1, 0) = 0x00102030u;  // alpha 0 keeps
  Px(s, 2, 0) = 0xFF102030u;  // alpha 255 copies the colour
  Px(d, 2, 0) = 0x40FFFFFFu;
  EXPECT_EQ(KivMixSpriteToSprite(d, 0, 0, 4, 1, s, 0, 0), 1);
  const uint32_t b = (128 * 0x30 + 127 * 255) >> 8, g = (128 * 0x20 + 127 * 255) >> 8, r = (128 * 0x10 + 127 * 255) >> 8;
  EXPECT_EQ(Px(d, 0, 0), 0xFF000000u | r << 16 | g << 8 | b);
  EXPECT_EQ(Px(d, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(d, 2, 0), 0x40102030u);
  EXPECT_EQ(KivMixSpriteToSprite(d, 0, 0, 0, 1, s, 0, 0), 0) << "w 0";
  EXPECT_EQ(KivMixSpriteToSprite(nullptr, 0, 0, 1, 1, s, 0, 0), 0);
}

TEST_F(PixelOpsTest, MixMatchesThePerChannelFormulaForEveryAlpha) {
  // Rows of 256 + 7 pixels: every alpha, and a tail shorter than a vector.
  const int n = 263;
  kivtest::ForEachPixelPath([&](bool) {
    KivSprite* d = Make(n, 4);
    KivSprite* s = Make(n, 4);
    std::vector<uint32_t> before(n * 4);
    uint32_t seed = 99;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < n; ++x) {
        // Pseudo-random values from a wrapping 32-bit recurrence, the same on each run. The source
        // takes its alpha from x, so column 255 is opaque and columns 256 to 262 start again at 0.
        seed = seed * 1664525u + 1013904223u;
        Px(s, x, y) = static_cast<uint32_t>(x & 0xFF) << 24 | (seed >> 8);
        seed = seed * 1664525u + 1013904223u;
        Px(d, x, y) = before[y * n + x] = seed;
      }
    KivMixSpriteToSprite(d, 0, 0, n, 4, s, 0, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < n; ++x) {
        const uint32_t a = static_cast<uint32_t>(x & 0xFF), S = Px(s, x, y), D = before[y * n + x];
        // Alpha 0 leaves want at D. The shift formula cannot stand in for it: 255 * 255 >> 8 is
        // 254, so a transparent source would darken the target.
        uint32_t want = D;
        if (a == 255) want = (D & 0xFF000000u) | (S & 0xFFFFFFu);
        if (a != 0 && a != 255) {
          want = D & 0xFF000000u;
          for (int sh = 0; sh < 24; sh += 8) want |= ((a * ((S >> sh) & 0xFF) + (255 - a) * ((D >> sh) & 0xFF)) >> 8) << sh;
        }
        ASSERT_EQ(Px(d, x, y), want) << x << "," << y;
      }
  });
}

TEST(PixelOpsPaths, MixRowFormsGiveTheSameBytes) {
  if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(5);
  for (int n : {0, 1, 7, 8, 9, 64, 1000}) {
    std::vector<uint32_t> src(n), a(n), b;
    for (int i = 0; i < n; ++i) {
      src[i] = rng();
      a[i] = rng();
      // Every fifth pixel is made transparent and every seventh opaque, so the special alphas
      // occur beside ordinary ones. Opaque is set last and wins at multiples of 35.
      if (i % 5 == 0) src[i] &= 0x00FFFFFFu;
      if (i % 7 == 0) src[i] |= 0xFF000000u;
    }
    b = a;
    KivPixMixRowPlain(a.data(), src.data(), n);
    KivPixMixRowSimd(b.data(), src.data(), n);
    EXPECT_EQ(a, b) << n;
  }
}

TEST_F(PixelOpsTest, MixExMatchesItsFormulaForEveryAlphaPair) {
  KivSprite* d = Make(256, 256);
  KivSprite* s = Make(256, 256);
  std::vector<uint32_t> before(256 * 256);
  uint32_t seed = 7;
  for (int o = 0; o < 256; ++o)
    for (int t = 0; t < 256; ++t) {
      seed = seed * 1664525u + 1013904223u;
      Px(s, t, o) = static_cast<uint32_t>(t) << 24 | (seed >> 8);
      seed = seed * 1664525u + 1013904223u;
      Px(d, t, o) = before[o * 256 + t] = static_cast<uint32_t>(o) << 24 | (seed >> 8);
    }
  KivMixSpriteToSpriteEx(d, 0, 0, 256, 256, s, 0, 0);
  for (uint32_t o = 0; o < 256; ++o)
    for (uint32_t t = 0; t < 256; ++t) {
      const uint32_t S = Px(s, t, o), D = before[o * 256 + t];
      // u is the part of the target alpha that the source lets through, v the resulting alpha. t =
      // 128 and o = 128 give u = 128 * 127 / 255 = 63 and v = 191. With t = 0, u equals o, so v is
      // 0 just when both alphas are 0, and that case must skip the division.
      const uint32_t u = o * (255 - t) / 255, v = t + u;
      uint32_t want = 0;
      if (v != 0) {
        want = v << 24;
        // The weights t and u add up to the divisor v, so a channel cannot exceed 255 and spill
        // into the next byte.
        for (int sh = 0; sh < 24; sh += 8) want |= ((((S >> sh) & 0xFF) * t + ((D >> sh) & 0xFF) * u) / v) << sh;
      }
      ASSERT_EQ(Px(d, t, o), want) << t << " over " << o;
    }
}

TEST_F(PixelOpsTest, MixExIsFullOver) {
  KivSprite* d = Make(3, 1);
  KivSprite* s = Make(3, 1);
  Px(s, 1, 0) = 0xFF123456u;
  Px(d, 1, 0) = 0x80FFFFFFu;
  Px(s, 2, 0) = 0x80000000u;
  Px(d, 2, 0) = 0xFFFFFFFFu;
  // Unlike KivMixSpriteToSprite, this writes the target alpha too. An opaque source gives u = 0
  // and v = 255, and its colour passes unchanged.
  EXPECT_EQ(KivMixSpriteToSpriteEx(d, 0, 0, 3, 1, s, 0, 0), 1);
  EXPECT_EQ(Px(d, 0, 0), 0u) << "transparent over transparent";
  EXPECT_EQ(Px(d, 1, 0), 0xFF123456u) << "opaque source";
  // t = 128, o = 255: u = 127, v = 255, C = (0 * 128 + 255 * 127) / 255 = 127.
  EXPECT_EQ(Px(d, 2, 0), 0xFF7F7F7Fu);
}

TEST_F(PixelOpsTest, DeletesAndChannelCopies) {
  KivSprite* s = Make(3, 1);
  Px(s, 0, 0) = 0x01ABCDEFu;
  Px(s, 1, 0) = 0x00ABCDEFu;
  Px(s, 2, 0) = 0x80ABCDEFu;
  // Clears the colour of pixels whose alpha is 0 and leaves partial alpha alone. The 255 form
  // below also raises a nonzero alpha to 255, so 0x01ABCDEF becomes 0xFFABCDEF.
  EXPECT_EQ(KivSpriteDeleteNoAlpha(s, 0, 0, 3, 1), 1);
  EXPECT_EQ(Px(s, 1, 0), 0u);
  EXPECT_EQ(Px(s, 2, 0), 0x80ABCDEFu);
  EXPECT_EQ(KivSpriteDeleteNoAlpha255(s, -5, -5, 100, 100), 1);
  EXPECT_EQ(Px(s, 0, 0), 0xFFABCDEFu);
  EXPECT_EQ(Px(s, 1, 0), 0u);
  EXPECT_EQ(KivSpriteDeleteNoAlpha255(s, 0, 0, 0, 1), 0);

  KivSprite* d = Make(2, 1, 0x11223344u);
  // Channels count from blue as 0 to alpha as 3. The first two pixels of s are 0xFFABCDEF and 0
  // after the calls above, hence alpha 0xAB and 0x00 in d.
  EXPECT_EQ(KivCopySpriteToSpriteChannel(d, 0, 0, 3, s, 0, 0, 2, 1, 2), 1);  // red of s into alpha of d
  EXPECT_EQ(Px(d, 0, 0), 0xAB223344u);
  EXPECT_EQ(Px(d, 1, 0), 0x00223344u);
  EXPECT_EQ(KivCopySpriteToSpriteChannel(d, 0, 0, 4, s, 0, 0, 2, 1, 2), 0) << "channel 4";
}

TEST_F(PixelOpsTest, CopiesClipBothRectanglesInStep) {
  KivSprite* src = Numbered(10, 4);
  KivSprite* dst = Make(12, 4);
  // sx = -4: four columns are cut; the copy lands at dx + 4, four narrower.
  EXPECT_EQ(KivCopySpriteToSpriteRGB(dst, 2, 0, src, -4, 0, 10, 1), 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(Px(dst, x, 0), (x >= 6 && x < 12) ? 0xFF000000u + (x - 6) : 0u) << x;
  // dx = -3 moves the source start right.
  KivSprite* d2 = Make(12, 4);
  EXPECT_EQ(KivCopySpriteToSpriteRGBStr(d2, -3, -1, 7, 7, src, 0, 0, 10, 4), 1);
  EXPECT_EQ(Px(d2, 0, 0), 0xFF000000u + 10 + 3);
  EXPECT_EQ(Px(d2, 6, 2), 0xFF000000u + 30 + 9);
  EXPECT_EQ(Px(d2, 7, 0), 0u);
  // Wholly outside, negative sizes: 1, nothing written.
  const std::vector<uint32_t> before = All(d2);
  EXPECT_EQ(KivCopySpriteToSpriteRGB(d2, 100, 0, src, 0, 0, 5, 5), 1);
  EXPECT_EQ(KivCopySpriteToSpriteRGB(d2, 0, 0, src, 0, 0, -5, 5), 1);
  EXPECT_EQ(KivCopySpriteToSpriteRGB(d2, 0, 0, src, 20, 0, 5, 5), 1);
  EXPECT_EQ(All(d2), before);
  // The source's own placement.
  KivSpriteSetPos(src, 1.7f, 1.0f, 0);
  KivRect r{2, 1, 4, 3};
  KivSpriteSetRect(src, &r);
  KivSpriteSetOffsetRect(src, 2, 2);
  KivSprite* d3 = Make(6, 6);
  EXPECT_EQ(KivCopySpriteToSpriteRectRGB(d3, src), 1);
  EXPECT_EQ(Px(d3, 1, 1), 0xFF000000u + 12);
  EXPECT_EQ(Px(d3, 2, 2), 0xFF000000u + 23);
  EXPECT_EQ(Px(d3, 3, 3), 0u);
  // The same sprite as source and destination reads the pixels as they were.
  KivSprite* s = Numbered(4, 1);
  // Source columns 0 to 2 overlap target columns 1 to 3. Copying left to right in place would
  // spread pixel 0 over the row and leave index 0 instead of 2 in the last pixel.
  KivCopySpriteToSpriteRGB(s, 1, 0, s, 0, 0, 3, 1);
  EXPECT_EQ(Px(s, 3, 0), 0xFF000002u);
}

TEST_F(PixelOpsTest, FillsAndCircles) {
  KivSprite* s = Make(9, 9);
  // Radius 1 sets the centre and its four neighbours. Radius 2 below sets 21 pixels, as many as a
  // 5x5 square without its corners; counting distances of 2 or less would give 13.
  KivSpriteCircleFill(s, 4, 4, 1, 0xFFFFFFFFu);
  int n = 0;
  for (uint32_t v : All(s)) n += v != 0;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Px(s, 4, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Px(s, 3, 3), 0u);
  KivSpritePaint(s, nullptr, 0);
  KivSpriteCircleFill(s, 4, 4, 2, 1);
  n = 0;
  for (uint32_t v : All(s)) n += v != 0;
  EXPECT_EQ(n, 21);
  KivSpritePaint(s, nullptr, 0);
  KivSpriteCircleFill(s, 4, 4, 0, 1);
  KivSpriteCircleFill(s, 4, 4, -3, 1);
  for (uint32_t v : All(s)) EXPECT_EQ(v, 0u);
  KivSpriteCircleFill(s, -1, 0, 3, 1);  // clipped
  EXPECT_EQ(Px(s, 0, 0), 1u);
  EXPECT_EQ(Px(s, 3, 0), 0u);
  KivSpriteCircleFill(s, 2000000000, -2000000000, 1000000, 1);

  KivSpritePaint(s, nullptr, 0);
  KivSpriteBoxFill(s, -2, 7, 4, 100, 0xAB);
  n = 0;
  for (uint32_t v : All(s)) n += v != 0;
  EXPECT_EQ(n, 2 * 2);
  // x plus width is 4294967200, above the largest 32-bit int, so the right edge cannot be formed
  // in an int.
  KivSpriteBoxFill(s, 2147483600, 0, 2147483600, 9, 1);
}

TEST_F(PixelOpsTest, MasksFromImagesSpritesAndTiles) {
  KivSprite* s = Make(4, 1, 0xFF112233u);
  // The mask value is the low byte of each pixel: 128, 0 and 255; the upper bytes have no
  // influence. The new alpha is alpha * m >> 8, so even a full mask takes 255 to 254.
  const uint32_t mask[3] = {0x00000080u, 0xFFFFFF00u, 0x000000FFu};
  KivImageRecord rec{3, 1, mask};
  EXPECT_EQ(KivSpriteMaskAlpha(s, 1, 0, 4, 1, &rec, 0, 0), 1);
  EXPECT_EQ(Px(s, 0, 0), 0xFF112233u);
  EXPECT_EQ(Px(s, 1, 0), 0x7F112233u);  // 255 * 128 >> 8
  EXPECT_EQ(Px(s, 2, 0), 0x00112233u);  // m = 0 (byte 0)
  EXPECT_EQ(Px(s, 3, 0), 0xFE112233u);
  KivSprite* t = Make(2, 1, 0xFF000000u);
  // The inverted form uses 255 - m. The target start -1 skips the first mask pixel, so t(0) meets
  // mask value 0 and t(1) meets 255.
  EXPECT_EQ(KivSpriteMaskAlpha2(t, -1, 0, 3, 1, &rec, 0, 0), 1);
  EXPECT_EQ(Px(t, 0, 0), 0xFE000000u) << "(255 - 0) * 255 >> 8 for the second mask pixel";
  EXPECT_EQ(Px(t, 1, 0), 0x00000000u);
  // A sprite as the mask, inverted.
  KivSprite* m = Make(1, 1, 0x00000040u);
  KivSprite* u = Make(1, 1, 0xFF000000u);
  KivSpriteMaskAlphaEx(u, 0, 0, 1, 1, m, 0, 0, 1);
  EXPECT_EQ(Px(u, 0, 0), static_cast<uint32_t>(((255 - 64) * 255) >> 8) << 24);
  // Tiled mask with a negative offset: mask (0, 255), offset -1 gives 255, 0, 255, 0.
  KivSprite* tile = Make(2, 1);
  Px(tile, 1, 0) = 0xFF;
  KivSprite* v = Make(4, 1, 0xFF000000u);
  // The index before tiling is -1 at the first pixel, where % in C++ gives -1; it has to wrap to
  // the tile's last column, 1.
  KivSpriteApplyAlphaMask(v, 0, 0, 4, 1, tile, -1, 0, 1, 1);
  EXPECT_EQ(Px(v, 0, 0) >> 24, 254u);
  EXPECT_EQ(Px(v, 1, 0) >> 24, 0u);
  EXPECT_EQ(Px(v, 2, 0) >> 24, 254u);
  // Scale 2 stretches each mask pixel over two; a rectangle partly outside keeps its indices.
  KivSpritePaint(v, nullptr, 0xFF000000u);
  KivSpriteApplyAlphaMask(v, -1, 0, 5, 1, tile, 0, 0, 2, 1);
  EXPECT_EQ(Px(v, 0, 0) >> 24, 0u);    // j = 1 -> 0
  EXPECT_EQ(Px(v, 1, 0) >> 24, 254u);  // j = 2 -> 1
  EXPECT_EQ(Px(v, 3, 0) >> 24, 0u);    // j = 4 -> 2 mod 2 = 0
  KivSpriteApplyAlphaMask(v, 0, 0, 4, 1, tile, 0, 0, 0, 1);  // scale 0: nothing
}

TEST_F(PixelOpsTest, StretchBltCutsInProportion) {
  KivSprite* src = Numbered(100, 1);
  KivSprite* dst = Make(100, 1);
  // Half off the right edge: the source is cut to its first half, 1:1.
  KivSpriteStretchBlt(dst, 50, 0, 100, 1, src, 0, 0, 100, 1);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Px(dst, 50 + i, 0), 0xFF000000u + i) << i;
  EXPECT_EQ(Px(dst, 49, 0), 0u);
  // Half off the left edge: the source's second half.
  KivSprite* d2 = Make(100, 1);
  KivSpriteStretchBlt(d2, -50, 0, 100, 1, src, 0, 0, 100, 1);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Px(d2, i, 0), 0xFF000000u + 50 + i) << i;
  // Doubling, and a source running off its own right edge.
  KivSprite* s4 = Numbered(4, 1);
  KivSprite* d3 = Make(8, 1);
  KivSpriteStretchBlt(d3, 0, 0, 8, 1, s4, 0, 0, 4, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Px(d3, i, 0), 0xFF000000u + i / 2);
  KivSpritePaint(d3, nullptr, 0);
  // The scale of 2 survives the cut: two source pixels fill four target pixels, as 2, 2, 3, 3.
  KivSpriteStretchBlt(d3, 0, 0, 8, 1, s4, 2, 0, 4, 1);  // source 2..5: cut to 2..3, destination to 4
  EXPECT_EQ(Px(d3, 0, 0), 0xFF000002u);
  EXPECT_EQ(Px(d3, 3, 0), 0xFF000003u);
  EXPECT_EQ(Px(d3, 4, 0), 0u);
  KivSpriteStretchBlt(d3, 0, 0, -8, 1, s4, 0, 0, 4, 1);
  KivSpriteStretchBlt(d3, -2000000000, -2000000000, 2000000000, 2000000000, s4, -2000000000, 0, 2000000000, 1);
}

TEST_F(PixelOpsTest, DisplacementMapAndWaveWarp) {
  KivSprite* src = Numbered(8, 8);
  KivSprite* map = Make(2, 2, 0xFF008080u);  // blue and green 128: no shift
  KivSprite* dst = Make(8, 8);
  KivSpriteDisplacementMap(dst, 1, 1, 4, 4, map, 0, 0, 1, 1, src, 2, 3, 100, 100);
  EXPECT_EQ(Px(dst, 1, 1), 0xFF000000u + 3 * 8 + 2);
  EXPECT_EQ(Px(dst, 4, 4), 0xFF000000u + 6 * 8 + 5);
  EXPECT_EQ(Px(dst, 5, 5), 0u);
  // Blue 255 moves right by (amount * 127 * 257) >> 16.
  KivSpritePaint(map, nullptr, 0xFF0080FFu);
  KivSpritePaint(dst, nullptr, 0);
  // 8 * 127 * 257 = 261112, and the shift drops the fraction of 3.98, so the sample moves 3
  // pixels, not 4. Green stays at the neutral 128, so the row does not change.
  KivSpriteDisplacementMap(dst, 0, 0, 2, 1, map, 0, 0, 1, 1, src, 0, 0, 8, 8);
  EXPECT_EQ(Px(dst, 0, 0), 0xFF000003u);  // (8 * 127 * 257) >> 16 = 3
  KivSpriteDisplacementMap(dst, 0, 0, 2, 1, map, 0, 0, 0, 1, src, 0, 0, 8, 8);  // scale below 1: nothing

  KivSprite* w = Make(8, 8);
  EXPECT_EQ(KivSpriteWaveformWarp(w, src, 1.5f, 3.0f, 10.0f, 2.0f, 30.0f, 3), 1);
  EXPECT_EQ(All(w), All(src)) << "type 3 copies";
  KivSprite* other = Make(7, 8);
  EXPECT_EQ(KivSpriteWaveformWarp(other, src, 0, 3, 10, 2, 30, 0), 0) << "sizes differ";
  for (int type = 0; type < 3; ++type) {
    EXPECT_EQ(KivSpriteWaveformWarp(w, src, 0.25f, 2.0f, 0.0f, 1.0f, 90.0f, type), 1);
    for (uint32_t v : All(w)) EXPECT_EQ(v >> 24, 0xFFu);
  }
  // Angle 90: displacement along x only; with amplitude 0 a plain copy.
  EXPECT_EQ(KivSpriteWaveformWarp(w, src, 0.25f, 0.0f, 4.0f, 1.0f, 90.0f, 0), 1);
  EXPECT_EQ(All(w), All(src));
}

TEST_F(PixelOpsTest, BuffersAreClippedRowByRow) {
  KivSprite* s = Make(4, 3);
  std::vector<uint32_t> buf(6 * 5);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint32_t>(i);
  // The 6x5 buffer is cut to the 4x3 sprite, but its rows keep a step of 6: (3, 2) is 2 * 6 + 3 =
  // 15. A step of 4 would give 11.
  EXPECT_EQ(KivSpriteSetBuffer(s, buf.data(), 6, 5), 1);
  EXPECT_EQ(Px(s, 3, 0), 3u);
  EXPECT_EQ(Px(s, 0, 1), 6u) << "rows of the buffer's width";
  EXPECT_EQ(Px(s, 3, 2), 15u);
  EXPECT_EQ(KivSpriteSetBuffer(s, nullptr, 6, 5), 0);
  EXPECT_EQ(KivSpriteRenderCopy(s), 1) << "software: nothing to do";
  EXPECT_EQ(Px(s, 3, 2), 15u);
}

TEST_F(PixelOpsTest, BackBufferCopyFromTheSoftwareFrame) {
  KivSprite* s = Make(4, 2, 0x11111111u);
  // Expects that no earlier test has left a back end active, so tests that create one must release
  // it.
  EXPECT_EQ(KivSpriteBackBafferCopy(s), 0) << "no back end";
  // Creating the device is enough to make it the current back end; the copies below find it
  // without being passed dev.
  KivSoftDevice* dev = KivSoftDeviceCreate(6, 3);
  ASSERT_NE(dev, nullptr);
  for (size_t i = 0; i < dev->frame.pixels.size(); ++i) dev->frame.pixels[i] = 0xFF000000u + static_cast<uint32_t>(i);
  EXPECT_EQ(KivSpriteBackBafferCopy(s), 1);
  EXPECT_EQ(Px(s, 3, 0), 0xFF000003u);
  EXPECT_EQ(Px(s, 0, 1), 0xFF000006u) << "rows of the frame's width, cut to the sprite";
  KivSprite* big = Make(8, 4, 0x22222222u);
  EXPECT_EQ(KivSpriteBackBafferCopy(big), 1);
  EXPECT_EQ(Px(big, 5, 2), 0xFF000011u);
  EXPECT_EQ(Px(big, 6, 2), 0x22222222u);
  EXPECT_EQ(KivSpriteRenderCopy(big), 1);
  EXPECT_EQ(Px(big, 6, 2), 0x22222222u);
  KivSoftDeviceRelease(dev);
}

plat::GfxDevice* Recorder(void*, bool) { return plat::GfxCreateRecorder(); }

TEST_F(PixelOpsTest, ScreenCopiesThroughTheHardwareBackEnd) {
  KivSystemParameters sp{};
  sp.windowWidth = sp.virtualWidth = 64;
  sp.windowHeight = sp.virtualHeight = 32;
  sp.systemFlags = KIV_SYSFLAG_3D;
  // The factory has to be in place before KivGpuPrepare, so that the recording device is used
  // instead of a real one.
  KivGpuSetFactoryForTests(Recorder);
  KivGpuPrepare(KivGpuParamsFrom(sp), nullptr);
  ASSERT_NE(KivGpuActive(), nullptr);
  // The recording device reads back zeros; the back buffer comes out opaque.
  KivSprite* screen = Make(64, 32, 0x12345678u);
  EXPECT_EQ(KivSpriteBackBafferCopy(screen), 1);
  EXPECT_EQ(Px(screen, 63, 31), 0xFF000000u);
  KivSprite* small = Make(32, 32, 0x12345678u);
  // The software copy cuts to the smaller size, while the hardware copy refuses a sprite smaller
  // than the 64x32 screen and leaves it untouched.
  EXPECT_EQ(KivSpriteBackBafferCopy(small), 0) << "smaller than the screen";
  EXPECT_EQ(Px(small, 0, 0), 0x12345678u);
  // The zeros keep alpha 0 here, since this copy does not force alpha to 255 as the back buffer
  // copy does.
  EXPECT_EQ(KivSpriteRenderCopy(small), 1) << "the centre of the off-screen target";
  EXPECT_EQ(Px(small, 0, 0), 0u);
  // The device goes first, then the factory is reset, so later tests meet neither.
  KivGpuRelease();
  KivGpuSetFactoryForTests(nullptr);
}

TEST_F(PixelOpsTest, SavesLoadsAndPictureFiles) {
  kivtest::TempDir dir;
  KivSprite* s = Numbered(5, 3, 0x80000000u);
  const std::string png = dir.str() + "/t.png", jpg = dir.str() + "/t.jpg", png24 = dir.str() + "/t24.png";
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(s, png.c_str()), 1);
  EXPECT_EQ(KivSpriteSaveTextureToPng24File(s, png24.c_str()), 1);
  EXPECT_EQ(KivSpriteSaveTextureToFile(s, jpg.c_str()), 1);
  const std::vector<uint8_t> j = kivtest::ReadFileBytes(jpg);
  ASSERT_GE(j.size(), 2u);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  KivSprite* back = Make(5, 3);
  EXPECT_EQ(KivSpriteLoadTextureToFile(back, png.c_str()), 1);
  EXPECT_EQ(All(back), All(s));
  // The 24-bit file has no alpha: colours are stored multiplied by it and come back opaque. Blue 1
  // * 128 / 255 is just over a half and truncates to 0; rounding would give 1.
  EXPECT_EQ(KivSpriteLoadTextureToFile(back, png24.c_str()), 1);
  EXPECT_EQ(Px(back, 1, 0), 0xFF000000u) << "blue 1 times alpha 128 / 255";
  Px(s, 0, 0) = 0x80FF0000u;  // alpha 128, red 255: the 24-bit file stores red 128
  EXPECT_EQ(KivSpriteSaveTextureToPng24File(s, png24.c_str()), 1);
  EXPECT_EQ(KivSpriteLoadTextureToFile(back, png24.c_str()), 1);
  EXPECT_EQ(Px(back, 0, 0), 0xFF800000u);
  EXPECT_EQ(KivSpriteLoadTextureToFile(back, (dir.str() + "/none.png").c_str()), 0);
  KivSprite* other = Make(2, 2);
  EXPECT_EQ(KivSpriteLoadTextureToFile(other, png.c_str()), 1);
  int32_t w = 0, h = 0;
  KivSpriteLock(other, &w, &h);
  KivSpriteUnlock(other);
  EXPECT_EQ(w, 5) << "the texture takes the picture's size";
  EXPECT_EQ(h, 3);
  EXPECT_EQ(Px(other, 4, 2), 0x8000000Eu);
  EXPECT_EQ(KivSpriteSaveTextureToPngFile(s, (dir.str() + "/no/such/folder.png").c_str()), 0);

  // A 32-bit TGA composited over a sprite, from (1, 0) of the picture.
  std::vector<uint8_t> tga(18 + 2 * 2 * 4, 0);
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 32;
  tga[17] = 0x28;  // top-down, 8 alpha bits
  const uint32_t pix[4] = {0xFF0000FFu, 0x80FF0000u, 0xFF00FF00u, 0x00FFFFFFu};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) tga[18 + 4 * i + b] = static_cast<uint8_t>(pix[i] >> (8 * b));
  kivtest::WriteFileBytes(dir.path() / "pic.tga", tga);
  // Relative names such as pic.tga resolve against this base. It outlives the fixture, so the test
  // resets it at the end.
  KivSystemPathSetBase(dir.str().c_str());
  KivSprite* d = Make(3, 3, 0xFFFFFFFFu);
  // -1 for width and height takes the rest of the picture, here one column and two rows. Pixel
  // 0x80FF0000 over white gives red 65025 >> 8 = 254 and green and blue 32385 >> 8 = 126, so
  // 0xFFFE7E7E.
  EXPECT_EQ(KivCopyFileToSpriteRGB(d, 1, 1, "pic.tga", 1, 0, -1, -1), 1);
  EXPECT_EQ(Px(d, 1, 1), 0xFF000000u | ((128 * 255 + 127 * 255) >> 8) << 16 | ((127 * 255) >> 8) << 8 | ((127 * 255) >> 8));
  EXPECT_EQ(Px(d, 1, 2), 0xFFFFFFFFu) << "alpha 0";
  EXPECT_EQ(Px(d, 2, 1), 0xFFFFFFFFu) << "the picture's width from x 1 is 1";
  EXPECT_EQ(KivCopyFileToSpriteRGB(d, 0, 0, "pic.tga", 5, 0, 1, 1), 1) << "outside the picture: nothing";
  EXPECT_EQ(KivCopyFileToSpriteRGB(d, 0, 0, "missing.tga", 0, 0, 1, 1), 0);
  // GE pictures of every method are decoded by their method before compositing.
  const std::vector<uint32_t> opaque = kivfix::Pattern(4, 3, false);
  // Opaque pixels replace the colour exactly, so a decoding error in one method shows; the
  // target's alpha 0x40 must survive the composite.
  for (uint16_t method : {0, 1, 3}) {
    gewqd::GeOptions ge;
    ge.method = method;
    kivtest::WriteFileBytes(dir.path() / "pic.ge", gewqd::EncodeGe(opaque.data(), 4, 3, ge));
    KivSprite* g = Make(4, 3, 0x40000000u);
    EXPECT_EQ(KivCopyFileToSpriteRGB(g, 0, 0, "pic.ge", 0, 0, 4, 3), 1) << method;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(Px(g, i % 4, i / 4), (opaque[i] & 0x00FFFFFFu) | 0x40000000u) << "method " << method << " pixel " << i;
  }
  // Turns the picture into uncompressed greyscale, type 3 with 8 bits per pixel, by patching two
  // header bytes.
  tga[16] = 8;
  tga[2] = 3;
  kivtest::WriteFileBytes(dir.path() / "grey.tga", tga);
  EXPECT_EQ(KivCopyFileToSpriteRGB(d, 0, 0, "grey.tga", 0, 0, 1, 1), 0) << "8-bit pictures are refused";
  KivSystemPathSetBase("");
}

}  // namespace
