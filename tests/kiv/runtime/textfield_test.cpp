// The text field: typed text, the composition and the keys as the window thread hands them over
// (Shift-JIS, bounded, keys kept from the game's key words while it is open), scripted typed text,
// and dialog answers from KIV_ANSWERS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/input_internal.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/input_script.h"
#include "platform/sjis.h"
#include "support/support.h"

namespace {

std::string S(const char* utf8) { return plat::sjis::FromUtf8Lossy(utf8); }

std::string Text() {
  char buffer[KIV_TEXTFIELD_MAX_BYTES + 8];
  KivTextFieldGetText(buffer, sizeof buffer);
  return buffer;
}

bool Send(plat::HostEventType type, const char* utf8 = "", int32_t key = 0, bool down = true, uint32_t mod = 0, int clicks = 0) {
  plat::HostEvent ev;
  ev.type = type;
  ev.key = key;
  ev.down = down;
  ev.mod = mod;
  ev.clicks = clicks;
  std::snprintf(ev.text, sizeof ev.text, "%s", utf8);
  return KivTextFieldOnHostEvent(ev);
}
bool Type(const char* utf8) { return Send(plat::HostEventType::Text, utf8); }
bool Key(int32_t key, bool down = true, uint32_t mod = 0) { return Send(plat::HostEventType::Key, "", key, down, mod); }

TEST(TextField, TypedTextKeysAndTheComposition) {
  using T = plat::HostEventType;
  KivTextFieldClose();
  // Closed: typed text is dropped, keys are the game's.
  EXPECT_TRUE(Type("x"));
  EXPECT_FALSE(Key(' '));
  ASSERT_EQ(KivTextFieldOpen(10, 20, 300, 40, 0), 1);
  EXPECT_EQ(KivTextFieldIsOpen(), 1);
  EXPECT_TRUE(Type("タロウ"));
  EXPECT_EQ(Text(), "\x83\x5E\x83\x8D\x83\x45");
  // Key presses are the field's; releases and Alt combinations reach the game.
  EXPECT_TRUE(Key(' '));
  EXPECT_FALSE(Key(' ', false));
  EXPECT_FALSE(Key(plat::kHostKeyReturn, true, plat::kHostModAlt));
  EXPECT_TRUE(Key(plat::kHostKeyBackspace));
  EXPECT_EQ(Text(), S("タロ"));
  EXPECT_TRUE(Key(plat::kHostKeyLeft));
  EXPECT_TRUE(Type("😀a"));  // a character Shift-JIS lacks is dropped
  EXPECT_EQ(Text(), S("タaロ"));
  EXPECT_EQ(KivTextFieldGetCaret(), 3);
  EXPECT_TRUE(Key(plat::kHostKeyReturn));
  EXPECT_TRUE(Key(plat::kHostKeyEscape));
  EXPECT_EQ(KivTextFieldTakeKeys(), uint32_t(KIV_TEXTFIELD_KEY_ENTER | KIV_TEXTFIELD_KEY_ESCAPE));
  EXPECT_EQ(KivTextFieldTakeKeys(), 0u);
  EXPECT_EQ(Text(), S("タaロ"));  // no line break in a one-line field
  // The composition: pieces, then the typed result replaces it.
  EXPECT_TRUE(Send(T::TextEditing, "かん", 0, true, 0, 0));
  EXPECT_TRUE(Send(T::TextEditing, "じ", 0, true, 0, 1));
  char comp[64];
  int32_t caret = -1;
  EXPECT_EQ(KivTextFieldGetComposition(comp, sizeof comp, &caret), 6);
  EXPECT_EQ(std::string(comp), S("かんじ"));
  EXPECT_TRUE(Type("漢字"));
  EXPECT_EQ(KivTextFieldGetComposition(comp, sizeof comp, &caret), 0);
  EXPECT_EQ(Text(), S("タa漢字ロ"));
  // A short read is cut on a character boundary.
  char small[4];
  EXPECT_EQ(KivTextFieldGetText(small, sizeof small), 9);
  EXPECT_EQ(std::string(small), S("タ") + "a");
  EXPECT_EQ(KivTextFieldClose(), 1);
  EXPECT_EQ(KivTextFieldClose(), 0);
}

TEST(TextField, MultiLineBreaksAndTheBound) {
  KivTextFieldOpen(0, 0, 100, 100, KIV_TEXTFIELD_MULTILINE);
  Type("a\nb");
  Key(plat::kHostKeyReturn);
  EXPECT_EQ(Text(), "a\r\nb\r\n");
  Key(plat::kHostKeyBackspace);
  EXPECT_EQ(Text(), "a\r\nb");
  Key(plat::kHostKeyLeft);
  Key(plat::kHostKeyBackspace);  // the line break goes whole
  EXPECT_EQ(Text(), "ab");
  // Typing past the field's size is dropped, whole characters only.
  KivTextFieldSetText("x");
  for (int k = 0; k < 400; k++) Type("あいうえおかきくけこ");
  const std::string t = Text();
  EXPECT_EQ(t.size(), size_t(KIV_TEXTFIELD_MAX_BYTES - 1));
  EXPECT_EQ(plat::sjis::BoundaryAtOrBefore(t, t.size()), t.size());
  EXPECT_EQ(KivTextFieldSetText(std::string(5000, 'z').c_str()), KIV_TEXTFIELD_MAX_BYTES - 1);
  KivTextFieldClose();
}

TEST(TextField, TheSelectionIsReplacedAndThePointerIsNotedWhileOpen) {
  using T = plat::HostEventType;
  auto mouse = [](T type, int32_t x, bool down = false) {
    plat::HostEvent ev;
    ev.type = type;
    ev.button = 1;
    ev.down = down;
    ev.x = x;
    ev.y = 5;
    return KivTextFieldOnHostEvent(ev);
  };
  KivTextFieldOpen(0, 0, 300, 40, 0);
  KivTextFieldSetText(S("タロウabc").c_str());
  // Offsets move back to character boundaries; typing replaces the selection.
  EXPECT_EQ(KivTextFieldSelect(3, 1), 1);
  EXPECT_EQ(KivTextFieldGetAnchor(), 2);
  EXPECT_EQ(KivTextFieldGetCaret(), 0);
  Type("ジ");
  EXPECT_EQ(Text(), S("ジロウabc"));
  KivTextFieldSelect(6, 100);
  Key(plat::kHostKeyBackspace);
  EXPECT_EQ(Text(), S("ジロウ"));
  KivTextFieldSelect(2, 4);
  Key(plat::kHostKeyLeft);  // a move ends the selection
  Type("x");
  EXPECT_EQ(Text(), S("ジxロウ"));
  // The left button and drags while it is held reach the owner and the game alike; a run of
  // drags keeps its latest place; closing drops what was not taken.
  EXPECT_FALSE(mouse(T::MouseMove, 1));
  EXPECT_FALSE(mouse(T::MouseButton, 2, true));
  EXPECT_FALSE(mouse(T::MouseMove, 3));
  EXPECT_FALSE(mouse(T::MouseMove, 4));
  EXPECT_FALSE(mouse(T::MouseButton, 5, false));
  std::vector<int32_t> kinds;
  KivTextFieldPointer p{};
  while (KivTextFieldTakePointer(&p)) kinds.push_back(p.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{KIV_TEXTFIELD_POINTER_PRESS, KIV_TEXTFIELD_POINTER_DRAG,
                                         KIV_TEXTFIELD_POINTER_RELEASE}));
  mouse(T::MouseButton, 2, true);
  KivTextFieldClose();
  EXPECT_EQ(KivTextFieldTakePointer(&p), 0);
  EXPECT_EQ(KivTextFieldSelect(0, 0), 0);
}

