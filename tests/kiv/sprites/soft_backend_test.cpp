// The software back end: blend formulas, clipping, the rotate-and-scale box,
// blend-mode mapping, colour modulation and frame dumps.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_pixels.h"
#include "platform/picture.h"
#include "support/support.h"

namespace {

TEST(SoftBlend, FormulasOnAPixelTable) {
  struct Case {
    const char* what;
    uint32_t s, d, col;
    int32_t mode;
    uint32_t out;
  };
  const Case cases[] = {
      {"copy keeps everything", 0x12345678u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x12345678u},
      {"alpha: opaque white on black tops out at 252", 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 1, 0xFFFCFCFCu},
      {"alpha: a = 0 is skipped", 0x00FFFFFFu, 0x80102030u, 0xFFFFFFFFu, 1, 0x80102030u},
      // m = 128 * 255 >> 8 = 127; r = (200 * 255 / 256 * 127 + 100 * 129) >> 8
      {"alpha: half", 0x80C86432u, 0xFF643296u, 0xFFFFFFFFu, 1,
       0xFF000000u | (((199u * 127 + 100 * 129) >> 8) << 16) | (((99u * 127 + 50 * 129) >> 8) << 8) |
           ((49u * 127 + 150 * 129) >> 8)},
      // k = 128: m = 255 * 128 >> 8 = 127; green and blue of the colour are 0.
      {"alpha: colour 0x80FF0000", 0xFFFFFFFFu, 0xFF000000u, 0x80FF0000u, 1,
       0xFF000000u | (((254u * 127) >> 8) << 16)},
      {"additive saturates", 0xFFFFFFFFu, 0xFFF0F0F0u, 0xFFFFFFFFu, 2, 0xFFFFFFFFu},
      // (100 * 128 / 256) * 255 / 256 = 49
      {"additive weighted by alpha", 0x80646464u, 0x00101010u, 0xFFFFFFFFu, 2, 0xFF414141u},
      {"additive: a = 0 is skipped", 0x00FFFFFFu, 0x00101010u, 0xFFFFFFFFu, 2, 0x00101010u},
      // ((200 * 255 / 256) * 255 >> 8) * 100 >> 8 = (199 * 255 >> 8) * 100 >> 8 = 198 * 100 >> 8 = 77
      {"multiply", 0xFFC8C8C8u, 0xFF646464u, 0xFFFFFFFFu, 3, 0xFF4D4D4Du},
      {"multiply: low alpha darkens", 0x01FFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0xFF000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KivSoftBlendPixel(c.s, c.d, c.col, c.mode), c.out);
  }
}

// A 4 x 3 source of distinct opaque pixels.
std::vector<uint32_t> Source(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
  return px;
}

TEST(SoftBlit, ClippingOnEveryEdge) {
  const int sw = 4, sh = 3;
  const std::vector<uint32_t> src = Source(sw, sh);
  struct Case {
    int32_t x, y;
  };
  const Case cases[] = {{-2, 0}, {0, -1}, {3, 1}, {2, 3}, {-3, -2}, {4, 4}, {-10, 0}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    KivSoftSurface dst;
    dst.width = 5;
    dst.height = 4;
    dst.pixels.assign(20, 0xAAu);
    KivSoftBlit b;
    b.x = c.x;
    b.y = c.y;
    b.src = KivRect{0, 0, sw, sh};
    std::vector<uint32_t> work;
    KivSoftDraw(&dst, src.data(), sw, sh, b, kKivSoftCopy, &work);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const int u = x - c.x, v = y - c.y;
        const uint32_t want = (u >= 0 && u < sw && v >= 0 && v < sh) ? src[v * sw + u] : 0xAAu;
        EXPECT_EQ(dst.pixels[y * 5 + x], want) << x << "," << y;
      }
  }
}

