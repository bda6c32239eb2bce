// Whole-program runs of fixture games that show messages (software back end, manual clock,
// scripted clicks): the first click completes the reveal, the second ends the wait and the
// script goes on; without it the message waits; mid-way the text is partly revealed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ostrel/engine/script_asm.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tests/ostrel/engine/program_run.h"

namespace {

namespace fs = std::filesystem;

struct TextGame : ::testing::Test {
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
                           "CompanyName=Acme Soft/Text Team\nProductName=Messages\nOriginalFilename=Ostrel\nComments=\n");
  }

  void Script(const std::string& source) {
    AdvAsmImage img;
    std::string error;
    ASSERT_TRUE(AdvAssemble(source, AdvAsmOptions{}, &img, &error)) << error;
    ASSERT_TRUE(AdvAsmWriteFolder(img, game.string(), &error)) << error;
  }

  ostreltest::Outcome Run(const std::string& frames, int maxFrames, const std::string& input) {
    kivtest::WriteFileText(dir.path() / "input.txt", input);
    return ostreltest::RunProgram(game / "Ostrel", dir.path(),
                                  {{"KIV_MAX_FRAMES", std::to_string(maxFrames)},
                                   {"KIV_RENDERER", "soft"},
                                   {"KIV_INPUT", (dir.path() / "input.txt").string()},
                                   {"KIV_DUMP", dump.string()},
                                   {"KIV_DUMP_FRAMES", frames}});
  }

  bool Has(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    return fs::exists(dump / name);
  }

  plat::Image Frame(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dump / name);
    plat::Image img;
    EXPECT_TRUE(plat::PngDecode(bytes.data(), bytes.size(), &img)) << "no frame " << n;
    return img;
  }

  // Sum of the green channel over a rectangle (the text is white on black).
  uint64_t Sum(int n, int x0, int y0, int x1, int y1) {
    plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++) sum += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF;
    return sum;
  }

  uint32_t Probe(int n, int x, int y) {
    plat::Image img = Frame(n);
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
  }
};

// A red square is put up after the message ends: it shows that the script went on.
constexpr const char* kTwoLines = R"(
.file #FFFF0000
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text none, "ミナ", "一行目のテキストです<br>二行目のテキストです", 0
  sp_create 1, file:#FFFF0000, 0, 0, 64, 64
  run 0, 0, 0
  wait 5000, 0
  end
)";

TEST_F(TextGame, FirstClickCompletesTheRevealSecondEndsTheWait) {
  Script(kTwoLines);
  ostreltest::Outcome r = Run("30,58,62,120", 130, "frame 60 click left\nframe 64 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t mid = Sum(30, 100, 400, 900, 568);
  const uint64_t done = Sum(62, 100, 400, 900, 568);
  EXPECT_GT(mid, 0u);
  EXPECT_LT(mid, done);
  EXPECT_LT(Sum(58, 100, 400, 900, 568), done);  // still revealing before the click
  EXPECT_EQ(Probe(62, 10, 10) & 0xFFFFFFu, 0u);  // the script is held
  EXPECT_GT((Probe(120, 10, 10) >> 16) & 0xFF, 0xF0u);  // the square: the script went on
}

TEST_F(TextGame, WithoutASecondClickTheMessageWaits) {
  Script(kTwoLines);
  ostreltest::Outcome r = Run("190", 200, "frame 60 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Probe(190, 10, 10) & 0xFFFFFFu, 0u);
  EXPECT_GT(Sum(190, 100, 400, 900, 568), 0u);
}

TEST_F(TextGame, AnAppendedTextRevealsAfterTheShownPart) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text none, none, "一行目のテキスト", 0
  text_cat none, none, "<br>二行目のテキスト", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("49,54,150", 160, "frame 50 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t first = Sum(49, 100, 400, 900, 424);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(Sum(49, 100, 424, 900, 460), 0u);
  // Just after text_cat: the first line stays, the second is on its way.
  EXPECT_GE(Sum(54, 100, 400, 900, 424) * 100, first * 95);
  const uint64_t second = Sum(150, 100, 424, 900, 460);
  EXPECT_GT(second, 0u);
  EXPECT_LT(Sum(54, 100, 424, 900, 460), second);
}

}  // namespace
