// Recording pixel commands (blurs, channel copies, alpha clean-ups, masks, fills, the waveform
// warp, the target render list), their child slots and their replay after a load; the one-shot
// pixel commands and the channel copy between locked pixel memories.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ostrel/graphics/layer.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

struct PixelRecord : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    gKiv.KivGetPixel = &::KivGetPixel;
    gKiv.KivSetPixel = &::KivSetPixel;
    gKiv.KivBoxBlurFilter = &::KivBoxBlurFilter;
    gKiv.KivGaussianBlurFilter = &::KivGaussianBlurFilter;
    gKiv.KivAlphaCopyFilter = &::KivAlphaCopyFilter;
    gKiv.KivMotionBlurFilter = &::KivMotionBlurFilter;
    gKiv.KivCopySpriteToSpriteChannel = &::KivCopySpriteToSpriteChannel;
    gKiv.KivChannelCopyEx = &::KivChannelCopyEx;
    gKiv.KivSpriteMaskAlpha = &::KivSpriteMaskAlpha;
    gKiv.KivSpriteMaskAlpha2 = &::KivSpriteMaskAlpha2;
    gKiv.KivSpriteMaskAlphaEx = &::KivSpriteMaskAlphaEx;
    gKiv.KivSpriteApplyAlphaMask = &::KivSpriteApplyAlphaMask;
    gKiv.KivSpriteDisplacementMap = &::KivSpriteDisplacementMap;
    gKiv.KivSpriteDeleteNoAlpha = &::KivSpriteDeleteNoAlpha;
    gKiv.KivSpriteDeleteNoAlpha255 = &::KivSpriteDeleteNoAlpha255;
    gKiv.KivSpriteBoxFill = &::KivSpriteBoxFill;
    gKiv.KivSpriteCircleFill = &::KivSpriteCircleFill;
    gKiv.KivSpriteWaveformWarp = &::KivSpriteWaveformWarp;
    gKiv.KivSpriteSwirlBlur = &::KivSpriteSwirlBlur;
    gKiv.KivSpriteWallSpringEffect = &::KivSpriteWallSpringEffect;
    gKiv.KivSpriteStretchBlt = &::KivSpriteStretchBlt;
    gKiv.KivTargetRenderListClear = &::KivTargetRenderListClear;
    gKiv.KivTargetRenderListAdd = &::KivTargetRenderListAdd;
    gKiv.KivTargetRenderListDraw = &::KivTargetRenderListDraw;
    gKiv.KivSpriteRenderCopy = &::KivSpriteRenderCopy;
    gKiv.StretchImage = &::StretchImage;
    // File.dat index 0 is never saved (a file number of 0 marks an empty layer): a dummy holds it.
    Load(".file #00000000\n.file #FFFF0000\n.file #FF0000FF\n.file #80FFFFFF\n.file MASK\n");
  }

  int32_t Red() { return File("#FFFF0000"); }
  int32_t Blue() { return File("#FF0000FF"); }
  // A 16 x 16 picture of one colour in layer n.
  void Picture(int n, int32_t file, int size = 16) {
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on with a
    // layer that may have no sprite.
    ASSERT_EQ(Cmd("sp_create", {n, file, 0, 0, size, size}), 1);
    ASSERT_NE(Sprite(n), nullptr);
  }
  // A picture with some structure: red with a white square and an alpha-0 corner.
  void Patterned(int n) {
    // KivRect leaves out its right and bottom edges: the white square covers x and y from 4 to 8,
    // the corner 0 and 1. The corner's colour bytes are non-zero under alpha 0, which gives the
    // alpha clean-up something to erase.
    Picture(n, Red());
    const KivRect sq{4, 4, 9, 9};
    KivSpritePaint(Sprite(n), &sq, 0xFFFFFFFFu);
    const KivRect corner{0, 0, 2, 2};
    KivSpritePaint(Sprite(n), &corner, 0x00123456u);
  }
  // Copies the pixels out row by row while the sprite is locked, so the result stays valid after
  // the unlock and can be compared once later commands have changed the sprite.
  std::vector<uint32_t> Pixels(KivSprite* sp) {
    int32_t w = 0, h = 0;
    const uint32_t* p = KivSpriteLock(sp, &w, &h);
    std::vector<uint32_t> v(p, p + size_t(w) * size_t(h));
    KivSpriteUnlock(sp);
    return v;
  }
  // A sprite outside the layers with the same pixels as layer n's.
  KivSprite* Twin(int n) {
    // Layer n's sprite is unlocked before the twin is created and locked, so the two locks never
    // overlap. The twin belongs to no layer; the caller has to hand it to Release.
    int32_t w = 0, h = 0;
    const uint32_t* p = KivSpriteLock(Sprite(n), &w, &h);
    std::vector<uint32_t> v(p, p + size_t(w) * size_t(h));
    KivSpriteUnlock(Sprite(n));
    KivSprite* t = KivSpriteCreate(list, w, h, 1);
    uint32_t* q = KivSpriteLock(t, &w, &h);
    std::memcpy(q, v.data(), v.size() * 4);
    KivSpriteUnlock(t);
    return t;
  }
  void Release(KivSprite* sp) { KivSpriteRelease(list, sp); }
  // A slot filled with marks (and the link flag) so that words a command leaves show.
  void Mark(int n, int slot) {
    // Words 1 to 19 each get a different value, 0x5A5A0001 up to 0x5A5A0013, so a word that was
    // skipped, moved or cleared can be told apart from one that was written.
    AdvLayerChildOp& op = L(n).child[slot];
    op.w[0] = kAdvChildLink | 4;
    for (int i = 1; i < 20; i++) op.w[i] = 0x5A5A0000 + i;
  }
};

