// Whole-program runs of fixture games that save and load (software back end, manual clock): a
// game that saves in a gosub, changes everything and loads finds its saved values again, read
// back from system.dat and the slot file; a save menu shows a slot's date on a layer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/ostrel/game_folder.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

namespace fs = std::filesystem;

struct SaveGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Save Team", "Saves"); }
  std::vector<uint8_t> SaveFile(const char* name) { return kivtest::ReadFileBytes(game / "save" / name); }
  // System-memory word k as system.dat keeps it (after the block and the sound settings).
  int32_t SystemWord(const std::vector<uint8_t>& sys, int k) {
    const size_t off = 2 + 816 + 2952 + 4 * size_t(k);
    if (sys.size() < off + 4) return INT32_MIN;
    return int32_t(Le32(sys, off));
  }
};

// User memory, a string variable, the memory stack and a gosub frame with locals are saved at a
// save point inside the gosub; everything changes; the load resumes there, and the second pass
// copies what it finds into system memory.
constexpr const char* kSaveLoadGame = R"(
main:
  mov r1, #7
  mov u[r1], #1234
  strcpy sv:2, "HELLO", -1
  mov r1, #9
  mov t[r1], #4242
  push_memory_stack
  mov t[r1], #0
  push #31
  push #32
  gosub @sub
  mov r2, #119
  mov s[r2], #1
  end
sub:
  enter #2
  save_point 0
  mov r2, #100
  mov r3, s[r2]
  jz @first, r3
  mov r2, #110
  mov r4, #7
  mov s[r2], u[r4]
  mov r2, #111
  mov s[r2], l[1]
  mov r2, #112
  mov s[r2], l[2]
  strlen sv:2 -> r5
  mov r2, #113
  mov s[r2], r5
  strcmpi sv:2, "HELLO" -> r6
  mov r2, #114
  mov s[r2], r6
  pop_memory_stack
  mov r4, #9
  mov r2, #115
  mov s[r2], t[r4]
  save_set_thumbnail_size 32, 18
  save_get_usermemory 3, 7 -> r7
  mov r2, #116
  mov s[r2], r7
  get_new_savefile -> r7
  mov r2, #117
  mov s[r2], r7
  ret
first:
  mov r2, #100
  mov s[r2], #1
  save 3, 1
  mov r4, #7
  mov u[r4], #5
  strcpy sv:2, "BYE", -1
  mov r4, #9
  mov t[r4], #1
  push_memory_stack
  mov l[1], #0
  mov l[2], #0
  load 3
  mov r2, #120
  mov s[r2], #1
  ret
)";

TEST_F(SaveGame, a_loaded_slot_resumes_the_script_with_everything_it_saved) {
  Script(kSaveLoadGame);
  ostreltest::Outcome r = RunDumped("", 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 110), 1234);  // user memory
  EXPECT_EQ(SystemWord(sys, 111), 31);    // the gosub frame's locals
  EXPECT_EQ(SystemWord(sys, 112), 32);
  EXPECT_EQ(SystemWord(sys, 113), 5);     // the string variable
  EXPECT_EQ(SystemWord(sys, 114), 0);
  EXPECT_EQ(SystemWord(sys, 115), 4242);  // the memory stack's frame
  EXPECT_EQ(SystemWord(sys, 116), 1234);  // the slot's cell, asked with another thumbnail size
  EXPECT_EQ(SystemWord(sys, 117), 3);
  EXPECT_EQ(SystemWord(sys, 119), 1);     // the gosub's return entry came back
  EXPECT_EQ(SystemWord(sys, 120), 0);     // nothing ran past the load
  ASSERT_GE(sys.size(), 30u);
  EXPECT_EQ(Le32(sys, 26), 3u);           // the newest slot
  const std::vector<uint8_t> f = SaveFile("save003.dat");
  ASSERT_EQ(f.size(), savetest::StateLength(36864, 1));
  EXPECT_EQ(Le32(f, 0), 0u);
  EXPECT_EQ(Le32(f, 4116), 128u);
  EXPECT_EQ(Le32(f, 4120), 72u);
  EXPECT_EQ(Le32(f, 4124), 36864u);
  EXPECT_EQ(Le32(f, 4128), 1u);
  EXPECT_EQ(Le32(f, 4132 + 36864 + 4 * 7), 1234u);
}

TEST_F(SaveGame, the_snapshot_slot_restores_once_and_is_gone) {
  Script(R"(
  mov r1, #3
  mov u[r1], #77
  save_point 0
  mov r2, #100
  mov r3, s[r2]
  jz @first, r3
  mov r4, #3
  mov r2, #110
  mov s[r2], u[r4]
  is_prev_data -> r5
  mov r2, #111
  mov s[r2], r5
  end
first:
  mov r2, #100
  mov s[r2], #1
  save_point 1000
  is_prev_data -> r5
  mov r2, #112
  mov s[r2], r5
  mov r4, #3
  mov u[r4], #5
  load 1000
  mov r2, #120
  mov s[r2], #1
  end
)");
  ostreltest::Outcome r = RunDumped("", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 112), 1);   // packed
  EXPECT_EQ(SystemWord(sys, 110), 77);  // restored
  EXPECT_EQ(SystemWord(sys, 111), 0);   // and discarded
  EXPECT_EQ(SystemWord(sys, 120), 0);
  EXPECT_FALSE(fs::exists(game / "save" / "save000.dat"));
}

