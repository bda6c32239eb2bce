// Whole-program runs of fixture games that save and load (software back end, manual clock): a
// game that saves in a gosub, changes everything and loads finds its saved values again, read
// back from system.dat and the slot file; a save menu shows a slot's date on a layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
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

// A slot file whose header passes and whose state is refused (its resume point 0 is outside the
// code): the title screen loads it before anything was captured. The game goes on as it was,
// with its user memory.
// A frame list that no run reaches: nothing is dumped.
constexpr const char* kNoFrames = "999999";

TEST_F(SaveGame, a_refused_load_before_the_first_capture_puts_the_game_back) {
  Script(R"(
  mov r1, #3
  mov u[r1], #77
  wait 50, 0
  load 5
  mov r4, #3
  mov r2, #110
  mov s[r2], u[r4]
  mov r2, #111
  mov s[r2], #1
idle:
  wait 100000, 0
  jmp @idle
)");
  std::vector<uint8_t> damaged(4132 + 36864 + 4096, 0);
  savetest::Put32(damaged, 4116, 128);
  savetest::Put32(damaged, 4120, 72);
  savetest::Put32(damaged, 4124, 36864);
  fs::create_directories(game / "save");
  kivtest::WriteFileBytes(game / "save" / "save005.dat", damaged);
  ostreltest::Outcome r = RunDumped(kNoFrames, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 111), 1);   // the script went on after the refused load
  EXPECT_EQ(SystemWord(sys, 110), 77);  // with its user memory
  EXPECT_EQ(kivtest::ReadFileBytes(game / "save" / "save005.dat"), damaged);
}

// User-memory cell 0 of a slot file with a 128 x 72 thumbnail.
int32_t CellZero(const std::vector<uint8_t>& f) {
  return f.size() < 4132 + 36864 + 4 ? INT32_MIN : int32_t(Le32(f, 4132 + 36864));
}

// move_file(-1, b) with continue.dat present cannot put b's file there (it never replaces
// continue.dat): both files stay where they were and the command answers 0.
TEST_F(SaveGame, a_move_that_cannot_finish_puts_every_file_back) {
  Script(R"(
  mov r1, #0
  mov u[r1], #11
  save_point 0
  save 2, 1
  copy_file -1, 2 -> r5
  mov u[r1], #22
  save_point 0
  save 2, 1
  move_file -1, 2 -> r6
  mov r2, #110
  mov s[r2], r5
  mov r2, #111
  mov s[r2], r6
  end
)");
  ostreltest::Outcome r = RunDumped(kNoFrames, 20);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 110), 1);
  EXPECT_EQ(SystemWord(sys, 111), 0);
  EXPECT_EQ(CellZero(SaveFile("save002.dat")), 22);
  EXPECT_EQ(CellZero(SaveFile("continue.dat")), 11);
  EXPECT_FALSE(fs::exists(game / "save" / "save_tmp.dat"));
  EXPECT_EQ(Le32(sys, 26), 2u);  // the newest mark stays with slot 2
}

