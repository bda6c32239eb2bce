// Frame animations (cells, one step per frame, tables, reset), button groups
// (priority, blocking, the click reported after its sound, touch mode, hover
// channels) and number sprites (digits, signs, padding, placement).
#include <gtest/gtest.h>

#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/input_internal.h"
#include "kiv/runtime/sound_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "kiv/runtime/task.h"
#include "kiv/runtime/time_internal.h"
#include "kiv_animation.h"
#include "kiv_button.h"
#include "kiv_input.h"
#include "kiv_number.h"
#include "kiv_sound.h"
#include "kiv_time.h"
#include "platform/clock.h"
#include "support/support.h"

namespace {

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
  }
  void TearDown() override {
    for (KivSprite* s : made_) KivSpriteRelease(list_, s);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
  }
  KivSprite* Track(KivSprite* s) {
    made_.push_back(s);
    return s;
  }
  // A sheet of w x h with cells of cw x ch.
  KivSprite* Sheet(int32_t w, int32_t h, int32_t cw, int32_t ch, int32_t priority = 0) {
    KivSprite* s = Track(KivSpriteCreate(list_, w, h, priority));
    KivSpriteSetOffsetRect(s, cw, ch);
    KivSpriteRectSetPos(s, 0, 0);
    return s;
  }
  static KivRect Rect(KivSprite* s) {
    KivRect r{};
    KivSpriteGetRect(s, &r);
    return r;
  }
  KivRenderList* list_ = nullptr;
  std::vector<KivSprite*> made_;
};

class AnimationTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ASSERT_EQ(KivTaskPoolCreate(), 1);
  }
  void TearDown() override {
    KivTaskPoolDestroy();
    SheetTest::TearDown();
  }
  void PassAt(uint32_t ms) {
    KivTimeSetFrameStamp(ms);
    KivTaskRunList(KivTaskGetRoot());
  }
};

TEST_F(AnimationTest, CellsStepOncePerFrameAndWrap) {
  KivSprite* s = Sheet(40, 10, 10, 10);
  PassAt(1000);
  KivTask* a = KivAnimation(s, 0, 100);  // direction 0 counts as 1
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(KivAnimationGetTime(a), 100);
  PassAt(1000);  // first pass: timing starts
  std::vector<int32_t> lefts;
  for (uint32_t t = 1100; t <= 1400; t += 100) {
    PassAt(t);
    lefts.push_back(Rect(s).left);
    if (t < 1400) {
      EXPECT_EQ(KivAnimationLoopIs(a), 0);
    }
  }
  EXPECT_EQ(lefts, (std::vector<int32_t>{10, 20, 30, 0}));
  EXPECT_EQ(KivAnimationLoopIs(a), 1);
  EXPECT_EQ(KivAnimationLoopIs(a), 0);
  PassAt(1750);  // 350 ms later: one cell only
  EXPECT_EQ(Rect(s).left, 10);
  KivAnimationStop(a);
  PassAt(2000);
  EXPECT_EQ(Rect(s).left, 10);
  KivAnimationStart(a);
  EXPECT_EQ(KivAnimationReset(a), 1);
  EXPECT_EQ(Rect(s).left, 0);
  EXPECT_EQ(KivAnimationRelease(a), 1);
  PassAt(3000);
  EXPECT_EQ(KivAnimationGetTime(nullptr), -1);
  EXPECT_EQ(KivAnimation(nullptr, 1, 100), nullptr);
}

TEST_F(AnimationTest, VerticalCellsResetToTheFirstCellAndAZeroCellWidth) {
  KivSprite* s = Sheet(10, 30, 10, 10);
  PassAt(0);
  KivTask* a = KivAnimation(s, 2, 50);
  PassAt(0);
  PassAt(50);
  EXPECT_EQ(Rect(s).top, 10);
  EXPECT_EQ(Rect(s).left, 0);
  KivAnimationReset(a);
  EXPECT_EQ(Rect(s).top, 0);
  KivAnimationSetTime(a, 200);
  PassAt(100);
  EXPECT_EQ(Rect(s).top, 0);
  PassAt(250);
  EXPECT_EQ(Rect(s).top, 10);
  // A sprite whose cell width is 0 counts cells of 1 (no division by zero).
  KivSprite* t = Track(KivSpriteCreate(list_, 4, 4, 0));
  t->cellWidth = 0;
  KivTask* b = KivAnimation(t, 1, 10);
  PassAt(300);
  PassAt(310);
  EXPECT_NE(b, nullptr);
}