// On the OpenGL back end a capture made by the script's worker (the work thread) gets its
// thumbnail from the game thread, which owns the GL context.
TEST_F(SaveGame, a_capture_on_the_work_thread_gets_its_thumbnail_on_the_gl_back_end) {
  Script(R"(
.file #FFFF0000
  sp_set_ex file:#FFFF0000, 0, 0, 0, 0
  run 0, 0, 0
  wait 50, 0
  work_process_begin
  save_point 0
  work_process_end
  save 0, 0
  end
)");
  ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(),
                                                 {{"KIV_MAX_FRAMES", "60"}, {"KIV_RENDERER", "gl"}, {"LP_NUM_THREADS", "2"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> f = SaveFile("save000.dat");
  ASSERT_GT(f.size(), 4132u + 36864);
  for (size_t at : {size_t(0), size_t(64 * 36), size_t(128 * 72 - 1)})
    EXPECT_EQ(Le32(f, 4132 + 4 * at), 0xFFFF0000u) << at;
}

// Pixels near white inside a rectangle, and the right-most column that has one.
struct Ink {
  int count = 0;
  int right = -1;
};
Ink InkIn(const plat::Image& img, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1 && y < img.height; ++y)
    for (int x = x0; x < x1 && x < img.width; ++x) {
      const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) {
        ink.count++;
        ink.right = std::max(ink.right, x);
      }
    }
  return ink;
}

TEST_F(SaveGame, a_save_menu_shows_the_slots_date_on_a_layer_at_the_run) {
  Script(R"(
  save_point 0
  save 0, 1
  save_set_font_size 32
  save_set_font_type 0
  save_set_font_color 0xFFFFFF, 0x000000
  save_get_date 5, 0, 100, 100, 0
  wait 50, 0
  run 0, 0, 0
  wait 100, 0
  end
)");
  ostreltest::Outcome r = RunDumped("2,10", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Nothing before the run.
  EXPECT_EQ(InkIn(Frame(2), 0, 0, 1280, 720).count, 0);
  // "YYYY/MM/DD" at (100, 100): ten half-width characters of 32 pixels, and nothing elsewhere.
  const plat::Image after = Frame(10);
  const Ink date = InkIn(after, 100, 100, 420, 140);
  EXPECT_GT(date.count, 200);
  EXPECT_GT(date.right, 100 + 120);
  EXPECT_LT(date.right, 100 + 200);
  EXPECT_EQ(InkIn(after, 0, 0, 1280, 720).count, date.count);
}

// A slot file with bytes after its state (a copy tool padded it): the load takes the whole state,
// reports the rest and resumes at the save point; cut one byte short, it is refused whole.
TEST_F(SaveGame, a_slot_with_bytes_after_its_state_loads_and_a_short_one_does_not) {
  Script(R"(
  mov r2, #100
  mov r3, s[r2]
  jz @first, r3
  mov r2, #110
  mov s[r2], #0
  load 5
  mov r2, #120
  add s[r2], #1
  end
first:
  mov s[r2], #1
  mov r1, #1
  mov u[r1], #55
  save_point 0
  mov r2, #111
  add s[r2], #1
  mov r1, #1
  mov r2, #110
  mov s[r2], u[r1]
  mov r2, #111
  mov r3, s[r2]
  eq r3, #1
  jz @done, r3
  save 5, 1
done:
  end
)");
  ostreltest::Outcome r = RunDumped("", 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path slot = game / "save" / "save005.dat";
  std::vector<uint8_t> state = SaveFile("save005.dat");
  ASSERT_EQ(state.size(), savetest::StateLength(36864, 0));
  std::vector<uint8_t> padded = state;
  padded.insert(padded.end(), 100, 0xEE);
  kivtest::WriteFileBytes(slot, padded);
  r = RunDumped("", 30, "", {{"KIV_DEBUG", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 111), 2);   // resumed at the save point
  EXPECT_EQ(SystemWord(sys, 110), 55);  // with the saved user memory
  EXPECT_EQ(SystemWord(sys, 120), 0);   // and not after the load
  // The bytes after the state are reported in the debug output.
  std::string report;
  if (fs::exists(game / "_KIV_DEBUG_REPORT_"))
    for (const auto& e : fs::directory_iterator(game / "_KIV_DEBUG_REPORT_")) {
      const std::vector<uint8_t> b = kivtest::ReadFileBytes(e.path());
      report.append(b.begin(), b.end());
    }
  EXPECT_NE(report.find("load error"), std::string::npos) << report;

  std::vector<uint8_t> cut(state.begin(), state.end() - 1);
  kivtest::WriteFileBytes(slot, cut);
  r = RunDumped("", 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 111), 2);  // refused: the script goes on after the load
  EXPECT_EQ(SystemWord(sys, 110), 0);
  EXPECT_EQ(SystemWord(sys, 120), 1);
}

}  // namespace
