// The hardware back end on a real OpenGL context (headless Mesa): exact texel
// reproduction, blend modes against the formulas and the software back end,
// rotation direction, composition and aspect placement, effects, reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include <SDL.h>

#include "kiv/graphics/gpu_backend.h"
#include "support/support.h"
#include "tests/kiv/graphics/gpu_fixtures.h"
#include "kiv/graphics/soft_internal.h"

namespace {

constexpr int32_t kW = 64, kH = 48;

struct GlBack {
  KivD3DDevice* d = nullptr;
  explicit GlBack(uint32_t flags = 0, int32_t winW = kW, int32_t winH = kH, bool windowed = true,
                  int32_t aspect = 0, KivRect monitor = {0, 0, 0, 0}, int32_t presentFilter = 2) {
    setenv("LP_NUM_THREADS", "2", 0);
    plat::GfxDevice* gl = plat::GfxCreateHeadlessGl();
    EXPECT_NE(gl, nullptr) << "no headless OpenGL 3.3 context (EGL surfaceless, Mesa)";
    if (!gl) return;
    KivD3DCreateParams p;
    p.windowW = winW;
    p.windowH = winH;
    p.screenW = kW;
    p.screenH = kH;
    p.presentFlags = flags;
    p.windowed = windowed;
    p.aspectMode = aspect;
    p.monitor = monitor;
    p.presentFilter = presentFilter;
    d = KivD3DDeviceCreateOn(p, gl);
    EXPECT_NE(d, nullptr);
  }
  ~GlBack() { KivD3DRelease(d); }
  std::vector<uint32_t> Frame() {
    std::vector<uint32_t> px(kW * kH);
    EXPECT_EQ(GetBackBuffer(d, px.data(), kW, kH), 1);
    return px;
  }
};

KivTexture* RandomTexture(int32_t w, int32_t h, uint32_t seed, bool opaque) {
  KivTexture* t = KivTextureCreate(w, h, "rand");
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < w * h; ++i) {
    uint32_t v = static_cast<uint32_t>(rng());
    KivTexturePixels(t)[i] = opaque ? (v | 0xFF000000u) : v;
  }
  KivTextureTouch(t);
  return t;
}


int Ch(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 255); }

TEST(GpuGl, UnscaledSpriteReproducesTexelsExactly) {
  for (bool pow2 : {false, true})
    for (plat::GfxFilter filter : {plat::GfxFilter::Point, plat::GfxFilter::Linear}) {
      GlBack b;
      ASSERT_NE(b.d, nullptr);
      b.d->pow2 = pow2;
      KivTexture* t = RandomTexture(13, 7, 5, true);
      ASSERT_EQ(KivD3DFrameBegin(b.d), 1);
      // A cell of the picture (columns 2.., rows 1..) at an integer position.
      KivSpriteDrawParams p = GpuSpriteParams(5, 9, 9, 5);
      p.src = KivRect{2, 1, 11, 6};
      int32_t tw = 0, th = 0;
      plat::GfxTex tex = KivD3DTextureUse(b.d, t, &tw, &th);
      ASSERT_NE(tex, 0u);
      plat::GfxVertex q[4];
      KivMatrix world;
      KivD3DSpriteGeometry(&p, b.d->sceneW, b.d->sceneH, kW, kH, tw, th, q, &world);
      plat::GfxState s;
      s.filter = filter;
      b.d->dev->DrawStrip(q, KivMatMultiply(world, KivD3DViewProjection(false)), tex, s);
      std::vector<uint32_t> px = b.Frame();
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const bool in = x >= 5 && x < 14 && y >= 9 && y < 14;
          const uint32_t want = in ? KivTexturePixels(t)[(y - 9 + 1) * 13 + (x - 5 + 2)] : 0xFF000000u;
          ASSERT_EQ(px[y * kW + x], want) << x << "," << y << " pow2 " << pow2 << " filter "
                                          << static_cast<int>(filter);
        }
      KivTextureRelease(t);
    }
}