TEST_F(AnimationTest, RectangleTablesLoopOrStop) {
  KivSprite* s = Sheet(40, 10, 10, 10);
  const KivAnimationEntry loop[2] = {{{0, 0, 10, 10}, 100, 1}, {{10, 0, 20, 10}, 100, 0}};
  const KivAnimationEntry once[2] = {{{20, 0, 30, 10}, 100, 1}, {{30, 0, 40, 10}, 100, -1}};
  PassAt(0);
  KivTask* a = KivAnimationEx(s, loop);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Rect(s).left, 0);  // entry 0 at once
  PassAt(0);
  std::vector<int32_t> lefts;
  for (uint32_t t = 100; t <= 400; t += 100) {
    PassAt(t);
    lefts.push_back(Rect(s).left);
  }
  EXPECT_EQ(lefts, (std::vector<int32_t>{10, 0, 10, 0}));
  EXPECT_EQ(KivAnimationResetEx(a, once), 1);
  EXPECT_EQ(Rect(s).left, 20);
  PassAt(500);
  EXPECT_EQ(Rect(s).left, 30);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), 1);
  PassAt(600);
  PassAt(900);
  EXPECT_EQ(Rect(s).left, 30);
  EXPECT_EQ(KivAnimationGetAnimationPoint(a), -1);
  // The cell operations refuse a table animation's handle and the other way round.
  EXPECT_EQ(KivAnimationGetTime(a), -1);
  KivTask* c = KivAnimation(s, 1, 10);
  EXPECT_EQ(KivAnimationGetAnimationPoint(c), -1);
  EXPECT_EQ(KivAnimationStopEx(c), 0);
}

// Button groups, with a manual clock driving the sound output into a WAV sink.
class ButtonTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    KivSystemPathSetBase(dir_.str().c_str());
    KivSystemPathInit();
    const std::string out = dir_.str() + "/out.wav";
    kivtest::ScopedEnv env("KIV_AUDIO", ("wav:" + out).c_str());
    plat::ClockSetManual(true, 5000);
    KivUpdateTime();
    ASSERT_EQ(KivSoundInit(), 1);
    // A one-second click and a short hover sound.
    kivtest::WriteFileBytes(dir_.path() / "click.wav",
                            soundfix::Wav(std::vector<int16_t>(44100 * 2, 1000), {.channels = 2}));
    kivtest::WriteFileBytes(dir_.path() / "hover.wav",
                            soundfix::Wav(std::vector<int16_t>(4410 * 2, 1000), {.channels = 2}));
    KivInputClear();
    KivButtonMode(0);
  }
  void TearDown() override {
    KivButtonMode(0);
    KivInputClear();
    KivSoundUninit();
    plat::ClockSetManual(false);
    KivSystemPathUninit();
    KivSystemPathSetBase("");
    SheetTest::TearDown();
  }
  // One frame of `ms`: the clock, the sound pump, then the pointer and keys.
  void Frame(int32_t x, int32_t y, uint32_t pushed = 0, uint32_t held = 0, uint32_t ms = 16) {
    plat::ClockAdvance(ms);
    KivUpdateTime();
    KivSoundFramePump();
    KivInputClear();
    KivInputSetMousePos(x, y, x, y);
    KivInputSetKeyPush(pushed);
    KivInputSetKeyOn(held);
  }
  // A 20 x 60 sheet of three 20 x 20 rows at (x, y).
  KivSprite* Button(int32_t x, int32_t y, int32_t priority) {
    KivSprite* s = Sheet(20, 60, 20, 20, priority);
    KivSpriteSetPos(s, static_cast<float>(x), static_cast<float>(y), 0);
    KivSpriteViewCtrl(s, 1);
    return s;
  }
  kivtest::TempDir dir_;
};

