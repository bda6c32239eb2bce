// A whole-program run of a fixture game that opens a hole wind in a layer's picture and then
// bursts the picture's pixels downwards: the dumped frames show the hole and the burst mid-way.
#include <gtest/gtest.h>

#include <string>

#include "tests/ostrel/game_folder.h"

namespace {

struct ParticlesGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Layer Team", "Particles"); }
};

TEST_F(ParticlesGame, HoleWindThenABurstShowInTheDumpedFrames) {
  // A white 128 x 128 square at (100, 100). The hole (radius 40 over 1 s, no rim particles)
  // is at radius 20 after 500 ms. The burst moves every opaque pixel 30 pixels down in its first
  // update: the hole's centre is covered from above, its lower half (empty above) stays open.
  Script(R"(
.file #FFFFFFFF
  sp_create 1, file:#FFFFFFFF, 100, 100, 128, 128
  run 0, 0, 0
  wait 100, 0
  sp_hole_wind_init 1, 64, 64, 40, 0, 1000
  sp_hole_wind_update 500
  wait 100, 0
  sp_particle_init 1, 0, 0, 128, 128, 2000, 1000, 30000, 0, 0, 0, 0
  sp_particle_update 0
  wait 200, 0
  end
)");
  ostreltest::Outcome r = RunDumped("1-24", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int hole = 0, burst = 0;
  for (int n = 1; n <= 20; n++) {
    const bool open = Near(Probe(n, 164, 164), 0xFF000000u);
    if (!hole && open) hole = n;
    if (hole && !burst && !open) burst = n;
  }
  ASSERT_GT(hole, 0) << "the hole never opened";
  ASSERT_GT(burst, hole) << "the burst never covered the hole";
  // The hole: a disc of radius 20 about (164, 164); the rest of the square stays white.
  EXPECT_TRUE(Near(Probe(hole, 164 + 19, 164), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(hole, 164 + 22, 164), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(Probe(hole, 164, 164 - 22), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(Probe(hole, 90, 90), 0xFF000000u));
  // Mid-burst: the centre got the pixel 30 rows above it, the lower part of the hole had only
  // transparent pixels above it and stays open; the top rows keep what they had.
  EXPECT_TRUE(Near(Probe(burst, 164, 164), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(Probe(burst, 164, 164 + 15), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(burst, 164, 105), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(Probe(burst + 3, 164, 164 + 15), 0xFF000000u));
}

}  // namespace
