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

  // Sum of one colour channel over a rectangle: green by default (the text is white on black),
  // red with shift 16.
  uint64_t Sum(int n, int x0, int y0, int x1, int y1, int shift = 8) {
    plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++)
        sum += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> shift) & 0xFF;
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

namespace {

// Click-wait icon 0 (a green fill) placed after the text's end: it appears when the reveal is
// done and goes with the click that ends the message.
TEST_F(TextGame, TheClickWaitIconShowsAfterTheTextOnceRevealed) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_set_icon_mode 1
  text_set_icon 0, file:#FF00FF00, 0, 0
  text none, none, "テキスト", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("5,60,90", 100, "frame 80 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Four glyphs of 24: the text ends at x 196; the icon starts there, 4 below the line's top.
  EXPECT_EQ(Probe(5, 210, 420) & 0xFFFFFFu, 0u) << "no icon while revealing";
  EXPECT_GT((Probe(60, 210, 420) >> 8) & 0xFF, 0xF0u) << "the icon after the reveal";
  EXPECT_EQ(Probe(60, 190, 402) & 0xFFFFFFu, Probe(5, 190, 402) & 0xFFFFFFu) << "left of the text's end: not the icon";
  EXPECT_EQ(Probe(90, 210, 420) & 0xFFFFFFu, 0u) << "the click ends the wait and hides the icon";
}

// The base picture (a red fill) shows with the window, at the alpha the window was given.
TEST_F(TextGame, TheBasePictureShowsWithTheWindowAtItsAlpha) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_set_base file:#FFFF0000, 0, 0, 0
  text_window_set_alpha 128, 0
  wait 160, 0
  text none, none, "テキスト", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("3,40", 50, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Probe(3, 10, 10) & 0xFFFFFFu, 0u) << "hidden with the window";
  const uint32_t p = Probe(40, 10, 10);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 3) << std::hex << p;
  EXPECT_EQ(p & 0xFFFFu, 0u);
}

// A novel page window: text sprite at (100, 100), names at y 60, the page from y 100 to 600.
constexpr const char* kNovelPage = R"(
  text_init 24, 100, 100, 800, 168, 100, 60, 0
  text_init_visualnovelmode 100, 100, 0, 600
  set_text_mode 1
)";

// Novel page: the first message stays on the page while the second is shown one line step under
// it, its name first.
TEST_F(TextGame, ANovelPageStacksTwoMessages) {
  Script(std::string(kNovelPage) + R"(
  text none, "ミナ", "一つ目", 0
  text none, "ミナ", "二つ目", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("50,110", 120, "frame 60 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // First message: name at y 100, text at 124.
  EXPECT_GT(Sum(50, 100, 100, 200, 124), 0u);
  EXPECT_GT(Sum(50, 100, 124, 200, 148), 0u);
  EXPECT_EQ(Sum(50, 100, 150, 300, 260), 0u);
  // Second: the page keeps the first (100-148), then a line step of 25: name at 173, text at 197.
  EXPECT_GT(Sum(110, 100, 100, 200, 124), 0u);
  EXPECT_GT(Sum(110, 100, 124, 200, 148), 0u);
  EXPECT_EQ(Sum(110, 100, 150, 300, 172), 0u);
  EXPECT_GT(Sum(110, 100, 173, 200, 197), 0u);
  EXPECT_GT(Sum(110, 100, 197, 200, 221), 0u);
  EXPECT_EQ(Sum(110, 100, 224, 300, 300), 0u);
}

// A speaker with colours of its own: the name and the text take them.
TEST_F(TextGame, ASpeakersColoursApplyToItsNameAndText) {
  Script(R"(
  text_set_color 0, "ミナ", 0xFF0000, 0
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text none, "ミナ", "台詞", 0
  text none, "ユウ", "台詞", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("50,110", 120, "frame 60 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int y : {360, 400}) {
    EXPECT_GT(Sum(50, 100, y, 300, y + 24, 16), 0u) << y;
    EXPECT_EQ(Sum(50, 100, y, 300, y + 24), 0u) << "red, the speaker's colour, at y " << y;
    EXPECT_GT(Sum(110, 100, y, 300, y + 24), 0u) << "another speaker: white again, at y " << y;
  }
}

// Novel page with read colouring: a message whose text was read before shows its name in the read
// colours too, not only its text.
TEST_F(TextGame, ANovelPageDrawsTheNameOfAReadTextInTheReadColours) {
  Script(std::string(kNovelPage) + R"(
  text_set_read_color 1, 0xFF0000, 0
  text_set_read "既読の台詞"
  text none, "ミナ", "既読の台詞", 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("100", 110, "frame 60 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Text (y 124-148) and name (y 100-124) in red: no green, some red.
  EXPECT_GT(Sum(100, 100, 124, 300, 148, 16), 0u);
  EXPECT_EQ(Sum(100, 100, 124, 300, 148), 0u);
  EXPECT_GT(Sum(100, 100, 100, 200, 124, 16), 0u);
  EXPECT_EQ(Sum(100, 100, 100, 200, 124), 0u) << "the name in the read colour";
}

}  // namespace

namespace {

// The time-check task reveals its sample on a sprite of its own, keeps it shown for the auto
// pause, and goes at once with text_time_check_stop.
TEST_F(TextGame, TheTimeCheckTaskRevealsItsSampleUntilStopped) {
  Script(R"(
  text_time_check_start "テキストテキスト", 100, 300, 400, 40
  wait 3000, 0
  text_time_check_stop
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("18,50,230", 240, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t mid = Sum(18, 100, 300, 400, 340);
  const uint64_t full = Sum(50, 100, 300, 400, 340);
  EXPECT_GT(mid, 0u);
  EXPECT_LT(mid, full);
  EXPECT_EQ(Sum(230, 100, 300, 400, 340), 0u);
}

// A second start replaces the running sample: the first one does not stay behind on screen,
// out of reach of text_time_check_stop.
TEST_F(TextGame, ASecondTimeCheckStartReplacesTheRunningSample) {
  Script(R"(
  text_time_check_start "テキストテキスト", 100, 300, 400, 40
  wait 1000, 0
  text_time_check_start "テキストテキスト", 100, 100, 400, 40
  wait 2000, 0
  text_time_check_stop
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = Run("50,120,230", 240, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(Sum(50, 100, 300, 400, 340), 0u);
  EXPECT_EQ(Sum(120, 100, 300, 400, 340), 0u);
  EXPECT_GT(Sum(120, 100, 100, 400, 140), 0u);
  EXPECT_EQ(Sum(230, 100, 100, 400, 140), 0u);
  EXPECT_EQ(Sum(230, 100, 300, 400, 340), 0u);
}

}  // namespace
