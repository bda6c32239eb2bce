// Pixel kernels: hand-computed values per kernel, and the SIMD forms against
// the plain forms on random pictures of odd sizes.
#include "kiv/graphics/pixel_kernels.h"

#include <gtest/gtest.h>

#include "support/support.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Px(int b, int g, int r, int a) {
  return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(a) << 24);
}
int Ch(uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }

std::vector<uint32_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(n);
  for (auto& p : v) {
    p = rng();
    switch (rng() % 4) {  // plenty of fully transparent and opaque pixels
      case 0: p &= 0x00FFFFFFu; break;
      case 1: p |= 0xFF000000u; break;
      default: break;
    }
  }
  return v;
}

// Runs the kernel once per path; restores the path choice after.
struct PathGuard {
  bool was = KivPixUseSimd();
  ~PathGuard() { KivPixSetSimd(was); }
};

TEST(PixelTables, SineTablesHoldRoundedSines) {
  EXPECT_EQ(KivSineFixedTable[0], 0);
  EXPECT_EQ(KivSineFixedTable[64], 46341);
  EXPECT_EQ(KivSineFixedTable[128], 65536);
  EXPECT_EQ(KivSineFixedTable[256], 0);
  EXPECT_EQ(KivSineFixedTable[384], -65536);
  EXPECT_EQ(KivSineFixedTable[1], 804);
  EXPECT_FLOAT_EQ(KivSineTable[128], 1.0f);
  EXPECT_FLOAT_EQ(KivSineTable[(0 + 128) & 511], 1.0f);  // cos 0
  for (int i = 0; i < 512; ++i) {
    double s = std::sin(2.0 * 3.14159265358979323846 * i / 512.0);
    EXPECT_EQ(KivSineFixedTable[i], std::lround(65536.0 * s)) << i;
    EXPECT_EQ(KivSineTable[i], static_cast<float>(s)) << i;
  }
}

TEST(PixelPath, EnvironmentForcesThePlainForm) {
  PathGuard g;
  {
    kivtest::ScopedEnv env("KIV_PIXEL_PATH", "plain");
    KivPixResetPathForTests();
    EXPECT_FALSE(KivPixUseSimd());
  }
  {
    kivtest::ScopedEnv env("KIV_PIXEL_PATH", "simd");
    KivPixResetPathForTests();
    EXPECT_EQ(KivPixUseSimd(), KivPixSimdAvailable());
  }
}

TEST(PixelPath, CanBeForcedPlain) {
  PathGuard g;
  EXPECT_FALSE(KivPixSetSimd(false));
  EXPECT_FALSE(KivPixUseSimd());
  EXPECT_EQ(KivPixSetSimd(true), KivPixSimdAvailable());
}

TEST(PixelKernels, AlphaFromLuma) {
  struct Case { uint8_t level; int m; int alpha; };
  const Case cases[] = {
      {0, 0, 248}, {0, 30, 8}, {0, 31, 0}, {0, 200, 0},              // L = 0: (31 - m) * 8, then 0
      {100, 99, 255}, {100, 100, 248}, {100, 130, 8}, {100, 131, 0},  // ramp below hi = L + 31
      {240, 239, 255}, {240, 240, 120}, {240, 254, 8}, {240, 255, 0}, // hi clamped to 255
      {255, 254, 255}, {255, 255, 0},
  };
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    for (const Case& c : cases) {
      // Eleven pixels so that the vector path and its scalar tail both see the case.
      std::vector<uint32_t> dst(11, Px(1, 2, 3, 77)), mask(11, Px(c.m, 9, 9, 9));
      (simd ? KivPixAlphaFromLumaSimd : KivPixAlphaFromLumaPlain)(dst.data(), mask.data(), 11, 1, c.level);
      for (uint32_t p : dst) EXPECT_EQ(p, Px(1, 2, 3, c.alpha)) << int(c.level) << " m=" << c.m << " simd=" << simd;
    }
  }
}