// ---- the child slot each command records ------------------------------------------------------

struct SlotRow {
  const char* command;
  std::vector<int64_t> args;  // the slot is appended
  // Expected in w[0] once the link flag is taken away.
  int kind;
  // Word index to expected value, for the words the command must write. An index missing here is
  // checked too, as cleared or as untouched.
  std::map<int, int32_t> words;
  // True if words 10 to 17 must keep their marks, false if the command has to zero them. A mask's
  // file name is stored from word 10 on.
  bool keepsName;
};

// Each row runs against a freshly marked slot 3 of layer 1, and all words from 0 to 19 are
// checked, so writing one word too many fails just like leaving one out.
TEST_F(PixelRecord, EachCommandRecordsItsKindAndWordsKeepingTheLinkFlag) {
  Patterned(1);
  Patterned(2);
  // In the rows with a source layer, w[1] mostly holds the source and w[2] the destination or its
  // x. sp_set_mask_ex packs two values into w[1]: source layer 2 goes into the upper half and
  // 0x10001 is cut to its low 16 bits, 1, giving 0x00020001.
  const std::vector<SlotRow> rows = {
      {"sp_boxblur", {1, 2, 3, 4, 2}, 5, {{1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 0}, {7, 0}}, false},
      {"sp_gaussian_blur", {1, 2, 3}, 10, {{1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, false},
      {"sp_alpha_copy", {1, 2, 300}, 12, {{1, 2}, {2, 1}, {3, 300}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, false},
      {"sp_motionblur", {1, 2, 5, -1, 2}, 13, {{1, 2}, {2, 1}, {3, 5}, {4, -1}, {5, 2}, {6, 0}, {7, 0}}, false},
      {"sp_channel_copy",
       {1, 1, 2, 3, 4, 3, 2, 5, 6, 0},
       6,
       {{1, 2}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 3}, {7, 4}, {8, 3}, {9, 0}},
       false},
      {"sp_channel_copy_ex",
       {1, 1, 2, 3, 4, 3, 2, 5, 6, 0, 1},
       22,
       {{1, 2}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 3}, {7, 4}, {8, 3}, {9, 0}, {18, 1}},
       false},
      {"sp_delete_no_alpha", {1, 1, 2, 3, 4}, 7, {{2, 1}, {3, 2}, {6, 3}, {7, 4}}, false},
      {"sp_delete_no_alpha255", {1, 1, 2, 3, 4}, 9, {{2, 1}, {3, 2}, {6, 3}, {7, 4}}, false},
      {"sp_set_mask_ex",
       {1, 1, 2, 3, 4, 2, 5, 6, 0x10001},
       16,
       {{1, 1 | 2 << 16}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 3}, {7, 4}},
       true},
      {"sp_boxfill", {1, 1, 2, 3, 4, int64_t(0xFF00FF00u)}, 19,
       {{1, 1}, {2, 1}, {3, 2}, {4, int32_t(0xFF00FF00u)}, {6, 3}, {7, 4}}, false},
      {"sp_circle_fill", {1, 5, 6, 3, int64_t(0xFF00FF00u)}, 20,
       {{1, 1}, {2, 5}, {3, 6}, {6, 3}, {7, int32_t(0xFF00FF00u)}}, false},
      {"sp_waveform_warp",
       {1, 2, 1500, 2, 8, 10, 30, 1},
       21,
       {{1, 2}, {2, 1500}, {3, 2}, {4, 8}, {5, 10}, {6, 30}, {7, 1}},
       false},
      {"sp_render_list_add", {1, 2}, 17, {{1, 2}}, true},
      {"sp_render_list_run", {1}, 18, {{1, 1}}, true},
  };
  for (const SlotRow& row : rows) {
    SCOPED_TRACE(row.command);
    Mark(1, 3);
    // Cleared for each row, so the flag check below proves that this very command set it and not
    // an earlier row.
    L(1).flags &= ~kAdvLayerChildren;
    std::vector<int64_t> a = row.args;
    a.push_back(3);
    const AdvCommandInfo* c = AdvCommandFindName(row.command);
    ASSERT_NE(c, nullptr);
    // Arguments are pushed from last to first, which leaves the first one on top of the stack. The
    // cast keeps the low 32 bits, so the colour 0xFF00FF00 arrives as a negative number with the
    // same bits.
    for (size_t k = a.size(); k-- > 0;) AdvStackPush(s, static_cast<int32_t>(a[k]));
    s->resultRegister = 200;
    EXPECT_EQ(AdvCommandRun(ctx, c), 1);
    const AdvLayerChildOp& op = L(1).child[3];
    // The mark had kind 4 plus the link flag: the command must replace the kind but carry the flag
    // over.
    EXPECT_EQ(op.w[0], kAdvChildLink | row.kind);
    EXPECT_TRUE(L(1).flags & kAdvLayerChildren);
    for (int i = 1; i < 20; i++) {
      SCOPED_TRACE(i);
      // Three cases: a listed word has its value, an unlisted word in the name area is zero unless
      // the row keeps it, and the rest still shows its mark. For sp_delete_no_alpha that means
      // w[1], w[4] and w[5] keep their marks while words 10 to 17 are cleared.
      if (row.words.count(i)) {
        EXPECT_EQ(op.w[i], row.words.at(i));
      } else if (i >= 10 && i <= 17 && !row.keepsName) {
        EXPECT_EQ(op.w[i], 0);
      } else {
        EXPECT_EQ(op.w[i], 0x5A5A0000 + i);  // left as it was
      }
    }
  }
}

