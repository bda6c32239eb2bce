// The player-name entry's rules: the field's layout, the check, the commands' results and range
// errors on an engine context, and the name's expansion after an entry that was never accepted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ostrel/engine/context.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/interface/player_name.h"
#include "ostrel/interface/text_window.h"
#include "platform/sjis.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

std::string S(const char* utf8) { return plat::sjis::FromUtf8Lossy(utf8); }

TEST(PlayerNameLayout, ScaledFromTheVirtualScreen) {
  struct Case {
    AdvPlayerNameWindow w;
    bool changed;
    int32_t x, y, width, height, font;
  } cases[] = {
      {{1280, 720, 0, 0, 0, 1280, 720}, false, 0, 0, 0, 0, 0},           // as seen at the start
      {{2560, 1440, 0, 0, 0, 1280, 720}, true, 200, 200, 600, 80, 48},   // twice the size
      {{1920, 720, 0, 0, 0, 1280, 720}, true, 150, 100, 450, 40, 36},    // the font follows the width
      {{1280, 720, 1, 320, 180, 1280, 720}, true, 420, 280, 300, 40, 24},  // full screen: the picture's place
  };
  for (const Case& c : cases) {
    AdvPlayerNameEdit e{};
    e.widthSeen = 1280;
    e.heightSeen = 720;
    e.x = 100;
    e.y = 100;
    e.width = 300;
    e.height = 40;
    e.fontHeight = 24;
    EXPECT_EQ(AdvPlayerNameLayout(&e, c.w), c.changed);
    if (!c.changed) continue;
    EXPECT_EQ(e.windowX, c.x);
    EXPECT_EQ(e.windowY, c.y);
    EXPECT_EQ(e.windowWidth, c.width);
    EXPECT_EQ(e.windowHeight, c.height);
    EXPECT_EQ(e.windowFontHeight, c.font);
    EXPECT_FALSE(AdvPlayerNameLayout(&e, c.w));  // seen now
  }
}

TEST(PlayerNameCheck, FullWidthOnlyNotEmptyNotOnlySpaces) {
  struct Case {
    std::string text;
    int ok;
  } cases[] = {{S("タロウ"), 1}, {S("タaロ"), 0},  {S("　　"), 0}, {"", 0}, {S("　タ"), 1},
               {"\xB1\xB2", 0},  {S("あいうえおかきくけこさしすせそた"), 1}, {S("あいうえおかきくけこさしすせそたち"), 0}};
  for (const Case& c : cases) EXPECT_EQ(AdvPlayerNameAcceptable(c.text.data(), c.text.size()), c.ok) << c.text;
}

struct PlayerName : ::testing::Test {
  VmFixture f;
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvContext* ctx = &td->context;
  AdvScriptedUi ui;
  AdvKivTable saved = gKiv;
  void SetUp() override {
    AdvVmAttach(f.s.get(), ctx, &f.host);
    gKiv.KivTextFieldOpen = &::KivTextFieldOpen;
    gKiv.KivTextFieldClose = &::KivTextFieldClose;
    gKiv.KivTextFieldSetText = &::KivTextFieldSetText;
    gKiv.KivTextFieldGetText = &::KivTextFieldGetText;
    AdvSetUiForTests(&ui);
  }
  void TearDown() override {
    if (ctx->playerName.editWindow) AdvPlayerNameClose(ctx);
    gKiv = saved;
    AdvSetUiForTests(nullptr);
  }
  void Run(const std::string& source) {
    ASSERT_TRUE(f.Load(source + "\nend"));
    f.Frame();
  }
  std::string Field() {
    char b[300];
    KivTextFieldGetText(b, sizeof b);
    return b;
  }
};

TEST_F(PlayerName, DirectNamesAndRangeErrors) {
  Run("player_name_set_direct \"アイウ\"\nplayer_name_set_direct \"ア\"\nplayer_name_get_str sv:1 -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(std::string(AdvGetVarString(f.s.get(), 1)), S("ア"));
  EXPECT_EQ(ctx->playerName.length, 2);
  Run("player_name_set_direct \"" + std::string(33, 'a') + "\"\nplayer_name_get_str 3 -> r2");
  EXPECT_EQ(ui.boxes, std::vector<std::string>{"player_name_set_direct|" + S("バッファオーバー")});
  EXPECT_EQ(std::string(ctx->playerName.name), S("ア"));
  EXPECT_EQ(f.R(2), -1);
  EXPECT_TRUE(f.Logged("player_name_get_str : string型以外の型を指定しました。"));
  Run("player_name_set_check -> r3\nplayer_name_set_end\nplayer_name_reset\nis_playername -> r4");
  EXPECT_EQ(f.R(3), 0);
  EXPECT_EQ(f.R(4), 0);
}

TEST_F(PlayerName, EntryStoredNameCheckAndEnd) {
  // The stored name is the initial one cut to the count's characters; the field shows it whole.
  Run("player_name_set_direct \"ユキ\"\nplayer_name_set_begin \"ナナシ\", 1, 10, 10, 200, 30, 20");
  ASSERT_NE(ctx->playerName.editWindow, nullptr);
  EXPECT_EQ(std::string(ctx->playerName.name), S("ナ"));
  EXPECT_EQ(ctx->playerName.length, 4);  // unchanged until a name is accepted
  EXPECT_EQ(Field(), S("ナナシ"));
  KivTextFieldSetText((S("ナナシ") + "x").c_str());
  Run("player_name_set_check -> r1");
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(Field(), S("ナ"));  // the stored name back
  KivTextFieldSetText(S("ミナ").c_str());
  Run("player_name_set_check -> r1\nplayer_name_set_end\nis_playername -> r2");
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(std::string(ctx->playerName.name), S("ミナ"));
  EXPECT_EQ(ctx->playerName.length, 4);
  EXPECT_EQ(ctx->playerName.editWindow, nullptr);
  EXPECT_EQ(KivTextFieldIsOpen(), 0);

  // A count over 16 keeps 32 bytes; an entry ended unaccepted keeps the name the start wrote.
  const std::string seventeen = S("あいうえおかきくけこさしすせそた");
  Run("player_name_set_begin \"" + plat::sjis::ToUtf8Lossy(seventeen) + "\", 40, 0, 0, 10, 10, 10\nplayer_name_set_end");
  EXPECT_EQ(std::string(ctx->playerName.name, 32), seventeen);
  EXPECT_EQ(ctx->playerName.length, 4);
  Run("player_name_set_begin \"" + std::string(33, 'a') + "\", 8, 0, 0, 10, 10, 10");
  EXPECT_EQ(ctx->playerName.editWindow, nullptr);
  EXPECT_EQ(ui.boxes.back(), "player_name_set_begin|" + S("バッファオーバー"));
}

TEST_F(PlayerName, ExpansionStopsAtTheNamesEnd) {
  // "new\0old-tail" with the old length: the name is "new", the message goes on after it.
  std::memset(ctx->playerName.name, 0, 32);
  std::memcpy(ctx->playerName.name, "new\0old-tail", 12);
  ctx->playerName.length = 12;
  char out[64];
  AdvTextExpand(ctx, out, sizeof out, "[/n]!");
  EXPECT_EQ(std::string(out), "[new]!");
}

}  // namespace
