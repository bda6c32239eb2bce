// Text dialogs answered headless from KIV_ANSWERS in whole-program runs: the answered texts reach
// the script; a message box between two dialogs leaves the dialogs' answers to them; an answer
// the dialog refuses keeps it open for the next one.
#include <gtest/gtest.h>

#include <string>

#include "platform/sjis.h"
#include "tests/ostrel/game_folder.h"

namespace {

struct DialogsGame : ostreltest::GameFolder {
  std::string Out() {
    const std::vector<uint8_t> b = kivtest::ReadFileBytes(game / "out.txt");
    return std::string(b.begin(), b.end());
  }
};

TEST_F(DialogsGame, AnsweredTextsReachTheScript) {
  MakeGame("Acme Soft/Dialog Team", "Dialogs");
  Script(R"(
  edit sv:0, "名前を入力", "", 20 -> r1
  edit sv:1, "もう一度", "x", 10 -> r2
  stand_edit 5, 10, 2 -> r3
  stand_edit_get_name sv:2
  stand_edit_get_text sv:3
  wsprint sv:4, "%d %d %d|%s|%s|%s|", r1, r2, r3, sv:0, sv:2, sv:3, 0, 0
  text_file_save "out.txt", sv:4
  text_file_save "out.txt", sv:1
  end
)");
  ostreltest::Outcome r =
      RunDumped("", 20, "", {{"KIV_ANSWERS", "text:タロウ\\, 二郎,cancel,text:ミナ|a%b,text:ミナ|一行目\\n二行目"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // edit 1 → "タロウ, 二郎"; edit 2 cancelled (sv:1 stays empty); stand_edit refuses "a%b", then takes
  // the two lines.
  const std::string expect = plat::sjis::FromUtf8Lossy("1 0 1|タロウ, 二郎|ミナ|一行目<br>二行目|");
  EXPECT_EQ(Out(), expect);
  EXPECT_NE(r.err.find("[dialog]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("台詞に使用出来ない半角文字が入っています"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Without KIV_ANSWERS the dialog is drawn in the window and the scripted input types into it:
// the text, Tab to OK, Enter.
TEST_F(DialogsGame, TheDrawnDialogTakesTypedText) {
  MakeGame("Acme Soft/Dialog Team", "Dialogs");
  Script(R"(
  edit sv:0, "名前を入力", "", 10 -> r1
  wsprint sv:4, "%d|%s", r1, sv:0, 0, 0, 0, 0, 0, 0
  text_file_save "out.txt", sv:4
  end
)");
  ostreltest::Outcome r = RunDumped("8", 60, "frame 5 text タロウ\nframe 9 key TAB down\nframe 10 key TAB up\n"
                                             "frame 11 key RETURN down\nframe 12 key RETURN up\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Out(), plat::sjis::FromUtf8Lossy("1|タロウ"));
  // The dialog in the middle of the screen: its face, its caption bar, the white field.
  EXPECT_TRUE(Near(Probe(8, 640, 420), 0xFFF0F0F0u));
  EXPECT_TRUE(Near(Probe(8, 640, 295), 0xFF2050A0u));
  EXPECT_TRUE(Near(Probe(8, 600, 340), 0xFFFFFFFFu));
}

}  // namespace

namespace {

// The pointer in the drawn dialogs (1280 x 720: the edit dialog's field starts at (345, 326), its OK
// button at (727, 398) and Cancel at (835, 398); the message-input dialog's name box at (455, 316)
// with its arrow at its right end, the line field under it, OK at (651, 448)): a click puts the
// caret where it points, a drag selects and typing replaces the selection, a click on OK or Cancel
// presses it, the name box's arrow opens the list and a click takes a name.
TEST_F(DialogsGame, ThePointerUsesTheFieldsTheButtonsAndTheNameList) {
  MakeGame("Acme Soft/Dialog Team", "Dialogs");
  Script(R"(
  edit sv:0, "一", "abcdef", 20 -> r1
  edit sv:1, "二", "abcdef", 20 -> r2
  edit sv:2, "三", "abcdef", 20 -> r3
  stand_edit_list_add "ミナ"
  stand_edit_list_add "タロウ"
  stand_edit 5, 10, 2 -> r4
  stand_edit_get_name sv:3
  stand_edit_get_text sv:4
  wsprint sv:5, "%d %d %d %d|%s|%s|%s|%s|", r1, r2, r3, r4, sv:0, sv:1, sv:3, sv:4
  text_file_save "out.txt", sv:5
  end
)");
  ostreltest::Outcome r = RunDumped("18,22", 300,
                                    // one: a click at the start of the text, "Z", OK
                                    "frame 5 mouse 350 335\nframe 6 click left\nframe 8 text Z\n"
                                    "frame 10 mouse 777 412\nframe 11 click left\n"
                                    // two: a drag from past the end to the start, "Q", OK
                                    "frame 20 mouse 900 335\nframe 21 button left down\nframe 22 mouse 346 335\n"
                                    "frame 23 button left up\nframe 25 text Q\nframe 27 mouse 777 412\nframe 28 click left\n"
                                    // three: Cancel
                                    "frame 35 mouse 885 412\nframe 36 click left\n"
                                    // the message-input dialog: the arrow, the second name, the line, OK
                                    "frame 45 mouse 720 329\nframe 46 click left\nframe 50 mouse 500 375\n"
                                    "frame 51 click left\nframe 55 mouse 600 400\nframe 56 click left\n"
                                    "frame 58 text こんにちは\nframe 60 mouse 701 462\nframe 61 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Out(), plat::sjis::FromUtf8Lossy("1 1 0 1|Zabcdef|Q|ミナ|こんにちは|"));
  // The selected text stands on a light band in the frame after the drag, not before it.
  auto band = [&](int n) {
    const plat::Image img = Frame(n);
    int count = 0;
    for (int y = 328; y < 348; y++)
      for (int x = 349; x < 400; x++) count += bool(Near(img.pixels[size_t(y) * size_t(img.width) + size_t(x)], 0xFFB8D4F8u));
    return count;
  };
  EXPECT_EQ(band(18), 0);
  EXPECT_GT(band(22), 200);
}

}  // namespace
