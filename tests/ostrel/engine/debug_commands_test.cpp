// Debug commands, the small commands of group 0x12 and the environment queries.
#include <gtest/gtest.h>

#include <climits>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/sysdata.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

TEST(engine, cmd_debug_printf_formats) {
  struct Case {
    const char* format;
    const char* values;
    const char* expect;
  } cases[] = {
      {"A=%d %X %s", "5, 255, 0, 0, 0, 0, 0", "A=5 000000FF "},
      {"%03d|%3x|%5d|%-3d", "7, 8, 9, 0, 0, 0, 0", "007|x|    8|3d"},
      {"%t/%f", "\"txt\", sv:0, 0, 0, 0, 0, 0", "txt/NAME"},
      {"100%", "0, 0, 0, 0, 0, 0, 0", "100"},
  };
  // %X pads to eight hex digits, %f prints a name in upper case, and a lone % at the end vanishes.
  // An unsupported form such as %3x loses its start and takes no value: the 8 goes on to %5d. Each
  // case gets a new fixture, so a line logged by an earlier case cannot satisfy a later one.
  for (const Case& c : cases) {
    ToolboxFixture f;
    std::strcpy(f.s->strings.text[0], "name");
    ASSERT_TRUE(f.Load(std::string("debug_printf \"") + c.format + "\", " + c.values + "\nend"));
    f.Run(1);
    bool found = false;
    for (const auto& l : f.lines) found = found || (l.first == 16 && l.second == c.expect);
    EXPECT_TRUE(found) << c.format;
    EXPECT_EQ(f.s->stack.count, 0);
  }
}

TEST(engine, cmd_debug_prints_pop_in_every_mode) {
  ToolboxFixture f;
  f.debug = 0;
  ASSERT_TRUE(f.Load("push #99\ndebug_printf \"%d\", 1, 2, 3, 4, 5, 6, 7\ndebug_print \"x\"\n"
                     "debug_printf_error \"e\", 0, 0, 0, 0, 0, 0, 0\nget_stack_point -> r1\nend"));
  f.Run(1);
  // Just the pushed 99 is left: with debug off the commands print nothing but still take their
  // operands.
  EXPECT_EQ(f.R(1), 1);
  EXPECT_TRUE(f.lines.empty());
  f.debug = 1;
  ASSERT_TRUE(f.Load("debug_print \"50% %d\"\ndebug_printf_trace \"t%d\", 4, 0, 0, 0, 0, 0, 0\nend"));
  f.Run(1);
  // debug_print does no formatting, so the percent signs come through as written.
  EXPECT_TRUE(f.Logged("50% %d"));
  bool trace = false;
  for (const auto& l : f.lines) trace = trace || (l.first == 10 && l.second == "t4");
  EXPECT_TRUE(trace);
  // A piece that would pass 2,046 bytes is dropped with a message.
  bool overflow = false;
  int32_t v[7] = {1, 2, 3, 4, 5, 6, 7};
  std::string out = AdvDebugFormat(f.s, (std::string(2040, 'a') + "%99999d").c_str(), v, &overflow);
  EXPECT_TRUE(overflow);
  // The number padded to 99999 places is left out whole, not cut to the 6 bytes that remained.
  EXPECT_EQ(out.size(), 2040u);
}

TEST(engine, cmd_stack_pointers_are_refused_outside_their_stacks) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load("set_stack_point 65\nset_stack_point -1\nset_stack_ebp 513\nset_stack_ebp 100\n"
                     "get_stack_ebp -> r1\nset_stack_point 0\nget_stack_size -> r2\nend"));
  f.Run(1);
  EXPECT_TRUE(f.Logged("set_stack_point : 65 outside the value stack"));
  EXPECT_TRUE(f.Logged("set_stack_point : -1 outside the value stack"));
  EXPECT_TRUE(f.Logged("set_stack_ebp : 513 outside the local stack"));
  // The refused 513 did not disturb the stack base; the valid 100 after it took effect.
  EXPECT_EQ(f.R(1), 100);
  EXPECT_EQ(f.R(2), 0);
}

