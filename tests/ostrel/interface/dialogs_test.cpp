// The text dialogs: the counter and conversion rules, and the commands answered by a scripted
// player (the edit dialog's OK and Cancel, the message-input dialog's retries with their error
// boxes, the accepted texts, the name list and the unit switch), and the posting commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/interface/dialogs.h"
#include "platform/sjis.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// Tests the text dialogs on two levels. The counting and converting functions are called directly
// with tables of cases, while the script commands run in a VM with a scripted player in place of
// the real dialog. A test queues answers in gAnswers and runs a script; FakeAnswer hands over one
// entry per request, and the checks then read registers, string variables, the log and the
// recorded message boxes. The queue, the captions and the dialogs' state are global, so the
// Dialogs fixture clears them before each test. Texts go through S because counting is done on
// Shift-JIS, where a kana takes two bytes.
std::string S(const char* utf8) { return plat::sjis::FromUtf8Lossy(utf8); }

TEST(EditCounter, CountsAndLimits) {
  // Backslash and n become CR LF; a doubled backslash stays doubled and shields the n after it,
  // and an unknown pair such as \x is left as typed.
  EXPECT_EQ(AdvEditInitialText("a\\nb\\\\n\\x"), "a\r\nb\\\\n\\x");
  const std::string five = S("あいうえお");
  EXPECT_EQ(AdvEditCount(five.data(), five.size()), 10);
  // A CR LF pair counts as one, so these four bytes give 3.
  EXPECT_EQ(AdvEditCount("a\r\nb", 4), 3);
  EXPECT_EQ(AdvEditCount("\xB1x", 2), 2);  // a half-width katakana takes the byte after it
  struct Case {
    int32_t count, limit;
    const char* shown;
    bool ok;
  } cases[] = {{10, 10, "10/10", true}, {12, 10, "12/10(over 2)", false}, {0, 10, "0/10", false}, {1, 0, "1/0(over 1)", false}};
  // An empty text is not acceptable even though it is under the limit, and a limit of 0 means no
  // room, not no limit: one byte is already over by 1.
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a counter that did not write it would fail
    // the check.
    bool ok = !c.ok;
    EXPECT_EQ(AdvEditCounter(c.count, c.limit, &ok), c.shown);
    EXPECT_EQ(ok, c.ok) << c.shown;
  }
}

// Line width is counted in bytes. With limit 6, three kana fill the first line and the fourth
// wraps without a tag; after abcde a two-byte kana would reach 7, so <br> goes in before it.
TEST(StandEditConvert, ExamplesAndBounds) {
  struct Case {
    std::string in;
    int32_t limit, lines, unit;
    int result;
    std::string out;
  } cases[] = {
      {S("あいうえ"), 6, 2, 2, kAdvStandConverted, S("あいうえ")},                 // the first line full, no tag
      {"abcde" + S("あ"), 6, 2, 1, kAdvStandConverted, "abcde<br>" + S("あ")},  // the character that no longer fits
      {S("あいうえおか"), 10, 1, 2, kAdvStandTooLong, ""},
      {S("あいうえお"), 10, 1, 2, kAdvStandConverted, S("あいうえお")},
      {"", 10, 1, 2, kAdvStandConverted, ""},
      {"a<b", 10, 2, 2, kAdvStandRefused, ""},
      {"a%b", 10, 2, 2, kAdvStandRefused, ""},
      {"a\\b", 10, 2, 2, kAdvStandRefused, ""},
      {"a\tb", 10, 2, 2, kAdvStandControl, ""},
      {"a\r\nb", 10, 2, 2, kAdvStandConverted, "a<br>b"},
      {"a\nb", 10, 1, 2, kAdvStandTooLong, ""},
      {"a\r\nb\r\nc", 10, 2, 2, kAdvStandTooLong, ""},
  };
  for (const Case& c : cases) {
    char out[kAdvStandLineBytes];
    const int r = AdvStandEditConvert(c.in.data(), c.in.size(), c.limit, c.lines, c.unit, out, sizeof out);
    EXPECT_EQ(r, c.result) << c.in;
    if (r == kAdvStandConverted) { EXPECT_EQ(std::string(out), c.out) << c.in; }
  }
  // A long typed line with many line breaks is too long for the 400-byte line, never written past.
  std::string many;
  // Each break grows to the four bytes of <br>, so 200 of these pairs need 1000 bytes of output.
  // The limits of 2000 and 1000 passed below are too high to matter, which leaves the buffer size
  // as the reason for refusal.
  for (int k = 0; k < 200; k++) many += "a\n";
  many += std::string(509 - many.size(), 'b');
  // The eight bytes behind the size given to the converter are a guard: a write past the end would
  // change a '#'.
  std::vector<char> out(kAdvStandLineBytes + 8, '#');
  EXPECT_EQ(AdvStandEditConvert(many.data(), many.size(), 2000, 1000, 2, out.data(), kAdvStandLineBytes),
            kAdvStandTooLong);
  for (size_t k = kAdvStandLineBytes; k < out.size(); k++) EXPECT_EQ(out[k], '#');
  EXPECT_LT(std::strlen(out.data()), kAdvStandLineBytes);
  // On the way back <br> turns into CR LF, and the % with the character after it is gone.
  EXPECT_EQ(AdvStandEditUnconvert((S("あ") + "<br>b%c").c_str()), S("あ") + "\r\nb");
}

