// System commands of group 0x09: skip and auto modes, the memory stack and return list, keys and
// pad, out-parameters, date and time.
#include <gtest/gtest.h>

#include <climits>

#include "ostrel/engine/kiv_binding.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// A stand-in for the library's button group of group 2.
KivButtonGroup* const kGroup77 = reinterpret_cast<KivButtonGroup*>(uintptr_t(77));

// One KivButtonSetPos call as the fake received it, kept so that a test can check how many buttons
// were changed, in which group and to which cell.
struct ButtonCall {
  KivButtonGroup* group;
  KivSprite* sprite;
  int cell;
};
// The fakes capture nothing, so what they record or answer lives at namespace scope, and SetUp
// resets it for each test.
std::vector<ButtonCall> gButtonCalls;
std::vector<int> gIcons;
int gActive = 1;

// The pointer is a made-up value to be passed along and must never be dereferenced.
KivSprite* FakeIcon(AdvContext*, int, int) { return reinterpret_cast<KivSprite*>(uintptr_t(0x1234)); }

struct SystemTest : ::testing::Test {
  ToolboxFixture f;
  void SetUp() override {
    // Unbinding first means that only the functions set below exist; any other library call in
    // these tests meets a missing export.
    AdvKivUnbind();
    gButtonCalls.clear();
    gIcons.clear();
    gActive = 1;
    gKiv.KivButtonSetPos = [](KivButtonGroup* g, KivSprite* sp, int32_t cell) {
      gButtonCalls.push_back({g, sp, cell});
      return 1;
    };
    gKiv.IsActive = [] { return gActive; };
    gKiv.KivInputGetMouseX = [] { return int32_t(111); };
    gKiv.KivInputGetMouseY = [] { return int32_t(222); };
    AdvToolboxHook().textSelectIcon = [](AdvContext*, int icon) { gIcons.push_back(icon); };
    AdvToolboxHook().buttonIcon = FakeIcon;
  }
  // The hooks and library bindings are global, so they are put back here or they would reach into
  // the next test.
  void TearDown() override {
    AdvToolboxHook() = AdvToolboxHooks{};
    AdvKivUnbind();
  }
};

TEST_F(SystemTest, auto_time_is_clamped) {
  // A value outside 0 to 100 becomes 100 on either side, not the nearest bound: -5 gives 100 and
  // not 0.
  for (auto [in, out] : {std::pair{-5, 100}, {101, 100}, {0, 0}, {100, 100}, {37, 37}, {INT_MIN, 100}}) {
    ASSERT_TRUE(f.Load("auto_set_time " + std::to_string(in) + "\nauto_get_time -> r1\nend"));
    f.Run(1);
    EXPECT_EQ(f.R(1), out) << in;
    EXPECT_EQ(f.td->system.autoSpeed, out);
  }
}

