// The save commands (group 0x0A), the skips' capture and restore, set_window_text and
// set_history_point, run as handlers on a started engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "ostrel/engine/hooks.h"
#include "ostrel/save/save_commands.h"
#include "platform/sjis.h"
#include "tests/ostrel/engine/vm_fixture.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

using namespace savetest;

// Runs the handlers directly through Call, each with its arguments in a braced list, and adds the
// slot paths and a one-step save to the engine fixture.
struct SaveCommands : SaveTest {
  // The number is padded to three digits: slot 7 becomes save() + "/save007.dat".
  std::string Slot(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "/save%03d.dat", n);
    return save() + name;
  }
  // The order matters: save writes the state that save_point captured, so the cell must be set
  // before the capture to reach the file. Tests later read it back with save_get_usermemory {n, 5}
  // to tell which save a file holds.
  void SaveSlot(int n, int32_t userCell5) {
    s->user[5] = userCell5;
    Call(AdvCmd_save_point, {0});
    Call(AdvCmd_save, {n, 0});
    ASSERT_TRUE(std::filesystem::exists(Slot(n)));
  }
};

TEST_F(SaveCommands, save_commands_save_without_a_capture_writes_and_logs_nothing) {
  Start();
  // The reset leaves the game without a captured state, so save has nothing to write and the
  // newest-slot mark stays at -1.
  AdvGameReset(ctx);
  gLines.clear();
  Call(AdvCmd_save, {2, 1});
  EXPECT_FALSE(std::filesystem::exists(Slot(2)));
  EXPECT_TRUE(gLines.empty());
  EXPECT_EQ(td->system.newestSaveSlot, -1);
}

TEST_F(SaveCommands, save_commands_slot_numbers_out_of_range_are_logged) {
  Start();
  // Captured first, so that the refusals below come from the slot numbers and not from a missing
  // capture.
  Call(AdvCmd_save_point, {0});
  Call(AdvCmd_save, {1000, 1});
  EXPECT_TRUE(Logged("error : save file no [1000]"));
  Call(AdvCmd_save, {-1, 1});
  EXPECT_TRUE(Logged("error : save file no [-1]"));
  Call(AdvCmd_load, {-5});
  EXPECT_TRUE(Logged("error : load file no [-5]"));
  // -555 is this command's failure result, given alike for a bad slot number, a slot without a
  // file and a cell out of range.
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {1001, 0}), -555);
  EXPECT_EQ(td->system.newestSaveSlot, -1);
}

TEST_F(SaveCommands, save_commands_slot_queries_read_the_files) {
  Start();
  SaveSlot(7, 4711);
  // is_save: -1 asks for any numbered slot and ignores continue.dat.
  EXPECT_EQ(Call(AdvCmd_is_save, {7}), 1);
  EXPECT_EQ(Call(AdvCmd_is_save, {8}), 0);
  EXPECT_EQ(Call(AdvCmd_is_save, {-1}), 1);
  // Under this name the file no longer counts as a numbered slot, and it was the sole one.
  std::filesystem::rename(Slot(7), save() + "/continue.dat");
  EXPECT_EQ(Call(AdvCmd_is_save, {-1}), 0);
  EXPECT_EQ(Call(AdvCmd_is_save, {-1}), 0);
  std::filesystem::rename(save() + "/continue.dat", Slot(7));
  // The stored user memory of a slot saved with another thumbnail size.
  Call(AdvCmd_save_set_thumbnail_size, {64, 36});
  // Four bytes a pixel: 64 * 36 * 4 = 9216.
  EXPECT_EQ(ctx->save.thumbnailBytes, 64 * 36 * 4);
  // Slot 7 keeps the thumbnail size it was saved with, so the place of cell 5 in it cannot be
  // worked out from the size set just now.
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {7, 5}), 4711);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {7, 1024}), -555);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {7, -1}), -555);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {9, 5}), -555);
  EXPECT_TRUE(Logged("No SaveData. Therefore disregards"));
  // A slot saved now has the new size, and its cell is found as well.
  SaveSlot(8, 815);
  std::vector<uint8_t> f = ReadAll(Slot(8));
  // The file carries its own thumbnail byte count at offset 4124, here 9216.
  EXPECT_EQ(Le32(f, 4124), uint32_t(64 * 36 * 4));
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {8, 5}), 815);
  // Sizes that overflow or do not fit the state are refused.
  for (auto wh : {std::pair{65536, 16384}, std::pair{-4, 4}, std::pair{0, 10}, std::pair{8192, 8192}}) {
    // 65536 * 16384 * 4 is 2^32, which wraps to 0 in 32 bits; 8192 * 8192 * 4 is 256 MB, far
    // beyond the 2 MB save buffer. The other two are a negative width and an empty picture. After
    // each one the earlier 9216 must still stand.
    Call(AdvCmd_save_set_thumbnail_size, {wh.first, wh.second});
    EXPECT_EQ(ctx->save.thumbnailBytes, 64 * 36 * 4);
  }
}

