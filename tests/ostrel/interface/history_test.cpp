// The backlog in-process: the ring and its cut, the page built with the library's sprites and a
// synthetic font (every glyph a filled square of the font size), hover and voice replay through
// a fake sound layer, the page buttons, the commands' range checks and the save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv/runtime/input_internal.h"
#include "kiv_button.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/ui.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/favorites.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tests/ostrel/graphics/layer_fixture.h"
#include "tests/ostrel/interface/square_font.h"
#include "tests/ostrel/sound/sound_fixture.h"

namespace {

struct HistoryTest : LayerTest {
  kivtest::TempDir tmp;
  FakeSound fake;

  void SetUp() override {
    LayerTest::SetUp();
    plat::ClockSetManual(true, 10000);
    KivUpdateTime();
#define HISTORY_BIND(name) gKiv.name = &::name;
    HISTORY_BIND(KivButtonCreateEx) HISTORY_BIND(KivButtonRelease) HISTORY_BIND(KivButtonEntryEx)
    HISTORY_BIND(KivButtonDelete) HISTORY_BIND(KivButtonCtrl) HISTORY_BIND(KivButtonGetCtrl)
    HISTORY_BIND(KivButtonGetHitSprite) HISTORY_BIND(KivButtonHitTest) HISTORY_BIND(KivButtonGetReaction)
    HISTORY_BIND(KivButtonSetReaction) HISTORY_BIND(KivButtonIsProcessing) HISTORY_BIND(KivButtonReset)
    HISTORY_BIND(KivButtonMode) HISTORY_BIND(KivButtonSetPos) HISTORY_BIND(KivSpriteChangePriority)
    HISTORY_BIND(KivSpriteSetOffsetRect) HISTORY_BIND(KivInputGetKeyPush) HISTORY_BIND(KivInputGetKeyPull)
    HISTORY_BIND(KivInputGetKeyOn) HISTORY_BIND(KivInputGetMouseX) HISTORY_BIND(KivInputGetMouseY)
    HISTORY_BIND(KivInputClear) HISTORY_BIND(KivSpriteGetForeground) HISTORY_BIND(KivSpriteReleaseArray)
    HISTORY_BIND(KivFontSetColor) HISTORY_BIND(KivFontGetColor)
#undef HISTORY_BIND
    squarefont::Bind();
    // The sound layer is the fake; the clock stays the library's.
    fake.dir = tmp.str();
    fake.Install();
    gKiv.KivtimeGetTime = &::KivtimeGetTime;
    gKiv.KivFileCreate = &::KivFileCreate;
    gKiv.KivFileClose = &::KivFileClose;
    for (int i = 0; i < 8; ++i) {
      ctx->sound.volume[i] = 10000;
      ctx->sound.enable[i] = 1;
    }
    KivInputClear();
    KivButtonMode(0);
    std::memset(&ctx->buttons, 0, sizeof ctx->buttons);
    std::memset(&ctx->history, 0, sizeof ctx->history);
    AdvTextLayoutOf() = AdvTextLayoutSettings{};
    AdvTextReset(ctx);
    // Font 24, box 600 x 100: a one-line text is 24 high (30 with its line advance).
    ASSERT_EQ(Cmd("text_init", {24, 100, 500, 600, 100, 100, 470, 0}), 1);
  }
  void TearDown() override {
    AdvHistoryClose(ctx);
    AdvButtonReleaseAll(ctx);
    AdvTextReset(ctx);
    KivInputClear();
    plat::ClockSetManual(false);
    FakeSound::g = nullptr;
    LayerTest::TearDown();
  }

