// Sprite property commands (skew, perspective, address mode, rotate resolution, x/y scale, offset,
// rectangle, text size, sp_create_ex), alpha cleaning and the two layer blits, checked through the
// sprites' info records, temporary variables and locked pixels.
#include <cstring>
#include <vector>

#include "ostrel/blend/blend.h"
#include "ostrel/graphics/layer.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

struct SpriteProps : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    gKiv.KivSpriteSetRotateResolution = &::KivSpriteSetRotateResolution;
    gKiv.KivFontGetSize = &::KivFontGetSize;
    // File.dat index 0 is never saved (a file number of 0 marks an empty layer): a dummy holds it.
    Load(".file #00000000\n.file #FFFF0000\n.file #FF0000FF\n.file #FFFFFFFF\n");
  }
  int32_t Red() { return File("#FFFF0000"); }
  int32_t Blue() { return File("#FF0000FF"); }
  void Create(int layer, int32_t file, int w, int h) {
    ASSERT_EQ(Cmd("sp_create", {layer, file, 0, 0, w, h}), 1);
    ASSERT_NE(Sprite(layer), nullptr);
  }
  // Writes fn(x, y) into every pixel of layer n's sprite.
  template <typename Fn>
  void Fill(int n, Fn fn) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(Sprite(n), &w, &h);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) p[y * w + x] = fn(x, y);
    KivSpriteUnlock(Sprite(n));
  }
  std::vector<uint32_t> Pixels(int n) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(Sprite(n), &w, &h);
    std::vector<uint32_t> v(p, p + size_t(w) * size_t(h));
    KivSpriteUnlock(Sprite(n));
    return v;
  }
  static uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40u; }
};

TEST_F(SpriteProps, InfoPropertiesReachTheSpriteAndSurviveTheLayerSave) {
  Create(2, Red(), 16, 16);
  EXPECT_EQ(Cmd("sp_set_skew", {2, 64, -32}), 1);
  EXPECT_EQ(Cmd("sp_set_address_uv", {2, 1}), 1);
  EXPECT_EQ(Cmd("sp_set_perspective", {2, 1}), 1);
  EXPECT_EQ(Cmd("sp_set_rotate_resolution", {2, 360}), 1);
  KivSpriteInfo i = Info(Sprite(2));
  EXPECT_EQ(i.shearX, 64.0f);
  EXPECT_EQ(i.shearY, -32.0f);
  EXPECT_EQ(i.addressMode, 1);
  EXPECT_EQ(i.perspective, 1u);
  EXPECT_EQ(i.rotResolution, 360.0f);

  AdvSaveWriter w;
  ASSERT_TRUE(AdvLayerBlockCapture(ctx, w));
  const std::vector<uint8_t> block = w.take();
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  AdvSaveReader r(block.data(), block.size());
  ASSERT_TRUE(AdvLayerBlockRestore(ctx, r));
  ASSERT_NE(Sprite(2), nullptr);
  i = Info(Sprite(2));
  EXPECT_EQ(i.shearX, 64.0f);
  EXPECT_EQ(i.shearY, -32.0f);
  EXPECT_EQ(i.addressMode, 1);
  EXPECT_EQ(i.perspective, 1u);
  EXPECT_EQ(i.rotResolution, 360.0f);
}

TEST_F(SpriteProps, PropertyCommandsRefuseEmptyAndOutOfRangeLayers) {
  struct Row {
    const char* cmd;
    int32_t layer;
    const char* message;
  };
  const Row rows[] = {
      {"sp_set_skew", 3, nullptr},
      {"sp_set_address_uv", 3, nullptr},
      {"sp_set_perspective", 3, nullptr},
      {"sp_set_rotate_resolution", 3, "error: sp_set_rotate_resolution(3, 7)"},
      {"sp_set_skew", 128, "no = 128"},
      {"sp_set_address_uv", -1, "no = -1"},
      {"sp_set_perspective", -2, "no = -2"},
      {"sp_set_rotate_resolution", 200, "no = 200"},
  };
  for (const Row& row : rows) {
    lines.clear();
    EXPECT_EQ(Cmd(row.cmd, {row.layer, 7, 7}), 0) << row.cmd << " " << row.layer;
    if (row.message) { EXPECT_TRUE(Logged(row.message)) << row.cmd << " " << row.layer; }
  }
}

