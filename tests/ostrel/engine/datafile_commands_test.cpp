// Data files (the reader's worked examples, handles, positions, pool strings) and the INI
// commands (read through the engine's reader, written into the save folder with CR LF).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ostrel/engine/boot.h"
#include "support/support.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// Turns text into a data file's two parts, a list of 32-bit words and a pool of string bytes, and
// checks them first directly and then through scripts. Scripts open a file to get a handle, copy
// words from its current position into temp variables, and pass a string word to file_string to
// fetch the text. The last test writes and reads INI values through script commands and then
// compares the bytes on disk. Script inputs are placed in registers and string variables between
// Load and Run.
struct Built {
  std::vector<int32_t> words;
  std::vector<uint8_t> pool;
};
Built Build(const std::string& text) {
  Built b;
  AdvDataFileBuild(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &b.words, &b.pool);
  return b;
}

TEST(engine, cmd_data_file_reader_examples) {
  struct Case {
    std::string text;
    std::vector<int32_t> words;
    size_t pool;
  } cases[] = {
      {"1, 2 ,3\r\n\r\n// note\r\n\"a b\",-4", {1, 2, 3, int32_t(0x80000000), -4}, 5},
      {"\"a,b\"", {int32_t(0x80000000), 0}, 3},   // the tokeniser splits at the comma in quotes
      {"5 // five\n6", {56}, 0},
      {"\"\"", {int32_t(0x80000000)}, 2},
      {"1,,2\n", {1, 0, 2}, 0},
      {"1 2,x\r3", {12, 0}, 0},                     // a lone CR vanishes; x3 reads as 0
      {"\"x\",\"yz\"", {int32_t(0x80000000), int32_t(0x80000003)}, 7},
      {"", {}, 0},
  };
  // A string word is 0x80000000 plus the string's offset in the pool, where a string takes its
  // length plus 2 bytes. With "x" and "yz" the first fills 3 bytes, so the second starts at offset
  // 3 and the pool ends at 7. An empty field counts as 0, as in 1,,2. A comment takes its line
  // break with it, so the 5 and 6 around one join to 56.
  for (const Case& c : cases) {
    Built b = Build(c.text);
    EXPECT_EQ(b.words, c.words) << c.text;
    EXPECT_EQ(b.pool.size(), c.pool) << c.text;
  }
  // A quoted string of 600 characters keeps 511; the cut rest becomes a number token.
  Built b = Build("\"" + std::string(600, 'q') + "\",7");
  ASSERT_EQ(b.words.size(), 3u);
  EXPECT_EQ(b.pool.size(), 2u + 511u);
  EXPECT_EQ(b.words[1], 0);
  EXPECT_EQ(b.words[2], 7);
}

TEST(engine, cmd_data_file_handles_and_reads) {
  ToolboxFixture f;
  std::string text = "1,2,3,-2147483648,-4\n\"a b\"\n";
  for (int k = 0; k < 10; k++) text += std::to_string(k + 10) + ",";
  int32_t h = AdvDataFileOpenMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_NE(h, 0);
  ASSERT_TRUE(f.Load(
      "read_file r50, 0, 5 -> r1\n"
      "read_file r50, 250, 6 -> r2\n"
      "set_file_pointer r50, 0, 0\n"
      "read_file r50, 250, 7 -> r3\n"
      "read_file r50, -1, 1 -> r4\n"
      "set_file_pointer r50, -1, 0\n"
      "read_file r50, 0, 1 -> r5\n"
      "set_file_pointer r50, -1, 2\n"          // 4 bytes before the end of the pool
      "read_file r50, 0, 1 -> r6\n"
      "set_file_pointer r50, 5, 0\n"
      "read_file r50, 10, 1 -> r7\n"
      "file_string r50, t[r0+10], 0x10000003\n"
      "file_string r50, -1, 4\n"
      "file_string 12345, 0x80000000, 5\n"
      "file_string r50, 0x80001000, 6\n"
      "file_string r50, 0x80000000, 99\n"
      "read_file 77, 0, 1 -> r8\n"
      "close_file r50\n"
      "read_file r50, 0, 1 -> r9\n"
      "end"));
  // The handle was opened outside the script, so it reaches the script through r50.
  f.s->regs.r[50] = h;
  std::strcpy(f.s->strings.text[6], "keep");
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.s->temp[0], 1);
  EXPECT_EQ(f.s->temp[3], INT32_MIN);
  EXPECT_EQ(f.s->temp[4], -4);
  EXPECT_EQ(f.R(2), 1);
  // The second read goes on where the first stopped, at word 5, which is the string "a b" at pool
  // offset 0. Its 6 words fill temp 250 to 255, the last that fit.
  EXPECT_EQ(f.s->temp[250], int32_t(0x80000000));
  EXPECT_EQ(f.R(3), 0);  // 250 + 7 > 256
  EXPECT_EQ(f.R(4), 0);  // negative first
  EXPECT_EQ(f.R(5), 0);  // position before the block
  EXPECT_EQ(f.R(6), 0);  // inside the pool, not the word area
  EXPECT_EQ(f.R(7), 1);
  // Word 5 was read again into temp 10, and the target 0x10000003 names string variable 3, just as
  // a plain 4 names variable 4 in the next call.
  EXPECT_EQ(f.Var(3), "a b");
  EXPECT_EQ(f.Var(4), "--ERR--");
  EXPECT_EQ(f.Var(5), "--ERR--");
  EXPECT_EQ(f.Var(6), "--ERR--");  // offset outside the pool
  EXPECT_TRUE(f.Logged("*** ERROR file_string(*, *, ?)"));
  EXPECT_TRUE(f.Logged("read_file not handle"));
  EXPECT_EQ(f.R(9), 0);  // closed: the old handle is refused
}