TEST_F(SystemTest, skip_on_unread_text_is_refused) {
  f.td->context.textWindow.boundGroup = 2;
  AdvButtonGroup& group = f.td->context.buttons.groups[2];
  group.handle = kGroup77;
  group.skipButton = 4;
  group.autoButton = 5;
  // Both skipUnread and alreadyRead are still 0, so the request is refused: the mode stays 0,
  // message slot 1 is posted with value 0, and no button is touched.
  ASSERT_TRUE(f.Load("skip_set 1\nend"));
  f.Run(1);
  EXPECT_EQ(f.s->skip.skipMode, 0);
  EXPECT_EQ(f.s->messages.slot[1].pending, 1);
  EXPECT_EQ(f.s->messages.slot[1].value, 0);
  EXPECT_TRUE(f.Logged("cancel skip_set"));
  EXPECT_TRUE(gButtonCalls.empty());

  // Allowing skip on unread text lets the same command through. Skip and auto then each move one
  // button and set one icon, 1 for skip and 2 for auto.
  f.td->system.skipUnread = 1;
  ASSERT_TRUE(f.Load("skip_set 1\nskip_is -> r1\nauto_set 1\nauto_is -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(2), 1);
  ASSERT_EQ(gButtonCalls.size(), 2u);
  EXPECT_EQ(gButtonCalls[0].group, kGroup77);
  EXPECT_EQ(gButtonCalls[0].cell, 3);
  EXPECT_EQ(gIcons, (std::vector<int>{1, 2}));

  // No group: the flag and icon still change; an unknown group number is refused with a log.
  f.td->context.textWindow.boundGroup = 0xFFFF;
  f.td->system.skipUnread = 0;
  // Text already read is the second way to permit skipping, tested here with skipUnread switched
  // off again.
  f.td->context.textWindow.alreadyRead = 1;
  // Skip is turned off first so that the mode checked below comes from the second command.
  ASSERT_TRUE(f.Load("skip_set 0\nskip_set 1\nend"));
  f.Run(1);
  EXPECT_EQ(f.s->skip.skipMode, 1);
  EXPECT_TRUE(f.Logged("not skip button"));
  f.td->context.textWindow.boundGroup = 40;
  ASSERT_TRUE(f.Load("auto_set 0\nend"));
  f.Run(1);
  EXPECT_TRUE(f.Logged("auto_set : button group out of range 40"));
}

TEST_F(SystemTest, memory_stack_frames) {
  std::string src;
  // There are 32 frames, so the pushes save 1 to 32 in t[0] and the 33rd is refused.
  for (int k = 0; k < 33; k++) src += "mov t[r0+0], #" + std::to_string(k + 1) + "\npush_memory_stack\n";
  for (int k = 0; k < 33; k++) src += "pop_memory_stack\nmov t[r0+" + std::to_string(300 + k) + "], t[r0+0]\n";
  src += "end";
  ASSERT_TRUE(f.Load(src));
  f.Run(1);
  EXPECT_TRUE(f.Logged("push memory stack over"));
  EXPECT_TRUE(f.Logged("pop memory stack none"));
  // Pops come back in reverse: the first restores 32 into t[300], the 32nd restores 1 into t[331],
  // and the 33rd finds nothing.
  for (int k = 0; k < 32; k++) EXPECT_EQ(f.s->temp[300 + k], 32 - k) << k;
  // A popped frame is left zeroed.
  for (int k = 0; k < 32; k++) EXPECT_EQ(f.s->memoryStack.frames[k][0], 0);
}

TEST_F(SystemTest, return_list_commands) {
  // lpop 0 removes one entry but adds nothing to returnFrames, and label 0 stands for the script's
  // origin.
  ASSERT_TRUE(f.Load("lpush 0\nlpush 0\nlsize -> r1\nlpop 0\nlsize -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 2);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.s->returns.entries[0].pc, ADV_LABEL_ORIGIN);
  EXPECT_EQ(f.s->returnFrames, 0);

  // Load has dropped the entry left by the run before, so there are exactly two. lpop 3 takes
  // both, counts 2 frames and logs the missing third.
  ASSERT_TRUE(f.Load("lpush 0\nlpush 0\nlpop 3\nend"));
  f.Run(1);
  EXPECT_EQ(f.s->returns.count, 0);
  EXPECT_EQ(f.s->returnFrames, 2);
  EXPECT_TRUE(f.Logged("error : lpop non stack"));

  ASSERT_TRUE(f.Load("lpush 0\nlpop -5\nlsize -> r1\nlpop 0x80000000\nlpush 999\nlsize -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);           // a negative count pops nothing
  EXPECT_EQ(f.s->returnFrames, 0);  // and leaves no negative frame count
  EXPECT_EQ(f.R(2), 1);           // a label out of range pushes nothing
}

TEST_F(SystemTest, out_parameters_are_checked) {
  f.s->temp[7] = 0;
  // A bad index loses only its own value. get_date 0, -1, 4095 still stores the year in t[0] and
  // the day in t[4095], the highest valid index.
  ASSERT_TRUE(f.Load("get_mouse_pos -1, 7\nget_mouse_pos 4096, 5000\nget_date 0, -1, 4095\n"
                     "get_monitor_size 10, 11\nget_window_pos -1, 0x80000000\nend"));
  f.Run(1);
  EXPECT_EQ(f.s->temp[7], 222);
  EXPECT_TRUE(f.Logged("get_mouse_pos : temp variable out of range 4096"));
  EXPECT_EQ(f.s->temp[0], 2024);
  EXPECT_EQ(f.s->temp[4095], 7);
  EXPECT_TRUE(f.Logged("get_date : temp variable out of range -1"));
  EXPECT_EQ(f.s->temp[10], 1920);
  EXPECT_EQ(f.s->temp[11], 1080);
  EXPECT_TRUE(f.Logged("get_window_pos : temp variable out of range -2147483648"));
}

TEST_F(SystemTest, date_and_time_numbers) {
  ASSERT_TRUE(f.Load("get_time_number -> r1\nget_date_number -> r2\nend"));
  f.Run(1);
  // The parts are packed as decimal digits: 13 hours, 05 minutes, 09 seconds and 250 milliseconds,
  // and below it 2024, 03 and 07.
  EXPECT_EQ(f.R(1), 130509250);
  EXPECT_EQ(f.R(2), 20240307);
}

TEST_F(SystemTest, async_keys_and_pad_polling) {
  ASSERT_TRUE(f.Load("get_async_key 0xC3 -> r1\nget_async_key 0xC3 -> r2\nget_async_key 0x41 -> r3\n"
                     "get_async_key 300 -> r4\nget_async_key -1 -> r5\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), 0);
  EXPECT_EQ(f.sys.padPolls, 1);  // no second poll within 2 s
  EXPECT_EQ(f.R(3), 1);          // the keyboard regardless of the pad
  EXPECT_EQ(f.R(4), 0);
  EXPECT_EQ(f.R(5), 0);

  // One millisecond short of the 2 s wait, the pad that is now present goes unnoticed and no poll
  // is made.
  f.sys.steadyNs += int64_t(1999) * 1000000;
  f.sys.padPresent = true;
  f.sys.pad.buttons = KIV_PAD_A;
  ASSERT_TRUE(f.Load("get_async_key 0xC3 -> r1\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.sys.padPolls, 1);
  // This completes the 2,000 ms, so the next query polls and finds the pad. The two queries bring
  // the total from 1 to 3.
  f.sys.steadyNs += int64_t(1) * 1000000;
  ASSERT_TRUE(f.Load("get_async_key 0xC3 -> r1\nget_async_key 0xC4 -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(2), 0);
  EXPECT_EQ(f.sys.padPolls, 3);  // a pad answered: every query polls

  // While the program is not active, pad and keyboard both answer 0, although the same keys gave 1
  // before.
  gActive = 0;
  ASSERT_TRUE(f.Load("get_async_key 0xC3 -> r1\nget_async_key 0x41 -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), 0);
}

TEST(engine, cmd_pad_key_mapping) {
  KivPadState p{};
  // The far end of a 16-bit axis, which has no positive counterpart in 16 bits; code 212 must
  // still report it as pushed.
  p.thumbLY = -32768;
  // This and the 8690 below lie one above the usual XInput dead zones of 7,849 and 8,689, so both
  // sticks count as pushed.
  p.thumbLX = 7850;
  p.thumbRY = 8690;
  // The two triggers sit on either side of the threshold: 30 counts as pressed (code 202) and 29
  // does not (code 201).
  p.rightTrigger = 30;
  p.leftTrigger = 29;
  p.buttons = KIV_PAD_START | KIV_PAD_DPAD_LEFT | KIV_PAD_RIGHT_SHOULDER;
  struct Case {
    int vk, expect;
  } cases[] = {{211, 0}, {212, 1}, {213, 1}, {214, 0}, {215, 1}, {216, 0}, {201, 0}, {202, 1},
               {207, 1}, {205, 1}, {199, 1}, {200, 0}, {195, 0}, {194, 0}, {219, 0}};
  for (const Case& c : cases) EXPECT_EQ(AdvPadKeyState(c.vk, p), c.expect) << c.vk;
}

TEST_F(SystemTest, aspect_mode_table_and_fonts_without_the_library) {
  ASSERT_TRUE(f.Load("change_aspect_mode 4\nchange_aspect_mode -1\nset_font_size 20 -> r1\n"
                     "get_font_color 1 -> r2\nload_font \"x\"\nend"));
  // Set after Load, which resets the machine; the 0 expected below must then come from
  // set_font_size.
  f.s->regs.r[1] = 9;
  f.Run(1);
  EXPECT_TRUE(f.Logged("change_aspect_mode : mode out of range 4"));
  EXPECT_TRUE(f.Logged("change_aspect_mode : mode out of range -1"));
  EXPECT_EQ(f.R(1), 0);  // the missing export answers 0
  EXPECT_EQ(f.R(2), 0);
}

}  // namespace
