// Layer slots and the graph commands on them: pictures appear at run, slot positions, priority
// base, filters, releases, faces, child links, shakes, transitions, the display queue and run.
#include <cstring>

#include "kiv/graphics/render_internal.h"
#include "kiv/runtime/file_internal.h"
#include "ostrel/graphics/layer.h"
#include "platform/picture.h"
#include "tests/ostrel/graphics/layer_fixture.h"
#include "tests/support/support.h"

namespace {

// The tests call command handlers directly through Cmd, then look at the layer slots, the sprites
// and the display queue. Commands that show, hide or release a picture mostly add queue entries,
// which run or run_no_wait carry out, while Frame does one frame's layer update and moves nothing
// out of the queue. The later LayerTransitions fixture builds on this one and replaces the
// library's transition and effect functions with recording ones, so cross-fades can be stepped by
// hand.
struct LayerCommands : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    // Replaces the empty script that the base SetUp loaded. Red and Blue look their index up by
    // name, so the order of the names here does not matter to them.
    Load(".file #FFFF0000\n.file #FF0000FF\n.file #8000FF00\n");
  }
  int32_t Red() { return File("#FFFF0000"); }
  int32_t Blue() { return File("#FF0000FF"); }
};

TEST_F(LayerCommands, PicturesAreHiddenUntilRunAndShowTogether) {
  ASSERT_GE(Red(), 0);
  ASSERT_EQ(Cmd("sp_set_ex", {Red(), 0, 0, 0, 0}), 1);
  ASSERT_EQ(Cmd("sp_create", {1, Blue(), 100, 100, 64, 64}), 1);
  // Relative move: x becomes 100 + 32 = 132 and y stays 100.
  ASSERT_EQ(Cmd("sp_set_pos_move", {1, 32, 0, 0}), 1);
  // A frame before the run applies positions but must not reveal anything; both shows are still
  // waiting in the queue.
  Frame();
  EXPECT_EQ(Info(Sprite(0)).visible, 0);
  EXPECT_EQ(Info(Sprite(1)).visible, 0);
  EXPECT_EQ(AdvQueueCountForTests(), 2);
  ASSERT_EQ(Cmd("run", {0, 0, 0}), 1);
  EXPECT_EQ(s->vm.yield, 1);
  Frame();
  EXPECT_EQ(AdvQueueCountForTests(), 0);
  EXPECT_EQ(Info(Sprite(0)).visible, 1);
  KivSpriteInfo b = Info(Sprite(1));
  EXPECT_EQ(b.visible, 1);
  EXPECT_EQ(b.posX, 132.0f);
  EXPECT_EQ(b.posY, 100.0f);
  EXPECT_EQ(Pixel(Sprite(1), 5, 5), 0xFF0000FFu);
  // sp_set_ex was given no size, and the plain colour comes as a picture 1280 wide, the width of
  // the screen.
  EXPECT_EQ(Info(Sprite(0)).imageWidth, 1280);
}

TEST_F(LayerCommands, ClsKeepsThePictureUntilRun) {
  Cmd("sp_set_ex", {Red(), 2, 0, 0, 0});
  Cmd("run", {0, 0, 0});
  // The pointer is taken before sp_cls because the slot forgets its picture at once, after which
  // Sprite(2) gives null. It stays usable only until the queue runs and releases the sprite.
  KivSprite* sp = Sprite(2);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(Cmd("sp_cls", {2}), 1);
  EXPECT_EQ(L(2).lpImage, nullptr);
  EXPECT_EQ(AdvQueueCountForTests(), 1);  // the sprite's release
  EXPECT_EQ(Info(sp).visible, 1);
  Cmd("run_no_wait", {});
  EXPECT_EQ(AdvQueueCountForTests(), 0);
}

TEST_F(LayerCommands, ShowOfAnEmptiedLayerIsLoggedAndTheRunGoesOn) {
  Cmd("sp_set_ex", {Red(), 3, 0, 0, 0});
  Cmd("sp_set_ex", {Blue(), 4, 0, 0, 0});
  // Empties the slot directly, leaving the queued show of layer 3 without a picture. The run has
  // to log that entry and still reach layer 4.
  AdvLayerClear(ctx, 3);
  Cmd("run_no_wait", {});
  EXPECT_TRUE(Logged("drawlayer = 3"));
  EXPECT_EQ(Info(Sprite(4)).visible, 1);
}