TEST_F(SaveCommands, save_commands_dates_times_and_their_formats) {
  Start();
  SaveSlot(1, 1);
  // A slot's date and time are those of its file, so the test fixes the modification time instead
  // of depending on the clock.
  SetMtime(Slot(1), 2024, 3, 10, 13, 5, 9);  // a Sunday
  std::string text;
  // The second argument picks the format: for dates, 1 adds the weekday to what 0 gives; for
  // times, 3 drops the seconds. A format out of range or a slot without a file returns false.
  ASSERT_TRUE(AdvSaveSlotDateText(1, 1, &text));
  EXPECT_EQ(text, plat::sjis::FromUtf8Lossy("2024/03/10 (日)"));
  ASSERT_TRUE(AdvSaveSlotDateText(1, 0, &text));
  EXPECT_EQ(text, "2024/03/10");
  ASSERT_TRUE(AdvSaveSlotTimeText(1, 0, &text));
  EXPECT_EQ(text, "13:05:09");
  ASSERT_TRUE(AdvSaveSlotTimeText(1, 3, &text));
  EXPECT_EQ(text, plat::sjis::FromUtf8Lossy("13時05分"));
  EXPECT_FALSE(AdvSaveSlotTimeText(1, 4, &text));
  EXPECT_FALSE(AdvSaveSlotDateText(1, -1, &text));
  EXPECT_FALSE(AdvSaveSlotDateText(2, 0, &text));
  // The numbers after the slot are indices of temp variables, which receive year, month, day and
  // weekday; Sunday counts as 0.
  Call(AdvCmd_save_get_date_values, {1, 10, 11, 12, 13});
  EXPECT_EQ(s->temp[10], 2024);
  EXPECT_EQ(s->temp[11], 3);
  EXPECT_EQ(s->temp[12], 10);
  EXPECT_EQ(s->temp[13], 0);
  s->temp[20] = 0;
  // An index out of range is logged but does not cost the other results: the hour still reaches
  // temp[20], cleared beforehand so that 13 can come from this call alone.
  Call(AdvCmd_save_get_time_values, {1, 20, -1, 4096});
  EXPECT_EQ(s->temp[20], 13);
  EXPECT_TRUE(Logged("temp variable out of range 4096"));
  Call(AdvCmd_save_get_date, {0, 1, 0, 0, 2});
  EXPECT_TRUE(Logged("save_get_date format 2 out of range"));
}

TEST_F(SaveCommands, save_commands_slot_files_delete_move_copy_and_the_newest_mark) {
  Start();
  SaveSlot(3, 33);
  SaveSlot(5, 55);
  td->system.newestSaveSlot = 5;
  // The destination comes first: slot 3 goes from 33 to slot 5's 55. The newest mark stood on the
  // source and moves to the copy.
  EXPECT_EQ(Call(AdvCmd_copy_file, {3, 5}), 1);
  EXPECT_EQ(td->system.newestSaveSlot, 3);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {3, 5}), 55);
  SaveSlot(5, 56);
  // With both slots filled the move is an exchange: slot 3 takes 56 and slot 5 takes 55. No
  // save_tmp.dat may be left behind.
  EXPECT_EQ(Call(AdvCmd_move_file, {3, 5}), 1);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {3, 5}), 56);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {5, 5}), 55);
  EXPECT_EQ(td->system.newestSaveSlot, 5);
  EXPECT_FALSE(std::filesystem::exists(save() + "/save_tmp.dat"));
  // A move from an empty slot moves the file and reports the missing one.
  EXPECT_EQ(Call(AdvCmd_move_file, {9, 5}), 0);
  EXPECT_EQ(Call(AdvCmd_save_get_usermemory, {9, 5}), 55);
  EXPECT_FALSE(std::filesystem::exists(Slot(5)));
  EXPECT_EQ(Call(AdvCmd_delete_file, {9}), 1);
  EXPECT_EQ(Call(AdvCmd_delete_file, {9}), 0);
  // Deleting the slot that holds the mark clears it to -1, which is also what get_new_savefile
  // then answers.
  td->system.newestSaveSlot = 3;
  EXPECT_EQ(Call(AdvCmd_delete_file, {3}), 1);
  EXPECT_EQ(td->system.newestSaveSlot, -1);
  EXPECT_EQ(Call(AdvCmd_get_new_savefile, {}), -1);
}

