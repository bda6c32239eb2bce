// Screen effects (shake, flash, snow, petals, raster, their stop) and layer fx records on the
// manual clock: offsets, sprite counts, script points, the save blocks' round trip.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/interface/text_window.h"
#include "kiv/graphics/effect_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/graphics/screen_fx.h"
#include "platform/clock.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

// Walks from head.next to the null link, so the head node itself is not counted and an empty list
// gives 0. The tests compare this number before and after an effect to see whether its sprites
// came and went.
int KivRenderGetCount(KivRenderList* list) {
  int n = 0;
  for (KivRenderNode* p = list->head.next; p; p = p->next) n++;
  return n;
}

// Runs the real effect code on a clock the tests move by hand. The running word has one bit per
// effect, also used as the first argument of effect_stop: 1 shake, 4 snow, 8 petals, 16 raster.
// Bit 2 is the flash.
struct ScreenFx : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    // These table entries must point at the library's real functions before a script command
    // starts an effect, since the tests read back actual sprites, pixels and effect states.
    gKiv.KivSetFxEffect = &::KivSetFxEffect;
    gKiv.KivGetFxEffectState = &::KivGetFxEffectState;
    gKiv.KivReleaseFxEffect = &::KivReleaseFxEffect;
    gKiv.KivEffectEnableIs = &::KivEffectEnableIs;
    gKiv.KivSpriteCopy = &::KivSpriteCopy;
    gKiv.KivSpriteSetOffsetPos = &::KivSpriteSetOffsetPos;
    gKiv.KivGetPixel = &::KivGetPixel;
    gKiv.KivSetPixel = &::KivSetPixel;
    KivEffectEnable(1);
    // The manual clock has to be set before KivUpdateTime samples it, so that the library's notion
    // of now starts from the same value the tests advance.
    plat::ClockSetManual(true, 100000);
    KivUpdateTime();
    // A small screen keeps 255 screen-sized flake pictures cheap.
    AdvBoot().screenWidth = 64;
    AdvBoot().screenHeight = 48;
    // The two file entries are plain colours, opaque red and opaque white. Red() and White() look
    // their numbers up by name, so no picture file is needed.
    Load(".file #FFFF0000\n.file #FFFFFFFF\n");
  }
  void TearDown() override {
    // Effects and layer records are released while the context and its layers still exist; the
    // base TearDown comes last.
    AdvScreenEffectRelease(ctx);
    AdvFxReleaseAll(ctx);
    plat::ClockSetManual(false);
    LayerTest::TearDown();
  }
  int32_t Red() { return File("#FFFF0000"); }
  int32_t White() { return File("#FFFFFFFF"); }
  void Picture(int layer) {
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(Cmd("sp_create", {layer, Red(), 0, 0, 16, 16}), 1);
    ASSERT_NE(L(layer).lpImage, nullptr);
  }
  // One frame of the effects as the VM step runs them (after the per-frame clear).
  void Step(uint32_t ms) {
    // The order matters: the clock moves, the library samples it, last frame's offsets are
    // cleared, and only then do the updates write new ones.
    plat::ClockAdvance(ms);
    KivUpdateTime();
    AdvGraphicClearAnimDeltas();
    AdvEffectState& fx = ctx->effects;
    // A true result from an update means the effect has ended, and its running bit is dropped
    // here. The bit is tested first, so an ended effect is not updated again. Flash and raster are
    // not advanced by this helper.
    if ((fx.running & 0x1u) && AdvScreenShakeUpdate(ctx)) fx.running &= ~0x1u;
    if ((fx.running & 0x4u) && AdvSnowUpdate(ctx)) fx.running &= ~0x4u;
    if ((fx.running & 0x8u) && AdvSakuraUpdate(ctx)) fx.running &= ~0x8u;
  }
  // Points at the live offsets of the layer's picture, x at 0 and y at 1. The layer must have a
  // picture, and the pointer goes stale with it.
  int32_t* Shake(int layer) { return L(layer).lpImage->frame.shake; }
  // The buffer is cut down to the bytes written, so sizes and whole-vector comparisons see just
  // the block. EXPECT is used because ASSERT cannot leave a function that returns a value.
  std::vector<uint8_t> Capture(bool (*save)(AdvContext*, AdvSaveWriter&)) {
    std::vector<uint8_t> b(4096);
    plat::ByteWriter w(b.data(), b.size());
    EXPECT_TRUE(save(ctx, w));
    b.resize(w.size());
    return b;
  }
};