TEST_F(LayerCommands, RunRefusesLargeEffectsAndRecordModeDefers) {
  Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
  // A refused run returns 0 and leaves the queue as it was, so the show of layer 0 is still
  // pending afterwards.
  EXPECT_EQ(Cmd("run", {101, 0, 0}), 0);
  EXPECT_TRUE(Logged("run error : 範囲外の値を指定しています。no = 101"));
  EXPECT_EQ(AdvQueueCountForTests(), 1);
  // Between run_stack 1 and run_stack 0 a run is only noted in runRequest. Turning the mode off
  // carries out the noted run and clears both fields.
  Cmd("run_stack", {1});
  Cmd("run", {5, 300, 0});
  EXPECT_EQ(AdvQueueCountForTests(), 1);
  EXPECT_EQ(ctx->engine.runRequest, 1);
  // Cleared so that the 1 found below can only come from run_stack 0.
  s->vm.yield = 0;
  Cmd("run_stack", {0});
  EXPECT_EQ(AdvQueueCountForTests(), 0);
  EXPECT_EQ(s->vm.yield, 1);
  EXPECT_EQ(ctx->engine.runRequest, 0);
  EXPECT_EQ(ctx->engine.runRecordMode, 0);
}

TEST_F(LayerCommands, SlotPositionsOnBothScales) {
  // 21 slots on a 1280-wide screen.
  Cmd("sp_create", {0, Var(0, "#FF000000"), 0, 0, 100, 50});
  KivSprite* sp = Sprite(0);
  int32_t x = 0, y = 0;
  // Slots 0 to 20 lie 1280 / 20 = 64 apart and give the sprite's centre: slot 10 is 640 - 50 =
  // 590. Slots -1 and 21 put it just outside the left and right edges. Type 0 aligns to the top,
  // type 2 to the bottom, and type 1 centres it on the bottom edge, 720 - 25 = 695.
  struct Row {
    int slot, type, x, y;
  } wide[] = {{10, 2, 640 - 50, 720 - 50}, {0, 0, -50, 0}, {-1, 1, -100, 720 - 25}, {21, 2, 1280, 670}};
  for (const Row& r : wide) {
    AdvLayerSlotPos(sp, r.slot, r.type, &x, &y);
    EXPECT_EQ(x, r.x) << r.slot;
    EXPECT_EQ(y, r.y) << r.slot;
  }
  // On this scale slot 1 is centred on the left edge and slot 5 in the middle. Slots 0 and 10 are
  // already off screen, and 11 gives the same x as 10.
  AdvBoot().graphicPositionAspect = 0;
  Row nine[] = {{5, 0, 640 - 50, 0}, {0, 0, -100, 0}, {1, 0, -50, 0}, {10, 0, 1280, 0}, {11, 0, 1280, 0}};
  for (const Row& r : nine) {
    AdvLayerSlotPos(sp, r.slot, r.type, &x, &y);
    EXPECT_EQ(x, r.x) << r.slot;
  }
  // sp_set_pos places at the bottom edge.
  AdvBoot().graphicPositionAspect = 1;
  Cmd("sp_set_pos", {0, 20});
  // Slot 20 is centred on the right edge: 20 * 64 - 50 = 1230.
  EXPECT_EQ(L(0).lpImage->base.pos[0], 1280 - 50);
  EXPECT_EQ(L(0).lpImage->base.pos[1], 720 - 50);
}

TEST_F(LayerCommands, PriorityBaseMovesLaterLayersBack) {
  EXPECT_EQ(Cmd("set_priority", {1}), 1);
  EXPECT_EQ(ctx->engine.layerPriorityBase, 134);
  Cmd("sp_create", {3, Blue(), 0, 0, 8, 8});
  // Priority is base - layer + 4999, here 134 - 3 + 4999 = 5130, so a higher layer number gives a
  // lower priority value.
  EXPECT_EQ(Info(Sprite(3)).priority, 134 - 3 + 4999);
  Cmd("get_priority_base", {});
  EXPECT_EQ(Result(), 134);
  // One unit is worth 134, so -39 stands for -5226. The refused call must leave the earlier base
  // in place.
  EXPECT_EQ(Cmd("set_priority", {-39}), 0);  // 5000 - 134 - 5226 < 0
  EXPECT_EQ(ctx->engine.layerPriorityBase, 134);
}

