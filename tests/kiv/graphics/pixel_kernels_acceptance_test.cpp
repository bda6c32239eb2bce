// Pixel kernels against references written here from their rules, on random
// pictures of odd sizes, through both pixel paths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kiv/graphics/pixel_kernels.h"
#include "pixel_paths.h"

namespace {

using Px = std::vector<uint32_t>;

// The generator is seeded by the caller, so a failing picture can be made again from its size and
// seed. Clearing alpha keeps the colour bits, which lets a kernel that wrongly uses hidden colour
// show up.
Px Random(int w, int h, uint32_t seed, bool someClear = true) {
  std::mt19937 rng(seed);
  Px v(size_t(w) * h);
  for (auto& p : v) {
    p = rng();
    if (someClear && rng() % 5 == 0) p &= 0x00FFFFFFu;  // fully transparent pixels too
  }
  return v;
}

// Channel 0 is blue, 1 green, 2 red and 3 alpha.
int Ch(uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

// One row per level; tap k reads the pixel at offset k - 8, so the reach is -8 to +7. Level 0
// averages a pixel with the one before it. Row sums double from 2 at level 0 to 256 at level 7.
const int kBlurTable[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 4, 4, 2, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 1, 1, 2, 4, 8, 8, 4, 2, 1, 1, 0, 0, 0},
    {0, 0, 2, 2, 4, 4, 8, 12, 12, 8, 4, 4, 2, 2, 0, 0},
    {0, 4, 4, 8, 8, 8, 16, 16, 16, 16, 8, 8, 8, 4, 4, 0},
    {8, 8, 8, 8, 16, 16, 32, 32, 32, 32, 16, 16, 8, 8, 8, 8},
};

// Premultiplies, blurs rows into mid, then blurs the columns of mid and divides alpha out again.
// Both passes truncate their means, so merging them or keeping more precision would change the
// expected values.
Px RefBlur(const Px& src, int w, int h, int level) {
  const int* wt = kBlurTable[level];
  Px mid(src.size());
  for (int y = 0; y < h; ++y) {
    std::vector<int> pre(size_t(w) * 4);
    for (int x = 0; x < w; ++x) {
      uint32_t p = src[size_t(y) * w + x];
      int a = Ch(p, 3);
      // Weighting colour by alpha keeps the colour of transparent pixels from bleeding into
      // neighbours. Colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      for (int c = 0; c < 3; ++c) pre[size_t(x) * 4 + c] = (Ch(p, c) * a + 127) / 255;
      pre[size_t(x) * 4 + 3] = a;
    }
    for (int x = 0; x < w; ++x) {
      int sum[4] = {}, ws = 0;
      for (int k = 0; k < 16; ++k) {
        int xx = x + k - 8;
        // Taps off the picture add neither value nor weight, so edges don't darken: at x = 0,
        // level 0 has only tap 8 left and divides by 1.
        if (xx < 0 || xx >= w) continue;
        ws += wt[k];
        for (int c = 0; c < 4; ++c) sum[c] += wt[k] * pre[size_t(xx) * 4 + c];
      }
      uint32_t out = 0;
      if (ws && sum[3])
        for (int c = 0; c < 4; ++c) out |= uint32_t(sum[c] / ws) << (8 * c);
      mid[size_t(y) * w + x] = out;
    }
  }
  Px dst(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[4] = {}, ws = 0;
      for (int k = 0; k < 16; ++k) {
        int yy = y + k - 8;
        if (yy < 0 || yy >= h) continue;
        ws += wt[k];
        for (int c = 0; c < 4; ++c) sum[c] += wt[k] * Ch(mid[size_t(yy) * w + x], c);
      }
      // The mean can truncate to 0 although some alpha was present, as with alphas 1 and 0 at
      // level 0. The pixel then becomes 0 in all channels, which also avoids dividing by zero
      // below.
      int a = ws ? sum[3] / ws : 0;
      uint32_t out = 0;
      if (a) {
        out = uint32_t(a) << 24;
        // Premultiplied colour never exceeds alpha, so the quotient stays within 255. The round
        // trip can lose one: mean 100 at alpha 128 gives (64 + 25500) / 128 = 199, not 200.
        for (int c = 0; c < 3; ++c) out |= uint32_t((a / 2 + (sum[c] / ws) * 255) / a) << (8 * c);
      }
      dst[size_t(y) * w + x] = out;
    }
  return dst;
}

// In place: the left and upper neighbours are already new; then the ring.
void RefSoftenInPlace(Px& p, int w, int h) {
  auto at = [&](int x, int y) -> uint32_t& { return p[size_t(y) * w + x]; };
  // Border pixels are left alone here; the caller copies the ring afterwards. The scan must run
  // left to right and top to bottom, because each result feeds the pixels to its right and below.
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      uint32_t c = at(x, y), l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1), d = at(x, y + 1);
      // Alpha comes from the centre unblended. The colour weights add up to 8, so the shift by 3
      // keeps each channel within a byte.
      uint32_t out = c & 0xFF000000u;
      for (int k = 0; k < 3; ++k)
        out |= uint32_t((4 * Ch(c, k) + Ch(l, k) + Ch(r, k) + Ch(u, k) + Ch(d, k)) >> 3) << (8 * k);
      at(x, y) = out;
    }
}

}  // namespace