// The slot gets both the reference to the variable, in w[1], and the text it held at that moment,
// from w[10] on. The text is what lets a replay work after the variable has changed.
TEST_F(PixelRecord, MaskFromAFileRecordsTheNameOfAStringVariable) {
  Picture(1, Red());
  Mark(1, 0);
  ASSERT_EQ(Cmd("sp_set_mask2", {1, 0, 0, 16, 16, int64_t(Var(7, "#FF000000")), 0, 0, 0}), 1);
  EXPECT_EQ(Result(), 1);
  const AdvLayerChildOp& op = L(1).child[0];
  EXPECT_EQ(op.w[0], kAdvChildLink | 15);
  EXPECT_EQ(uint32_t(op.w[1]), Var(7, "#FF000000"));
  EXPECT_STREQ(reinterpret_cast<const char*>(&op.w[10]), "#FF000000");
  // The inverted mask: a black mask (blue byte 0) keeps (255 - 0) * A >> 8 = 254.
  EXPECT_EQ(Pixel(Sprite(1), 5, 5) >> 24, 254u);
  // No file: result 1 at once, nothing recorded.
  Mark(1, 1);
  ASSERT_EQ(Cmd("sp_set_mask2", {1, 0, 0, 16, 16, int64_t(ADV_ARG_NONE), 0, 0, 1}), 1);
  EXPECT_EQ(Result(), 1);
  // Kind 4 is the mark's own, so the slot was not written at all.
  EXPECT_EQ(L(1).child[1].w[0], kAdvChildLink | 4);
}

// ---- pixels ------------------------------------------------------------------------------------------

