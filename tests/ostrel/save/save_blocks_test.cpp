// The save state's blocks: the bytes a fixture game saves stay those the game has always saved
// (existing save files load), and the table of blocks is walked block by block: its order is the
// file's, each block gives its own bytes back after a restore, and a state cut short inside any
// block is refused as a whole with the running game unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/save/save_state.h"
#include "tests/ostrel/game_folder.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

// FNV-1a over a file's bytes: a short name for a whole save file.
uint64_t Fnv(const std::vector<uint8_t>& b) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

struct SaveBlocksGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Save Team", "Blocks"); }
};

// Pictures on layers, a message window, button groups, a string variable, user memory and a
// gosub frame, all saved to slot 3 at a save point.
constexpr const char* kBlocksGame = R"(
.file #FFFF0000
.file #FF00FF00
main:
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  sp_create 1, file:#FFFF0000, 0, 0, 16, 16
  sp_create 5, file:#FF00FF00, 20, 30, 40, 50
  btn_init 1, 0x0FFFFFFF, 0x0FFFFFFF
  btn_init 2, 0x0FFFFFFF, 0x0FFFFFFF
  mov r1, #7
  mov u[r1], #1234
  strcpy sv:2, "HELLO", -1
  push #31
  gosub @sub
  end
sub:
  enter #1
  save_point 0
  save 3, 1
  ret
)";

// The bytes of save003.dat as the game has always written them, then the message window's font
// colours after them (tag "TWC1", the text colour and the edge colour the window was given).
TEST_F(SaveBlocksGame, a_saved_slot_keeps_the_byte_layout_of_existing_save_files) {
  Script(kBlocksGame);
  ostreltest::Outcome r = RunDumped("", 20);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> f = kivtest::ReadFileBytes(game / "save" / "save003.dat");
  ASSERT_EQ(f.size(), 190924u + savetest::kColourBlock);
  const std::vector<uint8_t> colours(f.end() - savetest::kColourBlock, f.end());
  EXPECT_EQ(colours, (std::vector<uint8_t>{'T', 'W', 'C', '1', 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 0}));
  f.resize(190924u);
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv(f)));
  EXPECT_STREQ(hash, "68d76cf5a45464ab");
}

// ---- the table -------------------------------------------------------------------------------

using savetest::SaveTest;

// An engine with pictures on layers, a message window and button groups, waiting.
constexpr const char* kBlocksScript = R"(
.file #00000000
.file #FFFF0000
.file #FF00FF00
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  sp_create 1, file:#FFFF0000, 0, 0, 16, 16
  sp_create 5, file:#FF00FF00, 20, 30, 40, 50
  btn_init 1, 0x0FFFFFFF, 0x0FFFFFFF
top:
  wait 100000, 0
  jmp @top
)";

struct SaveBlocks : SaveTest {
  void SetUp() override {
    SaveTest::SetUp();
    savetest::LinkLayerExports();
  }
  void StartGame() {
    Start(kBlocksScript);
    ASSERT_TRUE(AdvLayerLoadIdle(5000));
    AdvDisplayQueueRun(ctx);
    ASSERT_NE(ctx->layers[5].lpImage, nullptr);
    Scribble();
  }
  // Each block of the table captured on its own, in the table's order.
  std::vector<std::vector<uint8_t>> Parts() {
    std::vector<std::vector<uint8_t>> parts;
    for (const AdvSaveBlock& b : AdvSaveBlocksForTests()) {
      AdvSaveWriter w;
      EXPECT_TRUE(b.capture(ctx, w)) << b.name;
      parts.push_back(w.take());
    }
    return parts;
  }
};

TEST_F(SaveBlocks, the_table_is_the_file_order_and_every_block_gives_its_bytes_back) {
  StartGame();
  const std::vector<uint8_t> state = Capture();
  const std::vector<std::vector<uint8_t>> parts = Parts();
  ASSERT_EQ(parts.size(), AdvSaveBlocksForTests().size());
  std::vector<uint8_t> joined;
  for (const std::vector<uint8_t>& p : parts) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, state);
  // Into a reset game, each block from its own bytes: it reads all of them and no more, and the
  // game captured again gives each block's bytes back.
  AdvGameReset(ctx);
  for (size_t i = 0; i < parts.size(); ++i) {
    const AdvSaveBlock& b = AdvSaveBlocksForTests()[i];
    SCOPED_TRACE(b.name);
    AdvSaveReader r(parts[i]);
    EXPECT_TRUE(b.restore(ctx, r));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.pos(), parts[i].size());
  }
  const std::vector<std::vector<uint8_t>> again = Parts();
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(again[i], parts[i]) << AdvSaveBlocksForTests()[i].name;
}

TEST_F(SaveBlocks, a_state_cut_short_inside_any_block_is_refused_and_the_game_is_unchanged) {
  StartGame();
  const std::vector<uint8_t> state = Capture();
  const std::vector<std::vector<uint8_t>> parts = Parts();
  size_t end = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const AdvSaveBlock& b = AdvSaveBlocksForTests()[i];
    end += parts[i].size();
    SCOPED_TRACE(b.name);
    ASSERT_FALSE(parts[i].empty());
    // The state ends one byte before the block's own end, and half way into it.
    for (size_t cut : {end - 1, end - parts[i].size() / 2 - 1}) {
      SCOPED_TRACE(cut);
      const std::vector<uint8_t> before = Capture();
      savetest::gLines.clear();
      EXPECT_EQ(AdvSaveStateLoad(ctx, state.data(), cut), 0);
      EXPECT_TRUE(savetest::Logged("load error"));
      EXPECT_EQ(Capture(), before);
      EXPECT_EQ(ctx->save.captured, 1);
    }
  }
  EXPECT_EQ(end, state.size());
}

}  // namespace
