// File, folder and dialog commands: the append file and text files with CR LF, folder tests
// with wildcards, renames that refuse an existing target, the standard folders, layer checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ostrel/engine/boot.h"
#include "platform/sjis.h"
#include "support/support.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// Reads the bytes without newline translation, so CR LF pairs reach the comparison intact. A file
// that can't be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// LinkedFiles needs the path of dir, so it is made in SetUp and released in TearDown, before f and
// dir are destroyed.
struct FilesTest : ::testing::Test {
  kivtest::TempDir dir;
  ToolboxFixture f;
  std::unique_ptr<LinkedFiles> files;
  void SetUp() override { files = std::make_unique<LinkedFiles>(dir.str()); }
  void TearDown() override { files.reset(); }
};

// append_file names no file: it writes to the one truncate_file chose, after that call has emptied
// it of "old". text_file_save also appends, so the second save adds its x after the first text.
TEST_F(FilesTest, append_and_text_files_write_crlf) {
  std::ofstream(dir.path() / "log.txt") << "old";
  ASSERT_TRUE(f.Load(
      "truncate_file sv:0\n"
      "append_file \"one\" -> r1\n"
      "append_file \"two\" -> r2\n"
      "text_file_save \"t.txt\", sv:1 -> r3\n"
      "text_file_save \"t.txt\", \"x\" -> r4\n"
      "truncate_file 5\n"
      "end"));
  std::strcpy(f.s->strings.text[0], "log.txt");
  // The variable holds backslash, quote, backslash, n. Expansion makes a double quote, CR and LF
  // from it, so r3 gets 3, the bytes written and not the four characters given.
  std::strcpy(f.s->strings.text[1], "\\'\\n");
  f.Run(1);
  EXPECT_EQ(Slurp(dir.path() / "log.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.R(3), 3);
  EXPECT_EQ(f.R(4), 1);
  EXPECT_EQ(Slurp(dir.path() / "t.txt"), "\"\r\nx");
  EXPECT_TRUE(f.Logged("truncate_file 引数がstring型ではありません"));
  // An unknown escape and a lone backslash at the end pass through unchanged.
  EXPECT_EQ(AdvTextFileExpand("a\\b\\"), "a\\b\\");
}

TEST_F(FilesTest, append_without_a_file_fails) {
  ASSERT_TRUE(f.Load("append_set_file sv:0\nappend_file \"x\" -> r1\nend"));
  std::strcpy(f.s->strings.text[0], "no/such/folder/f.txt");
  // The 7 shows that the failing append itself writes 0 to r1, rather than leaving it alone. The
  // bad path is reported by append_file, when it opens the file.
  f.s->regs.r[1] = 7;
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);
  EXPECT_TRUE(f.Logged("append_file open error no/such/folder/f.txt"));
}

// Only folders count: a1.txt exists but gives 0, and a?.txt matches just that file. The name "sub"
// finds "Sub", so case is ignored.
TEST_F(FilesTest, folders_and_wildcards) {
  std::filesystem::create_directories(dir.path() / "Sub");
  std::ofstream(dir.path() / "a1.txt") << "x";
  std::filesystem::create_directories(dir.path() / "a2");
  ASSERT_TRUE(f.Load(
      "dir_exist \"a1.txt\" -> r1\n"
      "dir_exist \"sub\" -> r2\n"
      "dir_exist \"a*\" -> r3\n"
      "dir_exist \"z*\" -> r4\n"
      "dir_exist \"a?.txt\" -> r5\n"
      "dir_exist sv:0 -> r6\n"
      "end"));
  // A name of 300 characters is over the command's limit: it logs the size error and answers 0.
  std::strcpy(f.s->strings.text[0], std::string(300, 'p').c_str());
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 1);  // the first match is a file, a later one a folder
  EXPECT_EQ(f.R(4), 0);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.R(6), 0);
  EXPECT_TRUE(f.Logged("dir_exist: param size over"));
  EXPECT_TRUE(AdvWildcardMatch("*.TXT", "note.txt"));
  EXPECT_FALSE(AdvWildcardMatch("?", "ab"));
}