TEST(PixelKernels, ToneGreyAndTable) {
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint32_t>(i) | ((i + 1) & 255) << 8 | ((i + 2) & 255) << 16 | 0xAB000000u;
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    auto tone = simd ? KivPixToneLutSimd : KivPixToneLutPlain;
    std::vector<uint32_t> px(9, Px(10, 20, 30, 77));  // Y = (10 + 3*30 + 6*20) / 10 = 22
    px[8] = Px(255, 255, 255, 0);                     // Y = 255
    tone(px.data(), 3, 3, nullptr);
    EXPECT_EQ(px[0], Px(22, 22, 22, 77));
    EXPECT_EQ(px[7], Px(22, 22, 22, 77));
    EXPECT_EQ(px[8], Px(255, 255, 255, 0));
    std::vector<uint32_t> t2(9, Px(10, 20, 30, 77));
    tone(t2.data(), 9, 1, table.data());
    // Red, green, blue take bytes 0, 1, 2 of entry 22; alpha stays.
    EXPECT_EQ(t2[4], Px(24, 23, 22, 77));
  }
}

TEST(PixelKernels, NegateSkipsTransparentAndPadding) {
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    // 9 x 2 pixels at pitch 12: the padding must stay.
    std::vector<uint32_t> px(24, Px(1, 2, 3, 4));
    px[1] = Px(1, 2, 3, 0);
    (simd ? KivPixNegateSimd : KivPixNegatePlain)(px.data(), 9, 2, 12);
    EXPECT_EQ(px[0], Px(254, 253, 252, 4));
    EXPECT_EQ(px[1], Px(1, 2, 3, 0));
    EXPECT_EQ(px[8], Px(254, 253, 252, 4));
    EXPECT_EQ(px[9], Px(1, 2, 3, 4));
    EXPECT_EQ(px[20], Px(254, 253, 252, 4));
    EXPECT_EQ(px[21], Px(1, 2, 3, 4));
  }
}

TEST(PixelKernels, BlurPremultiplyAndUnpremultiplyRounding) {
  struct Case { std::vector<uint32_t> in; int w; int level; std::vector<uint32_t> out; };
  const Case cases[] = {
      // Premultiplied (100, 50, 25) at alpha 128, back as (64 + c * 255) / 128.
      {{Px(200, 100, 50, 128)}, 1, 0, {Px(199, 100, 50, 128)}},
      // A transparent pixel stays 0 whatever its colour.
      {{Px(200, 100, 50, 0)}, 1, 3, {0}},
      // Level 0 averages a pixel with its left neighbour: (255 + 0) / 2 alpha 127,
      // blue (63 + 127 * 255) / 127 = 255.
      {{Px(255, 0, 0, 255), Px(9, 9, 9, 0)}, 2, 0, {Px(255, 0, 0, 255), Px(255, 0, 0, 127)}},
      // Levels outside 0..7 are clamped.
      {{Px(255, 0, 0, 255), Px(9, 9, 9, 0)}, 2, -5, {Px(255, 0, 0, 255), Px(255, 0, 0, 127)}},
  };
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    for (const Case& c : cases) {
      std::vector<uint32_t> dst(c.in.size(), 0xDEADBEEF);
      ASSERT_TRUE((simd ? KivPixBlurSimd : KivPixBlurPlain)(dst.data(), c.in.data(), c.w, 1, c.w, c.level));
      EXPECT_EQ(dst, c.out) << "simd=" << simd;
    }
  }
  // Level 9 is level 7.
  std::vector<uint32_t> src = Random(40 * 7, 3), a(src.size()), b(src.size());
  KivPixBlurPlain(a.data(), src.data(), 40, 7, 40, 9);
  KivPixBlurPlain(b.data(), src.data(), 40, 7, 40, 7);
  EXPECT_EQ(a, b);
}

TEST(PixelKernels, BlurOfFlatOpaquePictureIsIdentity) {
  for (int level = 0; level < 8; ++level) {
    std::vector<uint32_t> src(37 * 21, Px(10, 128, 250, 255)), dst(src.size());
    KivPixBlur(dst.data(), src.data(), 37, 21, 37, level);
    EXPECT_EQ(dst, src) << level;
  }
}

TEST(PixelKernels, SoftenThreeByThreeInPlace) {
  // Soften on 3 x 3 computes only the centre; the ring copies give every ring
  // pixel the new centre, except the top-left, which takes the left-middle pixel
  // as it was before the pass.
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    std::vector<uint32_t> px = {Px(1, 2, 3, 4),    Px(16, 0, 8, 5),  Px(7, 7, 7, 6),
                                Px(40, 80, 0, 7),  Px(100, 50, 9, 8), Px(8, 0, 16, 9),
                                Px(3, 3, 3, 10),   Px(0, 16, 32, 11), Px(5, 5, 5, 12)};
    const uint32_t leftMiddle = px[3];
    // (4 * centre + left + right + up + down) >> 3, centre alpha kept.
    const uint32_t centre = Px((400 + 40 + 8 + 16 + 0) >> 3, (200 + 80 + 0 + 0 + 16) >> 3,
                               (36 + 0 + 16 + 8 + 32) >> 3, 8);
    (simd ? KivPixSoftenSimd : KivPixSoftenPlain)(px.data(), px.data(), 3, 3, 3);
    EXPECT_EQ(px[0], leftMiddle);
    for (int k = 1; k < 9; ++k) EXPECT_EQ(px[k], centre) << k << " simd=" << simd;
  }
}