TEST(SoftBlit, ASourceRectangleOutsideThePictureReadsOnlyInside) {
  const std::vector<uint32_t> src = Source(4, 3);
  KivSoftSurface dst;
  dst.width = dst.height = 8;
  dst.pixels.assign(64, 0u);
  KivSoftBlit b;
  b.x = 2;
  b.y = 2;
  b.src = KivRect{-2, 1, 9, 7};  // a cell hanging off the picture
  std::vector<uint32_t> work;
  KivSoftDraw(&dst, src.data(), 4, 3, b, kKivSoftCopy, &work);
  EXPECT_EQ(dst.pixels[2 * 8 + 4], src[1 * 4 + 0]);  // picture (0, 1) lands two columns in
  EXPECT_EQ(dst.pixels[2 * 8 + 2], 0u);
  EXPECT_EQ(dst.pixels[4 * 8 + 4], 0u);  // below the picture: nothing
}

TEST(SoftBlit, RotatedBoxSizeAndQuarterTurn) {
  int32_t c = 0, d = 0;
  KivSoftTransformedBox(100, 50, 1.0f, 1.0f, &c, &d);
  EXPECT_EQ(c, 111);
  EXPECT_EQ(d, 111);
  KivSoftTransformedBox(100, 50, 0.5f, 2.0f, &c, &d);
  EXPECT_EQ(c, 55);
  EXPECT_EQ(d, 222);
  KivSoftTransformedBox(5000, 5000, 1.0f, 1.0f, &c, &d);
  EXPECT_EQ(c, 4096);
  // A 100 x 50 sprite turned a quarter is drawn in a 111 x 111 box centred on
  // the sprite's centre: the covered area is 50 wide and 100 high.
  std::vector<uint32_t> src(100 * 50, 0xFFFFFFFFu);
  KivSoftSurface dst;
  dst.width = dst.height = 300;
  dst.pixels.assign(300 * 300, 0u);
  KivSoftBlit b;
  b.x = 100;
  b.y = 100;
  b.rotation = 128;
  b.src = KivRect{0, 0, 100, 50};
  std::vector<uint32_t> work;
  KivSoftDraw(&dst, src.data(), 100, 50, b, kKivSoftCopy, &work);
  int minX = 300, maxX = -1, minY = 300, maxY = -1;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x)
      if (dst.pixels[y * 300 + x]) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  // The box starts at 100 - (111 - 100) / 2 = 95, 100 - (111 - 50) / 2 = 70.
  EXPECT_GE(minX, 95);
  EXPECT_LE(maxX, 95 + 110);
  EXPECT_GE(minY, 70);
  EXPECT_LE(maxY, 70 + 110);
  EXPECT_NEAR(maxX - minX + 1, 50, 2);
  EXPECT_NEAR(maxY - minY + 1, 100, 2);
  EXPECT_NEAR((minX + maxX) / 2.0, 150, 1.5);  // the sprite's centre (150, 125)
  EXPECT_NEAR((minY + maxY) / 2.0, 125, 1.5);
}

TEST(SoftBlit, PositiveTurnsAreCounterClockwiseOnScreen) {
  // A 4 x 2 picture of distinct texels at (2, 3): its 4 x 4 box starts at
  // (2, 2). The grids give the source texel index (row * 4 + column) of each
  // box pixel, -1 for none. A quarter turn takes the top row to the left side
  // and the right end to the top; three quarters take the top row to the
  // right side and the left end to the top. (The box turns about a pixel
  // centre, so the far end of the long side falls just outside it.)
  const std::vector<uint32_t> src = Source(4, 2);
  const struct {
    int32_t rotation;
    int want[4][4];
  } cases[] = {{128, {{-1, -1, -1, -1}, {-1, 3, 7, -1}, {-1, 2, 6, -1}, {-1, 1, 5, -1}}},
               {-384, {{-1, -1, -1, -1}, {-1, 3, 7, -1}, {-1, 2, 6, -1}, {-1, 1, 5, -1}}},
               {384, {{-1, -1, 4, 0}, {-1, -1, 5, 1}, {-1, -1, 6, 2}, {-1, -1, 7, 3}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
    KivSoftSurface dst;
    dst.width = dst.height = 8;
    dst.pixels.assign(64, 0u);
    KivSoftBlit b;
    b.x = 2;
    b.y = 3;
    b.rotation = c.rotation;
    b.src = KivRect{0, 0, 4, 2};
    std::vector<uint32_t> work;
    KivSoftDraw(&dst, src.data(), 4, 2, b, kKivSoftCopy, &work);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const uint32_t want = c.want[j][i] < 0 ? 0u : src[c.want[j][i]];
        EXPECT_EQ(dst.pixels[(2 + j) * 8 + 2 + i], want) << i << "," << j;
      }
  }
}

class SoftFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = KivSoftDeviceCreate(16, 8);
    ASSERT_NE(dev_, nullptr);
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
  }
  void TearDown() override {
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
    KivSoftDeviceRelease(dev_);
  }
  KivSprite* Solid(int w, int h, uint32_t argb, int32_t priority) {
    KivSprite* s = KivSpriteCreate(list_, w, h, priority);
    KivSpritePaint(s, nullptr, argb);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  uint32_t At(int x, int y) { return dev_->frame.pixels[y * 16 + x]; }
  KivSoftDevice* dev_ = nullptr;
  KivRenderList* list_ = nullptr;
};