TEST_F(ButtonTest, PriorityBlockingAndTheClickAfterItsSound) {
  KivButtonGroup* g = KivButtonCreate("hover.wav", "click.wav");
  ASSERT_NE(g, nullptr);
  KivSprite* back = Button(0, 0, 20);
  KivSprite* front = Button(10, 10, 10);  // smaller priority: on top
  ASSERT_EQ(KivButtonEntry(g, back), 1);
  ASSERT_EQ(KivButtonEntry(g, front), 1);
  EXPECT_EQ(KivButtonGetHitSprite(g, 15, 15), front);
  EXPECT_EQ(KivButtonGetHitSprite(g, 5, 5), back);
  EXPECT_EQ(KivButtonGetHitSprite(g, -1, 5), nullptr);
  EXPECT_EQ(KivButtonGetPos(g, nullptr), -1);
  KivSprite* stranger = Button(100, 100, 0);
  EXPECT_EQ(KivButtonGetPos(g, stranger), -1);
  // A disabled button on top blocks the one below.
  KivButtonCtrl(g, front, 0);
  EXPECT_EQ(KivButtonGetCtrl(g, front), 0);
  EXPECT_EQ(KivButtonHitTest(g, 15, 15), 0);
  KivButtonCtrl(g, front, 1);

  KivButtonReaction r{};
  Frame(15, 15);
  EXPECT_EQ(KivButtonGetReaction(g, &r), nullptr);
  EXPECT_EQ(r.hover, front);
  EXPECT_EQ(Rect(front).top, 20);  // hover row
  EXPECT_EQ(Rect(back).top, 0);
  Frame(15, 15, KIV_KEY_LBUTTON);
  EXPECT_EQ(KivButtonGetReaction(g, &r), nullptr);
  EXPECT_EQ(r.pressed, front);
  EXPECT_EQ(Rect(front).top, 40);  // pressed row
  EXPECT_EQ(KivButtonIsProcessing(g), 1);
  int steps = 0;
  KivSprite* result = nullptr;
  while (!result && steps < 200) {
    Frame(15, 15, 0, 0, 10);
    result = KivButtonGetReaction(g, &r);
    ++steps;
  }
  EXPECT_EQ(result, front);
  EXPECT_GE(steps, 95);  // about one second of 10 ms frames
  Frame(15, 15);
  EXPECT_EQ(KivButtonGetReaction(g, &r), nullptr);  // reported once
  EXPECT_EQ(KivButtonIsProcessing(g), 0);
  EXPECT_EQ(KivButtonRelease(g), 1);
}

