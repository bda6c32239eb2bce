// Screen transitions on the software back end, driven by a set frame clock:
// the probe values of each procedure, the running flag's life, refusals, the
// skip keys, the mask search and the mask that does not fit the capture.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kiv/graphics/effect_internal.h"
#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/task.h"
#include "kiv/runtime/time_internal.h"
#include "kiv_input.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tools/gewqd/gewqd.h"

namespace {

class ScreenEffectTest : public ::testing::Test {
 protected:
  void Open(int32_t w, int32_t h) {
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    dev_ = KivSoftDeviceCreate(w, h);
    ASSERT_NE(dev_, nullptr);
    ASSERT_EQ(KivEffectCreate(), 1);
    KivEffectEnable(1);
    KivInputClear();
  }
  void TearDown() override {
    KivEffectRelease();
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
    KivSoftDeviceRelease(dev_);
    KivInputClear();
  }
  // One frame drawn at frame time `ms`.
  void FrameAt(uint32_t ms) {
    KivTimeSetFrameStamp(ms);
    ASSERT_EQ(KivRenderFrame(), 1);
  }
  // Starts a transition as a task would between two frames: the frame time is
  // set again afterwards (the start reads the real clock).
  int Start(int32_t type, uint32_t time, uint32_t now, int32_t skippable = 0) {
    const int r = KivEffectEx(type, time, skippable, 0);
    KivTimeSetFrameStamp(now);
    return r;
  }
  uint32_t At(int32_t x, int32_t y) const { return dev_->frame.pixels[static_cast<size_t>(y) * dev_->width + x]; }
  // A full-screen sprite of one colour.
  KivSprite* Fill(uint32_t argb) {
    KivSprite* s = KivSpriteCreate(list_, dev_->width, dev_->height, 10);
    KivSpritePaint(s, nullptr, argb);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  KivRenderList* list_ = nullptr;
  KivSoftDevice* dev_ = nullptr;
};

TEST_F(ScreenEffectTest, WhiteAtHalfTimeOverABlackSceneIsTheWorkedProbe) {
  Open(1280, 720);
  FrameAt(1000);
  ASSERT_EQ(Start(5, 1000, 1000), 1);
  EXPECT_EQ(KivEffectIs(), 1);
  FrameAt(1000);  // first call: start taken, alpha 0
  EXPECT_EQ(At(100, 100), 0xFF000000u);
  FrameAt(1500);
  EXPECT_EQ(At(100, 100), 0xFF7D7D7Du);
  EXPECT_EQ(At(1279, 719), 0xFF7D7D7Du);
  FrameAt(2000);  // the last call draws full white
  EXPECT_EQ(At(640, 360), KivSoftBlendPixel(0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 1));
  EXPECT_EQ(KivEffectIs(), 1);
  FrameAt(2016);  // the frame after: reset, the new scene alone
  EXPECT_EQ(KivEffectIs(), 0);
  EXPECT_EQ(At(640, 360), 0xFF000000u);
}

TEST_F(ScreenEffectTest, FadeOfACapturedSpriteAndTheSoftenedFade) {
  Open(64, 36);
  for (int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    KivSprite* s = Fill(0xFFFFFFFFu);
    FrameAt(0);
    const uint32_t captured = At(5, 5);
    EXPECT_EQ(captured, 0xFFFCFCFCu);  // the alpha blit's white
    KivSpriteRelease(list_, s);
    ASSERT_EQ(Start(type, 1000, 0), 1);
    FrameAt(0);
    FrameAt(500);
    // alpha int(0.5 * 255) = 127 over black; the soften keeps a flat picture.
    EXPECT_EQ(At(5, 5), KivSoftBlendPixel(captured, 0xFF000000u, 0x7FFFFFFFu, 1));
    FrameAt(1000);
    FrameAt(1001);
    EXPECT_EQ(KivEffectIs(), 0);
  }
}

TEST_F(ScreenEffectTest, ShrinkShowsTheCentredRectangleAtHalfTime) {
  Open(1280, 720);
  KivSprite* s = Fill(0xFFFFFFFFu);
  FrameAt(0);
  KivSpriteRelease(list_, s);
  ASSERT_EQ(Start(3, 1000, 0), 1);
  FrameAt(0);
  FrameAt(500);
  // (320, 180) - (960, 540) shows the old frame, the rest the new (black) one.
  const uint32_t shown = KivSoftBlendPixel(0xFFFCFCFCu, 0xFF000000u, 0xFFFFFFFFu, 1);
  EXPECT_EQ(At(320, 180), shown);
  EXPECT_EQ(At(959, 539), shown);
  EXPECT_EQ(At(319, 180), 0xFF000000u);
  EXPECT_EQ(At(320, 179), 0xFF000000u);
  EXPECT_EQ(At(960, 539), 0xFF000000u);
  EXPECT_EQ(At(959, 540), 0xFF000000u);
}

TEST_F(ScreenEffectTest, MosaicBlocksGrowToTheMiddleAndShowTheNewSceneAfterIt) {
  Open(512, 256);
  // Old scene: a distinct pixel everywhere (one sprite holding a gradient).
  KivSprite* s = KivSpriteCreate(list_, 512, 256, 10);
  int32_t w = 0, h = 0;
  uint32_t* px = KivSpriteLock(s, &w, &h);
  for (int i = 0; i < w * h; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 37);
  KivSpriteUnlock(s);
  KivSpriteViewCtrl(s, 1);
  FrameAt(0);
  const std::vector<uint32_t> old = dev_->frame.pixels;
  KivSpriteRelease(list_, s);
  ASSERT_EQ(Start(6, 1000, 0), 1);
  FrameAt(0);  // factor 1: the old frame as it was, drawn over the new one
  for (size_t i = 0; i < old.size(); i += 101)
    ASSERT_EQ(dev_->frame.pixels[i], KivSoftBlendPixel(old[i], 0xFF000000u, 0xFFFFFFFFu, 1)) << i;
  FrameAt(500);  // the middle, before the re-capture: factor 129, blocks of the old frame
  const uint32_t corner = At(0, 0);
  EXPECT_EQ(corner, KivSoftBlendPixel(old[0], 0xFF000000u, 0xFFFFFFFFu, 1));
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; x += 7) EXPECT_EQ(At(x, y), corner) << x << "," << y;
  FrameAt(501);  // past the middle: the new scene, black
  EXPECT_EQ(At(0, 0), 0xFF000000u);
  EXPECT_EQ(At(200, 100), 0xFF000000u);
  FrameAt(1000);
  FrameAt(1001);
  EXPECT_EQ(KivEffectIs(), 0);
}

TEST_F(ScreenEffectTest, MosaicFactorRunsFromOneToAHundredTwentyNineAndBack) {
  for (const auto& [p, f] : {std::pair{0.0f, 1}, {0.5f, 129}, {1.0f, 1}}) {
    const int32_t level = static_cast<int32_t>((1.0f - KivSineTable[static_cast<int32_t>(p * 256.0f)]) * 255.0f);
    EXPECT_EQ(((256 - level) >> 1) + 1, f) << p;
  }
}

TEST_F(ScreenEffectTest, RefusalsAndTheRunningFlag) {
  Open(16, 16);
  FrameAt(0);
  EXPECT_EQ(Start(0, 100, 0), 1);  // nothing to do
  EXPECT_EQ(KivEffectIs(), 0);
  EXPECT_EQ(Start(100, 100, 0), 0);
  EXPECT_EQ(Start(-1, 100, 0), 0);
  KivEffectEnable(0);
  EXPECT_EQ(KivEffectEnableIs(), 0);
  EXPECT_EQ(Start(1, 100, 0), 1);
  EXPECT_EQ(KivEffectIs(), 0);
  KivEffectEnable(1);
  // Types without a procedure run for one frame.
  for (int32_t type : {4, 7, 8, 9}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Start(type, 1000, 0), 1);
    EXPECT_EQ(KivEffectIs(), 1);
    EXPECT_EQ(Start(1, 1000, 0), 0);  // one at a time
    FrameAt(1);
    EXPECT_EQ(KivEffectIs(), 0);
  }
  // A zero duration completes on the first call (p = 1, not 0 / 0).
  ASSERT_EQ(Start(6, 0, 0), 1);
  FrameAt(2);
  EXPECT_EQ(KivEffectIs(), 1);
  FrameAt(3);
  EXPECT_EQ(KivEffectIs(), 0);
}