TEST_F(SoftFrameTest, OrderClipColourAndModeMapping) {
  KivSprite* back = Solid(16, 8, 0xFF0000FFu, 10);    // blue, drawn first
  KivSprite* front = Solid(4, 4, 0xFFFFFFFFu, 5);    // white
  KivSprite* same = Solid(4, 4, 0xFF00FF00u, 5);     // green, later insert: in front of white
  KivSpriteSetPos(front, -10.0f, 0, 0);              // off screen
  KivSpriteSetPos(front, 2.9f, 1.2f, 0);             // truncated to (2, 1)
  KivSpriteSetPos(same, 4, 1, 0);
  KivSpriteSetOffsetPos(same, 0, 1);                 // (4, 2)
  KivSpriteSetRenderMode(same, 6);                   // screen: alpha in software mode
  KivSpriteSetScale(back, 1.0f, 1.0f);
  ASSERT_EQ(KivRenderFrame(), 1);
  // Expected pixels composed with the (separately checked) alpha formula.
  auto over = [](uint32_t d, uint32_t s, uint32_t col = 0xFFFFFFFFu) { return KivSoftBlendPixel(s, d, col, 1); };
  const uint32_t blue = over(0xFF000000u, 0xFF0000FFu);
  const uint32_t white = over(blue, 0xFFFFFFFFu);
  EXPECT_EQ(blue, 0xFF0000FCu);
  EXPECT_EQ(At(0, 0), blue);
  EXPECT_EQ(At(2, 1), white);
  EXPECT_EQ(At(5, 4), over(white, 0xFF00FF00u));  // green drawn after white (same priority, later insert)
  EXPECT_EQ(At(6, 5), over(blue, 0xFF00FF00u));
  EXPECT_EQ(At(1, 1), blue);
  EXPECT_EQ(At(8, 2), blue);
  EXPECT_EQ(At(4, 1), white);
  // Colour 0x80FF0000 on the green sprite: half opacity, green removed.
  KivSpriteSetColor(same, 0x80FF0000u);
  ASSERT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(At(7, 5), over(blue, 0xFF00FF00u, 0x80FF0000u));
  EXPECT_EQ(At(7, 5), 0xFF000000u | ((252u * 129) >> 8));
  // Hidden sprites are not drawn; rotation resolution does not matter.
  KivSpriteViewCtrl(same, 0);
  ASSERT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(At(6, 5), blue);
  for (KivSprite* s : {back, front, same}) KivSpriteRelease(list_, s);
}

TEST(SoftFrameList, Parse) {
  std::vector<std::pair<uint32_t, uint32_t>> r;
  EXPECT_TRUE(KivSoftParseFrameList("0,10,20-25", &r));
  EXPECT_EQ(r, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {10, 10}, {20, 25}}));
  for (const char* bad : {"a", "1-", "5-3", "1,,2", "-1", "1 2"}) EXPECT_FALSE(KivSoftParseFrameList(bad, &r)) << bad;
}

