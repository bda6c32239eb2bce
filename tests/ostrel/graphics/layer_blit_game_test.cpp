// A whole-program run of a fixture game that composites layers with sp_rot_stretchblt and
// sp_bitblt_ex and starts an animation with sp_set_anime_ex: the dumped frames (software back end,
// manual clock) show the composited pixels and the moving layer.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/ostrel/game_folder.h"
#include "tests/ostrel/graphics/ani_bytes.h"

namespace {

struct LayerBlitGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Blit Team", "Blit"); }

  // The first column of row y whose blue channel is high in dumped frame n, or -1.
  int LeftEdge(int n, int y) {
    const plat::Image img = Frame(n);
    for (int x = 0; x < int(img.width); x++)
      if ((img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFFu) > 0x80u) return x;
    return -1;
  }
};

TEST_F(LayerBlitGame, CompositedLayersAndAnExtendedAnimationShowOnScreen) {
  kivtest::WriteFileBytes(game / "data" / "move.ani",
                          AniBytes().Op(0, {100, 0, 0, 1000}).Op(1, {1000}).Op(10, {1}).File({0}));
  // Layer 2 (red 40 x 40) gets layer 3's green 10 x 10 stretched over its top half (the given
  // centre 0, 0 pins the corner); layer 4 (blue) gets layer 5's red added over its left half
  // (magenta); layer 6 (blue) gets nothing from stretches of a source rectangle 0 wide or 0 high.
  // Layer 1 moves 100 px a second.
  Script(R"(
.file #FF000000
.file #FF0000FF
.file #FFFF0000
.file #FF00FF00
.file move
  sp_set_ex file:#FF000000, 0, 0, 0, 0
  sp_create 1, file:#FF0000FF, 100, 100, 20, 20
  sp_set_anime_ex 1, file:move, 0, 0, 0, 0, 0, 0, 0, 0, 0
  sp_create 2, file:#FFFF0000, 300, 300, 40, 40
  sp_create 3, file:#FF00FF00, 600, 100, 10, 10
  sp_rot_stretchblt 2, 0, 0, 40, 20, 3, 0, 0, 10, 10, 1536, -1, 0, 0, 0, 0, 255, 255
  sp_create 4, file:#FF0000FF, 500, 300, 20, 20
  sp_create 5, file:#FFFF0000, 700, 300, 20, 20
  sp_bitblt_ex 4, 0, 0, 10, 20, 5, 0, 0, 2, -1
  sp_create 6, file:#FF0000FF, 800, 500, 40, 40
  sp_create 7, file:#FFFF0000, 900, 500, 10, 10
  sp_rot_stretchblt 6, 0, 0, 40, 40, 7, 0, 0, 0, 10, 0, -1, 0, 0, 0, 0, 255, 255
  sp_rot_stretchblt 6, 0, 0, 40, 40, 7, 0, 0, 10, 0, 0, -1, 0, 0, 0, 0, 255, 255
  run 0, 0, 0
  wait 3000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("5,65", 80);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(5, 310, 305), 0xFF00FF00u));
  EXPECT_TRUE(Near(Probe(5, 335, 318), 0xFF00FF00u));
  EXPECT_TRUE(Near(Probe(5, 310, 330), 0xFFFF0000u));
  EXPECT_TRUE(Near(Probe(5, 505, 310), 0xFFFF00FFu));
  EXPECT_TRUE(Near(Probe(5, 515, 310), 0xFF0000FFu));
  EXPECT_TRUE(Near(Probe(5, 705, 310), 0xFFFF0000u));  // the source stays as it was
  // Layer 6 took two rot-stretches from a source 0 wide and one 0 high: nothing was drawn.
  for (const auto& [x, y] : {std::pair{805, 505}, std::pair{820, 520}, std::pair{835, 535}})
    EXPECT_TRUE(Near(Probe(5, x, y), 0xFF0000FFu)) << x << "," << y;
  const int a0 = LeftEdge(5, 110), a1 = LeftEdge(65, 110);
  ASSERT_GE(a0, 100);
  EXPECT_NEAR(a1 - a0, 100, 6);
}

}  // namespace
