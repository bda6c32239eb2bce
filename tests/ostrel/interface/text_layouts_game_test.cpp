// Whole-program runs of fixture games for the layouts beside the message itself: draw_text lays a
// layer's text out as the window does (wrapping, line breaks, colour and size tags), and every
// layout but the backlog page's records tips words (the name, the novel page, the time-check
// text, draw_text) after disarming the tips begin call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/ostrel/game_folder.h"

namespace {

struct TextLayoutsGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Window Team", "Layouts"); }

  // The first and last lit rows (green above 0x40) of frame n in [x0, x1) x [y0, y1); -1 when none.
  std::pair<int, int> LitRows(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    std::pair<int, int> r{-1, -1};
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++)
        if (Green(img.pixels[size_t(y) * size_t(img.width) + size_t(x)]) > 0x40) {
          if (r.first < 0) r.first = y;
          r.second = y;
          break;
        }
    return r;
  }
  // Runs a script that starts with text_init and tips_init, then `body`, then idles, for
  // `frames` frames; system word k of its system.dat.
  int32_t Word(const std::string& body, int frames, int k) {
    std::filesystem::remove_all(game / "save");
    Script("  text_init 24, 100, 400, 800, 168, 100, 360, 0\n  tips_init\n" + body);
    ostreltest::Outcome r = RunDumped("", frames);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return SystemWord(k);
  }
};

// ---- draw_text ---------------------------------------------------------------------------------

// Four black layers 300 x 96 (the first 192 wide), one below the other, each given a text.
TEST_F(TextLayoutsGame, DrawTextFollowsTheWindowsLayout) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  sp_create 1, file:#FF000000, 0, 0, 192, 96
  sp_create 2, file:#FF000000, 0, 120, 300, 96
  sp_create 3, file:#FF000000, 0, 240, 300, 96
  sp_create 4, file:#FF000000, 0, 360, 300, 96
  draw_text 1, "あいうえおかきくけこ", 0, 0, 0
  draw_text 2, "あ<br>い", 0, 0, 0
  draw_text 3, "<c#FF0000>あい", 0, 0, 0
  draw_text 4, "<s48>あ", 0, 0, 0
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
)");
  ostreltest::Outcome r = RunDumped("10", 12);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lit = [](uint32_t p) { return Green(p) > 0x40; };
  // Ten characters of 24 in a layer 192 wide: eight on the first line, two on the second.
  EXPECT_GT(Count(10, 0, 0, 180, 24, lit), 200);
  EXPECT_GT(Count(10, 0, 30, 48, 48, lit), 20) << "the text wraps at the layer's width";
  EXPECT_EQ(Count(10, 60, 30, 192, 96, lit), 0);
  // "<br>" breaks the line and is not drawn.
  EXPECT_GT(Count(10, 0, 120, 24, 144, lit), 20);
  EXPECT_EQ(Count(10, 40, 120, 300, 144, lit), 0) << "nothing after the first character";
  EXPECT_GT(Count(10, 0, 150, 24, 168, lit), 20) << "the second line";
  // A colour tag: red glyphs, no white ones.
  EXPECT_GT(Count(10, 0, 240, 300, 336, [](uint32_t p) { return Red(p) > 0xC0 && Green(p) < 0x40; }), 50);
  EXPECT_EQ(Count(10, 0, 240, 300, 336, lit), 0);
  // A size tag: one character 48 high.
  const std::pair<int, int> rows = LitRows(10, 0, 360, 300, 456);
  ASSERT_GE(rows.first, 360);
  EXPECT_GT(rows.second - rows.first, 34) << "a 48-pixel character";
}

// ---- tips words in every layout ---------------------------------------------------------------

// A word "<d7>...</d>" laid out by the named layout after tips_init: entry 0's number (system
// word 10) is 7 when the layout recorded it.
TEST_F(TextLayoutsGame, EveryLayoutButTheBacklogsRecordsTipsWords) {
  struct Case {
    const char* layout;
    const char* source;
  } cases[] = {
      {"name", "  text_w none, \"<d7>ミナ</d>\", \"テキスト\", -1\n"},
      {"novel page",
       "  text_init_visualnovelmode 100, 100, 0, 600\n  set_text_mode 1\n"
       "  text_w none, none, \"<d7>一</d>\", -1\n  tips_init\n  text_w none, none, \"二\", -1\n"},
      {"time-check text", "  text_time_check_start \"<d7>一</d>\", 0, 0, 400, 100\n"},
      {"draw_text", "  sp_create 5, file:#FF000000, 0, 0, 300, 96\n  draw_text 5, \"<d7>一</d>\", 0, 0, 0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Word(std::string(c.source) + R"(
  tips_get_param 0, 0 -> r1
  ldi r250, 10
  mov s[r250], r1
idle:
  wait_frame
  jmp @idle
)",
                   8, 10),
              7)
        << c.layout;
  }
}

// Every layout disarms the begin call first: on a novel page the page's own layout (still empty)
// follows the message's, so the first message's word does not call the begin routine; in the
// normal window it does. The routine notes itself in system word 12.
TEST_F(TextLayoutsGame, EachLayoutDisarmsTheTipsBeginCall) {
  struct Case {
    const char* window;
    const char* setup;
    int called;
  } cases[] = {
      {"normal", "", 1},
      {"novel page", "  text_init_visualnovelmode 100, 100, 0, 600\n  set_text_mode 1\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Word(std::string("  tips_set_label @begin, 0\n") + c.setup + R"(
  text none, none, "<d7>一</d>", -1
idle:
  wait_frame
  jmp @idle
begin:
  ldi r250, 12
  ldi r1, 1
  mov s[r250], r1
  ret
)",
                   12, 12),
              c.called)
        << c.window;
  }
}

}  // namespace