TEST(SoftDump, ListedFramesAreWrittenAsPng) {
  kivtest::TempDir dir;
  kivtest::ScopedEnv d("KIV_DUMP", dir.path().c_str());
  kivtest::ScopedEnv f("KIV_DUMP_FRAMES", "1,3-4");
  KivSoftDevice* dev = KivSoftDeviceCreate(6, 4);
  ASSERT_NE(dev, nullptr);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* s = KivSpriteCreate(list, 2, 2, 0);
  KivSpritePaint(s, nullptr, 0xFFFFFFFFu);
  KivSpriteViewCtrl(s, 1);
  for (int i = 0; i < 6; ++i) {
    KivSpriteSetPos(s, static_cast<float>(i), 0, 0);
    ASSERT_EQ(KivRenderFrame(), 1);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame000001.png", "frame000003.png", "frame000004.png"}));
  plat::Image img;
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir.path() / "frame000003.png");
  ASSERT_TRUE(plat::PngDecode(bytes.data(), bytes.size(), &img));
  ASSERT_EQ(img.width, 6);
  EXPECT_EQ(img.pixels[3], 0xFFFCFCFCu);
  EXPECT_EQ(img.pixels[2], 0xFF000000u);
  KivSpriteRelease(list, s);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

}  // namespace

namespace {

TEST(SoftBlend, SimdRowsEqualPlainRows) {
  if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(7);
  const int w = 69, h = 6;
  // Sources: random alpha, and rows of opaque and transparent runs (the
  // run shortcuts) with every channel value under every target value.
  for (int runs = 0; runs < 3; ++runs) {
    for (int32_t mode : {1, 2, 3}) {
      for (uint32_t col : {0xFFFFFFFFu, 0xFFFF80FFu, 0x80FF0000u, 0x00FFFFFFu, 0x7F123456u, 0xFF000000u}) {
        for (bool onto : {false, true}) {
          std::vector<uint32_t> src(w * h), a(w * h);
          for (int i = 0; i < w * h; ++i) {
            uint32_t p = rng();
            if (runs) {
              // Runs of eight on the vectors, or of 21 across them.
              const int run = runs == 1 ? (i % w) / 8 + (i / w) : (i % w + 5) / 21 + (i / w);
              p = run % 3 == 0 ? p | 0xFF000000u : run % 3 == 1 ? p & 0x00FFFFFFu : p;
            } else {
              if (rng() % 4 == 0) p &= 0x00FFFFFFu;  // some transparent pixels
              if (rng() % 4 == 0) p |= 0xFF000000u;  // some opaque ones
            }
            src[i] = p;
          }
          for (uint32_t& p : a) p = rng();
          std::vector<uint32_t> b = a;
          const uint32_t under = 0xFF102030u;
          KivSoftBlitRowsPlain(a.data(), w, src.data(), w, w, h, col, mode, onto ? &under : nullptr);
          KivSoftBlitRowsSimd(b.data(), w, src.data(), w, w, h, col, mode, onto ? &under : nullptr);
          EXPECT_EQ(a, b) << "mode " << mode << " colour " << std::hex << col << " runs " << runs << " onto " << onto;
        }
      }
    }
  }
  // Every source channel value under every target value in opaque runs.
  for (int32_t mode : {1, 2}) {
    std::vector<uint32_t> src(256 * 256), a(256 * 256);
    for (uint32_t s = 0; s < 256; ++s)
      for (uint32_t d = 0; d < 256; ++d) {
        src[s * 256 + d] = 0xFF000000u | s << 16 | (255 - s) << 8 | s;
        a[s * 256 + d] = d << 24 | d << 16 | d << 8 | (255 - d);
      }
    std::vector<uint32_t> b = a;
    KivSoftBlitRowsPlain(a.data(), 256, src.data(), 256, 256, 256, 0xFFFFFFFFu, mode);
    KivSoftBlitRowsSimd(b.data(), 256, src.data(), 256, 256, 256, 0xFFFFFFFFu, mode);
    EXPECT_EQ(a, b) << "mode " << mode;
  }
}

}  // namespace