TEST_F(SpriteProps, ScaleXYSetsBothChannelsAndTheGettersRound) {
  Create(2, Red(), 8, 8);
  AdvGraphic* g = L(2).lpImage;
  g->base.scale2[0] = g->base.scale2[1] = 0.25f;
  EXPECT_EQ(Cmd("sp_set_scale_xy", {2, 150, 50}), 1);
  EXPECT_EQ(g->base.scale[0], 1.5f);
  EXPECT_EQ(g->base.scale[1], 0.5f);
  EXPECT_EQ(g->base.scale2[0], 0.0f);
  EXPECT_EQ(g->base.scale2[1], 0.0f);
  EXPECT_EQ(Cmd("sp_get_scale_x", {2}), 1);
  EXPECT_EQ(Result(), 150);
  EXPECT_EQ(Cmd("sp_get_scale_y", {2}), 1);
  EXPECT_EQ(Result(), 50);
  g->base.scale[1] = 0.996f;
  EXPECT_EQ(Cmd("sp_get_scale_y", {2}), 1);
  EXPECT_EQ(Result(), 100);
  // No graphic: -1 and a line; the setter changes nothing and succeeds.
  EXPECT_EQ(Cmd("sp_get_scale_x", {9}), 1);
  EXPECT_EQ(Result(), -1);
  EXPECT_TRUE(Logged("not image : sp_get_scale_x 9"));
  EXPECT_EQ(Cmd("sp_get_scale_y", {9}), 1);
  EXPECT_TRUE(Logged("not image : sp_get_scale_y 9"));
  EXPECT_EQ(Cmd("sp_set_scale_xy", {9, 10, 10}), 1);
  EXPECT_EQ(Cmd("sp_set_scale_xy", {-1, 10, 10}), 0);
}

TEST_F(SpriteProps, OffsetAndRectangleGoToTemporaryVariables) {
  Create(2, Red(), 16, 8);
  ASSERT_EQ(Cmd("sp_set_offset", {2, 7, -9}), 1);
  EXPECT_EQ(Cmd("sp_get_offset", {2, 100}), 1);
  EXPECT_EQ(s->temp[100], 7);
  EXPECT_EQ(s->temp[101], -9);
  s->temp[4095] = 55;
  EXPECT_EQ(Cmd("sp_get_offset", {2, 4095}), 0);
  EXPECT_EQ(s->temp[4095], 55);
  EXPECT_EQ(Cmd("sp_get_offset", {2, -1}), 0);
  EXPECT_EQ(Cmd("sp_get_offset", {0x0F000000, 10}), 0);  // no such image

  EXPECT_EQ(Cmd("sp_get_rect", {2, 10}), 1);
  EXPECT_EQ(s->temp[10], 0);
  EXPECT_EQ(s->temp[11], 0);
  EXPECT_EQ(s->temp[12], 16);
  EXPECT_EQ(s->temp[13], 8);
  const KivRect r{2, 3, 10, 7};
  ASSERT_EQ(KivSpriteSetRect(Sprite(2), &r), 1);
  EXPECT_EQ(Cmd("sp_get_rect", {2, 4092}), 1);
  EXPECT_EQ(s->temp[4092], 2);
  EXPECT_EQ(s->temp[4093], 3);
  EXPECT_EQ(s->temp[4094], 10);
  EXPECT_EQ(s->temp[4095], 7);
  s->temp[4095] = 55;
  EXPECT_EQ(Cmd("sp_get_rect", {2, 4093}), 0);  // four variables do not fit
  EXPECT_EQ(s->temp[4093], 3);
  EXPECT_EQ(s->temp[4095], 55);
  EXPECT_TRUE(Logged("no = 4093"));
  s->temp[20] = 99;
  EXPECT_EQ(Cmd("sp_get_rect", {9, 20}), 1);  // an empty layer writes nothing
  EXPECT_EQ(s->temp[20], 99);
}

TEST_F(SpriteProps, TextSizePacksHeightOverTheLowWidthBits) {
  const uint32_t arg = Var(3, "Ab");
  KivTextSize want{};
  ASSERT_EQ(KivFontGetSize("Ab", &want), 1);
  ASSERT_GT(want.width, 0);
  EXPECT_EQ(Cmd("sp_text_get_size", {arg}), 1);
  EXPECT_EQ(Result(), int32_t(uint32_t(want.height) << 16 | (uint32_t(want.width) & 0xFFFFu)));
}