// A save_tmp.dat that a crash left between the steps of a swap: the next start puts the files
// back by the swap's note, or keeps save_tmp.dat aside; a later move_file never removes it.
TEST_F(SaveGame, a_swap_cut_short_is_put_back_at_the_next_start) {
  struct Case {
    const char* note;              // save_move.txt, or none
    std::map<std::string, std::string> before, after;
  };
  const Case cases[] = {
      // Cut after the first step: slot 4's file is aside.
      {"move_file 3 4\n", {{"save003.dat", "A"}, {"save_tmp.dat", "B"}}, {{"save003.dat", "A"}, {"save004.dat", "B"}}},
      // Cut after the second step: slot 3's file is already in slot 4.
      {"move_file 3 4\n", {{"save004.dat", "A"}, {"save_tmp.dat", "B"}}, {{"save003.dat", "A"}, {"save004.dat", "B"}}},
      // Into continue.dat, cut after the first step.
      {"move_file -1 7\n", {{"continue.dat", "C"}, {"save_tmp.dat", "B"}}, {{"continue.dat", "C"}, {"save007.dat", "B"}}},
      // No note: kept aside.
      {nullptr, {{"save000.dat", "A"}, {"save_tmp.dat", "B"}}, {{"save000.dat", "A"}, {"save_tmp_kept000.dat", "B"}}},
  };
  Script("  move_file 1, 0 -> r5\n  end\n");
  for (const Case& c : cases) {
    const fs::path save = game / "save";
    fs::remove_all(save);
    fs::create_directories(save);
    for (const auto& [name, text] : c.before) kivtest::WriteFileText(save / name, text);
    if (c.note) kivtest::WriteFileText(save / "save_move.txt", c.note);
    ostreltest::Outcome r = RunDumped(kNoFrames, 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> got;
    for (const auto& e : fs::directory_iterator(save)) {
      const std::string name = e.path().filename().string();
      if ((name.rfind("save", 0) == 0 || name == "continue.dat") && name != "save_move.txt") {
        const std::vector<uint8_t> b = kivtest::ReadFileBytes(e.path());
        got[name] = std::string(b.begin(), b.end());
      }
    }
    // The move of slots 1 and 0 at the run swaps what is there.
    std::map<std::string, std::string> want = c.after;
    if (want.count("save000.dat")) {
      want["save001.dat"] = want["save000.dat"];
      want.erase("save000.dat");
    }
    EXPECT_EQ(got, want) << (c.note ? c.note : "no note");
    EXPECT_FALSE(fs::exists(save / "save_move.txt"));
  }
}

// scene_skip called again and again inside a running scene skip: each call takes the new stop
// mode and returns, so the loop ends instead of nesting a run of the machine per call.
TEST_F(SaveGame, scene_skip_inside_a_scene_skip_does_not_nest) {
  Script(R"(
  mov r1, #0
loop:
  scene_skip 1
  add r1, #1
  mov r2, r1
  lt r2, #100000
  jz @done, r2
  jmp @loop
done:
  mov r2, #110
  mov s[r2], r1
  cancel_scene_skip
  mov r2, #111
  mov s[r2], #1
idle:
  wait 100000, 0
  jmp @idle
)");
  ostreltest::Outcome r = RunDumped(kNoFrames, 200);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  EXPECT_EQ(SystemWord(sys, 110), 100000);
  EXPECT_EQ(SystemWord(sys, 111), 1);
}

// The snapshot ids of the save folder's hist*.dat files.
std::set<int> Snapshots(const fs::path& save) {
  std::set<int> ids;
  for (const auto& e : fs::directory_iterator(save)) {
    unsigned id = 0;
    char tail = 0;
    const std::string n = e.path().filename().string();
    if (n.size() == 16 && std::sscanf(n.c_str(), "hist%8x.dat%c", &id, &tail) == 1) ids.insert(int(id));
  }
  return ids;
}

// A scene of `messages` messages with jump buttons on, so a backlog snapshot before each, and a
// save in slot 1 after message `saveAt`.
std::string SnapshotScene(int messages, int saveAt) {
  return R"(
  save_set_thumbnail_size 8, 8
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_enable_jump_button 1, 0, 0
  mov r1, #0
loop:
  add r1, #1
  set_history_point
  text none, "ミナ", "メッセージ", 0
  mov r2, r1
  eq r2, #)" + std::to_string(saveAt) + R"(
  jz @nosave, r2
  save 1, 1
nosave:
  mov r2, r1
  lt r2, #)" + std::to_string(messages) + R"(
  jz @done, r2
  jmp @loop
done:
  end
)";
}