TEST(TextField, ScriptedTypedTextLines) {
  const std::string script = "frame 4 text タロウ\nframe 5 text  a\\nb\\\\c \nframe 6 text " + std::string(40, 'x') +
                             std::string("あいうえおかきくけこさしすせそ");
  std::vector<plat::InputScriptLine> lines = plat::InputScriptParse(script.data(), script.size());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].frame, 4u);
  EXPECT_EQ(lines[0].ev.type, plat::HostEventType::Text);
  EXPECT_STREQ(lines[0].ev.text, "タロウ");
  EXPECT_STREQ(lines[1].ev.text, " a\nb\\c ");
  std::string joined;
  for (size_t k = 2; k < lines.size(); k++) {
    EXPECT_EQ(lines[k].frame, 6u);
    EXPECT_LT(std::strlen(lines[k].ev.text), size_t(plat::kHostTextBytes));
    joined += lines[k].ev.text;
  }
  EXPECT_EQ(joined, std::string(40, 'x') + "あいうえおかきくけこさしすせそ");
}

TEST(TextField, DialogAnswersFromTheList) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv answers("KIV_ANSWERS", "yes,text:Ab\\, c|d\\ne\\|f,text:x,cancel,no");
  plat::EnvReload();
  plat::HostResetAnswers();
  char out[64];
  int32_t fields = -1;
  plat::BoxAnswer a;
  // A box takes its own answer; a dialog's answer waits for its dialog.
  EXPECT_TRUE(plat::HostNextAnswer(plat::BoxKind::YesNo, &a));
  EXPECT_EQ(a, plat::BoxAnswer::Yes);
  EXPECT_FALSE(plat::HostNextAnswer(plat::BoxKind::YesNo, &a));
  ASSERT_EQ(KivDialogAnswer("c", out, sizeof out, &fields), 1);
  EXPECT_EQ(fields, 2);
  EXPECT_EQ(std::string(out), "Ab, c");
  EXPECT_EQ(std::string(out + 6), "d\r\ne|f");
  // A short buffer cuts the field.
  EXPECT_EQ(KivDialogAnswer("c", out, 1, &fields), 1);
  EXPECT_EQ(fields, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(KivDialogAnswer("c", out, sizeof out, &fields), 0);  // cancel
  EXPECT_EQ(KivDialogAnswer("c", out, sizeof out, &fields), 0);  // "no" is a box's: left for it
  EXPECT_TRUE(plat::HostNextAnswer(plat::BoxKind::YesNo, &a));
  EXPECT_EQ(a, plat::BoxAnswer::No);
  EXPECT_EQ(KivDialogAnswer("c", out, sizeof out, &fields), 0);  // the list's end
  plat::HostResetAnswers();
}