// Layers run from 0 to 127, faces and child slots from 0 to 7. A -1 is refused by the commands in
// the table, yet sp_cls takes it to mean all layers.
TEST_F(LayerCommands, RangeTestsAndMinusOne) {
  struct Row {
    const char* cmd;
    std::initializer_list<int64_t> args;
  } rows[] = {
      {"sp_set_pos", {-1, 0}}, {"sp_set_pos", {128, 0}}, {"sp_set_ex", {0, -1, 0, 0, 0}},
      {"sp_set_shake", {-1, 0, 1, 1}}, {"sp_set_child", {0, 1, 0, 0, 8}}, {"face_init", {8, 0, 0, 0, 0}},
      {"face_cls", {-1}}, {"sp_get_rotate", {0, 0}}, {"sp_cls_ex", {-1, 3}}, {"face_set", {Blue(), 9, 0, 0}},
  };
  for (const Row& r : rows) {
    lines.clear();
    // The getter is the exception: layer 0 is empty here, and asking it for a rotation still
    // returns 1. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(Cmd(r.cmd, r.args), r.cmd == std::string("sp_get_rotate") ? 1 : 0) << r.cmd;
  }
  // sp_cls(-1) releases every layer that holds a graphic.
  for (int n : {0, 5, 127}) Cmd("sp_create", {n, Blue(), 0, 0, 8, 8});
  EXPECT_EQ(Cmd("sp_cls", {-1}), 1);
  for (int n : {0, 5, 127}) EXPECT_EQ(L(n).lpImage, nullptr);
}

TEST_F(LayerCommands, ClsExReleasesOnlyTheLayersInRange) {
  for (int n = 118; n < 128; n++) Cmd("sp_create", {n, Blue(), 0, 0, 8, 8});
  // The range 120 to 139 reaches past the last layer, 127. The part that exists is cleared, and
  // 118 and 119 show that nothing below the start is touched.
  Cmd("sp_cls_ex", {120, 20});
  EXPECT_NE(L(118).lpImage, nullptr);
  EXPECT_NE(L(119).lpImage, nullptr);
  for (int n = 120; n < 128; n++) EXPECT_EQ(L(n).lpImage, nullptr) << n;
}

TEST_F(LayerCommands, FilterZeroClearsEveryFlag) {
  Cmd("sp_create", {7, Blue(), 0, 0, 8, 8});
  Cmd("sp_lock", {7});
  Cmd("set_filter", {7, 2});
  // A filter sets the bit of its own number and leaves the lock bit alone; clearing the filter
  // below takes the lock away too.
  EXPECT_EQ(L(7).flags, kAdvLayerLocked | (1u << 2));
  Cmd("set_filter", {7, 14});  // counts as 0: restore, every flag cleared
  EXPECT_EQ(L(7).flags, 0u);
}

TEST_F(LayerCommands, GettersAndSetters) {
  Cmd("sp_create", {2, Blue(), 10, 20, 30, 40});
  Cmd("sp_set_scale", {2, 150});
  // The scale getter adds the frame's delta to the base: 1.5 + 0.5 = 2.0, reported as 200 percent.
  // The rotation getter below leaves the delta out and gives 2, not 102.
  L(2).lpImage->frame.actScale[0] = 0.5f;
  Cmd("sp_get_scale", {2});
  EXPECT_EQ(Result(), 200);
  Cmd("sp_set_rotate", {2, 1, 2, 3});
  L(2).lpImage->frame.actRot[1] = 100;  // getters read the base only
  Cmd("sp_get_rotate", {2, 1});
  EXPECT_EQ(Result(), 2);
  Cmd("sp_set_alpha", {2, 0x40});
  Cmd("sp_get_alpha", {2});
  EXPECT_EQ(Result(), 0x40);
  Cmd("sp_set_color", {2, 0x123456});
  Cmd("sp_get_color", {2});
  EXPECT_EQ(Result(), 0x123456);
  Cmd("sp_get_width", {2});
  EXPECT_EQ(Result(), 30);
  Cmd("sp_get_height", {2});
  EXPECT_EQ(Result(), 40);
  // On an empty layer the getter logs and puts -1 in the result register. Cmd presets that
  // register to 0x7777, so a command that wrote nothing would not pass here.
  Cmd("sp_get_color", {9});
  EXPECT_EQ(Result(), -1);
  EXPECT_TRUE(Logged("not image : sp_get_color 9"));
  Cmd("sp_get_pos", {2, 5, -1, 4096});
  EXPECT_EQ(s->temp[5], 10);
  Cmd("is_sp", {2});
  EXPECT_EQ(Result(), 1);
  Cmd("is_sp", {3});
  EXPECT_EQ(Result(), 0);
  // This checks the handler's return value, not the register: a bad layer number fails the
  // command, whereas an empty layer is a valid question answered with 0.
  EXPECT_EQ(Cmd("is_sp", {-1}), 0);
  Cmd("is_sp", {0x01000005});  // a system image without graphic
  EXPECT_EQ(Result(), 0);
  Cmd("sp_set_user_value", {2, 99});
  Cmd("sp_get_user_value", {2});
  EXPECT_EQ(Result(), 99);
  // The register receives the File.dat index and string variable 3 the name.
  Cmd("get_filename", {2, 3});
  EXPECT_EQ(Result(), Blue());
  EXPECT_STREQ(AdvGetVarString(s, 3), "#FF0000FF");
  EXPECT_EQ(Cmd("sp_set_offset", {0x05000000, 1, 1}), 0);
}

