// The interpreter: instruction semantics, operands, the re-run protocol,
// ret, dispatch errors, script points, the skip word and malformed images.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "ostrel/engine/command.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// Runs small assembled scripts on a VmFixture and checks registers, stacks, log lines and the
// frame in which things happen. A parameterised suite pins instruction results through r10, and
// the Vm tests cover what spans instructions or frames: waits, return lists, script points, skip
// input, and faults that are logged while the script goes on. The usual order is Load, direct
// changes to the record, then Frame, because loading resets the machine. The wait callback and run
// context are set without naming a script, so the tests that change them put them back.
struct InstrCase {
  const char* name;
  const char* source;  // runs to `end`; r10 is checked
  int32_t expect;
};

// The edge rows pin results that plain C++ arithmetic leaves undefined or that are easy to change
// by accident. Division truncates toward zero, so -7 / 2 is -3 and -7 mod 3 is -1. A zero divisor
// leaves the destination as it was, and INT_MIN by -1 gives quotient INT_MIN and remainder 0. A
// shift count of 33 acts as 1, turning 3 into 6.
const InstrCase kInstrCases[] = {
    {"mov", "mov r10, #7", 7},
    {"add wraps at INT_MAX", "ldi r10, 0x7FFFFFFF\nadd r10, #1", INT_MIN},
    {"sub", "mov r10, #5\nsub r10, #7", -2},
    {"imul low bits", "ldi r10, 0x10000\nimul r10, r10", 0},
    {"imul signed", "mov r10, #-3\nmov r1, #7\nimul r10, r1", -21},
    {"idiv truncates", "mov r10, #-7\nidiv r10, #2", -3},
    {"idiv by zero keeps", "mov r10, #9\nidiv r10, #0", 9},
    {"idiv INT_MIN by -1", "ldi r10, 0x80000000\nidiv r10, #-1", INT_MIN},
    {"mod sign of dividend", "mov r10, #-7\nmod r10, #3", -1},
    {"mod by zero keeps", "mov r10, #9\nmod r10, #0", 9},
    {"mod INT_MIN by -1", "ldi r10, 0x80000000\nmod r10, #-1", 0},
    {"band", "mov r10, #12\nband r10, #10", 8},
    {"bor", "mov r10, #12\nbor r10, #3", 15},
    {"bxor", "mov r10, #12\nbxor r10, #10", 6},
    {"shl by 33 shifts 1", "mov r10, #3\nshl r10, #33", 6},
    {"shr arithmetic", "mov r10, #-8\nshr r10, #1", -4},
    {"eq", "mov r10, #4\neq r10, #4", 1},
    {"ne", "mov r10, #4\nne r10, #4", 0},
    {"le signed", "mov r10, #-1\nle r10, #0", 1},
    {"ge signed", "mov r10, #-1\nge r10, #0", 0},
    {"lt signed", "mov r10, #-5\nlt r10, #3", 1},
    {"gt signed", "mov r10, #-5\ngt r10, #3", 0},
    {"lor", "mov r10, #0\nlor r10, #5", 1},
    {"land", "mov r10, #2\nland r10, #0", 0},
    {"lnot zero", "mov r10, #0\nlnot r10", 1},
    {"lnot nonzero", "mov r10, #9\nlnot r10", 0},
    {"neg", "mov r10, #9\nneg r10", -9},
    {"neg INT_MIN", "ldi r10, 0x80000000\nneg r10", INT_MIN},
    {"push pop", "push #42\npop r10", 42},
    {"pop empty gives 0", "mov r10, #5\npop r10", 0},
    {"jz taken", "mov r1, #0\nmov r10, #1\njz @skip, r1\nmov r10, #2\nskip: nop", 1},
    {"jz falls through after both words", "mov r1, #1\nmov r10, #1\njz @skip, r1\nmov r10, #2\nskip: nop", 2},
    {"jmp", "mov r10, #1\njmp @over\nmov r10, #2\nover: nop", 1},
    {"jmp label 0 goes to 12", "add r1, #1\nmov r10, r1\nlt r10, #3\njz @out, r10\njmp #0\nout: mov r10, r1", 3},
    {"gosub ret", "mov r10, #1\ngosub @sub\nadd r10, #100\nend\nsub: add r10, #10\nret", 111},
    {"ldi wide value", "ldi r10, 0x12345678", 0x12345678},
    {"ldi string variable ref", "ldi r10, sv:3", 0x10000003},
};

