// The player name typed through scripted input in whole-program runs of fixture games: the check,
// the name taken at the end, its expansion in a later message (compared with the same message
// written out), and a refused half-width name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sjis.h"
#include "tests/ostrel/game_folder.h"

namespace {

struct PlayerNameGame : ostreltest::GameFolder {
  std::string Out() {
    const std::vector<uint8_t> b = kivtest::ReadFileBytes(game / "out.txt");
    return std::string(b.begin(), b.end());
  }
  // The green sum of the message area of dumped frame n.
  uint64_t MessageInk(int n) {
    const plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = 400; y < 568 && y < img.height; y++)
      for (int x = 100; x < 900 && x < img.width; x++) sum += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF;
    return sum;
  }
};

// Opens the entry, waits for the player, checks, ends, writes "check get entered|name" and shows
// `message`.
std::string EntryScript(const char* initial, const char* message) {
  return std::string(R"(
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  player_name_set_begin ")") + initial + R"(", 8, 100, 100, 300, 40, 24
  wait 1000, 0
  player_name_set_check -> r1
  jz @refused, r1
  jmp @take
refused:
  player_name_set_check -> r4
take:
  player_name_set_end
  player_name_get_str sv:0 -> r2
  is_playername -> r3
  wsprint sv:1, "%d %d %d %d|", r1, r2, r3, r4, 0, 0, 0, 0
  text_file_save "out.txt", sv:1
  text_file_save "out.txt", sv:0
  text none, none, ")" + message + R"(", 0
  wait 5000, 0
  end
)";
}

TEST_F(PlayerNameGame, TypedNameIsAcceptedAndExpandsInALaterMessage) {
  MakeGame("Acme Soft/Name Team", "Names");
  Script(EntryScript("", "/nです"));
  ostreltest::Outcome r = RunDumped("10,30,150", 151, "frame 20 text タロウ\nframe 120 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The field over the game: a white box, the typed name drawn in it; gone after the end.
  EXPECT_TRUE(Near(Probe(10, 380, 130), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(Probe(30, 380, 130), 0xFFFFFFFFu));
  auto ink = [&](int n) {
    const plat::Image img = Frame(n);
    int dark = 0;
    for (int y = 102; y < 138; y++)
      for (int x = 104; x < 200; x++) dark += (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFF) < 0x80;
    return dark;
  };
  EXPECT_LT(ink(10), 40);  // the caret only
  EXPECT_GT(ink(30), 100);
  EXPECT_FALSE(Near(Probe(150, 380, 130), 0xFFFFFFFFu));
  EXPECT_EQ(Out(), "1 0 1 0|\x83\x5E\x83\x8D\x83\x45");
  const uint64_t typed = MessageInk(150);
  EXPECT_GT(typed, 0u);

  // The same message written out draws the same pixels.
  Script(EntryScript("", "タロウです"));
  r = RunDumped("150", 151, "frame 120 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(MessageInk(150), typed);
}

TEST_F(PlayerNameGame, HalfWidthTextIsRefusedAndTheStoredNameComesBack) {
  MakeGame("Acme Soft/Name Team", "Names");
  Script(EntryScript("ナナシ", "/n"));
  ostreltest::Outcome r = RunDumped("1", 100, "frame 20 text abc\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first check refuses "ナナシabc" and puts "ナナシ" back; the second accepts it unchanged.
  EXPECT_EQ(Out(), "0 0 0 1|\x83\x69\x83\x69\x83\x56");
}

// The pointer in the field: a press puts the caret where it points (typing goes in there), a drag
// selects (typing replaces the selection); the field lies at (100, 100), 300 x 40.
TEST_F(PlayerNameGame, ThePointerPlacesTheCaretAndADragSelects) {
  MakeGame("Acme Soft/Name Team", "Names");
  Script(EntryScript("タロウ", "/n"));
  struct Case {
    const char* input;
    const char* name;
  } cases[] = {
      {"frame 10 mouse 102 120\nframe 11 click left\nframe 20 text ミ\n", "ミタロウ"},
      {"frame 10 mouse 390 120\nframe 11 button left down\nframe 12 mouse 101 118\nframe 13 button left up\n"
       "frame 20 text ジロウ\n",
       "ジロウ"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(game / "out.txt");
    ostreltest::Outcome r = RunDumped("", 100, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Out(), "1 0 1 0|" + plat::sjis::FromUtf8Lossy(c.name)) << c.input;
  }
}

}  // namespace