  void Add(const char* name, const char* text, const char* voice = nullptr) {
    AdvHistoryRecordMessage(ctx, name, text, voice);
  }
  AdvHistoryEntryView Entry(int i) {
    AdvHistoryEntryView v{};
    EXPECT_TRUE(AdvHistoryEntryGet(ctx, i, &v));
    return v;
  }
  void Pointer(int32_t x, int32_t y, uint32_t pushed) {
    KivInputClear();
    KivInputSetMousePos(x, y, x, y);
    KivInputSetKeyPush(pushed);
  }
  // A page of the whole screen: names at (0, 0) of a line, texts 30 below, line gap 10.
  void Page(int32_t top = 0, int32_t bottom = 720) {
    Cmd("history_init", {0, 0, 0, 30, 600, 0, 10, 0xFFFFFF, 0xFFFF00});
    Cmd("history_set_rect", {0, top, 1280, bottom});
  }
  float Y(KivSprite* sp) {
    KivSpriteInfo i{};
    KivSpriteGetInfo(sp, &i);
    return i.posY;
  }
};

TEST_F(HistoryTest, ThePoolKeepsTheNewest128AndRecordingCanBeSwitchedOff) {
  for (int i = 0; i < 130; i++) Add("N", ("T" + std::to_string(i)).c_str());
  EXPECT_EQ(ctx->history.count, 128);
  EXPECT_STREQ(Entry(0).text, "T129");
  EXPECT_STREQ(Entry(127).text, "T2");
  Cmd("text_set_history_enable", {0});
  Add("N", "hidden");
  EXPECT_STREQ(Entry(0).text, "T129");
  Cmd("text_set_history_enable", {1});
  Add(nullptr, "narration");
  EXPECT_STREQ(Entry(0).text, "narration");
  EXPECT_FALSE(Entry(0).named);
  EXPECT_EQ(ctx->history.entries[0][1], 0x81);  // the no-name mark
  Cmd("history_clear", {});
  EXPECT_EQ(ctx->history.count, 0);
  EXPECT_STREQ(Entry(0).text, "");
}

TEST_F(HistoryTest, StoredStringsAreCutAtTheirFieldsWithoutHalfCharacters) {
  const std::string a62(62, 'a');
  struct Case {
    std::string in;
    int kind;
    std::string out;
  } cases[] = {
      {std::string(80, 'n'), kAdvHistoryName, std::string(63, 'n')},
      {a62 + "\x82\xA0", kAdvHistoryName, a62},                       // the lead byte at 62 goes
      {a62.substr(1) + "\x82\xA0" "b", kAdvHistoryName, a62.substr(1) + "\x82\xA0"},  // a whole pair stays
      {"x\x82\x20yz", kAdvHistoryName, "x"},                           // a pair that cannot close
      {"\xF0\x41" "c", kAdvHistoryName, "\xF0\x41" "c"},               // 0xF0 opens no pair here
      {std::string(500, 't'), kAdvHistoryText, std::string(383, 't')},
      {std::string(382, 't') + "\xE0\x40", kAdvHistoryText, std::string(382, 't')},
      {std::string(40, 'v'), kAdvHistoryVoice, std::string(31, 'v')},
  };
  for (const Case& c : cases) {
    AdvHistoryAdd(ctx, nullptr, kAdvHistoryNew);
    AdvHistoryAdd(ctx, c.in.c_str(), c.kind);
    const AdvHistoryEntryView v = Entry(0);
    const char* got = c.kind == kAdvHistoryName ? v.name : c.kind == kAdvHistoryText ? v.text : v.voice;
    EXPECT_EQ(std::string(got), c.out) << c.in.size() << " bytes, kind " << c.kind;
  }
}

TEST_F(HistoryTest, FaceButtonNamesAndSnapshotIds) {
  struct Case {
    const char* voice;
    const char* name;  // null: no face button
  } cases[] = {{"vo12abc", "IC12"}, {"VOX_01", "IC99"}, {"VO03_0102", "IC03"}, {"SE01", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    char out[8];
    EXPECT_EQ(AdvHistoryFaceButtonName(c.voice, out), c.name ? 1 : 0) << c.voice;
    if (c.name) { EXPECT_STREQ(out, c.name); }
  }
  s->system[509] = 7;
  s->lastPc = 0x120;
  ctx->save.resumePc = 0x60;
  Add("N", "off");
  EXPECT_EQ(Entry(0).snapshotId, -1);
  EXPECT_EQ(Entry(0).pc, 0x120);
  AdvHistoryAdd(ctx, nullptr, kAdvHistoryNew);
  AdvHistoryAdd(ctx, nullptr, kAdvHistoryCloseResume);
  EXPECT_EQ(Entry(0).snapshotId, 7);
  EXPECT_EQ(Entry(0).pc, 0x60);
  Cmd("history_enable_jump_button", {1, 0, 0});
  Add("N", "on");
  EXPECT_EQ(Entry(0).snapshotId, 7);
  // The face flag of new entries follows the switches.
  Cmd("history_enable_face", {1});  // face buttons off: no flag
  Add("N", "a");
  EXPECT_EQ(Entry(0).faceFlag, 0);
  Cmd("history_set_face", {1, 0, 0});
  Add("N", "b");
  EXPECT_EQ(Entry(0).faceFlag, 1);
  Cmd("history_enable_face", {0});
  Add("N", "c");
  EXPECT_EQ(Entry(0).faceFlag, 0);
}

TEST_F(HistoryTest, GetTextAndEntryIdCheckTheirArguments) {
  Add(nullptr, "narration", "VO01");
  Add("Mina", "hello");
  s->lastPc = 0x40;
  EXPECT_EQ(Cmd("history_get_text", {1, ADV_ARG_STRING_VARIABLE | 1, ADV_ARG_STRING_VARIABLE | 2,
                                     ADV_ARG_STRING_VARIABLE | 3}),
            1);
  EXPECT_STREQ(AdvGetVarString(s, 1), "");  // no name
  EXPECT_STREQ(AdvGetVarString(s, 2), "VO01");
  EXPECT_STREQ(AdvGetVarString(s, 3), "narration");
  Cmd("history_get_text", {0, ADV_ARG_STRING_VARIABLE | 1, ADV_ARG_STRING_VARIABLE | 2, ADV_ARG_STRING_VARIABLE | 3});
  EXPECT_STREQ(AdvGetVarString(s, 1), "Mina");
  // Not a string variable: refused; a variable or entry out of range: result 0 and no change.
  EXPECT_EQ(Cmd("history_get_text", {0, 5, ADV_ARG_STRING_VARIABLE | 2, ADV_ARG_STRING_VARIABLE | 3}), 0);
  EXPECT_EQ(Result(), 0);
  std::strcpy(AdvGetVarString(s, 1), "keep");
  for (int64_t bad : {-1, 128, 100000}) {
    Cmd("history_get_text", {bad, ADV_ARG_STRING_VARIABLE | 1, ADV_ARG_STRING_VARIABLE | 2,
                             ADV_ARG_STRING_VARIABLE | 3});
    EXPECT_EQ(Result(), 0);
    Cmd("history_get_entry_id", {bad});
    EXPECT_EQ(Result(), -1);
  }
  Cmd("history_get_text", {0, ADV_ARG_STRING_VARIABLE | 1, ADV_ARG_STRING_VARIABLE | 16, ADV_ARG_STRING_VARIABLE | 3});
  EXPECT_EQ(Result(), 0);
  EXPECT_STREQ(AdvGetVarString(s, 1), "keep");
  Cmd("history_get_count", {});
  EXPECT_EQ(Result(), 2);
}

// Each entry's text and name sprites hold only the rows their rectangles show; those rows and
// columns are the pixels of the text laid out on a surface of the whole box, as pages always showed.
TEST_F(HistoryTest, EntryTextsShowThePixelsOfTheWholeBoxLayout) {
  Page();
  const std::string lines3(60, 'w');  // three lines in the 600 px box (taller than 128 with 60 more)
  const struct {
    int32_t widthOffset, heightOffset;
  } offsets[] = {{0, 0}, {5, 7}, {-30, -10}, {40, 60}};
  for (const auto& o : offsets) {
    AdvTextLayoutOf().widthOffset = o.widthOffset;
    AdvTextLayoutOf().heightOffset = o.heightOffset;
    Cmd("history_clear", {});
    Add(nullptr, "one line");
    Add("Mina", lines3.c_str());
    Cmd("history_begin", {});
    const AdvTextWindowState& w = AdvTextWindowOf();
    const int32_t W = AdvTextPow2(w.boxWidth + w.fontSize + 8), H = AdvTextPow2(w.boxHeight + 4);
    uint32_t colour = 0, edge = 0;
    KivFontGetColor(&colour, &edge);
    // Line 0 is the newest entry (named), line 1 the narration; names are laid out in 1024 x 64.
    const struct {
      KivSprite* sprite;
      const char* text;
      int32_t surfaceW, surfaceH, boxW, boxH, ruby;
    } shown[] = {
        {ctx->history.textSprites[0], lines3.c_str(), W, H, w.boxWidth, w.boxHeight, w.rubyHeight},
        {ctx->history.textSprites[1], "one line", W, H, w.boxWidth, w.boxHeight, w.rubyHeight},
        {ctx->history.nameSprites[0], "Mina", 1024, 64, 1024, 64, 0},
    };
    for (const auto& c : shown) {
      SCOPED_TRACE(testing::Message() << "offsets " << o.widthOffset << "," << o.heightOffset << " " << c.text);
      std::vector<uint32_t> want(size_t(c.surfaceW) * size_t(c.surfaceH), 0u);
      AdvTextDrawArgs a;
      a.pixels = want.data();
      a.surfaceWidth = c.surfaceW;
      a.surfaceHeight = c.surfaceH;
      a.boxWidth = c.boxW;
      a.boxHeight = c.boxH;
      a.fontSize = w.fontSize;
      a.rubyHeight = c.ruby;
      a.colour = colour;
      a.edge = edge;
      AdvTextDrawPixels(AdvScriptOf(ctx), c.text, a);
      ASSERT_NE(c.sprite, nullptr);
      KivRect r{};
      KivSpriteGetRect(c.sprite, &r);
      int32_t sw = 0, sh = 0;
      const uint32_t* px = static_cast<const uint32_t*>(KivSpriteLock(c.sprite, &sw, &sh));
      ASSERT_NE(px, nullptr);
      const int32_t cols = std::min(r.right, c.surfaceW), rows = std::min(r.bottom, c.surfaceH);
      EXPECT_EQ(std::min(r.right, sw), cols);
      EXPECT_EQ(std::min(r.bottom, sh), rows);
      EXPECT_LE(sh, std::max(rows, 1));  // no rows made that are never shown
      int32_t differ = 0;
      for (int32_t y = 0; y < std::min(rows, sh); y++)
        for (int32_t x = 0; x < std::min(cols, sw); x++)
          differ += px[size_t(y) * size_t(sw) + size_t(x)] != want[size_t(y) * size_t(c.surfaceW) + size_t(x)];
      KivSpriteUnlock(c.sprite);
      EXPECT_EQ(differ, 0);
    }
    Cmd("history_end", {});
  }
}

TEST_F(HistoryTest, PageStacksLinesUpwardAndPositionsPastEitherEndGiveNoLines) {
  Page();
  for (int i = 0; i < 5; i++) Add(i % 2 ? "Mina" : nullptr, ("line" + std::to_string(i)).c_str());
  Cmd("history_begin", {});
  Cmd("history_get_page_lines", {});
  EXPECT_EQ(Result(), 5);
  Cmd("history_get_scroll_max", {});
  EXPECT_EQ(Result(), 0);
  AdvHistory& h = ctx->history;
  // Bottom line: entry 4, no name: its text one text height above the page bottom.
  const float textH = float(720 - Y(h.textSprites[0]));
  EXPECT_GT(textH, 0.0f);
  EXPECT_EQ(h.nameSprites[0] != nullptr, true);
  // Line 1 (entry 3, named): name above the text, text 30 below the name's top.
  EXPECT_FLOAT_EQ(Y(h.textSprites[1]) - Y(h.nameSprites[1]), 30.0f);
  EXPECT_LT(Y(h.nameSprites[1]), Y(h.textSprites[0]));
  Cmd("history_get_height", {});
  EXPECT_GT(Result(), 0);
  for (int64_t p : {5, 6, -1, -5, 100000}) {
    Cmd("history_set_pos", {p});
    Cmd("history_get_page_lines", {});
    EXPECT_EQ(Result(), 0) << p;
  }
  EXPECT_EQ(AdvHistoryBuildPage(ctx, 5), 1);
  EXPECT_EQ(AdvHistoryBuildPage(ctx, 6), 0);
  EXPECT_EQ(AdvHistoryBuildPage(ctx, -1), 0);
  Cmd("history_set_pos", {2});
  Cmd("history_get_page_lines", {});
  EXPECT_EQ(Result(), 3);
  // The same position again does nothing, even with a new entry.
  Add("N", "new");
  KivSprite* before = h.textSprites[0];
  Cmd("history_set_pos", {2});
  EXPECT_EQ(h.textSprites[0], before);
  Cmd("history_get_pos", {});
  EXPECT_EQ(Result(), 2);
  Cmd("history_end", {});
  EXPECT_EQ(h.pageOpen, 0);
  EXPECT_EQ(h.highlight, nullptr);
  EXPECT_EQ(h.textSprites[0], nullptr);
}

TEST_F(HistoryTest, LinesThatDoNotFitAreDroppedWholeAndTheScrollMaximumCountsTheRest) {
  Page(400, 720);
  for (int i = 0; i < 40; i++) Add("Mina", "x");
  Cmd("history_begin", {});
  AdvHistory& h = ctx->history;
  EXPECT_GT(h.linesOnPage, 0);
  EXPECT_LT(h.linesOnPage, 40);
  EXPECT_GT(h.scrollMax, 0);
  for (int l = 0; l < h.linesOnPage; l++) EXPECT_GE(Y(h.nameSprites[l]), 400.0f) << l;
  EXPECT_EQ(h.textSprites[h.linesOnPage], nullptr);
  Cmd("history_get_height", {});
  EXPECT_EQ(Result(), 320);
  // history_init after recording: the entries are empty but still counted.
  Cmd("history_end", {});
  Page();
  EXPECT_EQ(h.count, 40);
  EXPECT_STREQ(Entry(0).text, "");
}

TEST_F(HistoryTest, PointingAtAVoicedLineHighlightsItAndAClickReplaysTheVoice) {
  fake.files = {"VO02_0001.wav"};
  Page();
  Add("Mina", "voiced", "VO02_0001");
  Add(nullptr, "silent");
  AdvHistoryUpdate(ctx);  // without a page: nothing
  Cmd("history_begin", {});
  AdvHistory& h = ctx->history;
  ASSERT_EQ(h.linesOnPage, 2);
  ASSERT_NE(h.highlight, nullptr);
  KivSpriteInfo t{};
  KivSpriteGetInfo(h.textSprites[1], &t);
  const int32_t x = int32_t(t.posX) + 5, y = int32_t(t.posY) + 5;
  fake.Take();
  Pointer(x, y, 0);
  Cmd("history_update", {});
  EXPECT_EQ(KivSpriteViewIs(h.highlight), 1);
  KivSpriteInfo hi{};
  KivSpriteGetInfo(h.highlight, &hi);
  EXPECT_FLOAT_EQ(hi.posY, t.posY);
  EXPECT_EQ(ctx->sound.voice[0].handle, 0u);  // no click yet
  Pointer(x, y, 0x800000);
  Cmd("history_update", {});
  ASSERT_NE(ctx->sound.voice[0].handle, 0u);
  EXPECT_EQ(fake.ch[ctx->sound.voice[0].handle].file, "VO02_0001.wav");
  // The silent line neither highlights nor plays.
  KivSpriteGetInfo(h.textSprites[0], &t);
  Pointer(int32_t(t.posX) + 5, int32_t(t.posY) + 5, 0x800000);
  const uint32_t playing = ctx->sound.voice[0].handle;
  Cmd("history_update", {});
  EXPECT_EQ(KivSpriteViewIs(h.highlight), 0);
  EXPECT_EQ(ctx->sound.voice[0].handle, playing);
  Cmd("history_end", {});
  Cmd("history_update", {});  // after the page: nothing
}

TEST_F(HistoryTest, FaceAndJumpButtonsAreMadeInTheirGroupsAndGoWithThePage) {
  // The face button pictures come from a search folder.
  KivSystemPathInit();
  ASSERT_EQ(KivSystemPathSet(tmp.str().c_str()), 1);
  const std::vector<uint32_t> px(32 * 16, 0xFF3050F0u);
  ASSERT_TRUE(plat::PngWriteFile((tmp.str() + "/IC12.png").c_str(), px.data(), 32, 16));
  Load(".file #FFFF0000\n.file #FF00FF00\nclick:\n  nop\narrive:\n  nop");
  Cmd("btn_init", {1, 0x0FFFFFFF, 0x0FFFFFFF});
  Cmd("btn_init", {2, 0x0FFFFFFF, 0x0FFFFFFF});
  // Off: the jump button setting clears the group and labels.
  Cmd("history_set_jump_button", {2, File("#FF00FF00"), 1, 0, 2});
  EXPECT_EQ(ctx->history.jumpGroup, 0);
  EXPECT_EQ(ctx->history.jumpLabel, 0);
  Cmd("history_enable_jump_button", {1, 700, 4});
  Cmd("history_set_jump_button", {2, File("#FF00FF00"), 1, 0, 2});
  EXPECT_EQ(ctx->history.jumpGroup, 2);
  EXPECT_EQ(int64_t(ctx->history.jumpLabel), AdvLabelOffset(s, 2));
  Cmd("history_set_face", {1, 650, 0});
  Cmd("history_set_face_button", {1, 0x0FFFFFFF, 1});
  Cmd("history_set", {File("#FFFF0000")});
  Page();
  Cmd("history_set", {File("#FFFF0000")});
  // The entries' snapshot is in the save folder.
  const std::string saveFolder = AdvBoot().saveFolder;
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, tmp.str());
  kivtest::WriteFileText(tmp.path() / "hist00000003.dat", "state");
  s->system[509] = 3;
  Add("Mina", "a", "vo12abc");
  Add("Mina", "b", "SE01");
  Cmd("history_begin", {});
  AdvHistory& h = ctx->history;
  ASSERT_EQ(h.linesOnPage, 2);
  EXPECT_EQ(h.faceButtons[0], nullptr);  // SE01: no face
  ASSERT_NE(h.faceButtons[1], nullptr);
  EXPECT_NE(ctx->buttons.groups[1].buttons[1].graphic, nullptr);
  EXPECT_EQ(int64_t(ctx->buttons.groups[1].buttons[1].clickLabel), AdvLabelOffset(s, 1));
  ASSERT_NE(h.jumpButtons[0], nullptr);
  ASSERT_NE(h.jumpButtons[1], nullptr);
  EXPECT_NE(ctx->buttons.groups[2].buttons[0].graphic, nullptr);
  EXPECT_NE(h.iconSprites[1], nullptr);
  EXPECT_EQ(Entry(1).snapshotId, 3);
  // Scrolling rebuilds: line 0 is now the older entry.
  Cmd("history_set_pos", {1});
  EXPECT_EQ(h.linesOnPage, 1);
  EXPECT_NE(h.faceButtons[0], nullptr);
  EXPECT_EQ(ctx->buttons.groups[1].buttons[1].graphic, nullptr);
  // A snapshot that is gone gives its entries no jump.
  std::filesystem::remove(tmp.path() / "hist00000003.dat");
  Cmd("history_set_pos", {0});
  EXPECT_EQ(h.linesOnPage, 2);
  EXPECT_EQ(h.jumpButtons[0], nullptr);
  EXPECT_EQ(h.jumpButtons[1], nullptr);
  EXPECT_EQ(ctx->buttons.groups[2].buttons[0].graphic, nullptr);
  Cmd("history_end", {});
  for (int g : {1, 2})
    for (int b = 0; b < 2; b++) EXPECT_EQ(ctx->buttons.groups[g].buttons[b].graphic, nullptr) << g << "," << b;
  Cmd("history_release_face_button", {});
  for (uint32_t snd : h.faceSounds) EXPECT_EQ(snd, 0u);
  KivSystemPathClear();
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, saveFolder);
}

