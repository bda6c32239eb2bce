// The built program, started in game folders made here: binding the library, the version file,
// the single instance, the script stamp question and a whole run ending with the script's `end`.
// Each case spawns the program headless with the manual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/startup.h"
#include "platform/sjis.h"
#include "program_run.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The script counts its thread's passes across `wait 500` into system memory words 0 and 1 and
// stores the run context seen inside the thread into word 2, then ends.
constexpr const char* kGame =
    ".stamp 1234\n"
    ".text \"hello\"\n"
    ".text \"world\"\n"
    ".file BG01\n"
    "  create_thread @th\n"
    "  enable_thread 1\n"
    "  mov r10, u[r0]\n"
    "  wait 500, 0\n"
    "  mov r11, u[r0]\n"
    "  sub r11, r10\n"
    "  ldi r1, 0\n"
    "  mov s[r1], r11\n"
    "  ldi r1, 1\n"
    "  mov s[r1], u[r0]\n"
    "  ldi r1, 2\n"
    "  mov s[r1], u[r2]\n"
    "fin:\n"
    "  end\n"
    "  jmp @fin\n"
    "th:\n"
    "  ldi r0, 5\n"
    "  add u[r0], #1\n"
    "  get_script_thread_id -> r3\n"
    "  ldi r2, 7\n"
    "  mov u[r2], r3\n"
    "  ret\n";

using ostreltest::Outcome;

struct ProgramTest : ::testing::Test {
  kivtest::TempDir dir;
  fs::path game;

  void SetUp() override {
    game = dir.path() / "game";
    fs::create_directories(game);
    fs::create_directories(dir.path() / "run");
    fs::create_directories(dir.path() / "home");
    fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
    fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
    fs::create_directories(game / "data");
    kivtest::WriteFileText(game / "data" / "archive.dat", "");
  }
  void Version(const std::string& comments, const std::string& product = "Fixture") {
    kivtest::WriteFileText(game / "Ostrel.version", "CompanyName=Maker/Label\nProductName=" + product +
                                                        "\nOriginalFilename=Ostrel\nComments=" +
                                                        comments + "\n");
  }
  void Script(const std::string& source) {
    AdvAsmImage img;
    std::string error;
    ASSERT_TRUE(AdvAssemble(source, AdvAsmOptions{}, &img, &error)) << error;
    ASSERT_TRUE(AdvAsmWriteFolder(img, game.string(), &error)) << error;
  }
  Outcome Start(std::map<std::string, std::string> extra = {}, std::vector<std::string> args = {}) {
    return ostreltest::RunProgram(game / "Ostrel", dir.path(), extra, args);
  }
  std::vector<uint8_t> SaveFile(const char* name) { return kivtest::ReadFileBytes(game / "save" / name); }
  static int32_t Word(const std::vector<uint8_t>& b, size_t off) {
    int32_t v;
    std::memcpy(&v, &b[off], 4);
    return v;
  }
};

