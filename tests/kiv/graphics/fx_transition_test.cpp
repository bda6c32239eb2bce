// FX slots (ramps, phase, fade-out to idle, the screen node, the disabled
// switch, software drawing) and sprite transitions (state machine, node
// placement, cancel, the software cross-fade's pixels) on a set frame clock.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/graphics/effect_internal.h"
#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/runtime/time_internal.h"
#include "kiv_effect.h"

namespace {

struct RasterParams {
  uint32_t period;
  float ux, uy;
};

class FxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    dev_ = KivSoftDeviceCreate(32, 24);
    KivEffectEnable(1);
  }
  void TearDown() override {
    KivReleaseFxEffect(nullptr, KIV_FX_SCREEN);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
    KivSoftDeviceRelease(dev_);
    KivEffectEnable(1);
  }
  bool Progress(KivSprite* s, uint32_t now, KivFxProgress* out) {
    KivTimeSetFrameStamp(now);
    return KivFxEffectProgress(s->fx, false, out);
  }
  void FrameAt(uint32_t ms) {
    KivTimeSetFrameStamp(ms);
    ASSERT_EQ(KivRenderFrame(), 1);
  }
  uint32_t At(int32_t x, int32_t y) const { return dev_->frame.pixels[static_cast<size_t>(y) * dev_->width + x]; }
  KivSprite* Box(int32_t w, int32_t h, uint32_t argb, int32_t priority = 10) {
    KivSprite* s = KivSpriteCreate(list_, w, h, priority);
    KivSpritePaint(s, nullptr, argb);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  KivRenderList* list_ = nullptr;
  KivSoftDevice* dev_ = nullptr;
};

TEST_F(FxTest, RasterRampsInWithItsPhaseAndFadesOutToIdle) {
  KivSprite* s = Box(8, 8, 0xFFFFFFFFu);
  const RasterParams rp{2000, 0.5f, 0.25f};
  KivTimeSetFrameStamp(10000);
  ASSERT_EQ(KivSetFxEffect(&s, KIV_FX_RASTER, 1, 1000, &rp), 1);
  EXPECT_EQ(KivGetFxEffectState(&s, 0), 1);
  EXPECT_EQ(KivSetFxEffect(&s, KIV_FX_RASTER, 1, 1000, &rp), 0);  // not idle
  KivFxProgress fx;
  ASSERT_TRUE(Progress(s, 10000, &fx));  // the phase origin
  EXPECT_EQ(fx.id, 1);
  EXPECT_EQ(fx.work[0], 0.0f);
  EXPECT_EQ(fx.work[1], 0.0f);
  ASSERT_TRUE(Progress(s, 10500, &fx));
  EXPECT_EQ(fx.work[0], 0.25f);
  EXPECT_EQ(fx.work[1], 0.25f);
  EXPECT_EQ(fx.work[2], 0.125f);
  ASSERT_TRUE(Progress(s, 11000, &fx));  // full size after the ramp
  EXPECT_EQ(fx.work[1], 0.5f);
  EXPECT_EQ(fx.work[0], 0.5f);
  ASSERT_TRUE(Progress(s, 12000, &fx));  // one period: the origin moves on
  EXPECT_EQ(fx.work[0], 1.0f);
  ASSERT_TRUE(Progress(s, 12100, &fx));
  EXPECT_EQ(fx.work[0], 0.05f);
  // Ramp out over 400 ms.
  ASSERT_EQ(KivSetFxEffect(&s, 0, 2, 400, nullptr), 1);
  EXPECT_EQ(KivGetFxEffectState(&s, 0), 2);
  ASSERT_TRUE(Progress(s, 12200, &fx));
  EXPECT_EQ(fx.work[1], 0.5f * 0.75f);
  ASSERT_TRUE(Progress(s, 12500, &fx));  // the last frame still draws
  EXPECT_EQ(fx.work[1], 0.0f);
  EXPECT_EQ(KivGetFxEffectState(&s, 0), 0);
  EXPECT_FALSE(Progress(s, 12516, &fx));
  // Started again, the slot reuses itself; released, the sprite has none.
  ASSERT_EQ(KivSetFxEffect(&s, KIV_FX_RASTER, 1, 0, &rp), 1);
  ASSERT_TRUE(Progress(s, 13000, &fx));
  EXPECT_EQ(fx.work[1], 0.5f);  // a zero ramp is full at once
  EXPECT_EQ(KivReleaseFxEffect(&s, 0), 1);
  EXPECT_EQ(KivReleaseFxEffect(&s, 0), 0);
  EXPECT_EQ(KivGetFxEffectState(&s, 0), 0);
  KivSpriteRelease(list_, s);
}