// The blend formulas in exact arithmetic (s: texel times colour, d: target).
double Reference(int mode, double s, double sa, double d) {
  switch (mode) {
    case 2: return std::min(1.0, s * sa + d);
    case 3:
    case 5: return d * s;
    case 4: return d * d;
    case 6: return std::min(1.0, s * (1 - d) + d);
    case 7: return std::min(s, d);
    case 8: return std::max(s, d);
    case 9: return std::min(1.0, s + d);
    case 10: return std::max(0.0, d - s);
    case 11: return s;
    default: return s * sa + d * (1 - sa);
  }
}

TEST(GpuGl, BlendModesFollowTheFormulasAndTheSoftwareBackEnd) {
  GlBack b;
  ASSERT_NE(b.d, nullptr);
  KivTexture* back = RandomTexture(16, 16, 1, true);
  KivTexture* front = RandomTexture(16, 16, 2, false);
  for (int i = 0; i < 16 * 16; i += 3) KivTexturePixels(front)[i] |= 0xFF000000u;  // some opaque texels
  KivTextureTouch(front);
  for (uint32_t colour : {0xFFFFFFFFu, 0xC0FF8040u})
    for (int mode = 1; mode <= 12; ++mode) {
      ASSERT_EQ(KivD3DFrameBegin(b.d), 1);
      KivSpriteDrawParams pb = GpuSpriteParams(0, 0, 16, 16, 11);
      KivD3DSpriteDraw(b.d, back, &pb);
      KivSpriteDrawParams pf = GpuSpriteParams(0, 0, 16, 16, mode);
      pf.colour = colour;
      KivD3DSpriteDraw(b.d, front, &pf);
      std::vector<uint32_t> px = b.Frame();
      for (int i = 0; i < 16 * 16; ++i) {
        const uint32_t sp = KivTexturePixels(front)[i], dp = KivTexturePixels(back)[i];
        const uint32_t got = px[(i / 16) * kW + i % 16];
        const double sa = Ch(sp, 3) / 255.0 * Ch(colour, 3) / 255.0;
        if (sa * 255.0 < 0.5) {  // dropped by the alpha test (also without blending)
          ASSERT_EQ(got, dp) << mode;
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          double s = Ch(sp, c) / 255.0 * (mode == 11 ? 1.0 : Ch(colour, c) / 255.0);
          double want = Reference(mode, s, sa, Ch(dp, c) / 255.0) * 255.0;
          // The fragment colour and the result are each rounded to 8 bits.
          ASSERT_NEAR(Ch(got, c), want, 1.5) << "mode " << mode << " px " << i << " ch " << c;
        }
        ASSERT_EQ(got >> 24, 255u);
        // The modes the software back end draws agree with it within its
        // 8-bit rounding.
        // (Its multiply is weighted by the texel's alpha, the hardware's
        // mode 3 is not: they agree on opaque texels.)
        if (colour == 0xFFFFFFFFu && (mode == 1 || mode == 2 || (mode == 3 && Ch(sp, 3) == 255))) {
          const uint32_t soft = KivSoftBlendPixel(sp, dp, colour, mode);
          // The software formulas truncate three times (texel times colour,
          // alpha times colour alpha, the mix), each losing up to one step.
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(Ch(got, c), Ch(soft, c), 4) << "soft mode " << mode;
        }
      }
    }
  KivTextureRelease(back);
  KivTextureRelease(front);
}