namespace {

// A first sprite that covers the frame is drawn onto the clear colour without
// the clear being written; any other first node pays the clear first. Either
// way the frame is the one the cleared frame gives.
TEST_F(SoftFrameTest, AnOwedClearGivesTheClearedFrame) {
  KivSprite* back = Solid(16, 8, 0xFF0000FFu, 10);
  std::vector<uint32_t> px(16 * 8, 0xFF0000FFu);
  for (int i = 0; i < 16 * 8; i += 3) px[i] = i % 2 ? 0x00FFFFFFu : 0x80FF8040u;  // transparent and half
  KivSpriteSetBuffer(back, px.data(), 16, 8);
  KivSprite* front = Solid(4, 4, 0xFFFFFFFFu, 5);
  KivSpriteSetPos(front, 3, 2, 0);
  for (float x : {0.0f, 1.0f}) {  // covering, then not covering (the clear is paid first)
    KivSpriteSetPos(back, x, 0, 0);
    std::fill(dev_->frame.pixels.begin(), dev_->frame.pixels.end(), 0x12345678u);  // last frame's leftovers
    ASSERT_EQ(KivRenderFrame(), 1);
    EXPECT_FALSE(dev_->clearPending);
    std::vector<uint32_t> want(16 * 8, dev_->clearColour);
    const int32_t bx = static_cast<int32_t>(x);
    KivSoftBlitRowsPlain(want.data() + bx, 16, px.data(), 16, 16 - bx, 8, 0xFFFFFFFFu, 1);
    const std::vector<uint32_t> white(4 * 4, 0xFFFFFFFFu);
    KivSoftBlitRowsPlain(want.data() + 2 * 16 + 3, 16, white.data(), 4, 4, 4, 0xFFFFFFFFu, 1);
    EXPECT_EQ(dev_->frame.pixels, want) << "x " << x;
  }
  for (KivSprite* s : {back, front}) KivSpriteRelease(list_, s);
}

// The frame's draws are kept and made band by band; the frame must be the one
// the same draws give one by one, on either pixel path, whether the first
// draw covers the frame or not, with a turned draw in between (made at once),
// and every kept sprite is free for its pixels afterwards.
TEST(SoftBandedFrame, EqualsTheDrawsOneByOne) {
  constexpr int W = 96, H = 100;
  std::mt19937 rng(11);
  // Pictures with random alpha, and runs of opaque and transparent pixels.
  auto picture = [&](int w, int h) {
    std::vector<uint32_t> v(static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) {
      const int run = (i % w + i / w) / 13 % 4;
      const uint32_t p = rng();
      v[i] = run == 0 ? p | 0xFF000000u : run == 1 ? p & 0x00FFFFFFu : p;
    }
    return v;
  };
  struct Draw {
    int w, h, x, y, mode, rotation;
    uint32_t colour;
  };
  const Draw draws[] = {{W, H, 0, 0, 1, 0, 0xFFFFFFFFu},     {40, 70, -9, -5, 1, 0, 0xFFFFFFFFu},
                        {50, 90, 60, 30, 2, 0, 0xFFFFFFFFu},  {33, 45, 20, 40, 3, 0, 0xC080FF40u},
                        {30, 30, 30, 20, 1, 64, 0xFFFFFFFFu}, {W + 8, 37, -4, 70, 1, 0, 0x80FFFFFFu},
                        {17, 120, 88, -7, 2, 0, 0x7F123456u}};
  std::vector<std::vector<uint32_t>> pixels;
  for (const Draw& d : draws) pixels.push_back(picture(d.w, d.h));
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    KivPixSetSimd(simd);
    for (int first : {0, 1}) {  // the covering draw first, or not
      KivSoftDevice* dev = KivSoftDeviceCreate(W, H);
      ASSERT_NE(dev, nullptr);
      KivRenderList* list = KivRenderInit();
      KivRenderSetActive(list);
      std::vector<KivSprite*> sprites;
      KivSoftSurface want;
      want.width = W;
      want.height = H;
      want.pixels.assign(static_cast<size_t>(W) * H, dev->clearColour);
      std::vector<uint32_t> work;
      for (size_t k = first; k < std::size(draws); ++k) {
        const Draw& d = draws[k];
        KivSprite* s = KivSpriteCreate(list, d.w, d.h, 100 - static_cast<int32_t>(k));
        KivSpriteSetBuffer(s, pixels[k].data(), d.w, d.h);
        KivSpriteSetPos(s, static_cast<float>(d.x), static_cast<float>(d.y), 0);
        KivSpriteSetRenderMode(s, d.mode);
        KivSpriteSetRotate(s, d.rotation);
        KivSpriteSetColor(s, d.colour);
        KivSpriteViewCtrl(s, 1);
        sprites.push_back(s);
        KivSoftBlit b;
        b.x = d.x;
        b.y = d.y;
        b.rotation = d.rotation;
        b.colour = d.colour;
        b.src = KivRect{0, 0, d.w, d.h};
        KivSoftDraw(&want, pixels[k].data(), d.w, d.h, b, d.mode, &work);
      }
      std::fill(dev->frame.pixels.begin(), dev->frame.pixels.end(), 0x12345678u);  // last frame's leftovers
      ASSERT_EQ(KivRenderFrame(), 1);
      EXPECT_TRUE(dev->pending.empty());
      EXPECT_EQ(dev->frame.pixels, want.pixels) << "simd " << simd << " first " << first;
      for (KivSprite* s : sprites) {
        EXPECT_EQ(s->drawing.load(), 0);
        int32_t w = 0, h = 0;
        EXPECT_NE(KivSpriteLock(s, &w, &h), nullptr);
        KivSpriteUnlock(s);
        KivSpriteRelease(list, s);
      }
      KivRenderSetActive(nullptr);
      KivRenderUninit(list);
      KivSoftDeviceRelease(dev);
    }
  }
  KivPixResetPathForTests();
}

