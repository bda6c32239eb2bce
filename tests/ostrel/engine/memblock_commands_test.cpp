// Memory-block commands: word access at byte offsets, the 64-bit range rule, string tables,
// copies and files.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "support/support.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// One script runs first and leaves each answer in its own register, so the checks below follow the
// order of the commands rather than stopping at the first refusal.
TEST(engine, cmd_vmem_words_and_range_rule) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load(
      "vmem_alloc 7, 16, 0 -> r1\n"
      "vmem_write32 7, 12, -2\n"
      "vmem_read32 7, 12 -> r2\n"
      "vmem_read16 7, 12 -> r3\n"
      "vmem_read8 7, 15 -> r4\n"
      "vmem_read8 7, 16 -> r5\n"
      "vmem_write16 7, 15, 1\n"
      "vmem_read8 7, 15 -> r6\n"
      "vmem_read32 7, -1 -> r7\n"          // wraps in 32 bits: refused here
      "vmem_write32 7, 0xFFFFFFFC, 5\n"
      "vmem_read32 7, 0x7FFFFFFF -> r8\n"
      "vmem_get_size 7 -> r9\n"
      "vmem_get_type 7 -> r10\n"
      "vmem_exist 7 -> r11\n"
      "vmem_exist 8 -> r12\n"
      "vmem_alloc 7, 4, 0\n"              // replaces the block
      "vmem_read8 7, 3 -> r13\n"
      "vmem_read32 7, 12 -> r14\n"
      "vmem_alloc 9, -5, 0 -> r15\n"
      "end"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(2), -2);
  // -2 is 0xFFFFFFFE. The low half, 0xFFFE, comes back without sign extension as 65534.
  EXPECT_EQ(f.R(3), 65534);
  // Offset 15 holds the top byte of the little-endian word at 12, here 0xFF.
  EXPECT_EQ(f.R(4), 255);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.R(6), 255);  // write16 at 15 does nothing
  // In 32 bits 0xFFFFFFFF + 4 is 3, which would pass a check against 16 bytes.
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(8), 0);
  EXPECT_EQ(f.R(9), 0);    // a byte buffer answers 0 (and the command fails)
  EXPECT_EQ(f.R(10), 0);
  EXPECT_EQ(f.R(11), 1);
  EXPECT_EQ(f.R(12), 0);
  EXPECT_EQ(f.R(13), 0);
  // The new block has 4 bytes, so offset 12, where -2 was stored, is now out of range.
  EXPECT_EQ(f.R(14), 0);
  EXPECT_EQ(f.R(15), 0);
}

TEST(engine, cmd_vmem_copy_overlap_and_limits) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load(
      "vmem_alloc 1, 8, 0\nvmem_alloc 2, 8, 0\n"
      "vmem_write32 1, 0, 0x04030201\nvmem_write32 1, 4, 0x08070605\n"
      "vmem_copy 2, 4, 1, 0, 5 -> r1\n"          // does not fit
      "vmem_copy 1, 2, 1, 0, 6 -> r2\n"          // overlapping, inside one block
      "vmem_read32 1, 0 -> r3\nvmem_read32 1, 4 -> r4\n"
      "vmem_copy 2, 0, 1, 1, 0x7FFFFFFF -> r5\n"
      "vmem_copy 2, 0, 3, 0, 1 -> r6\n"
      "vmem_read32 2, 4 -> r7\n"
      "end"));
  f.Run(1);
  // 4 + 5 = 9 bytes, one more than block 2 holds. The zero word at offset 4 shows that no part was
  // copied.
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(2), 1);
  // The bytes end as 01 02 01 02 03 04 05 06. A plain forward byte copy would reread what it had
  // just written and give 0x02010201 in the second word too.
  EXPECT_EQ(uint32_t(f.R(3)), 0x02010201u);
  EXPECT_EQ(uint32_t(f.R(4)), 0x06050403u);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.R(6), 0);
}