// The same sprite drawn by the software back end (the cell w x h at (x, y),
// scale 1, white, alpha blend) into a kW x kH frame.
std::vector<uint32_t> SoftFrame(KivTexture* t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rotation) {
  KivSoftDevice* soft = KivSoftDeviceCreate(kW, kH);
  EXPECT_NE(soft, nullptr);
  if (!soft) return {};
  KivSoftFrameBegin(soft);
  KivSoftSpriteDrawParams sp;
  sp.texture = t;
  sp.x = x;
  sp.y = y;
  sp.rotation = rotation;
  sp.src = KivRect{0, 0, w, h};
  KivSoftSpriteDraw(soft, sp);
  std::vector<uint32_t> px = soft->frame.pixels;
  KivSoftDeviceRelease(soft);
  return px;
}

// Pixels of `a` that match no pixel of `b` within `reach` steps (colours
// within 4). Turned, the two back ends may round a texel border to the
// neighbouring pixel (the software box turns about a pixel centre, the quad
// about the sprite's centre), so a reach of 1 absorbs that and nothing more.
int FramesDiffer(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int reach) {
  if (a.size() != b.size() || a.size() != static_cast<size_t>(kW * kH)) return kW * kH;
  int differ = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool found = false;
      for (int dy = -reach; dy <= reach && !found; ++dy)
        for (int dx = -reach; dx <= reach && !found; ++dx) {
          const int sx = std::clamp(x + dx, 0, kW - 1), sy = std::clamp(y + dy, 0, kH - 1);
          bool near = true;
          for (int ch = 0; ch < 3; ++ch) near = near && std::abs(Ch(a[y * kW + x], ch) - Ch(b[sy * kW + sx], ch)) <= 4;
          found = near;
        }
      differ += !found;
    }
  return differ;
}

TEST(GpuGl, RotationDirectionAndAgreementWithTheSoftwareBackEnd) {
  // Four coloured quadrants.
  KivTexture* t = KivTextureCreate(16, 16, "q");
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, yellow = 0xFFFFFF00u;
  const uint32_t colours[4] = {red, green, blue, yellow};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) KivTexturePixels(t)[y * 16 + x] = colours[(y / 8) * 2 + x / 8];
  KivTextureTouch(t);
  // Quadrant centres (top-left, top-right, bottom-left, bottom-right) of the
  // sprite at (20, 10) after a turn of 0, a quarter (counter-clockwise on
  // screen: the top-right quadrant comes to the top-left), a half and three
  // quarters, on both back ends.
  const struct {
    int32_t rotation;
    uint32_t want[4];
  } cases[] = {{0, {red, green, blue, yellow}},
               {128, {green, yellow, red, blue}},
               {256, {yellow, blue, green, red}},
               {384, {blue, red, yellow, green}}};
  const int probes[4][2] = {{24, 14}, {32, 14}, {24, 22}, {32, 22}};
  GlBack b;
  ASSERT_NE(b.d, nullptr);
  for (const auto& c : cases) {
    KivD3DFrameBegin(b.d);
    KivSpriteDrawParams p = GpuSpriteParams(20, 10, 16, 16);
    p.rotZ = static_cast<float>(c.rotation);
    KivD3DSpriteDraw(b.d, t, &p);
    const std::vector<uint32_t> gpu = b.Frame();
    const std::vector<uint32_t> soft = SoftFrame(t, 20, 10, 16, 16, c.rotation);
    ASSERT_EQ(soft.size(), gpu.size());
    for (int i = 0; i < 4; ++i) {
      const int at = probes[i][1] * kW + probes[i][0];
      EXPECT_EQ(gpu[at], c.want[i]) << c.rotation << " probe " << i;
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(Ch(soft[at], ch), Ch(c.want[i], ch), 4) << c.rotation << " soft probe " << i;
    }
    EXPECT_EQ(FramesDiffer(gpu, soft, c.rotation ? 1 : 0), 0) << c.rotation;
    EXPECT_EQ(FramesDiffer(soft, gpu, c.rotation ? 1 : 0), 0) << c.rotation;
  }
  KivTextureRelease(t);
}