class Instr : public ::testing::TestWithParam<InstrCase> {};

TEST_P(Instr, LeavesTheExpectedValue) {
  VmFixture f;
  const InstrCase& c = GetParam();
  ASSERT_TRUE(f.Load(std::string(".lenient\n") + c.source + "\nend\n"));
  f.Frame();
  EXPECT_EQ(f.R(10), c.expect) << c.name;
  // A right value in r10 is not enough: the script must also have reached an end instruction
  // within this one frame.
  EXPECT_EQ(f.ended, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Core, Instr, ::testing::ValuesIn(kInstrCases), [](const auto& info) {
  std::string n;
  // Test names may hold only letters, digits and underscores, and must be unique, so two case
  // names must not differ in punctuation alone. The cast keeps a negative char away from isalnum,
  // where it would be undefined.
  for (const char* p = info.param.name; *p; p++) n += std::isalnum(uint8_t(*p)) ? *p : '_';
  return n;
});

TEST(Vm, TwoImmediatesShareTheScratchCell) {
  VmFixture f;
  // eq #a, #b compares b with b: the first operand's cell reads the second.
  ASSERT_TRUE(f.Load(".lenient\npush #0\neq #3, #4\npop r10\nend"));
  f.Frame();
  // eq is the last instruction here with an immediate operand, so the cell still holds its result.
  // With a separate cell for each operand, 3 == 4 would have given 0.
  EXPECT_EQ(f.s->scratch, 1);  // scratch = (4 == 4)
}

TEST(Vm, OperandKinds) {
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
.mem 100, 200, 0x00020000, 300, 400
  mov r1, #3
  mov u[r1], #11          ; user[3]
  mov s[r1], #12          ; system[3]
  mov t[r1], #13          ; temp[3]
  mov fb, #100            ; frame base
  mov t[r1+5], #14        ; temp[3 + 5 + 100]
  mov r0, #0
  mov r20, m[r0+1]        ; Mem cell 1 = 200
  mov r21, mm[r0+2]       ; j = bits 16-27 of cell 2 = 2 -> cell 2 itself
  mov r22, mm[r1+2]       ; cell 3 + 2 = 5? no: cell r1 + j = 3 + 2 = cell 5 (out of range)
  push #5
  push #6
  mov r23, st[0]
  enter #2                ; locals: 6, 5; pushes lsp 2
  mov r24, l[1]           ; slot lsp-1 = 1 -> 5
  mov r25, l[2]           ; slot 0 -> 6
  end
)"));
  f.Frame();
  EXPECT_EQ(f.s->user[3], 11);
  EXPECT_EQ(f.s->system[3], 12);
  EXPECT_EQ(f.s->temp[3], 13);
  EXPECT_EQ(f.s->temp[108], 14);
  EXPECT_EQ(f.R(20), 200);
  EXPECT_EQ(f.R(21), 0x00020000);
  EXPECT_EQ(f.R(22), 0);  // the dummy cell
  EXPECT_TRUE(f.Logged("operand out of range"));
  // st[n] counts from the bottom of the stack, so st[0] is the 5 that was pushed first.
  EXPECT_EQ(f.R(23), 5);
  // enter #2 moved both values off the stack, 6 into slot 0 and then 5 into slot 1, and set the
  // local pointer to 2. l[n] reads slot pointer - n: l[1] is slot 1 and l[2] is slot 0. The 2 that
  // enter pushed is then the only value left on the stack.
  EXPECT_EQ(f.R(24), 5);
  EXPECT_EQ(f.R(25), 6);
  EXPECT_EQ(f.s->local.pointer, 2);
  EXPECT_EQ(f.s->stack.count, 1);
  EXPECT_EQ(f.s->stack.slots[0], 2);
}