// Backlog snapshots with jump buttons on: one per message. Those that no back-log entry and no
// save refers to are removed during the game and at the next start; those of the saved
// back-log stay.
TEST_F(SaveGame, backlog_snapshots_nothing_refers_to_are_removed) {
  Script(SnapshotScene(450, 150));
  // Ctrl held skips the messages.
  ostreltest::Outcome r = RunDumped(kNoFrames, 1500, "frame 2 key LCTRL down\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto snapshots = [&] { return Snapshots(game / "save"); };
  std::set<int> ids = snapshots();
  ASSERT_FALSE(ids.empty());
  ASSERT_TRUE(ids.count(450));
  EXPECT_LT(ids.size(), 330u);  // not one per message
  // The saved back-log's 128 messages (23-150) and the live one's (323-450) keep theirs.
  for (int id = 23; id <= 150; ++id) EXPECT_TRUE(ids.count(id)) << id;
  for (int id = 323; id <= 450; ++id) EXPECT_TRUE(ids.count(id)) << id;
  // The next start keeps the saved ones and the last one.
  Script("  end\n");
  r = RunDumped(kNoFrames, 5);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ids = snapshots();
  for (int id = 23; id <= 150; ++id) EXPECT_TRUE(ids.count(id)) << id;
  EXPECT_TRUE(ids.count(450));
  EXPECT_LE(ids.size(), 130u);
}


// ---- the back-log jumps and the save folder's snapshots --------------------------------------

// A long scene with a snapshot before every message (260 messages, a save at the 90th; the
// folder is cleaned at the 128th and 256th snapshot). At its end, and on arrival after every jump
// and load, a check opens the back-log page and reads every line: it has a jump button exactly
// when its entry's snapshot can be loaded; the next jump takes the oldest line with a button
// (at the end of the scene and after the load) or the newest one.
// The first run jumps, jumps again, saves, loads and jumps; the next start loads the save of the
// 90th message, jumps and jumps again. The check of phase P leaves in system memory: 130+P the
// lines whose button and snapshot disagree, 150+P the lines with a button, 170+P the lines read,
// 190+P the entries; 220+P is set when the jump to phase P did not load, 240 and 241 when the
// load of slot 1 or 2 did not.
constexpr const char* kJumpGame = R"(
.file JUMP
  save_set_thumbnail_size 8, 8
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_set_rect 100, 100, 1180, 500
  btn_init 1, none, none
  history_enable_jump_button 1, 1000, 0
  history_set_jump_button 1, file:JUMP, 0, 0, 0
  mov r1, #120
  mov r2, s[r1]
  jz @play, r2
  mov t[r0+2], #10
  mov t[r0+1], #1
  load 1
  mov r1, #240
  mov s[r1], #1
  end
play:
  mov r1, #1
  mov r2, u[r1]
  add r2, #1
  mov u[r1], r2
  set_history_point
  mov r5, t[r0+1]
  jz @go, r5
  mov t[r0+1], #0
  gosub @arrived
go:
  text none, "ミナ", "メッセージ", 0
  mov r1, #1
  mov r2, u[r1]
  eq r2, #90
  jz @nosave, r2
  save_point 0
  mov r5, t[r0+1]
  jz @dosave, r5
  mov t[r0+1], #0
  gosub @arrived
dosave:
  save 1, 1
nosave:
  mov r1, #1
  mov r2, u[r1]
  lt r2, #260
  jz @done, r2
  jmp @play
done:
  mov t[r0+2], #0
  gosub @arrived
  end

arrived:
  gosub @check
  mov r6, t[r0+2]
  mov r7, r6
  eq r7, #2
  jz @not2, r7
  mov t[r0+2], #3
  mov t[r0+1], #1
  save 2, 1
  load 2
  mov r1, #241
  mov s[r1], #1
  end
not2:
  mov r7, r6
  eq r7, #4
  jz @not4, r7
  mov r1, #120
  mov s[r1], #1
  end
not4:
  mov r7, r6
  eq r7, #12
  jz @jump, r7
  end
jump:
  mov r8, t[r0+24]
  mov r7, r6
  eq r7, #0
  mov r3, r6
  eq r3, #3
  lor r7, r3
  jz @target, r7
  mov r8, t[r0+22]
target:
  add r6, #1
  mov t[r0+2], r6
  mov t[r0+1], #1
  history_get_entry_id r8 -> r9
  history_load r9 -> r10
  mov r1, #220
  add r1, r6
  mov s[r1], #1
  end

check:
  mov t[r0+20], #0
  mov t[r0+21], #0
  ldi r2, -1
  mov t[r0+22], r2
  mov t[r0+24], r2
  mov t[r0+23], #0
  history_begin
  history_get_count -> r10
  mov r11, #0
cpos:
  mov r2, r11
  lt r2, r10
  jz @cdone, r2
  history_set_pos r11
  history_get_page_lines -> r12
  jz @cdone, r12
  mov r13, #0
cline:
  mov r14, r11
  add r14, r13
  history_get_entry_id r14 -> r15
  is_histsave r15 -> r16
  btn_get_status 1, r13 -> r17
  band r17, #16
  eq r17, #0
  mov r2, r16
  ne r2, r17
  mov r3, t[r0+20]
  add r3, r2
  mov t[r0+20], r3
  mov r3, t[r0+21]
  add r3, r17
  mov t[r0+21], r3
  jz @nojump, r17
  mov t[r0+22], r14
  mov r3, t[r0+24]
  ldi r4, -1
  eq r3, r4
  jz @nojump, r3
  mov t[r0+24], r14
nojump:
  mov r3, t[r0+23]
  add r3, #1
  mov t[r0+23], r3
  add r13, #1
  mov r2, r13
  lt r2, r12
  jz @cnext, r2
  jmp @cline
cnext:
  add r11, r12
  jmp @cpos
cdone:
  history_end
  mov r6, t[r0+2]
  mov r1, #130
  add r1, r6
  mov s[r1], t[r0+20]
  mov r1, #150
  add r1, r6
  mov s[r1], t[r0+21]
  mov r1, #170
  add r1, r6
  mov s[r1], t[r0+23]
  mov r1, #190
  add r1, r6
  mov s[r1], r10
  ret
)";

