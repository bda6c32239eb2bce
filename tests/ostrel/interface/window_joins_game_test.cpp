// Whole-program runs of fixture games where the message window meets its neighbours (software
// back end, manual clock, scripted input): a click on a button while a message is up belongs to
// the button, a choice follows the window's hide and show and is cancelled by reset_return, the
// voice's end routine runs while the message is still shown, each message takes the font's
// colours of its own time, and a button click ends the action set being defined.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "tests/ostrel/game_folder.h"

namespace {

using soundfix::ToneAmplitude;

constexpr size_t kFrameSamples = 735;  // samples per game frame at 60 frames a second

struct WindowJoins : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Window Team", "Joins"); }

  // Sum of one channel (shift 16 red, 8 green, 0 blue) over a rectangle of frame n.
  uint64_t Sum(int n, int x0, int y0, int x1, int y1, int shift = 8) {
    const plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++)
        sum += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> shift) & 0xFF;
    return sum;
  }
};

// ---- a click on a button while a message is up ----------------------------------------------

// A message (text at (100, 400)) with a button at (100, 100) 64 x 32. The button's routine puts a
// green square at (1000, 0); the script puts a red one at (0, 600) once the message has ended.
std::string ButtonOverMessage(int mode, bool bound, bool hoverLabel, int time) {
  std::string src = R"(
.file #00000000
.file #FF00FF00
.file #FFFF0000
.file #FF808080
  btn_mode MODE
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FF808080, @click, HOVER, 0, 1, 100, 100, 0, 0, 64, 32
BIND  run 0, 0, 0
  text none, none, "一行目のテキストです<br>二行目のテキストです", TIME
  sp_create 1, file:#FFFF0000, 0, 600, 64, 64
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
on:
  ret
click:
  sp_create 2, file:#FF00FF00, 1000, 0, 64, 64
  run 0, 0, 0
  ret
)";
  src.replace(src.find("MODE"), 4, std::to_string(mode));
  src.replace(src.find("HOVER"), 5, hoverLabel ? "@on" : "0");
  src.replace(src.find("BIND"), 4, bound ? "  text_set_btn 0\n" : "");
  src.replace(src.find("TIME"), 4, std::to_string(time));
  return src;
}

TEST_F(WindowJoins, AClickOnAButtonDoesNotAdvanceTheMessage) {
  struct Case {
    int mode;
    bool bound;
    bool revealing;   // the click comes while the text still reveals (3 s), else after it
    bool quick;       // the pointer arrives on a button with a hover routine one frame before
    bool buttonRuns;  // the button's routine runs
  } cases[] = {
      {0, false, false, false, true}, {0, true, false, false, true}, {0, false, true, false, true},
      {0, true, true, false, true},   {1, false, false, false, true}, {1, true, false, false, true},
      {1, false, true, false, true},  {1, true, true, false, true},
      // Inside the hover's dead time the buttons are not asked: the click is nobody's.
      {0, false, false, true, false}, {0, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " bound " << c.bound << " revealing " << c.revealing
                                      << " quick " << c.quick);
    Script(ButtonOverMessage(c.mode, c.bound, c.quick, c.revealing ? 3000 : -1));
    const std::string onButton = c.quick ? "frame 19 mouse 120 110\n" : "frame 5 mouse 120 110\n";
    // Pressed on the button, released three frames later; then two clicks beside the window.
    const std::string input = onButton +
                              "frame 20 button left down\nframe 23 button left up\n"
                              "frame 60 mouse 600 650\nframe 62 click left\nframe 68 click left\n";
    ostreltest::Outcome r = RunDumped("50,65,90", 92, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Near(Probe(50, 1010, 10), 0xFF00FF00u), c.buttonRuns);
    EXPECT_TRUE(Near(Probe(50, 10, 610), 0xFF000000u)) << "the message still holds the script";
    if (c.revealing) {
      // The reveal was not completed by the click: the first click beside it completes it.
      EXPECT_LT(Sum(50, 100, 400, 900, 568), Sum(65, 100, 400, 900, 568));
    }
    EXPECT_TRUE(Near(Probe(90, 10, 610), 0xFFFF0000u)) << "a click beside the buttons ends the message";
  }
}

// ---- a choice with the window's hide and show, and reset_return ------------------------------