TEST(Vm, OutOfRangeOperandsHitTheDummyCell) {
  const char* cases[] = {
      "mov op:0x40000100, #1",  // register 256
      "mov r1, #5000\nmov u[r1], #1",
      "mov r1, #-1\nmov s[r1], #1",
      "mov r1, #4095\nmov fb, #10\nmov t[r1+1], #1",
      "mov st[64], #1",
      "mov l[1], #1",          // lsp 0: slot -1
      "mov r1, #0\nmov m[r1+9], #1",  // no Mem.dat cells
      "lnot 300",
      "neg 0x100FF",
      "call_command get_thread, 999",
  };
  for (const char* c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(".lenient\n") + c + "\nmov r10, #77\nend\n")) << c;
    f.Frame();
    // The instruction after the fault still runs, so a bad operand costs its own instruction and
    // not the script.
    EXPECT_EQ(f.R(10), 77) << c;
    EXPECT_TRUE(f.Logged("out of range")) << c;
    // Looks for writes that landed in a real register, such as register 256 wrapping round to r0.
    // r1 is left out because cases load an index into it, and r10 because it holds the 77.
    for (int k = 0; k < 255; k++) {
      if (k != 10 && k != 1) {
        EXPECT_EQ(f.R(k), 0) << c << " r" << k;
      }
    }
  }
}

TEST(Vm, WaitingCommandReRunsWithoutRePopping) {
  VmFixture f;
  // wait 48 ms, not skippable: starts in frame 1, holds in frames 2-3, ends
  // in frame 4 (time 1000, 1016, 1032, 1048).
  ASSERT_TRUE(f.Load("push #99\nwait 48, 0\nadd r10, #1\nwait_frame\nadd r10, #1\nend"));
  f.Frame();
  // 99 lies below the wait's two arguments as a sentinel. The command takes its arguments on the
  // first run only; if a later run popped again, it would eat the 99.
  EXPECT_EQ(f.s->stack.count, 1);
  EXPECT_EQ(f.R(10), 0);
  f.Frame();
  f.Frame();
  EXPECT_EQ(f.R(10), 0);
  EXPECT_EQ(f.s->stack.count, 1);
  f.Frame();
  EXPECT_EQ(f.R(10), 0);  // ended; a wait yields even when it ends
  f.Frame();
  EXPECT_EQ(f.R(10), 1);  // then wait_frame yields
  f.Frame();
  EXPECT_EQ(f.R(10), 2);
  EXPECT_EQ(f.s->stack.count, 1);
  EXPECT_EQ(f.s->stack.slots[0], 99);
  // The command runs in four frames but leaves a single trace line.
  EXPECT_EQ(f.CountLogged("wait 48, 0"), 1);
}

TEST(Vm, SkippingIgnoresYieldAndDoesNotRewind) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait 5000, 0\nwait_frame\nwait_click_no_anim 100\nmov r10, #1\nend"));
  // Without the skip, the first wait alone would hold for over 300 frames of 16 ms. With it, all
  // three waiting commands are passed in one frame, and the empty stack checked below shows that
  // their arguments were still taken.
  f.s->skip.sceneSkip = 1;
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.ended, 1);
  EXPECT_EQ(f.s->stack.count, 0);
}

TEST(Vm, RetKinds) {
  struct Case {
    int32_t kind;
    // A yielding kind ends the frame at the return, before the code at back runs, so r11 stays 0;
    // kind 0 runs on and sets it.
    bool yields;
    int threadDelta;
  } cases[] = {{0, false, 0}, {1, true, 0}, {2, true, 0}, {3, true, -1}};
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load("ret\nmov r10, #1\nback: mov r11, #1\nend"));
    // Starts at 1 so that the drop made by kind 3 can be seen.
    f.s->thread.running = 1;
    // ret takes 4 bytes and mov takes 12, so back lies 16 bytes after the entry. r10 staying 0
    // shows that the mov in between was jumped over.
    uint32_t back = f.s->vm.entryPc + 16;
    ASSERT_TRUE(AdvReturnPush(f.s.get(), ADV_TAG_RETURN, back, c.kind));
    f.Frame();
    EXPECT_EQ(f.R(10), 0) << c.kind;
    EXPECT_EQ(f.R(11), c.yields ? 0 : 1) << c.kind;
    EXPECT_EQ(f.s->thread.running, 1 + c.threadDelta) << c.kind;
  }
}