TEST(PixelKernels, SoftenInPlaceUsesUpdatedLeftNeighbour) {
  // 4 x 3, one bright pixel at (1, 1): in place, (2, 1) sees the new (1, 1) = 40.
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    auto soften = simd ? KivPixSoftenSimd : KivPixSoftenPlain;
    std::vector<uint32_t> src(12, 0);
    src[5] = Px(80, 0, 0, 0);
    std::vector<uint32_t> inPlace = src, out(12, 0);
    soften(inPlace.data(), inPlace.data(), 4, 3, 4);
    soften(out.data(), src.data(), 4, 3, 4);
    EXPECT_EQ(Ch(inPlace[5], 0), 40);
    EXPECT_EQ(Ch(inPlace[6], 0), 5);
    EXPECT_EQ(Ch(out[5], 0), 40);
    EXPECT_EQ(Ch(out[6], 0), 10);
  }
}

TEST(PixelKernels, ScaleNearestOutputSizeAndSteps) {
  std::vector<uint32_t> src(16);
  for (int k = 0; k < 16; ++k) src[k] = static_cast<uint32_t>(k);
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    std::vector<uint32_t> dst(100, 0xEEEEEEEE);
    // Factor 1.5: step int(128 / 1.5) = 85, output min(10, int(4 * 1.5)) = 6 square.
    (simd ? KivPixScaleNearestSimd : KivPixScaleNearestPlain)(dst.data(), 10, 10, src.data(), 4, 4, 1.5f, 1.5f);
    const int pick[6] = {0, 0, 1, 1, 2, 3};  // (i * 85) >> 7
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 10; ++i) {
        uint32_t want = (i < 6 && j < 6) ? static_cast<uint32_t>(pick[j] * 4 + pick[i]) : 0xEEEEEEEEu;
        EXPECT_EQ(dst[j * 10 + i], want) << i << "," << j;
      }
    // A negative factor uses |128 / f| as the step but int(4 * f) < 0 columns: nothing.
    std::vector<uint32_t> none(100, 0xEEEEEEEE);
    (simd ? KivPixScaleNearestSimd : KivPixScaleNearestPlain)(none.data(), 10, 10, src.data(), 4, 4, -1.5f, 1.5f);
    EXPECT_EQ(none, std::vector<uint32_t>(100, 0xEEEEEEEE));
  }
}

TEST(PixelKernels, ScaleBilinearUsesTheSingleRoundingForm) {
  // At (ax, ay) = (1, 64): ((64 * (255 * 127)) + 64 * (255 * 1)) >> 14 = 127; rounding
  // each row first would give 126.
  std::vector<uint32_t> src = {Px(255, 0, 0, 0), Px(0, 0, 0, 0), Px(0, 0, 0, 0), Px(255, 0, 0, 0)};
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    auto scale = simd ? KivPixScaleBilinearSimd : KivPixScaleBilinearPlain;
    std::vector<uint32_t> dst(4, 0xEEEEEEEE);
    scale(dst.data(), 2, 2, src.data(), 2, 2, 128.0f, 2.0f);  // steps 1 and 64
    EXPECT_EQ(Ch(dst[3], 0), 127);
    // Edges: B and D are A at the right column, C and D are A at the bottom row.
    std::vector<uint32_t> row = {Px(0, 0, 0, 0), Px(128, 0, 0, 0)}, out(8, 0);
    scale(out.data(), 4, 2, row.data(), 2, 1, 2.0f, 2.0f);  // step 64
    EXPECT_EQ(Ch(out[0], 0), 0);
    EXPECT_EQ(Ch(out[1], 0), 64);
    EXPECT_EQ(Ch(out[2], 0), 128);
    EXPECT_EQ(Ch(out[3], 0), 128);
    // Bottom row at ay = 64: C and D are A (0), so (64 * 8192 + 64 * 0) >> 14 = 32.
    EXPECT_EQ(Ch(out[5], 0), 32);
  }
}