TEST_F(ButtonTest, FiveHoverChannelsSetReactionResetAndDelete) {
  const int free = KivSoundGetChannelCount(5);
  KivButtonGroup* g = KivButtonCreate("hover.wav", nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(KivSoundGetChannelCount(5), free - 5);  // the sound and four copies
  KivSprite* a = Button(0, 0, 10);
  KivSprite* b = Button(30, 0, 10);
  KivButtonEntry(g, a);
  KivButtonEntry(g, b);
  // Moving from one button to the other: a hover sound each time.
  for (int i = 0; i < 6; ++i) {
    Frame(i % 2 ? 35 : 5, 5, 0, 0, 1);
    KivButtonGetReaction(g, nullptr);
  }
  // An injected press without a click sound completes on the second step.
  KivButtonSetReaction(g, b);
  EXPECT_EQ(KivButtonIsProcessing(g), 1);
  Frame(-1, -1);
  EXPECT_EQ(KivButtonGetReaction(g, nullptr), nullptr);
  Frame(-1, -1);
  EXPECT_EQ(KivButtonGetReaction(g, nullptr), b);
  KivButtonSetPos(g, a, 3);
  EXPECT_EQ(KivButtonGetPos(g, a), 3);
  EXPECT_EQ(KivButtonReset(g, a), 1);
  EXPECT_EQ(KivButtonGetCtrl(g, a), 0);
  EXPECT_EQ(KivButtonDelete(g, a), 1);
  EXPECT_EQ(KivButtonDelete(g, a), 0);
  EXPECT_EQ(KivButtonRelease(g), 1);
  EXPECT_EQ(KivSoundGetChannelCount(5), free);
}

TEST_F(ButtonTest, TouchModePressSlideAndCancel) {
  KivButtonGroup* g = KivButtonCreateEx(0, 0, 0);
  KivSprite* a = Button(0, 0, 10);
  KivSprite* b = Button(30, 0, 10);
  KivButtonEntry(g, a);
  KivButtonEntry(g, b);
  KivButtonMode(1);
  KivButtonReaction r{};
  Frame(5, 5, KIV_KEY_LBUTTON, KIV_KEY_LBUTTON);
  KivButtonGetReaction(g, &r);
  EXPECT_EQ(r.pressed, nullptr);  // pressing is no click
  EXPECT_EQ(Rect(a).top, 40);
  Frame(35, 5, 0, KIV_KEY_LBUTTON);  // slide onto b, still held
  KivButtonGetReaction(g, &r);
  EXPECT_EQ(Rect(b).top, 40);
  EXPECT_EQ(Rect(a).top, 0);
  Frame(35, 5);  // release over b: the click
  KivButtonGetReaction(g, &r);
  EXPECT_EQ(r.pressed, b);
  Frame(35, 5);
  EXPECT_EQ(KivButtonGetReaction(g, &r), b);
  // Press, slide off every button, release: nothing.
  Frame(5, 5, KIV_KEY_LBUTTON, KIV_KEY_LBUTTON);
  KivButtonGetReaction(g, &r);
  Frame(100, 100, 0, KIV_KEY_LBUTTON);
  KivButtonGetReaction(g, &r);
  Frame(5, 5);
  KivButtonGetReaction(g, &r);
  EXPECT_EQ(r.pressed, nullptr);
  EXPECT_EQ(Rect(a).top, 20);
  // The caller's own input: click on b, the others back to their base cell.
  KivButtonMode(0);
  KivButtonGetReactionEx(g, 35, 5, 1, &r);
  EXPECT_EQ(r.pressed, b);
  EXPECT_EQ(Rect(a).top, 0);
  KivButtonRelease(g);
}

class NumberTest : public SheetTest {
 protected:
  // Four places of a 14-cell sheet with cells 10 wide.
  void Make() {
    for (auto& s : places_) s = Sheet(140, 10, 10, 10);
  }
  std::vector<int32_t> Shown() {
    std::vector<int32_t> cells;
    for (KivSprite* s : places_) cells.push_back(s->visible ? Rect(s).left / 10 : -1);
    return cells;
  }
  KivSprite* places_[4] = {};
};

TEST_F(NumberTest, DigitsSignsAndPadding) {
  Make();
  struct Case {
    int32_t value;
    uint32_t flags;
    int32_t count;
    std::vector<int32_t> cells;  // place 0 first; -1 hidden
  } const cases[] = {
      {0, 0, 4, {0, -1, -1, -1}},
      {-45, KIV_NUMBER_SIGN, 4, {5, 4, 11, -1}},
      {45, KIV_NUMBER_SIGN, 4, {5, 4, 10, -1}},
      {45, KIV_NUMBER_PAD, 4, {5, 4, 0, 0}},
      {45, KIV_NUMBER_PAD | KIV_NUMBER_MARK12, 4, {5, 4, 0, 12}},
      {45, KIV_NUMBER_MARK12, 4, {5, 12, -1, -1}},
      {45, KIV_NUMBER_MARK13, 4, {5, 13, -1, -1}},
      {12345, 0, 3, {5, 4, 3, -1}},  // never past `count`
      {INT32_MIN, 0, 4, {8, 4, 6, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    KivNumberDraw(places_, c.value, c.count, c.flags);
    EXPECT_EQ(Shown(), c.cells);
  }
  EXPECT_EQ(KivNumberGetPlace(0), 1);
  EXPECT_EQ(KivNumberGetPlace(-100), 3);
  EXPECT_EQ(KivNumberGetPlace(INT32_MIN), 10);
  KivSameNumberDraw(places_, 4, 7);
  EXPECT_EQ(Shown(), (std::vector<int32_t>{7, 7, 7, 7}));
}

TEST_F(NumberTest, PlacementColoursAndNullPlaces) {
  Make();
  KivSpriteSetOffsetRect(places_[0], 20, 10);
  KivNumberSet(places_, 100, 7, 3);
  EXPECT_EQ(places_[2]->posX, 100.0f);
  EXPECT_EQ(places_[1]->posX, 120.0f);
  EXPECT_EQ(places_[0]->posX, 140.0f);
  EXPECT_EQ(places_[0]->posY, 7.0f);
  KivNumberSetEx(places_, 0, 0, 8, 4);
  EXPECT_EQ(places_[0]->posX, 24.0f);
  KivNumberAlphaType(places_, 4, 0x80FFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(places_[3]->colour), 0x80FFFFFFu);
  KivNumberDrawCtrl(places_, 4, 1);
  EXPECT_EQ(Shown().size(), 4u);
  KivSprite* kept = places_[1];
  places_[1] = nullptr;
  KivSetLastError(0);
  KivNumberDraw(places_, 99, 4, 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  places_[1] = kept;
  // A missing picture leaves null places.
  KivSprite* made[2] = {};
  EXPECT_EQ(KivNumberCreate(list_, "no-such-digits.png", made, 2, 0), 0);
  EXPECT_EQ(made[0], nullptr);
}

}  // namespace
