// Whole-program runs of fixture games where the message window meets its neighbours: the skip
// and auto buttons of the window's button group, the window's pictures as image numbers of the
// graphic pool, and the layout rules a player sees in the drawn text (software back end, manual
// clock, scripted input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

struct TextJoinGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Window Team", "Joins"); }

  // Sum of the green channel over a rectangle of dumped frame n (white text on black).
  uint64_t Sum(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++) sum += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF;
    return sum;
  }
  // The first and last rows (y0 <= row < y1) of frame n whose pixels in [x0, x1) are lit; -1 when none.
  std::pair<int, int> LitRows(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    int first = -1, last = -1;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++)
        if ((img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return {first, last};
  }
};

// ---- skip and auto buttons ------------------------------------------------------------------

// The buttons' picture: six cells of 64 x 32, one colour each (cell n is row n).
constexpr uint32_t kCell[6] = {0xFFFF0000u, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFFFu, 0xFF0000FFu};

// Group 0 follows the window: its button 0 is the skip button, button 1 the auto button; each
// click toggles its mode.
constexpr const char* kModeButtons = R"(
.file BTN
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  set_skip_unread 1
  btn_init 0, none, none
  btn_set_ex 0, 0, file:BTN, @skip, @nop, @nop, 1, 100, 100, 0, 0, 64, 32
  btn_set_ex 0, 1, file:BTN, @auto, @nop, @nop, 1, 200, 100, 0, 0, 64, 32
  btn_expansion 0, 0, 1
  btn_expansion 0, 1, 3
  text_set_btn 0
  text_show 0
idle:
  wait_frame
  jmp @idle
nop:
  ret
skip:
  skip_is -> r1
  eq r1, #0
  skip_set r1
  ret
auto:
  auto_is -> r1
  eq r1, #0
  auto_set r1
  ret
)";