TEST(PixelKernels, ScalePlaneCountsOutsideNeighboursAsZero) {
  const uint8_t src[2] = {100, 200};
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    uint8_t dst[6] = {1, 1, 1, 1, 1, 1};
    (simd ? KivPixScalePlaneSimd : KivPixScalePlanePlain)(dst, 6, 1, src, 2, 1, 2.0f, 1.0f);
    // The row below lies outside (0), so every value is the top row's share only.
    const uint8_t want[6] = {100, 150, 200, 100, 1, 1};
    EXPECT_EQ(0, std::memcmp(dst, want, 6)) << int(dst[0]) << " " << int(dst[1]) << " " << int(dst[2]) << " "
                                            << int(dst[3]);
  }
}

TEST(PixelKernels, FillAndCopy) {
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    std::vector<uint32_t> px(20 * 5, 0);
    (simd ? KivPixFillRectSimd : KivPixFillRectPlain)(px.data(), KivPixRect{2, 1, 13, 3}, 20, 0x11223344);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 20; ++x)
        EXPECT_EQ(px[y * 20 + x], (x >= 2 && x < 13 && y >= 1 && y < 3) ? 0x11223344u : 0u);

    std::vector<uint32_t> src(30 * 6);
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint32_t>(k);
    auto copy = simd ? KivPixCopyRectSimd : KivPixCopyRectPlain;
    // w < destination width: w x h from (sx, sy).
    std::vector<uint32_t> d1(12 * 4, 0);
    copy(d1.data(), 12, 4, 12, src.data(), 3, 2, 11, 2, 30);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(d1[y * 12 + x], (x < 11 && y < 2) ? static_cast<uint32_t>((2 + y) * 30 + 3 + x) : 0u);
    // w >= destination width: the destination's own width and height.
    std::vector<uint32_t> d2(10 * 3, 0);
    copy(d2.data(), 9, 3, 10, src.data(), 1, 1, 20, 1, 30);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(d2[y * 10 + x], x < 9 ? static_cast<uint32_t>((1 + y) * 30 + 1 + x) : 0u);

    std::vector<uint32_t> d3(src.size(), 0);
    (simd ? KivPixCopyBlockSimd : KivPixCopyBlockPlain)(d3.data(), src.data(), 30, 5);
    EXPECT_TRUE(std::equal(d3.begin(), d3.begin() + 150, src.begin()));
    EXPECT_EQ(d3[150], 0u);
  }
}

TEST(PixelKernels, FabsfClearsTheSignBit) {
  EXPECT_EQ(KivFabsf(-3.5f), 3.5f);
  EXPECT_EQ(KivFabsf(2.0f), 2.0f);
  EXPECT_FALSE(std::signbit(KivFabsf(-0.0f)));
  EXPECT_FALSE(std::signbit(KivFabsf(-NAN)));
  EXPECT_TRUE(std::isnan(KivFabsf(-NAN)));
}

TEST(PixelKernels, WaveWarpShiftsRowsBySineOfPhase) {
  std::vector<uint32_t> src(64);
  for (int k = 0; k < 64; ++k) src[k] = 100 + k;
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    auto warp = simd ? KivPixWaveWarpSimd : KivPixWaveWarpPlain;
    // No amplitude: a plain copy.
    std::vector<uint32_t> same(64, 0);
    warp(same.data(), 8, 8, src.data(), 8, 8, 0.3f, 0.0f, 0.0f);
    EXPECT_EQ(same, src);
    // g = int(8 * 10 * 0.1) = 8, P = int(0.25 * 511) = 127: row 0 shifts by
    // (8 * T[127]) >> 16 = 7, row 1 by 8 (nothing inside: old values kept).
    std::vector<uint32_t> dst(64, 1);
    warp(dst.data(), 8, 8, src.data(), 8, 8, 0.25f, 10.0f, 0.0f);
    EXPECT_EQ(dst[0], src[7]);
    EXPECT_EQ(dst[1], 1u);
    EXPECT_EQ(dst[8], 1u);
    // Vertical: v = 8 with the same phase; column 0 takes row 7 for row 0.
    std::vector<uint32_t> vert(64, 1);
    warp(vert.data(), 8, 8, src.data(), 8, 8, 0.25f, 0.0f, 10.0f);
    EXPECT_EQ(vert[0], src[7 * 8]);
    EXPECT_EQ(vert[1], 1u);
  }
}