TEST_F(LayerCommands, FillAlphaSetsEveryPixelsAlpha) {
  Cmd("sp_create", {2, Blue(), 0, 0, 4, 4});
  // Only the low byte of the value counts: 0x1280 gives alpha 0x80, and the colour bits stay as
  // they were.
  Cmd("sp_fill_alpha", {2, 0x1280});
  EXPECT_EQ(Pixel(Sprite(2), 3, 3), 0x800000FFu);
  EXPECT_EQ(Cmd("sp_fill_alpha", {9, 0}), 1);  // an empty layer: nothing to do
}

TEST_F(LayerCommands, FacesComeAtTheirAnchorsAndShowWithTheWindow) {
  Cmd("face_init", {0, 40, 300, 600, 1});
  // The last argument is the depth, stored as -1 * 134. It is subtracted in the priority below:
  // 134 - 40 + 4999 = 5093.
  EXPECT_EQ(ctx->faces[0].depth, -134);
  EXPECT_EQ(AdvLayerIsFaceForTests(ctx, 40), 1);
  EXPECT_EQ(AdvLayerIsFaceForTests(ctx, 41), 0);
  // With the window hidden, the queued show of the face may run but must not make its sprite
  // visible.
  ctx->textWindow.visible = 0;
  ASSERT_EQ(Cmd("face_set", {Var(1, "#FF00FF00"), 0, 5, 0}), 1);
  AdvGraphic* g = L(40).lpImage;
  ASSERT_NE(g, nullptr);
  // The anchor is the middle of the picture's bottom edge. For a 1280 x 720 picture x is 300 - 640
  // + 5 = -335, the 5 being face_set's offset, and y is 600 - 720 = -120.
  EXPECT_EQ(g->base.pos[0], 300 - 640 + 5);
  EXPECT_EQ(g->base.pos[1], 600 - 720);
  EXPECT_EQ(Info(g->hSprite).priority, 134 - 40 + 4999);
  Cmd("run_no_wait", {});
  EXPECT_EQ(Info(g->hSprite).visible, 0);  // hidden with the window
  AdvFaceShowAll(ctx, 1);
  EXPECT_EQ(Info(g->hSprite).visible, 1);
  Cmd("face_cls", {0});
  EXPECT_EQ(L(40).lpImage, nullptr);
}

TEST_F(LayerCommands, ChildLayersFollowParentsOfTheLowerHalfOnly) {
  for (int parent : {10, 70}) {
    const int child = parent + 1;
    Cmd("sp_create", {parent, Blue(), 100, 50, 40, 40});
    Cmd("sp_create", {child, Blue(), 0, 0, 40, 40});
    Cmd("sp_set_child", {parent, child, 7, 8, 0});
    EXPECT_EQ(L(parent).flags & kAdvLayerChildren, kAdvLayerChildren);
    // The link takes effect in the layer update. Under parent 10 the child lands at 100 + 7 and 50
    // + 8; under parent 70 the offsets 7 and 8 are its whole position, although the flag is set in
    // both cases.
    Frame();
    const bool follows = parent < 64;
    EXPECT_EQ(Info(Sprite(child)).posX, follows ? 107.0f : 7.0f) << parent;
    EXPECT_EQ(Info(Sprite(child)).posY, follows ? 58.0f : 8.0f) << parent;
    // A child number of -1 removes the links of the parent, clears its flag and marks the first
    // record unused with -1.
    Cmd("sp_set_child", {parent, -1, 0, 0, 0});
    EXPECT_EQ(L(parent).flags & kAdvLayerChildren, 0u);
    EXPECT_EQ(L(parent).child[0].w[1], -1);
  }
}