TEST_F(PixelRecord, FiltersGiveTheLibrarysPixelsAndSlotMinusOneRecordsNothing) {
  struct Row {
    const char* command;
    std::vector<int64_t> args;  // L = 1, S = 2, then the values; slot -1 appended
    // Called with the twin as destination and layer 2's sprite as source. The lambdas capture
    // nothing, which is what lets them convert to a plain function pointer.
    int (*direct)(KivSprite* dst, KivSprite* src);
  };
  // The direct calls show how script integers are scaled. In sp_waveform_warp 1500 becomes 1.5, in
  // thousandths, while 20000 becomes 2.0, in ten-thousandths. A motion blur angle of 4096 + 512
  // wraps to 512, an eighth of a turn.
  const std::vector<Row> rows = {
      {"sp_boxblur", {1, 2, 2, 1, 2}, [](KivSprite* d, KivSprite* s) { return KivBoxBlurFilter(d, s, 2, 1, 2); }},
      {"sp_gaussian_blur", {1, 2, 3}, [](KivSprite* d, KivSprite* s) { return KivGaussianBlurFilter(d, s, 3); }},
      // Level 300 passes 255, -5 passes 0.
      {"sp_alpha_copy", {1, 2, 300}, [](KivSprite* d, KivSprite* s) { return KivAlphaCopyFilter(d, s, 255); }},
      {"sp_alpha_copy", {1, 2, -5}, [](KivSprite* d, KivSprite* s) { return KivAlphaCopyFilter(d, s, 0); }},
      // Angle -1 is 4,095 units of 4,096 per turn.
      {"sp_motionblur",
       {1, 2, 3, -1, 2},
       [](KivSprite* d, KivSprite* s) { return KivMotionBlurFilter(d, s, 3, 4095 * 3.1415927410125732 / 2048, 2); }},
      {"sp_motionblur",
       {1, 2, 3, 4096 + 512, 2},
       [](KivSprite* d, KivSprite* s) { return KivMotionBlurFilter(d, s, 3, 512 * 3.1415927410125732 / 2048, 2); }},
      {"sp_waveform_warp",
       {1, 2, 1500, 2, 8, 20000, 30, 0},
       [](KivSprite* d, KivSprite* s) { return KivSpriteWaveformWarp(d, s, 1.5f, 2.0f, 8.0f, 2.0f, 30.0f, 0); }},
      {"sp_channel_copy",
       {1, 1, 2, 8, 9, 0, 2, 3, 4, 2},
       [](KivSprite* d, KivSprite* s) { return KivCopySpriteToSpriteChannel(d, 1, 2, 0, s, 3, 4, 8, 9, 2); }},
      {"sp_set_mask_ex",
       {1, 1, 2, 8, 9, 2, 3, 4, 0x10001},
       [](KivSprite* d, KivSprite* s) { return KivSpriteMaskAlphaEx(d, 1, 2, 8, 9, s, 3, 4, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Both layers are made anew for each row, so no row starts from the pixels an earlier filter
    // left.
    Patterned(1);
    Patterned(2);
    // A green line one pixel wide at x = 10, from y = 1 to 14, makes the source differ from the
    // destination.
    const KivRect dot{10, 1, 11, 15};
    KivSpritePaint(Sprite(2), &dot, 0xFF00FF00u);
    KivSprite* src = Sprite(2);
    // The twin has to be taken before the command runs, since it must start from the same
    // destination pixels.
    KivSprite* want = Twin(1);
    const std::vector<uint32_t> old = Pixels(Sprite(1));
    row.direct(want, src);
    // Taken after the layers are set up and just before the command, so a difference found later
    // can only come from the command.
    const AdvLayerChildOp before = L(1).child[0];
    const uint32_t flags = L(1).flags;
    std::vector<int64_t> a = row.args;
    a.push_back(-1);
    for (size_t k = a.size(); k-- > 0;) AdvStackPush(s, static_cast<int32_t>(a[k]));
    s->resultRegister = 200;
    ASSERT_EQ(AdvCommandRun(ctx, AdvCommandFindName(row.command)), 1);
    EXPECT_EQ(Pixels(Sprite(1)), Pixels(want));
    // Without this check a row would also pass if the command and the direct call both did
    // nothing.
    EXPECT_NE(Pixels(Sprite(1)), old);
    EXPECT_EQ(std::memcmp(&before, &L(1).child[0], sizeof before), 0);
    EXPECT_EQ(L(1).flags, flags);
    Release(want);
  }
}

// The steps build on one another in layer 1: the disc painted with alpha 0x80 is what the two
// clean-ups are later tried on.
TEST_F(PixelRecord, FillsAndAlphaCleanUpsWriteTheirRectangles) {
  Patterned(1);
  // x 10, y 10, width 3, height 2 covers columns 10 to 12 and rows 10 and 11. The four checks look
  // at two pixels inside and at the first column and row outside.
  ASSERT_EQ(Cmd("sp_boxfill", {1, 10, 10, 3, 2, int64_t(0xFF00FF00u), 0}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 10, 10), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Sprite(1), 12, 11), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Sprite(1), 13, 11), 0xFFFF0000u);
  EXPECT_EQ(Pixel(Sprite(1), 12, 12), 0xFFFF0000u);
  ASSERT_EQ(Cmd("sp_circle_fill", {1, 12, 3, 2, int64_t(0x800000FFu), 1}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 12, 3), 0x800000FFu);
  // Three columns and three rows from the centre: 9 + 9 = 18 is more than the squared radius 4, so
  // the disc leaves this pixel red.
  EXPECT_EQ(Pixel(Sprite(1), 15, 0), 0xFFFF0000u);
  // The corner has alpha 0 with colour bytes: the clean-up zeroes them.
  ASSERT_EQ(Cmd("sp_delete_no_alpha", {1, 0, 0, 16, 16, 2}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 1, 1), 0u);
  EXPECT_EQ(Pixel(Sprite(1), 12, 3), 0x800000FFu);
  // Here partial alpha is raised to full, 0x80 to 0xFF, with the colour kept, while the pixel
  // already at alpha 0 stays 0. The plain clean-up above left the 0x80 pixel alone.
  ASSERT_EQ(Cmd("sp_delete_no_alpha255", {1, 0, 0, 16, 16, 3}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 12, 3), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Sprite(1), 1, 1), 0u);
  // The extended channel copy answers with the operation's result: an unknown mode fails.
  Patterned(2);
  ASSERT_EQ(Cmd("sp_channel_copy_ex", {1, 0, 0, 16, 16, 0, 2, 0, 0, 2, 0, 4}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Pixel(Sprite(1), 14, 14), 0xFFFF00FFu);  // red lane of layer 2 into blue
  // The command itself still returns 1 and the script runs on; the failure for mode 9 shows only
  // in the result register.
  ASSERT_EQ(Cmd("sp_channel_copy_ex", {1, 0, 0, 16, 16, 0, 2, 0, 0, 2, 9, 4}), 1);
  EXPECT_EQ(Result(), 0);
}

// Recording goes on during a skip because the slots are what a save stores: dropping them would
// lose the operations from a later load.
TEST_F(PixelRecord, WhileSkippingTheCommandRecordsButLeavesThePixels) {
  Patterned(1);
  s->skip.sceneSkip = 1;
  ASSERT_EQ(Cmd("sp_boxfill", {1, 0, 0, 16, 16, 0, 0}), 1);
  ASSERT_EQ(Cmd("sp_boxblur", {1, 1, 2, 2, 1, 1}), 1);
  s->skip.sceneSkip = 0;
  EXPECT_EQ(L(1).child[0].w[0], 19);
  EXPECT_EQ(L(1).child[1].w[0], 5);
  // The fill with colour 0 covers the whole picture, so this pixel would no longer be red had it
  // been carried out.
  EXPECT_EQ(Pixel(Sprite(1), 15, 15), 0xFFFF0000u);
}

// ---- errors -------------------------------------------------------------------------------------------

TEST_F(PixelRecord, RangeErrorsAndEmptyLayers) {
  Picture(1, Red());
  Picture(2, Blue());
  struct Row {
    const char* command;
    std::vector<int64_t> args;
    // What AdvCommandRun returns, not the value in the result register.
    int result;
    const char* logged;  // null: nothing logged
  };
  // Layer numbers of -1 and of 128 or more are refused. For the slot, -1 is valid and means record
  // nothing, so the refused values tried here are -2, 8 and 9. Layer 5 is never created and stands
  // for the empty layer.
  const std::vector<Row> rows = {
      {"sp_boxblur", {128, 2, 1, 1, 1, 0}, 0, "no = 128"},
      {"sp_boxblur", {1, -1, 1, 1, 1, 0}, 0, "no = -1"},
      {"sp_boxblur", {1, 2, 1, 1, 1, 8}, 0, "no = 8"},
      {"sp_gaussian_blur", {1, 2, 1, -2}, 0, "no = -2"},
      {"sp_alpha_copy", {1, 200, 1, 0}, 0, "no = 200"},
      {"sp_motionblur", {1, 2, 1, 1, 1, 9}, 0, "no = 9"},
      {"sp_channel_copy", {1, 0, 0, 1, 1, 0, 2, 0, 0, 0, 8}, 0, "no = 8"},
      {"sp_channel_copy_ex", {1, 0, 0, 1, 1, 0, 300, 0, 0, 0, 0, 0}, 0, "no = 300"},
      {"sp_delete_no_alpha", {-1, 0, 0, 1, 1, 0}, 0, "no = -1"},
      {"sp_delete_no_alpha255", {1, 0, 0, 1, 1, 8}, 0, "no = 8"},
      {"sp_set_mask_ex", {1, 0, 0, 1, 1, 128, 0, 0, 0, 0}, 0, "no = 128"},
      {"sp_boxfill", {1, 0, 0, 1, 1, 0, 8}, 0, "no = 8"},
      {"sp_circle_fill", {129, 0, 0, 1, 0, 0}, 0, "no = 129"},
      {"sp_waveform_warp", {1, 2, 0, 0, 0, 0, 0, 0, 8}, 0, "no = 8"},
      {"sp_render_list_add", {1, 2, 8}, 0, "no = 8"},
      {"sp_render_list_run", {1, 8}, 0, "no = 8"},
      {"sp_render_list_clear", {128}, 0, "no = 128"},
      {"sp_stretchblt", {1, 0, 0, 1, 1, 2, 0, 0, 1, 1, 0, 8}, 0, "no = 8"},
      {"sp_apply_alpha_mask", {1, 0, 0, 1, 1, 130, 0, 0, 1, 1}, 0, "no = 130"},
      {"sp_displacement_map", {1, 0, 0, 1, 1, 2, 0, 0, 1, 1, -1, 0, 0, 1, 1}, 0, "no = -1"},
      {"sp_swirl_blur", {1, 128, 0, 0, 1, 1, 1, 1}, 0, "no = 128"},
      {"sp_wall_sprite_effect", {-1, 2, 0, 0, 1000, 0}, 0, "no = -1"},
      {"sp_copy_channel_memory", {1, 0, 0, 128, 0, 0, 1}, 0, "no = 128"},
      // Empty layers: nothing happens, result 1 (except where the command says otherwise).
      {"sp_boxblur", {1, 5, 1, 1, 1, 0}, 1, nullptr},
      {"sp_boxfill", {5, 0, 0, 1, 1, 0, 0}, 1, nullptr},
      {"sp_stretchblt", {5, 0, 0, 1, 1, 2, 0, 0, 1, 1, 0, 0}, 1, nullptr},
      {"sp_swirl_blur", {1, 5, 0, 0, 1, 1, 1, 1}, 1, nullptr},
      {"sp_render_list_add", {5, 2, 0}, 0, nullptr},
      {"sp_render_list_run", {5, 0}, 0, "*** ERROR GRAPH_CHILD_MODE_RENDER_LIST_RUN [5] is NULL"},
      {"sp_wall_sprite_effect", {1, 5, 3, 4, 1500, 0}, 0, "error: sp_wall_sprite_effect(1, 5, 3, 4, 1500)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + std::to_string(row.args[0]));
    lines.clear();
    // Zeroed before each row, so any recording by a refused command shows up as a non-zero kind
    // below.
    for (AdvLayerChildOp& c : L(1).child) std::memset(&c, 0, sizeof c);
    std::vector<int64_t> a = row.args;
    for (size_t k = a.size(); k-- > 0;) AdvStackPush(s, static_cast<int32_t>(a[k]));
    s->resultRegister = 200;
    EXPECT_EQ(AdvCommandRun(ctx, AdvCommandFindName(row.command)), row.result);
    if (row.logged) {
      EXPECT_TRUE(Logged(row.logged));
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    for (const AdvLayerChildOp& c : L(1).child) EXPECT_EQ(c.w[0], 0);  // nothing recorded
    // A refused command must still take all its arguments off the stack; leftovers would be read
    // as arguments by the next command.
    EXPECT_EQ(s->stack.count, 0);
  }
  // A graphic without a sprite.
  AdvGraphic* g = L(2).lpImage;
  // The sprite is taken away only for this one call and put back afterwards, so the layer is whole
  // again when the test ends.
  KivSprite* keep = g->hSprite;
  g->hSprite = nullptr;
  EXPECT_EQ(Cmd("sp_wall_sprite_effect", {1, 2, 3, 4, 1500, 0}), 0);
  EXPECT_TRUE(Logged("error: sprite null , sp_wall_sprite_effect(1, 2, 3, 4, 1500)"));
  g->hSprite = keep;
}

// ---- the target render list ------------------------------------------------------------------------

TEST_F(PixelRecord, RenderListClearEmptiesEverySlotButKeepsTheFlag) {
  Picture(1, Red());
  Picture(2, Blue());
  // A blur in slot 0 shows that the clear command below empties all slots of the layer, not just
  // those holding render-list entries.
  ASSERT_EQ(Cmd("sp_boxblur", {1, 1, 1, 1, 1, 0}), 1);
  ASSERT_EQ(Cmd("sp_render_list_add", {1, 2, 1}), 1);
  ASSERT_EQ(Cmd("sp_render_list_run", {1, 2}), 1);  // the software back end draws nothing
  EXPECT_EQ(L(1).child[1].w[0], 17);
  EXPECT_EQ(L(1).child[2].w[0], 18);
  ASSERT_EQ(Cmd("sp_render_list_clear", {1}), 1);
  for (const AdvLayerChildOp& c : L(1).child) {
    for (int32_t w : c.w) EXPECT_EQ(w, 0);
  }
  EXPECT_TRUE(L(1).flags & kAdvLayerChildren);
  // A source without a picture: recorded, then refused.
  ASSERT_EQ(Cmd("sp_render_list_add", {1, 6, 0}), 0);
  EXPECT_EQ(L(1).child[0].w[0], 17);
}

// The render-list calls in order, through stand-ins.
std::vector<std::string> gCalls;
// Maps a sprite to the number of its layer so the call log is readable. A sprite that was not
// registered is logged as 0, which fails the comparison.
std::map<KivSprite*, int> gNames;
int FakeListClear() {
  gCalls.push_back("clear");
  return 1;
}
int FakeListAdd(KivSprite* sp) {
  gCalls.push_back("add " + std::to_string(gNames[sp]));
  return 1;
}
int FakeListDraw() {
  gCalls.push_back("draw");
  return 1;
}
int FakeRenderCopy(KivSprite* sp) {
  gCalls.push_back("copy " + std::to_string(gNames[sp]));
  return 1;
}

TEST_F(PixelRecord, RenderListReplayStartsAFreshListAndCopiesIntoTheLayer) {
  Picture(1, Red());
  Picture(2, Blue());
  Picture(3, Red());
  gNames = {{Sprite(1), 1}, {Sprite(2), 2}, {Sprite(3), 3}};
  gCalls.clear();
  gKiv.KivTargetRenderListClear = FakeListClear;
  gKiv.KivTargetRenderListAdd = FakeListAdd;
  gKiv.KivTargetRenderListDraw = FakeListDraw;
  gKiv.KivSpriteRenderCopy = FakeRenderCopy;
  ASSERT_EQ(Cmd("sp_render_list_add", {1, 2, 0}), 1);
  ASSERT_EQ(Cmd("sp_render_list_add", {1, 3, 1}), 1);
  ASSERT_EQ(Cmd("sp_render_list_run", {1, 2}), 1);
  // Run from a script, the commands reach the library at once and do not clear the list first;
  // that is left to sp_render_list_clear.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"add 2", "add 3", "draw", "copy 1"}));
  gCalls.clear();
  AdvChildOpReplayAll(ctx, 1);
  // The replay goes through the slots in ascending order and begins with a clear, so entries left
  // in the library's list from before cannot be drawn into the layer.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"clear", "add 2", "add 3", "draw", "copy 1"}));
  // While skipping the run records but draws nothing.
  gCalls.clear();
  s->skip.sceneSkip = 1;
  ASSERT_EQ(Cmd("sp_render_list_run", {3, 0}), 1);
  s->skip.sceneSkip = 0;
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(L(3).child[0].w[0], 18);
  // The run records the number of its own layer, 3, in w[1].
  EXPECT_EQ(L(3).child[0].w[1], 3);
}

// ---- replay after a load ---------------------------------------------------------------------------

TEST_F(PixelRecord, RecordedOperationsReplayAfterALoadToTheSamePixels) {
  Picture(1, Red());
  Picture(2, Blue());
  Picture(3, Red());
  // Layer 1: a white square, blurred on itself, a disc, the alpha-0 clean-up of a cleared corner.
  ASSERT_EQ(Cmd("sp_boxfill", {1, 4, 4, 5, 5, int64_t(0xFFFFFFFFu), 0}), 1);
  ASSERT_EQ(Cmd("sp_boxblur", {1, 1, 2, 2, 1, 1}), 1);
  ASSERT_EQ(Cmd("sp_circle_fill", {1, 12, 12, 2, int64_t(0xFF00FF00u), 2}), 1);
  ASSERT_EQ(Cmd("sp_boxfill", {1, 0, 0, 2, 2, 0x00123456, 3}), 1);
  ASSERT_EQ(Cmd("sp_delete_no_alpha", {1, 0, 0, 16, 16, 4}), 1);
  // Layer 2: a channel and a mask from layer 1 (replayed before it), a warp of itself, a mask from
  // a file named by a string variable. (An operation reading a layer restored later sees that
  // layer before its own replay.)
  ASSERT_EQ(Cmd("sp_channel_copy", {2, 0, 0, 16, 16, 1, 1, 0, 0, 2, 0}), 1);
  ASSERT_EQ(Cmd("sp_set_mask_ex", {2, 0, 0, 16, 16, 1, 0, 0, 0, 1}), 1);
  ASSERT_EQ(Cmd("sp_waveform_warp", {2, 2, 500, 2, 8, 0, 0, 0, 2}), 1);
  ASSERT_EQ(Cmd("sp_channel_copy_ex", {2, 0, 0, 16, 16, 2, 1, 0, 0, 1, 1, 3}), 1);
  ASSERT_EQ(Cmd("sp_set_mask2", {2, 8, 0, 8, 16, int64_t(Var(9, "#FF000080")), 0, 0, 4}), 1);
  std::strcpy(AdvGetVarString(s, 9), "#FF0000FF");  // the slot keeps its own copy of the name
  // Layer 3: a fill, then Gaussian, motion blur, alpha copy of itself; then a one-off fill that is
  // not replayed.
  ASSERT_EQ(Cmd("sp_boxfill", {3, 0, 0, 8, 16, int64_t(0xFF000080u), 0}), 1);
  ASSERT_EQ(Cmd("sp_gaussian_blur", {3, 3, 2, 1}), 1);
  ASSERT_EQ(Cmd("sp_motionblur", {3, 3, 2, 100, 1, 2}), 1);
  ASSERT_EQ(Cmd("sp_alpha_copy", {3, 3, 200, 3}), 1);
  ASSERT_EQ(Cmd("sp_delete_no_alpha255", {3, 0, 0, 16, 16, 4}), 1);
  // The pictures are kept before the one-off fill, because the load has to bring back this state
  // and not the one at the time of the save.
  const std::vector<uint32_t> p1 = Pixels(Sprite(1)), p2 = Pixels(Sprite(2)), p3 = Pixels(Sprite(3));
  ASSERT_EQ(Cmd("sp_boxfill", {1, 0, 0, 1, 1, int64_t(0xFF0000FFu), -1}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 0, 0), 0xFF0000FFu);

  AdvSaveWriter w;
  ASSERT_TRUE(AdvLayerBlockCapture(ctx, w));
  const std::vector<uint8_t> first = w.take();
  // Clearing the layers makes sure that the pictures compared below can only come from the saved
  // bytes.
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  AdvSaveReader r(first.data(), first.size());
  ASSERT_TRUE(AdvLayerBlockRestore(ctx, r));
  EXPECT_EQ(Pixels(Sprite(1)), p1);  // the one-off fill is gone
  EXPECT_EQ(Pixels(Sprite(2)), p2);
  EXPECT_EQ(Pixels(Sprite(3)), p3);
  AdvSaveWriter again;
  // A second save has to give the same bytes: the replay must neither change the slots it reads
  // nor record its own operations again.
  ASSERT_TRUE(AdvLayerBlockCapture(ctx, again));
  EXPECT_EQ(again.take(), first);
}

// Slot words come back from a save, so the replay cannot rely on the range checks made when a
// command was recorded and has to check them again itself.
TEST_F(PixelRecord, ReplayOfDamagedWordsRefusesWithoutTouchingMemory) {
  Picture(1, Red());
  const std::vector<uint32_t> before = Pixels(Sprite(1));
  struct Row {
    int kind;
    // Only the damaged words are named; the others are 0 because op is value-initialised.
    std::map<int, int32_t> words;
  };
  // Most rows put a layer number out of range; kind 16 carries it in the upper half of w[1], here
  // 0xFFFF. In the kind 19 row, x INT32_MIN plus width INT32_MAX gives a right edge of -1, so the
  // box ends left of the picture and fills nothing.
  const std::vector<Row> rows = {
      {5, {{1, 500}, {2, 1}}},        {10, {{1, 1}, {2, -7}}},          {13, {{1, 1}, {2, 1}, {3, 1 << 30}}},
      {6, {{1, 900}, {8, 7}}},        {16, {{1, int32_t(0xFFFF0001u)}}}, {17, {{1, 4000}}},
      {21, {{1, -3}}},                {22, {{1, 128}, {8, 9}}},          {8, {{1, 1}, {2, 999}}},
      {19, {{2, INT32_MIN}, {6, INT32_MAX}, {7, 16}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    AdvLayerChildOp op{};
    op.w[0] = row.kind;
    for (auto [i, v] : row.words) op.w[i] = v;
    // The operation is handed over directly and never stored in layer 1, so each row runs alone.
    AdvChildOpRun(ctx, 1, op);
  }
  EXPECT_EQ(Pixels(Sprite(1)), before);
  EXPECT_TRUE(Logged("no = 500"));
  EXPECT_TRUE(Logged("*** ERROR GRAPH_CHILD_MODE_RENDER_LIST_ADD [4000] is NULL"));
}

// ---- one-shot commands ---------------------------------------------------------------------------------

TEST_F(PixelRecord, OneShotCommandsRecordNothing) {
  Patterned(1);
  Picture(2, Blue(), 4);
  Patterned(3);
  Mark(1, 0);
  const AdvLayerChildOp before = L(1).child[0];
  // A 4 x 4 blue picture doubled into the corner.
  const KivRect dot{0, 0, 1, 1};
  KivSpritePaint(Sprite(2), &dot, 0xFF00FF00u);
  // Each source pixel becomes a 2 x 2 block: source (0, 0) covers (8, 8) to (9, 9), and source (1,
  // 1) starts at (10, 10). The last argument is range-checked as a slot number, yet nothing is
  // recorded there.
  ASSERT_EQ(Cmd("sp_stretchblt", {1, 8, 8, 8, 8, 2, 0, 0, 4, 4, 77, 0}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 9, 9), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Sprite(1), 10, 10), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Sprite(1), 7, 7), 0xFFFFFFFFu);
  // The others against the library's own results.
  KivSprite* want = Twin(1);
  KivSpriteApplyAlphaMask(want, 0, 0, 16, 16, Sprite(3), 1, 1, 2, 2);
  ASSERT_EQ(Cmd("sp_apply_alpha_mask", {1, 0, 0, 16, 16, 3, 1, 1, 2, 2}), 1);
  EXPECT_EQ(Pixels(Sprite(1)), Pixels(want));
  KivSpriteDisplacementMap(want, 0, 0, 16, 16, Sprite(3), 0, 0, 1, 1, Sprite(3), 0, 0, 4, 4);
  ASSERT_EQ(Cmd("sp_displacement_map", {1, 0, 0, 16, 16, 3, 0, 0, 1, 1, 3, 0, 0, 4, 4}), 1);
  EXPECT_EQ(Pixels(Sprite(1)), Pixels(want));
  const KivRect r{2, 2, 14, 14};
  KivSpriteSwirlBlur(want, Sprite(3), &r, 0.5f, 0.25f);
  // The command takes x, y, width and height, so 2, 2, 12, 12 matches the rectangle 2 to 14. Its
  // last two values are ten-thousandths: 5000 is 0.5 and 2500 is 0.25.
  ASSERT_EQ(Cmd("sp_swirl_blur", {1, 3, 2, 2, 12, 12, 5000, 2500}), 1);
  EXPECT_EQ(Pixels(Sprite(1)), Pixels(want));
  KivSpriteWallSpringEffect(want, Sprite(3), 8, 8, 1.5f, 0.0f);
  ASSERT_EQ(Cmd("sp_wall_sprite_effect", {1, 3, 8, 8, 1500, 0}), 1);
  EXPECT_EQ(Pixels(Sprite(1)), Pixels(want));
  Release(want);
  EXPECT_EQ(std::memcmp(&before, &L(1).child[0], sizeof before), 0);
}

// ---- channel copy between locked pixel memories ------------------------------------------------

TEST_F(PixelRecord, ChannelCopyBetweenPixelMemoriesWrapsAndCuts) {
  Picture(1, Red(), 4);
  Picture(2, Blue(), 4);
  // The blue byte of each source pixel holds its own index, 0 to 15, so a copied byte tells which
  // pixel it came from.
  for (int i = 0; i < 16; i++) KivSetPixel(Sprite(2), i % 4, i / 4, 0xFF000000u | uint32_t(i));
  ASSERT_EQ(Cmd("sp_lock_memory", {1, 10, 11}), 1);
  ASSERT_EQ(Cmd("sp_lock_memory", {2, 12, 13}), 1);
  // The lock command leaves the address of the pixels in a script temp as a 32-bit number. The
  // copy command takes it together with its layer number, and the two have to match.
  const int32_t a = s->temp[10], b = s->temp[12];
  ASSERT_NE(a, 0);
  // Source offset -4: the blue byte of the last pixel, then on from the first pixel.
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, a, 0, 2, b, -4, 3}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 0, 0), 0xFFFF000Fu);
  EXPECT_EQ(Pixel(Sprite(1), 1, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(Sprite(1), 2, 0), 0xFFFF0001u);
  EXPECT_EQ(Pixel(Sprite(1), 3, 0), 0xFFFF0000u);
  // A count beyond the destination is cut to what is left: the last two pixels.
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, a, 56, 2, b, 4, 1000}), 1);
  EXPECT_EQ(Pixel(Sprite(1), 2, 3), 0xFFFF0001u);
  EXPECT_EQ(Pixel(Sprite(1), 3, 3), 0xFFFF0002u);
  EXPECT_EQ(Pixel(Sprite(1), 1, 3), 0xFFFF0000u);
  // A source that has to wrap many times, offsets far below minus the area: stays inside.
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, a, -1000003, 2, b, -999999, 16}), 1);
  // Made-up addresses, another layer's address, a count of 0, after unlock: nothing.
  const std::vector<uint32_t> now = Pixels(Sprite(1));
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, 0x12345678, 0, 2, b, 0, 4}), 1);
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, b, 0, 2, b, 0, 4}), 1);
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, a, 0, 2, b, 0, 0}), 1);
  // Only the source layer is unlocked. Address a is still valid in the next call, so it is the
  // stale source address that makes the command do nothing.
  ASSERT_EQ(Cmd("sp_unlock_memory", {2}), 1);
  ASSERT_EQ(Cmd("sp_copy_channel_memory", {1, a, 0, 2, b, 0, 4}), 1);
  EXPECT_EQ(Pixels(Sprite(1)), now);
}

}  // namespace