TEST(engine, cmd_messagebox_and_debug_break) {
  ToolboxFixture f;
  f.sys.boxAnswer = kAdvIdNo;
  ASSERT_TRUE(f.Load("messagebox \"hello\"\nmessagebox_ex \"q\", \"cap\", 4 -> r1\npush #5\ndebug_break\nend"));
  f.Run(1);
  ASSERT_EQ(f.sys.boxes.size(), 2u);
  // A plain messagebox has no caption operand and shows "messagebox" as its caption; messagebox_ex
  // passes its own and returns the faked answer.
  EXPECT_EQ(f.sys.boxes[0], "messagebox|hello");
  EXPECT_EQ(f.sys.boxes[1], "cap|q");
  EXPECT_EQ(f.R(1), kAdvIdNo);
  EXPECT_TRUE(f.Logged("stack -- 0[5 (0x00000005)] --"));
  EXPECT_TRUE(f.Logged("btn [31] bInit=0 / bEnable=0"));
}

TEST(engine, cmd_access_flags) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load(
      ".file A.DAT\n.file B.DAT\n"
      "set_access file:B.DAT\nset_access file:B.DAT\n"
      "get_access_flags file:B.DAT, none, none, none, none, none, none, none -> r1\n"
      "update_access file:B.DAT\n"
      "get_access_flags none, none, none, none, none, none, none, file:B.DAT -> r2\n"
      "clear_access file:B.DAT\n"
      "get_access_flags file:B.DAT, none, none, none, none, none, none, none -> r3\n"
      "get_access_flags none, none, none, none, none, none, none, none -> r4\n"
      "set_access sv:0\nset_access sv:1\n"
      "get_stack_point -> r5\n"
      "end"));
  std::strcpy(f.s->strings.text[0], "other.png");
  std::strcpy(f.s->strings.text[1], "a.dat");
  f.Run(1);
  // A set file reads back as 3, then 1 after update_access and 0 after clear_access. One
  // set_access is enough for 3, as A.DAT shows below, so the repeated call changes nothing. The
  // value is the same kind whether the file stands first or last among the eight operands; it is
  // not shifted by position.
  EXPECT_EQ(f.R(1), 3);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 0);
  EXPECT_EQ(f.R(4), 0);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.entries, std::vector<std::string>{"OTHER.PNG"});  // names outside File.dat
  EXPECT_EQ(AdvFileSeenBits(f.s, 0), 3);                       // A.DAT through its name
}

TEST(engine, cmd_small_group_12_commands) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load(
      "sleep -5\nsleep 20\n"
      "get_time_ms -> r1\nget_time_10ms -> r2\n"
      "set_script_switch 7\nget_script_switch -> r3\n"
      "begin_skip\nget_begin_skip_keystate -> r4\nend_skip\nget_begin_skip_keystate -> r5\n"
      "is_debug -> r6\nset_reserved_flag 3\nis_scene_skip -> r7\n"
      "thread_push_return 40\n"
      "clear_history_point\n"
      "set_last_process 0\n"
      "get_stack_point -> r8\n"
      "end"));
  f.td->context.engine.historyPoint[1] = 9;
  f.Run(1);
  EXPECT_EQ(f.sys.sleeps, std::vector<uint32_t>{20});  // a negative time is no wait
  EXPECT_EQ(f.R(1), 5000);
  EXPECT_EQ(f.R(2), 100);
  // The switch was set to 7 but reads back as 1.
  EXPECT_EQ(f.R(3), 1);
  EXPECT_EQ(f.R(4), 0);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.R(6), 1);
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.s->threadReturns.count, 1);
  EXPECT_EQ(f.s->thread.labelOffset, 40u);
  EXPECT_EQ(f.td->context.engine.historyPoint[1], 0);
  EXPECT_EQ(f.R(8), 0);
  // The key state inside a stretch does not survive its end.
  ASSERT_TRUE(f.Load("get_begin_skip_keystate -> r1\nend_skip\nget_begin_skip_keystate -> r2\nend"));
  // The skip state is planted by hand after Load, as if the script were already inside a stretch
  // with key bits 8 recorded.
  f.s->skip.beginSkip = 1;
  f.s->skip.beginSkipKeys = 8;
  f.Run(1);
  EXPECT_EQ(f.R(1), 8);
  EXPECT_EQ(f.R(2), 0);
}