// A frame whose kept draws are the last frame's is not drawn again: the frame keeps the picture.
// A texture whose pixels changed (its generation moved), a moved sprite or a hidden one is a new
// picture, drawn; each frame's pixels are what a full draw gives.
TEST_F(SoftFrameTest, ARepeatedFrameIsKeptAndAnyChangeIsDrawn) {
  KivSprite* back = Solid(16, 8, 0xFF102030u, 10);
  KivSprite* box = Solid(4, 4, 0xFFFFFFFFu, 5);
  struct Step {
    const char* what;
    void (*change)(KivSprite* box);
    bool same;
  };
  const Step steps[] = {
      {"the first frame", [](KivSprite*) {}, false},
      {"nothing changed", [](KivSprite*) {}, true},
      {"again nothing", [](KivSprite*) {}, true},
      {"the box's pixels", [](KivSprite* b) { KivSpritePaint(b, nullptr, 0xFF00FF00u); }, false},
      {"unchanged after the paint", [](KivSprite*) {}, true},
      {"the box moved", [](KivSprite* b) { KivSpriteSetPos(b, 4.0f, 0.0f, 0); }, false},
      {"the box hidden", [](KivSprite* b) { KivSpriteViewCtrl(b, 0); }, false},
      {"still hidden", [](KivSprite*) {}, true},
  };
  std::vector<uint32_t> before;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.change(box);
    ASSERT_EQ(KivRenderFrame(), 1);
    EXPECT_EQ(dev_->frameSame, st.same);
    const std::vector<uint32_t> shown = dev_->frame.pixels;
    if (!before.empty()) {
      EXPECT_EQ(shown == before, st.same);
    }
    // The same frame drawn in full from a spoilt frame gives the same pixels.
    dev_->lastKept = false;
    std::fill(dev_->frame.pixels.begin(), dev_->frame.pixels.end(), 0x12345678u);
    ASSERT_EQ(KivRenderFrame(), 1);
    EXPECT_FALSE(dev_->frameSame);
    EXPECT_EQ(dev_->frame.pixels, shown);
    before = shown;
  }
  for (KivSprite* s : {back, box}) KivSpriteRelease(list_, s);
}

// A pixel user holding one sprite and waiting for another whose draw was kept
// is let through when the frame comes to the first sprite's draw.
TEST_F(SoftFrameTest, AKeptDrawDoesNotHoldAPixelUserOfTwoSprites) {
  KivSprite* a = Solid(4, 4, 0xFFFFFFFFu, 5);
  KivSprite* b = Solid(4, 4, 0xFF00FF00u, 6);
  KivSoftFrameBeginDeferred(dev_);
  ASSERT_EQ(KivSpriteDraw(dev_, b), 1);
  ASSERT_EQ(b->drawing.load(), 1);  // kept for the banded pass
  std::atomic<int> step{0};
  std::thread user([&] {
    int32_t w = 0, h = 0;
    KivSpriteLock(a, &w, &h);
    step.store(1);
    KivSpriteLock(b, &w, &h);  // waits for b's kept draw
    KivSpriteUnlock(b);
    KivSpriteUnlock(a);
  });
  while (step.load() == 0) std::this_thread::yield();
  ASSERT_EQ(KivSpriteDraw(dev_, a), 1);  // waits for a, making b's draw meanwhile
  user.join();
  KivSoftPresent(dev_);
  EXPECT_EQ(a->drawing.load(), 0);
  EXPECT_EQ(b->drawing.load(), 0);
  for (KivSprite* s : {a, b}) KivSpriteRelease(list_, s);
}

