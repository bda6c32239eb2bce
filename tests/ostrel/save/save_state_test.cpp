// The save state: layout, capture and restore round trips, refused states, snapshot packing,
// slot files and the save commands, on an engine started from an assembled game.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "ostrel/engine/engine.h"
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/vm.h"
#include "ostrel/save/save_commands.h"
#include "ostrel/save/save_state.h"
#include "platform/atomic_file.h"
#include "platform/sjis.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

using namespace savetest;

// Scribble fills the engine with known values, and the absolute offsets below pin the file format,
// so a moved field would break slot files already on disk. StateLength takes the thumbnail bytes
// and the number of return entries, here 36864 and 2.
TEST_F(SaveTest, save_state_layout_puts_the_header_fields_and_user_memory_at_their_offsets) {
  Start();
  Scribble();
  std::vector<uint8_t> b = Capture();
  const size_t t = 128 * 72 * 4;
  ASSERT_EQ(b.size(), StateLength(t, 2));
  EXPECT_EQ(Le32(b, 0), 0u);
  EXPECT_EQ(Le32(b, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[8])), "slot text");
  EXPECT_EQ(Le32(b, 4104), 1u);
  EXPECT_EQ(Le32(b, 4108), 12u);
  EXPECT_EQ(int32_t(Le32(b, 4112)), -1);
  EXPECT_EQ(Le32(b, 4116), 128u);
  EXPECT_EQ(Le32(b, 4120), 72u);
  EXPECT_EQ(Le32(b, 4124), 36864u);
  EXPECT_EQ(Le32(b, 4128), 1u);
  EXPECT_EQ(b[4132 + 5], uint8_t(15));
  EXPECT_EQ(Le32(b, 4132 + 36864), 1u);            // user memory cell 0
  // User memory starts right after the thumbnail, at 4132 + 36864, with four bytes a cell. The
  // cells checked here and in the next test fit 7k + 1: cell 0 holds 1, cell 5 holds 36 and cell 9
  // holds 64.
  EXPECT_EQ(Le32(b, 4132 + 36864 + 4 * 9), 64u);   // cell 9
  // 1024 cells of four bytes take 4096 bytes, so the memory-stack depth is the next word.
  EXPECT_EQ(Le32(b, 4132 + 36864 + 4096), 3u);     // memory-stack depth
  // The return entries, oldest first, then the message window's font colours close the state.
  EXPECT_EQ(Le32(b, b.size() - kColourBlock - 12), 2u);
  // A return entry takes one word, its pc. Count, 12 and 20 fill the twelve bytes before the
  // colour block.
  EXPECT_EQ(Le32(b, b.size() - kColourBlock - 8), 12u);
  EXPECT_EQ(Le32(b, b.size() - kColourBlock - 4), 20u);
  // The tag begins twelve bytes before the end, so eight bytes follow its four letters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[b.size() - 12]), 4), "TWC1");
}

// Comparing whole captures finds a field that is written but not restored, without naming it. The
// reset in between matters: without it, values left in the engine would hide a load that skips
// them.
TEST_F(SaveTest, save_state_capture_reset_restore_capture_gives_identical_bytes) {
  Start();
  Scribble();
  std::vector<uint8_t> first = Capture();
  AdvGameReset(ctx);
  EXPECT_EQ(s->user[5], 0);
  ASSERT_EQ(AdvSaveStateLoad(ctx, first.data(), first.size()), 1);
  EXPECT_EQ(s->vm.pc, 12u);
  EXPECT_EQ(s->user[5], 36);
  EXPECT_STREQ(s->strings.text[4], "string four");
  EXPECT_EQ(ctx->engine.loadedMarker509, 5);
  EXPECT_EQ(ctx->engine.loadedMarker511, 6);
  // A then B saved; B is on top again, as a plain return.
  ASSERT_EQ(s->returns.count, 2);
  // The state holds just the pc of an entry, so the kind cannot come from the file and the load
  // has to supply it.
  EXPECT_EQ(s->returns.entries[1].pc, 20u);
  EXPECT_EQ(s->returns.entries[1].kind, ADV_RETURN_CONTINUE);
  // The comparison also covers the resume pc at offset 4108, so the field gets the first state's
  // 12 before the second capture.
  ctx->save.resumePc = 12;
  std::vector<uint8_t> second = Capture();
  EXPECT_EQ(first, second);
}