TEST_F(HistoryTest, SetHistoryRecordsWithoutShowingAndTheResumeFormKeepsTheSnapshot) {
  // The assembler takes UTF-8 and stores Shift-JIS.
  Load(".file VO05\n  set_history none, \"ミナ\", \"本文\"\n  set_history_resume file:VO05, none, \"再開\"");
  s->system[509] = 9;
  ctx->save.resumePc = 0x30;
  AdvVmRun(s);
  ASSERT_EQ(ctx->history.count, 2);
  const AdvHistoryEntryView first = Entry(1), second = Entry(0);
  EXPECT_STREQ(first.name, "\x83\x7e\x83\x69");
  EXPECT_STREQ(first.text, "\x96\x7b\x95\xb6");
  EXPECT_EQ(first.snapshotId, -1);
  EXPECT_FALSE(second.named);
  EXPECT_STREQ(second.voice, "VO05");
  EXPECT_STREQ(second.text, "\x8d\xc4\x8a\x4a");
  EXPECT_EQ(second.snapshotId, 9);
  EXPECT_EQ(second.pc, 0x30);
  EXPECT_STREQ(ctx->save.text, "\x8d\xc4\x8a\x4a");  // the save slot's text
  EXPECT_EQ(ctx->textWindow.visible, 0);
}