TEST_F(ScreenFx, TimedShakeMovesUnlockedLayersWithinTheAmplitudeAndHoldsTheScript) {
  Picture(0);
  Picture(1);
  L(1).flags |= kAdvLayerLocked;
  // The arguments are mode, amplitude, duration in milliseconds and target bits. Mode 2 may move
  // both axes, and target bit 1 selects the layers. A timed shake takes one script point and makes
  // the script yield.
  ASSERT_EQ(Cmd("shake", {2, 10, 1000, 2}), 1);
  EXPECT_EQ(s->vm.yield, 1);
  EXPECT_EQ(s->vm.pointCount, 1);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0x1u);
  int moved = 0;
  // 59 steps of 16 ms make 944 ms, still short of the 1000 ms duration. The later step of 100 ms
  // brings it to 1044 and ends the shake.
  for (int f = 0; f < 59; f++) {
    Step(16);
    ASSERT_EQ(ctx->effects.running & 0x1u, 0x1u) << f;
    EXPECT_LE(std::abs(Shake(0)[0]), 10);
    EXPECT_LE(std::abs(Shake(0)[1]), 10);
    EXPECT_EQ(Shake(1)[0], 0);
    EXPECT_EQ(Shake(1)[1], 0);
    moved += (Shake(0)[0] != 0 || Shake(0)[1] != 0);
  }
  // A frame may land on offset zero, so the test asks for movement in more than half of the 59
  // frames, not in all of them.
  EXPECT_GT(moved, 30);
  Step(100);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0u);
  EXPECT_EQ(s->vm.pointCount, 0);
  EXPECT_EQ(ctx->effects.flags & 0x1u, 0u);
  EXPECT_EQ(Shake(0)[0], 0);
}

TEST_F(ScreenFx, TargetBitZeroShakesTheMessageWindowsBaseGraphic) {
  Picture(0);
  Picture(2);
  AdvGraphic* base = L(2).lpImage;  // stands in for the window's base picture
  AdvTextWindowOf().base = base;
  // The picture is taken off its layer, so any movement must come through the window's base
  // pointer. Both pointers are put back at the end, which returns the picture to its layer for
  // teardown.
  L(2).lpImage = nullptr;
  ASSERT_EQ(Cmd("shake", {2, 10, 1000, 1}), 1);
  int moved = 0;
  for (int f = 0; f < 30; f++) {
    Step(16);
    EXPECT_LE(std::abs(base->frame.shake[0]), 10);
    EXPECT_LE(std::abs(base->frame.shake[1]), 10);
    moved += (base->frame.shake[0] != 0 || base->frame.shake[1] != 0);
  }
  EXPECT_GT(moved, 15);
  Step(1000);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0u);
  EXPECT_EQ(base->frame.shake[0], 0);
  EXPECT_EQ(base->frame.shake[1], 0);
  AdvTextWindowOf().base = nullptr;
  L(2).lpImage = base;
}

TEST_F(ScreenFx, EndlessShakeDiesDownAfterItsStopAndAmplitudeZeroIsStill) {
  Picture(0);
  // Duration -1 means no end time, so this shake takes no script point; otherwise the script would
  // be held for good.
  ASSERT_EQ(Cmd("shake", {0, 0, -1, 2}), 1);
  EXPECT_EQ(s->vm.pointCount, 0);
  for (int f = 0; f < 10; f++) {
    Step(16);
    EXPECT_EQ(Shake(0)[1], 0);
  }
  ASSERT_EQ(Cmd("shake", {0, 5, -1, 0}), 1);
  Step(16);
  EXPECT_EQ(Shake(0)[0], 0);  // mode 0 moves y only
  // The second argument is the time to die down, 500 ms. After 30 steps of 16 ms, 480 ms have
  // passed and the shake still runs; 40 ms more makes 520 and ends it.
  ASSERT_EQ(Cmd("effect_stop", {1, 500}), 1);
  for (int f = 0; f < 30; f++) {
    Step(16);
    EXPECT_LE(std::abs(Shake(0)[1]), 5);
    ASSERT_EQ(ctx->effects.running & 0x1u, 0x1u) << f;
  }
  Step(40);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0u);
  EXPECT_EQ(Shake(0)[1], 0);
}

