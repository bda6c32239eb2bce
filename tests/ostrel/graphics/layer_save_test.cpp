// The layers' save block: capture, game reset, restore and capture again give the same bytes; the
// restored layers show the same pixels; a short or damaged block is refused whole.
#include <cstring>
#include <vector>

#include "ostrel/graphics/layer.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

// Stand-ins for the library's text sprites and pixel copies: a text sprite is 32 x 16, a text
// marks a 4 x 4 square at its point.
int FakeCreateTextEx(KivSprite* sp, const char* text, int32_t x, int32_t y, uint32_t) {
  const KivRect r{x, y, x + 4, y + 4};
  return KivSpritePaint(sp, &r, 0xFF000000u | uint32_t(uint8_t(text[0])));
}
KivSprite* FakeCreateText(KivRenderList* list, const char* text, int32_t priority, uint32_t colour) {
  KivSprite* sp = KivSpriteCreate(list, 32, 16, priority);
  if (sp) FakeCreateTextEx(sp, text, 0, 0, colour);
  return sp;
}
int FakeCopyRGB(KivSprite* dst, int32_t dx, int32_t dy, KivSprite* src, int32_t sx, int32_t sy, int32_t w,
                int32_t h) {
  int32_t dw = 0, dh = 0, sw = 0, sh = 0;
  uint32_t* d = KivSpriteLock(dst, &dw, &dh);
  uint32_t* s = KivSpriteLock(src, &sw, &sh);
  if (d && s) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (dx + x < dw && dy + y < dh && sx + x < sw && sy + y < sh)
          d[(dy + y) * dw + dx + x] = s[(sy + y) * sw + sx + x];
  }
  KivSpriteUnlock(src);
  KivSpriteUnlock(dst);
  return 1;
}

struct LayerSave : LayerTest {
  std::vector<uint8_t> presets;

  void SetUp() override {
    LayerTest::SetUp();
    gKiv.KivSpriteCreateText = FakeCreateText;
    gKiv.KivSpriteCreateTextEx = FakeCreateTextEx;
    gKiv.KivCopySpriteToSpriteRGB = FakeCopyRGB;
    // File.dat index 0 is never saved (a file number of 0 marks an empty layer): a dummy holds it.
    Load(".file #00000000\n.file #FFFF0000\n.file #FF0000FF\n.file BG01\n");
    EXPECT_EQ(File("#00000000"), 0);
    AdvGraphicPreset bg{};
    std::strcpy(bg.alias, "BG01");
    bg.flags = 0x1A0000 | 0x2000;
    std::strcpy(bg.picture, "#FF00FF00");
    bg.depth = 1;
    bg.moveX = 10;
    bg.scale = 50;
    bg.renderMode = 2;
    bg.colour = 0x80FFFFFF;
    presets.assign(2056 + 132, 0);
    presets[16 + 'B' * 8] = 1;
    std::memcpy(&presets[2056], &bg, 132);
    AdvGraphicPresetUse(presets.data(), presets.size());
  }
  void TearDown() override {
    AdvGraphicPresetUse(nullptr, 0);
    LayerTest::TearDown();
  }

  std::vector<uint8_t> Capture() {
    AdvSaveWriter w;
    EXPECT_TRUE(AdvLayerBlockCapture(ctx, w));
    return w.take();
  }

  void BuildState() {
    ASSERT_EQ(Cmd("sp_set", {File("BG01"), 2, 10, 0}), 1);
    ASSERT_EQ(Cmd("sp_text", {5, Var(4, "A"), 30, 40, 2}), 1);
    ASSERT_EQ(Cmd("sp_text", {5, Var(4, "B"), 8, 8, 0}), 1);
    ASSERT_EQ(Cmd("sp_create", {3, File("#FF0000FF"), 0, 0, 16, 16}), 1);
    ASSERT_EQ(Cmd("sp_set_shake", {3, 2, 6, -1}), 1);
    ASSERT_EQ(Cmd("sp_create", {1, File("#FFFF0000"), 0, 0, 8, 8}), 1);
    ASSERT_EQ(Cmd("sp_create", {4, File("#FF0000FF"), 0, 0, 8, 8}), 1);
    ASSERT_EQ(Cmd("sp_bitblt", {4, 2, 2, 3, 3, 1, 0, 0, 0}), 1);
    ASSERT_EQ(Cmd("face_init", {0, 6, -1, -1, 0}), 1);
    ASSERT_EQ(Cmd("face_set", {Var(5, "#FF123456"), 0, 0, 0}), 1);
    ASSERT_EQ(Cmd("sp_create", {70, File("#FFFF0000"), 0, 0, 8, 8}), 1);
    ASSERT_EQ(Cmd("sp_set_user_value", {2, 1234}), 1);
    ASSERT_EQ(Cmd("sp_set_rect", {4, 0, 0, 6, 6}), 1);
    ASSERT_EQ(Cmd("run_no_wait", {}), 1);
    AdvFaceShowAll(ctx, 0);
    Frame();
  }
};