TEST_F(FxTest, RadialBlurKeepsItsParametersAndTheSwitchTurnsEffectsOff) {
  KivSprite* s = Box(8, 8, 0xFFFFFFFFu);
  const float rp[3] = {0.3f, 0.1f, -0.2f};
  KivTimeSetFrameStamp(0);
  ASSERT_EQ(KivSetFxEffect(&s, KIV_FX_RADIAL_BLUR, 1, 1000, rp), 1);
  KivFxProgress fx;
  ASSERT_TRUE(Progress(s, 100, &fx));
  EXPECT_EQ(fx.id, 0);  // the software back end has no radial blur
  EXPECT_EQ(std::memcmp(fx.work, rp, sizeof rp), 0);
  KivTimeSetFrameStamp(100);
  ASSERT_TRUE(KivFxEffectProgress(s->fx, true, &fx));
  EXPECT_EQ(fx.id, 2);
  KivSetFxEffect(&s, 0, 2, 100, nullptr);
  ASSERT_TRUE(Progress(s, 150, &fx));
  EXPECT_EQ(std::memcmp(fx.work, rp, sizeof rp), 0);  // unscaled until idle
  KivEffectEnable(0);
  EXPECT_FALSE(Progress(s, 160, &fx));
  KivEffectEnable(1);
  // Command 0 on a fresh slot, and other commands, change nothing harmful.
  KivSprite* t = Box(4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(KivSetFxEffect(&t, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(KivSetFxEffect(&t, 0, 7, 0, nullptr), 1);
  EXPECT_EQ(KivSetFxEffect(&t, 5, 1, 0, rp), 0);  // no such kind
  KivSprite* none = nullptr;
  EXPECT_EQ(KivSetFxEffect(&none, 0, 1, 0, rp), 0);
  EXPECT_EQ(KivSetFxEffect(nullptr, 0, 1, 0, rp), 0);
  KivSpriteRelease(list_, t);  // frees its slot
  KivSpriteRelease(list_, s);
}

TEST_F(FxTest, SpriteRasterDrawsThroughTheFxSurfacesAndTheScreenNodeLeavesWhenIdle) {
  KivSprite* s = Box(16, 16, 0xFFFFFFFFu);
  FrameAt(0);
  const std::vector<uint32_t> plain = dev_->frame.pixels;
  const RasterParams rp{1000, 0.5f, 0.5f};
  ASSERT_EQ(KivSetFxEffect(&s, KIV_FX_RASTER, 1, 0, &rp), 1);
  FrameAt(0);
  FrameAt(250);
  EXPECT_NE(dev_->frame.pixels, plain);  // the wave moved rows of the sprite
  KivSetFxEffect(&s, 0, 0, 0, nullptr);
  FrameAt(300);
  EXPECT_EQ(dev_->frame.pixels, plain);
  // The screen slot: one node, refused twice; the node removes itself once
  // the slot is idle.
  int32_t priority = 0;
  ASSERT_EQ(KivSetFxEffect(&priority, KIV_FX_SCREEN | KIV_FX_RASTER, 1, 0, &rp), 1);
  EXPECT_EQ(KivSetFxEffect(&priority, KIV_FX_SCREEN | KIV_FX_RASTER, 1, 0, &rp), 0);
  EXPECT_EQ(KivGetFxEffectState(nullptr, KIV_FX_SCREEN), 1);
  FrameAt(400);
  EXPECT_NE(dev_->frame.pixels, plain);
  KivSetFxEffect(&priority, KIV_FX_SCREEN, 2, 0, nullptr);
  FrameAt(500);  // fades out now: the last frame
  EXPECT_EQ(KivGetFxEffectState(nullptr, KIV_FX_SCREEN), 0);
  int nodes = 0;
  KivRenderForEach(list_, [](KivRenderNode*, void* n) { ++*static_cast<int*>(n); }, &nodes);
  EXPECT_EQ(nodes, 2);
  FrameAt(516);
  EXPECT_EQ(dev_->frame.pixels, plain);
  nodes = 0;
  KivRenderForEach(list_, [](KivRenderNode*, void* n) { ++*static_cast<int*>(n); }, &nodes);
  EXPECT_EQ(nodes, 1);
  EXPECT_EQ(KivReleaseFxEffect(&priority, KIV_FX_SCREEN), 1);
  KivSpriteRelease(list_, s);
}

class TransitionTest : public FxTest {};

TEST_F(TransitionTest, StateMachineEdges) {
  EXPECT_EQ(KivSpriteGetTransitionState(nullptr), 3);
  EXPECT_EQ(KivSpriteSetTransition(list_, nullptr, nullptr, 1, 0, 100, nullptr), 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  KivTransition* h = KivSpriteCreateTransitionHandle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(KivSpriteGetTransitionState(h), 0);
  EXPECT_EQ(KivSpriteSetTransition(list_, nullptr, nullptr, 1, 0, 100, h), 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_FUNCTION);
  EXPECT_EQ(KivSpriteCancelTransition(h), 0);

  struct Case {
    const char* what;
    uint32_t start, duration, now;
    int32_t state;
  } const cases[] = {
      {"running", 1000, 500, 1200, 1},
      {"at its end", 1000, 500, 1500, 2},
      {"zero duration", 1000, 0, 1000, 2},
      {"a later start counts as elapsed", 5000, 500, 1000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivSprite* in = Box(8, 8, 0xFFFFFFFFu);
    KivSprite* out = Box(8, 8, 0xFF0000FFu);
    ASSERT_EQ(KivSpriteSetTransition(list_, in, out, 1, c.start, c.duration, h), 1);
    EXPECT_EQ(KivSpriteGetTransitionState(h), 1);
    FrameAt(c.now);
    EXPECT_EQ(KivSpriteGetTransitionState(h), c.state);
    ASSERT_EQ(KivSpriteCancelTransition(h), 1);  // releases `out`
    EXPECT_EQ(KivSpriteGetTransitionState(h), 0);
    KivSpriteRelease(list_, in);
  }
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(h), 1);
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(nullptr), 0);
}

TEST_F(TransitionTest, NodePlacementCancelAndRestart) {
  KivSprite* back = Box(4, 4, 0xFFFFFFFFu, 20);
  KivSpriteViewCtrl(back, 0);
  KivSprite* in = Box(4, 4, 0xFFFFFFFFu, 10);
  KivSprite* out = Box(4, 4, 0xFF00FF00u, 10);
  KivTransition* h = KivSpriteCreateTransitionHandle();
  ASSERT_EQ(KivSpriteSetTransition(list_, in, out, 1, 0, 100, h), 1);
  std::vector<void*> order;
  KivRenderForEach(list_, [](KivRenderNode* n, void* v) { static_cast<std::vector<void*>*>(v)->push_back(n->data); },
                   &order);
  // The handle's node lies directly in front of the incoming sprite's node.
  const std::vector<void*> want = {back, h, in, out};
  EXPECT_EQ(order, want);
  // Starting again on a running handle cancels it first: `out` is released.
  const int slots = KivTextureSlotsInUse();
  KivSprite* out2 = Box(4, 4, 0xFFFF0000u, 10);
  ASSERT_EQ(KivSpriteSetTransition(list_, in, out2, 1, 0, 100, h), 1);
  EXPECT_EQ(KivTextureSlotsInUse(), slots);  // one released, one made
  // Cancel: the incoming sprite draws by itself again.
  ASSERT_EQ(KivSpriteCancelTransition(h), 1);
  FrameAt(50);
  EXPECT_EQ(At(0, 0), 0xFFFCFCFCu);
  // Kind 2 hides both and draws nothing until cancelled.
  KivSprite* out3 = Box(4, 4, 0xFFFF0000u, 10);
  ASSERT_EQ(KivSpriteSetTransition(list_, in, out3, 2, 0, 0, h), 1);
  FrameAt(60);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
  EXPECT_EQ(KivSpriteGetTransitionState(h), 1);
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(h), 1);  // cancels: out3 released
  KivSpriteRelease(list_, in);
  KivSpriteRelease(list_, back);
}

// The software cross-fade of one pixel pair at progress p (both opaque part
// colours of alpha A), as drawn over black.
uint32_t CrossFade(uint32_t w, uint32_t a, float p, uint32_t A) {
  const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(p * 255.0f));
  const uint32_t ain = static_cast<uint32_t>(static_cast<float>(A) * p), aout = A - ain;
  uint32_t v = 0;
  for (int sh = 0; sh < 24; sh += 8) v |= ((((a >> sh) & 255) * (255 - c) + ((w >> sh) & 255) * c) >> 8) << sh;
  v |= ((ain * (w >> 24)) / 256 + (aout * (a >> 24)) / 256) << 24;
  return KivSoftBlendPixel(v, 0xFF000000u, 0xFFFFFFFFu, 1);
}

TEST_F(TransitionTest, SoftwareCrossFadePixels) {
  KivSprite* in = Box(8, 8, 0xFF2040C0u);
  KivSprite* out = Box(4, 8, 0xFFE0A010u);  // narrower: centred on the incoming one
  KivSpriteSetPos(in, 10, 4, 0);
  KivTransition* h = KivSpriteCreateTransitionHandle();
  ASSERT_EQ(KivSpriteSetTransition(list_, in, out, 1, 1000, 1000, h), 1);
  for (const uint32_t now : {1000u, 1250u, 1500u, 2000u}) {
    SCOPED_TRACE(now);
    FrameAt(now);
    const float p = static_cast<float>(now - 1000) / 1000.0f;
    // Columns 10-11 hold only the incoming picture; 12-15 both.
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(p * 255.0f));
    const uint32_t onlyIn = (0xFF2040C0u & 0x00FFFFFFu) | (((255u * c) >> 8) << 24);
    EXPECT_EQ(At(10, 4), KivSoftBlendPixel(onlyIn, 0xFF000000u, 0xFFFFFFFFu, 1));
    EXPECT_EQ(At(13, 6), CrossFade(0xFF2040C0u, 0xFFE0A010u, p, 255));
    EXPECT_EQ(At(9, 4), 0xFF000000u);
  }
  // Different heights: each part with its own alpha (never nothing at all).
  KivSprite* tall = Box(8, 12, 0xFFFFFFFFu);
  ASSERT_EQ(KivSpriteSetTransition(list_, in, tall, 1, 0, 1000, h), 1);
  FrameAt(500);
  EXPECT_NE(At(12, 6), 0xFF000000u);
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(h), 1);
  KivSpriteRelease(list_, in);
}

TEST(CrossFadeRow, SimdFormGivesThePlainFormsPixels) {
  if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(16);
  for (int round = 0; round < 200; ++round) {
    const int32_t n = static_cast<int32_t>(rng() % 70);
    std::vector<uint32_t> w(n), a(n), plain(n, 1u), simd(n, 2u);
    for (int32_t i = 0; i < n; ++i) {
      // Alphas of 0 and 255 often, to reach every case of the rule.
      w[i] = rng();
      a[i] = rng();
      if (rng() % 3 == 0) w[i] &= 0x00FFFFFFu;
      if (rng() % 3 == 0) a[i] &= 0x00FFFFFFu;
      if (rng() % 4 == 0) w[i] |= 0xFF000000u;
    }
    const uint32_t c = rng() & 0xFF, inA = rng() & 0xFF, outA = rng() & 0xFF;
    KivCrossFadeRowPlain(plain.data(), w.data(), a.data(), n, c, inA, outA);
    KivCrossFadeRowSimd(simd.data(), w.data(), a.data(), n, c, inA, outA);
    ASSERT_EQ(plain, simd) << "round " << round;
  }
}

}  // namespace