TEST_F(ScreenFx, FlashCoversTheScreenWithItsColourAndHoldsAScriptPoint) {
  // Colour parts keep their low byte instead of being clamped: 0x180 becomes 0x80, giving
  // 0xFFFF8000.
  ASSERT_EQ(Cmd("flush", {255, 0x180, 0, 200}), 1);
  KivSprite* sp = ctx->effects.timedSprite;
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(Pixel(sp, 10, 10), 0xFFFF8000u);
  EXPECT_EQ(Info(sp).visible, 1);
  EXPECT_EQ(Info(sp).priority, 0);
  EXPECT_EQ(ctx->effects.timedDuration, 200u);
  EXPECT_EQ(s->vm.pointCount, 1);
  // A second flash replaces the first sprite and its script point.
  ASSERT_EQ(Cmd("flush", {0, 0, 0, 100}), 1);
  EXPECT_EQ(s->vm.pointCount, 1);
  // The sprite is read from the state again because the pointer fetched earlier belonged to the
  // flash that was replaced.
  EXPECT_EQ(Pixel(ctx->effects.timedSprite, 0, 0), 0xFF000000u);
}

TEST_F(ScreenFx, AFlashWhosePointAShakeStopGaveBackEndsWithoutTakingAnotherPoint) {
  ASSERT_EQ(Cmd("flush", {255, 255, 255, 200}), 1);
  ASSERT_EQ(s->vm.pointCount, 1);
  // Stopping the shake gives back the flash's script point too.
  ASSERT_EQ(Cmd("effect_stop", {1, 0}), 1);
  EXPECT_EQ(s->vm.pointCount, 0);
  // The flags bit records that the flash still holds a script point, apart from the running bit
  // that says it is on screen. Once the point is given back, the flash must end without giving
  // back another.
  EXPECT_EQ(ctx->effects.flags & 0x2u, 0u);
  // A timed shake started afterwards holds the script with a point of its own.
  ASSERT_EQ(Cmd("shake", {0, 5, 1000, 2}), 1);
  ASSERT_EQ(s->vm.pointCount, 1);
  plat::ClockAdvance(250);
  KivUpdateTime();
  // The full VM frame is used because Step does not advance the flash. At 250 ms the 200 ms flash
  // is over but the 1000 ms shake is not; a second release by the flash would take the count to 0
  // and free the script early.
  AdvVmFrameStep(ctx);
  // The flash is over; the shake still holds its point.
  EXPECT_EQ(ctx->effects.running & 0x2u, 0u);
  EXPECT_EQ(ctx->effects.timedSprite, nullptr);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0x1u);
  EXPECT_EQ(ctx->effects.flags & 0x1u, 0x1u);
  EXPECT_EQ(s->vm.pointCount, 1);
}