TEST_F(ScreenEffectTest, SkipKeysEndASkippableTransitionAndAWindowSwitchEndsAny) {
  Open(16, 16);
  for (uint32_t key : {KIV_KEY_SPACE, KIV_KEY_ENTER, KIV_KEY_LBUTTON}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Start(1, 10000, 0, 1), 1);
    FrameAt(0);
    FrameAt(100);
    KivInputSetKeyPush(key);
    FrameAt(200);  // jumps to the last frame
    KivInputClear();
    FrameAt(216);
    EXPECT_EQ(KivEffectIs(), 0);
  }
  // Another key, or no skip flag: it goes on.
  ASSERT_EQ(Start(1, 10000, 0, 1), 1);
  KivInputSetKeyPush(KIV_KEY_ESCAPE);
  FrameAt(0);
  FrameAt(16);
  EXPECT_EQ(KivEffectIs(), 1);
  KivInputClear();
  // The window-mode switch sets the duration to 1 ms.
  KivEffectSetDuration(1);
  FrameAt(32);
  FrameAt(48);
  EXPECT_EQ(KivEffectIs(), 0);
}

int g_behind = 0;
int Starter(void*) {
  KivEffectEx(1, 100, 0, 1);
  KivTaskChangeNext([](void*) { return 0; });
  return 0;
}
int Behind(void*) {
  ++g_behind;
  return 0;
}