TEST_F(LayerCommands, ShakeStaysWithinHalfTheAmplitudeAndEnds) {
  Cmd("sp_create", {3, Blue(), 0, 0, 8, 8});
  Cmd("sp_create", {4, Blue(), 0, 0, 8, 8});
  Cmd("sp_set_child", {3, 4, 0, 0, 0});
  Cmd("sp_set_shake", {3, 2, 10, -1});
  EXPECT_EQ(L(3).flags & kAdvLayerShake, kAdvLayerShake);
  // An offset of 0 is a legal draw, so movement is asked of the fifty frames together and not of
  // each one. Amplitude 10 allows -5 up to, but not including, 5.
  bool moved = false;
  for (int k = 0; k < 50; k++) {
    Frame();
    const int32_t sx = L(3).lpImage->frame.shake[0];
    const int32_t sy = L(3).lpImage->frame.shake[1];
    EXPECT_GE(sx, -5);
    EXPECT_LT(sx, 5);
    EXPECT_GE(sy, -5);
    EXPECT_LT(sy, 5);
    moved = moved || sx != 0;
    EXPECT_EQ(L(4).lpImage->frame.shake[0], sx);  // the child shakes with its parent
  }
  EXPECT_TRUE(moved);
  // All zeroes stop the shake and set the amplitude to 0. With -1 as the last argument the same
  // zero amplitude starts a shake, and is raised to 1.
  Cmd("sp_set_shake", {3, 0, 0, 0});
  EXPECT_EQ(L(3).flags & kAdvLayerShake, 0u);
  EXPECT_EQ(L(3).shakeAmplitude, 0);
  Cmd("sp_set_shake", {3, 0, 0, -1});
  EXPECT_EQ(L(3).shakeAmplitude, 1);  // 0 becomes 1
}

TEST_F(LayerCommands, PaintFillsAndDropsTexts) {
  Cmd("sp_create", {2, Blue(), 0, 0, 4, 4});
  // Texts recorded on a layer are drawn again when a save is restored, so any left in the list
  // after a paint would come back on top of it.
  AdvLayerTexts(2).push_back(AdvLayerText{1, 0, 0, 0, 0, 0, 0, 0, "x"});
  Cmd("sp_paint", {2, Var(2, "#FF102030"), 1, 1, 2, 2});
  EXPECT_EQ(Pixel(Sprite(2), 1, 1), 0xFF102030u);
  EXPECT_EQ(Pixel(Sprite(2), 0, 0), 0xFF0000FFu);
  EXPECT_TRUE(AdvLayerTexts(2).empty());
  // With no colour and an empty rectangle the whole picture is cleared to transparent, including
  // pixel 3,3, which lay outside the earlier paint's corner.
  Cmd("sp_paint", {2, ADV_ARG_NONE, 0, 0, 0, 0});
  EXPECT_EQ(Pixel(Sprite(2), 3, 3), 0u);
}

TEST_F(LayerCommands, ShowHideAndDrawGoThroughTheQueue) {
  Cmd("sp_create", {2, Blue(), 0, 0, 4, 4});
  Cmd("run_no_wait", {});
  // Hiding keeps the picture in its slot, unlike sp_cls, so Sprite(2) stays valid and sp_draw can
  // queue its show again.
  Cmd("sp_hide", {2});
  EXPECT_EQ(Info(Sprite(2)).visible, 1);
  Cmd("run_no_wait", {});
  EXPECT_EQ(Info(Sprite(2)).visible, 0);
  Cmd("sp_draw", {2});
  Cmd("run_no_wait", {});
  EXPECT_EQ(Info(Sprite(2)).visible, 1);
}