TEST_F(SpriteProps, CreateExDropsWhatATransitionLeftAndShowsTheNewGraphic) {
  Create(4, Red(), 8, 8);
  AdvLayerChildOp& op = L(4).child[1];
  op.w[0] = kAdvChildLink | 2;
  L(4).child[2].w[0] = kAdvChildLink;  // a bare link stays
  L(4).runWait = 1;
  EXPECT_EQ(Cmd("sp_create_ex", {4, Blue(), 5, 6, 12, 10}), 1);
  ASSERT_NE(L(4).lpImage, nullptr);
  EXPECT_EQ(L(4).child[1].w[0], 0);
  EXPECT_EQ(L(4).child[2].w[0], int32_t(kAdvChildLink));
  EXPECT_EQ(L(4).lpImage->base.pos[0], 5);
  EXPECT_EQ(L(4).lpImage->base.pos[1], 6);
  EXPECT_EQ(Info(Sprite(4)).imageWidth, 12);
  EXPECT_EQ(Pixel(Sprite(4), 3, 3), 0xFF0000FFu);
  L(4).runWait = 0;
  EXPECT_EQ(Info(Sprite(4)).visible, 0);
  Cmd("run_no_wait", {});
  EXPECT_EQ(Info(Sprite(4)).visible, 1);
  // No file: the layer is emptied and the command succeeds.
  EXPECT_EQ(Cmd("sp_create_ex", {4, int32_t(ADV_ARG_NONE), 0, 0, 8, 8}), 1);
  AdvDisplayQueueRun(ctx);
  EXPECT_EQ(L(4).lpImage, nullptr);
  EXPECT_EQ(Cmd("sp_create_ex", {128, Blue(), 0, 0, 8, 8}), 0);
  EXPECT_TRUE(Logged("no = 128"));
}

