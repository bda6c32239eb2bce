// Script buttons in-process: the library linked into the test, a manual clock, the pointer and
// keys set per frame, and the engine's frame step running the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/runtime/input_internal.h"
#include "kiv_button.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/choices.h"
#include "platform/clock.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

// Filled by the recorder set in SetUp, a lambda without captures, which is why the list is a
// global. Frame() empties it before each step, so it holds the hook names of one frame.
std::vector<std::string> gNotes;

struct ButtonTest : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    // The clock goes manual before KivUpdateTime reads it, so engine time starts at 10000 and
    // moves on just when a test advances it.
    plat::ClockSetManual(true, 10000);
    KivUpdateTime();
// Points the gKiv entry at the linked function of the same name, so engine calls through that
// table run the real library code.
#define BUTTON_BIND(name) gKiv.name = &::name;
    BUTTON_BIND(KivButtonCreateEx) BUTTON_BIND(KivButtonRelease) BUTTON_BIND(KivButtonEntryEx)
    BUTTON_BIND(KivButtonDelete) BUTTON_BIND(KivButtonCtrl) BUTTON_BIND(KivButtonGetCtrl)
    BUTTON_BIND(KivButtonGetHitSprite) BUTTON_BIND(KivButtonHitTest) BUTTON_BIND(KivButtonGetReaction)
    BUTTON_BIND(KivButtonSetReaction) BUTTON_BIND(KivButtonIsProcessing) BUTTON_BIND(KivButtonReset)
    BUTTON_BIND(KivButtonMode) BUTTON_BIND(KivButtonSetPos) BUTTON_BIND(KivSpriteChangePriority)
    BUTTON_BIND(KivSpriteSetOffsetRect) BUTTON_BIND(KivInputGetKeyOnEx) BUTTON_BIND(KivInputGetKeyPush)
    BUTTON_BIND(KivInputGetKeyPull) BUTTON_BIND(KivInputGetKeyOn) BUTTON_BIND(KivInputGetWheel)
    BUTTON_BIND(KivInputGetMouseX) BUTTON_BIND(KivInputGetMouseY) BUTTON_BIND(KivInputClear)
#undef BUTTON_BIND
    KivInputClear();
    KivButtonMode(0);
    gNotes.clear();
    AdvSetHookRecorderForTests([](const char* n) { gNotes.emplace_back(n); });
    // A zeroed record means that no group is initialised at the start. RangeErrors relies on this
    // when it checks that refused commands left the groups alone.
    std::memset(&ctx->buttons, 0, sizeof ctx->buttons);
    ctx->textWindow.boundGroup = 0xFFFF;
  }
  void TearDown() override {
    // The recorder goes first, so the releases below add no notes. The buttons are released before
    // the base teardown, while ctx is still usable.
    AdvSetHookRecorderForTests(nullptr);
    AdvButtonReleaseAll(ctx);
    KivInputClear();
    plat::ClockSetManual(false);
    LayerTest::TearDown();
  }
  // Assembles the text into img, then loads the script and its three tables from there. A failed
  // ASSERT in here leaves just this helper, and the calling test goes on, so later failures may
  // stem from a script that did not assemble.
  void Script(const std::string& src) {
    std::string err;
    ASSERT_TRUE(AdvAssemble(src, AdvAsmOptions{}, &img, &err)) << err;
    ASSERT_TRUE(AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())));
  }
  // One 16 ms frame with the pointer at (x, y) and the pushed keys; returns whether the button
  // poll fired and the text wait step ran in it.
  struct Step {
    bool waitRan = false;
  };
  Step Frame(int32_t x, int32_t y, uint32_t pushed = 0) {
    plat::ClockAdvance(16);
    KivUpdateTime();
    // Clearing comes before the new pointer and keys are set, or it would wipe them. It also ends
    // the previous frame's push: a key passed to one Frame() call is not pushed in the next.
    KivInputClear();
    KivInputSetMousePos(x, y, x, y);
    KivInputSetKeyPush(pushed);
    KivInputSetKeyOn(0);
    gNotes.clear();
    AdvVmFrameStep(ctx);
    AdvDisplayQueueRun(ctx);
    Step st;
    for (const auto& n : gNotes) st.waitRan |= n == "AdvTextWaitStep";
    return st;
  }
  int32_t R(int n) const { return s->regs.r[n]; }
};