TEST(engine, cmd_open_file_through_the_lookup) {
  kivtest::TempDir dir;
  std::ofstream(dir.path() / "TABLE.TXT", std::ios::binary) << "7,8,\"nine\"";
  ToolboxFixture f;
  LinkedFiles files(dir.str());
  ASSERT_TRUE(f.Load(".file TABLE.TXT\nopen_file file:TABLE.TXT -> r1\nread_file r1, 0, 3 -> r2\n"
                     "file_string r1, t[r0+2], sv:0\nopen_file sv:1 -> r3\nend"));
  // This name has no .file entry; the open gives 0 and logs the name in upper case.
  std::strcpy(f.s->strings.text[1], "missing.txt");
  f.Run(1);
  EXPECT_NE(f.R(1), 0);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.s->temp[1], 8);
  EXPECT_EQ(f.Var(0), "nine");
  EXPECT_EQ(f.R(3), 0);
  EXPECT_TRUE(f.Logged("open_file error : MISSING.TXT"));
}

TEST(engine, cmd_ini_round_trip_in_the_save_folder) {
  kivtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "save");
  ToolboxFixture f;
  LinkedFiles files(dir.str());
  // The boot record is global, so it is reset before this test's save folder goes into it.
  AdvBootReset();
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, dir.str() + "/save");
  std::ofstream(dir.path() / "save" / "SET.INI", std::ios::binary) << "[A]\r\nb=   \r\nv=12abc\r\nm=-7\r\n";
  ASSERT_TRUE(f.Load(
      "write_private_profile_string \"S\", \"k\", \"abc\", sv:0 -> r1\n"
      "get_private_profile_string \"S\", \"k\", \"def\", sv:1, sv:0 -> r2\n"
      "get_private_profile_string \"S\", \"none\", \"def\", sv:2, sv:0 -> r3\n"
      "get_private_profile_string \"S\", \"k\", \"def\", 2, sv:0 -> r4\n"
      "write_private_profile_int \"S\", \"n\", -42, sv:0 -> r5\n"
      "get_private_profile_int \"S\", \"n\", 5, sv:0 -> r6\n"
      "get_private_profile_int \"A\", \"b\", 5, sv:3 -> r7\n"
      "get_private_profile_int \"A\", \"v\", 5, sv:3 -> r8\n"
      "get_private_profile_int \"A\", \"m\", 5, sv:3 -> r9\n"
      "end"));
  std::strcpy(f.s->strings.text[0], "out.ini");
  std::strcpy(f.s->strings.text[3], "set.ini");
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.Var(1), "abc");
  EXPECT_EQ(f.R(2), 3);
  // The refused call below also aimed at variable 2, where it would have put "abc"; "def" shows
  // that it wrote nothing.
  EXPECT_EQ(f.Var(2), "def");
  EXPECT_EQ(f.R(4), -1);
  EXPECT_TRUE(f.Logged("get_private_profile_string はstring型を指定していません。"));
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.R(6), -42);
  // A blank value falls back to the default 5, while 12abc gives its leading number, 12.
  EXPECT_EQ(f.R(7), 5);
  EXPECT_EQ(f.R(8), 12);
  EXPECT_EQ(f.R(9), -7);
  std::ifstream in(dir.path() / "save" / "OUT.INI", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Strings are stored in quotes and integers bare; reading k back drops the quotes, hence the
  // length 3 in r2. The file name comes out in upper case.
  EXPECT_EQ(bytes, "[S]\r\nk=\"abc\"\r\nn=-42\r\n");
}

}  // namespace