TEST(PixelKernelsAcceptance, BlurEveryLevelAndClampedLevels) {
  const int sizes[][2] = {{1, 1}, {3, 2}, {17, 9}, {40, 23}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    Px src = Random(w, h, uint32_t(w * 131 + h));
    for (int level : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1000}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " level " + std::to_string(level));
      // RefBlur indexes its table unchecked, so the level is clamped here, while the kernel gets
      // the raw one.
      Px want = RefBlur(src, w, h, level < 0 ? 0 : level > 7 ? 7 : level);
      kivtest::ForEachPixelPath([&](bool) {
        // Pitched: two spare pixels per row are neither read nor written.
        const int pitch = w + 2;
        // Different fills tell the two errors apart: reading the padding disturbs the blurred
        // edge, writing it destroys the output's marker.
        Px in(size_t(pitch) * h, 0x12345678u), out(size_t(pitch) * h, 0xABCDEF01u);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) in[size_t(y) * pitch + x] = src[size_t(y) * w + x];
        ASSERT_TRUE(KivPixBlur(out.data(), in.data(), w, h, pitch, level));
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) ASSERT_EQ(out[size_t(y) * pitch + x], want[size_t(y) * w + x]) << x << "," << y;
          EXPECT_EQ(out[size_t(y) * pitch + w], 0xABCDEF01u);
        }
      });
    }
  }
}

TEST(PixelKernelsAcceptance, SoftenInPlaceAndTheRing) {
  // 3 x 3: only the centre is computed; the ring then holds the new centre
  // everywhere except the top-left, which takes the old left-middle pixel.
  Px p = {0x10101010, 0x20202020, 0x30303030, 0x40404040, 0x80808080, 0x60606060, 0x70707070, 0x0A0B0C0D, 0x90909090};
  // All three colours come to 89: 512 + 64 + 96 + 32 = 704, and adding 11, 12 or 13 before the
  // shift makes no difference.
  auto channel = [](int down) { return uint32_t((4 * 0x80 + 0x40 + 0x60 + 0x20 + down) >> 3); };
  const uint32_t centre = 0x80000000u | channel(0x0B) << 16 | channel(0x0C) << 8 | channel(0x0D);
  kivtest::ForEachPixelPath([&](bool) {
    Px q = p;
    KivPixSoften(q.data(), q.data(), 3, 3, 3);
    Px want(9, centre);
    want[0] = 0x40404040;
    EXPECT_EQ(q, want);
  });
  // Larger pictures: interior as the in-place rule gives it, then the ring.
  for (const auto& size : {std::pair{5, 4}, {19, 13}, {64, 3}}) {
    const int w = size.first, h = size.second;
    Px src = Random(w, h, uint32_t(w + h));
    Px want = src;
    RefSoftenInPlace(want, w, h);
    auto at = [&](int x, int y) -> uint32_t& { return want[size_t(y) * w + x]; };
    // The order of these four copies matters. The top row is taken while the left column is still
    // old, so the top-left corner gets the old pixel below it.
    for (int x = 0; x < w; ++x) at(x, 0) = at(x, 1);
    for (int y = 0; y < h; ++y) at(w - 1, y) = at(w - 2, y);
    for (int x = 0; x < w; ++x) at(x, h - 1) = at(x, h - 2);
    // Starting at row 1 leaves that corner as it is; the bottom-left corner is overwritten with
    // the new value.
    for (int y = 1; y < h; ++y) at(0, y) = at(1, y);
    kivtest::ForEachPixelPath([&](bool) {
      Px q = src;
      KivPixSoften(q.data(), q.data(), w, h, w);
      EXPECT_EQ(q, want);
    });
  }
}