TEST_F(ScreenFx, SnowClampsItsCountMovesItsFlakesAndStopsAtTheNextFrame) {
  const int before = KivRenderGetCount(list);
  // The third argument is the sway and the fourth the count. A sway of 0 becomes 1, and 300 flakes
  // are cut to 255, with one render node for each.
  ASSERT_EQ(Cmd("snow", {White(), 0, 0, 300}), 1);
  const AdvFallState& snow = ctx->fx.screen.snow;
  EXPECT_EQ(snow.count, 255);
  EXPECT_EQ(snow.sway, 1);
  EXPECT_EQ(KivRenderGetCount(list) - before, 255);
  std::vector<int32_t> y0(255);
  Step(16);
  for (int i = 0; i < 255; i++) y0[i] = Info(snow.flakes[i].sprite).offsetY;
  Step(200);
  int moved = 0;
  for (int i = 0; i < 255; i++) moved += Info(snow.flakes[i].sprite).offsetY != y0[i];
  // Some flakes may show the same offset in both samples, so 200 of 255 is enough.
  EXPECT_GT(moved, 200);
  // The stop only marks the snow; its sprites are released by the update in the following step,
  // even with a fade time of 0.
  ASSERT_EQ(Cmd("effect_stop", {4, 0}), 1);
  Step(16);
  EXPECT_EQ(ctx->effects.running & 0x4u, 0u);
  EXPECT_EQ(KivRenderGetCount(list), before);
  // Count 0 animates one flake only.
  ASSERT_EQ(Cmd("snow", {White(), 0, 100, 0}), 1);
  Step(16);
  const int32_t still = Info(snow.flakes[1].sprite).offsetY;
  Step(300);
  EXPECT_EQ(Info(snow.flakes[1].sprite).offsetY, still);
  EXPECT_NE(Info(snow.flakes[0].sprite).offsetY, 0);
}

TEST_F(ScreenFx, SnowWithAMissingPictureFailsAndLeavesNoFlakes) {
  const int before = KivRenderGetCount(list);
  ASSERT_EQ(Cmd("snow", {int64_t(Var(1, "NOSUCH.PNG")), 0, 0, 10}), 0);
  // Flakes made before the failure, if there were some, must not stay in the render list.
  EXPECT_EQ(KivRenderGetCount(list), before);
  EXPECT_EQ(ctx->effects.running & 0x4u, 0u);
}

TEST_F(ScreenFx, SakuraMakesPetalsFromRowsOfTheSheet) {
  const int before = KivRenderGetCount(list);
  // Petals have a lower limit than snow: 1000 is cut to 127.
  ASSERT_EQ(Cmd("sakura", {White(), 0, 40, 1000}), 1);
  EXPECT_EQ(KivRenderGetCount(list) - before, 127);
  const AdvFallState& sk = ctx->fx.screen.sakura;
  EXPECT_EQ(sk.count, 127);
  EXPECT_EQ(Info(sk.flakes[0].sprite).imageWidth, 32);  // scale 0.5
  EXPECT_EQ(Info(sk.flakes[2].sprite).imageWidth, 64);  // scale 1.0
  Step(120);
  ASSERT_EQ(Cmd("effect_stop", {8, 100}), 1);
  Step(50);
  // Halfway through the 100 ms fade, alpha is 255 x 50 / 100, cut to 127. The next step reaches
  // 110 ms, and the petals are released.
  EXPECT_EQ(Info(sk.flakes[0].sprite).colour >> 24, 127u);
  Step(60);
  EXPECT_EQ(KivRenderGetCount(list), before);
}