std::vector<uint8_t> Capture(AdvContext* ctx) {
  plat::ByteWriter w;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(AdvButtonBlockCapture(ctx, w));
  return w.take();
}

// The registers tell what ran and in which order. r12 counts hover-ons and the click sets r10 to
// 7. Hover-off stores r10 + 1 in r11: 1 means it ran before the click, 8 after it, 0 not at all.
// r30 turns 1 once the setup lines are through. The transparent fill takes file index 0, which a
// save cannot tell from an empty slot, so the button's picture gets index 1.
constexpr const char* kClickGame = R"(
.file #00000000
.file #FFFF0000
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FFFF0000, @click, @on, @off, 1, 100, 100, 0, 0, 64, 32
  mov r30, #1
idle:
  wait_frame
  jmp @idle
on:
  add r12, #1
  ret
click:
  mov r10, #7
  ret
off:
  mov r11, r10
  add r11, #1
  ret
)";

TEST_F(ButtonTest, HoverOffRunsBeforeTheClickAndTheClickEndsTheFrame) {
  Script(kClickGame);
  Frame(0, 0);
  ASSERT_EQ(R(30), 1);
  ASSERT_NE(ctx->buttons.groups[0].buttons[0].graphic, nullptr);
  for (int f = 0; f < 4; f++) Frame(0, 0);
  // The button is at (100, 100) and is 64 x 32, so it covers x 100 to 163 and y 100 to 131; (110,
  // 110) is inside and (0, 0) outside.
  Frame(110, 110);
  EXPECT_EQ(R(12), 1);  // hover-on ran
  // The field holds a button number, so 0 means button 0 here; after the move in
  // MovingOntoAnotherButtonLeavesFirstAndEntersNextFrame it is 1.
  EXPECT_EQ(ctx->buttons.groups[0].underPointer, 0);
  for (int f = 0; f < 5; f++) Frame(110, 110);
  EXPECT_EQ(R(12), 1);  // once
  int fired = -1;
  // Starts as true so that the check below fails unless the loop has stored the value of the frame
  // in which the click ran.
  bool waitInFiredFrame = true;
  // The button is pushed in frame 0 alone, and up to five more frames may pass before the click
  // routine runs. The loop stops at the first frame with r10 at 7, since waitRan has to be taken
  // from that frame.
  for (int f = 0; f < 6 && fired < 0; f++) {
    Step st = Frame(110, 110, f == 0 ? KIV_KEY_LBUTTON : 0);
    if (R(10) == 7) {
      fired = f;
      waitInFiredFrame = st.waitRan;
    }
  }
  ASSERT_GE(fired, 0) << "the click routine did not run within 5 frames";
  EXPECT_EQ(R(11), 1) << "the hover-off routine runs before the click routine";
  // The click routine ends the engine's work for that frame before the text wait step, so the
  // step's hook must be missing from the notes.
  EXPECT_FALSE(waitInFiredFrame);
  EXPECT_EQ(ctx->buttons.groups[0].lastClicked, 0);
  EXPECT_EQ(ctx->buttons.groups[0].hovered, 0);
}