TEST(PixelKernelsAcceptance, ScalersFollowTheFixedPointRules) {
  const int sw = 13, sh = 7;
  Px src = Random(sw, sh, 99);
  std::vector<uint8_t> plane(size_t(sw) * sh);
  for (size_t k = 0; k < plane.size(); ++k) plane[k] = uint8_t(src[k] >> 5);
  for (const auto& f : {std::pair{1.0f, 1.0f}, {2.5f, 1.7f}, {0.4f, 0.6f}, {-1.5f, 2.0f}, {3.0f, 0.33f}}) {
    const float fx = f.first, fy = f.second;
    SCOPED_TRACE(std::to_string(fx) + " " + std::to_string(fy));
    const int dw = 30, dh = 12;
    // Steps are in 1/128 source pixel, truncated: factor 2.5 gives 51. Rounding down also keeps
    // every sampled x and y inside the source.
    const int stepX = int(std::fabs(128.0f / fx)), stepY = int(std::fabs(128.0f / fy));
    // A negative factor gives a negative size, clamped to 0, so the fill must survive everywhere.
    const int ow = std::max(0, std::min(dw, int(float(sw) * fx))), oh = std::max(0, std::min(dh, int(float(sh) * fy)));
    Px bil(size_t(dw) * dh, 0xEEEEEEEEu), near = bil;
    for (int j = 0; j < oh; ++j)
      for (int i = 0; i < ow; ++i) {
        int x = (i * stepX) >> 7, ax = (i * stepX) & 127, y = (j * stepY) >> 7, ay = (j * stepY) & 127;
        near[size_t(j) * dw + i] = src[size_t(y) * sw + x];
        uint32_t A = src[size_t(y) * sw + x];
        uint32_t B = x + 1 < sw ? src[size_t(y) * sw + x + 1] : A;
        uint32_t C = y + 1 < sh ? src[size_t(y + 1) * sw + x] : A;
        // D falls back to A when either neighbour is missing, not to B or C. On the bottom row
        // with A = 0, B = 128 and both fractions 64, the result is 32, not 64.
        uint32_t D = x + 1 < sw && y + 1 < sh ? src[size_t(y + 1) * sw + x + 1] : A;
        uint32_t out = 0;
        // The weights total 128 * 128, removed by one shift of 14; rounding each row first could
        // lose one.
        for (int c = 0; c < 4; ++c)
          out |= uint32_t(((128 - ay) * (Ch(A, c) * (128 - ax) + Ch(B, c) * ax) +
                           ay * (Ch(C, c) * (128 - ax) + Ch(D, c) * ax)) >> 14) << (8 * c);
        bil[size_t(j) * dw + i] = out;
      }
    // The plane: 1/256 steps, neighbours past the edges count 0, no abs.
    const int pw = std::max(0, std::min(dw, int(float(sw) * fx))), ph = std::max(0, std::min(dh, int(float(sh) * fy)));
    std::vector<uint8_t> pl(size_t(dw) * dh, 0xEE);
    if (fx > 0 && fy > 0) {
      const int psx = int(256.0f / fx), psy = int(256.0f / fy);
      // Only the right and bottom need a test, as positive steps never give negative coordinates.
      // Edges therefore fade: 200 halfway past the last column gives 100.
      auto P = [&](int x, int y) { return x < sw && y < sh ? int(plane[size_t(y) * sw + x]) : 0; };
      for (int j = 0; j < ph; ++j)
        for (int i = 0; i < pw; ++i) {
          int x = (i * psx) >> 8, ax = (i * psx) & 255, y = (j * psy) >> 8, ay = (j * psy) & 255;
          pl[size_t(j) * dw + i] = uint8_t((ay * (P(x, y + 1) * (256 - ax) + P(x + 1, y + 1) * ax) +
                                            (256 - ay) * (P(x, y) * (256 - ax) + P(x + 1, y) * ax)) >> 16);
        }
    }
    kivtest::ForEachPixelPath([&](bool) {
      Px b(size_t(dw) * dh, 0xEEEEEEEEu), n = b;
      KivPixScaleBilinear(b.data(), dw, dh, src.data(), sw, sh, fx, fy);
      KivPixScaleNearest(n.data(), dw, dh, src.data(), sw, sh, fx, fy);
      EXPECT_EQ(b, bil);
      EXPECT_EQ(n, near);
      std::vector<uint8_t> q(size_t(dw) * dh, 0xEE);
      KivPixScalePlane(q.data(), dw, dh, plane.data(), sw, sh, fx, fy);
      EXPECT_EQ(q, pl);
    });
  }
}