// The SIMD blur takes means as trunc(n * fl(1/d) + fl(0.5/d)) in float, and so
// its un-premultiply quotients (alpha / 2 + mean * 255) / alpha, whose numerators
// stay below 256 alpha; that equals n / d for every d up to 256 and n below 256 d.
TEST(PixelKernels, BlurMeanByReciprocalIsExact) {
  long bad = 0;
  for (int d = 1; d <= 256; ++d) {
    volatile float r = 1.0f / static_cast<float>(d), h = 0.5f / static_cast<float>(d);
    for (int n = 0; n < 256 * d; ++n) {
      volatile float t = static_cast<float>(n) * r;
      bad += static_cast<int>(t + h) != n / d;
    }
  }
  EXPECT_EQ(bad, 0);
}

// ---- SIMD against plain ---------------------------------------------------

class SimdMatchesPlain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  }
};

struct Size { int w, h; };
const Size kSizes[] = {{1, 1}, {3, 3}, {7, 5}, {17, 9}, {33, 31}, {61, 19}, {129, 7}};

TEST_F(SimdMatchesPlain, PerPixelKernels) {
  uint32_t seed = 1;
  for (Size s : kSizes) {
    const int pitch = s.w + 3;
    std::vector<uint32_t> src = Random(static_cast<size_t>(pitch) * s.h, seed++);
    std::vector<uint32_t> mask = Random(src.size(), seed++), table = Random(256, seed++);
    for (int level : {0, 1, 77, 224, 255}) {
      auto a = src, b = src;
      KivPixAlphaFromLumaPlain(a.data(), mask.data(), s.w, s.h, static_cast<uint8_t>(level));
      KivPixAlphaFromLumaSimd(b.data(), mask.data(), s.w, s.h, static_cast<uint8_t>(level));
      ASSERT_EQ(a, b) << s.w << "x" << s.h << " level " << level;
    }
    for (const uint32_t* t : {static_cast<const uint32_t*>(nullptr), static_cast<const uint32_t*>(table.data())}) {
      auto a = src, b = src;
      KivPixToneLutPlain(a.data(), s.w, s.h, t);
      KivPixToneLutSimd(b.data(), s.w, s.h, t);
      ASSERT_EQ(a, b);
    }
    auto a = src, b = src;
    KivPixNegatePlain(a.data(), s.w, s.h, pitch);
    KivPixNegateSimd(b.data(), s.w, s.h, pitch);
    ASSERT_EQ(a, b);
    KivPixRect r{s.w / 3, s.h / 4, s.w, s.h};
    KivPixFillRectPlain(a.data(), r, pitch, 0x12345678);
    KivPixFillRectSimd(b.data(), r, pitch, 0x12345678);
    ASSERT_EQ(a, b);
  }
}

// The vector blur streams rows through a 32-row ring, takes its sums modulo
// 2^16 and treats the ends of rows and columns apart: every level (and clamped
// levels) on widths around the vector lengths, heights past the ring, pitched
// and in place, and on pictures that reach the largest sums or have no alpha.
TEST_F(SimdMatchesPlain, BlurEveryLevelSizeAndPicture) {
  const Size sizes[] = {{1, 1},  {2, 40}, {5, 33},  {8, 8},   {9, 70},  {15, 17}, {16, 64}, {17, 3},
                        {23, 1}, {31, 45}, {32, 32}, {33, 97}, {64, 7}, {65, 40}, {129, 7}, {203, 37}};
  enum Picture { kRandom, kOpaqueWhite, kTransparent, kSparseAlpha, kCount };
  uint32_t seed = 100;
  for (Size s : sizes) {
    const int pitch = s.w + 3;
    for (int pic = 0; pic < kCount; ++pic) {
      std::vector<uint32_t> src = Random(static_cast<size_t>(pitch) * s.h, seed++);
      for (size_t k = 0; k < src.size(); ++k) {
        if (pic == kOpaqueWhite) src[k] = 0xFFFFFFFFu;
        if (pic == kTransparent) src[k] &= 0x00FFFFFFu;
        if (pic == kSparseAlpha && k % 13 != 0) src[k] &= 0x00FFFFFFu;
      }
      for (int level = -1; level <= 8; ++level) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " picture " + std::to_string(pic) +
                     " level " + std::to_string(level));
        std::vector<uint32_t> a(src.size(), 7), b(src.size(), 7);
        ASSERT_TRUE(KivPixBlurPlain(a.data(), src.data(), s.w, s.h, pitch, level));
        ASSERT_TRUE(KivPixBlurSimd(b.data(), src.data(), s.w, s.h, pitch, level));
        ASSERT_EQ(a, b);
        auto ib = src;  // in place
        ASSERT_TRUE(KivPixBlurSimd(ib.data(), ib.data(), s.w, s.h, pitch, level));
        for (int y = 0; y < s.h; ++y)
          for (int x = s.w; x < pitch; ++x) a[static_cast<size_t>(y) * pitch + x] = src[static_cast<size_t>(y) * pitch + x];
        ASSERT_EQ(a, ib);
      }
    }
  }
}