// Each case damages one place in an otherwise good state. The load has to check the whole state
// before it changes the engine, because a refusal halfway would leave a mix of two games.
TEST_F(SaveTest, save_state_refuses_damaged_states_and_keeps_the_game) {
  Start();
  Scribble();
  std::vector<uint8_t> good = Capture();
  const size_t t = 128 * 72 * 4;
  const size_t user = 4132 + t;
  const size_t depth = user + 4096;
  // The depth word is followed by 32768 bytes of saved frames, which makes 32772.
  const size_t active = depth + 32772;
  const size_t strings = active + 4;
  // 32756 is the index of the active string variable (4) plus 16 variables of 2047 bytes (32752).
  const size_t stackCount = active + 32756 + 4 + 4 + 8 + 4 + 4;
  // The value stack is a count and 64 words (256 bytes), so a count of 65 is the first one out of
  // range.
  const size_t lsp = stackCount + 4 + 256 + 4;
  // 2048 bytes are 512 local words, so the local pointer may be 512 but not 513.
  const size_t name = lsp + 4 + 2048;
  // The name field is 32 bytes of text, then its length at +32, which the case below sets to 33.
  const size_t buttons = name + 40;
  const size_t thread = buttons + 16 + 28;
  const size_t backlog = thread + 20 + 384 + 4 + 4 + 184 + 1396 + 1376;
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so a block's offset comes
    // in through at. Cases that use a fixed offset or count back from the end leave at as 0.
    void (*damage)(std::vector<uint8_t>& b, size_t at);
    size_t at;
  };
  // Most numbers sit just past a limit: depth 33, string variable 16, backlog count 129. 36860 is
  // one pixel less than 128 x 72 x 4 = 36864. A return count of 0x40000000 times four bytes wraps
  // to 0 in 32 bits, so a length check done in 32 bits would let it through.
  Case cases[] = {
      {"one byte short", [](std::vector<uint8_t>& b, size_t) { b.pop_back(); }, 0},
      {"header only", [](std::vector<uint8_t>& b, size_t) { b.resize(4132); }, 0},
      {"T disagrees with W x H", [](std::vector<uint8_t>& b, size_t) { Put32(b, 4124, 36860); }, 0},
      {"huge thumbnail", [](std::vector<uint8_t>& b, size_t) { Put32(b, 4116, 0x7FFFFFFF); }, 0},
      {"resume pc past the code", [](std::vector<uint8_t>& b, size_t) { Put32(b, 4108, 0x100000); }, 0},
      {"resume pc unaligned", [](std::vector<uint8_t>& b, size_t) { Put32(b, 4108, 13); }, 0},
      {"load-after label past the code", [](std::vector<uint8_t>& b, size_t) { Put32(b, 4112, 0x7FFFFF00); }, 0},
      {"unterminated save text", [](std::vector<uint8_t>& b, size_t) { std::memset(&b[8], 'x', 4096); }, 0},
      {"memory-stack depth 33", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 33); }, depth},
      {"negative memory-stack depth", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, uint32_t(-1)); }, depth},
      {"string variable 16", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 16); }, active},
      {"unterminated string variable",
       [](std::vector<uint8_t>& b, size_t at) { std::memset(&b[at + 2047 * 7], 'y', 2047); }, strings},
      {"value stack 65", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 65); }, stackCount},
      {"local pointer 513", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 513); }, lsp},
      {"player name longer than its field", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 32, 33); },
       name},
      {"a button group the program cannot take", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 1); },
       buttons},
      {"thread label past the code", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 12, 0x400000); },
       thread},
      {"backlog count 129", [](std::vector<uint8_t>& b, size_t at) { Put32(b, at, 129); }, backlog},
      {"return count past the end", [](std::vector<uint8_t>& b, size_t) { Put32(b, b.size() - kColourBlock - 12, 5); }, 0},
      {"return count huge", [](std::vector<uint8_t>& b, size_t) { Put32(b, b.size() - kColourBlock - 12, 0x40000000); }, 0},
      {"return pc unaligned", [](std::vector<uint8_t>& b, size_t) { Put32(b, b.size() - kColourBlock - 4, 18); }, 0},
      {"window colours cut short", [](std::vector<uint8_t>& b, size_t) { b.erase(b.end() - 4, b.end()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage goes into a fresh copy, so one case cannot be refused because of an earlier one.
    std::vector<uint8_t> bad = good;
    c.damage(bad, c.at);
    // These marks differ from the saved values (36 in cell 5, pc 12), so even a partly applied
    // state shows up below.
    s->user[5] = 4242;
    s->vm.pc = 16;
    ctx->save.captured = 1;
    // Without this, the error line of an earlier case would satisfy the Logged check.
    gLines.clear();
    EXPECT_EQ(AdvSaveStateLoad(ctx, bad.data(), bad.size()), 0);
    EXPECT_TRUE(Logged("load error"));
    EXPECT_EQ(s->user[5], 4242);
    EXPECT_EQ(s->vm.pc, 16u);
    EXPECT_STREQ(s->strings.text[4], "string four");
    EXPECT_EQ(s->returns.count, 2);
    EXPECT_EQ(ctx->save.captured, 1);
  }
}

TEST_F(SaveTest, save_state_capture_that_overflows_is_never_saved_or_restored) {
  Start();
  Scribble();
  // Leaving 100 bytes of room makes the write run over without needing a state larger than the
  // buffer.
  ctx->save.cursor = kAdvSaveBufferBytes - 100;
  EXPECT_EQ(AdvSaveStateWrite(ctx), 0);
  EXPECT_TRUE(Logged("save buffer over"));
  // The flag outlives the failed write. File write, restore and pack below each have to refuse the
  // half-written buffer because of it.
  EXPECT_EQ(ctx->save.overflow, 1);
  EXPECT_EQ(AdvSaveFileWrite(ctx, AdvSaveSlotPath(2)), 0);
  EXPECT_FALSE(std::filesystem::exists(save() + "/save002.dat"));
  EXPECT_EQ(AdvSaveStateRestore(ctx), 0);
  EXPECT_EQ(AdvSaveStatePack(ctx), 0);
}

// ---- packing -------------------------------------------------------------------------------

std::vector<uint8_t> Pack(const std::vector<uint8_t>& in) {
  // Input without runs grows by one flag byte for every eight words, that is 32 bytes. The extra
  // 16 bytes cover a short last group and tiny inputs.
  std::vector<uint8_t> out(in.size() + in.size() / 32 + 16);
  // AdvSavePack returns the bytes written, or 0 when the output does not fit, so a refusal comes
  // back as an empty vector.
  size_t n = AdvSavePack(in.data(), in.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// A count byte tells how often the word before it repeats, so a group covers at most 1 + 255
// words. 300 words split into 256 and 44, giving counts 255 and 43.
TEST(SavePack, equal_words_pack_in_runs_of_256) {
  std::vector<uint8_t> in(300 * 4);
  for (size_t i = 0; i < in.size(); i += 4) in[i] = 0x11;
  std::vector<uint8_t> p = Pack(in);
  // flag byte (two groups with counts), literal + 255, literal + 43.
  ASSERT_EQ(p.size(), 1u + 5 + 5);
  // Flag bits are used from the lowest up; the two set bits mark both groups as having a count.
  EXPECT_EQ(p[0], 0x03);
  EXPECT_EQ(p[1], 0x11);
  EXPECT_EQ(p[5], 255);
  EXPECT_EQ(p[6], 0x11);
  EXPECT_EQ(p[10], 43);
  std::vector<uint8_t> back(in.size());
  ASSERT_TRUE(AdvSaveUnpack(p.data(), p.size(), back.data(), back.size()));
  EXPECT_EQ(back, in);
}

TEST(SavePack, odd_lengths_flag_bytes_and_random_states_round_trip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // Lengths need not be a multiple of four, so the one to three bytes after the last whole word
    // are tested too, and so is an empty input.
    size_t len = rng() % 700;
    std::vector<uint8_t> in(len);
    for (size_t i = 0; i < len;) {
      // Runs of repeated words and stray bytes.
      uint32_t w = rng() % 3 == 0 ? 0 : rng();
      // The fill stops at len, under 700 bytes, so a run stays below 176 words and does not reach
      // the 256-word limit, which the test above covers.
      size_t run = 1 + rng() % (rng() % 4 == 0 ? 600 : 3);
      for (size_t k = 0; k < run && i < len; ++k)
        for (int b = 0; b < 4 && i < len; ++b, ++i) in[i] = uint8_t(w >> (8 * b));
    }
    std::vector<uint8_t> p = Pack(in);
    // Zero means refusal, so even an empty input has to pack to at least one byte.
    ASSERT_FALSE(p.empty());
    std::vector<uint8_t> back(len);
    ASSERT_TRUE(AdvSaveUnpack(p.data(), p.size(), back.data(), len)) << round;
    ASSERT_EQ(back, in) << round;
    // A packed stream cut anywhere is refused.
    if (p.size() > 1) {
      // The cut is at most size - 1, so at least one byte is missing.
      size_t cut = rng() % p.size();
      // The extra byte gives a valid pointer even when len is 0.
      std::vector<uint8_t> scratch(len + 1);
      EXPECT_FALSE(AdvSaveUnpack(p.data(), cut, scratch.data(), len)) << round;
    }
  }
}

TEST(SavePack, output_that_would_pass_its_block_is_refused) {
  std::vector<uint8_t> in(64);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);  // no runs: 64 + 2 flag bytes
  std::vector<uint8_t> out(66);
  // Sixteen different words need two flag bytes, so 66 bytes fit exactly and 65 have to be
  // refused, not cut short.
  EXPECT_EQ(AdvSavePack(in.data(), in.size(), out.data(), out.size()), 66u);
  EXPECT_EQ(AdvSavePack(in.data(), in.size(), out.data(), 65), 0u);
}

// ---- files and commands -----------------------------------------------------------------------

TEST_F(SaveTest, save_file_failed_write_keeps_the_old_save_and_shows_the_message) {
  Start();
  Scribble();
  Capture();
  const std::string path = AdvSaveSlotPath(4);
  ASSERT_EQ(AdvSaveFileWrite(ctx, path), 1);
  std::vector<uint8_t> old = ReadAll(save() + "/save004.dat");
  ASSERT_EQ(old.size(), ctx->save.length);
  // The second state has to differ from the first, or an overwritten file would look the same as a
  // kept one.
  s->user[5] = 77;
  Capture();
  // This writer fails as a full disk would and touches no file, so the test sees how
  // AdvSaveFileWrite reports a failure.
  AdvSetSaveWriterForTests([](const std::string&, const void*, size_t, bool) {
    errno = ENOSPC;
    return false;
  });
  EXPECT_EQ(AdvSaveFileWrite(ctx, path), 0);
  EXPECT_TRUE(Logged("save error ["));
  ASSERT_EQ(ui.boxes.size(), 1u);
  // The message box receives Shift-JIS bytes, so the expected UTF-8 text is converted before the
  // search.
  EXPECT_NE(ui.boxes[0].find(plat::sjis::FromUtf8Lossy("セーブに失敗しました。")), std::string::npos);
  EXPECT_EQ(ReadAll(save() + "/save004.dat"), old);
  // Nothing but the slot file is left in the folder.
  int files = 0;
  // rfind with position 0 tests for a prefix, so a leftover temporary file whose name starts with
  // save004 is counted too.
  for (const auto& e : std::filesystem::directory_iterator(save()))
    files += e.path().filename().string().rfind("save004", 0) == 0;
  EXPECT_EQ(files, 1);
}

// The save folder removed while the game runs: the save makes it again and is kept, and the
// report names the file with "/". A folder that cannot be made (a file stands in its place):
// the player is told, as for a full disk.
TEST_F(SaveTest, a_save_after_its_folder_was_removed_is_kept_or_shown) {
  Start();
  // The state is captured into memory first, so removing the folder afterwards costs none of it.
  Capture();
  std::filesystem::remove_all(save());
  const std::string path = AdvSaveSlotPath(4);
  EXPECT_EQ(path, save() + "/save004.dat");
  EXPECT_EQ(AdvSaveFileWrite(ctx, path), 1);
  EXPECT_EQ(ReadAll(save() + "/save004.dat").size(), ctx->save.length);
  EXPECT_TRUE(ui.boxes.empty());

  std::filesystem::remove_all(save());
  // A plain file at the folder's path makes creating the folder fail, even for a user with full
  // rights.
  kivtest::WriteFileText(save(), "not a folder");
  EXPECT_EQ(AdvSaveFileWrite(ctx, path), 0);
  EXPECT_TRUE(Logged("save error [" + save() + "/save004.dat]"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].find(plat::sjis::FromUtf8Lossy("セーブに失敗しました。")), std::string::npos);
  std::filesystem::remove(save());
}

// A slot file cut short or of other bytes is not a slot the title can offer; a whole one is (and
// one with bytes after its state, which the load takes).
TEST_F(SaveTest, is_save_knows_a_slot_it_cannot_load) {
  Start();
  Scribble();
  const std::vector<uint8_t> state = Capture();
  // The state is over 110000 bytes, so its first half still has the whole header and thumbnail
  // (40996 bytes). Checking the header alone would wrongly accept that case.
  ASSERT_GE(state.size(), kAdvSaveOffThumbPixels + kAdvSaveLeastStateBytes);
  std::vector<uint8_t> padded = state;
  padded.insert(padded.end(), 64, 0xEE);
  std::vector<uint8_t> garbage(state.size());
  std::mt19937 rng(7);
  // Garbage has the length of a whole state, so its size alone cannot give it away.
  for (uint8_t& b : garbage) b = uint8_t(rng());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t want;
  } cases[] = {
      {"whole", state, 1},
      {"padded", padded, 1},
      {"cut in half", std::vector<uint8_t>(state.begin(), state.begin() + std::ptrdiff_t(state.size() / 2)), 0},
      {"header only", std::vector<uint8_t>(state.begin(), state.begin() + kAdvSaveOffThumbPixels + 16), 0},
      {"garbage", garbage, 0},
  };
  for (const auto& c : cases) {
    kivtest::WriteFileBytes(save() + "/save007.dat", c.bytes);
    EXPECT_EQ(Call(AdvCmd_is_save, {7}), c.want) << c.name;
    // With -1 no slot is named, yet the answer has to follow save007.dat, the slot file written
    // here. A damaged slot must not count in that query either.
    EXPECT_EQ(Call(AdvCmd_is_save, {-1}), c.want) << c.name;
  }
}

