// A fixture game run by the built program headless: 130 messages passed with Ctrl held leave the
// newest 128 in the backlog; the page opens, scrolls, gives no lines past either end, highlights
// the line under the pointer and replays its voice on a click (heard on the WAV sink).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "tests/ostrel/game_folder.h"

namespace {

using soundfix::ToneAmplitude;

constexpr size_t kFrame = 735;  // samples per game frame at 60 frames a second

struct HistoryGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Log Team", "Backlog"); }
};

// Each check that holds puts up a square in the top row: red = 128 entries, green = the newest
// entry is the last message, blue = no lines past either end, white = the page scrolls.
constexpr const char* kBacklog = R"(
.file #FFFF0000
.file #FF00FF00
.file #FF0000FF
.file #FFFFFFFF
.file VO630
  set_master_volume 100
  voice_set_volume 100
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_set_rect 100, 100, 1180, 500
  mov r1, #0
loop:
  add r1, #1
  mov r2, r1
  lt r2, #130
  jz @last, r2
  text none, "ミナ", "古いメッセージ", 0
  jmp @loop
last:
  text file:VO630, "ミナ", "LAST", 0
  text_hide 0
  history_get_count -> r3
  eq r3, #128
  jz @count_bad, r3
  sp_create 1, file:#FFFF0000, 0, 0, 16, 16
count_bad:
  history_get_text 0, sv:1, sv:2, sv:3 -> r4
  strcmpi sv:3, "LAST" -> r5
  jz @text_ok, r5
  jmp @text_done
text_ok:
  sp_create 2, file:#FF00FF00, 20, 0, 16, 16
text_done:
  history_begin
  history_get_scroll_max -> r8
  history_set_pos 128
  history_get_page_lines -> r6
  history_set_pos -1
  history_get_page_lines -> r7
  bor r6, r7
  jz @ends_ok, r6
  jmp @ends_done
ends_ok:
  sp_create 3, file:#FF0000FF, 40, 0, 16, 16
ends_done:
  history_set_pos 5
  history_get_pos -> r9
  history_get_page_lines -> r10
  eq r9, #5
  jz @scroll_done, r9
  gt r8, #0
  jz @scroll_done, r8
  gt r10, #0
  jz @scroll_done, r10
  sp_create 4, file:#FFFFFFFF, 60, 0, 16, 16
scroll_done:
  history_set_pos 0
  run 0, 0, 0
idle:
  history_update
  wait_frame
  jmp @idle
)";

TEST_F(HistoryGame, SkippedMessagesFillTheBacklogAndThePageReplaysAVoice) {
  kivtest::WriteFileBytes(game / "VO630.wav", soundfix::Wav(soundfix::Tone(2, 44100, 22050, 630.0, 12000.0)));
  Script(kBacklog);
  const std::string out = (dir.path() / "out.wav").string();
  const ostreltest::Outcome r = RunDumped("400,405,430", 520,
                                          "frame 2 key LCTRL down\nframe 380 key LCTRL up\n"
                                          "frame 410 mouse 700 485\nframe 440 mouse 700 485\n"
                                          "frame 440 click left\n",
                                          {{"KIV_AUDIO", "wav:" + out}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(400, 8, 8), 0xFFFF0000));
  EXPECT_TRUE(Near(Probe(400, 28, 8), 0xFF00FF00));
  EXPECT_TRUE(Near(Probe(400, 48, 8), 0xFF0000FF));
  EXPECT_TRUE(Near(Probe(400, 68, 8), 0xFFFFFFFF));
  // The page: text in the page rectangle; the bar of the hovered voiced line adds grey beside
  // the text (black before the pointer came).
  uint64_t lit = 0;
  const plat::Image page = Frame(430);
  for (int y = 100; y < 500; y++)
    for (int x = 100; x < 400; x++) lit += (page.pixels[size_t(y) * size_t(page.width) + size_t(x)] >> 8) & 0xFF;
  EXPECT_GT(lit, 0u);
  EXPECT_TRUE(Near(Probe(405, 700, 485) | 0xFF000000u, 0xFF000000));
  EXPECT_TRUE(Near(Probe(430, 700, 485) | 0xFF000000u, 0xFF4E4E4E));
  // The voice: silent before the click, the tone after it. Frames run unpaced while Ctrl skips;
  // from then on one frame is one frame of sound, so the click lies 80 frames before the end.
  const std::vector<int16_t> pcm = soundfix::WavSamples(kivtest::ReadFileBytes(out));
  const size_t frames = pcm.size() / 2 / kFrame;
  ASSERT_GT(frames, 120u);
  const size_t click = frames - 80;
  const double before = ToneAmplitude(pcm, (click - 20) * kFrame, (click - 2) * kFrame, 630.0);
  const double after = ToneAmplitude(pcm, (click + 4) * kFrame, (click + 22) * kFrame, 630.0);
  EXPECT_LT(before, 300.0);
  EXPECT_GT(after, 3000.0);
}

// A jump-back button on each line: clicking the bottom line's button finds its entry (page
// position + button number), reads the entry's snapshot id and loads that snapshot; the game
// goes on after the point where the snapshot was taken, where a temporary mark (kept by the
// reset) shows that it came back.
constexpr const char* kJump = R"(
.file JUMP
.file #FFFFFF00
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_set_rect 100, 100, 1180, 500
  btn_init 1, none, none
  history_enable_jump_button 1, 1000, 0
  history_set_jump_button 1, file:JUMP, @jumped, 0, 0
  set_history_point
  mov r1, t[r0+0]
  jz @first, r1
  sp_create 5, file:#FFFFFF00, 80, 0, 16, 16
  run 0, 0, 0
stay:
  wait_frame
  jmp @stay
first:
  set_history none, "ミナ", "一番目"
  set_history none, "ミナ", "二番目"
  history_begin
page:
  history_update
  wait_frame
  jmp @page
jumped:
  btn_get_push 1 -> r2
  history_get_pos -> r3
  add r3, r2
  history_get_entry_id r3 -> r4
  mov t[r0+0], #1
  history_end
  history_load r4 -> r5
  ret
)";

TEST_F(HistoryGame, AJumpButtonLoadsTheSnapshotOfItsEntry) {
  const std::vector<uint32_t> px(40 * 80, 0xFF20C040u);
  ASSERT_TRUE(plat::PngWriteFile((game / "JUMP.png").string().c_str(), px.data(), 40, 80));
  Script(kJump);
  const ostreltest::Outcome r =
      RunDumped("30,90", 100, "frame 20 mouse 1110 480\nframe 40 mouse 1110 480\nframe 40 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(30, 1110, 480), 0xFF20C040));  // the bottom line's button
  EXPECT_TRUE(Near(Probe(30, 88, 8) | 0xFF000000u, 0xFF000000));
  EXPECT_TRUE(Near(Probe(90, 88, 8), 0xFFFFFF00));      // back at the snapshot's point
  EXPECT_TRUE(Near(Probe(90, 1110, 480) | 0xFF000000u, 0xFF000000));  // the page is gone
}

}  // namespace