TEST_F(SaveGame, every_back_log_entry_jumps_to_a_whole_back_log_or_shows_no_jump) {
  const std::vector<uint32_t> px(40 * 20, 0xFF20C040u);
  ASSERT_TRUE(plat::PngWriteFile((game / "JUMP.png").string().c_str(), px.data(), 40, 20));
  Script(kJumpGame);
  // Ctrl held skips the messages.
  ostreltest::Outcome r = RunDumped(kNoFrames, 4000, "frame 2 key LCTRL down\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(ostreltest::SystemWord(game, 120), 1) << "the first run did not reach its end";
  r = RunDumped(kNoFrames, 400);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> sys = SaveFile("system.dat");
  int jumpsSeen = 0, missingSeen = 0;
  for (int phase : {0, 1, 2, 3, 4, 10, 11, 12}) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    EXPECT_EQ(SystemWord(sys, 130 + phase), 0) << "lines whose jump and snapshot disagree";
    EXPECT_GT(SystemWord(sys, 190 + phase), 0) << "entries";
    EXPECT_EQ(SystemWord(sys, 170 + phase), SystemWord(sys, 190 + phase)) << "every entry read";
    EXPECT_GT(SystemWord(sys, 150 + phase), 0) << "lines with a jump";
    jumpsSeen += SystemWord(sys, 150 + phase);
    missingSeen += SystemWord(sys, 190 + phase) - SystemWord(sys, 150 + phase);
  }
  for (int k = 220; k <= 241; ++k) EXPECT_EQ(SystemWord(sys, k), 0) << "a jump or load that did not load: " << k;
  EXPECT_GT(jumpsSeen, 0);
  EXPECT_GT(missingSeen, 0);  // back-logs brought back hold entries whose snapshots are gone
  // The folder stays bounded: the save's back-log, the last back-log and the newest snapshots.
  EXPECT_LE(Snapshots(game / "save").size(), 3u * 128u);
}

