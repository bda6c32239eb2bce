// The built program as a user on a desktop meets it: a game folder that cannot run says which
// file is wrong and exits 1; a script that stops on an error shows it and exits 1; the demo and
// the counting game play to their end with nothing on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

namespace fs = std::filesystem;

// Lines of stderr that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& err, const std::string& prefix) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t eol = err.find('\n', pos);
    if (eol == std::string::npos) eol = err.size();
    std::string line = err.substr(pos, eol - pos);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    pos = eol + 1;
  }
  return out;
}

struct DesktopRun : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Desk", "Desk"); }

  // A small game with a label: it waits a few frames, then ends.
  void GoodGame() {
    Script(".stamp 7\n  jmp @go\ngo:\n  wait_frame\n  wait_frame\n  end\n");
  }
  std::vector<uint8_t> Bytes(const char* name) { return kivtest::ReadFileBytes(game / name); }
  void Put(const char* name, const std::vector<uint8_t>& b) {
    kivtest::WriteFileText(game / name, std::string(b.begin(), b.end()));
  }
  ostreltest::Outcome Start() {
    return ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_ANSWERS", "no"}, {"KIV_MAX_FRAMES", "100000"}});
  }
};

TEST_F(DesktopRun, a_game_that_cannot_start_names_the_file_and_exits_1) {
  struct Case {
    const char* what;
    void (*spoil)(DesktopRun*);
    const char* line;  // the start of the stderr line that names the file
  } cases[] = {
      {"empty folder", [](DesktopRun* t) {
         for (const char* n : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat"}) fs::remove(t->game / n);
       }, "Ostrel: Script.src: not found"},
      {"empty script", [](DesktopRun* t) { t->Put("Script.src", {}); }, "Ostrel: Script.src: "},
      {"garbled script", [](DesktopRun* t) {
         std::vector<uint8_t> b = t->Bytes("Script.src");
         for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(b[i] * 31 + 7);
         t->Put("Script.src", b);
       }, "Ostrel: Script.src: not a script"},
      {"script cut at a word", [](DesktopRun* t) {
         std::vector<uint8_t> b = t->Bytes("Script.src");
         b.resize(16);
         t->Put("Script.src", b);
       }, "Ostrel: Script.src: cut short"},
      {"script cut inside a word", [](DesktopRun* t) {
         std::vector<uint8_t> b = t->Bytes("Script.src");
         b.resize(b.size() - 3);
         t->Put("Script.src", b);
       }, "Ostrel: Script.src: cut short"},
      {"missing table", [](DesktopRun* t) { fs::remove(t->game / "Mem.dat"); }, "Ostrel: Mem.dat: not found"},
      {"short table", [](DesktopRun* t) { t->Put("Point.dat", {1, 2, 3}); }, "Ostrel: Point.dat: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game / "save");
    GoodGame();
    c.spoil(this);
    ostreltest::Outcome r = Start();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(LinesStarting(r.err, c.line).size(), 1u) << r.err;
    // A file that is not there is found out before the first-start question is asked.
    if (std::string(c.line).find("not found") != std::string::npos) {
      EXPECT_EQ(r.out.find("初起動時"), std::string::npos) << r.out;
    }
  }
  // Without the program's version file.
  GoodGame();
  fs::remove(game / "Ostrel.version");
  ostreltest::Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(LinesStarting(r.err, "Ostrel: " + (game / "Ostrel.version").string() + ": not found").size(), 1u) << r.err;
}

// The game's files in an archive that was cut short: the archive is named, then the script that
// could not be found in it; exit 1.
TEST_F(DesktopRun, a_cut_archive_is_named_and_the_program_exits_1) {
  GoodGame();
  std::vector<std::string> args = {(game / "data.pac").string()};
  for (const char* n : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat"}) args.push_back(n);
  std::string cmd = "cd '" + game.string() + "' && '" + (fs::path(KIV_BIN_DIR) / "pac").string() + "' create";
  for (const std::string& a : args) cmd += " '" + a + "'";
  ASSERT_EQ(std::system((cmd + " >/dev/null").c_str()), 0);
  for (const char* n : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat"}) fs::remove(game / n);
  std::vector<uint8_t> pac = Bytes("data.pac");
  pac.resize(pac.size() / 2);
  Put("data.pac", pac);
  kivtest::WriteFileText(game / "data" / "archive.dat", "data");
  ostreltest::Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("data.pac"), std::string::npos) << r.err;
  EXPECT_EQ(LinesStarting(r.err, "Ostrel: Script.src: ").size(), 1u) << r.err;
}

// run-game.sh with a folder that does not exist says so and fails.
TEST_F(DesktopRun, run_game_names_a_missing_folder) {
  const std::string missing = (dir.path() / "no-such-game").string();
  const std::string cmd = "bash '" + std::string(KIV_SOURCE_DIR) + "/tools/run-game.sh' '" + missing + "' 2>'" +
                          (dir.path() / "err.txt").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::vector<uint8_t> err = kivtest::ReadFileBytes(dir.path() / "err.txt");
  EXPECT_NE(std::string(err.begin(), err.end()).find(missing + ": no such folder"), std::string::npos);
}

// run-game.sh runs a game as itself: a game without a version file is named after its folder
// (not after the demo), and a folder the user cannot write to runs from a run folder of its own,
// its saves kept in the documents folder and the game folder left as it was.
TEST_F(DesktopRun, run_game_runs_any_game_as_itself) {
  GoodGame();
  fs::remove(game / "Ostrel");
  fs::remove(game / "dll");
  fs::remove(game / "Ostrel.version");
  const std::string script = std::string(KIV_SOURCE_DIR) + "/tools/run-game.sh";
  const std::map<std::string, std::string> env = {{"KIV_ANSWERS", "no"},
                                                  {"RUN_GAME_BIN", KIV_BIN_DIR},
                                                  {"XDG_CACHE_HOME", (dir.path() / "cache").string()}};
  // Writable: the version file written beside the game names it.
  ostreltest::Outcome r = ostreltest::RunProgram("/bin/bash", dir.path(), env, {script, game.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> v = Bytes("Ostrel.version");
  EXPECT_NE(std::string(v.begin(), v.end()).find("\nProductName=game\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(game / "save" / "system.dat"));

  // Read-only: nothing is written into the folder; the saves go to <documents>/<company>/<product>.
  fs::remove_all(game / "save");
  fs::remove(game / "Ostrel");
  fs::remove(game / "dll");
  fs::remove(game / "Ostrel.version");
  fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  r = ostreltest::RunProgram("/bin/bash", dir.path(), env, {script, game.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(game / "save"));
  EXPECT_FALSE(fs::exists(game / "Ostrel.version"));
  EXPECT_TRUE(fs::exists(dir.path() / "home" / "Ostrel" / "game" / "save" / "system.dat"));
  // A second run finds its saves again (the run folder is made afresh).
  r = ostreltest::RunProgram("/bin/bash", dir.path(), env, {script, game.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  fs::permissions(game, fs::perms::owner_write, fs::perm_options::add);
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "cache")) {
    if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// The terminal hears only what the player needs: a picture the script asks for twice and cannot
// have is named once; a sound that plays from its WAV file leaves no Ogg failure in the report;
// the sound system's own complaints about a missing sound card stay out.
TEST_F(DesktopRun, the_terminal_and_the_report_tell_only_the_truth) {
  fs::copy_file(fs::path(KIV_BIN_DIR) / "DEMO_TICK.wav", game / "TICK.wav");
  Script(".stamp 7\n.file TICK\n.file NOPE\n"
         "  se_play_ex -1, file:TICK, 0, 0, 0\n"
         "  sp_create 0, file:NOPE, 0, 0, 100, 100\n"
         "  sp_create 1, file:NOPE, 0, 0, 100, 100\n"
         "  wait_frame\n  wait_frame\n  end\n");
  ostreltest::Outcome r = ostreltest::RunProgram(
      game / "Ostrel", dir.path(),
      {{"KIV_ANSWERS", "no"}, {"KIV_DEBUG", "1"}, {"KIV_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "alsa"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LinesStarting(r.err, "Ostrel: picture NOPE: not found").size(), 1u) << r.err;
  EXPECT_TRUE(LinesStarting(r.err, "ALSA lib").empty()) << r.err;
  const std::vector<uint8_t> log = kivtest::ReadFileBytes(game / "_KIV_DEBUG_REPORT_" / "log.txt");
  const std::string report(log.begin(), log.end());
  const std::vector<uint8_t> sys = kivtest::ReadFileBytes(game / "_KIV_DEBUG_REPORT_" / "system.txt");
  EXPECT_NE(std::string(sys.begin(), sys.end()).find("sprite load error [NOPE]"), std::string::npos);
  EXPECT_EQ(report.find("Ogg File Open Error"), std::string::npos) << report;
}

// The last instruction lost its operands: the script stops on "operand past the end of the code";
// the player is shown that line in a box and the program ends with status 1 instead of idling.
TEST_F(DesktopRun, a_script_stopping_on_an_error_shows_it_and_exits_1) {
  Script(".stamp 7\n  wait_frame\n  wait_frame\n  mov r0, #1234\n");
  std::vector<uint8_t> b = Bytes("Script.src");
  b.resize(b.size() - 8);
  Put("Script.src", b);
  ostreltest::Outcome r = Start();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("operand past the end of the code"), std::string::npos) << r.err;
  EXPECT_EQ(LinesStarting(r.err, "[message box] スクリプトエラー: ").size(), 1u) << r.err;
  EXPECT_EQ(LinesStarting(r.err, "Ostrel: Script.src: the script stopped").size(), 1u) << r.err;
  // The system data were written at the end as after a normal end.
  EXPECT_TRUE(fs::exists(game / "save" / "system.dat"));
}

// A normal run of the demo (its own scripted input) and of the counting game: nothing on stderr.
TEST_F(DesktopRun, the_demo_and_the_counting_game_leave_stderr_empty) {
  const fs::path bin = KIV_BIN_DIR;
  for (const char* name : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat", "TITLE_BG.png", "PARK_BG.png",
                           "MINA.png", "MINA_SIT.png", "DEMO_BGM.wav", "BUTTON.png", "CHOICE.png", "PANEL.png", "DEMO_TICK.wav", "VO_MINA_01.wav",
                           "VO_MINA_02.wav", "VO_MINA_03.wav", "VO_MINA_04.wav"})
    fs::copy_file(bin / name, game / name, fs::copy_options::overwrite_existing);
  const std::vector<uint8_t> input = kivtest::ReadFileBytes(fs::path(KIV_SOURCE_DIR) / "tools/demogame/autoplay.txt");
  kivtest::WriteFileText(dir.path() / "autoplay.txt", std::string(input.begin(), input.end()));
  ostreltest::Outcome demo = ostreltest::RunProgram(
      game / "Ostrel", dir.path(),
      {{"KIV_ANSWERS", "no"}, {"KIV_MAX_FRAMES", "1400"}, {"KIV_INPUT", (dir.path() / "autoplay.txt").string()}});
  EXPECT_EQ(demo.exitCode, 0);
  EXPECT_EQ(demo.err, "");

  // The counting game as the build leaves it, copied whole (its archive list included); its
  // first-start question takes its default and is written to stdout.
  const fs::path counter = dir.path() / "counter";
  fs::copy(bin / "counter", counter, fs::copy_options::recursive);
  fs::create_symlink(bin / "Ostrel", counter / "Ostrel");
  fs::create_directory_symlink(bin / "dll", counter / "dll");
  fs::copy_file(bin / "Ostrel.version", counter / "Ostrel.version");
  ostreltest::Outcome count =
      ostreltest::RunProgram(counter / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "3000"}});  // no answers: defaults
  EXPECT_EQ(count.exitCode, 0);
  EXPECT_EQ(count.err, "");
  EXPECT_TRUE(fs::exists(counter / "save" / "system.dat"));
}

}  // namespace

namespace {

// A second start of a running game says so on stderr and in the running game's debug report,
// and ends with status 1; the first game plays on.
TEST_F(DesktopRun, a_second_start_says_the_game_is_already_running) {
  Script(".stamp 7\nloop:\n  wait_frame\n  jmp @loop\n");
  const std::map<std::string, std::string> env = {
      {"KIV_ANSWERS", "no"}, {"KIV_CLOCK", "real"}, {"KIV_MAX_FRAMES", "100000"}, {"KIV_DEBUG", "1"}};
  ostreltest::Started first = ostreltest::StartProgram(game / "Ostrel", dir.path(), env, {}, "first.txt");
  const fs::path report = game / "_KIV_DEBUG_REPORT_" / "log.txt";
  for (int i = 0; i < 2000 && !fs::exists(game / "save" / "system.dat"); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(report));
  ostreltest::Outcome second = ostreltest::RunProgram(game / "Ostrel", dir.path(), env);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(LinesStarting(second.err, "Ostrel: Desk is already running").size(), 1u) << second.err;
  kill(first.pid, SIGTERM);
  ostreltest::Outcome one = ostreltest::WaitProgram(first);
  EXPECT_EQ(one.exitCode, 0) << one.err;
  const std::vector<uint8_t> log = kivtest::ReadFileBytes(report);
  EXPECT_NE(std::string(log.begin(), log.end()).find("Desk is already running"), std::string::npos);
}

}  // namespace

namespace {

// KIV_ANSWERS is one list in order: the program's first-start question takes "no", the text
// dialog of the script then takes "abc" (the library does not start the list again).
TEST_F(DesktopRun, the_answer_list_runs_on_from_the_programs_questions_to_the_dialogs) {
  Script(".stamp 7\n  edit sv:0, \"name\", \"\", 20 -> r1\n  text_file_save \"out.txt\", sv:0\n  end\n");
  ostreltest::Outcome r =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_ANSWERS", "no,text:abc"}, {"KIV_MAX_FRAMES", "50"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> out = kivtest::ReadFileBytes(game / "out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc") << r.err;
}

}  // namespace

namespace {

// A termination signal sent during start-up (here: at once, held by the starter's signal mask as
// the program holds it through its own start-up) ends the game in order as soon as the frame
// loop runs: exit 0, the system data written whole, no frame long after the start.
TEST_F(DesktopRun, a_signal_during_start_up_ends_the_game_in_order) {
  Script(".stamp 7\nloop:\n  wait_frame\n  jmp @loop\n");
  // A first run makes the system files; each signal run must leave them whole (it may end before
  // the engine has read them, or after it has written them again).
  ASSERT_EQ(ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_ANSWERS", "no"}, {"KIV_MAX_FRAMES", "5"}}).exitCode, 0);
  const auto systemSize = fs::file_size(game / "save" / "system.dat");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove_all(dump);
    fs::create_directories(dump);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, sig);
    ostreltest::Started st = ostreltest::StartProgram(
        game / "Ostrel", dir.path(),
        {{"KIV_ANSWERS", "no"}, {"KIV_MAX_FRAMES", "3000"}, {"KIV_RENDERER", "soft"}, {"KIV_DUMP", dump.string()},
         {"KIV_DUMP_FRAMES", "600"}},
        {}, "stderr.txt", &held);
    kill(st.pid, sig);
    ostreltest::Outcome r = ostreltest::WaitProgram(st);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(dump / "frame000600.png"));
    ASSERT_TRUE(fs::exists(game / "save" / "system.dat"));
    EXPECT_EQ(fs::file_size(game / "save" / "system.dat"), systemSize);
    for (const auto& e : fs::directory_iterator(game / "save"))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

}  // namespace

namespace {

// Relative paths in KIV_INPUT, KIV_DUMP and KIV_AUDIO=wav: mean the folder the program was
// started from, not the game folder it works in.
TEST_F(DesktopRun, relative_paths_in_the_environment_mean_the_start_folder) {
  Script(".stamp 7\nloop:\n  wait_frame\n  jmp @loop\n");
  const fs::path start = dir.path() / "start";
  fs::create_directories(start / "frames");
  kivtest::WriteFileText(start / "input.txt", "frame 5 close\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(start.c_str()), 0);
  ostreltest::Started st = ostreltest::StartProgram(
      game / "Ostrel", dir.path(),
      {{"KIV_ANSWERS", "no,yes"}, {"KIV_MAX_FRAMES", "300"}, {"KIV_RENDERER", "soft"}, {"KIV_INPUT", "input.txt"},
       {"KIV_DUMP", "frames"}, {"KIV_DUMP_FRAMES", "2,200"}, {"KIV_AUDIO", "wav:out.wav"}});
  ASSERT_EQ(chdir(cwd), 0);
  ostreltest::Outcome r = ostreltest::WaitProgram(st);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(start / "frames" / "frame000002.png")) << r.err;
  EXPECT_FALSE(fs::exists(start / "frames" / "frame000200.png"));  // the scripted close ended it
  EXPECT_TRUE(fs::exists(start / "out.wav")) << r.err;
}

}  // namespace