TEST_F(SaveCommands, save_commands_lock_word_keeps_the_file_time) {
  Start();
  SaveSlot(4, 1);
  // A time well in the past, so that a write which let the file time move on would show. Slot
  // dates are read from that time, and locking must not change them.
  SetMtime(Slot(4), 2023, 1, 2, 3, 4, 5);
  struct stat before, after;
  ASSERT_EQ(stat(Slot(4).c_str(), &before), 0);
  Call(AdvCmd_save_lock, {4, 0x01020304});
  ASSERT_EQ(stat(Slot(4).c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(Call(AdvCmd_is_save_lock, {4}), 0x01020304);
  // A slot without a file reads as unlocked, and locking it logs the failure without creating the
  // file.
  EXPECT_EQ(Call(AdvCmd_is_save_lock, {6}), 0);
  Call(AdvCmd_save_lock, {6, 1});
  EXPECT_TRUE(Logged("save_lock not open SaveFileNo(6)"));
  EXPECT_FALSE(std::filesystem::exists(Slot(6)));
  // A locked file still loads (the lock word is not part of the state).
  s->vm.pc = 12;
  Call(AdvCmd_load, {4});
  EXPECT_FALSE(Logged("load error"));
}

TEST_F(SaveCommands, save_commands_snapshot_slot_restores_once) {
  Start();
  s->user[5] = 10;
  Call(AdvCmd_save_point, {0});
  // Save refuses 1000 as a file number, but save_point and load take it as a snapshot that one
  // load uses up. Cell 5 is 10 when it is taken, 11 afterwards and 10 again after the load, when
  // is_prev_data finds nothing left.
  Call(AdvCmd_save_point, {1000});
  EXPECT_EQ(Call(AdvCmd_is_prev_data, {}), 1);
  s->user[5] = 11;
  Call(AdvCmd_load, {1000});
  EXPECT_EQ(s->user[5], 10);
  EXPECT_EQ(Call(AdvCmd_is_prev_data, {}), 0);
  EXPECT_EQ(ctx->save.captured, 1);  // the loaded state became the captured one
  gLines.clear();
  Call(AdvCmd_load, {1000});
  EXPECT_TRUE(Logged("load error"));
  EXPECT_EQ(s->user[5], 10);
  Call(AdvCmd_save_point, {1000});
  // The clear drops the captured state along with the snapshot.
  Call(AdvCmd_save_point_clear, {});
  EXPECT_EQ(Call(AdvCmd_is_prev_data, {}), 0);
  EXPECT_EQ(ctx->save.captured, 0);
}

TEST_F(SaveCommands, save_commands_load_refuses_bad_files_and_changes_nothing) {
  Start();
  SaveSlot(2, 22);
  std::vector<uint8_t> f = ReadAll(Slot(2));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // One byte more than the save buffer holds, the smallest file that is too large.
  std::vector<uint8_t> big(kAdvSaveBufferBytes + 1, 0);
  std::vector<uint8_t> cut(f.begin(), f.begin() + f.size() / 2);
  Case cases[] = {{"over 2 MB", big}, {"cut", cut}, {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Slot(2), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    // The file was saved with 22 in this cell, so a 22 after the load would betray a partly
    // applied state. The pc of 16 is a second marker and, unlike 18 in the next test, a place the
    // game can be put back to.
    s->user[5] = 99;
    s->vm.pc = 16;
    gLines.clear();
    Call(AdvCmd_load, {2});
    EXPECT_TRUE(Logged("load error"));
    EXPECT_EQ(s->user[5], 99);
    EXPECT_EQ(s->vm.pc, 16u);
  }
}

// A game that cannot be put back after a refused load (here its pc lies between two
// instructions, which no restore takes) says so.
TEST_F(SaveCommands, save_commands_a_rollback_that_fails_is_logged) {
  Start();
  SaveSlot(2, 22);
  std::vector<uint8_t> f = ReadAll(Slot(2));
  f.resize(f.size() / 2);
  std::ofstream(Slot(2), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  // The same cut file is loaded twice: at 18 the rollback fails and is logged, at 16 it succeeds
  // and just the plain load error appears.
  s->vm.pc = 18;
  gLines.clear();
  Call(AdvCmd_load, {2});
  EXPECT_TRUE(Logged("load error : the game before the load could not be put back"));
  s->vm.pc = 16;
  gLines.clear();
  Call(AdvCmd_load, {2});
  EXPECT_TRUE(Logged("load error"));
  EXPECT_FALSE(Logged("could not be put back"));
}

TEST_F(SaveCommands, save_commands_backlog_snapshots_and_history_load) {
  Start();
  ctx->history.snapshotSwitch = 1;
  // Word 511 numbers the backlog snapshots. It is counted up from 6 to 7 here, and 7 names the
  // file and goes into word 509 and the history point.
  s->system[511] = 6;
  s->user[5] = 500;
  s->vm.pc = 12;
  gDebug = 0;
  Call(AdvCmd_set_window_text, {int32_t(ADV_ARG_NONE), 0});
  EXPECT_EQ(s->system[511], 7);
  EXPECT_EQ(s->system[509], 7);
  EXPECT_EQ(ctx->engine.historyPoint[1], 7);
  EXPECT_TRUE(std::filesystem::exists(save() + "/hist00000007.dat"));
  EXPECT_EQ(Call(AdvCmd_is_histsave, {7}), 1);
  EXPECT_EQ(Call(AdvCmd_is_histsave, {8}), 0);
  EXPECT_EQ(Call(AdvCmd_histsave_get_usermemory, {7, 5}), 500);
  s->user[5] = 501;
  Call(AdvCmd_set_history_point, {});
  EXPECT_EQ(s->system[511], 8);
  // Both values are changed so that the load's effect shows: cell 5 returns to 500, while word 511
  // keeps 40, as the last check confirms. The state was stored while word 511 was still 6, hence 6
  // + 1 = 7 in word 509.
  s->user[5] = 0;
  s->system[511] = 40;
  EXPECT_EQ(Call(AdvCmd_history_load, {7}), -1);
  EXPECT_EQ(s->user[5], 500);
  EXPECT_EQ(s->system[509], 7);  // the stored word 511 + 1
  EXPECT_EQ(s->vm.yield, 1);
  EXPECT_EQ(Call(AdvCmd_history_load, {99}), 0);
  EXPECT_TRUE(Logged("- path not enough length or not found"));
  // With the switch off nothing is written.
  ctx->history.snapshotSwitch = 0;
  Call(AdvCmd_history_save, {});
  EXPECT_EQ(s->system[511], 40);
}

TEST_F(SaveCommands, save_commands_set_window_text_caption_only_in_debug_mode) {
  Start();
  AdvSetWindowCaption("");
  gDebug = 0;
  // Outside debug mode the caption is left alone, yet the command still captures the state.
  Call(AdvCmd_set_window_text, {int32_t(ADV_ARG_NONE), 0});
  EXPECT_EQ(AdvWindowCaptionForTests(), "");
  EXPECT_EQ(ctx->save.captured, 1);
  gDebug = 1;
  // The command also has to end a begin skip, clearing both its switch and its keys. Given no
  // text, the caption falls back to the product name.
  s->skip.beginSkip = 1;
  s->skip.beginSkipKeys = 8;
  Call(AdvCmd_set_window_text, {int32_t(ADV_ARG_NONE), 0});
  EXPECT_EQ(AdvWindowCaptionForTests(), AdvBoot().productName);
  EXPECT_EQ(s->skip.beginSkip, 0);
  EXPECT_EQ(s->skip.beginSkipKeys, 0u);
}

TEST_F(SaveCommands, save_commands_cancelled_skips_resume_at_the_current_position) {
  Start();
  gLines.clear();
  // With no skip running, both cancels do nothing and log nothing.
  Call(AdvCmd_cancel_scene_skip, {});
  Call(AdvCmd_cancel_history_skip, {});
  EXPECT_TRUE(gLines.empty());
  // Cell 3 and the pc mark the current position. The cancel captures the game and resumes it right
  // there, not at the skip's target, so both must come through unchanged.
  s->user[3] = 3;
  s->vm.pc = 20;
  s->skip.historySkip = 1;
  s->skip.historyTarget = 0x1000;
  Call(AdvCmd_cancel_history_skip, {});
  EXPECT_EQ(s->skip.historySkip, 0);
  EXPECT_EQ(s->user[3], 3);
  EXPECT_EQ(s->vm.pc, 20u);
  EXPECT_EQ(s->vm.yield, 1);
  EXPECT_EQ(ctx->save.captured, 1);
  EXPECT_EQ(ctx->buttons.deadTimeLength, 100u);
  // This handler records the target and returns with the skip still on, whereas scene_skip runs
  // its skip before it returns.
  Call(AdvCmd_history_skip, {0x40});
  EXPECT_EQ(s->skip.historySkip, 1);
  EXPECT_EQ(s->skip.historyTarget, 0x40u);
}

TEST_F(SaveCommands, save_commands_load_after_label_runs_as_a_call) {
  Start();
  s->vm.pc = 12;
  // The argument is a label number; what is kept is the label's offset, to be added to labelOrigin
  // at the jump. -1 clears it.
  Call(AdvCmd_set_load_after_process, {2});
  ASSERT_GT(s->skip.loadAfterLabel, 0);
  SaveSlot(1, 5);
  // Emptied so that the one entry found below is the load's own. It holds 12, the saved pc, so the
  // label's routine returns to where the game was saved.
  s->returns.count = 0;
  Call(AdvCmd_load, {1});
  ASSERT_EQ(s->returns.count, 1);
  EXPECT_EQ(s->returns.entries[0].pc, 12u);
  EXPECT_EQ(s->vm.pc, s->vm.labelOrigin + uint32_t(s->skip.loadAfterLabel));
  Call(AdvCmd_set_load_after_process, {77});
  EXPECT_TRUE(Logged("set_load_after_process 77: no such label"));
  Call(AdvCmd_set_load_after_process, {-1});
  EXPECT_EQ(s->skip.loadAfterLabel, -1);
}

TEST_F(SaveCommands, save_commands_scene_skip_runs_inside_the_command_until_cancelled) {
  // The system words show how far the script got: 140 before the wait, 141 after it, 142 after the
  // cancel. Played normally, the 5000 wait would keep 141 from being set in the first frame.
  Start(
      "  scene_skip 0\n"
      "  mov r2, #140\n"
      "  mov s[r2], #1\n"
      "  wait 5000, 0\n"
      "  mov r2, #141\n"
      "  mov s[r2], #1\n"
      "  cancel_scene_skip\n"
      "  mov r2, #142\n"
      "  mov s[r2], #1\n"
      "idle:\n"
      "  wait 100000, 0\n"
      "  jmp @idle\n");
  // The first frame ran the skip through the wait and up to the cancel, which resumed there.
  EXPECT_EQ(s->system[140], 1);
  EXPECT_EQ(s->system[141], 1);
  EXPECT_EQ(s->skip.sceneSkip, 0);
  EXPECT_TRUE(Logged("scene skip time = "));
  EXPECT_EQ(ctx->save.captured, 1);
  // Word 142 shows that the game goes on after the cancel instead of starting again at scene_skip.
  AdvFrameUpdate(ctx);
  EXPECT_EQ(s->system[142], 1);
}

TEST_F(SaveCommands, save_commands_history_skip_end_captures_and_jumps_back_with_the_backlog_label) {
  Start();
  s->vm.pc = 20;
  s->user[9] = 99;
  // A made-up snapshot size, which the end of the skip must bring back to 0.
  ctx->save.snapshotSize = 8;
  ctx->history.jumpLabel = int32_t(AdvLabelOffset(s, 2));
  s->returns.count = 0;
  // The capture comes before the jump: resumePc is 20, the old position, while the pc already
  // stands at the backlog label. The return entry of 20 leads back there once the label's routine
  // is done.
  AdvHistorySkipEnd(ctx);
  EXPECT_EQ(ctx->save.snapshotSize, 0);
  EXPECT_EQ(ctx->save.captured, 1);
  EXPECT_EQ(ctx->save.resumePc, 20);
  EXPECT_EQ(s->user[9], 99);
  ASSERT_EQ(s->returns.count, 1);
  EXPECT_EQ(s->returns.entries[0].pc, 20u);
  EXPECT_EQ(s->vm.pc, s->vm.labelOrigin + uint32_t(ctx->history.jumpLabel));
  EXPECT_EQ(ctx->buttons.deadTimeLength, 100u);
}

TEST(SaveCommandsBare, save_commands_on_a_machine_without_an_engine_only_pop_their_arguments) {
  // A plain machine, so the commands run from script and take their arguments off its stack.
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
  save 3, 1
  save_point 0
  load 3
  is_save 1 -> r5
  save_set_thumbnail_size 4, 4
  set_window_text none, 1
  history_load 2 -> r6
  scene_skip 0
  cancel_scene_skip
  mov r7, #9
  end
)"));
  f.Frame();
  // A command that popped too few or too many arguments would upset this count. The 9 in r7 shows
  // that load, history_load and the skips did not divert the script before its end.
  EXPECT_EQ(f.s->stack.count, 0);
  EXPECT_EQ(f.R(7), 9);
}

}  // namespace