// A whole headless run: a task opens the field; the script's typed text lands in it and the
// keys pressed meanwhile never reach the key words.
std::vector<std::string>* g_texts = nullptr;
std::vector<uint32_t>* g_push = nullptr;
int Watch(void*) {
  const size_t frame = g_texts->size() + 1;
  if (frame == 2) KivTextFieldOpen(0, 0, 200, 30, 0);
  if (frame == 8) KivTextFieldClose();
  g_texts->push_back(Text());
  g_push->push_back(KivInputGetKeyPush());
  return 0;
}
int StartWatch() { return KivTaskCreate(Watch, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "watch") ? 1 : 0; }

TEST(TextField, ScriptedTextReachesTheOpenFieldAndKeysStayAway) {
  plat::ClockSetManual(true, 1000);
  kivtest::TempDir dir;
  kivtest::WriteFileText(dir.path() / "input.txt",
                         "frame 4 text ユキ\nframe 5 key SPACE down\nframe 6 key SPACE up\nframe 10 key SPACE down\n");
  kivtest::ScopedEnv in("KIV_INPUT", (dir.path() / "input.txt").c_str());
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "12");
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv answers("KIV_ANSWERS", "yes");
  plat::EnvReload();
  std::vector<std::string> texts;
  std::vector<uint32_t> push;
  g_texts = &texts;
  g_push = &push;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = StartWatch;
  EXPECT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  KivUninit();
  plat::ClockSetManual(false);
  ASSERT_GE(texts.size(), 11u);
  EXPECT_EQ(texts[2], "");
  EXPECT_EQ(texts[3], S("ユキ"));
  for (size_t f = 0; f < 9; f++) EXPECT_EQ(push[f] & KIV_KEY_SPACE, 0u) << f + 1;
  EXPECT_EQ(push[9] & KIV_KEY_SPACE, KIV_KEY_SPACE);  // closed again: the game's key
}

}  // namespace