// Two items at (100, 100) and (100, 160), 200 x 50, white pictures: the normal colour (blue)
// and the hover colour (green) show as they are. Buttons at (1000, 300) hide the window, at
// (1000, 400) show it, at (1000, 500) run reset_return. A decided item puts a green square at
// (1000, 0); after reset_return a green square at (1000, 100) says message slot 2 reads 1.
constexpr const char* kChoice = R"(
.file #00000000
.file ITEM
.file #FF00FF00
.file #FF808080
  text_init 24, 100, 500, 800, 168, 100, 460, 0
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FF808080, @hide, 0, 0, 1, 1000, 300, 0, 0, 64, 32
  btn_set_ex 0, 1, file:#FF808080, @show, 0, 0, 1, 1000, 400, 0, 0, 64, 32
  btn_set_ex 0, 2, file:#FF808080, @cancel, 0, 0, 1, 1000, 500, 0, 0, 64, 32
  run 0, 0, 0
  select_init file:ITEM, 0x0000FF, 0x00FF00, 0xFF0000
  select 1
  select_item "一", @decided, 100, 100, 3, 0
  select_item "二", @decided, 100, 160, 3, 0
  end_select
decided:
  sp_create 5, file:#FF00FF00, 1000, 0, 64, 64
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
hide:
  text_hide 0
  ret
show:
  text_show 0
  ret
cancel:
  reset_return
  get_message_param 2 -> r1
  eq r1, #1
  jz @idle, r1
  sp_create 6, file:#FF00FF00, 1000, 100, 64, 64
  run 0, 0, 0
  jmp @idle
)";

struct ChoiceJoins : WindowJoins {
  void SetUp() override {
    WindowJoins::SetUp();
    std::vector<uint32_t> px(200 * 50, 0xFFFFFFFFu);
    ASSERT_TRUE(plat::PngWriteFile((game / "ITEM.png").string().c_str(), px.data(), 200, 50));
  }
  // Pixels of the first item's rectangle that are not the normal colour's blue.
  int NotBlue(int n) {
    return Count(n, 100, 100, 300, 150, [](uint32_t p) { return Red(p) > 0x40 || Green(p) > 0x40 || Blue(p) < 0xC0; });
  }
  // Red and green over both items' rectangles (0 when nothing is drawn there).
  uint64_t Items(int n) { return Sum(n, 100, 100, 300, 210, 16) + Sum(n, 100, 100, 300, 210, 8) + Sum(n, 100, 100, 300, 210, 0); }
};

