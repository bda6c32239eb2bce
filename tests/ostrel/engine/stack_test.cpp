// Value stack, memory stack, string variables, locals and return entries.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ostrel/engine/vm_fixture.h"

namespace {

TEST(Stack, PushLimitAndEmptyPop) {
  VmFixture f;
  AdvScript* s = f.s.get();
  for (int k = 0; k < 63; k++) AdvStackPush(s, k);
  EXPECT_FALSE(f.Logged("stack over"));
  AdvStackPush(s, 63);  // the 64th push stores its value and already logs
  EXPECT_EQ(s->stack.count, 64);
  EXPECT_EQ(s->stack.slots[63], 63);
  EXPECT_EQ(f.CountLogged("stack over"), 1);
  AdvStackPush(s, 99);  // refused: no 65th slot
  EXPECT_EQ(s->stack.count, 64);
  EXPECT_EQ(f.CountLogged("stack over"), 2);
  // Popping 63 down to 0 also shows that the refused 99 replaced nothing.
  for (int k = 63; k >= 0; k--) EXPECT_EQ(AdvStackPop(s), k);
  // An empty pop gives 0, and the count stays at 0 instead of going negative.
  EXPECT_EQ(AdvStackPop(s), 0);
  EXPECT_TRUE(f.Logged("not stack"));
  EXPECT_EQ(s->stack.count, 0);
}

TEST(Stack, MemoryStackFramesAndLimits) {
  VmFixture f;
  AdvScript* s = f.s.get();
  // Frames hold the temporary words but not the string variables, so this text must outlast the
  // pushes and pops.
  std::strcpy(AdvGetVarString(s, 2), "keep");
  for (int k = 0; k < 32; k++) {
    // Words 0 and 255 get different values per frame, so a copy that was too short or from the
    // wrong frame would show.
    s->temp[0] = k;
    s->temp[255] = -k;
    AdvMemoryStackPush(s);
  }
  EXPECT_FALSE(f.Logged("push memory stack over"));
  // This value belongs to the refused 33rd push; the pop below must bring back 31.
  s->temp[0] = 1000;
  AdvMemoryStackPush(s);
  EXPECT_TRUE(f.Logged("push memory stack over"));
  EXPECT_EQ(s->memoryStack.depth, 32);
  AdvMemoryStackPop(s);  // restores frame 31 and clears it
  EXPECT_EQ(s->temp[0], 31);
  EXPECT_EQ(s->temp[255], -31);
  EXPECT_EQ(s->memoryStack.frames[31][0], 0);
  EXPECT_STREQ(AdvGetVarString(s, 2), "keep");
  while (s->memoryStack.depth > 0) AdvMemoryStackPop(s);
  EXPECT_EQ(s->temp[0], 0);
  AdvMemoryStackPop(s);
  EXPECT_TRUE(f.Logged("pop memory stack none"));
}

TEST(Stack, StringVariableOutOfRange) {
  VmFixture f;
  // A refused index gives an empty string and not null, so a caller can read the result without a
  // check.
  char* v = AdvGetVarString(f.s.get(), 16);
  EXPECT_STREQ(v, "");
  EXPECT_TRUE(f.Logged("AdvGetVarString(16): Out of Range"));
  EXPECT_STREQ(AdvGetVarString(f.s.get(), ADV_ARG_NONE), "");
}

TEST(Stack, EnterMovesTopFirstAndPushesThePointer) {
  VmFixture f;
  ASSERT_TRUE(f.Load("push #2\npush #1\nenter #2\npop r10\nend"));  // a = 1 (top), b = 2
  f.Frame();
  // `enter` takes the top value into slot 0 and the next into slot 1, then pushes the new local
  // pointer, which is the 2 that the pop finds.
  EXPECT_EQ(f.s->local.slots[0], 1);
  EXPECT_EQ(f.s->local.slots[1], 2);
  EXPECT_EQ(f.R(10), 2);
  EXPECT_EQ(f.s->local.pointer, 2);
}

TEST(Stack, LeaveAndLocalBounds) {
  struct Case {
    const char* src;
    int32_t lsp;
    const char* log;
  } cases[] = {
      {"push #0\nenter #0\nleave #0", 0, nullptr},
      {"enter #3\nleave #5", 0, "leave 5 out of range"},
      {"enter #600", 512, "enter 600 out of range"},
      {"enter #-1", 0, "enter -1 out of range"},
  };
  // The local pointer is held between 0 and 512: 3 - 5 ends at 0 and 600 ends at 512, each with a
  // log line, and a negative count leaves it where it was.
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(c.src) + "\nend"));
    f.Frame();
    EXPECT_EQ(f.s->local.pointer, c.lsp) << c.src;
    if (c.log) {
      EXPECT_TRUE(f.Logged(c.log)) << c.src;
    }
  }
}

TEST(Stack, ReturnEntriesAreBounded) {
  VmFixture f;
  AdvScript* s = f.s.get();
  for (int k = 0; k < int(ADV_RETURN_ENTRIES); k++) ASSERT_EQ(AdvReturnPush(s, ADV_TAG_RETURN, 12, 0), 1);
  // The pc 40 appears in the error text, and the entry is not stored: the pop below still finds pc
  // 12.
  EXPECT_EQ(AdvReturnPush(s, ADV_TAG_RETURN, 40, 0), 0);
  ASSERT_FALSE(f.errors.empty());
  EXPECT_EQ(f.errors.back(), "[40]memory allocate error DataEntry");
  DataEntry e;
  // A pop asking for another tag fails and leaves the entry in place, so the next pop with the
  // right tag succeeds.
  EXPECT_EQ(AdvReturnPop(s, ADV_TAG_THREAD_RETURN, &e), 0);
  EXPECT_EQ(AdvReturnPop(s, ADV_TAG_RETURN, &e), 1);
  EXPECT_EQ(e.pc, 12u);
}

TEST(Stack, ResetClearsWhatTheGameResetClears) {
  VmFixture f;
  AdvScript* s = f.s.get();
  ASSERT_TRUE(f.Load("end"));
  // Each area gets a nonzero mark before the reset, so kept and cleared areas can be told apart
  // afterwards.
  s->temp[5] = 1;
  s->system[5] = 2;
  s->user[5] = 3;
  s->regs.r[5] = 4;
  std::strcpy(AdvGetVarString(s, 0), "x");
  s->messages.handler = 8;
  s->messages.anyPending = 1;
  s->thread.created = 1;
  s->vm.pc = 24;
  AdvStackPush(s, 1);
  AdvReturnPush(s, ADV_TAG_RETURN, 12, 0);
  AdvVmReset(s);
  EXPECT_EQ(s->temp[5], 1);
  EXPECT_EQ(s->system[5], 2);
  EXPECT_STREQ(AdvGetVarString(s, 0), "x");
  EXPECT_EQ(s->messages.handler, 8u);
  // The pc is kept, so a script goes on with the command after its reset and does not start over.
  // The message handler is kept too, though pending messages are dropped.
  EXPECT_EQ(s->vm.pc, 24u);
  EXPECT_EQ(s->user[5], 0);
  EXPECT_EQ(s->regs.r[5], 0);
  EXPECT_EQ(s->messages.anyPending, 0);
  EXPECT_EQ(s->thread.created, 0);
  EXPECT_EQ(s->stack.count, 0);
  EXPECT_EQ(s->returns.count, 0);
}

}  // namespace