TEST_F(HistoryTest, SaveBlockRoundTripAndShortBlockRefused) {
  for (int i = 0; i < 3; i++) Add("Mina", ("text" + std::to_string(i)).c_str(), "VO01");
  plat::ByteWriter w;
  ASSERT_TRUE(AdvHistoryBlockCapture(ctx, w));
  const std::vector<uint8_t> first = w.take();
  ASSERT_EQ(first.size(), 4u + 128u * 492u);
  AdvHistoryReset(ctx);
  EXPECT_EQ(ctx->history.count, 0);
  plat::ByteReader r(first.data(), first.size());
  ASSERT_TRUE(AdvHistoryBlockRestore(ctx, r));
  plat::ByteWriter again;
  ASSERT_TRUE(AdvHistoryBlockCapture(ctx, again));
  EXPECT_EQ(again.take(), first);
  // Short, or a count out of range: refused, the ring untouched.
  lines.clear();
  const std::vector<uint8_t> shortBlock(first.begin(), first.end() - 1);
  plat::ByteReader rs(shortBlock.data(), shortBlock.size());
  EXPECT_FALSE(AdvHistoryBlockRestore(ctx, rs));
  std::vector<uint8_t> bad = first;
  bad[0] = 200;
  plat::ByteReader rb(bad.data(), bad.size());
  EXPECT_FALSE(AdvHistoryBlockRestore(ctx, rb));
  EXPECT_EQ(ctx->history.count, 3);
  bool logged = false;
  for (const std::string& l : lines) logged |= l.find("load error") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A back-log entry becomes a favourite: the ring's name, voice and text (tags removed), added
// after the stored list; a full store plays the face-button command's warning sound once.
TEST_F(HistoryTest, AnEntryBecomesAFavouriteAndAFullStoreWarns) {
  AdvFavouriteResetStaticsForTests();
  AdvScriptedUi ui;
  AdvSetUiForTests(&ui);
  const std::string list = tmp.str() + "/fav.txt";
  std::strcpy(AdvFavouritesForTests().path, list.c_str());
  kivtest::WriteFileText(list, "000004,1,\"a\",\"b\",\"c\"\r\n");
  AdvFavouriteLimitForTests() = 2;
  Add("Mina", "T<b>!</b>", "VO01");
  Add("Rei", "newest", "VO02");
  ctx->history.faceSounds[2] = 0x50000007u;
  fake.Take();
  EXPECT_EQ(AdvFavouriteAddFromHistory(ctx, 1), 1);
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(list);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "000004,1,\"a\",\"b\",\"c\"\r\n000005,0,\"Mina\",\"VO01\",\"T!\"\r\n");
  EXPECT_TRUE(fake.Take().empty());
  // Full: the warning sound once, the log line and the box; the list stays.
  EXPECT_EQ(AdvFavouriteAddFromHistory(ctx, 0), 0);
  EXPECT_EQ(fake.Take(), std::vector<std::string>{"Play 50000007 0"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], std::string(SJIS("エラー")) + "|" + SJIS("お気に入り音声の登録がいっぱいです。"));
  EXPECT_EQ(AdvFavouritesForTests().count, 2);
  // No entry there: nothing added, no sound.
  EXPECT_EQ(AdvFavouriteAddFromHistory(ctx, 2), 0);
  EXPECT_TRUE(fake.Take().empty());
  AdvSetUiForTests(nullptr);
  AdvFavouriteResetStaticsForTests();
}

}  // namespace
