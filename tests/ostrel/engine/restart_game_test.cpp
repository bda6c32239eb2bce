// Whole-program runs of fixture games whose script restarts from its entry (`ret` with no return
// entry left): the restart unbinds the system buttons that the `reset` instruction keeps, ends the
// frame (so the frame limit still ends a script that only restarts), and a script that does
// nothing but restart is stopped as an error the debug report names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

struct RestartGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Restart Team", "Restart"); }
};

// The first pass from the entry binds F1 (system button 4) to a routine that writes 7 into system
// word 1, then leaves through `how`; the script then waits while F1 is pressed (system word 0
// counts the passes from the entry). The routine only runs when the binding outlived `how`.
std::string BindThenLeave(const std::string& how) {
  return R"(
  ldi r1, 0
  add s[r1], #1
  mov r2, s[r1]
  eq r2, #1
  jz @second, r2
  system_btn_set 4, @f1, 0
)" + how + R"(
second:
  wait_frame
  jmp @second
f1:
  ldi r1, 1
  mov s[r1], #7
  ret
)";
}

TEST_F(RestartGame, the_restart_unbinds_the_system_buttons_the_reset_instruction_keeps) {
  struct Case {
    const char* name;
    std::string how;
    int32_t passes;   // system word 0
    int32_t routine;  // system word 1 after F1
  } cases[] = {{"ret with no return entry", "  ret\n", 2, 0},
               {"the reset instruction", "  reset\n  jmp @second\n", 1, 7}};
  kivtest::WriteFileText(dir.path() / "input.txt", "frame 20 key F1 down\nframe 21 key F1 up\n");
  for (const Case& c : cases) {
    Script(BindThenLeave(c.how));
    std::filesystem::remove_all(game / "save");
    ostreltest::Outcome r = ostreltest::RunProgram(
        game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "40"}, {"KIV_INPUT", (dir.path() / "input.txt").string()}});
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(SystemWord(0), c.passes) << c.name;
    EXPECT_EQ(SystemWord(1), c.routine) << c.name;
  }
}

// A script whose entry is that `ret`: each restart ends a frame, so the frame limit ends the game
// as usual; left alone, it is stopped after 100 restarts in a row, with exit status 1 and the
// reason in the report and on stderr.
TEST_F(RestartGame, a_script_that_only_restarts_lets_frames_pass_and_is_stopped) {
  Script("  ret\n");
  ostreltest::Outcome limited =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}, {"KIV_DEBUG", "1"}});
  EXPECT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_EQ(Report().find("restarted"), std::string::npos);

  ostreltest::Outcome alone =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "2000"}, {"KIV_DEBUG", "1"}});
  EXPECT_EQ(alone.exitCode, 1) << alone.err;
  const std::string line = "the script restarted 100 times in a row without running a command: script stopped";
  EXPECT_NE(alone.err.find(line), std::string::npos) << alone.err;
  EXPECT_NE(Report().find(line), std::string::npos);
}

}  // namespace
