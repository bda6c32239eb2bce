// The machine seen from a whole game: the script's clocks, the renderer's memory query and touch
// gestures, run headless by the built program under the manual clock; the script leaves what it
// read in system memory, read back from system.dat.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/gpu/gfx.h"
#include "tests/ostrel/game_folder.h"

namespace {

using ostreltest::GameFolder;

struct MachineGame : GameFolder {
  void SetUp() override { MakeGame("Acme Soft", "Machine"); }
  ostreltest::Outcome Run(int frames, const std::string& input = "", std::map<std::string, std::string> env = {}) {
    env["KIV_MAX_FRAMES"] = std::to_string(frames);
    if (!input.empty()) {
      kivtest::WriteFileText(dir.path() / "input.txt", input);
      env["KIV_INPUT"] = (dir.path() / "input.txt").string();
    }
    return ostreltest::RunProgram(game / "Ostrel", dir.path(), env);
  }
};

// get_time_ms reads the platform clock that the frames advance, and sleep advances it: under the
// manual clock a long sleep costs no real time and shows up whole in the next reading.
TEST_F(MachineGame, clock_commands_follow_the_platform_clock) {
  Script(R"(
  get_time_ms -> r1
  get_time_10ms -> r2
  sleep 20000
  get_time_ms -> r3
  sub r3, r1
  ldi r250, 0
  mov s[r250], r3
  ldi r4, 10
  imul r2, r4
  sub r1, r2
  ldi r250, 1
  mov s[r250], r1
  wait_frame
  wait_frame
  get_time_ms -> r5
  ldi r6, 30
frames:
  wait_frame
  sub r6, #1
  mov r8, r6
  gt r8, #0
  jz @done, r8
  jmp @frames
done:
  get_time_ms -> r7
  sub r7, r5
  ldi r250, 2
  mov s[r250], r7
  end
)");
  const auto start = std::chrono::steady_clock::now();
  ostreltest::Outcome r = Run(60, "", {{"KIV_CLOCK", "manual:5000000"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the sleep took real time";
  EXPECT_EQ(SystemWord(0), 20000);  // the whole sleep, at once
  // The same clock as the frame stamp: within one frame period of it.
  EXPECT_GE(SystemWord(1), 0);
  EXPECT_LT(SystemWord(1), 40);
  // 30 frames are 30 frame periods of the game's 60 frames a second (whole milliseconds).
  EXPECT_GE(SystemWord(2), 30 * 16);
  EXPECT_LE(SystemWord(2), 30 * 17);
}

// The renderer's memory query: what the OpenGL driver tells (in MiB), or 0 when it cannot tell,
// as the library answers it on the game thread; 0 on the software back end.
TEST_F(MachineGame, texture_memory_comes_from_the_driver) {
  Script(R"(
  is_3d -> r1
  ldi r250, 20
  mov s[r250], r1
  get_texture_memory -> r2
  ldi r250, 21
  mov s[r250], r2
  end
)");
  for (const char* renderer : {"soft", "gl"}) {
    SCOPED_TRACE(renderer);
    ostreltest::Outcome r = Run(10, "", {{"KIV_RENDERER", renderer}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (SystemWord(20) == 0) {
      EXPECT_EQ(SystemWord(21), 0);
      continue;
    }
    // The driver's own answer, asked the same way in this process.
    plat::GfxDevice* dev = plat::GfxCreateHeadlessGl();
    if (!dev) GTEST_SKIP() << "no headless OpenGL here";
    const int64_t bytes = dev->AvailableTextureMemory();
    delete dev;
    if (bytes < 0) {
      EXPECT_EQ(SystemWord(21), 0);  // the driver cannot tell
    } else {
      EXPECT_NEAR(SystemWord(21), int32_t((bytes >> 20) & 0xFFFF), 64);
    }
  }
}

// Two scripted fingers moving apart make a zoom; the code bound with gesture_call_set runs once
// per record of it, reads the distance between the fingers and returns to the loop.
TEST_F(MachineGame, a_zoom_of_two_fingers_jumps_to_the_bound_code) {
  auto source = [](uint32_t zoomAt) {
    return R"(
  gesture_call_set 3, )" + std::to_string(zoomAt) + R"( -> r1
  gesture_call_set 4, )" + std::to_string(zoomAt) + R"( -> r1
  gesture_call_reset 4 -> r1
  ldi r250, 10
  mov s[r250], r1
loop:
  wait_frame
  jmp @loop
zoom:
  get_gesture_info 0 -> r2
  ldi r250, 11
  add s[r250], #1
  ldi r250, 12
  mov s[r250], r2
  ret
)";
  };
  // The bound address is the code offset of `zoom` (label 2) from the label origin.
  AdvAsmImage img;
  std::string err;
  ASSERT_TRUE(AdvAssemble(source(0), AdvAsmOptions{}, &img, &err)) << err;
  ASSERT_GE(img.point.size(), 16u + 8u);
  const size_t at = img.point.size() - 8;
  const uint32_t zoomAt = uint32_t(img.point[at]) | uint32_t(img.point[at + 1]) << 8 |
                          uint32_t(img.point[at + 2]) << 16 | uint32_t(img.point[at + 3]) << 24;
  Script(source(zoomAt));
  ostreltest::Outcome r = Run(14, "frame 5 touch 0 down 300 300\nframe 5 touch 1 down 400 300\n"
                                  "frame 6 touch 0 move 280 300\nframe 6 touch 1 move 420 300\n"
                                  "frame 7 touch 0 move 250 300\nframe 7 touch 1 move 450 300\n"
                                  "frame 8 touch 1 up\nframe 8 touch 0 up\n"
                                  "frame 10 touch 0 down 100 100\nframe 11 touch 0 move 150 100\n"
                                  "frame 12 touch 0 up\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SystemWord(10), 1);   // the last binding answered 1
  EXPECT_EQ(SystemWord(11), 5);   // begin, three moves, end; the unbound pan jumped nowhere
  EXPECT_EQ(SystemWord(12), 200); // the fingers' last distance
}

}  // namespace