TEST_F(ScreenFx, SaveBlockRestartsTheRunningEffectsWithTheirArguments) {
  Picture(3);
  ASSERT_EQ(Cmd("shake", {2, 7, -1, 2}), 1);
  ASSERT_EQ(Cmd("snow", {White(), 0, -700, 20}), 1);
  ASSERT_EQ(Cmd("raster", {3, 50, 25, 2000}), 1);
  ASSERT_EQ(Cmd("flush", {1, 2, 3, 100}), 1);  // never saved
  const std::vector<uint8_t> first = Capture(AdvScreenEffectBlockCapture);
  // The block is a 4-byte mask and 16 bytes for each saved effect, 52 bytes here. The mask 0x15 is
  // shake 1, snow 4 and raster 16; the flash bit is left out.
  ASSERT_EQ(first.size(), 4u + 3 * 16);
  EXPECT_EQ(first[0], 0x15);
  AdvScreenEffectRelease(ctx);
  EXPECT_EQ(ctx->effects.running, 0u);
  plat::ByteReader r(first.data(), first.size());
  ASSERT_TRUE(AdvScreenEffectBlockRestore(ctx, r));
  EXPECT_EQ(ctx->fx.screen.snow.count, 20);
  // The sway has a lower bound: -700 is raised to -512.
  EXPECT_EQ(ctx->fx.screen.snow.sway, -512);
  EXPECT_EQ(ctx->effects.running, 0x15u);
  EXPECT_EQ(KivGetFxEffectState(nullptr, KIV_FX_SCREEN), 1);
  // Capturing again after the restore must give the same bytes, which shows that the arguments
  // survive as well as the mask.
  EXPECT_EQ(Capture(AdvScreenEffectBlockCapture), first);
  // A short block restarts nothing.
  AdvScreenEffectRelease(ctx);
  // Two bytes are missing from the last record. The earlier records are complete, yet none of them
  // may start, so a bad block leaves no half-restored state.
  plat::ByteReader shortr(first.data(), first.size() - 2);
  EXPECT_FALSE(AdvScreenEffectBlockRestore(ctx, shortr));
  EXPECT_TRUE(Logged("load error"));
  EXPECT_EQ(ctx->effects.running, 0u);
  const uint8_t odd[4] = {0x02, 0, 0, 0};  // the flash is never saved
  plat::ByteReader oddr(odd, 4);
  EXPECT_FALSE(AdvScreenEffectBlockRestore(ctx, oddr));
}

TEST_F(ScreenFx, StoppedRasterIsReleasedOnceFadedOut) {
  ASSERT_EQ(Cmd("raster", {0, 10, 10, 500}), 1);
  EXPECT_EQ(ctx->effects.rasterState, 1);
  ASSERT_EQ(Cmd("effect_stop", {16, 300}), 1);
  EXPECT_EQ(ctx->effects.rasterState, 2);
  EXPECT_EQ(KivGetFxEffectState(nullptr, KIV_FX_SCREEN), 2);
  // With the raster fading, only the 4-byte mask remains.
  EXPECT_EQ(Capture(AdvScreenEffectBlockCapture).size(), 4u);  // a stopping effect is not saved
}

// ---- layer fx records ----------------------------------------------------------------------

struct LayerFx : ScreenFx {
  // 0 means no effect, 1 running and 2 fading out after a stop. The layer must have a picture.
  int State(int layer) { return KivGetFxEffectState(&L(layer).lpImage->hSprite, 0); }
  // Finishes the fade of a layer's slot as a drawn frame would.
  void Drain(int layer) {
    KivFxProgress p;
    // 5000 ms is well past the stop times used with this helper, so a single progress call
    // completes the fade. The layer's sprite must already have an effect slot.
    plat::ClockAdvance(5000);
    KivUpdateTime();
    KivFxEffectProgress(L(layer).lpImage->hSprite->fx, false, &p);
  }
};

TEST_F(LayerFx, StartStopWaitAndTheNinthStart) {
  for (int n = 0; n < 9; n++) Picture(n);
  ASSERT_EQ(Cmd("fx_raster_start", {3, 50, 50, 2000}), 1);
  EXPECT_EQ(State(3), 1);
  ASSERT_EQ(Cmd("fx_raster_stop", {3, 500}), 1);
  EXPECT_EQ(State(3), 2);
  s->vm.pc = 100;
  const uint32_t pc = s->vm.pc;
  ASSERT_EQ(Cmd("fx_effect_wait", {3}), 1);
  // While the fade runs, the wait moves pc back by 12, from 100 to 88, so that the VM meets the
  // command again. The test resets pc to 100 before each further call.
  EXPECT_EQ(s->vm.pc, pc - 12);
  s->vm.pc = pc;
  ASSERT_EQ(Cmd("fx_effect_wait", {}), 1);  // re-runs use the remembered layer
  EXPECT_EQ(s->vm.pc, pc - 12);
  s->vm.pc = pc;
  Drain(3);
  ASSERT_EQ(Cmd("fx_effect_wait", {}), 1);
  EXPECT_EQ(s->vm.pc, pc);
  // Waiting on a layer without an effect goes on at once.
  ASSERT_EQ(Cmd("fx_effect_wait", {5}), 1);
  EXPECT_EQ(s->vm.pc, pc);
  // Eight records: the reaped one is free again; a ninth start is refused cleanly.
  for (int n = 0; n < 8; n++) ASSERT_EQ(Cmd("fx_effect_radial_blur", {n, 10, 20, 30}), 1) << n;
  EXPECT_EQ(AdvFxListCount(ctx), 8);
  EXPECT_EQ(Cmd("fx_raster_start", {8, 1, 1, 100}), 0);
  EXPECT_TRUE(Logged("fx effect over"));
  EXPECT_EQ(L(8).fx, nullptr);
  // Layer 128 is just past the last valid number, and -1 is below the first; both are refused with
  // 0.
  EXPECT_EQ(Cmd("fx_raster_start", {128, 1, 1, 100}), 0);
  EXPECT_EQ(Cmd("fx_effect_cls", {-1}), 0);
}