TEST(Vm, RetPrefersThreadFramesAndRestartsOnEmptyList) {
  VmFixture f;
  ASSERT_TRUE(f.Load("add r10, #1\nwait_frame\nret\nend"));
  // Both entries lead to 12, the first instruction, so each return that succeeds sends the script
  // round again and adds 1 to r10. They sit in separate lists, and the thread list is asked first.
  AdvReturnPush(f.s.get(), ADV_TAG_RETURN, 12, 0);
  AdvReturnPush(f.s.get(), ADV_TAG_THREAD_RETURN, 12, 0);
  f.Frame();  // add, wait_frame
  f.Frame();  // ret pops the thread frame first and yields
  EXPECT_EQ(f.s->threadReturns.count, 0);
  EXPECT_EQ(f.s->returns.count, 1);
  // Still 1: a thread return ends the frame even though its entry has kind 0, while the same kind
  // in the ordinary list runs on, as the later frames show.
  EXPECT_EQ(f.R(10), 1);
  f.Frame();  // add, wait_frame
  f.Frame();  // ret pops the kind-0 entry and runs on: add, wait_frame
  EXPECT_EQ(f.R(10), 3);
  EXPECT_EQ(f.resets, 0);
  f.Frame();  // ret finds nothing: reset and restart at the entry pc, which ends the frame
  EXPECT_EQ(f.resets, 1);
  EXPECT_EQ(f.restarts, 1);
  EXPECT_TRUE(f.Logged("戻り先がないので始めから開始します c"));
  // The reset cleared the registers, and nothing after the restart ran in this frame, or the first
  // add would have made this 1.
  EXPECT_EQ(f.R(10), 0);
  EXPECT_EQ(f.s->vm.pc, f.s->vm.entryPc);
  f.Frame();  // the next frame runs from the entry
  EXPECT_EQ(f.R(10), 1);
}

// A script that only restarts lets one frame pass per restart, and is stopped as an error after
// the bound of restarts in a row with no command between them; a command between two restarts
// starts the count again.
TEST(Vm, RestartsEndTheFrameAndEndlessOnesStopTheScript) {
  struct Case {
    const char* name;
    const char* source;
    int frames;
    // Whether the last frame must leave a message in stopError: the 100th restart in a row does,
    // the 99th does not. Core instructions do not break the row, but get_script_thread_id is a
    // command and does.
    bool stopped;
  } cases[] = {{"ret alone", "ret", 100, true},
               {"core instructions only", "mov r10, #1\nadd r10, #2\nret", 100, true},
               {"one frame short of the bound", "ret", 99, false},
               {"a command between", "get_script_thread_id -> r11\nret", 300, false}};
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(c.source)) << c.name;
    for (int k = 0; k < c.frames; k++) {
      f.Frame();
      ASSERT_EQ(f.restarts, k + 1) << c.name << ": one restart per frame";
    }
    EXPECT_EQ(f.s->stopError[0] != '\0', c.stopped) << c.name;
    if (c.stopped) {
      // The bracket holds 12, the entry pc, even in the case whose ret lies at 36, because the
      // restart has already moved the pc back.
      EXPECT_STREQ(f.s->stopError,
                   "[12]the script restarted 100 times in a row without running a command: script stopped")
          << c.name;
    }
  }
}

TEST(Vm, RunawaySliceIsCut) {
  VmFixture f;
  ASSERT_TRUE(f.Load("top: add r10, #1\njmp @top"));
  // The limit counts instructions, and the loop has two, so 1000 of them make 500 additions.
  f.s->sliceLimit = 1000;
  f.Frame();
  EXPECT_EQ(f.R(10), 500);
  EXPECT_TRUE(f.Logged("slice limit reached"));
}

TEST(Vm, RetPopsReturnFramePairs) {
  VmFixture f;
  ASSERT_TRUE(f.Load("gosub @sub\nend\nsub: push #7\npush #3\nret"));
  // With a frame counted here, ret takes two values from the value stack before it goes back. The
  // subroutine pushes them in the order local pointer, frame base, so they come off the other way
  // round.
  f.s->returnFrames = 1;
  f.Frame();
  // First pop is the frame base (3), then the local stack pointer (7).
  EXPECT_EQ(f.s->local.frameBase, 3);
  EXPECT_EQ(f.s->local.pointer, 7);
  EXPECT_EQ(f.s->returnFrames, 0);
  // The end after the gosub ran, so popping the pair did not disturb the return address.
  EXPECT_EQ(f.ended, 1);
}