TEST_F(LayerSave, RoundTripGivesTheSameBytesAndPixels) {
  BuildState();
  EXPECT_EQ(Pixel(Sprite(4), 3, 3), 0xFFFF0000u);  // the recorded copy from layer 1
  const uint32_t textPixel = Pixel(Sprite(5), 8, 8);
  EXPECT_EQ(Pixel(Sprite(5), 0, 0), 0xFF000041u);
  const std::vector<uint8_t> first = Capture();
  ASSERT_GT(first.size(), 128u + 64u * 4u);

  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 0);
  AdvSaveReader r(first.data(), first.size());
  ASSERT_TRUE(AdvLayerBlockRestore(ctx, r));
  EXPECT_EQ(r.remaining(), 0u);
  const std::vector<uint8_t> second = Capture();
  EXPECT_EQ(first, second);

  EXPECT_EQ(L(70).lpImage, nullptr);  // layers 64-127 are not saved
  EXPECT_EQ(L(2).userValue, 1234);
  EXPECT_EQ(L(2).lpImage->base.scale[0], 0.5f);
  EXPECT_EQ(Info(Sprite(2)).blend, 3);
  EXPECT_EQ(Pixel(Sprite(2), 0, 0), 0xFF00FF00u);  // graphic.dat's picture for the alias
  EXPECT_EQ(Pixel(Sprite(4), 3, 3), 0xFFFF0000u);  // the copy replayed
  EXPECT_EQ(Pixel(Sprite(5), 8, 8), textPixel);    // the texts redrawn
  EXPECT_EQ(Pixel(Sprite(5), 0, 0), 0xFF000041u);
  EXPECT_EQ(AdvLayerTexts(5).size(), 2u);
  EXPECT_EQ(L(3).flags & kAdvLayerShake, kAdvLayerShake);
  EXPECT_EQ(Info(Sprite(6)).visible, 0);  // faces come back hidden
  EXPECT_EQ(ctx->faces[0].layer, 6);
  AdvFaceShowAll(ctx, 1);
  EXPECT_EQ(Info(Sprite(6)).visible, 1);
}

TEST_F(LayerSave, PendingReleaseThroughATransitionIsSavedEmpty) {
  Cmd("sp_create", {9, File("#FFFF0000"), 0, 0, 8, 8});
  L(9).transitionState = 1;
  std::vector<uint8_t> block = Capture();
  EXPECT_EQ(block.size(), 128u + 64u * 4u);
  L(9).transitionState = 0;
}

TEST_F(LayerSave, ShortOrDamagedBlocksAreRefusedWhole) {
  BuildState();
  const std::vector<uint8_t> good = Capture();
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  for (size_t cut : {size_t(0), size_t(100), size_t(128 + 10), good.size() - 1}) {
    lines.clear();
    AdvSaveReader r(good.data(), cut);
    EXPECT_FALSE(AdvLayerBlockRestore(ctx, r)) << cut;
    EXPECT_TRUE(Logged("load error")) << cut;
    EXPECT_EQ(AdvGraphicLiveCountForTests(), 0) << cut;
    EXPECT_EQ(ctx->faces[0].layer, -1) << cut;
  }
  // A text longer than the saved limit.
  std::vector<uint8_t> bad = good;
  // The first text record of layer 5 follows its fixed part; find it by its length word (1) and
  // its byte 'A' and set a length of 261.
  bool patched = false;
  for (size_t k = 0; k + 5 < bad.size(); k++) {
    if (bad[k] == 1 && bad[k + 1] == 0 && bad[k + 2] == 0 && bad[k + 3] == 0 && bad[k + 4] == 'A') {
      bad[k] = 5;
      bad[k + 1] = 1;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  lines.clear();
  AdvSaveReader r(bad.data(), bad.size());
  EXPECT_FALSE(AdvLayerBlockRestore(ctx, r));
  EXPECT_TRUE(Logged("error layerEx over string count=0"));
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 0);
}

}  // namespace