TEST_F(LayerFx, AReusedRecordIsNotReleasedThroughTheFirstLayer) {
  Picture(1);
  Picture(2);
  ASSERT_EQ(Cmd("fx_raster_start", {1, 10, 10, 100}), 1);
  ASSERT_EQ(Cmd("fx_raster_stop", {1, 10}), 1);
  Drain(1);
  for (int n = 0; n < 8; n++) Cmd("fx_raster_start", {2, 10, 10, 100});  // reaps layer 1's record
  EXPECT_EQ(AdvFxListCount(ctx), 1);  // restarts on one layer replace its record
  // Layer 1's old record may now serve layer 2, so clearing layer 1 must not stop the effect that
  // runs there.
  AdvLayerClear(ctx, 1);
  EXPECT_EQ(State(2), 1);
  EXPECT_EQ(Cmd("fx_effect_cls", {2}), 1);
  EXPECT_EQ(State(2), 0);
  EXPECT_EQ(AdvFxListCount(ctx), 0);
}

TEST_F(LayerFx, SaveBlockRestoresTheRunningRecordsInOrder) {
  for (int n = 0; n < 3; n++) Picture(n);
  ASSERT_EQ(Cmd("fx_raster_start", {0, 50, 60, 2000}), 1);
  ASSERT_EQ(Cmd("fx_effect_radial_blur", {1, 5, 6, 7}), 1);
  ASSERT_EQ(Cmd("fx_raster_start", {2, 1, 2, 3}), 1);
  ASSERT_EQ(Cmd("fx_raster_stop", {2, 100}), 1);
  const std::vector<uint8_t> first = Capture(AdvLayerFxBlockCapture);
  // The size is 56: 4 bytes for the fading entry, 24 for each of the two running ones and a
  // closing 4 bytes. The fading entry stands first although it was started last, which is why the
  // comparison below skips the first 4 bytes.
  ASSERT_EQ(first.size(), 4u + 2 * 24 + 4);
  AdvFxReleaseAll(ctx);
  AdvLayerClear(ctx, 0);
  AdvLayerClear(ctx, 1);
  AdvLayerClear(ctx, 2);
  // The restore needs pictures to attach its effects to, so the cleared layers get new ones first.
  for (int n = 0; n < 3; n++) Picture(n);
  plat::ByteReader r(first.data(), first.size());
  ASSERT_TRUE(AdvLayerFxBlockRestore(ctx, r));
  EXPECT_EQ(State(0), 1);
  EXPECT_EQ(State(1), 1);
  EXPECT_EQ(State(2), 0);
  const std::vector<uint8_t> again = Capture(AdvLayerFxBlockCapture);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()),
            std::vector<uint8_t>(first.begin() + 4, first.end()));  // the fading entry is gone
  AdvFxReleaseAll(ctx);
  EXPECT_EQ(Capture(AdvLayerFxBlockCapture).size(), 4u);
  // The cuts give an empty block, a broken first word, a broken running record and a closing word
  // that lacks one byte. Each must fail and leave no record behind.
  for (size_t cut : {size_t(0), size_t(3), size_t(10), first.size() - 1}) {
    plat::ByteReader shortr(first.data(), cut);
    EXPECT_FALSE(AdvLayerFxBlockRestore(ctx, shortr)) << cut;
  }
  EXPECT_EQ(AdvFxListCount(ctx), 0);
  EXPECT_TRUE(Logged("load error"));
}

}  // namespace

