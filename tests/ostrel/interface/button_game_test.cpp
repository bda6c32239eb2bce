// A whole-program run of a fixture game with a button: the pointer moved onto it and a click
// played as the system's own input, the results seen on dumped frames (software back end,
// manual clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/ostrel/game_folder.h"

namespace {

namespace fs = std::filesystem;

struct ButtonGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Button Team", "Buttons"); }
  ostreltest::Outcome Run(const std::string& input, const std::string& frames, int maxFrames) {
    return RunDumped(frames, maxFrames, input);
  }
};

// The click routine shows a green square at (0, 0); the hover-off routine shows a blue one at
// (1000, 0) only when it runs before the click routine.
constexpr const char* kGame = R"(
.file #00000000
.file #FFFF0000
.file #FF00FF00
.file #FF0000FF
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FFFF0000, @click, @on, @off, 1, 100, 100, 0, 0, 64, 32
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
on:
  ret
click:
  mov r10, #7
  sp_create 5, file:#FF00FF00, 0, 0, 64, 64
  run 0, 0, 0
  ret
off:
  mov r11, r10
  eq r11, #0
  jz @offdone, r11
  sp_create 6, file:#FF0000FF, 1000, 0, 64, 64
offdone:
  ret
)";

TEST_F(ButtonGame, ClickOnTheHoveredButtonRunsHoverOffThenTheClick) {
  Script(kGame);
  ostreltest::Outcome r = Run("frame 5 mouse 110 110\nframe 20 click left\n", "10,18,26,34", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(10, 110, 110), 0xFFFF0000u));  // the button is shown by the run
  EXPECT_TRUE(Near(Probe(18, 10, 10), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(26, 10, 10), 0xFF00FF00u));    // the click routine within 5 frames
  EXPECT_TRUE(Near(Probe(26, 1010, 10), 0xFF0000FFu));  // the hover-off routine ran first
}

TEST_F(ButtonGame, DisabledButtonDoesNothing) {
  std::string src = kGame;
  src.replace(src.find("  run 0, 0, 0\nidle"), 0, "  btn_enable 0, 0, 0\n");
  Script(src);
  ostreltest::Outcome r = Run("frame 5 mouse 110 110\nframe 20 click left\n", "34", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(34, 10, 10), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(34, 1010, 10), 0xFF000000u));
}

}  // namespace