TEST(Vm, DispatchErrors) {
  const char* cases[] = {
      "call_command 0x180000, 1",  // group past 0x17
      "call_command 0x000001, 1",  // group 0
      "call_command 0x010001, 1",  // group 1 is not dispatched
      "call_command 0x12000A, 1",  // a gap of group 0x12
      "call_command 0x070020, 1",  // past the group's array
      ".word 0x00010000",          // index 0
      ".word 0x00010022",          // past the instructions
  };
  for (const char* c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(".lenient\n") + c + "\nmov r10, #1\nend"));
    f.Frame();
    EXPECT_TRUE(f.Logged("内部エラー code")) << c;
    // The error is logged and the script goes on with the next instruction.
    EXPECT_EQ(f.R(10), 1) << c;
  }
  VmFixture g;
  ASSERT_TRUE(g.Load(".lenient\n.word 0x00020001\nmov r10, #1\nend"));
  g.Frame();
  // The bracket shows the pc after the bad word: it sits at 12 and is 4 bytes long, hence 16.
  EXPECT_TRUE(g.Logged("[16]内部コマンドエラー1 code = [0x00020001]"));
  EXPECT_EQ(g.R(10), 1);
}

// Every command has its handler now; the placeholder that a table row without one would get is
// run in place of a row's handler.
TEST(Vm, NotImplementedCommandPopsItsArguments) {
  VmFixture f;
  ASSERT_TRUE(f.Load("end"));
  const AdvCommandInfo* info = AdvCommandFindName("sp_boxblur");
  ASSERT_NE(info, nullptr);
  // The handler is replaced in a copy, so the shared command table stays as it is for other tests.
  AdvCommandInfo row = *info;
  row.pops = ADV_POPS_ARGS;
  row.handler = AdvCmdNotImplemented;
  // The first 5 is a sentinel below six arguments. Popping too many would remove it and popping
  // too few would leave more than one value, so the two stack checks below pin the exact number.
  for (int32_t v : {5, 1, 2, 3, 4, 5, 6}) AdvStackPush(f.s.get(), v);
  // The command is run directly and not through the run loop, so the current code has to be set by
  // hand.
  f.s->vm.currentCode = info->code;
  EXPECT_EQ(AdvCommandRun(reinterpret_cast<AdvContext*>(f.s.get()), &row), 1);
  EXPECT_EQ(f.s->stack.count, 1);
  EXPECT_EQ(f.s->stack.slots[0], 5);
  EXPECT_TRUE(f.Logged("not implemented sp_boxblur"));
  EXPECT_FALSE(f.Logged("not stack"));
}

TEST(Vm, HaltsAtTheTopScriptPointUntilPopped) {
  VmFixture f;
  ASSERT_TRUE(f.Load("wait_click 50\nadd r10, #1\nend"));
  f.Frame();
  EXPECT_EQ(f.s->vm.pointCount, 1);
  EXPECT_EQ(f.s->window.waitLimit, 50);
  EXPECT_EQ(f.s->window.mode & 0x4, 0x4);
  f.Frames(3);
  EXPECT_EQ(f.R(10), 0);
  // While the point stays pushed, frames pass without reaching the add; removing it lets the next
  // frame go on.
  AdvScriptPointPop(f.s.get());
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
}

TEST(Vm, ScriptPointLimits) {
  VmFixture f;
  ASSERT_TRUE(f.Load("end"));
  for (int k = 0; k < 32; k++) EXPECT_GE(AdvScriptPointPush(f.s.get()), 0);
  // The list holds 32 points. A push beyond that returns -1, logs a line and leaves the count
  // alone.
  EXPECT_EQ(AdvScriptPointPush(f.s.get()), -1);
  EXPECT_TRUE(f.Logged("script point push stack over"));
  EXPECT_EQ(f.s->vm.pointCount, 32);
  f.s->skip.sceneSkip = 1;
  // During a scene skip, a pop returns 0 and removes nothing; the count is still 32 afterwards.
  EXPECT_EQ(AdvScriptPointPop(f.s.get()), 0);
  EXPECT_EQ(f.s->vm.pointCount, 32);
  f.s->skip.sceneSkip = 0;
  for (int k = 0; k < 32; k++) AdvScriptPointPop(f.s.get());
  // The loop has emptied the list, so this extra pop finds nothing and only logs.
  AdvScriptPointPop(f.s.get());
  EXPECT_TRUE(f.Logged("script point pop stack none"));
}

