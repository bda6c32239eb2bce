// Once the game is ending the script runs no further instruction: after its own end (the library
// ends the game only some frames later), after the script thread's end, and after the library
// began stopping (a close, a signal, the frame limit). The end procedure's exit handler still
// runs. The library here never ends the game by itself, so every frame after the end runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kiv/runtime/time_internal.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/engine_fixture.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"

namespace {

int gEnds = 0, gSystemEnd = 0;
void FakeEnd() { ++gEnds; }
int FakeSystemEnd() { return gSystemEnd; }
int FakeDebugIs() { return 0; }
KivTaskProc FakeChangeNext(KivTaskProc p) { return p; }

struct ScriptEnd : GameFolderTest {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvScript* s = nullptr;

  void SetUp() override {
    GameFolderTest::SetUp();
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    s = &td->context.script;
    gEnds = gSystemEnd = 0;
    gKiv.KivEnd = FakeEnd;
    gKiv.IsSystemEnd = FakeSystemEnd;
    gKiv.KivDebugIs = FakeDebugIs;
    gKiv.KivTaskChangeNext = FakeChangeNext;
    AdvVmResetStatics();
  }
  void TearDown() override {
    if (td->context.engine.engineReady || td->access.list) AdvStartTaskExit(td.get());
    GameFolderTest::TearDown();
  }
  void Start(const std::string& source) {
    WriteScript(source);
    ASSERT_EQ(AdvStartTaskInit(td.get()), 1);
  }
  uint32_t now = 0xFFFF0000u;  // the frame time, 16 ms a frame
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      KivTimeSetFrameStamp(now += 16);
      AdvStartTaskStep(td.get());
    }
  }
};

// Cell 0 counts the main script's passes, cell 1 the thread's; cell 3 marks code after an end.
TEST_F(ScriptEnd, nothing_runs_after_the_scripts_end) {
  struct Case {
    const char* name;
    const char* source;
    int32_t mainPasses;  // cell 0 when the script stands still
  } cases[] = {
      {"main script",
       ".stamp 7\n  mov r0, #0\n  mov r3, #3\n  add s[r0], #1\n  end\n  mov s[r3], #1\n  ret\n", 1},
      {"end in a loop",
       ".stamp 7\n  mov r0, #0\n  mov r3, #3\ntop:\n  add s[r0], #1\n  wait 16, 0\n  mov r4, s[r0]\n"
       "  lt r4, #3\n  jz @stop, r4\n  jmp @top\nstop:\n  end\n  mov s[r3], #1\n  jmp @top\n",
       3},
      // The thread ends the game: the main script, next in the same frame, stays still too.
      {"script thread",
       ".stamp 7\n  mov r0, #0\n  mov r1, #1\n  mov r3, #3\n  create_thread @thread\ntop:\n"
       "  add s[r0], #1\n  wait 16, 0\n  jmp @top\nthread:\n  add s[r1], #1\n  mov r4, s[r1]\n"
       "  lt r4, #4\n  jz @stop, r4\n  ret\nstop:\n  end\n  mov s[r3], #1\n  ret\n",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Start(c.source);
    Frames(40);
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(s->system[3], 0) << "an instruction after the end ran";
    if (c.mainPasses >= 0) { EXPECT_EQ(s->system[0], c.mainPasses); }
    const int32_t main = s->system[0], thread = s->system[1];
    Frames(20);
    EXPECT_EQ(s->system[0], main);
    EXPECT_EQ(s->system[1], thread);
  }
}

TEST_F(ScriptEnd, nothing_runs_once_the_library_is_stopping) {
  Start(".stamp 7\n  mov r0, #0\ntop:\n  add s[r0], #1\n  wait 16, 0\n  jmp @top\n");
  Frames(5);
  const int32_t passes = s->system[0];
  EXPECT_GE(passes, 2);
  gSystemEnd = 1;  // a close, a signal or the frame limit: the threads are being stopped
  Frames(10);
  EXPECT_EQ(s->system[0], passes);
  EXPECT_EQ(gEnds, 0);
}

}  // namespace
