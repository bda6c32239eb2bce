// The run loop's bookkeeping: what the record holds when a slice ends inside
// a stretch of plain instructions, where operand faults are reported, the
// value stack's edges, and the skip word's side effects in such a stretch.
#include <gtest/gtest.h>

#include <string>

#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// The record after a slice that ends without a command: pc, the last
// instruction's pc and word, the cleared yield flag and the count.
TEST(VmLoop, RecordAfterASliceOfPlainInstructions) {
  struct Case {
    const char* name;
    const char* source;
    uint64_t sliceLimit;  // 0: the default
    int32_t r1;
    uint32_t pc, lastPc, code;
    uint64_t count;
  } cases[] = {
      // mov at 12, add at 24; the code ends at 36.
      {"end of the code", "mov r1, #1\nadd r1, #2", 0, 0, 36, 24, 0x10002, 2},
      // jmp at 24 back to 12 (label 1): cut after three instructions.
      {"slice cut", "top: add r1, #1\njmp @top", 3, 0, 24, 12, 0x10002, 3},
      // jz at 12 not taken, nop at 24.
      {"jz falls through", "jz @z, r1\nnop\nz: nop", 2, 1, 28, 24, 0x10016, 2},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(c.source)) << c.name;
    f.s->sliceLimit = c.sliceLimit;
    f.s->vm.yield = 1;
    f.s->regs.r[1] = c.r1;
    uint64_t before = f.s->instructionCount;
    AdvVmRun(f.s.get());
    EXPECT_EQ(f.s->vm.pc, c.pc) << c.name;
    EXPECT_EQ(f.s->lastPc, c.lastPc) << c.name;
    EXPECT_EQ(f.s->vm.currentCode, c.code) << c.name;
    EXPECT_EQ(f.s->vm.yield, 0) << c.name;
    EXPECT_EQ(f.s->instructionCount - before, c.count) << c.name;
    EXPECT_EQ(f.s->vm.running, 0) << c.name;
  }
}

// Faults name the pc just past the operand word that caused them; operands
// that run past the end of the code are reported where the code ends.
TEST(VmLoop, OperandFaultsNameTheirPlace) {
  struct Case {
    const char* source;
    const char* line;
    int count;
  } cases[] = {
      // mov r1 at 12..23; mov at 24, first operand word at 28.
      {"mov r1, #5000\nmov u[r1], #1", "[32]operand out of range 0x10000001", 1},
      // second operand word at 32.
      {"mov r1, #5000\nmov r2, t[r1]", "[36]operand out of range 0x50000001", 1},
      {"mov r1, #5000\npush u[r1]", "[32]operand out of range 0x10000001", 1},
      // add at 12 with its first operand word at 16 and none after it.
      {".word 0x00010002\n.word 0x4000000A", "[20]operand past the end of the code", 1},
      // jz at 12 with no words after it: the missing label word fails it.
      {".word 0x0001000A", "[16]operand past the end of the code", 1},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(".lenient\n") + c.source)) << c.source;
    f.Frame();
    EXPECT_EQ(f.CountLogged(c.line), c.count) << c.source;
    EXPECT_EQ(f.R(10), 0) << c.source;
  }
}

TEST(VmLoop, ValueStackEdgesLogAtTheSameInstructions) {
  VmFixture f;
  // 65 pushes of 0..64: the 64th fills the stack (logged), the 65th is over.
  ASSERT_TRUE(f.Load("mov r1, #0\nloop: push r1\nadd r1, #1\nmov r2, r1\nlt r2, #65\njz @done, r2\n"
                     "jmp @loop\ndone: pop r3\nend"));
  f.Frame();
  EXPECT_EQ(f.CountLogged("stack over"), 2);
  EXPECT_EQ(f.R(3), 63);
  EXPECT_EQ(f.s->stack.count, 63);
  VmFixture g;
  ASSERT_TRUE(g.Load("push #4\npop r3\npop r4\nmov r5, #1\nend"));
  g.Frame();
  EXPECT_EQ(g.CountLogged("not stack"), 1);
  EXPECT_EQ(g.R(3), 4);
  EXPECT_EQ(g.R(5), 1);
}

// A slice of arithmetic only still reads the skip word: an armed latch takes
// the frame's click, a disarmed one drops what it held, and a begin_skip
// stretch notes the click.
TEST(VmLoop, SkipWordSideEffectsInAPlainStretch) {
  struct Case {
    const char* name;
    int32_t armed, latched, beginSkip;
    uint32_t keyPush;
    uint32_t expectLatched, expectBeginKeys;
  } cases[] = {
      {"armed latch takes the click", 1, 0, 0, 0x2, 0x8, 0},
      {"disarmed latch drops its bit", 0, 0x8, 0, 0, 0, 0},
      {"begin_skip notes the click", 0, 0, 1, 0x2, 0, 0x8},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load("add r10, #1\nadd r10, #1")) << c.name;
    f.s->latch.armed = c.armed;
    f.s->latch.latched = uint32_t(c.latched);
    f.s->skip.beginSkip = c.beginSkip;
    f.input.keyPush = c.keyPush;
    f.Frame();
    EXPECT_EQ(f.R(10), 2) << c.name;
    EXPECT_EQ(f.s->latch.latched, c.expectLatched) << c.name;
    EXPECT_EQ(f.s->skip.beginSkipKeys, c.expectBeginKeys) << c.name;
  }
}

}  // namespace