TEST_F(SoftFrameTest, AFailedPresentStopsDrawingUntilRestored) {
  KivSprite* s = Solid(4, 4, 0xFFFFFFFFu, 1);
  dev_->presentFailed.store(1);  // as the window thread sets it when the present fails
  EXPECT_EQ(KivRenderFrame(), 0);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
  EXPECT_EQ(KivRenderGetState(), 0);  // the lock was given back
  KivSoftRestore(dev_);
  EXPECT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(At(0, 0), 0xFFFCFCFCu);
  KivSpriteRelease(list_, s);
}

}  // namespace

namespace {

// The rotate-and-scale rule written out directly: every box pixel samples the
// source at the box offset turned by -rotation, counter-clockwise on the
// y-down screen (fixed-point sine and cosine times 256), and divided by the
// scale (steps of 256 / scale), >> 16.
std::vector<uint32_t> ReferenceBox(const std::vector<uint32_t>& src, int t, int u, int rotation, float sx, float sy,
                                   int* c, int* d) {
  KivSoftTransformedBox(t, u, sx, sy, c, d);
  const int angle = ((-rotation) % 512 + 512) % 512;
  const int64_t sn = static_cast<int64_t>(KivSineTable[angle] * 256.0f);
  const int64_t cs = static_cast<int64_t>(KivSineTable[(angle + 128) & 511] * 256.0f);
  const int64_t stx = static_cast<int64_t>(256.0f / sx), sty = static_cast<int64_t>(256.0f / sy);
  std::vector<uint32_t> box(static_cast<size_t>(*c) * *d);
  for (int j = 0; j < *d; ++j)
    for (int i = 0; i < *c; ++i) {
      const int64_t dx = i - *c / 2, dy = j - *d / 2;
      const int64_t x = (((dx * cs + dy * sn) * stx) >> 16) + t / 2;
      const int64_t y = (((dy * cs - dx * sn) * sty) >> 16) + u / 2;
      box[static_cast<size_t>(j) * *c + i] = (x >= 0 && x < t && y >= 0 && y < u) ? src[y * t + x] : 0u;
    }
  return box;
}

TEST(SoftBlit, RotateAndScaleFollowsTheFixedPointRule) {
  const int t = 13, u = 7;
  std::vector<uint32_t> src(t * u);
  for (int i = 0; i < t * u; ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
  struct Case {
    int rotation;
    float sx, sy;
  };
  const Case cases[] = {{128, 1, 1}, {-128, 1, 1}, {37, 1, 1}, {256, 1, 1}, {700, 1.5f, 0.75f}, {0, 2, 2}, {0, 0.5f, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << k.rotation << " scale " << k.sx << "," << k.sy);
    int c = 0, d = 0;
    const std::vector<uint32_t> box = ReferenceBox(src, t, u, k.rotation, k.sx, k.sy, &c, &d);
    KivSoftSurface dst;
    dst.width = dst.height = 64;
    dst.pixels.assign(64 * 64, 0u);
    KivSoftBlit b;
    b.x = 20;
    b.y = 20;
    b.rotation = k.rotation;
    b.scaleX = k.sx;
    b.scaleY = k.sy;
    b.src = KivRect{0, 0, t, u};
    std::vector<uint32_t> work;
    KivSoftDraw(&dst, src.data(), t, u, b, kKivSoftCopy, &work);
    const int x0 = 20 - ((c - t) >> 1), y0 = 20 - ((d - u) >> 1);
    for (int j = 0; j < d; ++j)
      for (int i = 0; i < c; ++i) ASSERT_EQ(dst.pixels[(y0 + j) * 64 + x0 + i], box[j * c + i]) << i << "," << j;
  }
}

}  // namespace
