// Whole-program run of a fixture game that blurs a layer through a recorded child slot, saves,
// spoils the picture with a one-off fill and loads: the dumped frame after the load shows the
// blurred picture again, pixel for pixel.
#include <gtest/gtest.h>

#include <string>

#include "tests/ostrel/game_folder.h"

namespace {

struct PixelRecordGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Pixel Team", "Pixels"); }
};

TEST_F(PixelRecordGame, RecordedBlurSurvivesASaveAndLoad) {
  Script(R"(
.file #00000000
.file #FFFF0000
main:
  sp_create 1, file:#FFFF0000, 0, 0, 200, 200
  sp_boxfill 1, 50, 50, 100, 100, 0xFFFFFFFF, 0
  sp_boxblur 1, 1, 8, 8, 2, 1
  run 0, 0, 0
  wait 100, 0
  save_point 0
  mov r2, #101
  mov r3, s[r2]
  jz @first, r3
  wait 200, 0
  end
first:
  mov s[r2], #1
  save 3, 1
  sp_boxfill 1, 0, 0, 200, 200, 0xFF000000, -1
  wait 200, 0
  load 3
idle:
  wait 100000, 0
  jmp @idle
)");
  ostreltest::Outcome r = RunDumped("4,14,34", 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Before the save: red, the blurred edge of the white square, white inside.
  EXPECT_TRUE(Near(Probe(4, 10, 10), 0xFFFF0000u));
  EXPECT_TRUE(Near(Probe(4, 100, 100), 0xFFFFFFFFu));
  const uint32_t edge = Probe(4, 50, 100);
  EXPECT_NE(edge & 0xFFu, 0u);     // blue came in from the white square
  EXPECT_NE(edge & 0xFFu, 0xFFu);  // but not all of it
  const uint32_t outside = Probe(4, 45, 100);
  // The one-off fill shows until the load.
  EXPECT_TRUE(Near(Probe(14, 100, 100), 0xFF000000u));
  // After the load the recorded fill and blur ran again on the reloaded picture.
  EXPECT_EQ(Probe(34, 50, 100), edge);
  EXPECT_EQ(Probe(34, 45, 100), outside);
  EXPECT_EQ(Probe(34, 100, 100), Probe(4, 100, 100));
  EXPECT_EQ(Probe(34, 10, 10), Probe(4, 10, 10));
}

}  // namespace