TEST(GpuGl, BothBackEndsTurnAWideSpriteTheSameWay) {
  // A 4 x 2 picture of distinct texels, each a 6 x 6 block (so that the
  // half-pixel difference between the back ends' turning centres stays inside
  // a block), drawn at (20, 18) turned by a quarter and by three quarters.
  constexpr int kB = 6, kCols = 4, kRows = 2, kPw = kCols * kB, kPh = kRows * kB;
  const uint32_t texel[kRows][kCols] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u},
                                        {0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF808080u}};
  KivTexture* t = KivTextureCreate(kPw, kPh, "wide");
  for (int y = 0; y < kPh; ++y)
    for (int x = 0; x < kPw; ++x) KivTexturePixels(t)[y * kPw + x] = texel[y / kB][x / kB];
  KivTextureTouch(t);
  constexpr int32_t kX = 20, kY = 18;
  // The sprite's centre on screen (pixel centres at integers).
  const double cx = kX + kPw / 2.0 - 0.5, cy = kY + kPh / 2.0 - 0.5;
  GlBack b;
  ASSERT_NE(b.d, nullptr);
  for (int32_t rotation : {128, 384}) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotation);
    KivD3DFrameBegin(b.d);
    KivSpriteDrawParams p = GpuSpriteParams(kX, kY, kPw, kPh);
    p.rotZ = static_cast<float>(rotation);
    KivD3DSpriteDraw(b.d, t, &p);
    const std::vector<uint32_t> gpu = b.Frame();
    const std::vector<uint32_t> soft = SoftFrame(t, kX, kY, kPw, kPh, rotation);
    ASSERT_EQ(soft.size(), gpu.size());
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        // A block's centre relative to the sprite's centre, turned counter-
        // clockwise on the y-down screen: a quarter turn takes (ox, oy) to
        // (oy, -ox) (the right end goes up), three quarters to (-oy, ox).
        const double ox = c * kB + (kB - 1) / 2.0 - (kPw - 1) / 2.0;
        const double oy = r * kB + (kB - 1) / 2.0 - (kPh - 1) / 2.0;
        const double tx = rotation == 128 ? oy : -oy, ty = rotation == 128 ? -ox : ox;
        const int px = static_cast<int>(std::floor(cx + tx)), py = static_cast<int>(std::floor(cy + ty));
        ASSERT_TRUE(px >= 0 && px < kW && py >= 0 && py < kH);
        EXPECT_EQ(gpu[py * kW + px], texel[r][c]) << "gpu texel " << c << "," << r;
        // The software alpha blend loses a few steps of each channel.
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(Ch(soft[py * kW + px], ch), Ch(texel[r][c], ch), 4) << "soft texel " << c << "," << r;
      }
    EXPECT_EQ(FramesDiffer(gpu, soft, 1), 0);
    EXPECT_EQ(FramesDiffer(soft, gpu, 1), 0);
  }
  KivTextureRelease(t);
}

TEST(GpuGl, PerspectiveAtRestEqualsOrthographic) {
  GlBack b;
  ASSERT_NE(b.d, nullptr);
  KivTexture* t = RandomTexture(20, 12, 3, true);
  std::vector<uint32_t> frames[2];
  for (int persp = 0; persp < 2; ++persp) {
    KivD3DFrameBegin(b.d);
    KivSpriteDrawParams p = GpuSpriteParams(7, 11, 20, 12);
    p.perspective = static_cast<uint32_t>(persp);
    KivD3DSpriteDraw(b.d, t, &p);
    frames[persp] = b.Frame();
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[0][11 * kW + 7], KivTexturePixels(t)[0]);
  KivTextureRelease(t);
}