TEST(PixelKernelsAcceptance, WarpLumaToneAndNegate) {
  std::vector<int> sine(512);
  for (int i = 0; i < 512; ++i) sine[size_t(i)] = int(std::lround(65536.0 * std::sin(2.0 * M_PI * i / 512.0)));
  // The kernel's table is checked first, so a wrong entry isn't mistaken for a warp error.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(KivSineFixedTable[i], sine[size_t(i)]) << i;

  // The target is narrower but taller than the source, so its last two rows must keep their fill.
  const int sw = 37, sh = 29, dw = 33, rows = 31;
  Px src = Random(sw, sh, 3, false);
  for (const auto& t : {std::tuple{0.25f, 0.5f, 0.0f}, {0.7f, 0.0f, 0.9f}, {0.1f, 1.3f, -0.8f}}) {
    const float phase = std::get<0>(t), ux = std::get<1>(t), uy = std::get<2>(t);
    // The product is taken in float, then scaled in double and truncated toward zero: 37 * -0.8 *
    // 0.1 gives -2.
    const int g = int(double(float(sh) * ux) * 0.1), v = int(double(float(sw) * uy) * 0.1), P = int(phase * 511);
    Px want(size_t(dw) * rows, 0x5A5A5A5Au);
    for (int i = 0; i < std::min(rows, sh); ++i)
      for (int j = 0; j < std::min(dw, sw); ++j) {
        // Rows shift sideways by dx and columns vertically by dy. The mask wraps the phase, and
        // the shift rounds negative products down, so a tiny negative sine moves by -1 where a
        // positive one moves by 0.
        int dy = (v * sine[size_t((j + P) & 511)]) >> 16, dx = (g * sine[size_t((i + P) & 511)]) >> 16;
        int sx = j + dx, sy = i + dy;
        if (sx >= 0 && sx < sw && sy >= 0 && sy < sh) want[size_t(i) * dw + j] = src[size_t(sy) * sw + sx];
      }
    kivtest::ForEachPixelPath([&](bool) {
      Px d(size_t(dw) * rows, 0x5A5A5A5Au);
      KivPixWaveWarp(d.data(), dw, rows, src.data(), sw, sh, phase, ux, uy);
      EXPECT_EQ(d, want);
    });
  }

  Px mask = Random(9, 5, 4), px = Random(9, 5, 5);
  std::vector<uint32_t> table(256);
  // The three colour bytes differ for nearly every entry, so a swapped channel shows, and 0xC0
  // would show if table alpha leaked through.
  for (int i = 0; i < 256; ++i) table[size_t(i)] = 0xC0000000u | uint32_t(255 - i) << 16 | uint32_t(i) << 8 | uint32_t(i / 2);
  for (int L : {0, 40, 230, 255}) {
    Px want = px, grey = px, lut = px, neg = px;
    const int hi = std::min(L + 31, 255);
    for (size_t k = 0; k < px.size(); ++k) {
      int m = Ch(mask[k], 0);
      // At L = 40 the ramp falls from 248 at m = 40 to 8 at m = 70. At L = 255 it has no width,
      // leaving a hard cut.
      uint32_t a = m < L ? 255u : m < hi ? uint32_t((hi - m) * 8) : 0u;
      want[k] = (px[k] & 0x00FFFFFFu) | a << 24;
      uint32_t Y = uint32_t(Ch(px[k], 0) + 3 * Ch(px[k], 2) + 6 * Ch(px[k], 1)) / 10;
      grey[k] = (px[k] & 0xFF000000u) | Y * 0x010101u;
      uint32_t e = table[Y];
      // Byte 0 of the entry goes to red and byte 2 to blue: for Y = 22, red is 11, green 22 and
      // blue 233.
      lut[k] = (px[k] & 0xFF000000u) | (e & 0xFF) << 16 | ((e >> 8) & 0xFF) << 8 | ((e >> 16) & 0xFF);
      neg[k] = (px[k] >> 24) ? px[k] ^ 0x00FFFFFFu : px[k];
    }
    kivtest::ForEachPixelPath([&](bool) {
      Px a = px, b = px, c = px, d = px;
      KivPixAlphaFromLuma(a.data(), mask.data(), 9, 5, uint8_t(L));
      KivPixToneLut(b.data(), 9, 5, nullptr);
      KivPixToneLut(c.data(), 9, 5, table.data());
      KivPixNegate(d.data(), 9, 5, 9);
      EXPECT_EQ(a, want) << L;
      EXPECT_EQ(b, grey);
      EXPECT_EQ(c, lut);
      EXPECT_EQ(d, neg);
    });
  }
}