// ---- the commands, with a scripted player ----------------------------------------------------

std::vector<std::vector<std::string>> gAnswers;  // empty entry: Cancel
std::vector<std::string> gCaptions;

// Stands in for the dialog's answer hook: returns 1 for OK and 0 for Cancel. The fields are
// written back to back, each with its terminator, so {"ab", "x"} fills five bytes and sets *fields
// to 2.
int FakeAnswer(const char* caption, char* out, int32_t capacity, int32_t* fields) {
  // Recorded before the queue is looked at, so a request that ends in Cancel is counted too.
  gCaptions.push_back(caption);
  *fields = 0;
  // A drained queue cancels, which ends a dialog that keeps asking after refused answers.
  if (gAnswers.empty()) return 0;
  std::vector<std::string> a = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  // No fields at all is Cancel; an entry holding one empty string is an OK with an empty text.
  if (a.empty()) return 0;
  size_t used = 0;
  for (const std::string& f : a) {
    if (used + f.size() + 1 > size_t(capacity)) break;
    std::memcpy(out + used, f.c_str(), f.size() + 1);
    used += f.size() + 1;
    ++*fields;
  }
  return 1;
}

struct Dialogs : ::testing::Test {
  VmFixture f;
  AdvScriptedUi ui;
  // Taken when the fixture is constructed, before SetUp replaces the hook, so TearDown can put the
  // earlier one back.
  decltype(gKiv.KivDialogAnswer) saved = gKiv.KivDialogAnswer;
  void SetUp() override {
    AdvDialogsResetForTests();
    gAnswers.clear();
    gCaptions.clear();
    gKiv.KivDialogAnswer = &FakeAnswer;
    AdvSetUiForTests(&ui);
  }
  void TearDown() override {
    gKiv.KivDialogAnswer = saved;
    AdvSetUiForTests(nullptr);
    AdvDialogsResetForTests();
  }
  // Runs a single frame, so a dialog has to be answered, retries included, within it. Dialog state
  // and unused answers carry over from one Run to the next in the same test.
  void Run(const std::string& source) {
    ASSERT_TRUE(f.Load(source + "\nend"));
    f.Frame();
  }
  std::string Var(int n) { return AdvGetVarString(f.s.get(), uint32_t(n)); }
};