TEST(Vm, SkipWordComposition) {
  struct Case {
    const char* name;
    // release chooses which mouse edge counts as a click: keyPush when 0, keyPull when 1.
    int scene, history, skipMode, release;
    // Only the low 16 bits count, taken as signed: 0x18000 becomes 0x8000, which is negative, so
    // it acts like the wheel turned away and gives 0.
    int32_t wheel;
    uint32_t pull, push, on;
    // Scene and history skip set all bits but one: 0xFFFFFFDF lacks 0x20 and 0xFFFFFFEF lacks
    // 0x10. The other rows give single bits or nothing.
    uint32_t expect;
  } cases[] = {
      {"scene", 1, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFDF},
      {"history", 0, 1, 0, 0, 0, 0, 0, 0, 0xFFFFFFEF},
      {"idle", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"skip mode", 0, 0, 1, 0, 0, 0, 0, 0, 0x1},
      {"wheel toward user", 0, 0, 0, 0, 1, 0, 0, 0, 0x8},
      {"wheel away", 0, 0, 0, 0, -1, 0, 0, 0, 0},
      {"wheel 16-bit sign", 0, 0, 0, 0, 0x18000, 0, 0, 0, 0},
      {"push click", 0, 0, 0, 0, 0, 0, 0x2, 0, 0x8},
      {"push ignored on release mode", 0, 0, 0, 1, 0, 0, 0x2, 0, 0},
      {"pull on release mode", 0, 0, 0, 1, 0, 0x800000, 0, 0, 0x8},
      {"alt suppresses", 0, 0, 0, 0, 0, 0, 0x4, 0x20, 0},
      {"ctrl", 0, 0, 0, 0, 0, 0, 0, 0x8, 0x4},
  };
  for (const Case& c : cases) {
    VmFixture f;
    f.s->skip.sceneSkip = c.scene;
    f.s->skip.historySkip = c.history;
    f.s->skip.skipMode = c.skipMode;
    f.s->skip.buttonRelease = c.release;
    f.input = AdvFrameInput{c.wheel, c.pull, c.push, c.on};
    // The skip word is built from latched input, so the latch has to follow the change to f.input.
    // No script is loaded, as none is needed for this.
    AdvVmLatchInput(f.s.get());
    EXPECT_EQ(AdvSkipIs(f.s.get()), c.expect) << c.name;
  }
}

TEST(Vm, ClickLatchInRunContextZero) {
  VmFixture f;
  f.s->latch.armed = 1;
  f.s->latch.reporting = 1;
  f.input.keyPush = 0x2;
  AdvVmLatchInput(f.s.get());
  AdvVmSetRunContext(ADV_RUN_THREAD);
  // In the thread context the call must leave the latch empty, although it is armed and the click
  // is there; the same click is then taken in the main context.
  AdvSkipIs(f.s.get());
  EXPECT_EQ(f.s->latch.latched, 0u);
  AdvVmSetRunContext(ADV_RUN_MAIN);
  EXPECT_EQ(AdvSkipIs(f.s.get()), 0x8u);
  EXPECT_EQ(f.s->latch.latched, 0x8u);
  f.input = {};
  AdvVmLatchInput(f.s.get());
  EXPECT_EQ(AdvSkipIs(f.s.get()), 0x8u);  // latched from the earlier frame
  // Disarming takes effect at the next read, which reports nothing and also clears the stored bit,
  // so arming again would not bring the old click back.
  f.s->latch.armed = 0;
  EXPECT_EQ(AdvSkipIs(f.s.get()), 0u);
  EXPECT_EQ(f.s->latch.latched, 0u);
}