TEST_F(SpriteProps, AnimeExTestsItsLayerAndPopsAllElevenValues) {
  const int32_t depth = s->stack.count;
  EXPECT_EQ(Cmd("sp_set_anime_ex", {-1, Var(2, "move"), 0, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
  EXPECT_TRUE(Logged("illegal layer : sp_set_anime_ex -1"));
  EXPECT_EQ(Cmd("sp_set_anime_ex", {128, Var(2, "move"), 0, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
  EXPECT_TRUE(Logged("illegal layer : sp_set_anime_ex 128"));
  EXPECT_EQ(Cmd("sp_set_anime_ex", {9, Var(2, "move"), 1, 1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_TRUE(Logged("not image : sp_set_anime_ex 9"));
  EXPECT_EQ(s->stack.count, depth);
  // A script that cannot be loaded leaves the graphic without animation.
  Create(2, Red(), 8, 8);
  EXPECT_EQ(Cmd("sp_set_anime_ex", {2, Var(2, "nothing"), 0, 1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_EQ(s->stack.count, depth);
  EXPECT_EQ(L(2).lpImage->dwAnimeNo, 0u);
  EXPECT_NE(L(2).lpImage->tPreset.flags & kAdvPresetAnim, 0u);
  // File names are kept in upper case.
  EXPECT_EQ(std::strncmp(L(2).lpImage->tPreset.anim, "NOTHING", 32), 0);
}

// ---- alpha cleaning -----------------------------------------------------------------------------

TEST_F(SpriteProps, AlphaCleaningClearsLowAlphaKeepsColourAndRecordsKind23) {
  Create(5, Red(), 4, 1);
  const uint32_t px[4] = {0x10123456u, 0x20ABCDEFu, 0x21FFFFFFu, 0xFF0000FFu};
  Fill(5, [&](int x, int) { return px[x]; });
  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {5, 0x20, 2}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Pixels(5), (std::vector<uint32_t>{0x00123456u, 0x00ABCDEFu, 0x21FFFFFFu, 0xFF0000FFu}));
  const AdvLayerChildOp& op = L(5).child[2];
  EXPECT_EQ(op.w[0] & ~int32_t(kAdvChildLink), 23);
  EXPECT_EQ(op.w[1], 5);
  EXPECT_EQ(op.w[2], 0x20);
  EXPECT_NE(L(5).flags & kAdvLayerChildren, 0u);
  // The replay (a restored layer) cleans again.
  Fill(5, [&](int x, int) { return px[x]; });
  AdvChildOpReplayAll(ctx, 5);
  EXPECT_EQ(Pixels(5)[1], 0x00ABCDEFu);

  // 255 clears every alpha; slot -1 records nothing; 0 does nothing and records nothing.
  Create(6, Red(), 2, 2);
  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {6, 0, 0}), 1);
  EXPECT_EQ(L(6).child[0].w[0], 0);
  EXPECT_EQ(Pixel(Sprite(6), 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {6, 255, -1}), 1);
  EXPECT_EQ(Pixels(6), std::vector<uint32_t>(4, 0x00FF0000u));
  for (const AdvLayerChildOp& c : L(6).child) EXPECT_EQ(c.w[0], 0);
  EXPECT_EQ(L(6).flags & kAdvLayerChildren, 0u);

  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {6, 10, 8}), 0);
  EXPECT_EQ(Result(), 0);
  EXPECT_TRUE(Logged("no = 8"));
  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {7, 10, 0}), 0);
  EXPECT_TRUE(Logged("*** ERROR sp_cleaning_alpha_rgb NOT layer 7"));
  EXPECT_EQ(Cmd("sp_cleaning_alpha_rgb", {-1, 10, 0}), 0);
}

TEST_F(SpriteProps, RecordedAlphaCleaningComesBackWithTheLoadedLayer) {
  Load(".file #00000000\n.file #20FF0000\n.file #21FF0000\n");
  ASSERT_EQ(Cmd("sp_create", {1, File("#20FF0000"), 0, 0, 4, 4}), 1);
  ASSERT_EQ(Cmd("sp_create", {2, File("#21FF0000"), 0, 0, 4, 4}), 1);
  ASSERT_EQ(Cmd("sp_cleaning_alpha_rgb", {1, 0x20, 3}), 1);
  ASSERT_EQ(Cmd("sp_cleaning_alpha_rgb", {2, 0x20, 0}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 2, 2), 0x00FF0000u);
  EXPECT_EQ(Pixel(Sprite(2), 2, 2), 0x21FF0000u);
  AdvSaveWriter w;
  ASSERT_TRUE(AdvLayerBlockCapture(ctx, w));
  const std::vector<uint8_t> block = w.take();
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  AdvSaveReader r(block.data(), block.size());
  ASSERT_TRUE(AdvLayerBlockRestore(ctx, r));
  ASSERT_NE(Sprite(1), nullptr);
  EXPECT_EQ(Pixels(1), std::vector<uint32_t>(16, 0x00FF0000u));  // re-made from the file, cleaned again
  EXPECT_EQ(Pixels(2), std::vector<uint32_t>(16, 0x21FF0000u));
  EXPECT_EQ(L(1).child[3].w[0], 23);
}

// ---- blits ----------------------------------------------------------------------------------

TEST_F(SpriteProps, BitbltExCopiesMirrorsAndBlendsWithTheColourArgument) {
  Create(0, Blue(), 32, 16);
  Create(1, Red(), 8, 8);
  Fill(1, Pattern);
  // Mode 0 copy, w = -8: the source rectangle mirrored left to right.
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 2, 3, -8, 8, 1, 0, 0, 0x200, 0xFFFFFFFF}), 1);
  EXPECT_EQ(Result(), 1);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(Pixel(Sprite(0), 2 + x, 3 + y), Pattern(7 - x, y)) << x << "," << y;
  EXPECT_EQ(Pixel(Sprite(0), 1, 3), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Sprite(0), 10, 3), 0xFF0000FFu);

  // Mode 2 add of opaque red over blue: magenta. Mode 1 at opacity 0x80: half red, half blue.
  Fill(1, [](int, int) { return 0xFFFF0000u; });
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 20, 0, 4, 4, 1, 0, 0, 2, 0xFFFFFFFF}), 1);
  EXPECT_EQ(Pixel(Sprite(0), 21, 1), 0xFFFF00FFu);
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 26, 0, 4, 4, 1, 0, 0, 1, 0x80FFFFFF}), 1);
  // The colour is not faded by the opacity; the destination keeps 255 - 0x80 of itself.
  const uint32_t half = Pixel(Sprite(0), 27, 1);
  EXPECT_EQ(half & 0xFFFFFF00u, 0xFFFF0000u);
  EXPECT_NEAR(int(half & 0xFF), 0x7F, 1);
  // Opacity 0 draws nothing, and so does a mode above 13; both succeed.
  const std::vector<uint32_t> before = Pixels(0);
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 0, 0, 8, 8, 1, 0, 0, 0, 0x00FFFFFF}), 1);
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 0, 0, 8, 8, 1, 0, 0, 14, 0xFFFFFFFF}), 1);
  EXPECT_EQ(Pixels(0), before);
}