TEST(GpuGl, CompositionPlacesTheScreenByTheAspectRules) {
  KivTexture* t = KivTextureCreate(kW, kH, "flat");
  for (int i = 0; i < kW * kH; ++i) KivTexturePixels(t)[i] = 0xFF336699u;
  KivTextureTouch(t);
  struct {
    bool windowed;
    int32_t aspect, presentFilter;
    KivRect monitor, inside;
    int32_t backW, backH;
  } const cases[] = {
      {true, 0, 2, {0, 0, 0, 0}, {0, 0, 128, 96}, 128, 96},           // window twice the screen
      {false, 2, 1, {0, 0, 100, 80}, {18, 16, 82, 64}, 100, 80},      // centred 1:1
      {false, 1, 2, {0, 0, 100, 100}, {0, 12, 100, 87}, 100, 100},    // contain
      {false, 0, 3, {0, 0, 96, 72}, {0, 0, 96, 72}, 96, 72},          // stretch, bicubic
  };
  for (const auto& c : cases) {
    GlBack b(0, 128, 96, c.windowed, c.aspect, c.monitor, c.presentFilter);
    ASSERT_NE(b.d, nullptr);
    EXPECT_EQ(b.d->backW, c.backW);
    KivD3DFrameBegin(b.d);
    KivSpriteDrawParams p = GpuSpriteParams(0, 0, kW, kH);
    KivD3DSpriteDraw(b.d, t, &p);
    ASSERT_EQ(KivD3DFrameEnd(b.d), 1);
    std::vector<uint32_t> back(static_cast<size_t>(c.backW) * c.backH);
    ASSERT_TRUE(b.d->dev->ReadBack(0, 0, 0, c.backW, c.backH, back.data(), c.backW));
    for (int32_t y = 0; y < c.backH; ++y)
      for (int32_t x = 0; x < c.backW; ++x) {
        const bool in = x >= c.inside.left && x < c.inside.right && y >= c.inside.top && y < c.inside.bottom;
        // Filtered edges mix with the black around the logical screen.
        const bool edge = x >= c.inside.left - 2 && x < c.inside.right + 2 && y >= c.inside.top - 2 &&
                          y < c.inside.bottom + 2 &&
                          !(x >= c.inside.left + 2 && x < c.inside.right - 2 && y >= c.inside.top + 2 &&
                            y < c.inside.bottom - 2);
        if (edge) continue;
        const uint32_t got = back[static_cast<size_t>(y) * c.backW + x] | 0xFF000000u;
        ASSERT_EQ(got, in ? 0xFF336699u : 0xFF000000u) << x << "," << y << " aspect " << c.aspect;
      }
  }
  KivTextureRelease(t);
}

TEST(GpuGl, EffectsRunOnASpriteAndOnTheScene) {
  const float wave[3] = {0.3f, 0.5f, 0.5f}, still[3] = {0.3f, 0.0f, 0.0f}, blur[3] = {0.6f, 0.5f, 0.5f};
  KivTexture* t = RandomTexture(kW, kH, 9, true);
  auto Count = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  for (uint32_t flags : {4u, 0u}) {  // programs, then the grid fallback
    GlBack b(flags);
    ASSERT_NE(b.d, nullptr);
    auto Scene = [&](int kind, const float* params) {
      KivD3DFrameBegin(b.d);
      KivSpriteDrawParams p = GpuSpriteParams(0, 0, kW, kH);
      KivD3DSpriteDraw(b.d, t, &p);
      if (params) KivFxEffectDraw(b.d, kind, params);
      return b.Frame();
    };
    const std::vector<uint32_t> plain = Scene(0, nullptr);
    EXPECT_GT(Count(plain, Scene(1, wave)), kW * kH / 4) << flags;
    EXPECT_LT(Count(plain, Scene(1, still)), kW * kH / 10) << flags;
    if (flags) EXPECT_GT(Count(plain, Scene(2, blur)), kW * kH / 4);
    else EXPECT_EQ(Count(plain, Scene(2, blur)), 0);
    // On one sprite.
    KivD3DFrameBegin(b.d);
    KivSpriteDrawParams p = GpuSpriteParams(0, 0, kW, kH);
    p.fxKind = 1;
    p.fxParams = wave;
    EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p), 1);
    EXPECT_GT(Count(plain, b.Frame()), kW * kH / 4) << flags;
  }
  KivTextureRelease(t);
}