TEST_F(Dialogs, EditReturnsTheAcceptedTextOrNothing) {
  gAnswers = {{S("名前")}};
  Run("strcpy sv:2, \"old\", -1\nedit sv:2, \"タイトル\", \"a\\\\nb\", 10 -> r1");
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(Var(2), S("名前"));
  EXPECT_EQ(gCaptions, std::vector<std::string>{S("タイトル")});
  EXPECT_TRUE(AdvTextEditOf().text.empty());
  EXPECT_EQ(AdvTextEditOf().limit, 10);

  // An answer over the limit cannot press OK; the next one (Cancel) ends the dialog.
  gAnswers = {{S("あいうえおか")}, {}};
  Run("strcpy sv:5, \"old\", -1\nedit sv:5, \"t\", \"x\", 10 -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(Var(5), "old");
  // One request from the first script and two from the second: six kana make 12 bytes against a
  // limit of 10, so the dialog asked again and got Cancel.
  EXPECT_EQ(gCaptions.size(), 3u);

  // An empty answer cannot press OK either; the list's end cancels.
  gAnswers = {{""}};
  Run("edit sv:2, \"t\", \"x\", 10 -> r1");
  EXPECT_EQ(f.R(1), 0);

  Run("edit 5, \"t\", \"x\", 10 -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_TRUE(f.Logged("edit : string型以外の型を指定しました。"));
  gAnswers = {{"abc"}};
  // r1 is preset to 7 so that the 0 checked below must come from the command.
  Run("mov r1, #7\nldi r5, 0x10000010\nedit r5, \"t\", \"x\", 10 -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_TRUE(f.Logged("edit : string variable out of range 16"));
  EXPECT_EQ(gAnswers.size(), 1u);  // no dialog opened
}

// Each answer is a name and a line. The first name has six characters against five; the last two
// answers differ by one character in the first line, and that alone decides between too long and
// accepted.
TEST_F(Dialogs, StandEditRetriesUntilTheTextsPass) {
  gAnswers = {{S("あいうえおか"), "x"}, {S("ミナ"), "a<b"}, {S("ミナ"), S("あいう") + "\r\n" + S("えお")}, {S("ミナ"), S("あい") + "\r\n" + S("えお")}};
  Run("stand_edit 5, 3, 2 -> r1\nstand_edit_get_name sv:3\nstand_edit_get_text sv:4");
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{S("入力エラー|名前が最大文字数を超えています"),
                                                S("入力エラー|台詞に使用出来ない半角文字が入っています"),
                                                S("入力エラー|台詞が最大文字数を超えています")}));
  EXPECT_EQ(Var(3), S("ミナ"));
  EXPECT_EQ(Var(4), S("あい") + "<br>" + S("えお"));
  EXPECT_TRUE(f.Logged("STAND EDIT OK"));

  gAnswers = {{}};
  Run("stand_edit 5, 3, 2 -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_TRUE(f.Logged("STAND EDIT CANCEL"));
  EXPECT_EQ(AdvStandEditOf().line, S("あい") + "<br>" + S("えお"));  // kept until the next OK
}

// The switch returns its previous setting, hence 0, 1, 0 for setting 1, 0, 0 from the reset state.
TEST_F(Dialogs, NameListUnitSwitchAndDestinations) {
  Run("stand_edit_set_narrow_width 1 -> r1\nstand_edit_set_narrow_width 0 -> r2\nstand_edit_set_narrow_width 0 -> r3");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 0);
  Run("stand_edit_list_add \"ユキ\"\nstand_edit_list_add \"アイ\"\nstand_edit_list_add \"" + std::string(70, 'n') + "\"");
  ASSERT_EQ(AdvStandEditOf().names.size(), 3u);
  EXPECT_EQ(AdvStandEditOf().names[2].size(), kAdvStandListNameBytes);
  Run("stand_edit_list_clear");
  EXPECT_TRUE(AdvStandEditOf().names.empty());
  Run("stand_edit_get_name 7\nldi r5, 0x10000010\nstand_edit_get_text r5");
  EXPECT_TRUE(f.Logged("文字変数ではありません 7"));
  // gtest evaluates the streamed lambda only if the check fails; it then prints the whole log.
  EXPECT_TRUE(f.Logged("文字変数の番号が異常です 268435472")) << [&] {
    std::string all;
    for (const auto& l : f.lines) all += l.second + "\n";
    return all;
  }();
}

// The registers start at 9 so that the 0 and -1 are seen to be written, and the pushed 5 shows
// that the commands leave the stack's depth alone.
TEST_F(Dialogs, PostingCommandsAreNotSupported) {
  Run("mov r1, #9\nmov r2, #9\nmov r3, #9\npush #5\nis_tweet -> r1\ntwitter 1, 2\nresult_tweet -> r2\nget_tweet_key 1, 2\n"
      "set_tweet_key 1, 2\ntweet_authorize");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), -1);
  EXPECT_EQ(f.s->stack.count, 1);
  for (const char* m : {"is_tweet", "twitter", "result_tweet", "get_tweet_key", "set_tweet_key", "tweet_authorize"})
    EXPECT_TRUE(f.Logged(std::string(m) + " : NOT SUPPORT")) << m;
}

}  // namespace