// Every file that holds a save keeps the snapshots of its back-log, whatever the letter case of
// its name (the engine finds SAVE001.DAT as slot 1) and also the swap's files, which are never
// deleted; a file of another name is no save.
TEST_F(SaveGame, every_save_the_engine_finds_keeps_its_snapshots) {
  Script(SnapshotScene(140, 60));
  ostreltest::Outcome r = RunDumped(kNoFrames, 1000, "frame 2 key LCTRL down\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path save = game / "save", kept = dir.path() / "kept";
  ASSERT_TRUE(fs::exists(save / "save001.dat"));
  for (int id = 10; id <= 59; ++id) ASSERT_TRUE(Snapshots(save).count(id)) << id;
  fs::copy(save, kept, fs::copy_options::recursive);
  Script("  end\n");
  const struct {
    const char* name;
    bool save;
  } cases[] = {
      {"SAVE001.DAT", true},          {"Save017.Dat", true},  {"CONTINUE.DAT", true},
      {"save_tmp_kept000.dat", true}, {"save_tmp.dat", true}, {"save01.dat", false},
      {"save001.dat.bak", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(save);
    fs::copy(kept, save, fs::copy_options::recursive);
    fs::rename(save / "save001.dat", save / c.name);
    r = RunDumped(kNoFrames, 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::set<int> ids = Snapshots(save);
    int present = 0;
    for (int id = 10; id <= 59; ++id) present += int(ids.count(id));
    EXPECT_EQ(present, c.save ? 50 : 0);
  }
}

// The clean-up reads a save through its blocks: bytes after the state that look like a back-log
// (an fx end word, sound blocks and a ring naming snapshots 900-904) are no back-log of it, and
// the snapshots they name go.
TEST_F(SaveGame, a_save_refers_only_to_the_back_log_of_its_own_state) {
  Script(R"(
  save_set_thumbnail_size 8, 8
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_enable_jump_button 1, 0, 0
  set_history_point
  text none, "ミナ", "メッセージ", 0
  save 1, 1
  end
)");
  ostreltest::Outcome r = RunDumped(kNoFrames, 100, "frame 2 key LCTRL down\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path save = game / "save";
  std::vector<uint8_t> f = SaveFile("save001.dat");
  ASSERT_FALSE(f.empty());
  const std::vector<uint8_t> snapshot = kivtest::ReadFileBytes(save / "hist00000001.dat");
  ASSERT_FALSE(snapshot.empty());
  // The tail: -1, the three sound blocks, a count of 5 and 128 entries.
  const size_t sound = 2 * 92 + (4 + 176 + 192 + 16 * 64) + (640 + 8 * 92);
  std::vector<uint8_t> tail(4 + sound + 4 + 128 * 492, 0);
  std::memset(tail.data(), 0xFF, 4);
  tail[4 + sound] = 5;
  for (int i = 0; i < 5; ++i) {
    const int32_t id = 900 + i;
    std::memcpy(&tail[4 + sound + 4 + size_t(i) * 492 + 484], &id, 4);
  }
  f.insert(f.end(), tail.begin(), tail.end());
  kivtest::WriteFileBytes(save / "save001.dat", f);
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "hist%08x.dat", 900 + i);
    kivtest::WriteFileBytes(save / name, snapshot);
  }
  Script("  end\n");
  r = RunDumped(kNoFrames, 5);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::set<int> ids = Snapshots(save);
  EXPECT_TRUE(ids.count(1));  // the save's own snapshot
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(ids.count(900 + i)) << 900 + i;
}

// One game per save folder: a second start with another runtime folder, or with none, ends at
// once with status 1 while the first one runs, and no lock file is left anywhere.
TEST_F(SaveGame, a_second_start_on_the_same_save_folder_ends_whatever_its_runtime_folder) {
  Script(".stamp 7\nloop:\n  wait_frame\n  jmp @loop\n");
  fs::create_directories(dir.path() / "run1");
  fs::create_directories(dir.path() / "run2");
  const std::map<std::string, std::string> env = {
      {"KIV_ANSWERS", "no"}, {"KIV_CLOCK", "real"}, {"KIV_MAX_FRAMES", "100000"},
      {"XDG_RUNTIME_DIR", (dir.path() / "run1").string()}};
  ostreltest::Started first = ostreltest::StartProgram(game / "Ostrel", dir.path(), env, {}, "first.txt");
  for (int i = 0; i < 2000 && !fs::exists(game / "save" / "system.dat"); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(game / "save" / "system.dat"));
  for (const std::string& run : {(dir.path() / "run2").string(), std::string()}) {
    SCOPED_TRACE("runtime folder '" + run + "'");
    std::map<std::string, std::string> second = env;
    second["XDG_RUNTIME_DIR"] = run;
    second["KIV_MAX_FRAMES"] = "20";
    second["KIV_CLOCK"] = "manual";
    ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), second);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Saves is already running"), std::string::npos) << r.err;
  }
  kill(first.pid, SIGTERM);
  ostreltest::Outcome one = ostreltest::WaitProgram(first);
  EXPECT_EQ(one.exitCode, 0) << one.err;
  for (const fs::path& folder : {dir.path() / "run1", dir.path() / "run2", game / "save"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_NE(e.path().extension().string(), ".lock") << e.path();
  EXPECT_TRUE(fs::is_empty(dir.path() / "run1"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "run2"));
}

// A message drawn with colours whose alpha is 0 keeps the glyphs' smooth edges (half-tone pixels).
// Saved while it is shown and loaded by the next start, whose title draws with opaque colours (as
// the demo's does), the message comes back pixel for pixel as it was drawn before the save.
TEST_F(SaveGame, a_loaded_message_is_drawn_with_the_colours_it_was_saved_with) {
  Script(R"(
  mov r2, #100
  mov r3, s[r2]
  jz @first, r3
  set_font_color 0xFFFFFFFF, 0xFF302050
  load 1
  end
first:
  mov s[r2], #1
  set_font_color 0x00FFFFFF, 0x00302050
  text_init 28, 110, 560, 1060, 130, 110, 514, 0
  text none, "ミナ", "こんにちは。ここはオストレルのデモです。", 0
  save 1, 1
  end
)");
  // The message has shown whole for a while at frame 110 of each run.
  ostreltest::Outcome r = RunDumped("110", 130, "frame 120 click left\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(fs::exists(game / "save" / "save001.dat"));
  const plat::Image before = Frame(110);
  r = RunDumped("110", 115);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const plat::Image after = Frame(110);
  ASSERT_FALSE(before.pixels.empty());
  ASSERT_FALSE(after.pixels.empty());
  // The name line and the message (y 500-700): the same pixels, some of them half-tone.
  int halfTone = 0, differ = 0;
  for (int y = 500; y < 700; ++y)
    for (int x = 0; x < 1280; ++x) {
      const uint32_t a = before.pixels[size_t(y) * 1280 + size_t(x)], b = after.pixels[size_t(y) * 1280 + size_t(x)];
      if (a != b) ++differ;
      const uint32_t g = (a >> 8) & 0xFF;
      if (g > 0x40 && g < 0xC0) ++halfTone;
    }
  EXPECT_GT(halfTone, 200);
  EXPECT_EQ(differ, 0);
}

}  // namespace