TEST(Vm, MalformedScriptImagesAreRefused) {
  struct Case {
    const char* name;
    // The header is 12 bytes long: the magic, a second word, and the entry pc in bytes 8 to 11,
    // low byte first. The entry has to lie past the header, inside the image and on a multiple of
    // 4; the last three rows break these rules with 16, 14 and 4.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short header", {'S', 'v', '2', '0', 0, 0, 0, 0}},
      {"bad magic", {'S', 'v', '2', '1', 0, 0, 0, 0, 12, 0, 0, 0}},
      {"size not a multiple of 4", {'S', 'v', '2', '0', 0, 0, 0, 0, 12, 0, 0, 0, 0x16, 0}},
      {"entry past the end", {'S', 'v', '2', '0', 0, 0, 0, 0, 16, 0, 0, 0}},
      {"entry unaligned", {'S', 'v', '2', '0', 0, 0, 0, 0, 14, 0, 0, 0, 0x16, 0, 1, 0}},
      {"entry inside the header", {'S', 'v', '2', '0', 0, 0, 0, 0, 4, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    VmFixture f;
    EXPECT_EQ(AdvVmLoadScript(f.s.get(), c.bytes.data(), uint32_t(c.bytes.size())), 0) << c.name;
    EXPECT_TRUE(f.Logged("script load error")) << c.name;
  }
  VmFixture f;
  uint8_t small[15] = {};
  EXPECT_EQ(AdvVmLoadTable(f.s.get(), ADV_TABLE_POINT, small, sizeof small), 0);
  EXPECT_TRUE(f.Logged("pointlist load error"));
}

TEST(Vm, BadJumpTargetsFailTheInstruction) {
  const char* cases[] = {
      "jmp #9",            // label 9 does not exist
      ".labelat 1 0x1000\njmp #1",  // label past the code
      ".labelat 1 2\njmp #1",       // unaligned target
      "gosub #9",
      "mov r1, #0\njz 9, r1",
  };
  for (const char* c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(".lenient\n") + c + "\nmov r10, #1\nend"));
    f.Frame();
    EXPECT_TRUE(f.Logged("内部エラー code")) << c;
    EXPECT_EQ(f.R(10), 1) << c;
    // A gosub that fails must leave no return entry behind, or a later ret would go back to a call
    // that never happened.
    EXPECT_EQ(f.s->returns.count, 0) << c;
  }
}

TEST(Vm, PcOutsideTheCodeStopsCleanly) {
  VmFixture f;
  ASSERT_TRUE(f.Load("mov r10, #1\nend"));
  // 13 is inside the image but not on an instruction word. Two frames run with it, and the message
  // must appear once, not once a frame.
  f.s->vm.pc = 13;
  f.Frame();
  f.Frame();
  EXPECT_EQ(f.CountLogged("pc outside the code"), 1);
  EXPECT_EQ(f.R(10), 0);
  VmFixture g;
  // An operand word past the end: the fetch stops at the end of the code.
  ASSERT_TRUE(g.Load(".lenient\nmov r10, #1\n.word 0x00010001"));
  g.Frame();
  EXPECT_EQ(g.R(10), 1);
  // The pc stops exactly at the end of the code and does not step over it by the length of the
  // missing operands.
  EXPECT_EQ(g.s->vm.pc, g.s->vm.size);
  EXPECT_TRUE(g.Logged("past the end of the code"));
}

TEST(Vm, WaitCallbackStopsTheSlice) {
  VmFixture f;
  ASSERT_TRUE(f.Load("add r10, #1\nend"));
  // The callback is a plain function pointer and cannot capture, so its counter is static, and it
  // is cleared here in case the test runs more than once in a process.
  static int calls;
  calls = 0;
  AdvSetWaitCallback([](AdvContext*) { calls++; });
  f.Frame();
  EXPECT_EQ(calls, 1);
  // With a callback set, the slice ends before the first instruction.
  EXPECT_EQ(f.R(10), 0);
  // Without this, scripts in later tests would be held up as well.
  AdvSetWaitCallback(nullptr);
  f.Frame();
  EXPECT_EQ(f.R(10), 1);
}

TEST(Vm, HistorySkipEndsAtItsTarget) {
  VmFixture f;
  ASSERT_TRUE(f.Load("add r10, #1\nadd r10, #1\nadd r10, #1\nend"));
  f.s->skip.historySkip = 1;
  f.s->skip.historyTarget = 24;  // inside the second add (24..35)
  f.s->skip.loadAfterLabel = -1;
  static int ends;
  ends = 0;
  // Set after Load and still used, because the machine was attached to the host by address.
  f.host.historySkipEnd = [](void*, AdvContext*) { ends++; };
  f.Frame();
  EXPECT_EQ(ends, 1);
  // The skip ends when the pc reaches 24, after the first add (12 to 23), and the frame ends with
  // it; otherwise r10 would be 3.
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.s->skip.historySkip, 0);
  // The line gives both places in hexadecimal: 0x18 is 24.
  EXPECT_TRUE(f.Logged("history_skip end [18:18]"));
}

}  // namespace