TEST(GpuGl, ReadBackLimitsAndReset) {
  GlBack b;
  ASSERT_NE(b.d, nullptr);
  const int32_t max = b.d->maxTexture;
  EXPECT_GE(max, 2048);
  EXPECT_EQ(KivD3DTextureSpriteCreate(b.d, max + 1, 1), nullptr);
  // Nearly transparent texels drawn without blending (they pass the alpha
  // test) read back opaque from the scene.
  KivTexture* t = KivTextureCreate(4, 4, "clear");
  for (int i = 0; i < 16; ++i) KivTexturePixels(t)[i] = 0x01123456u;
  KivTextureTouch(t);
  KivD3DFrameBegin(b.d);
  KivSpriteDrawParams p = GpuSpriteParams(1, 1, 4, 4, 11);
  KivD3DSpriteDraw(b.d, t, &p);
  std::vector<uint32_t> before = b.Frame();
  EXPECT_EQ(before[1 * kW + 1], 0xFF123456u);
  // A reset rebuilds the targets and keeps the texture.
  EXPECT_EQ(Kiv3DDeviceReset(b.d), 4);
  KivD3DFrameBegin(b.d);
  p = GpuSpriteParams(1, 1, 4, 4, 11);
  KivD3DSpriteDraw(b.d, t, &p);
  EXPECT_EQ(b.Frame(), before);
  // The target list: the centre of the temporary target keeps alpha.
  KivD3DTargetBegin(b.d);
  p = GpuSpriteParams(0, 0, 4, 4, 11);
  KivD3DSpriteDraw(b.d, t, &p);
  KivD3DTargetEnd(b.d);
  std::vector<uint32_t> rt(static_cast<size_t>(kW) * kH);
  ASSERT_EQ(GetRenderBuffer(b.d, rt.data(), kW, kH), 1);
  EXPECT_EQ(rt[0], 0x01123456u);
  EXPECT_EQ(rt[5 * kW + 5], 0x00000000u);
  KivTextureRelease(t);
}

// The production path: a context on an SDL window (the offscreen video
// driver: EGL and Mesa, no display server), drawn, composed and swapped.
TEST(GpuGl, SdlWindowContextPresents) {
  kivtest::SystemLibraryAllocations systemLibraries;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("gpu", 0, 0, kW * 2, kH * 2, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  plat::GfxDevice* gl = plat::GfxCreateSdlGl(win, false);
  ASSERT_NE(gl, nullptr);
  KivD3DCreateParams p;
  p.windowW = kW * 2;
  p.windowH = kH * 2;
  p.screenW = kW;
  p.screenH = kH;
  KivD3DDevice* d = KivD3DDeviceCreateOn(p, gl);
  ASSERT_NE(d, nullptr);
  KivTexture* t = RandomTexture(kW, kH, 4, true);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(KivD3DFrameBegin(d), 1);
    KivSpriteDrawParams sp = GpuSpriteParams(0, 0, kW, kH);
    KivD3DSpriteDraw(d, t, &sp);
    ASSERT_EQ(KivD3DFrameEnd(d), 1);
  }
  std::vector<uint32_t> px(kW * kH);
  ASSERT_EQ(GetBackBuffer(d, px.data(), kW, kH), 1);
  EXPECT_EQ(px[7 * kW + 9], KivTexturePixels(t)[7 * kW + 9]);
  KivTextureRelease(t);
  KivD3DRelease(d);
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace {

TEST(GpuGl, ProgramsAlsoBuildAsGlslEs) {
  setenv("LP_NUM_THREADS", "2", 0);
  EXPECT_EQ(plat::GfxHeadlessEsProgramCheck(), 0);
}

}  // namespace