TEST_F(TextJoinGame, SkipAndAutoButtonsShowTheirModes) {
  std::vector<uint32_t> px(64 * 192);
  for (int i = 0; i < 64 * 192; i++) px[size_t(i)] = kCell[i / (64 * 32)];
  ASSERT_TRUE(plat::PngWriteFile((game / "BTN.png").string().c_str(), px.data(), 64, 192));
  Script(kModeButtons);
  const std::string input =
      "frame 15 mouse 220 110\nframe 20 click left\nframe 22 mouse 600 600\n"   // auto on
      "frame 35 mouse 220 110\nframe 40 click left\nframe 42 mouse 600 600\n"   // auto off
      "frame 55 mouse 120 110\nframe 60 click left\nframe 62 mouse 600 600\n"   // skip on
      // Skip mode drops the frame pacing (1 ms a frame under the manual clock): the click's
      // 100 ms button dead time needs that many frames.
      "frame 195 mouse 120 110\nframe 200 click left\nframe 202 mouse 600 600\n";  // skip off
  ostreltest::Outcome r = RunDumped("12,32,52,72,215", 220, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Seen {
    int frame;
    uint32_t skip, autoButton;
  } seen[] = {{12, kCell[0], kCell[0]}, {32, kCell[0], kCell[3]}, {52, kCell[0], kCell[0]}, {72, kCell[3], kCell[0]},
                 {215, kCell[0], kCell[0]}};
  for (const Seen& v : seen) {
    EXPECT_TRUE(Near(Probe(v.frame, 110, 110), v.skip)) << "skip button, frame " << v.frame;
    EXPECT_TRUE(Near(Probe(v.frame, 210, 110), v.autoButton)) << "auto button, frame " << v.frame;
  }
}

// ---- the window's pictures in the graphic pool ------------------------------------------------

// Image numbers 0x01000004 and 0x01000005 are the text and the name: an offset and an action
// given through them move what the player sees.
TEST_F(TextJoinGame, TheTextAndNameAreImagesOfTheGraphicPool) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, "ミナ", "テキスト", -1
  wait 300, 0
  sp_set_offset 0x01000004, 0, 100
  action_set_straight 0, 0x01000005, 0, -300, 0, 200
  action_run -1, 1000
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("10,50", 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(Sum(10, 100, 400, 300, 424), 0u);  // text and name where text_init put them
  EXPECT_GT(Sum(10, 100, 360, 300, 384), 0u);
  EXPECT_EQ(Sum(50, 100, 400, 300, 424), 0u);  // the text moved by its offset
  EXPECT_GT(Sum(50, 100, 500, 300, 524), 0u);
  EXPECT_EQ(Sum(50, 100, 360, 300, 384), 0u);  // the name by its action
  EXPECT_GT(Sum(50, 100, 60, 300, 84), 0u);
}

// Image number 0x01000006 is the novel page: the messages already on it move with its offset.
TEST_F(TextJoinGame, TheNovelPageIsAnImageOfTheGraphicPool) {
  Script(R"(
  text_init 24, 100, 100, 800, 168, 100, 60, 0
  text_init_visualnovelmode 100, 100, 0, 600
  set_text_mode 1
  text_w none, none, "一つ目", -1
  wait 200, 0
  text_w none, none, "二つ目", -1
  wait 200, 0
  sp_set_offset 0x01000006, 400, 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("20,40", 50);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(Sum(20, 100, 100, 300, 124), 0u);  // the first message, now on the page
  EXPECT_EQ(Sum(20, 500, 100, 700, 124), 0u);
  EXPECT_EQ(Sum(40, 100, 100, 300, 124), 0u);  // the page moved right
  EXPECT_GT(Sum(40, 500, 100, 700, 124), 0u);
  EXPECT_GT(Sum(40, 100, 124, 300, 148), 0u);  // the second message stays
}

// text_uninit hands its pictures to the display queue: the screen keeps them until the next run.
TEST_F(TextJoinGame, UninitLeavesThePicturesUntilTheNextRun) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, "ミナ", "テキスト", -1
  wait 200, 0
  text_uninit
  wait 300, 0
  run 0, 0, 0
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("8,22,50", 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t shown = Sum(8, 100, 400, 300, 424);
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(Sum(22, 100, 400, 300, 424), shown) << "after text_uninit, before the run";
  EXPECT_GT(Sum(22, 100, 360, 300, 384), 0u);
  EXPECT_EQ(Sum(50, 100, 360, 300, 424), 0u) << "gone with the run";
}

// ---- layout ----------------------------------------------------------------------------------

// "<center>" centres the text in the box across and down; a size tag in it counts.
TEST_F(TextJoinGame, CentredTextSitsInTheMiddleOfTheBox) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, none, "テキスト", -1
  wait 200, 0
  text_w none, none, "<center>テキスト", -1
  wait 200, 0
  text_w none, none, "<center><s48>テキスト", -1
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("8,20,32", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto plain = LitRows(8, 100, 400, 900, 568);
  ASSERT_GE(plain.first, 400);
  const int ascent = plain.first - 400;  // the glyphs' own top margin
  const auto centred = LitRows(20, 100, 400, 900, 568);
  EXPECT_EQ(centred.first - 400 - ascent, (168 - 24) / 2);
  const auto large = LitRows(32, 100, 400, 900, 568);
  EXPECT_NEAR(large.first - 400, (168 - 48) / 2 + ascent * 2, 3);
  EXPECT_NEAR((large.first + large.second) / 2, 400 + 168 / 2, 6);
}

// An over-long external glyph in a centred text is reported by the centre's measure too.
TEST_F(TextJoinGame, AnOverLongGlyphInACentredTextIsReported) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, none, "<center>%12345678テキスト", -1
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("", 20, "", {{"KIV_DEBUG", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> log = kivtest::ReadFileBytes(game / "_KIV_DEBUG_REPORT_" / "system.txt");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("*** ERROR: CENTER TEXT %VALUE overflow: %12345678"), std::string::npos) << text.substr(0, 2000);
}

// A colour tag keeps the glyphs' coverage (soft edges, like every other text): the colour is
// read as 0x00RRGGBB.
TEST_F(TextJoinGame, ColourTagTextIsAntialiased) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, none, "<c#FF0000>テキスト", -1
  wait 5000, 0
  end
)");
  ostreltest::Outcome r = RunDumped("10", 20);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const plat::Image img = Frame(10);
  int soft = 0, full = 0, green = 0;
  for (int y = 400; y < 430; y++)
    for (int x = 100; x < 300; x++) {
      const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
      const int red = int((p >> 16) & 0xFF);
      if (red > 40 && red < 200) soft++;
      if (red >= 240) full++;
      if ((p >> 8) & 0xFF) green++;
    }
  EXPECT_GT(full, 0);
  EXPECT_GT(soft, 20) << "edges between full red and black";
  EXPECT_EQ(green, 0);
}

// The save-slot text follows every message but text_n's.
TEST_F(TextJoinGame, SaveSlotTextComesFromEveryMessageButTextN) {
  struct Case {
    const char* command;
    bool replaces;
  } cases[] = {{"text", true}, {"text_h", true}, {"text_wh", true}, {"text_n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove_all(game / "save");
    Script(std::string(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text none, none, "まえ", -1
  )") + c.command + R"( none, none, "あと", -1
  save 1, 0
  wait 5000, 0
  end
)");
    ostreltest::Outcome r = RunDumped("", 40, "frame 10 click left\nframe 20 click left\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> f = kivtest::ReadFileBytes(game / "save" / "save001.dat");
    ASSERT_GT(f.size(), 16u);
    const std::string text(reinterpret_cast<const char*>(f.data() + 8));
    EXPECT_EQ(text, c.replaces ? "\x82\xA0\x82\xC6" : "\x82\xDC\x82\xA6");
  }
}

}  // namespace