TEST_F(ButtonTest, ReleasingTheHoveredButtonRunsItsHoverOffAndTheSaveKeepsThePreHoverLook) {
  Script(kClickGame);
  for (int f = 0; f < 5; f++) Frame(0, 0);
  Frame(110, 110);
  ASSERT_EQ(R(12), 1);
  // A hover routine that moves the button: the save keeps the look from before the hover.
  KivSprite* sp = ctx->buttons.groups[0].buttons[0].graphic->hSprite;
  // Moves the sprite directly, in place of a hover routine. A save that read the live sprite would
  // bring back 300 and not the 100 expected below.
  KivSpriteSetPos(sp, 300, 300, 0);
  const std::vector<uint8_t> saved = Capture(ctx);
  // The live buttons go before the restore, so what is checked afterwards can come just from the
  // saved bytes.
  AdvButtonReleaseAll(ctx);
  AdvDisplayQueueRun(ctx);
  plat::ByteReader r(saved.data(), saved.size());
  ASSERT_TRUE(AdvButtonBlockRestore(ctx, r));
  const AdvGraphic* g = ctx->buttons.groups[0].buttons[0].graphic;
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(Info(g->hSprite).posX, 100.0f);
  EXPECT_EQ(ctx->buttons.groups[0].hovered, 0);  // nothing is hovered after a load

  // Hover again, then release the hovered button: its hover-off label runs from the command.
  for (int f = 0; f < 8; f++) Frame(110, 110);
  // The button block does not hold the script's registers, so r12 goes on from 1 and the second
  // entry makes it 2.
  ASSERT_EQ(R(12), 2);
  ASSERT_EQ(Cmd("btn_release", {0, 0}), 1);
  EXPECT_EQ(ctx->buttons.groups[0].pointerLeft, 0);
  EXPECT_EQ(ctx->buttons.groups[0].buttons[0].graphic, nullptr);
  // The graphic is already gone, yet the hover-off routine still runs in this frame. r10 is still
  // 0, hence r11 becomes 1.
  Frame(110, 110);
  EXPECT_EQ(R(11), 1);
}

TEST_F(ButtonTest, DisabledButtonNeitherHoversNorClicks) {
  std::string src = kClickGame;
  // A replace of length 0 inserts the line, after btn_set_ex so that the button exists when it is
  // disabled. The searched text must stay in kClickGame: if it is not found, replace throws.
  src.replace(src.find("  mov r30"), 0, "  btn_enable 0, 0, 0\n");
  Script(src);
  for (int f = 0; f < 5; f++) Frame(0, 0);
  for (int f = 0; f < 5; f++) Frame(110, 110);
  for (int f = 0; f < 8; f++) Frame(110, 110, f == 0 ? KIV_KEY_LBUTTON : 0);
  EXPECT_EQ(R(10), 0);
  // Hover-off would leave at least 1 here, so 0 proves that it did not run either.
  EXPECT_EQ(R(11), 0);
  EXPECT_EQ(R(12), 0);
}

// The buttons cover x 100 to 163 and x 200 to 263, so going from 110 to 210 leaves one and reaches
// the other within a single frame. That frame runs off0 and the next one on1.
TEST_F(ButtonTest, MovingOntoAnotherButtonLeavesFirstAndEntersNextFrame) {
  Script(R"(
.file #FFFF0000
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FFFF0000, 0, @on0, @off0, 1, 100, 100, 0, 0, 64, 32
  btn_set_ex 0, 1, file:#FFFF0000, 0, @on1, 0, 1, 200, 100, 0, 0, 64, 32
idle:
  wait_frame
  jmp @idle
on0:
  add r20, #1
  ret
off0:
  add r21, #1
  ret
on1:
  add r22, #1
  ret
)");
  for (int f = 0; f < 3; f++) Frame(0, 0);
  Frame(110, 110);
  EXPECT_EQ(R(20), 1);
  for (int f = 0; f < 4; f++) Frame(110, 110);
  Frame(210, 110);
  EXPECT_EQ(R(21), 1);
  EXPECT_EQ(R(22), 0);  // the new button's hover-on comes a frame later
  Frame(210, 110);
  EXPECT_EQ(R(22), 1);
  EXPECT_EQ(ctx->buttons.groups[0].pointerLeft, 0);
  EXPECT_EQ(ctx->buttons.groups[0].underPointer, 1);
}

TEST_F(ButtonTest, LockedGroupWaitsForItsTime) {
  Script(kClickGame);
  Frame(0, 0);
  for (int f = 0; f < 4; f++) Frame(0, 0);
  // The clock moves just in Frame(), 16 ms a call, so the 100 ms can be counted in frames: six
  // give 96 and the group is still locked, the seventh gives 112 and unlocks it, and the eighth
  // enters the button.
  ASSERT_EQ(Cmd("btn_lock", {0, 100}), 1);
  Frame(110, 110);
  EXPECT_EQ(R(12), 0);
  for (int f = 0; f < 7; f++) Frame(110, 110);  // 112 ms: unlocked on a poll, reacts the frame after
  EXPECT_EQ(R(12), 1);
  // A time of 0 still locks the group. No frame runs between these commands, so both the lock and
  // the unlock show at once.
  ASSERT_EQ(Cmd("btn_lock", {0, 0}), 1);
  ASSERT_EQ(Cmd("btn_is_lock", {0}), 1);
  EXPECT_EQ(Result(), 1);
  ASSERT_EQ(Cmd("btn_unlock", {0}), 1);
  ASSERT_EQ(Cmd("btn_is_lock", {0}), 1);
  EXPECT_EQ(Result(), 0);
}