// While skipping a picture is only measured, not decoded; the stand-in keeps the layer's place in
// the drawing order, so that a state saved then brings the picture back behind what lies before it.
TEST_F(LayerCommands, APictureSetWhileSkippingKeepsItsLayerPriority) {
  kivtest::TempDir dir;
  const uint32_t px[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  ASSERT_TRUE(plat::PngWriteFile((dir.path() / "PIC.png").string().c_str(), px, 2, 2));
  KivSystemPathSetBase(dir.path().c_str());
  s->skip.sceneSkip = 1;
  const int r = Cmd("sp_set", {Var(0, "PIC"), 4, 5, 0});
  // The result is kept and checked only after the skip flag and the base path are put back,
  // because a failing ASSERT leaves the test at once.
  s->skip.sceneSkip = 0;
  KivSystemPathSetBase("");
  ASSERT_EQ(r, 1);
  ASSERT_NE(Sprite(4), nullptr);
  EXPECT_EQ(Info(Sprite(4)).imageWidth, 2);
  EXPECT_EQ(Info(Sprite(4)).priority, 0 - 4 + 4999);
}

TEST_F(LayerCommands, SetPlacesBySlotAndAppliesThePreset) {
  AdvGraphicPreset bg{};
  std::strcpy(bg.alias, "BG01");
  bg.flags = 0x1A0000;
  std::strcpy(bg.picture, "#FFFF0000");
  bg.depth = 1;
  bg.moveX = 10;
  bg.scale = 50;
  bg.colour = 0x80FFFFFF;
  std::vector<uint8_t> file(2056 + 132, 0);
  // The table has 8 bytes for each first letter of an alias, so 'B' is at 16 + 66 * 8 = 544. The
  // 132-byte record follows the 2056-byte header.
  file[16 + 'B' * 8] = 1;
  std::memcpy(&file[2056], &bg, 132);
  AdvGraphicPresetUse(file.data(), file.size());
  // The lower-case name must find the alias BG01.
  ASSERT_EQ(Cmd("sp_set", {Var(0, "bg01"), 6, 10, 0}), 1);
  AdvGraphic* g = L(6).lpImage;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->base.scale[0], 0.5f);
  EXPECT_EQ(g->base.colour, 0x80FFFFFFu);
  // Slot 10 centres the 1280-wide picture at 640, which makes x 0, and the preset's moveX adds 10.
  // The preset's depth of 1 adds 134 to the priority: 4993 + 134 = 5127.
  EXPECT_EQ(g->base.pos[0], 10 * 64 - 640 + 10);
  EXPECT_EQ(Info(g->hSprite).priority, 0 - 6 + 4999 + 134);
  EXPECT_EQ(Pixel(g->hSprite, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(g->tPreset.flags, 0x1A0000u);
  // The graphic keeps the alias, not the name of the picture it loaded, so a restore can look the
  // preset up again.
  EXPECT_EQ(std::string(g->szFileName, 4), "BG01");
  AdvGraphicPresetUse(nullptr, 0);
  // No file: the layer stays empty.
  EXPECT_EQ(Cmd("sp_set", {ADV_ARG_NONE, 6, 0, 0}), 1);
  EXPECT_EQ(L(6).lpImage, nullptr);
  // A picture that does not load leaves the layer empty and fails.
  EXPECT_EQ(Cmd("sp_set", {Var(1, "MISSING"), 6, 0, 0}), 0);
  EXPECT_EQ(L(6).lpImage, nullptr);
}

TEST_F(LayerCommands, TransitionCommandsPrepareTheQueue) {
  Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
  Cmd("run", {0, 0, 0});
  KivSprite* old = Sprite(0);
  // Moves the shown sprite to outgoing, so the next sp_set_ex can fill the slot without releasing
  // it.
  Cmd("sp_copy_image", {0});
  EXPECT_EQ(L(0).outgoing, old);
  EXPECT_EQ(L(0).runWait, 1);
  Cmd("sp_set_ex", {Blue(), 0, 0, 0, 0});
  // Without the library's transitions the handle cannot be made: the command says so.
  EXPECT_EQ(Cmd("sp_transition", {0, 1, 500}), 0);
  EXPECT_TRUE(Logged("sprite create transition handle error"));
  // While skipping the new picture shows at once and the old one goes.
  s->skip.sceneSkip = 1;
  L(0).transition = reinterpret_cast<KivTransition*>(1);  // a handle, never used while skipping
  EXPECT_EQ(Cmd("sp_transition", {0, 1, 500}), 1);
  // The made-up handle has to go before skipping ends, since code that is not skipping would
  // follow the pointer.
  L(0).transition = nullptr;
  s->skip.sceneSkip = 0;
  EXPECT_EQ(L(0).outgoing, nullptr);
  EXPECT_EQ(L(0).transitionState, 0);
  Cmd("run_no_wait", {});
  EXPECT_EQ(Info(Sprite(0)).visible, 1);
  EXPECT_EQ(Pixel(Sprite(0), 0, 0), 0xFF0000FFu);
}

TEST_F(LayerCommands, ReleasingAKeptPictureReleasesItsOutgoingSprite) {
  Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
  Cmd("sp_copy_image", {0});
  ASSERT_NE(L(0).outgoing, nullptr);
  Cmd("sp_cls", {0});
  EXPECT_EQ(AdvQueueCountForTests(), 2);  // the picture's show and the kept sprite's release
  Cmd("run_no_wait", {});
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 0);
}

TEST_F(LayerCommands, DiscardedQueueStillReleasesItsSprites) {
  Cmd("sp_create", {2, Blue(), 0, 0, 4, 4});
  Cmd("run_no_wait", {});
  Cmd("sp_cls", {2});
  Cmd("sp_create", {3, Blue(), 0, 0, 4, 4});
  ASSERT_EQ(AdvQueueCountForTests(), 2);
  // Slot 2 has already forgotten its sprite, so the queue entry is the last thing that knows it.
  // Discarding must release it, while layer 3's picture is still in its slot and goes with
  // AdvLayerClearAll.
  AdvDisplayQueueDiscard(ctx);
  AdvLayerClearAll(ctx);
  EXPECT_EQ(AdvQueueCountForTests(), 0);
  EXPECT_EQ(list->head.next, nullptr);  // no picture outlives its slot
}

TEST_F(LayerCommands, EntriesOfASpriteReleasedAtOnceAreDropped) {
  Cmd("sp_create", {2, Blue(), 0, 0, 4, 4});  // queues the sprite's show
  Cmd("sp_hide", {2});
  Cmd("face_init", {0, 2, -1, -1, 0});
  Cmd("face_cls", {0});  // clears layer 2 at once
  // Both entries, the show and the hide, are still counted although their sprite is gone; the run
  // has to pass over them.
  EXPECT_EQ(AdvQueueCountForTests(), 2);
  Cmd("run_no_wait", {});  // runs without touching the released sprite
  EXPECT_EQ(AdvQueueCountForTests(), 0);
  EXPECT_EQ(list->head.next, nullptr);
}

TEST_F(LayerCommands, RecordedBitbltCopiesAndKeepsItsSlot) {
  Cmd("sp_create", {1, Red(), 0, 0, 4, 4});
  Cmd("sp_create", {4, Blue(), 0, 0, 4, 4});
  EXPECT_EQ(Cmd("sp_bitblt", {4, 0, 0, 2, 2, 1, 0, 0, 0}), 1);
  // A recorded copy uses the same eight records and the same flag as child links, with 2 as its
  // kind and the source layer in w[1]. Slot 8 and source layer 200 are therefore out of range
  // below.
  EXPECT_EQ(L(4).flags & kAdvLayerChildren, kAdvLayerChildren);
  EXPECT_EQ(L(4).child[0].w[0], 2);
  EXPECT_EQ(L(4).child[0].w[1], 1);
  EXPECT_EQ(L(4).child[0].w[6], 2);
  EXPECT_EQ(Cmd("sp_bitblt", {4, 0, 0, 2, 2, 1, 0, 0, 8}), 0);
  EXPECT_EQ(Cmd("sp_bitblt", {4, 0, 0, 2, 2, 200, 0, 0, 0}), 0);
}

}  // namespace