namespace {

// ---- raw pixel memory ----------------------------------------------------------------------

struct PixelMemory : ScreenFx {};

TEST_F(PixelMemory, PeeksAndPokesStayInsideTheLockedSpan) {
  Picture(2);  // 16 x 16 red
  ASSERT_EQ(Cmd("sp_lock_memory", {2, 10, 11}), 1);
  const int32_t a = s->temp[10];
  ASSERT_NE(a, 0);
  EXPECT_EQ(s->temp[11], 16);
  Cmd("sp_peek_dword", {2, a, 0});
  EXPECT_EQ(uint32_t(Result()), 0xFFFF0000u);
  // Pixels are stored low byte first, so 0xFFFF0000 lies in memory as 00, 00, FF, FF, and offset 2
  // is the red byte.
  Cmd("sp_peek_byte", {2, a, 2});
  EXPECT_EQ(Result(), 0xFF);
  // A frame drawn while the memory is held does not wait on the sprite.
  KivSprite* sp = Sprite(2);
  int32_t w = 0, h = 0;
  ASSERT_NE(KivSpriteLock(sp, &w, &h), nullptr);
  KivSpriteUnlock(sp);
  // Row 1, pixel 3 through an address the script moved itself.
  EXPECT_EQ(Cmd("sp_poke_dword", {2, a + 16 * 4, 12, int64_t(0xFF00FF00u)}), 1);
  EXPECT_EQ(Pixel(sp, 3, 1), 0xFF00FF00u);
  Cmd("sp_poke_byte", {2, a, 0, 0x7F});
  EXPECT_EQ(Pixel(sp, 0, 0), 0xFFFF007Fu);
  // The span is 1024 bytes. A dword at 1021 would end at 1025, so it fails although its first byte
  // is inside; 1020 is the last offset that fits. The other rows try addresses before, after and
  // far from the span.
  const int span = 16 * 16 * 4;
  struct Row {
    int32_t address, offset;
  } bad[] = {{a, span - 3}, {a, span}, {a, -1}, {0, 0}, {a - 4, 0}, {0x7FFFFFF0, 0}, {a + span, 0}};
  for (const Row& r : bad) {
    Cmd("sp_peek_dword", {2, r.address, r.offset});
    EXPECT_EQ(Result(), 0) << r.address << "+" << r.offset;
    Cmd("sp_poke_dword", {2, r.address, r.offset, 0x12345678});
  }
  Cmd("sp_peek_dword", {2, a, span - 4});
  EXPECT_EQ(uint32_t(Result()), 0xFFFF0000u);
  // Copies need both spans; the same layer copies overlapping bytes as memmove does.
  EXPECT_EQ(Cmd("sp_copy_memory", {2, a, 4, 2, a, 0, 8}), 1);
  EXPECT_EQ(Pixel(sp, 1, 0), 0xFFFF007Fu);
  EXPECT_EQ(Cmd("sp_copy_memory", {2, a, 0, 2, a, 4, span}), 1);  // too long: nothing
  EXPECT_EQ(Pixel(sp, 0, 0), 0xFFFF007Fu);
  // Another layer's address is not this layer's.
  Picture(3);
  ASSERT_EQ(Cmd("sp_lock_memory", {3, 20, 21}), 1);
  Cmd("sp_peek_dword", {2, s->temp[20], 0});
  EXPECT_EQ(Result(), 0);
  // After the unlock, or once the layer's picture went, nothing is read or written.
  ASSERT_EQ(Cmd("sp_unlock_memory", {2}), 1);
  Cmd("sp_peek_dword", {2, a, 0});
  EXPECT_EQ(Result(), 0);
  AdvLayerClear(ctx, 3);
  Cmd("sp_peek_dword", {3, s->temp[20], 0});
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Cmd("sp_lock_memory", {2, 4096, 0}), 0);
  EXPECT_EQ(Cmd("sp_peek_byte", {128, a, 0}), 0);
}

}  // namespace