// Out-of-range numbers: logged, the record untouched, the command's own failure result.
TEST_F(ButtonTest, RangeErrors) {
  struct Case {
    const char* cmd;
    // An initializer_list just refers to its array. Written in braces inside the table, the array
    // lives as long as the table does; a list assigned from a temporary would dangle.
    std::initializer_list<int64_t> args;
    // The return value and the result are separate reports. btn_set returns 0 and writes no
    // result, btn_get_push returns 1 and writes -1, btn_is_processing returns 0 and writes 0.
    int ret;
    int32_t result;  // 0x7777: untouched
    const char* log;
  };
  const Case cases[] = {
      {"btn_set", {16, 0, 0, 0, 0, 0, 0}, 0, 0x7777, "btn group over error : 16"},
      {"btn_set", {0, 128, 0, 0, 0, 0, 0}, 0, 0x7777, "btn count over error : 128"},
      {"btn_set", {-1, 0, 0, 0, 0, 0, 0}, 0, 0x7777, "btn group over error : -1"},
      {"btn_set_pos", {0, 200, 1, 1}, 1, 0x7777, "btn_set_pos  0, 200 over NO"},
      {"btn_show", {17, 0}, 1, 0x7777, "btn_show  17, 0 over ID"},
      {"btn_init", {16, 0, 0}, 1, 0x7777, "btn_init  16 over ID"},
      {"btn_get_push", {16}, 1, -1, "btn_get_push 16"},
      {"btn_is_lock", {-3}, 1, -1, "btn_is_lock  -3 over ID"},
      {"btn_get_info", {0, 0, 121}, 1, 0x7777, nullptr},  // an empty slot leaves it
      {"btn_set_child", {0, 5, -1, 0, 0}, 1, 0x7777, "ArgumentOutOfRange Error: grp=0 parent=5 child=-1"},
      {"btn_expansion", {0, 1, 6}, 0, 0x7777, "error : btn_expansion"},
      {"btn_is_processing", {20}, 0, 0, "***btn_is_processing group 20 error"},
      {"system_btn_set", {32, 0, 0}, 1, 0x7777, "system_btn_set : entry out of range 32"},
      {"system_btn_enable", {-1, 1}, 1, 0x7777, "system_btn_enable : entry out of range -1"},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so a message from an earlier row cannot satisfy this one.
    lines.clear();
    EXPECT_EQ(Cmd(c.cmd, c.args), c.ret) << c.cmd;
    EXPECT_EQ(Result(), c.result) << c.cmd;
    if (c.log) {
      EXPECT_TRUE(Logged(c.log)) << c.cmd << ": " << c.log;
    }
  }
  for (const AdvButtonGroup& g : ctx->buttons.groups) EXPECT_EQ(g.initialised, 0);
}

