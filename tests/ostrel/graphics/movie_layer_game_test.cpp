// Whole-program runs of fixture games with movie sprites in layers: a wait on a movie whose layer
// the script thread clears ends (the wait holds the layer's graphic; its sprite is released under
// it), and the debug report of a game whose pictures and movies are partly missing names no
// ".mpg" for each picture and has the failing msp_set as the command's own failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/movie_encode.h"
#include "tests/ostrel/game_folder.h"

namespace {

struct MovieLayerGame : ostreltest::GameFolder {
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // As the plugin's own whole-program test: the codec stack's libraries, loaded with dlopen,
    // end badly under ThreadSanitizer.
    GTEST_SKIP() << "the codec plugin's libraries end badly under ThreadSanitizer";
#endif
    MakeGame("Acme Soft/Movie Team", "Movie Layers");
    plat::movie::EncodeParams p;
    p.width = 64;
    p.height = 48;
    p.frames = 100;  // four seconds: far longer than the runs below
    p.audio = false;
    p.colour = [](int32_t) { return 0x2020E0u; };
    std::string err;
    ASSERT_TRUE(plat::movie::EncodeMovie(p, (game / "OP.mpg").string(), &err)) << err;
  }
};

// The main script waits for the looping movie of layer 3; in its tenth pass the script thread
// clears layer 3 and runs the display queue, which releases the movie's sprite. The wait then
// ends (system word 0 = 1) and the script ends, long before the movie could have.
TEST_F(MovieLayerGame, a_wait_on_a_layer_the_thread_clears_ends) {
  Script(R"(
.file OP
  msp_set file:OP, 3, 0, 0, 0, 1, 0, 0 -> r10
  run 0, 0, 0
  create_thread @th
  msp_wait 3
  ldi r1, 0
  mov s[r1], #1
  end
th:
  ldi r20, 5
  add u[r20], #1
  mov r21, u[r20]
  eq r21, #10
  jz @th_end, r21
  msp_cls 3
  run 0, 0, 0
th_end:
  ret
)");
  ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "90"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SystemWord(0), 1) << "the wait did not end";
}

// A picture loaded by name tries ".mpg" among its extensions; the report keeps quiet about it.
// msp_set of a movie that is not there answers 0 and fails as a command (the script's internal
// error line), and the script goes on; so it does past msp_lock and msp_unlock of a layer
// outside 0-127.
TEST_F(MovieLayerGame, the_report_names_no_missing_mpg_and_msp_set_fails_as_a_command) {
  const uint32_t px[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  ASSERT_TRUE(plat::PngWriteFile((game / "BG.png").string().c_str(), px, 2, 2));
  Script(R"(
.file BG
.file NONE
  sp_set_ex file:BG, 1, 0, 0, 0
  mov r10, #5
  msp_set file:NONE, 4, 0, 0, 0, 0, 0, 0 -> r10
  ldi r1, 0
  mov s[r1], r10
  msp_lock 200
  msp_unlock -3
  run 0, 0, 0
  ldi r1, 1
  mov s[r1], #1
  end
)");
  ostreltest::Outcome r =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}, {"KIV_DEBUG", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SystemWord(0), 0);  // msp_set's answer
  EXPECT_EQ(SystemWord(1), 1);  // the script went on
  const std::string report = Report();
  EXPECT_EQ(report.find(".mpg not found"), std::string::npos) << report;
  EXPECT_NE(report.find("code = [0x000B0001]"), std::string::npos) << report;  // the failed command
}

}  // namespace