// On a 64 KiB file system a save of a full state cannot be written: the old save stays whole
// and no temporary file is left. Runs in a child with a mount namespace of its own; skipped
// where the system does not allow one.
TEST(SaveFullDisk, save_file_on_a_full_file_system_keeps_the_old_save) {
  kivtest::TempDir dir;
  const std::string mnt = dir.str() + "/small";
  std::filesystem::create_directories(mnt);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through exit codes, since a failed gtest check would stay in its own
  // process. _exit also skips the TempDir destructor, which would otherwise remove the parent's
  // folder.
  if (pid == 0) {
    // The order matters: the mounts are made private in the new namespace before the tmpfs goes
    // on, or the mount could spread to the rest of the system.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(77);
    const std::string path = mnt + "/save001.dat";
    std::vector<uint8_t> old(1000, 0x42);
    if (!plat::WriteFileAtomic(path, old.data(), old.size())) _exit(3);
    std::unique_ptr<AdvTaskData> td(new AdvTaskData());
    // No engine is started: the zeroed task data and the few save fields set below are enough to
    // write a state.
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    AdvContext* ctx = &td->context;
    std::vector<uint8_t> buffer(kAdvSaveBufferBytes), thumb(128 * 72 * 4, 7);
    ctx->save.saveBuffer = buffer.data();
    ctx->save.thumbnail = thumb.data();
    ctx->save.thumbnailWidth = 128;
    ctx->save.thumbnailHeight = 72;
    ctx->save.thumbnailBytes = 128 * 72 * 4;
    ctx->script.skip.loadAfterLabel = -1;
    // The length check makes sure the state really is larger than the 65536 bytes of the file
    // system.
    if (!AdvSaveStateWrite(ctx) || ctx->save.length < 100000) _exit(4);
    if (AdvSaveFileWrite(ctx, path) != 0) _exit(5);
    if (ReadAll(path) != old) _exit(6);
    int files = 0;
    // The save adds 1 and any other file 101, so a total of 1 means that the save is there and
    // alone. One leftover beside it would give 102.
    for (const auto& e : std::filesystem::directory_iterator(mnt)) files += 1 + (e.path() == path ? 0 : 100);
    umount(mnt.c_str());
    _exit(files == 1 ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small tmpfs";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// System memory is not rolled back by a load, so s[101] tells the passes apart: 0 leads to saving,
// changing values and loading, 1 to copying what came back. enter #2 makes the pushed 77 and 66
// the locals l[1] and l[2]. s[120] is set only if the script runs on past the load.
constexpr const char* kSaveLoadScript =
    "main:\n"
    "  mov r1, #5\n"
    "  mov u[r1], #1234\n"
    "  push #77\n"
    "  push #66\n"
    "  gosub @sub\n"
    "  mov r2, #113\n"
    "  mov s[r2], #1\n"
    "idle:\n"
    "  wait 100000, 0\n"
    "  jmp @idle\n"
    "sub:\n"
    "  enter #2\n"
    "  save_point 0\n"
    "  mov r2, #101\n"
    "  mov r3, s[r2]\n"
    "  jz @first, r3\n"
    "  mov r2, #110\n"
    "  mov r4, #5\n"
    "  mov s[r2], u[r4]\n"
    "  mov r2, #111\n"
    "  mov s[r2], l[1]\n"
    "  mov r2, #112\n"
    "  mov s[r2], l[2]\n"
    "  ret\n"
    "first:\n"
    "  mov r2, #101\n"
    "  mov s[r2], #1\n"
    "  save 3, 1\n"
    "  mov r4, #5\n"
    "  mov u[r4], #999\n"
    "  mov l[1], #0\n"
    "  mov l[2], #0\n"
    "  load 3\n"
    "  mov r2, #120\n"
    "  mov s[r2], #1\n"
    "  ret\n";

TEST_F(SaveTest, save_and_load_resume_the_script_with_the_saved_values) {
  Start(kSaveLoadScript);
  // Both passes fit in three frames; after that the idle loop keeps the script waiting.
  for (int f = 0; f < 3; ++f) AdvFrameUpdate(ctx);
  EXPECT_EQ(s->system[110], 1234);
  EXPECT_EQ(s->system[111], 77);
  EXPECT_EQ(s->system[112], 66);
  EXPECT_EQ(s->system[113], 1);  // the gosub's return entry came back with the state
  EXPECT_EQ(s->system[120], 0);
  EXPECT_EQ(td->system.newestSaveSlot, 3);
  std::vector<uint8_t> f = ReadAll(save() + "/save003.dat");
  ASSERT_GT(f.size(), 4132u + 36864 + 4096);
  EXPECT_EQ(Le32(f, 4116), 128u);
  EXPECT_EQ(Le32(f, 4120), 72u);
  EXPECT_EQ(Le32(f, 4124), 36864u);
  // The script wrote 999 to this cell after the save, so 1234 shows that the file holds the values
  // of the save point.
  EXPECT_EQ(Le32(f, 4132 + 36864 + 4 * 5), 1234u);
  // One return entry, because the save point lies inside the gosub.
  EXPECT_EQ(f.size(), StateLength(36864, 1));
  // The exit comes before the read so that the newest slot, checked in td->system above, is also
  // found on disk at offset 26.
  AdvStartTaskExit(td.get());
  std::vector<uint8_t> sys = ReadAll(save() + "/system.dat");
  ASSERT_GE(sys.size(), 30u);
  EXPECT_EQ(Le32(sys, 26), 3u);
}
}  // namespace
