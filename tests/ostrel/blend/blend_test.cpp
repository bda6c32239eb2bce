/*
 * Draws small images through the blitter's fast path and its reference path from identical
 * starting pixels, and requires the same memory from both. One group of tests pins results to
 * worked numbers for formulas, colour steps, sampling and geometry; another sweeps exhaustive,
 * random and extreme arguments. Single pixels go through BlitPixel and larger pictures mostly
 * through RunPaths, which also repeats the fast run with the other vector setting. Path and vector
 * width are settings that outlive a call, so the helpers restore them after use. Canvas surrounds
 * its picture with patterned words, which lets a test see writes that stray outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ostrel/blend/blend.h"

namespace {

// Each argument must be 0 to 255. Nothing is masked, so 256 would carry into the next channel and
// a negative value would set all the bits above its own.
constexpr uint32_t Argb(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}
constexpr int ChA(uint32_t p) { return static_cast<int>(p >> 24); }
constexpr int ChR(uint32_t p) { return static_cast<int>((p >> 16) & 255); }
constexpr int ChG(uint32_t p) { return static_cast<int>((p >> 8) & 255); }
constexpr int ChB(uint32_t p) { return static_cast<int>(p & 255); }

// Chooses the reference or the fast path for the life of the object.
class ScopedPath {
 public:
  // The call sets the path and returns the earlier choice, which the destructor puts back. Nested
  // objects therefore unwind in order, and an ASSERT that leaves a test early does not leak its
  // path into the next one.
  explicit ScopedPath(bool reference) : was_(AdvBlendUseReference(reference)) {}
  ~ScopedPath() { AdvBlendUseReference(was_); }
 private:
  bool was_;
};

// A surface inside a buffer with guard words around it and spare words after each
// row; everything outside width x height must stay as it was.
struct Canvas {
  // Counted in words, on both sides of the picture. A stray write shows up only while it lands
  // within this distance or in the spare words at the row ends.
  static constexpr int kGuard = 64;
  static constexpr uint32_t kPattern = 0xA5C3E1F7u;
  std::vector<uint32_t> mem;
  AdvBlitSurface s;
  // The vector gets its size before the pixel pointer is taken, because a later resize could move
  // the storage. A canvas of 8 x 8 with pitch 9 holds 64 + 72 + 64 = 200 words, and the last row
  // has its spare word too. Only the picture area receives the fill; the rest keeps the pattern.
  Canvas(int w, int h, int pitch, uint32_t fill = 0) {
    mem.assign(static_cast<size_t>(kGuard * 2 + h * pitch), kPattern);
    s = {mem.data() + kGuard, w, h, pitch};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = fill;
  }
  // The copied surface still points into the other canvas, so the pointer is moved to this
  // object's own memory. A defaulted copy would draw into the original. Declaring this constructor
  // also rules out an implicit move, so a Canvas returned by value is either built in place or
  // passes through here.
  Canvas(const Canvas& o) : mem(o.mem), s(o.s) { s.pixels = mem.data() + kGuard; }
  Canvas& operator=(const Canvas&) = delete;
  uint32_t& at(int x, int y) { return s.pixels[static_cast<size_t>(y) * s.pitch + x]; }
  // True when no word outside the picture area changed.
  bool OutsideIntact() const {
    for (size_t i = 0; i < mem.size(); ++i) {
      // Signed, so that the leading guard words get negative offsets. Without the test for off >=
      // 0 they would satisfy the remaining conditions, as -1 % 9 is -1 and lies below the width.
      // With width 8 and pitch 9, offset 8 is the spare word of row 0, and 8 % 9 = 8 puts it
      // outside.
      const int64_t off = static_cast<int64_t>(i) - kGuard;
      const bool inside = off >= 0 && off < static_cast<int64_t>(s.height) * s.pitch && off % s.pitch < s.width;
      if (!inside && mem[i] != kPattern) return false;
    }
    return true;
  }
};

// Extends a running hash, so calls can be chained and the order of pixels and of calls matters.
// Bytes are taken by shifting, low byte first, which makes the result independent of the machine's
// byte order.
uint64_t Fold(uint64_t h, const std::vector<uint32_t>& v) {
  for (uint32_t x : v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (x >> (8 * i)) & 255u;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

// Blits a 1x1 source pixel onto a 1x1 destination pixel with both paths; they must
// agree; returns the result.
uint32_t BlitPixel(uint32_t src, uint32_t dst, AdvBlitParams p) {
  uint32_t out[2];
  for (int ref = 0; ref < 2; ++ref) {
    // Lives for one turn of the loop, so the caller's path is back in force before the results are
    // compared.
    ScopedPath path(ref == 1);
    // Fresh copies for each path, since the blit writes its result into the destination; the
    // second run would otherwise blend onto the first one's output.
    uint32_t s = src, d = dst;
    AdvBlendBlit({&d, 1, 1, 1}, {&s, 1, 1, 1}, 0, 0, p);
    out[ref] = d;
  }
  // EXPECT and not ASSERT, because ASSERT needs a function returning void. On a mismatch the
  // caller still receives the reference result.
  EXPECT_EQ(out[0], out[1]) << "fast and reference differ";
  return out[1];
}

// ---- Byte product ---------------------------------------------------------------

TEST(BlendMul255, VectorsAndComparisonWithExactRounding) {
  // One of the pairs that fall below exact rounding: 152 * 229 = 34808, and 34808 / 255 = 136.502,
  // which would round to 137.
  EXPECT_EQ(AdvMul255(152, 229), 136);
  EXPECT_EQ(AdvMul255(1, 1), 0);
  EXPECT_EQ(AdvMul255(255, 255), 255);
  int lower = 0;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      // Doubling both sides keeps the half in integers: floor((2xy + 255) / 510) equals floor(xy /
      // 255 + 1/2).
      const int exact = (x * y * 2 + 255) / 510;  // x*y/255 rounded half up
      const int m = AdvMul255(x, y);
      ASSERT_LE(m, exact);
      ASSERT_GE(m, exact - 1);
      lower += m != exact;
    }
    ASSERT_EQ(AdvMul255(x, 255), x);  // a white tint changes nothing
    const uint32_t t = static_cast<uint32_t>(x) * 255u;
    // The largest case is x = 255: 65025 + 254 + 128 = 65407, still below 65536. Vector code
    // working in unsigned 16-bit lanes depends on this sum not wrapping.
    ASSERT_LT(t + (t >> 8) + 128u, 65536u);  // fits a 16-bit lane
  }
  EXPECT_EQ(lower, 24);
  EXPECT_EQ(AdvClampByte(-1), 0);
  EXPECT_EQ(AdvClampByte(256), 255);
  EXPECT_EQ(AdvClampByte(77), 77);
}

// ---- Mode formulas ----------------------------------------------------------------

struct ModeCase {
  int mode;
  // One level serves red, green and blue alike, so a single expected number describes the whole
  // colour.
  int s, sA;       // source grey level and alpha
  int d, dA;       // destination grey level and alpha
  int opacity;
  bool srcAlpha;
  int colour, alpha;  // expected; -1 = destination unchanged
};

// At partial coverage the formula's result is not scaled; the destination's remaining share is
// added to it and the sum is clamped. Screen of 100 and 100 is 161, and at opacity 64 the share
// 100 * 191 / 255 = 75 brings it to 236. Multiply of 255 and 200 at 128 gives 200 + 100, clamped
// to 255. Add sums the alphas plainly: 30 + 10 = 40.
TEST(BlendModes, VectorTable) {
  const ModeCase cases[] = {
      // copy: coverage 1 stores s and alpha 1; a transparent source pixel is skipped
      {0, 90, 255, 10, 200, 1, false, 90, 1},
      {0, 90, 0, 10, 200, 255, true, -1, -1},
      // alpha
      {1, 255, 128, 0, 255, 255, true, 255, 255},
      {1, 255, 128, 255, 255, 255, true, 255, 255},
      {1, 255, 255, 0, 255, 128, true, 255, 255},
      {1, 255, 1, 0, 255, 1, true, -1, -1},  // AdvMul255(1, 1) = 0: skipped
      // add and subtract
      {2, 200, 255, 50, 10, 1, false, 250, 11},
      {2, 0, 255, 50, 10, 30, false, 50, 40},
      {3, 0, 255, 120, 255, 255, false, 120, 0},
      {3, 200, 255, 100, 255, 255, false, 0, 0},
      // multiply, screen, lighten, darken
      {4, 128, 255, 200, 255, 255, false, 100, 255},
      {4, 255, 255, 200, 255, 128, false, 255, 255},
      {5, 100, 255, 100, 255, 255, false, 161, 255},
      {5, 100, 255, 100, 255, 64, false, 236, 255},
      {6, 0, 255, 200, 255, 128, false, 255, 255},
      {7, 0, 255, 200, 255, 128, false, 100, 255},
      // colour dodge
      {8, 0, 255, 77, 255, 255, false, 77, 255},
      {8, 0, 255, 0, 255, 255, false, 0, 255},
      {8, 254, 255, 1, 255, 255, false, 255, 255},
      {8, 254, 255, 0, 255, 255, false, 0, 255},
      {8, 128, 255, 100, 255, 255, false, 201, 255},
      {8, 200, 255, 10, 255, 255, false, 46, 255},
      {8, 255, 255, 0, 255, 255, false, 255, 255},
      // overlay
      {9, 0, 255, 127, 255, 255, false, 0, 255},
      {9, 255, 255, 127, 255, 255, false, 254, 255},
      {9, 0, 255, 128, 255, 255, false, 1, 255},
      {9, 128, 255, 128, 255, 255, false, 128, 255},
      {9, 64, 255, 64, 255, 255, false, 32, 255},
      {9, 200, 255, 100, 255, 255, false, 157, 255},
      {9, 100, 255, 200, 255, 255, false, 188, 255},
      {9, 255, 255, 255, 255, 255, false, 255, 255},
      // colour burn
      {10, 100, 255, 200, 255, 255, false, 115, 255},
      {10, 128, 255, 128, 255, 255, false, 1, 255},
      {10, 1, 255, 254, 255, 255, false, 0, 255},
      {10, 0, 255, 255, 255, 255, false, 0, 255},
      {10, 255, 255, 77, 255, 255, false, 77, 255},
      // linear burn
      {11, 128, 255, 128, 255, 255, false, 1, 255},
      {11, 64, 255, 64, 255, 255, false, 0, 255},
      {11, 255, 255, 77, 255, 255, false, 77, 255},
      // partial coverage adds the destination's share on top of r
      {11, 255, 255, 100, 0, 128, false, 150, 128},
  };
  // Equal channels cannot reveal a mix-up between red, green and blue; the later tests with
  // differing channels cover that.
  for (const ModeCase& c : cases) {
    AdvBlitParams p;
    p.mode = c.mode;
    p.opacity = static_cast<uint8_t>(c.opacity);
    p.useSrcAlpha = c.srcAlpha;
    const uint32_t dst = Argb(c.dA, c.d, c.d, c.d);
    const uint32_t got = BlitPixel(Argb(c.sA, c.s, c.s, c.s), dst, p);
    // For a skipped pixel the whole word must survive, alpha included, so the expected value is
    // the destination itself.
    const uint32_t want = c.colour < 0 ? dst : Argb(c.alpha, c.colour, c.colour, c.colour);
    EXPECT_EQ(got, want) << "mode " << c.mode << " s " << c.s << " d " << c.d << " opacity " << c.opacity;
  }
}

// These modes take all three channels from one of the two pixels. In the third case mode 12 takes
// the source and adds the destination's share at 127/255: 200 + 50, 100 + 75, 40 + 125. Mode 13
// takes the destination: 100 + 50, 150 + 75, and 250 + 125 clamped to 255. Alpha is 128 + 32 = 160
// both ways. In the first case both modes keep the destination, so the source gains nothing from a
// near tie.
TEST(BlendModes, DarkerAndLighterColourChooseWholePixels) {
  struct Case {
    uint32_t s, d;
    int opacity;
    uint32_t want12, want13;
  } const cases[] = {
      {Argb(255, 0, 1, 0), Argb(255, 1, 0, 0), 255, Argb(255, 1, 0, 0), Argb(255, 1, 0, 0)},
      {Argb(255, 0, 0, 255), Argb(255, 3, 0, 0), 255, Argb(255, 3, 0, 0), Argb(255, 0, 0, 255)},
      {Argb(255, 200, 100, 40), Argb(64, 100, 150, 250), 128, Argb(160, 250, 175, 165),
       Argb(160, 150, 225, 255)},
  };
  for (const Case& c : cases) {
    AdvBlitParams p;
    p.useSrcAlpha = 0;
    p.opacity = static_cast<uint8_t>(c.opacity);
    p.mode = 12;
    EXPECT_EQ(BlitPixel(c.s, c.d, p), c.want12);
    p.mode = 13;
    EXPECT_EQ(BlitPixel(c.s, c.d, p), c.want13);
  }
}

TEST(BlendModes, OverlayChannelAndMirrorIndex) {
  // The source comes first and the destination second, and the destination picks the branch. Below
  // 128 it is the doubled product, 2 * 200 * 100 / 255 = 157; with the two swapped the other
  // branch gives 188, as in the table above.
  EXPECT_EQ(AdvBlendOverlayChannel(200, 100), 157);
  EXPECT_EQ(AdvBlendOverlayChannel(255, 127), 254);
  // The edge pixel is repeated before the index turns back: -1 gives 0, -2 gives 1, n gives n - 1
  // and n + 1 gives n - 2. With a single pixel there is nothing to turn back to, so the
  // expectations for n = 1 collapse to 0.
  for (int n : {1, 2, 5, 100}) {
    EXPECT_EQ(AdvBlitMirrorIndex(-1, n), 0);
    EXPECT_EQ(AdvBlitMirrorIndex(-2, n), n > 1 ? 1 : 0);
    EXPECT_EQ(AdvBlitMirrorIndex(n, n), n - 1);
    EXPECT_EQ(AdvBlitMirrorIndex(n + 1, n), n > 1 ? n - 2 : 0);
    EXPECT_EQ(AdvBlitMirrorIndex(0, n), 0);
  }
  // The fold sends i and -1 - i to the same pixel, and INT32_MIN is -1 - INT32_MAX. Mirroring by
  // plain negation would overflow at INT32_MIN.
  EXPECT_EQ(AdvBlitMirrorIndex(INT32_MIN, 3), AdvBlitMirrorIndex(INT32_MAX, 3));
  EXPECT_EQ(AdvBlitMirrorIndex(7, 0), 0);  // no division by zero
}

// ---- Colour steps ----------------------------------------------------------------

TEST(BlendColour, HsvTable) {
  // Hue is a shift in degrees, and 255 leaves saturation or value unscaled. Saturation 128 roughly
  // halves the distance to the largest channel: from 200, 100, 50 the gaps 100 and 150 become 50
  // and 75, giving 200, 150, 125. A grey has no such gap, so in the last row hue does nothing and
  // value alone yields 100 * 200 / 255 = 78.
  struct Case {
    int r, g, b, hue, sat, val;
    int R, G, B;
  } const cases[] = {
      {255, 0, 0, 120, 255, 255, 0, 255, 0},
      {255, 0, 0, 60, 255, 255, 255, 255, 0},
      {255, 0, 0, 30, 255, 255, 255, 127, 0},
      {255, 0, 0, 300, 255, 255, 255, 0, 255},
      {200, 100, 50, 10, 255, 255, 200, 125, 50},
      {200, 100, 50, 0, 128, 255, 200, 150, 125},
      {200, 100, 50, 0, 255, 128, 100, 33, 0},
      {200, 100, 50, -30, 254, 255, 200, 27, 51},
      {200, 100, 50, -70, 254, 255, 200, 0, 51},
      {10, 200, 30, 90, 255, 255, 10, 86, 200},
      {0, 0, 255, 359, 255, 255, 0, 5, 255},
      {100, 100, 100, 45, 255, 200, 78, 78, 78},
  };
  for (const Case& c : cases) {
    int r = c.r, g = c.g, b = c.b;
    // Works in place on the three references, which is why the case's colours are copied first and
    // the blit below starts again from the originals.
    AdvBlendHsv(r, g, b, c.hue, c.sat, c.val);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.R, c.G, c.B}))
        << c.r << "," << c.g << "," << c.b << " hue " << c.hue;
    // The same through a blit (copy mode stores the colour as it leaves the steps).
    AdvBlitParams p;
    p.mode = 0;
    p.hue = c.hue;
    p.saturation = c.sat;
    p.value = c.val;
    EXPECT_EQ(BlitPixel(Argb(255, c.r, c.g, c.b), 0, p), Argb(255, c.R, c.G, c.B));
  }
  // Hue overflow: the sum is taken in 64 bits.
  int r = 255, g = 0, b = 0;
  AdvBlendHsv(r, g, b, INT32_MAX, 255, 255);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 255, 29}));  // H = 2147483647 % 360 = 127
}

TEST(BlendColour, StepPrecedence) {
  // The steps exclude one another in a fixed order: fill, then grey, then hue and its companions.
  // Grey turns this colour into 124, and a tint of 0x80, 0xFF, 0 then gives 62, 124, 0. A negative
  // hue needs another setting to start the step, which is why the table above pairs its negative
  // hues with saturation 254.
  const uint32_t src = Argb(255, 200, 100, 50);
  struct Case {
    int hue, sat;
    bool grey, fill;
    uint32_t tint;
    uint32_t want;
  } const cases[] = {
      {-30, 255, false, false, 0xFFFFFF, src},                          // negative hue alone: no step
      {90, 255, true, false, 0xFFFFFF, Argb(255, 124, 124, 124)},       // grey wins over hue
      {0, 255, true, false, 0x80FF00, Argb(255, 62, 124, 0)},           // grey times tint
      {0, 255, false, true, 0xFFFFFF, Argb(255, 255, 255, 255)},        // fill untinted: white
      {90, 10, true, true, 0x102030, Argb(255, 0x10, 0x20, 0x30)},      // fill wins over all
      {0, 255, false, false, 0x80FF00, Argb(255, 100, 100, 0)},         // tint alone
  };
  for (const Case& c : cases) {
    AdvBlitParams p;
    p.mode = 0;
    p.hue = c.hue;
    p.saturation = c.sat;
    p.grey = c.grey;
    p.fill = c.fill;
    p.tint = c.tint;
    EXPECT_EQ(BlitPixel(src, 0, p), c.want) << "hue " << c.hue << " grey " << c.grey << " fill " << c.fill;
  }
}

// ---- Sampling ----------------------------------------------------------------------

TEST(BlendSampling, BilinearFractionsAndWeights) {
  // Columns 0, 255, 255, 255 in every row and channel.
  std::vector<uint32_t> px(16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px[static_cast<size_t>(y * 4 + x)] = x == 0 ? 0 : 0xFFFFFFFFu;
  // Coordinates are 16.16 fixed point, so 0x8000 is half a pixel. The weights add up to 256 and
  // the sum is truncated: two columns of 255 at weight 64 give 2 * 64 * 255 / 256 = 127.5, stored
  // as 0x7F.
  const AdvBlitSurface s{px.data(), 4, 4, 4};
  // Half a pixel on both axes: four weights of 64.
  EXPECT_EQ(AdvBlitSampleBilinear(s, 0x8000, 0x8000), 0x7F7F7F7Fu);
  // Fraction 0x80FF: truncated to 128 inside, rounded to 129 at the edges.
  EXPECT_EQ(AdvBlitSampleBilinear(s, 0x80FF, 0), 0x7F7F7F7Fu);
  // Weight 129 instead of 128 gives 255 * 129 / 256 = 128.5, stored as 0x80. That single step
  // tells the two samplers apart, so a routine cannot swap one for the other unnoticed.
  EXPECT_EQ(AdvBlitSampleBilinearEdge(s, 0x80FF, 0), 0x80808080u);
  // The edge sampler folds -1 onto 0 and 4 onto 3.
  EXPECT_EQ(AdvBlitSampleBilinearEdge(s, -0x8000, 0), 0u);
  // Column 3 is averaged with itself, hence the full 255. Likewise -0x8000 above averages column 0
  // with itself.
  EXPECT_EQ(AdvBlitSampleBilinearEdge(s, 3 * 65536 + 0x8000, 0), 0xFFFFFFFFu);
}

TEST(BlendSampling, NearestSkipsMinusOneBilinearDrawsItAndStopsAtTheWidth) {
  const int sw = 5;
  std::vector<uint32_t> spx(sw * 4, Argb(255, 9, 9, 9));
  const AdvBlitSurface src{spx.data(), sw, 4, sw};
  for (int k : {8, 9}) {
    for (int ref = 0; ref < 2; ++ref) {
      // The box is sw + 3 = 8 columns in a row of 9. Columns 6 and 7 are thus inside the box but
      // past the source, and column 8 is outside the box altogether.
      Canvas dst(sw + 4, 1, sw + 4, Argb(255, 1, 1, 1));
      const int32_t u0 = -0x8000;  // pixel 0 reads u = -0.5: ui = -1
      if (ref) {
        AdvBlendReferenceTransformed(1, k, dst.s, src, 0, 0, u0, 0x18000, 65536, 0, 0, 65536, sw + 3, 1,
                                     255, 255, 255, 255, 0, 0, 0, 255, 255);
      } else {
        AdvBlitTransformedRoutine(1, k)(dst.s, src, 0, 0, u0, 0x18000, 65536, 0, 0, 65536, sw + 3, 1, 255,
                                        255, 255, 255, 0, 0, 0, 255, 255);
      }
      for (int x = 0; x < sw + 4; ++x) {
        // Pixel x reads ui = x - 1. Both samplers draw x = 1 to 5, where ui runs from 0 to 4; only
        // the bilinear one (k 8) also draws x = 0 from ui = -1. At x = 6, ui equals the source
        // width and both stop. The source has one colour, so blending neighbours cannot disturb
        // the comparison.
        const bool drawn = k == 8 ? x <= sw : (x >= 1 && x <= sw);
        EXPECT_EQ(dst.at(x, 0), drawn ? Argb(255, 9, 9, 9) : Argb(255, 1, 1, 1)) << "k " << k << " x " << x;
      }
      EXPECT_TRUE(dst.OutsideIntact());
    }
  }
}

// ---- Geometry ------------------------------------------------------------------------

// Runs one blit with the fast path on `f` and the reference on `r`; a null source
// means the destination itself.
// The fast path runs with both vector widths, which must agree.
void RunPaths(Canvas& f, Canvas& r, const AdvBlitSurface* src, int dx, int dy, const AdvBlitParams& p) {
  // Must be copied before the first blit, while f still holds the starting pixels.
  Canvas narrow(f);
  {
    ScopedPath path(false);
    AdvBlendBlit(f.s, src ? *src : f.s, dx, dy, p);
    // Returns the previous setting, which is put back after the second run. The first run uses
    // whatever setting was in force on entry.
    const bool wide = AdvBlendUseWideVectors(false);
    // With a null source this canvas reads from itself, not from f, which has already been drawn
    // on. Overlapping reads and writes then happen within one buffer, as they do in the other
    // runs.
    AdvBlendBlit(narrow.s, src ? *src : narrow.s, dx, dy, p);
    AdvBlendUseWideVectors(wide);
  }
  EXPECT_EQ(f.mem, narrow.mem) << "the vector widths differ";
  {
    ScopedPath path(true);
    AdvBlendBlit(r.s, src ? *src : r.s, dx, dy, p);
  }
}

// Runs one blit with both paths on copies of `dst`; they must agree. Returns the result.
Canvas BlitBoth(const Canvas& dst, const AdvBlitSurface& src, int dx, int dy, const AdvBlitParams& p) {
  // Both runs work on copies, so dst can serve again as the starting picture. For a blit within
  // one surface call RunPaths with a null source instead, because src here does not follow the
  // copies.
  Canvas f(dst), r(dst);
  RunPaths(f, r, &src, dx, dy, p);
  EXPECT_EQ(f.mem, r.mem) << "fast and reference differ";
  EXPECT_TRUE(r.OutsideIntact());
  return r;
}

std::vector<uint32_t> Numbered(int w, int h) {
  std::vector<uint32_t> v(static_cast<size_t>(w * h));
  // Alpha 255 keeps each pixel different from a cleared destination, which lets tests use nonzero
  // to mean drawn. The colours repeat after 256 pixels, so shifts by less than that are visible.
  for (int i = 0; i < w * h; ++i) v[static_cast<size_t>(i)] = Argb(255, i & 255, (i * 7) & 255, (i * 13) & 255);
  return v;
}

TEST(BlendGeometry, StraightClipsAtNegativePositionsAndIgnoresPivotAndSampling) {
  auto spx = Numbered(10, 8);
  const AdvBlitSurface src{spx.data(), 10, 8, 10};
  AdvBlitParams p;
  p.mode = 0;
  p.centerX = 3.5f;  // straight: no effect
  p.centerY = 2.0f;
  p.bilinear = 1;
  // The 10 x 8 source placed at (-5, -3) leaves columns 0 to 4 and rows 0 to 4 covered, and the
  // first visible pixel reads source (5, 3).
  const Canvas out = BlitBoth(Canvas(8, 8, 9), src, -5, -3, p);
  // at() is not const, so the constant result is copied before reading.
  Canvas c(out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool in = x < 5 && y < 5;
      EXPECT_EQ(c.at(x, y), in ? spx[static_cast<size_t>((y + 3) * 10 + x + 5)] : 0u) << x << "," << y;
    }
  // A negative source origin moves the destination start right and down.
  p.srcX = -2;
  p.srcY = -1;
  // Two of the four columns and one of the three rows lie before the source. The start moves from
  // (1, 1) to (3, 2) and the size shrinks to 2 x 2, reading from source (0, 0).
  p.width = 4;
  p.height = 3;
  Canvas d = BlitBoth(Canvas(8, 8, 8), src, 1, 1, p);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 3 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(d.at(x, y), in ? spx[static_cast<size_t>((y - 2) * 10 + x - 3)] : 0u) << x << "," << y;
    }
}

TEST(BlendGeometry, WidthZeroMeansToTheSourceEdge) {
  auto spx = Numbered(100, 1);
  const AdvBlitSurface src{spx.data(), 100, 1, 100};
  AdvBlitParams p;
  p.srcX = 10;
  Canvas c = BlitBoth(Canvas(120, 1, 120), src, 0, 0, p);
  // From column 10 of 100 there are 90 left, so the blit ends there although the destination goes
  // on to 120.
  for (int x = 0; x < 120; ++x) EXPECT_EQ(c.at(x, 0) != 0, x < 90) << x;
}

TEST(BlendGeometry, ModeOutOfRangeOrOpacityZeroDrawNothing) {
  auto spx = Numbered(4, 4);
  const AdvBlitSurface src{spx.data(), 4, 4, 4};
  const Canvas before(4, 4, 4, 0x12345678u);
  for (int mode : {14, 255, -1, INT32_MAX}) {
    AdvBlitParams p;
    p.mode = mode;
    Canvas c = BlitBoth(before, src, 0, 0, p);
    EXPECT_EQ(c.mem, before.mem) << mode;
  }
  AdvBlitParams p;
  p.opacity = 0;
  // A turn takes the blit through the transformed route, so opacity 0 is tried there and not only
  // on straight blits.
  p.angle = 1.0f;
  EXPECT_EQ(BlitBoth(before, src, 0, 0, p).mem, before.mem);
}

TEST(BlendGeometry, SetUpBoxes) {
  // Scale 2 about the centre of a 100-pixel source lands 50 pixels either side.
  AdvBlitParams p;
  p.scaleX = 2.0f;
  p.scaleY = 2.0f;
  p.centerX = 50.0f;
  p.centerY = 50.0f;
  AdvBlitSetup st;
  // The pivot lands at 20 + 50 = 70, and the doubled source reaches 100 pixels either way, from
  // -30 to 170. The steps are source pixels per destination pixel, 65536 / 2 = 32768.
  ASSERT_TRUE(AdvBlitComputeSetup(p, 20, 30, 100, 100, &st));
  EXPECT_EQ(st.x0, 20 - 50);
  EXPECT_EQ(st.boxW, 200);
  EXPECT_EQ(st.y0, 30 - 50);
  EXPECT_EQ(st.boxH, 200);
  EXPECT_EQ(st.dudx, 32768);
  EXPECT_EQ(st.dvdy, 32768);
  // A flip with a 30-degree turn fills the same box.
  AdvBlitParams q;
  q.angle = 30.0f * 3.14159265f / 180.0f;
  q.centerX = 20.0f;
  q.centerY = 10.0f;
  AdvBlitSetup a, b;
  ASSERT_TRUE(AdvBlitComputeSetup(q, 5, 7, 40, 20, &a));
  q.flipX = 1;
  ASSERT_TRUE(AdvBlitComputeSetup(q, 5, 7, 40, 20, &b));
  EXPECT_EQ((std::array<int32_t, 4>{a.x0, a.y0, a.boxW, a.boxH}), (std::array<int32_t, 4>{b.x0, b.y0, b.boxW, b.boxH}));
  // Flipping in x reverses both steps of u and leaves v alone. The box comes out the same because
  // the flipped picture has the same corners.
  EXPECT_EQ(b.dudx, -a.dudx);
  EXPECT_EQ(b.dudy, -a.dudy);
  EXPECT_EQ(b.dvdx, a.dvdx);
}

TEST(BlendCommands, FillTheRecord) {
  // A negative width becomes a flip plus its absolute value. The low byte of the flags is the
  // mode, here 9, and without bit 0x200 sampling is bilinear. The top byte of the colour is the
  // opacity and the rest the tint.
  const AdvBlitParams a = AdvBlitParamsForBitblt(3, 4, -100, 20, 0x1109, 0x80102030u);
  EXPECT_EQ((std::array<int32_t, 4>{a.srcX, a.srcY, a.width, a.height}), (std::array<int32_t, 4>{3, 4, 100, 20}));
  EXPECT_EQ(a.flipX, 1);
  EXPECT_EQ(a.flipY, 0);
  EXPECT_EQ(a.mode, 9);
  EXPECT_EQ(a.useSrcAlpha, 0);
  EXPECT_EQ(a.bilinear, 1);
  EXPECT_EQ(a.tint, 0x102030u);
  EXPECT_EQ(a.opacity, 0x80);
  EXPECT_EQ(a.grey, 0);  // 0x1000 means nothing to the straight command
  EXPECT_EQ(a.fill, 0);
  EXPECT_EQ(a.scaleX, 1.0f);
  // INT32_MIN has no positive counterpart, so its absolute value is held at INT32_MAX.
  EXPECT_EQ(AdvBlitParamsForBitblt(0, 0, INT32_MIN, 5, 0x200, 0xFF000000u).width, INT32_MAX);

  struct Case {
    int32_t sw, sh, dw, dh;
    uint32_t flags;
    int32_t angle;
    float scaleX, scaleY, cx, cy, angleOut;
    uint8_t flipX, flipY, grey, fill, bilinear;
  } const cases[] = {
      {100, 50, 200, 50, 0x0201, 0, 2.0f, 1.0f, 50.0f, 25.0f, 0.0f, 0, 0, 0, 0, 0},
      {-100, 50, -200, -25, 0x0001, 0, 2.0f, 0.5f, 50.0f, 25.0f, 0.0f, 0, 1, 0, 0, 1},  // signs cancel in x
      {10, 10, 10, 10, 0x0C00, 16384, 1.0f, 1.0f, 7.0f, 9.0f, 16384 * 9.587378e-5f, 0, 0, 1, 0, 1},
      {10, 10, 10, 10, 0x1000, 65536, 1.0f, 1.0f, 5.0f, 5.0f, 0.0f, 0, 0, 0, 1, 1},  // only the low 16 bits
  };
  // Scale is the ratio of absolute sizes, and an axis flips only when the signs of its two sizes
  // differ: 50 to -25 gives 0.5 and a flip. The pivot is half the source size unless the flags
  // select the given 7, 9. An angle of 16384 is a quarter turn, and 65536 keeps only its low 16
  // bits, which are 0.
  for (const Case& c : cases) {
    const AdvBlitParams p = AdvBlitParamsForRotStretch(1, 2, c.sw, c.sh, c.dw, c.dh, c.flags, 0xFF808080u, c.angle, 7, 9,
                                                       30, 200, 100);
    EXPECT_EQ(p.width, std::abs(c.sw));
    EXPECT_EQ(p.height, std::abs(c.sh));
    EXPECT_EQ(p.scaleX, c.scaleX);
    EXPECT_EQ(p.scaleY, c.scaleY);
    EXPECT_EQ(p.centerX, c.cx);
    EXPECT_EQ(p.centerY, c.cy);
    EXPECT_EQ(p.angle, c.angleOut);
    EXPECT_EQ((std::array<int, 5>{p.flipX, p.flipY, p.grey, p.fill, p.bilinear}),
              (std::array<int, 5>{c.flipX, c.flipY, c.grey, c.fill, c.bilinear}))
        << c.sw << " " << c.dw << " flags " << c.flags;
    EXPECT_EQ((std::array<int32_t, 3>{p.hue, p.saturation, p.value}), (std::array<int32_t, 3>{30, 200, 100}));
  }
  // A zero source size gives a non-finite scale: nothing is drawn.
  std::vector<uint32_t> spx(16, 0xFFFFFFFFu);
  const AdvBlitSurface src{spx.data(), 4, 4, 4};
  const Canvas before(8, 8, 8);
  const AdvBlitParams z = AdvBlitParamsForRotStretch(0, 0, 0, 4, 10, 10, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 255, 255);
  EXPECT_FALSE(std::isfinite(z.scaleX));
  EXPECT_EQ(BlitBoth(before, src, 0, 0, z).mem, before.mem);
}

TEST(BlendGeometry, SetUpRefusesNumbersThatDoNotFit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float angle, sx, sy, cx;
  } const cases[] = {
      {nan, 1, 1, 0}, {inf, 1, 1, 0}, {0, nan, 1, 0}, {0, 1, inf, 0}, {0, -inf, 1, 0},
      {0, 1e-5f, 1, 0},   // step 6.6e9 does not fit
      {0, 1e30f, 1, 0},   // box does not fit
      {0.5f, 1, 1, inf}, {0.5f, 1, 1, nan},
  };
  for (const Case& c : cases) {
    AdvBlitParams p;
    p.angle = c.angle;
    p.scaleX = c.sx;
    p.scaleY = c.sy;
    p.centerX = c.cx;
    AdvBlitSetup st;
    EXPECT_FALSE(AdvBlitComputeSetup(p, 0, 0, 10, 10, &st)) << c.angle << " " << c.sx << " " << c.sy << " " << c.cx;
  }
  // Scale 0 is taken as 0.0001: a box of one or two pixels at the pivot.
  AdvBlitParams p;
  p.scaleX = 0.0f;
  p.scaleY = 0.0f;
  p.centerX = 5.0f;
  p.centerY = 5.0f;
  AdvBlitSetup st;
  // A scale of 0.0001 gives a step of 655360000, which fits in 32 bits, whereas 1e-5 above does
  // not. The pivot is at 10 + 5 = 15 and the picture reaches 0.0005 either side of it, so the box
  // starts at 14 and ends by 16.
  ASSERT_TRUE(AdvBlitComputeSetup(p, 10, 10, 10, 10, &st));
  EXPECT_LE(st.boxW, 2);
  EXPECT_LE(st.boxH, 2);
  EXPECT_EQ(st.x0, 14);
}

TEST(BlendGeometry, QuarterTurnPutsTheTopEdgeOnTheRight) {
  std::vector<uint32_t> spx(16, Argb(255, 0, 0, 255));
  for (int x = 0; x < 4; ++x) spx[static_cast<size_t>(x)] = Argb(255, 255, 0, 0);
  const AdvBlitSurface src{spx.data(), 4, 4, 4};
  // As the rotating command fills it: pivot at the centre, nearest (0x200), mode 1.
  const AdvBlitParams p = AdvBlitParamsForRotStretch(0, 0, 4, 4, 4, 4, 0x201, 0xFFFFFFFFu, 16384, 0, 0, 0, 255, 255);
  // The turn is clockwise on screen: the red top row of the source becomes column 5, the right
  // edge of the square at 2 to 5. Nearest sampling keeps red and blue from mixing along the
  // border.
  Canvas c = BlitBoth(Canvas(8, 8, 8), src, 2, 2, p);
  for (int y = 2; y < 6; ++y) {
    EXPECT_EQ(c.at(5, y), Argb(255, 255, 0, 0)) << y;
    for (int x = 2; x < 5; ++x) EXPECT_EQ(c.at(x, y), Argb(255, 0, 0, 255)) << x << "," << y;
  }
}

TEST(BlendGeometry, MirroredUnscaledBilinearAveragesTwoByTwoBlocks) {
  // Negative width in the straight command: flipX, sampled bilinearly.
  auto spx = Numbered(4, 3);
  const AdvBlitSurface src{spx.data(), 4, 3, 4};
  const AdvBlitParams p = AdvBlitParamsForBitblt(0, 0, -4, 2, 0, 0xFFFFFFFFu);
  Canvas c = BlitBoth(Canvas(4, 2, 4), src, 0, 0, p);
  // Truncates once after summing the four pixels, just as four weights of 64 out of 256 do.
  // Rounding each pixel on its own could come out lower.
  auto avg = [&](int i0, int i1, int j0, int j1) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const uint32_t s = ((spx[static_cast<size_t>(j0 * 4 + i0)] >> sh) & 255) +
                         ((spx[static_cast<size_t>(j0 * 4 + i1)] >> sh) & 255) +
                         ((spx[static_cast<size_t>(j1 * 4 + i0)] >> sh) & 255) +
                         ((spx[static_cast<size_t>(j1 * 4 + i1)] >> sh) & 255);
      out |= (s / 4) << sh;
    }
    return out;
  };
  // Destination x reads u = 3.5 - x: pixels (3 - x, 4 - x), the last folded back onto 3.
  EXPECT_EQ(c.at(0, 0), avg(3, 3, 0, 1));
  EXPECT_EQ(c.at(1, 0), avg(2, 3, 0, 1));
  EXPECT_EQ(c.at(2, 0), avg(1, 2, 0, 1));
  EXPECT_EQ(c.at(3, 0), avg(0, 1, 0, 1));
  // The blit is 2 rows high but the source has 3, so y = 1 reads rows 1 and 2 and nothing folds
  // vertically.
  EXPECT_EQ(c.at(3, 1), avg(0, 1, 1, 2));
}

TEST(BlendGeometry, SameSurfaceReadsPixelsAlreadyWritten) {
  // The two modes promise different things when source and destination overlap. Mode 1 works pixel
  // by pixel from the left, so the first pixel spreads along the row. Loading several source
  // pixels before storing them would produce the shifted row instead, so a vector loop must notice
  // the overlap.
  for (int mode : {0, 1}) {
    std::vector<uint32_t> row = Numbered(16, 1);
    std::vector<uint32_t> want = row;
    if (mode == 1) {
      for (int x = 1; x < 16; ++x) want[static_cast<size_t>(x)] = row[0];  // each pixel copies its new left neighbour
    } else {
      for (int x = 1; x < 16; ++x) want[static_cast<size_t>(x)] = row[static_cast<size_t>(x - 1)];  // block move
    }
    for (int ref = 0; ref < 2; ++ref) {
      std::vector<uint32_t> buf = row;
      const AdvBlitSurface s{buf.data(), 16, 1, 16};
      AdvBlitParams p;
      p.mode = mode;
      p.useSrcAlpha = 0;  // mode 0 here is the fast block copy
      ScopedPath path(ref == 1);
      AdvBlendBlit(s, s, 1, 0, p);
      EXPECT_EQ(buf, want) << "mode " << mode << " ref " << ref;
    }
  }
}

TEST(BlendGeometry, CopyKeepsSourceAlphaOnlyAtFullOpacity) {
  AdvBlitParams p;
  p.mode = 0;
  p.useSrcAlpha = 0;
  EXPECT_EQ(BlitPixel(Argb(7, 1, 2, 3), 0, p), Argb(7, 1, 2, 3));
  // One step below full opacity the stored alpha becomes the opacity, 254, while the colour 1, 2,
  // 3 stays unscaled.
  p.opacity = 254;
  EXPECT_EQ(BlitPixel(Argb(7, 1, 2, 3), 0, p), Argb(254, 1, 2, 3));
}

// ---- Fast = reference ------------------------------------------------------------------

// Every (s, d) pair of every channel for every mode at several coverages and
// destination alphas, through whole 256 x 256 blits.
TEST(BlendCrossCheck, ExhaustiveFormulas) {
  // The source varies along x and the destination along y. In all three channels the value runs
  // through 0 to 255 exactly once along its axis, so each channel meets all 65536 pairs. The
  // orders differ between channels, which gives the modes that compare whole colours mixed pixels
  // to judge.
  std::vector<uint32_t> spx(256 * 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) spx[static_cast<size_t>(y * 256 + x)] = Argb(255, x, 255 - x, x ^ 0x5A);
  const AdvBlitSurface src{spx.data(), 256, 256, 256};
  uint64_t sum = 0xCBF29CE484222325ull;
  for (int mode = 0; mode < 14; ++mode) {
    for (int a : {1, 2, 127, 128, 254, 255}) {
      for (int dA : {0, 64, 255}) {
        Canvas base(256, 256, 256);
        for (int y = 0; y < 256; ++y)
          for (int x = 0; x < 256; ++x) base.at(x, y) = Argb(dA, y, y ^ 0xA5, 255 - y);
        AdvBlitParams p;
        p.mode = mode;
        p.useSrcAlpha = 0;
        p.opacity = static_cast<uint8_t>(a);
        Canvas f(base), r(base);
        RunPaths(f, r, &src, 0, 0, p);
        ASSERT_EQ(f.mem, r.mem) << "mode " << mode << " a " << a << " dA " << dA;
        // The guard words are hashed as well, and the loops feed the hash in order. Changing
        // kGuard, kPattern or the lists of modes, coverages and alphas therefore alters the pinned
        // sum although no formula changed.
        sum = Fold(sum, r.mem);
      }
    }
  }
  // Pinned: the formulas are pure integer arithmetic, so any change shows here.
  EXPECT_EQ(sum, 0xd20741d4a8a8e7baull) << std::hex << sum;
}

// The hue/saturation/value step over every (red, green) pair for several blues and
// parameter sets, including hue shifts that overflow 32 bits and out-of-range scales.
TEST(BlendCrossCheck, HsvOverManyColours) {
  struct Set {
    int hue, sat, val;
  } const sets[] = {{1, 255, 255},   {45, 128, 200},  {359, 255, 255},       {1000, 300, 255},
                    {-30, 254, 255}, {-400, 200, 77}, {INT32_MAX, 0, 255},   {INT32_MIN, 254, 300},
                    {0, -20, 255},   {120, 255, 0}};
  std::vector<uint32_t> spx(256 * 256);
  // Points into spx, which is refilled in place for each blue; resizing the vector would leave
  // this surface dangling.
  const AdvBlitSurface src{spx.data(), 256, 256, 256};
  const Canvas base(256, 256, 256, 0x80402010u);
  for (int blue : {0, 1, 77, 128, 254, 255}) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) spx[static_cast<size_t>(y * 256 + x)] = Argb(255, x, y, blue);
    for (const Set& set : sets) {
      for (int k : {2, 1}) {  // untinted and tinted
        AdvBlitParams p;
        p.mode = 0;
        // The source is opaque throughout, so this flag leaves the coverage at 255 and serves to
        // reach another routine.
        p.useSrcAlpha = k == 2;
        p.tint = k == 2 ? 0xFFFFFFu : 0xFFC040u;
        p.hue = set.hue;
        p.saturation = set.sat;
        p.value = set.val;
        Canvas f(base), r(base);
        RunPaths(f, r, &src, 0, 0, p);
        ASSERT_EQ(f.mem, r.mem) << "blue " << blue << " hue " << set.hue << " sat " << set.sat << " val " << set.val;
      }
    }
  }
}

// Small deterministic generator (the same numbers on every platform).
struct Rng {
  uint64_t s;
  // The state advances by a fixed odd step and the output is a mix of it, so a run depends only on
  // the seed and the number of draws. One more or one fewer draw in a helper changes all later
  // cases.
  uint64_t Next() {
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends are included, so lo must not exceed hi, and hi - lo + 1 must fit in an int.
  int In(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
  bool Chance(int percent) { return In(0, 99) < percent; }
  // Keeps the top 24 bits, as many as a float holds exactly, and divides by 2 to the 24th, giving
  // a fraction from 0 to just below 1.
  float Real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 40) / 16777216.0f; }
};

uint32_t RandomPixel(Rng& r) {
  // Values that take branches of their own: 0 is skipped, 1 can drop to zero coverage after the
  // product with the opacity, and 255 is opaque. Purely random alphas would seldom hit them.
  static const int kAlphas[] = {0, 1, 255, 128};
  const int a = r.Chance(60) ? kAlphas[r.In(0, 3)] : r.In(0, 255);
  return Argb(a, r.In(0, 255), r.In(0, 255), r.In(0, 255));
}

AdvBlitParams RandomParams(Rng& r) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  AdvBlitParams p;
  p.mode = r.Chance(97) ? r.In(0, 13) : (r.Chance(50) ? 14 : -1);
  // Mostly near the edges of the small surfaces, where clipping matters, and otherwise at the
  // limits of 32 bits, where sums of position and size would overflow.
  p.srcX = r.Chance(80) ? r.In(-6, 12) : (r.Chance(50) ? INT32_MIN : INT32_MAX);
  p.srcY = r.Chance(80) ? r.In(-6, 12) : (r.Chance(50) ? INT32_MIN : 0x7FFFFFF0);
  p.width = r.Chance(30) ? 0 : (r.Chance(90) ? r.In(-4, 30) : (r.Chance(50) ? 0x7FFFFFF0 : INT32_MIN));
  p.height = r.Chance(30) ? 0 : (r.Chance(90) ? r.In(-4, 30) : (r.Chance(50) ? 0x7FFFFFF0 : INT32_MIN));
  const bool transformed = r.Chance(50);
  if (transformed) {
    const int kind = r.In(0, 9);
    p.angle = kind == 0 ? nan : kind == 1 ? inf : kind == 2 ? static_cast<float>(r.In(0, 65535)) * 9.587378e-5f
                                                           : r.Real(-7.0f, 7.0f);
    const float scales[] = {0.0f, 1.0f, 2.0f, 0.5f, -1.0f, 1e-5f, 1e30f, nan, inf, 0.37f};
    p.scaleX = r.Chance(50) ? scales[r.In(0, 9)] : r.Real(-3.0f, 3.0f);
    p.scaleY = r.Chance(50) ? p.scaleX : r.Real(-3.0f, 3.0f);
  }
  p.centerX = r.Chance(50) ? r.Real(-8.0f, 24.0f) : static_cast<float>(r.In(0, 16));
  p.centerY = r.Chance(50) ? r.Real(-8.0f, 24.0f) : static_cast<float>(r.In(0, 16));
  p.tint = r.Chance(50) ? 0xFFFFFFu : static_cast<uint32_t>(r.Next());
  p.opacity = static_cast<uint8_t>(r.Chance(50) ? 255 : (r.Chance(20) ? r.In(0, 1) : r.In(0, 255)));
  p.useSrcAlpha = static_cast<uint8_t>(r.In(0, 1));
  p.bilinear = static_cast<uint8_t>(r.In(0, 1));
  // A flip alone already takes a blit off the straight route. At 5 percent per axis, about nine in
  // ten of the blits with no turn or scale stay straight, so both kinds of routine get enough
  // cases.
  p.flipX = static_cast<uint8_t>(r.Chance(transformed ? 25 : 5));
  p.flipY = static_cast<uint8_t>(r.Chance(transformed ? 25 : 5));
  p.grey = static_cast<uint8_t>(r.Chance(10));
  p.fill = static_cast<uint8_t>(r.Chance(7));
  if (r.Chance(25)) {
    p.hue = r.Chance(90) ? r.In(-400, 400) : (r.Chance(50) ? INT32_MAX : INT32_MIN);
    p.saturation = r.Chance(50) ? 255 : r.In(-20, 300);
    p.value = r.Chance(50) ? 255 : r.In(-20, 300);
  }
  return p;
}

TEST(BlendCrossCheck, RandomBlitsOverEveryRoutine) {
  Rng rng{20261217};
  // Indexed by mode and by routine number k, where 0 to 3 are straight and 4 to 11 transformed.
  // The check at the end keeps the random cases from silently missing one of the 168 combinations.
  bool seen[14][12] = {};
  uint64_t sumFast = 0xCBF29CE484222325ull, sumRef = sumFast;
  for (int iter = 0; iter < 20000; ++iter) {
    const int dw = rng.In(1, 24), dh = rng.In(1, 24);
    Canvas dst(dw, dh, dw + rng.In(0, 3));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) dst.at(x, y) = RandomPixel(rng);
    const bool same = rng.Chance(12);
    const int sw = rng.In(1, 20), sh = rng.In(1, 20);
    // Room for two spare words in each row, so the pitch chosen below fits whatever it turns out
    // to be.
    std::vector<uint32_t> spx(static_cast<size_t>(sh * (sw + 2)));
    for (auto& v : spx) v = RandomPixel(rng);
    const AdvBlitSurface srcSurface{spx.data(), sw, sh, sw + rng.In(0, 2)};
    const AdvBlitParams p = RandomParams(rng);
    const int dx = rng.Chance(95) ? rng.In(-20, 28) : (rng.Chance(50) ? INT32_MIN : INT32_MAX);
    const int dy = rng.Chance(95) ? rng.In(-20, 28) : (rng.Chance(50) ? INT32_MIN : INT32_MAX);

    Canvas f(dst), r(dst);
    RunPaths(f, r, same ? nullptr : &srcSurface, dx, dy, p);
    ASSERT_EQ(f.mem, r.mem) << "iteration " << iter << " mode " << p.mode;
    ASSERT_TRUE(r.OutsideIntact()) << "iteration " << iter;
    // Asks for the plan of the same blit on the untouched dst, to learn which routine it used.
    // Only blits that draw count, since a clipped or refused one exercises no routine.
    const AdvBlitPlan plan = AdvBlitMakePlan(dst.s, same ? dst.s : srcSurface, dx, dy, p);
    if (plan.draws) seen[plan.mode][plan.k] = true;
    sumFast = Fold(sumFast, f.mem);
    sumRef = Fold(sumRef, r.mem);
  }
  EXPECT_EQ(sumFast, sumRef);
  for (int m = 0; m < 14; ++m)
    for (int k = 0; k < 12; ++k) EXPECT_TRUE(seen[m][k]) << "routine (" << m << ", " << k << ") never drew";
}

// Larger transformed blits, so that whole runs of pixels fall inside the source.
TEST(BlendCrossCheck, LargeTransformedBlits) {
  Rng rng{7};
  const int sw = 150, sh = 110;
  std::vector<uint32_t> spx(static_cast<size_t>(sw * sh));
  for (auto& v : spx) v = RandomPixel(rng);
  const AdvBlitSurface src{spx.data(), sw, sh, sw};
  Canvas base(200, 160, 203);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 200; ++x) base.at(x, y) = RandomPixel(rng);
  const float angles[] = {0.0f, 0.05f, -0.7f, 3.0f};
  const float scales[] = {1.0f, 1.3f, 0.6f};
  int n = 0;
  for (int k = 4; k < 12; ++k) {
    for (float angle : angles) {
      for (float scale : scales) {
        AdvBlitParams p;
        // 5 and 14 share no factor, so successive blits step through all 14 modes, and the 8 * 4 *
        // 3 = 96 blits meet each of them at least six times.
        p.mode = (n++ * 5) % 14;
        p.angle = angle;
        p.scaleX = scale;
        p.scaleY = scale * 1.1f;
        p.flipX = angle == 0.0f && scale == 1.0f;
        p.centerX = 75.0f;
        p.centerY = 55.0f;
        // Rebuilds the settings that lead to routine k: 4 to 7 are tinted and 8 to 11 are not, the
        // first two of each four use source alpha, and even numbers are bilinear. The check on
        // plan.k below fails if the numbering changes.
        p.tint = k < 8 ? 0xF0C080u : 0xFFFFFFu;
        p.useSrcAlpha = (k - 4) % 4 < 2;
        p.bilinear = k % 2 == 0;
        p.opacity = static_cast<uint8_t>(n % 3 == 0 ? 255 : 200);
        const AdvBlitPlan plan = AdvBlitMakePlan(base.s, src, 20, 10, p);
        ASSERT_TRUE(plan.draws);
        ASSERT_EQ(plan.k, k);
        Canvas f(base), r(base);
        RunPaths(f, r, &src, 20, 10, p);
        ASSERT_EQ(f.mem, r.mem) << "k " << k << " angle " << angle << " scale " << scale;
        ASSERT_TRUE(r.OutsideIntact());
        // Equal results would also come from two paths that draw nothing, so the picture must have
        // changed.
        EXPECT_NE(r.mem, base.mem);
      }
    }
  }
}

// ---- Hostile arguments --------------------------------------------------------------------

TEST(BlendHostile, RoutinesCalledDirectlyStayInside) {
  auto spx = Numbered(8, 8);
  const AdvBlitSurface src{spx.data(), 8, 8, 8};
  // Limits, values next to them and small ones, used in all 81 pairs. Passing them straight to the
  // routines leaves out the planning step, so the routines must do their own clipping.
  const int32_t big[] = {INT32_MIN, INT32_MIN + 1, -100, -1, 0, 3, 100, INT32_MAX - 1, INT32_MAX};
  for (int ref = 0; ref < 2; ++ref) {
    for (int32_t a : big) {
      for (int32_t b : big) {
        Canvas dst(6, 5, 7, 0x01020304u);
        for (int mode : {0, 1, 9}) {
          for (int k = 0; k < 4; ++k) {
            if (ref) AdvBlendReferenceStraight(mode, k, dst.s, src, a, b, b, a, a, b, 1, 2, 3, 255, 0, 0, 0, 255, 255);
            else AdvBlitStraightRoutine(mode, k)(dst.s, src, a, b, b, a, a, b, 1, 2, 3, 255, 0, 0, 0, 255, 255);
          }
          for (int k = 4; k < 12; ++k) {
            // 300 sits where the other calls pass an opacity of 255, so an argument beyond a byte
            // must not disturb the addressing either.
            if (ref) AdvBlendReferenceTransformed(mode, k, dst.s, src, a, b, a, b, b, a, 65536, a, b, a, 9, 8, 7, 300, 1, 0, a, b, a);
            else AdvBlitTransformedRoutine(mode, k)(dst.s, src, a, b, a, b, b, a, 65536, a, b, a, 9, 8, 7, 300, 1, 0, a, b, a);
          }
        }
        ASSERT_TRUE(dst.OutsideIntact()) << a << " " << b;
      }
    }
  }
  // Unusable surfaces draw nothing.
  Canvas dst(4, 4, 4, 7u);
  const Canvas before(dst);
  // In turn: no pixels, zero width, negative height, and a pitch shorter than the width, which
  // would make rows overlap.
  const AdvBlitSurface bad[] = {{nullptr, 4, 4, 4}, {spx.data(), 0, 4, 4}, {spx.data(), 4, -1, 4}, {spx.data(), 4, 4, 3}};
  for (const AdvBlitSurface& s : bad) {
    AdvBlitParams p;
    AdvBlendBlit(dst.s, s, 0, 0, p);
    // The same surfaces again through the transformed route.
    p.angle = 0.3f;
    AdvBlendBlit(dst.s, s, 0, 0, p);
  }
  EXPECT_EQ(dst.mem, before.mem);
  // Both lookups answer null outside their own range: modes end at 13, straight routines at 3, and
  // transformed ones run from 4 to 11. The last line confirms that the highest valid pair exists.
  EXPECT_EQ(AdvBlitStraightRoutine(14, 0), nullptr);
  EXPECT_EQ(AdvBlitStraightRoutine(0, 4), nullptr);
  EXPECT_EQ(AdvBlitTransformedRoutine(0, 3), nullptr);
  EXPECT_NE(AdvBlitTransformedRoutine(13, 11), nullptr);
}

TEST(BlendHostile, HugeWidthsAreClippedIn64Bits) {
  // w = 0x7FFFFFF0 with srcX 100 and dx 10 once overflowed the clipping sums.
  auto spx = Numbered(200, 2);
  const AdvBlitSurface src{spx.data(), 200, 2, 200};
  AdvBlitParams p;
  p.srcX = 100;
  p.width = 0x7FFFFFF0;
  p.height = 0x7FFFFFF0;
  Canvas c = BlitBoth(Canvas(50, 3, 50), src, 10, 0, p);
  // Destination 10 reads source 100, so x reads 90 + x. The last column, 49, reads 139, inside the
  // 200 available.
  for (int x = 0; x < 50; ++x) EXPECT_EQ(c.at(x, 0), x < 10 ? 0u : spx[static_cast<size_t>(90 + x)]) << x;
  // A huge negative source origin with width 0 still draws what lies inside.
  AdvBlitParams q;
  q.srcX = INT32_MIN + 150;
  // Width 0 asks for 200 - srcX columns, more than 32 bits can hold. Source column s lands at dx -
  // srcX + s = s - 50, so the first 50 columns fall off the left side and x reads x + 50.
  Canvas d = BlitBoth(Canvas(50, 2, 50), src, INT32_MIN + 100, 0, q);
  for (int x = 0; x < 50; ++x) EXPECT_EQ(d.at(x, 0), x < 50 ? spx[static_cast<size_t>(x + 50)] : 0u) << x;
}

}  // namespace
