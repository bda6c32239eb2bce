// Whole-program runs of a fixture game with a three-item choice, played with the system's own
// keys and pointer (software back end, manual clock): the decided item's routine puts a square
// of its own colour on screen, the choice's items are gone, and the message slot the decision
// sets is seen by the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

struct ChoiceGame : ostreltest::GameFolder {
  void SetUp() override {
    MakeGame("Acme Soft/Choice Team", "Choices");
    // The items' picture: 200 x 50, dark grey.
    std::vector<uint32_t> px(200 * 50, 0xFF202020u);
    ASSERT_TRUE(plat::PngWriteFile((game / "ITEM.png").string().c_str(), px.data(), 200, 50));
  }
};

// Items at (100, 100), (100, 160), (100, 220), 200 x 50 each. Each branch shows a square at
// (1000, 0) in its own colour; a green one at (1000, 100) when message slot 2 reads 1.
constexpr const char* kGame = R"(
.file ITEM
.file #FFFF0000
.file #FF00FF00
.file #FF0000FF
.file #FFFFFFFF
  select_init file:ITEM, 0x404040, 0x00FF00, 0x0000FF
  select 0
  select_item "一", @a, 100, 100, 3, 0
  select_item "二", @b, 100, 160, 3, 0
  select_item "三", @c, 100, 220, 3, 0
  end_select
  sp_create 9, file:#FFFFFFFF, 0, 600, 64, 64   ; never: end_select is not passed
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
a:
  sp_create 5, file:#FFFF0000, 1000, 0, 64, 64
  jmp @shown
b:
  sp_create 5, file:#FF00FF00, 1000, 0, 64, 64
  jmp @shown
c:
  sp_create 5, file:#FF0000FF, 1000, 0, 64, 64
shown:
  get_message_param 2 -> r1
  eq r1, #1
  jz @out, r1
  sp_create 6, file:#FF00FF00, 1000, 100, 64, 64
out:
  run 0, 0, 0
  jmp @idle
)";

TEST_F(ChoiceGame, KeysAndPointerDecideTheRightItem) {
  Script(kGame);
  struct Case {
    const char* input;
    uint32_t colour;
  } cases[] = {
      // Down once lands on the first item; Return decides it.
      {"frame 10 key DOWN down\nframe 11 key DOWN up\nframe 20 key RETURN down\nframe 21 key RETURN up\n", 0xFFFF0000u},
      // Down three times: the third item.
      {"frame 10 key DOWN down\nframe 11 key DOWN up\nframe 13 key DOWN down\nframe 14 key DOWN up\n"
       "frame 16 key DOWN down\nframe 17 key DOWN up\nframe 24 key RETURN down\nframe 25 key RETURN up\n",
       0xFF0000FFu},
      // The pointer on the second item and a click.
      {"frame 10 mouse 150 180\nframe 20 click left\n", 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ostreltest::Outcome r = RunDumped("8,50", 52, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Near(Probe(8, 150, 125), 0xFF000000u));  // the items are up
    EXPECT_TRUE(Near(Probe(50, 1010, 10), c.colour));
    EXPECT_TRUE(Near(Probe(50, 1010, 110), 0xFF00FF00u));  // message slot 2 says decided
    EXPECT_TRUE(Near(Probe(50, 150, 125), 0xFF000000u));   // the items are gone
    EXPECT_TRUE(Near(Probe(50, 10, 610), 0xFF000000u));
  }
}

}  // namespace
