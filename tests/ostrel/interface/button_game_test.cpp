// A whole-program run of a fixture game with a button: the pointer moved onto it and a click
// played as the system's own input, the results seen on dumped frames (software back end,
// manual clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ostrel/engine/script_asm.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tests/ostrel/engine/program_run.h"

namespace {

namespace fs = std::filesystem;

struct ButtonGame : ::testing::Test {
  kivtest::TempDir dir;
  fs::path game;
  fs::path dump;

  void SetUp() override {
    game = dir.path() / "game";
    dump = dir.path() / "dump";
    fs::create_directories(game / "data");
    fs::create_directories(dump);
    fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
    fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
    kivtest::WriteFileText(game / "data" / "archive.dat", "data");
    kivtest::WriteFileText(game / "Ostrel.version",
                           "CompanyName=Acme Soft/Button Team\nProductName=Buttons\nOriginalFilename=Ostrel\nComments=\n");
  }

  void Script(const std::string& source) {
    AdvAsmImage img;
    std::string error;
    ASSERT_TRUE(AdvAssemble(source, AdvAsmOptions{}, &img, &error)) << error;
    ASSERT_TRUE(AdvAsmWriteFolder(img, game.string(), &error)) << error;
  }

  ostreltest::Outcome Run(const std::string& input, const std::string& frames, int maxFrames) {
    kivtest::WriteFileText(dir.path() / "input.txt", input);
    return ostreltest::RunProgram(game / "Ostrel", dir.path(),
                                  {{"KIV_MAX_FRAMES", std::to_string(maxFrames)},
                                   {"KIV_RENDERER", "soft"},
                                   {"KIV_INPUT", (dir.path() / "input.txt").string()},
                                   {"KIV_DUMP", dump.string()},
                                   {"KIV_DUMP_FRAMES", frames}});
  }

  // Channels within 4 of each other (the software back end draws a full channel as 252).
  static ::testing::AssertionResult Near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
      if (a - b > 4 || b - a > 4) {
        return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
      }
    }
    return ::testing::AssertionSuccess();
  }

  uint32_t Probe(int n, int x, int y) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dump / name);
    plat::Image img;
    if (!plat::PngDecode(bytes.data(), bytes.size(), &img)) {
      ADD_FAILURE() << "no frame " << n;
      return 0;
    }
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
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
