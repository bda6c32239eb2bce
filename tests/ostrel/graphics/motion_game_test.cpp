// Whole-program runs of a fixture game whose layer moves under an animation script and an action:
// the dumped frames (software back end, manual clock) show the square where the script puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/ostrel/game_folder.h"
#include "tests/ostrel/graphics/ani_bytes.h"

namespace {

namespace fs = std::filesystem;

struct MotionGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Motion Team", "Motion"); }

  void Ani(const char* name, const std::vector<uint8_t>& bytes) {
    kivtest::WriteFileBytes(game / "data" / name, bytes);
  }

  ostreltest::Outcome Run(const std::string& frames, int maxFrames) { return RunDumped(frames, maxFrames); }

  // The first column of row y whose blue channel is high in dumped frame n, or -1.
  int LeftEdge(int n, int y) {
    const plat::Image img = Frame(n);
    for (int x = 0; x < int(img.width); x++)
      if ((img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFFu) > 0x80u) return x;
    return -1;
  }
};

TEST_F(MotionGame, AnimationAndActionMoveTheirLayers) {
  Ani("move.ani", AniBytes().Op(0, {100, 0, 0, 1000}).Op(1, {1000}).Op(10, {1}).File({0}));
  Ani("bad.ani", {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Script(R"(
.file #FF000000
.file #FF0000FF
.file move
.file bad
  sp_set_ex file:#FF000000, 0, 0, 0, 0
  sp_create 1, file:#FF0000FF, 100, 100, 20, 20
  sp_create 2, file:#FF0000FF, 100, 300, 20, 20
  sp_create 3, file:#FF0000FF, 100, 500, 20, 20
  sp_set_anime 1, file:move, 0
  sp_set_anime 3, file:bad, 0
  run 0, 0, 0
  action_set_straight 0, 2, 300, 0, 0, 1000
  action_run -1, 1000
  wait 3000, 0
  end
)");
  ostreltest::Outcome r = Run("5,65", 80);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const int a0 = LeftEdge(5, 110), a1 = LeftEdge(65, 110);
  const int b0 = LeftEdge(5, 310), b1 = LeftEdge(65, 310);
  ASSERT_GE(a0, 100);
  // 60 frames of about 16.7 ms: the script moves 100 px per second, the action 300.
  EXPECT_NEAR(a1 - a0, 100, 6);
  EXPECT_NEAR(b1 - b0, 300, 15);
  EXPECT_EQ(LeftEdge(65, 510), 100);  // the broken script stopped; the layer stays
}

}  // namespace