TEST_F(ScreenEffectTest, TheWaitHoldsTheTasksBehindItsCallerUntilTheFrameAfterTheEnd) {
  Open(16, 16);
  ASSERT_EQ(KivTaskPoolCreate(), 1);
  g_behind = 0;
  // Top-level tasks: each new first child goes in front, so the starter runs first.
  ASSERT_NE(KivTaskCreate(Behind, nullptr, 0, nullptr, KIV_TASK_CHILD, nullptr, "behind"), nullptr);
  ASSERT_NE(KivTaskCreate(Starter, nullptr, 0, nullptr, KIV_TASK_CHILD, nullptr, "starter"), nullptr);
  auto frame = [&](uint32_t ms) {
    KivTimeSetFrameStamp(ms);
    KivTaskRunList(KivTaskGetRoot());
    KivTimeSetFrameStamp(ms);  // the start reads the real clock
    ASSERT_EQ(KivRenderFrame(), 1);
  };
  frame(0);  // started, the first call
  frame(50);
  frame(100);  // the last call
  EXPECT_EQ(g_behind, 0);
  EXPECT_EQ(KivEffectIs(), 1);
  frame(116);  // reset, the wait task ended
  EXPECT_EQ(KivEffectIs(), 0);
  frame(132);
  EXPECT_GT(g_behind, 0);
  KivTaskPoolDestroy();
}

class MaskTest : public ScreenEffectTest {
 protected:
  void SetUp() override {
    KivSystemPathSetBase(dir_.str().c_str());
    ASSERT_EQ(KivSystemPathInit(), 1);
  }
  void TearDown() override {
    ScreenEffectTest::TearDown();
    KivSystemPathUninit();
    KivSystemPathSetBase("");
  }
  // A mask picture of w x h whose luma is `value(x)` (the file layer finds
  // "Mask\MaskNN" by its file name in the search folders and the base folder).
  void WriteMask(const char* name, int32_t w, int32_t h, uint32_t (*value)(int32_t x)) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = 0xFF000000u | value(x) * 0x010101u;
    ASSERT_TRUE(plat::PngWriteFile((dir_.path() / name).string().c_str(), px.data(), w, h));
  }
  kivtest::TempDir dir_;
};