TEST_F(SimdMatchesPlain, Soften) {
  uint32_t seed = 150;
  for (Size s : kSizes) {
    const int pitch = s.w + 2;
    std::vector<uint32_t> src = Random(static_cast<size_t>(pitch) * s.h, seed++);
    std::vector<uint32_t> a(src.size(), 5), b(src.size(), 5);
    KivPixSoftenPlain(a.data(), src.data(), s.w, s.h, pitch);
    KivPixSoftenSimd(b.data(), src.data(), s.w, s.h, pitch);
    ASSERT_EQ(a, b) << s.w << "x" << s.h;
    auto ia = src, ib = src;
    KivPixSoftenPlain(ia.data(), ia.data(), s.w, s.h, pitch);
    KivPixSoftenSimd(ib.data(), ib.data(), s.w, s.h, pitch);
    ASSERT_EQ(ia, ib) << s.w << "x" << s.h;
  }
}

TEST_F(SimdMatchesPlain, ScalersAndWarp) {
  const float factors[] = {0.37f, 0.5f, 1.0f, 1.33f, 2.0f, 3.7f, -1.0f, 0.0f};
  uint32_t seed = 200;
  for (Size s : kSizes) {
    std::vector<uint32_t> src = Random(static_cast<size_t>(s.w) * s.h, seed++);
    std::vector<uint8_t> plane(src.size());
    for (size_t k = 0; k < plane.size(); ++k) plane[k] = static_cast<uint8_t>(src[k] >> 5);
    for (float fx : factors)
      for (float fy : {0.5f, 1.0f, 2.5f}) {
        const int dw = 45, dh = 23;
        std::vector<uint32_t> a(dw * dh, 9), b(dw * dh, 9);
        KivPixScaleBilinearPlain(a.data(), dw, dh, src.data(), s.w, s.h, fx, fy);
        KivPixScaleBilinearSimd(b.data(), dw, dh, src.data(), s.w, s.h, fx, fy);
        ASSERT_EQ(a, b) << s.w << "x" << s.h << " f " << fx << "," << fy;
        KivPixScaleNearestPlain(a.data(), dw, dh, src.data(), s.w, s.h, fx, fy);
        KivPixScaleNearestSimd(b.data(), dw, dh, src.data(), s.w, s.h, fx, fy);
        ASSERT_EQ(a, b);
        std::vector<uint8_t> pa(dw * dh, 3), pb(dw * dh, 3);
        KivPixScalePlanePlain(pa.data(), dw, dh, plane.data(), s.w, s.h, fx, fy);
        KivPixScalePlaneSimd(pb.data(), dw, dh, plane.data(), s.w, s.h, fx, fy);
        ASSERT_EQ(pa, pb);
      }
    for (float phase : {0.0f, 0.3f, -0.7f})
      for (float u : {0.0f, 0.5f, 3.0f, -2.0f}) {
        const int dw = s.w + 5;
        std::vector<uint32_t> a(dw * s.h, 4), b(dw * s.h, 4);
        KivPixWaveWarpPlain(a.data(), dw, s.h, src.data(), s.w, s.h, phase, u, 1.5f - u);
        KivPixWaveWarpSimd(b.data(), dw, s.h, src.data(), s.w, s.h, phase, u, 1.5f - u);
        ASSERT_EQ(a, b);
      }
    std::vector<uint32_t> a(src.size() + 40, 1), b(src.size() + 40, 1);
    KivPixCopyRectPlain(a.data(), s.w, s.h, s.w, src.data(), 0, 0, s.w - 1, s.h, s.w);
    KivPixCopyRectSimd(b.data(), s.w, s.h, s.w, src.data(), 0, 0, s.w - 1, s.h, s.w);
    ASSERT_EQ(a, b);
    KivPixCopyBlockPlain(a.data(), src.data(), s.w, s.h);
    KivPixCopyBlockSimd(b.data(), src.data(), s.w, s.h);
    ASSERT_EQ(a, b);
  }
}

}  // namespace
