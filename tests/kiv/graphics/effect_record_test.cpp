// The hardware forms of the transitions and FX on the recording device: the
// cross-fade's passes through the effect targets, a sprite's FX slot reaching
// the effect program, and the screen transition drawn after every node.
#include <gtest/gtest.h>

#include "kiv/graphics/effect_internal.h"
#include "kiv/graphics/gpu_backend.h"
#include "kiv/graphics/gpu_frame.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/runtime/time_internal.h"

namespace {

plat::GfxDevice* Recorder(void*, bool) { return plat::GfxCreateRecorder(); }

class EffectRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KivSystemParameters sp{};
    sp.windowWidth = sp.virtualWidth = 64;
    sp.windowHeight = sp.virtualHeight = 32;
    sp.systemFlags = KIV_SYSFLAG_3D | KIV_SYSFLAG_FX;
    KivGpuSetFactoryForTests(Recorder);
    KivGpuPrepare(KivGpuParamsFrom(sp), nullptr);
    d_ = KivGpuActive();
    ASSERT_NE(d_, nullptr);
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    KivEffectEnable(1);
  }
  void TearDown() override {
    for (KivSprite* s : made_) KivSpriteRelease(list_, s);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
    KivGpuRelease();
    KivGpuSetFactoryForTests(nullptr);
  }
  KivSprite* Box(uint32_t argb) {
    KivSprite* s = KivSpriteCreate(list_, 8, 8, 10);
    KivSpritePaint(s, nullptr, argb);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  const std::vector<plat::GfxRecordedDraw>& Draws() { return plat::GfxRecorderDraws(d_->dev); }
  // The last draw into the scene target (the composition onto the back buffer follows it).
  const plat::GfxRecordedDraw& LastSceneDraw() {
    for (auto it = Draws().rbegin(); it != Draws().rend(); ++it)
      if (it->target == d_->scene) return *it;
    static const plat::GfxRecordedDraw none{};
    ADD_FAILURE() << "nothing drawn into the scene";
    return none;
  }
  void Frame(uint32_t ms) {
    KivTimeSetFrameStamp(ms);
    plat::GfxRecorderClear(d_->dev);
    ASSERT_EQ(KivRenderFrame(), 1);
  }
  KivD3DDevice* d_ = nullptr;
  KivRenderList* list_ = nullptr;
  std::vector<KivSprite*> made_;
};

TEST_F(EffectRecordTest, CrossFadePassesThroughTheEffectTargets) {
  KivSprite* in = Box(0xFF2040C0u);
  KivSprite* out = Box(0xFFE0A010u);
  made_.push_back(in);
  KivTransition* h = KivSpriteCreateTransitionHandle();
  ASSERT_EQ(KivSpriteSetTransition(list_, in, out, 1, 0, 1000, h), 1);
  Frame(500);
  // Outgoing part into target 1, the scene's colours and the incoming part
  // into target 0, one composing draw into the scene (before the present).
  std::vector<const plat::GfxRecordedDraw*> passes;
  for (const auto& dr : Draws())
    if (dr.target != d_->scene || dr.state.program == plat::GfxProgram::CrossFade) passes.push_back(&dr);
  ASSERT_GE(passes.size(), 4u);
  EXPECT_EQ(passes[0]->target, d_->effect[1]);
  EXPECT_EQ(passes[0]->state.blend.src, plat::GfxFactor::One);
  EXPECT_EQ(passes[0]->state.blend.dst, plat::GfxFactor::Zero);
  EXPECT_EQ(passes[0]->v[0].colour >> 24, 128u);  // A - trunc(A x 0.5)
  EXPECT_EQ(passes[1]->target, d_->effect[0]);
  EXPECT_EQ(passes[1]->tex, d_->scene);
  EXPECT_EQ(passes[1]->v[0].colour, 0x00FFFFFFu);
  EXPECT_EQ(passes[2]->target, d_->effect[0]);
  EXPECT_EQ(passes[2]->v[0].colour >> 24, 127u);  // trunc(A x 0.5)
  EXPECT_EQ(passes[3]->target, d_->scene);
  EXPECT_EQ(passes[3]->state.program, plat::GfxProgram::CrossFade);
  EXPECT_EQ(passes[3]->tex, d_->effect[0]);
  EXPECT_EQ(passes[3]->state.texture2, d_->effect[1]);
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(h), 1);
}

TEST_F(EffectRecordTest, SpriteFxReachesTheEffectProgramAndTheScreenTransitionComesLast) {
  KivSprite* s = Box(0xFFFFFFFFu);
  made_.push_back(s);
  const float radial[3] = {0.5f, 0.1f, 0.2f};
  KivTimeSetFrameStamp(0);
  ASSERT_EQ(KivSetFxEffect(&s, KIV_FX_RADIAL_BLUR, 1, 0, radial), 1);
  Frame(10);
  EXPECT_EQ(LastSceneDraw().state.program, plat::GfxProgram::RadialBlur);
  KivEffectEnable(0);  // effects off: the sprite draws plainly
  Frame(20);
  EXPECT_EQ(LastSceneDraw().state.program, plat::GfxProgram::Fixed);
  KivEffectEnable(1);
  KivReleaseFxEffect(&s, 0);
  ASSERT_EQ(KivEffectCreate(), 1);
  ASSERT_EQ(KivEffectEx(1, 1000, 0, 0), 1);
  Frame(0);
  Frame(500);
  // The sprite, then the capture at alpha 127 over it.
  EXPECT_EQ(LastSceneDraw().v[0].colour, 0x7FFFFFFFu);
  Frame(1000);
  Frame(1001);
  EXPECT_EQ(KivEffectIs(), 0);
  KivEffectRelease();
}

}  // namespace