namespace {

// A recording stand-in for the library's sprite transitions and screen effects.
struct FakeTransition {
  // 0 is idle, 1 started and 2 done. Nothing here advances it: FakeSet writes 1 and the tests
  // write 2 themselves.
  int state = 0;
  uint32_t duration = 0;
  int32_t kind = 0;
  KivSprite* incoming = nullptr;
  // Belongs to the transition once set and is released by FakeCancel; the incoming sprite stays
  // with its layer.
  KivSprite* outgoing = nullptr;
};
int gEffects = 0;
int32_t gEffectTime = 0;
// Starts at a value no test passes, because 0 is a real duration, the one used under run.
uint32_t gLastDuration = 0xFFFFFFFF;

KivTransition* FakeCreate() { return reinterpret_cast<KivTransition*>(new FakeTransition()); }
int FakeSet(KivRenderList*, KivSprite* in, KivSprite* out, int32_t kind, uint32_t, uint32_t duration,
            KivTransition* h) {
  auto* t = reinterpret_cast<FakeTransition*>(h);
  if (!t) return 0;
  *t = FakeTransition{1, duration, kind, in, out};
  gLastDuration = duration;
  return 1;
}
// A null handle answers 3, which keeps it apart from idle, started and done.
int FakeState(KivTransition* h) { return h ? reinterpret_cast<FakeTransition*>(h)->state : 3; }
int FakeCancel(KivTransition* h) {
  auto* t = reinterpret_cast<FakeTransition*>(h);
  if (!t) return 0;
  if (t->outgoing) KivSpriteRelease(KivRenderGetActive(), t->outgoing);
  *t = FakeTransition{};
  return 1;
}
int FakeRelease(KivTransition* h) {
  if (!h) return 0;
  // A transition that is not idle may still hold the outgoing sprite, so it is cancelled before
  // the handle is deleted.
  if (FakeState(h) != 0) FakeCancel(h);
  delete reinterpret_cast<FakeTransition*>(h);
  return 1;
}
int FakeEffect(int32_t, uint32_t time, int32_t, int32_t) {
  gEffects++;
  gEffectTime = time;
  return 1;
}

struct LayerTransitions : LayerCommands {
  void SetUp() override {
    // Must come first: the base SetUp binds the export table, and would overwrite the functions
    // assigned below.
    LayerCommands::SetUp();
    gKiv.KivSpriteCreateTransitionHandle = FakeCreate;
    gKiv.KivSpriteSetTransition = FakeSet;
    gKiv.KivSpriteGetTransitionState = FakeState;
    gKiv.KivSpriteCancelTransition = FakeCancel;
    gKiv.KivSpriteReleaseTransitionHandle = FakeRelease;
    gKiv.KivEffectEx = FakeEffect;
    gEffects = 0;
    gLastDuration = 0xFFFFFFFF;
  }
  // Null until a transition command has made the layer's handle.
  FakeTransition* T(int n) { return reinterpret_cast<FakeTransition*>(L(n).transition); }
};

TEST_F(LayerTransitions, CrossFadeTakesItsTimeUnderRunNoWaitAndNoneUnderRun) {
  // Both passes share layer 0, so each ends by clearing it and running the queue. An old picture
  // left over from either pass would show up in the final list check.
  for (bool noWait : {true, false}) {
    Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
    Cmd("run", {0, 0, 0});
    KivSprite* old = Sprite(0);
    Cmd("sp_copy_image", {0});
    Cmd("sp_set_ex", {Blue(), 0, 0, 0, 0});
    ASSERT_EQ(Cmd("sp_transition", {0, 1, 500}), 1);
    EXPECT_EQ(L(0).transitionState, 2);
    EXPECT_EQ(L(0).incoming, Sprite(0));
    EXPECT_EQ(L(0).outgoing, old);
    if (noWait) {
      Cmd("run_no_wait", {});
    } else {
      Cmd("run", {0, 0, 0});
    }
    EXPECT_EQ(gLastDuration, noWait ? 500u : 0u);
    EXPECT_EQ(T(0)->kind, 1);
    EXPECT_EQ(T(0)->outgoing, old);
    EXPECT_EQ(L(0).runWait, 0);
    // Running the queue hands the old sprite over to the transition, which alone releases it from
    // then on.
    EXPECT_EQ(L(0).outgoing, nullptr);
    Frame();
    EXPECT_EQ(L(0).transitionState, 2);  // still running
    T(0)->state = 2;                     // done
    // The layer update notices the finished state and cancels the transition, which frees the old
    // picture.
    Frame();
    EXPECT_EQ(L(0).transitionState, 0);
    EXPECT_EQ(T(0)->state, 0);  // cancelled: the old picture is gone
    EXPECT_EQ(Info(Sprite(0)).visible, 1);
    Cmd("sp_cls", {0});
    Cmd("run_no_wait", {});
  }
  EXPECT_EQ(list->head.next, nullptr);
}

TEST_F(LayerTransitions, ClsTransitionEmptiesTheLayerWhenDone) {
  Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
  Cmd("run", {0, 0, 0});
  ASSERT_EQ(Cmd("sp_cls_transition", {0, 1, 300}), 1);
  // State 1 marks a layer that is fading to nothing, where 2 marks a change to a new picture.
  EXPECT_EQ(L(0).transitionState, 1);
  EXPECT_EQ(Sprite(0), nullptr);
  std::vector<uint8_t> saved;
  {
    // The block is 128 fixed bytes and 4 for each of the 64 saved layers, 384 in all, so the
    // fading layer adds no record of its own.
    AdvSaveWriter w;
    AdvLayerBlockCapture(ctx, w);
    saved = w.take();
  }
  EXPECT_EQ(saved.size(), 128u + 64u * 4u);  // a pending release is saved as empty
  Cmd("run_no_wait", {});
  EXPECT_EQ(gLastDuration, 300u);
  EXPECT_EQ(T(0)->incoming, nullptr);
  T(0)->state = 2;
  Frame();
  EXPECT_EQ(L(0).lpImage, nullptr);
  EXPECT_EQ(list->head.next, nullptr);
}

TEST_F(LayerTransitions, RunStartsTheScreenEffectUnlessSkipping) {
  Cmd("run", {1, 500, 1});
  EXPECT_EQ(gEffects, 1);
  EXPECT_EQ(gEffectTime, 500);
  EXPECT_EQ(ctx->buttons.deadTimeLength, 100u);
  s->skip.sceneSkip = 1;
  // Gives the second run an entry to work through, so the empty queue below shows that skipping
  // leaves out the effect but not the pending pictures.
  Cmd("sp_set_ex", {Red(), 0, 0, 0, 0});
  Cmd("run", {1, 500, 1});
  EXPECT_EQ(gEffects, 1);
  EXPECT_EQ(AdvQueueCountForTests(), 0);  // the queue ran
  s->skip.sceneSkip = 0;
}

}  // namespace