TEST_F(ProgramTest, engine_startup_missing_library) {
  Version(" VGA");
  Script(kGame);
  fs::remove(game / "dll");
  Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("DLL NOT FOUND"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kiv.dll が見つかりません"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("libKiv.so"), std::string::npos) << r.err;
}

// A start whose game folder is not there, through a path that names a folder that does not exist
// or relative to a folder removed meanwhile, says that the game folder is missing, naming it; not
// that the library (the first file looked for in it) is.
TEST_F(ProgramTest, engine_startup_missing_game_folder) {
  Version(" VGA");
  Script(kGame);
  fs::create_directories(dir.path() / "gone");
  const std::string program = (game / "Ostrel").string();
  struct Case {
    std::string shell;   // run by bash: starts the program with `exec -a ARGV0`
    std::string folder;  // the folder named
  } cases[] = {{"exec -a " + dir.str() + "/nowhere/Ostrel " + program, dir.str() + "/nowhere"},
               {"cd " + dir.str() + "/gone && rmdir " + dir.str() + "/gone && exec -a sub/Ostrel " + program, "sub"}};
  for (const Case& c : cases) {
    Outcome r = ostreltest::RunProgram("/bin/bash", dir.path(), {}, {"-c", c.shell});
    EXPECT_EQ(r.exitCode, 1) << c.shell;
    EXPECT_NE(r.err.find("Ostrel: the game folder " + c.folder + " is missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ゲームフォルダーが見つかりません。"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("kiv.dll"), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, engine_startup_version_file_errors) {
  Script(kGame);
  struct Case {
    const char* text;  // null: no file
    const char* message;
  } cases[] = {{nullptr, "[0x0001]"},
               {"ProductName=P\nOriginalFilename=O\n", "[0x0004]"},
               {"CompanyName=C\nOriginalFilename=O\n", "[0x0006]"},
               {"CompanyName=C\nProductName=P\n", "[0x0007]"}};
  for (const Case& c : cases) {
    fs::remove(game / "Ostrel.version");
    if (c.text) kivtest::WriteFileText(game / "Ostrel.version", c.text);
    Outcome r = Start();
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("起動エラー"), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, engine_startup_whole_run_leaves_its_files) {
  Version(" VGA");
  Script(kGame);
  Outcome r = Start({}, {"/DIB"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> config = SaveFile("config.dat");
  ASSERT_EQ(config.size(), 36u);
  EXPECT_EQ(Word(config, 8), 640);
  EXPECT_EQ(Word(config, 12), 480);
  EXPECT_EQ(Word(config, 16) & 0x8, 0x8);  // the flags written at the end set 0x8 again
  std::vector<uint8_t> sys = SaveFile("system.dat");
  ASSERT_EQ(sys.size(), 7876u);  // 2 texts, 1 file
  EXPECT_EQ(Word(sys, 2), 1234);
  int32_t growth = Word(sys, 3770), passes = Word(sys, 3774), threadId = Word(sys, 3778);
  EXPECT_GE(growth, 29);
  EXPECT_LE(growth, 34);
  EXPECT_GE(passes, growth);
  EXPECT_EQ(threadId, 1);
  EXPECT_TRUE(fs::exists(game / "save" / "access.dat"));
  EXPECT_EQ(SaveFile("access.dat").size(), 0u);
}

TEST_F(ProgramTest, engine_startup_comments_word_needs_its_blank) {
  Version("VGA -DISWND");
  Script(kGame);
  Outcome r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> config = SaveFile("config.dat");
  ASSERT_EQ(config.size(), 36u);
  EXPECT_EQ(Word(config, 8), 1280);
  EXPECT_EQ(Word(config, 12), 720);
}

TEST_F(ProgramTest, engine_startup_second_instance) {
  Script(kGame);
  Version(" VGA", "Single");
  fs::remove(game / "data" / "archive.dat");  // its message comes only after the instance check
  fs::create_directories(game / "save");
  int held = AdvInstanceLock((game / "save").string());
  ASSERT_GE(held, 0);
  Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find("[message box]"), std::string::npos) << r.err;
  // With -BOOT2SKIP the second start runs, and leaves the folder's upkeep to the game that holds
  // it: a snapshot nothing refers to stays.
  Version(" VGA -BOOT2SKIP", "Single");
  kivtest::WriteFileText(game / "save" / "hist00000077.dat", "state");
  r = Start();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t first = r.err.find("ArchiveData Fail");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ArchiveData Fail", first + 1), std::string::npos) << r.err;  // once
  EXPECT_TRUE(fs::exists(game / "save" / "hist00000077.dat"));
  AdvInstanceUnlock(held);
  // The game that holds the folder does its upkeep.
  r = Start();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(game / "save" / "hist00000077.dat"));
}

TEST_F(ProgramTest, engine_startup_changed_script_stamp) {
  Script(kGame);
  auto seed = [&] {
    fs::create_directories(game / "save");
    std::vector<uint8_t> sys(7876, 0);
    sys[0] = 27;
    sys[2] = 0x99;  // another stamp
    kivtest::WriteFileBytes(game / "save" / "system.dat", sys);
    kivtest::WriteFileText(game / "save" / "save001.dat", "s");
    kivtest::WriteFileText(game / "save" / "a.jpg", "j");
    kivtest::WriteFileText(game / "save" / "keep.txt", "k");
  };
  // Answered No: nothing is touched and the game does not start. (Without archive.dat its
  // one-button message comes first and must not use up the answer.)
  Version(" VGA");
  seed();
  fs::remove(game / "data" / "archive.dat");
  Outcome r = Start({{"KIV_ANSWERS", "no"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("スクリプトファイルが更新されています"), std::string::npos) << r.out;  // answered: stdout
  for (const char* n : {"system.dat", "save001.dat", "a.jpg", "keep.txt"}) EXPECT_TRUE(fs::exists(game / "save" / n)) << n;
  EXPECT_NE(r.err.find("ArchiveData Fail"), std::string::npos) << r.err;
  EXPECT_EQ(SaveFile("system.dat")[2], 0x99);
  // Answered Yes: the data files go and a fresh system.dat is written.
  r = Start({{"KIV_ANSWERS", "yes"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(game / "save" / "save001.dat"));
  EXPECT_FALSE(fs::exists(game / "save" / "a.jpg"));
  EXPECT_TRUE(fs::exists(game / "save" / "keep.txt"));
  EXPECT_EQ(Word(SaveFile("system.dat"), 2), 1234);
  // Fixed full screen: no question.
  Version(" VGA -DISWND");
  seed();
  r = Start({{"KIV_ANSWERS", "no"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("スクリプトファイルが更新されています"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("スクリプトファイルが更新されています"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(game / "save" / "save001.dat"));
  EXPECT_FALSE(fs::exists(game / "save" / "a.jpg"));
  EXPECT_TRUE(fs::exists(game / "save" / "keep.txt"));
  EXPECT_EQ(Word(SaveFile("system.dat"), 2), 1234);
}

TEST(engine, startup_program_path_as_started) {
  kivtest::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "game");
  kivtest::WriteFileText(dir.path() / "bin" / "prog", "#!/bin/sh\n");
  fs::permissions(dir.path() / "bin" / "prog", fs::perms::owner_all);
  fs::create_symlink(dir.path() / "bin" / "prog", dir.path() / "game" / "prog");
  // A link keeps its own folder; a relative start is made absolute; PATH is searched.
  EXPECT_EQ(AdvProgramPath((dir.str() + "/game/./prog").c_str()), dir.str() + "/game/prog");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  EXPECT_EQ(AdvProgramPath("game/prog"), dir.str() + "/game/prog");
  ASSERT_EQ(chdir(cwd), 0);
  kivtest::ScopedEnv path("PATH", ("/nonexistent:" + dir.str() + "/game").c_str());
  EXPECT_EQ(AdvProgramPath("prog"), dir.str() + "/game/prog");
}

TEST_F(ProgramTest, engine_startup_unreadable_script_deletes_nothing) {
  Version(" VGA -DISWND");
  Script(kGame);
  fs::remove(game / "Script.src");
  fs::create_directories(game / "save");
  std::vector<uint8_t> sys(7876, 0);
  sys[2] = 0x99;
  kivtest::WriteFileBytes(game / "save" / "system.dat", sys);
  kivtest::WriteFileText(game / "save" / "save001.dat", "s");
  Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1) << r.err;  // the game cannot start
  EXPECT_TRUE(fs::exists(game / "save" / "save001.dat"));
  EXPECT_NE(r.err.find("Ostrel: Script.src: not found"), std::string::npos) << r.err;
}

}  // namespace