TEST(engine, cmd_vmem_string_tables) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load(
      "vmem_alloc 3, 99, 1\n"
      "vmem_get_size 3 -> r1\n"
      "vmem_set_str 3, 5, \"one\" -> r2\n"
      "vmem_set_str 3, 6, \"two\"\n"
      "vmem_set_str 3, 5, \"three\"\n"
      "vmem_get_size 3 -> r3\n"
      "vmem_get_str 3, 5, sv:0 -> r4\n"
      "vmem_get_str 3, 77, sv:1 -> r5\n"
      "vmem_get_str 4, 5, sv:2 -> r6\n"
      "vmem_set_str 4, 5, \"x\" -> r7\n"
      "vmem_get_type 3 -> r8\n"
      "vmem_alloc 5, 42, 9\nvmem_get_size 5 -> r9\nvmem_get_type 5 -> r10\nvmem_exist 5 -> r11\n"
      "vmem_free 3 -> r12\nvmem_free 3 -> r13\n"
      "end"));
  // A non-empty start value lets the check tell a variable that was cleared from one that was left
  // alone.
  std::strcpy(f.s->strings.text[1], "old");
  f.Run(1);
  // The 99 given at allocation does not count: a string table's size is its number of entries.
  // Setting index 5 twice therefore gives 2, not 3.
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 2);
  EXPECT_EQ(f.R(4), 1);
  EXPECT_EQ(f.Var(0), "three");
  // Reading an absent index, or even an absent table, still answers 1; only the write to table 4
  // answers 0.
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.Var(1), "");
  EXPECT_EQ(f.R(6), 1);
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(8), 1);
  // With type 9 the size is kept, yet the type reads -1 and the block does not count as existing.
  EXPECT_EQ(f.R(9), 42);
  EXPECT_EQ(f.R(10), -1);
  EXPECT_EQ(f.R(11), 0);
  EXPECT_EQ(f.R(12), 1);
  EXPECT_EQ(f.R(13), 0);
}

TEST(engine, cmd_vmem_blocks_survive_a_reset) {
  ToolboxFixture f;
  ASSERT_TRUE(f.Load("vmem_alloc 1, 4, 0\nvmem_write8 1, 0, 9\nend"));
  f.Run(1);
  // The second script allocates nothing, so the 9 it reads can only come from the block made
  // before the reset.
  AdvVmReset(f.s);
  ASSERT_TRUE(f.Load("vmem_read8 1, 0 -> r1\nvmem_free_all\nvmem_read8 1, 0 -> r2\nend"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 9);
  EXPECT_EQ(f.R(2), 0);
}

TEST(engine, cmd_vmem_files) {
  kivtest::TempDir dir;
  {
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the script runs.
    std::ofstream(dir.path() / "TWELVE.BIN", std::ios::binary) << "abcdefghijkl";
    std::ofstream(dir.path() / "FOUR.BIN", std::ios::binary) << "WXYZ";
    ToolboxFixture f;
    LinkedFiles files(dir.str());
    ASSERT_TRUE(f.Load(
        "vmem_alloc 1, 10, 0\n"
        "vmem_write8 1, 9, 0x55\n"
        "vmem_file_load 1, sv:0 -> r1\n"     // 12 bytes into 10: refused, unchanged
        "vmem_file_load 1, sv:1 -> r2\n"
        "vmem_read8 1, 9 -> r3\n"
        "vmem_read32 1, 0 -> r4\n"
        "vmem_file_load 1, sv:2 -> r5\n"
        "vmem_file_save 1, sv:3, 2, 8 -> r6\n"
        "vmem_file_save 1, sv:3, 4, 7 -> r7\n"
        "end"));
    std::strcpy(f.s->strings.text[0], "twelve.bin");
    std::strcpy(f.s->strings.text[1], "four.bin");
    std::strcpy(f.s->strings.text[2], "none.bin");
    std::strcpy(f.s->strings.text[3], "out.bin");
    f.Run(1);
    EXPECT_EQ(f.R(1), 0);
    EXPECT_EQ(f.R(2), 4);
    // A shorter file overwrites only its own 4 bytes; the rest of the block keeps its contents.
    EXPECT_EQ(f.R(3), 0x55);
    EXPECT_EQ(uint32_t(f.R(4)), 0x5A595857u);
    EXPECT_EQ(f.R(5), 0);
    EXPECT_TRUE(f.Logged("vmem_file_load error [NONE.BIN]"));
    EXPECT_EQ(f.R(6), 8);
    // 4 + 7 = 11 runs past the 10 bytes, while 2 + 8 just fits.
    EXPECT_EQ(f.R(7), 0);
    std::ifstream in(dir.path() / "OUT.BIN", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The length is explicit because the text holds zero bytes. Finding all 8 also shows that the
    // refused second save left the file as it was.
    EXPECT_EQ(bytes, std::string("YZ\0\0\0\0\0\x55", 8));
  }
}

}  // namespace