// The creation traces name the picture by its file name.
TEST_F(ButtonTest, CreationTracesNameThePicture) {
  // No frame is run here. The script is loaded for its file table, in which File() looks up the
  // picture.
  Script(R"(
.file #FFFF0000
  end
)");
  ASSERT_EQ(Cmd("btn_init", {0, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
  ASSERT_EQ(Cmd("btn_set", {0, 2, File("#FFFF0000"), 0, 0, 0, 1}), 1);
  EXPECT_TRUE(Logged("btn_set  0, 2, #FFFF0000, 0, 0, 0, 1"));
  ASSERT_EQ(Cmd("btn_set_ex", {0, 3, File("#FFFF0000"), 0, 0, 0, 1, 40, 50, 0, 0, 10, 20}), 1);
  // The two zeros between position and size are not traced: thirteen arguments give eleven values.
  EXPECT_TRUE(Logged("btn_set_ex  0, 3, #FFFF0000, 0, 0, 0, 1, 40, 50, 10, 20"));
}

TEST_F(ButtonTest, GetInfoAndSliders) {
  Script(R"(
.file #FFFF0000
  end
)");
  ASSERT_EQ(Cmd("btn_init", {0, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
  ASSERT_EQ(Cmd("btn_set_ex", {0, 3, File("#FFFF0000"), 0, 0, 0, 1, 40, 50, 0, 0, 10, 20}), 1);
  // The last argument is the first of four temporary variables. 121 and -1 are refused with result
  // 0, while 100 is accepted and takes x, y, width and height. RangeErrors passes the same 121 for
  // an empty slot and the result stays untouched, so the slot is tested before the variable
  // number.
  ASSERT_EQ(Cmd("btn_get_info", {0, 3, 121}), 1);
  EXPECT_EQ(Result(), 0);
  ASSERT_EQ(Cmd("btn_get_info", {0, 3, -1}), 1);
  EXPECT_EQ(Result(), 0);
  ASSERT_EQ(Cmd("btn_get_info", {0, 3, 100}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(s->temp[100], 40);
  EXPECT_EQ(s->temp[101], 50);
  EXPECT_EQ(s->temp[102], 10);
  EXPECT_EQ(s->temp[103], 20);
  // Slide set: 33 % of 300 = 99; a product beyond 32 bits does not wrap.
  ASSERT_EQ(Cmd("btn_slide_set", {0, 3, 300, 0, 33}), 1);
  const AdvGraphic* g = ctx->buttons.groups[0].buttons[3].graphic;
  // The offset is kept both as an integer and as a float, and the command must set the two alike.
  EXPECT_EQ(g->base.off[0], 99);
  EXPECT_FLOAT_EQ(g->base.foff[0], 99.0f);
  // 100000 * 100000 is 10000000000, too big for 32 bits, but divided by 100 it is 100000000, which
  // fits. The product therefore needs a wider type; wrapped to 32 bits it would give 14100654.
  ASSERT_EQ(Cmd("btn_slide_set", {0, 3, 100000, 1, 100000}), 1);
  EXPECT_EQ(g->base.off[1], 100000000);
  // Slide get on y: pointer 7 pixels into a range of 250 with snap: result 7, stored 8.
  KivInputSetMousePos(0, 50 + 10 + 7, 0, 50 + 10 + 7);
  // The distance counts from the button's y of 50 plus half its height of 20: 67 - 60 = 7. The
  // huge offset left by the slide set above does not enter into it.
  ASSERT_EQ(Cmd("btn_slide_get", {0, 3, 250, 1, 1}), 1);
  EXPECT_EQ(Result(), 7);
  EXPECT_EQ(g->base.off[1], 8);
  // Temporary-variable out-parameters outside the table are refused.
  ASSERT_EQ(Cmd("btn_get_pos", {0, 3, 5000, -1}), 1);
  EXPECT_TRUE(Logged("temporary variable out of range 5000"));
}

// Entries 4 and 16 are both pushed in one frame and the lower number wins. The losing push is not
// kept: r41 is still 0 after the idle frames that follow.
TEST_F(ButtonTest, SystemButtonsFireOncePerFrameLowestFirst) {
  Script(R"(
  system_btn_set 4, @f1, 0
  system_btn_set 16, @esc, 0
  system_btn_set 18, @down, 1
idle:
  wait_frame
  jmp @idle
f1:
  add r40, #1
  ret
esc:
  add r41, #1
  ret
down:
  add r42, #1
  ret
)");
  Frame(0, 0);
  Frame(0, 0, 0x800u | 0x1u);  // F1 and Escape together: F1 wins
  EXPECT_EQ(R(40), 1);
  EXPECT_EQ(R(41), 0);
  // A firing starts a dead time in which further pushes are lost, as the Down pushed right after
  // Escape shows below. These 64 ms let it run out before the next input.
  for (int f = 0; f < 4; f++) Frame(0, 0);
  // A held non-arrow key blocks every entry.
  plat::ClockAdvance(16);
  // Frame() sets the held keys to 0, so a frame with held keys is built by hand, in the same
  // order.
  KivUpdateTime();
  KivInputClear();
  KivInputSetKeyPush(0x1u);
  KivInputSetKeyOn(0x1u | KIV_KEY_LBUTTON);
  AdvVmFrameStep(ctx);
  EXPECT_EQ(R(41), 0);
  for (int f = 0; f < 4; f++) Frame(0, 0);
  Frame(0, 0, 0x1u);
  EXPECT_EQ(R(41), 1);
  // During a dead time an input is lost.
  Frame(0, 0, KIV_KEY_DOWN);
  EXPECT_EQ(R(42), 0);
  for (int f = 0; f < 4; f++) Frame(0, 0);
  Frame(0, 0, KIV_KEY_DOWN);
  EXPECT_EQ(R(42), 1);
  // Release all; enabling all does not make unbound entries fire.
  ASSERT_EQ(Cmd("system_btn_release", {0xFFFF}), 1);
  ASSERT_EQ(Cmd("system_btn_enable", {0xFFFF, 1}), 1);
  for (int f = 0; f < 4; f++) Frame(0, 0);
  Frame(0, 0, 0x800u);
  // The 1 is left from the first F1 push at the start of the test.
  EXPECT_EQ(R(40), 1);
}

// ---- the save block ----------------------------------------------------------------------------

TEST_F(ButtonTest, ButtonStateRoundTrip) {
  Script(R"(
.file #00000000
.file #FFFF0000
.file #FF00FF00
  end
)");
  // This picture is given by name through a string variable and is not in the file table, so the
  // save has to carry the name itself.
  const uint32_t named = Var(2, "#FF0000FF");
  // Group 4 is left uninitialised. Group 5 gets a button but adds no bytes to the block, and must
  // still be uninitialised after the restore.
  for (int g : {0, 1, 2, 3, 5}) ASSERT_EQ(Cmd("btn_init", {g, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
  ASSERT_EQ(Cmd("btn_set_ex", {0, 0, File("#FFFF0000"), 0, 0, 0, 1, 10, 20, 0, 0, 30, 40}), 1);
  ASSERT_EQ(Cmd("btn_set_ex", {0, 127, File("#FF00FF00"), 0, 0, 0, 1, 50, 60, 0, 0, 30, 40}), 1);
  ASSERT_EQ(Cmd("btn_set_ex", {3, 7, int64_t(named), 0, 0, 0, 1, 70, 80, 0, 0, 30, 40}), 1);
  ASSERT_EQ(Cmd("btn_set_ex", {5, 1, File("#FFFF0000"), 0, 0, 0, 1, 70, 80, 0, 0, 30, 40}), 1);
  ASSERT_EQ(Cmd("btn_set_tips", {0, 127, 9}), 1);
  ASSERT_EQ(Cmd("btn_expansion", {2, 4, 1}), 1);
  AdvDisplayQueueRun(ctx);
  const std::vector<uint8_t> first = Capture(ctx);
  // Group 0: 4 + 8 + 24 + 126 empty words + 2 x 560; group 1, 2: 548 each; group 3: 548 - 4 + 592.
  EXPECT_EQ(first.size(), size_t(4 + 8 + 24 + 126 * 4 + 2 * 560) + 548 * 2 + (548 - 4 + 592));

  AdvButtonReleaseAll(ctx);
  AdvDisplayQueueRun(ctx);
  EXPECT_EQ(ctx->buttons.groups[0].buttons[0].graphic, nullptr);
  plat::ByteReader r(first.data(), first.size());
  ASSERT_TRUE(AdvButtonBlockRestore(ctx, r));
  // Comparing a second capture byte by byte also covers the saved fields that have no check of
  // their own below.
  EXPECT_EQ(Capture(ctx), first);
  EXPECT_EQ(ctx->buttons.groups[5].initialised, 0);
  EXPECT_EQ(ctx->buttons.groups[5].buttons[1].graphic, nullptr);
  EXPECT_EQ(ctx->buttons.groups[0].buttons[127].tips, 9);
  // btn_expansion(2, 4, 1) is read back by asking for its last argument, which returns the middle
  // one.
  EXPECT_EQ(AdvButtonGetRole(ctx, 2, 1), 4);
  ASSERT_NE(ctx->buttons.groups[3].buttons[7].graphic, nullptr);
  EXPECT_EQ(std::string(ctx->buttons.groups[3].buttons[7].graphic->szFileName), "#FF0000FF");

  // File.dat entry 0 cannot be told from an empty slot: it is left out with a log.
  ASSERT_EQ(Cmd("btn_set_ex", {1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 30, 40}), 1);
  lines.clear();
  // The slot is written as an empty 4-byte word, as it was before the button was set, so the size
  // does not change.
  EXPECT_EQ(Capture(ctx).size(), first.size());
  EXPECT_TRUE(Logged("btn[1][2] : picture 0 is not saved"));

  // A short block is refused as a whole.
  AdvButtonReleaseAll(ctx);
  // The cuts fall inside the first word, inside the first button's record (group 0 has 36 bytes
  // before it) and one byte before the end.
  for (size_t cut : {size_t(2), size_t(40), first.size() - 1}) {
    lines.clear();
    plat::ByteReader shortBlock(first.data(), cut);
    EXPECT_FALSE(AdvButtonBlockRestore(ctx, shortBlock)) << cut;
    EXPECT_TRUE(Logged("load error")) << cut;
    // With the last cut, groups 0 to 2 are complete in the data and still nothing may be applied:
    // the whole block has to be read before the groups are changed.
    EXPECT_EQ(ctx->buttons.groups[0].initialised, 0) << cut;
  }
}

// ---- choices ------------------------------------------------------------------------------------

// Text sprites come from the font subsystem; here a plain 20 x 10 sprite stands for each.
KivSprite* FakeText(KivRenderList* list, const char*, int32_t priority, uint32_t) {
  return KivSpriteCreate(list, 20, 10, priority);
}

struct ChoiceTest : ButtonTest {
  void SetUp() override {
    ButtonTest::SetUp();
    // The replacements are set after the base setup, so that it cannot overwrite them.
    gKiv.KivSpriteCreateText = FakeText;
    gKiv.KivSpriteHit = &::KivSpriteHit;
    gKiv.KivSpriteReleaseArray = &::KivSpriteReleaseArray;
    // Without a window the warp only moves the input's pointer.
    gKiv.KivCursorSetPos = [](int x, int y) {
      KivInputSetMousePos(x, y, x, y);
      return 1;
    };
  }
  void TearDown() override {
    // The choice's sprites are released first, while the context and the render lists they belong
    // to still exist.
    AdvSelectRelease(ctx);
    ButtonTest::TearDown();
  }
  // Items are colour fills: give each a 200 x 50 cell at its place.
  void SizeItems() {
    // Works on the built list, so a frame must have run the script up to end_select. The items are
    // 60 apart, so cells 50 high do not overlap: 100 to 149, 160 to 209 and so on.
    for (int i = 0; i < ctx->select.count; i++) {
      KivSpriteInfo info = Info(ctx->select.items[i]);
      info.cellWidth = 200;
      info.cellHeight = 50;
      KivSpriteSetInfo(ctx->select.items[i], &info);
    }
  }
  // A frame with the pushed keys; the pointer stays where it is.
  void KeyFrame(uint32_t pushed) {
    // Sets no pointer position, unlike Frame(), so a warp made in one frame still holds in the
    // next, where the hover is noticed.
    plat::ClockAdvance(16);
    KivUpdateTime();
    KivInputClear();
    KivInputSetKeyPush(pushed);
    AdvVmFrameStep(ctx);
  }
};

// Builds a list whose labels repeat a, b, c and set r50 to 1, 2 or 3. Item 4, for example, gets
// label b and y = 100 + 60 * 4 = 340. r51 counts hovers and r52 leaves. r59 is set just after
// end_select, so it stays 0 as long as a decision jumps straight to its label.
std::string ChoiceGame(int items) {
  std::string src = R"(
.file #FF202020
  select_init file:#FF202020, 0x404040, 0x00FF00, 0x0000FF
  select_set_process @hov, @lv, 0
  select 0
)";
  for (int i = 0; i < items; i++) {
    src += "  select_item \"item\", @" + std::string(1, char('a' + (i % 3))) + ", 100, " +
           std::to_string(100 + 60 * i) + ", 3, 0\n";
  }
  src += R"(  end_select
  mov r59, #1
idle:
  wait_frame
  jmp @idle
a:
  mov r50, #1
  jmp @idle
b:
  mov r50, #2
  jmp @idle
c:
  mov r50, #3
  jmp @idle
hov:
  add r51, #1
  ret
lv:
  add r52, #1
  ret
)";
  return src;
}

TEST_F(ChoiceTest, DownThenReturnDecidesTheFirstItem) {
  Script(ChoiceGame(3));
  KeyFrame(0);
  ASSERT_EQ(ctx->select.count, 3);
  EXPECT_EQ(ctx->select.shown, 1);
  EXPECT_EQ(s->messages.slot[2].value, 0);
  // Has to come before the Down key, because the pointer is warped to the centre of the cell: x =
  // 100 + 200 / 2 = 200, y = 100 + 50 / 2 = 125.
  SizeItems();
  KeyFrame(0);
  // System button entries are switched off while the choice is open, and the check after the
  // decision expects them on again.
  EXPECT_EQ(ctx->buttons.systemButtons[3].enabled, 0);
  EXPECT_EQ(ctx->buttons.systemButtons[18].enabled, 0);
  KeyFrame(KIV_KEY_DOWN);
  // No item is selected at first, so the first Down goes to item 0 and not to item 1.
  EXPECT_EQ(ctx->select.cursor, 0);
  EXPECT_EQ(KivInputGetMouseX(), 200);  // the pointer warped to item 0's centre
  EXPECT_EQ(KivInputGetMouseY(), 125);
  KeyFrame(0);
  KeyFrame(0);
  EXPECT_EQ(R(51), 1);  // the hover routine
  KeyFrame(0x4u);  // Return
  for (int f = 0; f < 3; f++) KeyFrame(0);
  EXPECT_EQ(R(50), 1);
  EXPECT_EQ(R(52), 1);  // the leave routine ran on the way
  EXPECT_EQ(R(59), 0);  // never past end_select
  EXPECT_EQ(s->messages.slot[2].value, 1);
  for (int k : {3, 17, 18}) EXPECT_EQ(ctx->buttons.systemButtons[k].enabled, 1) << k;
  EXPECT_EQ(ctx->select.items[0], nullptr);
}

TEST_F(ChoiceTest, DownStopsAtTheLastItemAndSixteenIsTheLimit) {
  Script(ChoiceGame(16));
  KeyFrame(0);
  ASSERT_EQ(ctx->select.count, 16);
  // The first press selects item 0 and the sixteenth item 15, so four presses are left over. A
  // cursor that wrapped round would end on item 3.
  for (int f = 0; f < 20; f++) {
    KeyFrame(KIV_KEY_DOWN);
    KeyFrame(0);
  }
  EXPECT_EQ(ctx->select.cursor, 15);
  // The first list is released before the next script is loaded, so the empty fields checked below
  // are the failed list's doing.
  AdvSelectRelease(ctx);

  lines.clear();
  Script(ChoiceGame(17));
  KeyFrame(0);
  EXPECT_TRUE(Logged("select命令が多すぎます。"));
  EXPECT_EQ(ctx->select.count, 0);
  EXPECT_EQ(ctx->select.items[0], nullptr);  // the built items went with the failed list
}

TEST_F(ChoiceTest, MalformedListIsRefused) {
  // Unlike the list from ChoiceGame, this one has a wait_frame between its item and end_select.
  // The item before it must not be kept.
  Script(R"(
.file #FF202020
  select_init file:#FF202020, 0, 0, 0
  select 0
  select_item "x", 0, 0, 0, 3, 0
  wait_frame
  end_select
  end
)");
  KeyFrame(0);
  EXPECT_TRUE(Logged("select命令の形式に誤りがあります。"));
  EXPECT_EQ(ctx->select.count, 0);
}

}  // namespace
