// The toolbox seen from a whole game: a fixture game, run headless by the built program, writes
// the results of the string, data-file, memory-block and INI commands through append_file and
// text_file_save into OUT.TXT of its folder, compared byte for byte (CR LF line ends).
#include <gtest/gtest.h>

#include <filesystem>

#include "ostrel/engine/script_asm.h"
#include "program_run.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// A game folder beside the built program, its data in "data".
fs::path MakeGame(const kivtest::TempDir& dir) {
  fs::path game = dir.path() / "game";
  fs::create_directories(game / "data");
  fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
  fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
  kivtest::WriteFileText(game / "data" / "archive.dat", "data");
  kivtest::WriteFileText(game / "Ostrel.version",
                         "CompanyName=Acme Soft\nProductName=Toolbox\nOriginalFilename=Ostrel\nComments= W600P\n");
  return game;
}

// Assembles the script into the game folder, runs the game to its end and answers what it wrote
// into out.txt.
std::string RunAndReadOut(const kivtest::TempDir& dir, const fs::path& game, const char* source) {
  AdvAsmImage img;
  std::string err;
  EXPECT_TRUE(AdvAssemble(source, {}, &img, &err)) << err;
  EXPECT_TRUE(AdvAsmWriteFolder(img, game.string(), &err)) << err;
  ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "50"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> out = kivtest::ReadFileBytes(game / "out.txt");
  return std::string(out.begin(), out.end());
}

TEST(ToolboxGame, results_reach_the_files_it_writes) {
  kivtest::TempDir dir;
  fs::path game = MakeGame(dir);
  kivtest::WriteFileText(game / "data" / "TABLE.TXT", "1, 2 ,3\r\n// words\r\n-2147483648,\"a b\",-4\r\n");
  const char* source = R"(
  strcpy sv:1, "out.txt", -1
  truncate_file sv:1
  wsprint sv:0, "A%5dB%%%'%n", 42, 0, 0, 0, 0, 0, 0, 0
  append_file sv:0
  strcpy sv:2, "あい%12", -1
  strcut sv:2, 2 -> r1
  str_indexof "abcabc", "b", 2, -1 -> r2
  wsprint sv:3, "%d %d %s", r1, r2, sv:2, 0, 0, 0, 0, 0
  append_file sv:3
  strcpy sv:4, "table.txt", -1
  open_file sv:4 -> r3
  read_file r3, 0, 6 -> r4
  wsprint sv:5, "%d,%d,%d,%d,%d", t[r0+0], t[r0+1], t[r0+2], t[r0+3], t[r0+5], 0, 0, 0
  file_string r3, t[r0+4], sv:6
  strcat sv:5, sv:6
  append_file sv:5
  vmem_alloc 7, 16, 0
  vmem_write32 7, 12, -2
  vmem_read16 7, 12 -> r5
  strcpy sv:7, "t.ini", -1
  write_private_profile_string "S", "k", "abc", sv:7
  get_private_profile_string "S", "k", "x", sv:8, sv:7 -> r6
  wsprint sv:9, "%d %s %d", r5, sv:8, r6, 0, 0, 0, 0, 0
  append_file sv:9
  text_file_save "out.txt", "end\\'\\n"
  end
)";
  std::string out = RunAndReadOut(dir, game, source);
  std::string sjis = "\x82\xA0\x82\xA2";
  std::string expect = "A   42B%\"\r\n\r\n"
                       "3 4 " + sjis + "\r\n"
                       "1,2,3,-2147483648,-4a b\r\n"
                       "65534 abc 3\r\n"
                       "end\"\r\n";
  EXPECT_EQ(out, expect);
  std::vector<uint8_t> ini = kivtest::ReadFileBytes(game / "save" / "T.INI");
  EXPECT_EQ(std::string(ini.begin(), ini.end()), "[S]\r\nk=\"abc\"\r\n");
}

// is_thumbnail_mosaic answers the save state's mosaic flag (save_thumbnail_mosaic_set) or the
// system data's all-mosaic setting: either one makes the next thumbnail a mosaic.
TEST(ToolboxGame, thumbnail_mosaic_query_sees_both_flags) {
  kivtest::TempDir dir;
  fs::path game = MakeGame(dir);
  const char* source = R"(
  strcpy sv:1, "out.txt", -1
  truncate_file sv:1
  is_thumbnail_mosaic -> r1
  save_thumbnail_mosaic_set 1
  is_thumbnail_mosaic -> r2
  save_thumbnail_mosaic_set 0
  is_thumbnail_mosaic -> r3
  set_allmosaicthumbnail 1
  is_thumbnail_mosaic -> r4
  wsprint sv:0, "%d %d %d %d", r1, r2, r3, r4, 0, 0, 0, 0
  append_file sv:0
  end
)";
  EXPECT_EQ(RunAndReadOut(dir, game, source), "0 1 0 1\r\n");
}

}  // namespace