TEST_F(SpriteProps, BitbltExOntoItselfAndItsRefusals) {
  Create(0, Blue(), 16, 8);
  Fill(0, Pattern);
  EXPECT_EQ(Cmd("sp_bitblt_ex", {0, 8, 0, 4, 4, 0, 0, 0, 0, 0xFFFFFFFF}), 1);
  EXPECT_EQ(Pixel(Sprite(0), 9, 2), Pattern(1, 2));
  EXPECT_EQ(Pixel(Sprite(0), 12, 2), Pattern(12, 2));

  struct Row {
    int32_t d, s;
    const char* message;
  };
  const Row rows[] = {{128, 0, "no = 128"},
                      {0, -1, "no = -1"},
                      {3, 0, "*** ERROR sp_bitblt_ex NOT layerD 3"},
                      {0, 3, "*** ERROR sp_bitblt_ex NOT layerS 3"}};
  for (const Row& r : rows) {
    lines.clear();
    EXPECT_EQ(Cmd("sp_bitblt_ex", {r.d, 0, 0, 4, 4, r.s, 0, 0, 0, -1}), 0) << r.message;
    EXPECT_EQ(Result(), 0);
    EXPECT_TRUE(Logged(r.message)) << r.message;
    lines.clear();
    EXPECT_EQ(Cmd("sp_rot_stretchblt", {r.d, 0, 0, 4, 4, r.s, 0, 0, 4, 4, 0, -1, 0, 0, 0, 0, 255, 255}), 0);
    if (std::strstr(r.message, "ERROR")) {
      std::string m = r.message;
      m.replace(m.find("sp_bitblt_ex"), 12, "sp_rot_stretchblt");
      EXPECT_TRUE(Logged(m)) << m;
    }
  }
  // While skipping both succeed without looking at their arguments.
  s->skip.sceneSkip = 1;
  EXPECT_EQ(Cmd("sp_bitblt_ex", {500, 0, 0, 4, 4, 500, 0, 0, 0, -1}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Cmd("sp_rot_stretchblt", {500, 0, 0, 4, 4, 500, 0, 0, 4, 4, 0, -1, 0, 0, 0, 0, 255, 255}), 1);
  s->skip.sceneSkip = 0;
}

TEST_F(SpriteProps, RotStretchbltScalesCancelsSignsAndTurns) {
  Create(0, Blue(), 32, 32);
  Create(1, Red(), 4, 4);
  Fill(1, Pattern);
  // dw = -8, sw = -4: no mirror, twice the size about the rectangle's centre, which lands at
  // (x + 2, y + 2): the 8 x 8 picture covers (8, 0) - (15, 7) for x = 10, y = 2.
  EXPECT_EQ(Cmd("sp_rot_stretchblt", {0, 10, 2, -8, 8, 1, 0, 0, -4, 4, 0x200, -1, 0, 0, 0, 0, 255, 255}), 1);
  EXPECT_EQ(Result(), 1);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(Pixel(Sprite(0), 8 + x, y), Pattern(x / 2, y / 2)) << x << "," << y;
  EXPECT_EQ(Pixel(Sprite(0), 7, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Sprite(0), 16, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Sprite(0), 8, 8), 0xFF0000FFu);

  // A quarter turn (16384) clockwise about the centre: source (i, j) lands on (3 - j, i).
  EXPECT_EQ(Cmd("sp_rot_stretchblt", {0, 16, 0, 4, 4, 1, 0, 0, 4, 4, 0x200, -1, 16384, 0, 0, 0, 255, 255}), 1);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(Pixel(Sprite(0), 16 + 3 - j, i), Pattern(i, j)) << i << "," << j;
  // Only the low 16 bits count: 65536 + 16384 turns the same, 65536 not at all.
  EXPECT_EQ(Cmd("sp_rot_stretchblt", {0, 24, 0, 4, 4, 1, 0, 0, 4, 4, 0x200, -1, 65536 + 16384, 0, 0, 0, 255, 255}), 1);
  EXPECT_EQ(Cmd("sp_rot_stretchblt", {0, 16, 8, 4, 4, 1, 0, 0, 4, 4, 0x200, -1, 65536, 0, 0, 0, 255, 255}), 1);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(Pixel(Sprite(0), 24 + i, j), Pixel(Sprite(0), 16 + i, j));
      EXPECT_EQ(Pixel(Sprite(0), 16 + i, 8 + j), Pattern(i, j));
    }

  // A source width or height of 0 scales by a size that is not finite: the command succeeds and
  // draws nothing, whatever the centre, the turn or the destination size.
  const int32_t zeroSizes[][5] = {
      // sw, sh, flags, angle, dw
      {0, 4, 0x600, 0, 6}, {4, 0, 0x200, 0, 6}, {0, 0, 0x200, 0, 0}, {0, 4, 0x200, 16384, 6}, {4, 0, 0x600, 8192, 0}};
  for (const auto& z : zeroSizes) {
    EXPECT_EQ(Cmd("sp_rot_stretchblt", {0, 0, 16, z[4], 4, 1, 1, 0, z[0], z[1], z[2], -1, z[3], 0, 0, 0, 255, 255}), 1);
    EXPECT_EQ(Result(), 1);
    for (int y = 8; y < 32; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(Pixel(Sprite(0), x, y), 0xFF0000FFu) << x << "," << y << " sw " << z[0];
  }
}

}  // namespace