TEST_F(ChoiceJoins, APointerOffAnItemGivesBothItsSpritesTheNormalColour) {
  Script(kChoice);
  ostreltest::Outcome r = RunDumped("10", 12, "frame 2 mouse 600 650\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(Items(10), 0u);
  EXPECT_EQ(NotBlue(10), 0) << "the item's text is drawn in the normal colour too";
}

TEST_F(ChoiceJoins, HiddenWithTheWindowTheChoiceNeitherShowsNorDecides) {
  Script(kChoice);
  const std::string input =
      "frame 10 mouse 1010 310\nframe 12 click left\n"  // hide
      "frame 20 mouse 150 120\nframe 25 click left\n"   // a click on the hidden item
      "frame 45 mouse 1010 410\nframe 47 click left\n"  // show
      "frame 65 mouse 150 120\nframe 70 click left\n";  // a click on the shown item
  ostreltest::Outcome r = RunDumped("40,60,85", 88, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Items(40), 0u) << "the items are hidden";
  EXPECT_TRUE(Near(Probe(40, 1010, 10), 0xFF000000u)) << "no decision while hidden";
  EXPECT_TRUE(Near(Probe(60, 110, 140), 0xFF0000FFu)) << "shown again in the normal colour";
  EXPECT_TRUE(Near(Probe(60, 110, 200), 0xFF0000FFu));
  EXPECT_TRUE(Near(Probe(85, 1010, 10), 0xFF00FF00u)) << "decided once shown";
}

TEST_F(ChoiceJoins, ResetReturnCancelsTheShownChoice) {
  Script(kChoice);
  ostreltest::Outcome r = RunDumped("8,30", 32, "frame 5 mouse 1010 510\nframe 12 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(Items(8), 0u);
  EXPECT_EQ(Items(30), 0u) << "the items are released";
  EXPECT_TRUE(Near(Probe(30, 1010, 110), 0xFF00FF00u)) << "message slot 2 reads 1";
  EXPECT_TRUE(Near(Probe(30, 1010, 10), 0xFF000000u)) << "nothing was decided";
}

// ---- the voice's end while the message is shown -----------------------------------------------

// The game frames in which a tone of `hz` sounds: the first and the last (-1, -1 when none).
std::pair<int, int> Heard(const std::vector<int16_t>& s, double hz) {
  std::pair<int, int> r{-1, -1};
  for (size_t f = 0; (f + 1) * kFrameSamples * 2 <= s.size(); f++) {
    if (ToneAmplitude(s, f * kFrameSamples, (f + 1) * kFrameSamples, hz) < 1000.0) continue;
    if (r.first < 0) r.first = int(f);
    r.second = int(f);
  }
  return r;
}

TEST_F(WindowJoins, TheVoicesEndRoutineRunsWhileTheMessageIsShown) {
  // The voice: 630 Hz for 0.3 s. Its end routine plays a 1,000 Hz beep and notes in system
  // memory that it ran (word 10) and the message's mode word at that time (word 11); word 12
  // would say that the script went past the message.
  soundfix::WavOptions mono;
  mono.channels = 1;
  kivtest::WriteFileBytes(game / "VO_A001.wav", soundfix::Wav(soundfix::Tone(1, 44100, 13230, 630.0, 12000.0), mono));
  kivtest::WriteFileBytes(game / "BEEP.wav", soundfix::Wav(soundfix::Tone(2, 44100, 22050, 1000.0, 12000.0)));
  for (int time : {3000, -1}) {  // the voice ends during the reveal, then during the click wait
    SCOPED_TRACE(time);
    Script(std::string(R"(
.file 0PAD
.file VO_A
.file VO_A001
.file BEEP
  set_voice_info -1, none, 100, 1
  voice_call 0, file:VO_A, @vstart, @vend
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text file:VO_A001, none, "一行目のテキストです<br>二行目のテキストです", )") +
           std::to_string(time) + R"(
  ldi r250, 12
  ldi r1, 1
  mov s[r250], r1
idle:
  wait_frame
  jmp @idle
vstart:
  ret
vend:
  se_play_ex 0, file:BEEP, 0, 0, 0 -> r2
  text_get_mode -> r1
  ldi r250, 11
  mov s[r250], r1
  ldi r250, 10
  ldi r1, 1
  mov s[r250], r1
  ret
)");
    const std::string out = (dir.path() / "out.wav").string();
    ostreltest::Outcome r =
        ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "60"}, {"KIV_AUDIO", "wav:" + out}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int16_t> s = soundfix::WavSamples(kivtest::ReadFileBytes(out));
    const std::pair<int, int> voice = Heard(s, 630.0), beep = Heard(s, 1000.0);
    ASSERT_GE(voice.second, 0) << "the voice was heard";
    ASSERT_GE(beep.first, 0) << "the end routine's beep was heard";
    EXPECT_GE(beep.first, voice.second);
    EXPECT_LE(beep.first, voice.second + 3) << "the end routine runs as the voice ends";
    auto word = [&](int k) { return ostreltest::SystemWord(game, k); };
    EXPECT_EQ(word(10), 1);
    // The message was still shown: revealing, or waiting for its click.
    EXPECT_EQ(word(11) & 0xFFFF, time > 0 ? 0x1 : 0x2);
    EXPECT_EQ(word(12), 0) << "the message still holds the script";
  }
}

// ---- font colours per message -----------------------------------------------------------------

TEST_F(WindowJoins, EachMessageTakesTheFontColoursOfItsTime) {
  Script(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  set_font_color 0xFFFF0000, 0xFF000000
  text none, none, "一行目のテキストです", -1
  set_font_color 0xFF00FF00, 0xFF000000
  text none, none, "二行目のテキストです", -1
idle:
  wait_frame
  jmp @idle
)");
  ostreltest::Outcome r = RunDumped("10,30", 32, "frame 15 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto red = [](uint32_t p) { return Red(p) > 0xC0 && Green(p) < 0x40; };
  auto green = [](uint32_t p) { return Green(p) > 0xC0 && Red(p) < 0x40; };
  EXPECT_GT(Count(10, 100, 400, 900, 568, red), 50);
  EXPECT_EQ(Count(10, 100, 400, 900, 568, green), 0);
  EXPECT_GT(Count(30, 100, 400, 900, 568, green), 50);
  EXPECT_EQ(Count(30, 100, 400, 900, 568, red), 0);
}

// ---- a button click ends the action set being defined ---------------------------------------

TEST_F(WindowJoins, AButtonClickEndsTheActionSetBeingDefined) {
  // A blue square at (100, 300); an action moving it 300 px is defined on the active slot, then
  // a button is clicked before the script runs the slot: the set is gone and nothing moves.
  Script(R"(
.file #00000000
.file #FF0000FF
.file #FF808080
  sp_create 3, file:#FF0000FF, 100, 300, 20, 20
  btn_init 0, none, none
  btn_set_ex 0, 0, file:#FF808080, @click, 0, 0, 1, 1000, 100, 0, 0, 64, 32
  run 0, 0, 0
  action_set_straight 0, 3, 300, 0, 0, 300
waiting:
  wait_frame
  mov r11, r10
  eq r11, #0
  jz @go, r11
  jmp @waiting
go:
  action_run -1, 300
idle:
  wait_frame
  jmp @idle
click:
  ldi r10, 1
  ret
)");
  ostreltest::Outcome r = RunDumped("70", 72, "frame 5 mouse 1010 110\nframe 10 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(70, 110, 310), 0xFF0000FFu)) << "the square stays";
  EXPECT_TRUE(Near(Probe(70, 410, 310), 0xFF000000u));
}

}  // namespace
