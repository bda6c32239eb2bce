// A script's question (`messagebox_ex` with Yes and No) in a whole-program run, headless with
// scripted input and no answer list: the box is drawn in the game's frames with the program's
// font, the frames wait for it, and the keys answer it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/ostrel/game_folder.h"

namespace {

struct MessageBoxGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Box Team", "Boxes"); }
  // Pixels near the box's background and its caption bar in dumped frame n.
  void Ink(int n, int* back, int* bar) {
    *back = *bar = 0;
    const plat::Image img = Frame(n);
    for (uint32_t px : img.pixels) {
      *back += bool(Near(px | 0xFF000000u, 0xFFF0F0F0u));
      *bar += bool(Near(px | 0xFF000000u, 0xFF2050A0u));
    }
  }
};

TEST_F(MessageBoxGame, a_scripts_question_is_drawn_in_the_frames_and_answered_with_the_keys) {
  Script(R"(
  wait 100, 0
  messagebox_ex "このまま続けますか？", "確認", 4 -> r1
  mov r2, #100
  mov s[r2], r1
  end
)");
  const char* input =
      "frame 30 key RIGHT down\nframe 30 key RIGHT up\n"
      "frame 32 key RETURN down\nframe 32 key RETURN up\n";
  ostreltest::Outcome r = RunDumped("3,20", 200, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int back = 0, bar = 0;
  Ink(3, &back, &bar);
  EXPECT_EQ(back + bar, 0);
  Ink(20, &back, &bar);
  EXPECT_GT(back, 10000);
  EXPECT_GT(bar, 3000);
  EXPECT_EQ(SystemWord(100), 7);  // No: the focus moved to it before Return
}

}  // namespace