// The steps build on each other. The refused rename leaves A.DAT in place, so the second rename
// can move its 4 bytes to C.DAT, which r4 then measures under a lower-case name. After the removal
// the second remove fails, and the size of a missing file is -1.
TEST_F(FilesTest, remove_rename_and_exist) {
  std::ofstream(dir.path() / "A.DAT") << "aaaa";
  std::ofstream(dir.path() / "B.DAT") << "bb";
  ASSERT_TRUE(f.Load(
      "rename_file \"A.DAT\", \"B.DAT\" -> r1\n"
      "rename_file \"A.DAT\", \"C.DAT\" -> r2\n"
      "file_exist \"c.dat\" -> r3\n"
      "get_file_size sv:0 -> r4\n"
      "remove_file \"C.DAT\" -> r5\n"
      "remove_file \"C.DAT\" -> r6\n"
      "file_exist \"C.DAT\" -> r7\n"
      "get_file_size sv:1 -> r8\n"
      "end"));
  std::strcpy(f.s->strings.text[0], "c.dat");
  std::strcpy(f.s->strings.text[1], "none.dat");
  f.Run(1);
  EXPECT_EQ(f.R(1), 0);  // an existing target is never replaced
  EXPECT_EQ(Slurp(dir.path() / "B.DAT"), "bb");
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 1);
  EXPECT_EQ(f.R(4), 4);
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.R(6), 0);
  EXPECT_TRUE(f.Logged("Can't Delete C.DAT"));
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(8), -1);
}

TEST_F(FilesTest, standard_folders_and_dialogs) {
  AdvBootReset();
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, dir.str() + "/save");
  // The trailing slash is deliberate: the script must receive "/tmp" without it.
  kivtest::ScopedEnv tmp("TMPDIR", "/tmp/");
  f.sys.dialogAnswer = true;
  f.sys.dialogPath = "/home/me/x.txt";
  ASSERT_TRUE(f.Load(
      "get_temp_folder sv:0 -> r1\n"
      "get_save_folder sv:1 -> r2\n"
      "get_temp_folder 3 -> r3\n"
      "download_text \"http://x\", sv:2 -> r4\n"
      "open_file_dialog \"txt\", \"title\", \"\", 0, 5 -> r5\n"
      "get_file_dialog_path sv:3\n"
      "get_file_dialog_path 16\n"
      "app_exec sv:4\n"
      "end"));
  // A failed download returns -1 and also empties its target, so stale text can't pass for a
  // result.
  std::strcpy(f.s->strings.text[2], "old");
  std::strcpy(f.s->strings.text[4], "http://example.invalid/A");
  f.Run(1);
  EXPECT_EQ(f.Var(0), "/tmp");
  EXPECT_EQ(f.R(1), 1);
  EXPECT_EQ(f.Var(1), dir.str() + "/save");
  EXPECT_EQ(f.R(3), 0);
  EXPECT_TRUE(f.Logged("Get Temp Folder : string型以外の型を指定しました。"));
  EXPECT_EQ(f.R(4), -1);
  EXPECT_EQ(f.Var(2), "");
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.Var(3), "/home/me/x.txt");
  EXPECT_TRUE(f.Logged("文字列の番号が異常です 16"));
  ASSERT_EQ(f.sys.opened.size(), 1u);
  EXPECT_EQ(f.sys.opened[0], "http://example.invalid/A");  // addresses keep their case
  // The filter is a list of label and pattern pairs, each part ended by a NUL and the whole list
  // by one more. It is joined piece by piece because a std::string built from one literal would
  // stop at the first NUL.
  std::string filter = plat::sjis::FromUtf8Lossy("txtファイル(*.txt)");
  filter += '\0';
  filter += "*.txt";
  filter += '\0';
  filter += plat::sjis::FromUtf8Lossy("全てのファイル(*.*)");
  filter += '\0';
  filter += "*.*";
  filter += '\0';
  filter += '\0';
  EXPECT_EQ(f.sys.lastFilter, filter);
}

TEST_F(FilesTest, layer_numbers_are_checked) {
  for (const char* call : {"save_png 128, \"x.png\"", "save_jpeg -1, \"x.jpg\"", "save_png24 200, \"x.png\"",
                           "load_texture_file 128, \"x.png\"", "set_layer_stretch_link 0, 128, 0"}) {
    ASSERT_TRUE(f.Load(std::string(call) + "\nend"));
    // Every call logs the same message, so a line left from the previous round would let a missing
    // check pass.
    f.lines.clear();
    f.Run(1);
    EXPECT_TRUE(f.Logged("graph error : 範囲外の値を指定しています。")) << call;
  }
}

}  // namespace