TEST_F(MaskTest, WipeLevelsAndAMaskLargerThanTheCapture) {
  Open(64, 36);
  // Bands of 0, 140 and 200; the mask is larger than the capture both ways.
  WriteMask("Mask03.png", 80, 50, [](int32_t x) -> uint32_t { return x < 20 ? 0 : (x < 40 ? 140 : 200); });
  KivSprite* s = Fill(0xFFFFFFFFu);
  FrameAt(0);
  const uint32_t c = At(3, 3) & 0x00FFFFFFu;
  KivSpriteRelease(list_, s);
  ASSERT_EQ(Start(13, 1000, 0), 1);
  FrameAt(0);
  FrameAt(500);
  // L = 127, hi = 158: alpha 255 below L, 8 x (158 - 140) = 144 at 140, 0 at 200.
  EXPECT_EQ(At(5, 5), KivSoftBlendPixel(c | 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 1));
  EXPECT_EQ(At(25, 5), KivSoftBlendPixel(c | 0x90000000u, 0xFF000000u, 0xFFFFFFFFu, 1));
  EXPECT_EQ(At(50, 35), 0xFF000000u);
  FrameAt(1000);  // L = 0: the band of 0 is at 8 x 31
  EXPECT_EQ(At(5, 5), KivSoftBlendPixel(c | 0xF8000000u, 0xFF000000u, 0xFFFFFFFFu, 1));
  EXPECT_EQ(At(25, 5), 0xFF000000u);
  FrameAt(1001);
  EXPECT_EQ(KivEffectIs(), 0);
}

TEST_F(MaskTest, SearchOrderAndAMissingMask) {
  Open(16, 16);
  // Both a .png and a .tga: the .png comes first (.bmp would come before it).
  WriteMask("Mask00.png", 16, 16, [](int32_t) -> uint32_t { return 0; });
  std::vector<uint8_t> tga(18 + 16 * 16 * 4, 0);
  tga[2] = 2;
  tga[12] = 16;
  tga[14] = 16;
  tga[16] = 32;
  for (size_t i = 18; i < tga.size(); ++i) tga[i] = 0xFF;
  kivtest::WriteFileBytes(dir_.path() / "Mask00.tga", tga);
  KivSprite* s = Fill(0xFFFFFFFFu);
  FrameAt(0);
  const uint32_t c = At(3, 3) & 0x00FFFFFFu;
  KivSpriteRelease(list_, s);
  ASSERT_EQ(Start(10, 1000, 0), 1);
  FrameAt(0);
  FrameAt(500);  // luma 0 from the .png: fully the old frame
  EXPECT_EQ(At(3, 3), KivSoftBlendPixel(c | 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 1));
  FrameAt(1000);
  FrameAt(1001);
  // Mask99 does not exist: the procedure gives up on its first call.
  ASSERT_EQ(Start(99, 1000, 2000), 1);
  FrameAt(2000);
  EXPECT_EQ(At(3, 3), 0xFF000000u);
  EXPECT_EQ(KivEffectIs(), 1);
  FrameAt(2016);
  EXPECT_EQ(KivEffectIs(), 0);
}

TEST_F(MaskTest, ADifferencePictureMaskIsAppliedOverItsBase) {
  Open(16, 16);
  // The base is bright everywhere; the difference darkens the left half.
  std::vector<uint32_t> base(16 * 16, 0xFFC8C8C8u), target = base;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) target[y * 16 + x] = 0xFF000000u;
  ASSERT_TRUE(plat::PngWriteFile((dir_.path() / "maskbase.png").string().c_str(), base.data(), 16, 16));
  gewqd::WqdOptions wo;
  wo.baseName = "maskbase.png";
  kivtest::WriteFileBytes(dir_.path() / "Mask02.wqd", gewqd::EncodeWqd(base.data(), target.data(), 16, 0, 0, 8, 16, wo));
  KivSprite* s = Fill(0xFFFFFFFFu);
  FrameAt(0);
  const uint32_t c = At(3, 3) & 0x00FFFFFFu;
  KivSpriteRelease(list_, s);
  ASSERT_EQ(Start(12, 1000, 0), 1);
  FrameAt(0);
  FrameAt(500);  // L = 127: luma 0 keeps the old frame, luma 200 shows the new one
  EXPECT_EQ(At(3, 3), KivSoftBlendPixel(c | 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 1));
  EXPECT_EQ(At(12, 3), 0xFF000000u);
}

}  // namespace