TEST(engine, cmd_caption_yields_and_reset_return) {
  ToolboxFixture f;
  static std::vector<std::string> captions;
  captions.clear();
  // The lambda captures nothing, so the list it fills has to be static, and is cleared first
  // because a static outlives the test.
  AdvToolboxHook().setCaption = [](const char* c) { captions.push_back(c); };
  ASSERT_TRUE(f.Load("set_window_caption none\nmov r1, #1\nset_window_caption \"title\"\nmov r2, #1\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);  // each caption command ends the slice, with or without a text
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(2), 0);
  f.Run(1);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(captions, std::vector<std::string>{"title"});

  // Without a choice on screen: no message is posted.
  f.s->latch.armed = 1;
  ASSERT_TRUE(f.Load("reset_return\nend"));
  f.Run(1);
  EXPECT_EQ(f.s->latch.armed, 0);
  EXPECT_EQ(f.s->latch.reporting, 1);
  EXPECT_EQ(f.s->messages.anyPending, 0);
  // With one: buttons 3, 17, 18 enabled, the dead time, message 2 with value 1.
  static int released;
  released = 0;
  // gKiv is shared by the whole program, so the real entry is kept here and put back at the end.
  const auto keepRelease = gKiv.KivSpriteReleaseArray;
  gKiv.KivSpriteReleaseArray = [](KivRenderList*, KivSprite** sprites, int32_t n) {
    for (int32_t i = 0; i < n; i++) released += sprites[i] != nullptr;
    return 1;
  };
  // The sprite is a mere address: the replacement release function compares it with null and never
  // reads through it.
  KivSprite* const item = reinterpret_cast<KivSprite*>(&released);
  f.td->context.select.count = 1;
  f.td->context.select.items[0] = item;
  ASSERT_TRUE(f.Load("reset_return\nend"));
  f.Run(1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(f.td->context.select.items[0], nullptr);
  EXPECT_EQ(f.s->messages.slot[2].pending, 1);
  EXPECT_EQ(f.s->messages.slot[2].value, 1);
  EXPECT_EQ(f.td->context.buttons.systemButtons[17].enabled, 1);
  EXPECT_EQ(f.td->context.buttons.deadTimeLength, 100u);
  gKiv.KivSpriteReleaseArray = keepRelease;
  // Clears the caption hook, which would otherwise go on filling this test's list.
  AdvToolboxHook() = AdvToolboxHooks{};
}

TEST(engine, cmd_environment_queries) {
  ToolboxFixture f;
  // With the bindings cleared and Kiv3DIs answering 0, the texture and display queries below must
  // give 0.
  AdvKivUnbind();
  gKiv.Kiv3DIs = [] { return 0; };
  ASSERT_TRUE(f.Load(
      "get_memory_status 1, -1 -> r1\n"
      "get_memory_status 1, 9 -> r2\n"
      "get_memory_status 0, -1 -> r3\n"
      "get_memory_status 2, 4096 -> r4\n"
      "get_disk_free_space 1, 10 -> r5\n"
      "get_os_version 9 -> r6\nget_os_version 2 -> r7\nget_os_version 8 -> r8\n"
      "get_max_texture_width -> r9\nget_display_mode 0, 0 -> r10\nget_texture_memory -> r11\n"
      "gesture_call_set 2, 8 -> r12\ngesture_call_reset 8 -> r13\ngesture_call_set 4, 8 -> r14\n"
      "is_network -> r15\nis_touch -> r16\n"
      "end"));
  // A value other than 0 is planted so that the 0 found later proves the command wrote there.
  f.s->temp[9] = 55;
  f.Run(1);
  EXPECT_EQ(f.R(1), 16384);
  EXPECT_EQ(f.s->temp[9], 0);
  EXPECT_EQ(f.R(3), 0);  // the load percentage through the MiB shift, as scripts know it
  // A temp index out of range is logged and not written, yet the amount is still returned.
  EXPECT_EQ(f.R(4), 8192);
  EXPECT_TRUE(f.Logged("get_memory_status : temp variable out of range 4096"));
  EXPECT_EQ(f.R(5), 200);
  EXPECT_EQ(f.R(6), 0);
  EXPECT_EQ(f.R(7), 9200);
  EXPECT_EQ(f.R(8), 0);
  EXPECT_EQ(f.R(9), 0);
  EXPECT_EQ(f.R(10), 0);
  EXPECT_EQ(f.R(11), 0);
  EXPECT_EQ(f.R(12), 0);
  EXPECT_TRUE(f.Logged("gesture_call_set : 未定義コード[2]"));
  // An unknown gesture code gives 0 and a log line for both set and reset; code 4 is known, so
  // setting it gives 1.
  EXPECT_EQ(f.R(13), 0);
  EXPECT_TRUE(f.Logged("gesture_call_reset : 未定義コード[8]"));
  EXPECT_EQ(f.R(14), 1);
  EXPECT_EQ(f.R(15), 0);
  EXPECT_EQ(f.R(16), 0);
  AdvKivUnbind();
}

TEST(engine, cmd_texture_limits_come_from_the_running_3d_back_end) {
  ToolboxFixture f;
  AdvKivUnbind();
  gKiv.Kiv3DIs = [] { return 8; };
  gKiv.KivGetMaxTextureSize = [] { return 16384; };
  ASSERT_TRUE(f.Load("get_max_texture_width -> r1\nget_max_texture_height -> r2\nend"));
  f.Run(1);
  // The back end reports a single size, which serves as both width and height.
  EXPECT_EQ(f.R(1), 16384);
  EXPECT_EQ(f.R(2), 16384);
  AdvKivUnbind();
}

TEST(engine, cmd_gesture_hook_jumps_when_bound) {
  ToolboxFixture f;
  // 28 bytes of call, 4 of end: the handler at offset 32 from the label origin.
  ASSERT_TRUE(f.Load("gesture_call_set 4, 32 -> r1\nend\nmov r2, #1\nend"));
  f.Run(1);
  uint8_t rec[48] = {};
  rec[8] = 4;  // pan
  rec[16] = 10;
  uint32_t pc = f.s->vm.pc;
  // The hook works like a call: it saves the interrupted pc on the return stack and moves to the
  // handler's label offset, so a return can resume the script.
  AdvGestureHook(f.s, rec);
  EXPECT_EQ(f.s->vm.pc, ADV_LABEL_ORIGIN + 32);
  EXPECT_EQ(f.s->returns.count, 1);
  EXPECT_EQ(f.s->returns.entries[0].pc, pc);
  ASSERT_TRUE(f.Load("gesture_call_reset 4\nget_gesture_info 1 -> r1\nend"));
  f.Run(1);
  // The 10 put at byte 16 of the record is still readable after another script is loaded.
  EXPECT_EQ(f.R(1), 10);
  pc = f.s->vm.pc;
  AdvGestureHook(f.s, rec);
  // After gesture_call_reset the same record no longer moves the pc.
  EXPECT_EQ(f.s->vm.pc, pc);
}

}  // namespace
