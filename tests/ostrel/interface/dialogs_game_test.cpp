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