namespace {

TEST_F(PixelMemory, UpdateArgbMultipliesTheClippedRectangle) {
  Picture(4);  // 16 x 16 0xFFFF0000
  KivSprite* sp = Sprite(4);
  ASSERT_EQ(Cmd("sp_update_argb", {4, 0, 0, 4, 4, int64_t(0xFFFFFFFFu)}), 1);
  // The same formula gives 255 x 255 x 257 >> 16 = 254, so even a white factor darkens full
  // channels by one.
  EXPECT_EQ(Pixel(sp, 3, 3), 0xFEFE0000u);  // 255 becomes 254
  EXPECT_EQ(Pixel(sp, 4, 4), 0xFFFF0000u);
  ASSERT_EQ(Cmd("sp_update_argb", {4, 8, 8, 1000, 1000, 0x80808080}), 1);
  EXPECT_EQ(Pixel(sp, 15, 15), 0x7F7F0000u);  // 255 x 128 x 257 >> 16 = 127
  // From -10 with size 12 the rectangle ends before 2, so just the 2 x 2 corner is zeroed and
  // pixel 2, 2 keeps the first call's result.
  ASSERT_EQ(Cmd("sp_update_argb", {4, -10, -10, 12, 12, 0}), 1);
  EXPECT_EQ(Pixel(sp, 1, 1), 0u);
  EXPECT_EQ(Pixel(sp, 2, 2), 0xFEFE0000u);
  // Start plus size exceeds 32 bits here. The clip must come out empty and the call still succeed.
  EXPECT_EQ(Cmd("sp_update_argb", {4, 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF, 0}), 1);
  EXPECT_EQ(Cmd("sp_update_argb", {5, 0, 0, 1, 1, 0}), 0);
  EXPECT_TRUE(Logged("not image... sp_update_argb 5"));
  EXPECT_EQ(Cmd("sp_update_argb", {-1, 0, 0, 1, 1, 0}), 0);
}

}  // namespace

namespace {

TEST_F(PixelMemory, PixelReadWriteAndShowFlag) {
  Picture(6);
  ASSERT_EQ(Cmd("sp_set_pixel", {6, 2, 3, int64_t(0x8012345Fu)}), 1);
  EXPECT_EQ(Pixel(Sprite(6), 2, 3), 0x8012345Fu);
  ASSERT_EQ(Cmd("sp_get_pixel", {6, 2, 3}), 1);
  EXPECT_EQ(uint32_t(Result()), 0x8012345Fu);
  ASSERT_EQ(Cmd("sp_get_pixel", {6, 16, 0}), 1);  // outside the picture
  EXPECT_EQ(Result(), 0);
  // Coordinates outside the picture are not an error: the write does nothing and returns 1. A
  // layer without a picture or a bad layer number returns 0.
  EXPECT_EQ(Cmd("sp_set_pixel", {6, -1, 99999, 0}), 1);
  EXPECT_EQ(Cmd("sp_get_pixel", {7, 0, 0}), 0);
  EXPECT_TRUE(Logged("error, sp_get_pixel  7, 0, 0"));
  EXPECT_EQ(Cmd("sp_get_pixel", {-1, 0, 0}), 0);
  EXPECT_EQ(Cmd("sp_set_pixel", {200, 0, 0, 0}), 0);
  ASSERT_EQ(Cmd("sp_get_show", {6}), 1);
  EXPECT_EQ(Result(), 0);  // shown at the next run
  Cmd("run", {0, 0, 0});
  ASSERT_EQ(Cmd("sp_get_show", {6}), 1);
  EXPECT_EQ(Result(), 1);
  // Asking an empty layer for its show flag succeeds and reports 0, unlike the pixel commands,
  // which fail.
  ASSERT_EQ(Cmd("sp_get_show", {7}), 1);
  EXPECT_EQ(Result(), 0);
}

}  // namespace
