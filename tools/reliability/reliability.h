// Reliability runs of the built program: start and stop cycles, kills during writes and failing
// allocations. Shared by the `reliability` tool (any number of runs, figures on stdout) and the
// tests (a fixed number of runs). Each run returns its failures as text; none means it passed.
//
// The games: the counting game of the build (bin/counter/), a fixture game assembled here that
// counts its starts in system memory cell 0, ends at a click, and marks cell 3 should anything
// run after its end, and a scene game for the allocation sweep (SceneSource). All play headless;
// their saves and settings stay in the scratch folder, and their single-instance lock is held on
// the save folder itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::string>;

inline double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---- files ------------------------------------------------------------------------------------

inline std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string ReadText(const fs::path& p) {
  std::vector<uint8_t> b = ReadBytes(p);
  return std::string(b.begin(), b.end());
}
inline bool WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// system.dat: version, stamp, system block, sound block, then system memory.
constexpr size_t kSystemMemoryAt = 2 + 816 + 2952;
// The two bit sets after system memory: a size word and at least one byte each.
constexpr size_t kSystemDatMinBytes = kSystemMemoryAt + 4096 + 2 * (4 + 1);
inline int32_t SystemCell(const std::vector<uint8_t>& sys, int k) {
  const size_t at = kSystemMemoryAt + 4 * size_t(k);
  if (sys.size() < at + 4) return INT32_MIN;
  return int32_t(uint32_t(sys[at]) | uint32_t(sys[at + 1]) << 8 | uint32_t(sys[at + 2]) << 16 |
                 uint32_t(sys[at + 3]) << 24);
}

// Files named like the atomic writer's temporary files ("NAME.tmpPID_N").
inline std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.find(".tmp") != std::string::npos && n.find('_') != std::string::npos) found.push_back(n);
  }
  return found;
}

// The game's lock on its save folder can be taken (no program holds it), and no lock file was
// left in the run folder.
inline bool LocksFree(const fs::path& saveFolder, const fs::path& runFolder, std::string* held) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(runFolder, ec)) {
    if (e.path().extension() != ".lock") continue;
    *held = e.path().filename().string() + " (a lock file left)";
    return false;
  }
  const int fd = ::open(saveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  if (!free) *held = "on " + saveFolder.string();
  return free;
}

// ---- processes --------------------------------------------------------------------------------

struct Process {
  pid_t pid = -1;
  Clock::time_point started;
};

struct Exit {
  bool exited = false;   // ended by itself (not by a signal)
  int code = -1;
  int signal = 0;
  bool overLimit = false;  // did not end within the limit (then killed)
  double ms = 0;           // from the start (or from `since`) to the end
};

// The environment of a program run: the caller's, without the engine's own variables, plus
// the headless defaults and `extra` (an empty value removes the variable).
inline Env RunEnv(const fs::path& scratch, const Env& extra) {
  Env env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq == std::string::npos || kv.rfind("KIV_", 0) == 0 || kv.rfind("OSTREL_", 0) == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["KIV_HOST"] = "headless";
  env["KIV_AUDIO"] = "null";
  env["SDL_AUDIODRIVER"] = "dummy";
  env["SDL_VIDEODRIVER"] = "dummy";
  env["HOME"] = (scratch / "home").string();
  env["XDG_CONFIG_HOME"] = (scratch / "home" / ".config").string();
  env["XDG_RUNTIME_DIR"] = (scratch / "run").string();
  for (const auto& [k, v] : extra) {
    if (v.empty()) env.erase(k);
    else env[k] = v;
  }
  fs::create_directories(scratch / "home");
  fs::create_directories(scratch / "run");
  return env;
}

inline Process Spawn(const fs::path& program, const std::vector<std::string>& args, const Env& env,
                     const fs::path& errPath) {
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = {program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Process p;
  p.started = Clock::now();
  if (posix_spawn(&p.pid, argStore[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return p;
}

// Waits for the end, at most `limitMs` from `since`; past it the program is killed.
inline Exit WaitExit(const Process& p, double limitMs, Clock::time_point since) {
  Exit r;
  if (p.pid < 0) return r;
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(p.pid, &status, WNOHANG);
    if (w == p.pid) break;
    if (w < 0) return r;
    if (MsSince(since) > limitMs) {
      r.overLimit = true;
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  r.ms = MsSince(since);
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

// Waits until `file` exists while the program runs; false when it ended first or time ran out.
inline bool WaitForFile(const Process& p, const fs::path& file, double limitMs) {
  while (MsSince(p.started) < limitMs) {
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    siginfo_t info{};
    if (waitid(P_PID, idtype_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p.pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

inline std::string Describe(const Exit& e) {
  std::ostringstream s;
  if (e.overLimit) s << "did not end within the limit (" << e.ms << " ms)";
  else if (e.exited) s << "exit code " << e.code;
  else s << "ended by signal " << e.signal;
  return s.str();
}

// ---- games ------------------------------------------------------------------------------------

// The fixture game's script (the fixture assembler's text).
inline const char* FixtureSource() {
  return R"(; Counts its starts in system memory cell 0, then waits for a click and ends.
.stamp 0x50A40001
  mov r0, #0
  mov r3, #3
  add s[r0], #1
wait_click:
  wait_sync_begin
  wait 1000, 1
  wait_sync_get_time -> r2
  lt r2, #950             ; a click ended the wait early
  jz @wait_click, r2
  end
  mov s[r3], #1           ; never: the script has ended
  ret
)";
}

struct Game {
  std::string name;
  fs::path folder;
  fs::path program() const { return folder / "Ostrel"; }
  fs::path save() const { return folder / "save"; }
};

inline bool LinkProgram(const fs::path& binDir, const fs::path& folder, std::string* err) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::remove(folder / "Ostrel", ec);
  fs::remove(folder / "dll", ec);
  fs::create_symlink(binDir / "Ostrel", folder / "Ostrel", ec);
  if (!ec) fs::create_directory_symlink(binDir / "dll", folder / "dll", ec);
  if (ec) *err = "cannot link the program into " + folder.string() + ": " + ec.message();
  return !ec;
}

// The counting game of the build (its script, tick and closing movie), copied into `folder`.
inline bool MakeCounterGame(const fs::path& binDir, const fs::path& folder, Game* g, std::string* err) {
  if (!LinkProgram(binDir, folder, err)) return false;
  for (const char* name : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat", "DEMO_TICK.wav",
                           "closing.mpg", "../Ostrel.version"}) {
    std::error_code ec;
    const fs::path from = binDir / "counter" / name;
    fs::copy_file(from, folder / from.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *err = std::string("counting game: ") + name + ": " + ec.message();
      return false;
    }
  }
  fs::create_directories(folder / "data");
  WriteText(folder / "data" / "archive.dat", "data");
  *g = Game{"counter", folder};
  return true;
}

// A game assembled from `source` into `folder` with the build's assembler, with its version file
// (`product` as the product name) and an empty archive list.
inline bool AssembleGame(const fs::path& binDir, const fs::path& folder, const char* source, const char* product,
                         std::string* err) {
  if (!LinkProgram(binDir, folder, err)) return false;
  WriteText(folder / "game.asm", source);
  Process p = Spawn(binDir / "advasm", {(folder / "game.asm").string(), "-o", folder.string()},
                    RunEnv(folder / "scratch", {}), folder / "advasm.txt");
  Exit e = WaitExit(p, 60000, p.started);
  if (!e.exited || e.code != 0) {
    *err = "advasm: " + Describe(e) + ": " + ReadText(folder / "advasm.txt");
    return false;
  }
  WriteText(folder / "Ostrel.version", std::string("CompanyName=Reliability/Soak\nProductName=") + product +
                                           "\nOriginalFilename=Ostrel\nComments= VGA\n");
  fs::create_directories(folder / "data");
  WriteText(folder / "data" / "archive.dat", "data");
  return true;
}

// The fixture game, assembled into `folder` with the build's assembler.
inline bool MakeFixtureGame(const fs::path& binDir, const fs::path& folder, Game* g, std::string* err) {
  if (!AssembleGame(binDir, folder, FixtureSource(), "Soak Fixture", err)) return false;
  *g = Game{"fixture", folder};
  return true;
}

// A whole scene in the first frames, filling the engine's own buffers: message window and
// back-log with a back-log snapshot for each of forty messages, a sprite layer, favourites and
// their list file, a dictionary sorted with its flags file, a save with its thumbnail, its load,
// and a jump back to a snapshot of the back-log. The failing-allocation sweep runs it.
inline const char* SceneSource() {
  return R"(
.stamp 0x50A40002
  mov r0, #0
  text_init 24, 100, 560, 800, 120, 100, 530, 0
  history_init 0, 0, 0, 30, 0, 0, 8, 0xFFFFFF, 0xFFFF00
  history_enable_jump_button 1, 1000, 0
  sp_create 5, file:#FFFFFF00, 80, 0, 16, 16
  favsetmax 10
  fav_file_init "fav.txt"
  favadd -1, "ミナ", "vo01", "<c1>テキスト</c>" -> r1
  favsave
  tips_csv_read file:TIPS.CSV, "tips.flg" -> r1
  tips_csv_sort
  tips_acc_save
  mov r1, #0
messages:
  add r1, #1
  mov r2, r1
  lt r2, #40
  jz @told, r2
  set_history_point
  set_history none, "ミナ", "古いメッセージ"
  jmp @messages
told:
  mov r3, t[r0+0]         ; 1 once back from the back-log jump
  jz @first, r3
  text none, "ミナ", "最後のメッセージ", 0
  end
first:
  save_point 0
  save_set_thumbnail_size 32, 18
  save 3, 1
  mov r3, t[r0+1]         ; 1 once loaded
  jz @load, r3
  mov t[r0+0], #1
  history_load 20 -> r5
  end
load:
  mov t[r0+1], #1
  load 3
  end
)";
}

inline bool MakeSceneGame(const fs::path& binDir, const fs::path& folder, Game* g, std::string* err) {
  if (!AssembleGame(binDir, folder, SceneSource(), "Scene Fixture", err)) return false;
  WriteText(folder / "data" / "TIPS.CSV", "a,\x82\xa9,x,y\r\nb,\x82\xa0,x,y\r\nc,\x82\xa9,x,y\r\n");
  *g = Game{"scene", folder};
  return true;
}

// A copy of any game folder (its script, tables, data and version file) in `folder`, with the
// program linked in; the original is left alone.
inline bool CopyGame(const fs::path& binDir, const fs::path& source, const fs::path& folder, Game* g,
                     std::string* err) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  for (const auto& e : fs::directory_iterator(source, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "Ostrel" || name == "dll" || name == "save" || name == "_KIV_DEBUG_REPORT_") continue;
    fs::copy(e.path(), folder / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      *err = "cannot copy " + e.path().string() + ": " + ec.message();
      return false;
    }
  }
  if (ec) {
    *err = "cannot read " + source.string() + ": " + ec.message();
    return false;
  }
  if (!LinkProgram(binDir, folder, err)) return false;
  if (!fs::exists(folder / "Ostrel.version")) fs::copy_file(binDir / "Ostrel.version", folder / "Ostrel.version", ec);
  *g = Game{source.filename().string(), folder};
  return true;
}

// ---- start and stop cycles ----------------------------------------------------------------------

enum class Ending { Script, FrameLimit, Close, Signal };
inline const char* EndingName(Ending e) {
  switch (e) {
    case Ending::Script: return "script";
    case Ending::FrameLimit: return "frame limit";
    case Ending::Close: return "close request";
    case Ending::Signal: return "SIGTERM";
  }
  return "?";
}

struct SoakState {
  fs::path scratch;
  Game counter, fixture;
  int fixtureStarts = 0;      // fixture runs so far (its cell 0 must follow)
  int32_t counterFrames = -1;  // the counting game's frame count (cell 1) after its last run
  double limitMs = 20000;     // each run's bound
  double slowestMs = 0;       // slowest end (from the start, or from the signal)
  double totalMs = 0;
  int cycles = 0;
  double slowestByEnding[4] = {0, 0, 0, 0};  // the same per way of ending
};

inline bool SoakSetUp(const fs::path& binDir, const fs::path& scratch, SoakState* st, std::string* err) {
  st->scratch = scratch;
  fs::create_directories(scratch);
  WriteText(scratch / "click.txt", "frame 3 click left\n");
  WriteText(scratch / "close.txt", "frame 3 close\n");
  return MakeCounterGame(binDir, scratch / "counter", &st->counter, err) &&
         MakeFixtureGame(binDir, scratch / "fixture", &st->fixture, err);
}

// Cycle i: the counting game and the fixture game in turn, each through the four endings in
// turn. Each run must end in order within the limit (exit code 0), free the lock, leave no
// temporary file and no live block (the debug-mode leak report), and the next start must read
// what it wrote.
inline std::vector<std::string> SoakCycle(SoakState* st, int i) {
  std::vector<std::string> fail;
  const bool fixture = i % 2 == 1;
  const Game& g = fixture ? st->fixture : st->counter;
  const Ending ending = Ending((i / 2) % 4);
  const std::string what = "cycle " + std::to_string(i) + " (" + g.name + ", " + EndingName(ending) + "): ";
  const bool firstRun = !fs::exists(g.save() / "system.dat");
  // The first start asks for full screen (answered no); a close asks whether to quit (yes).
  std::string answers = firstRun ? "no" : "";
  if (ending == Ending::Close) answers += firstRun ? ",yes" : "yes";
  Env extra = {{"KIV_DEBUG", "1"}, {"KIV_ANSWERS", answers.empty() ? "no" : answers}};
  if (ending != Ending::Signal) extra["KIV_CLOCK"] = "manual";
  if (ending == Ending::Script) extra["KIV_INPUT"] = (st->scratch / "click.txt").string();
  if (ending == Ending::FrameLimit) extra["KIV_MAX_FRAMES"] = "5";
  if (ending == Ending::Close) extra["KIV_INPUT"] = (st->scratch / "close.txt").string();
  const fs::path dump = st->scratch / "dump";
  const fs::path marker = dump / "frame000003.png";
  if (ending == Ending::Signal) {
    // The real clock, so the game is still playing when the signal comes; frame 3 drawn
    // tells that the script runs.
    std::error_code ec;
    fs::remove_all(dump, ec);
    fs::create_directories(dump);
    extra["KIV_DUMP"] = dump.string();
    extra["KIV_DUMP_FRAMES"] = "3";
  }
  const fs::path log = g.folder / "_KIV_DEBUG_REPORT_" / "log.txt";
  std::error_code ec;
  fs::remove(log, ec);
  const fs::path errPath = st->scratch / "stderr.txt";
  Process p = Spawn(g.program(), {}, RunEnv(st->scratch, extra), errPath);
  if (p.pid < 0) return {what + "cannot start the program"};
  Clock::time_point since = p.started;
  if (ending == Ending::Signal) {
    if (!WaitForFile(p, marker, st->limitMs)) fail.push_back(what + "frame 3 was never drawn");
    since = Clock::now();
    kill(p.pid, SIGTERM);
  }
  const Exit e = WaitExit(p, st->limitMs, since);
  st->slowestMs = std::max(st->slowestMs, e.ms);
  st->slowestByEnding[int(ending)] = std::max(st->slowestByEnding[int(ending)], e.ms);
  st->totalMs += MsSince(p.started);
  ++st->cycles;
  if (!e.exited || e.code != 0 || e.overLimit) {
    fail.push_back(what + Describe(e) + "\n" + ReadText(errPath));
    return fail;
  }
  std::string held;
  if (!LocksFree(g.save(), st->scratch / "run", &held)) fail.push_back(what + "the lock " + held + " is still held");
  for (const fs::path& folder : {g.save(), g.folder}) {
    for (const std::string& t : Temporaries(folder)) fail.push_back(what + "temporary file left: " + t);
  }
  if (ReadText(log).find("\x83\x81\x83\x82\x83\x8a\x82\xcc\x89\xf0\x95\xfa\x96\x59\x82\xea") != std::string::npos)
    fail.push_back(what + "blocks left at the end: " + ReadText(log));
  const std::vector<uint8_t> sys = ReadBytes(g.save() / "system.dat");
  if (sys.size() < kSystemDatMinBytes) {
    fail.push_back(what + "system.dat holds " + std::to_string(sys.size()) + " bytes");
    return fail;
  }
  if (ReadBytes(g.save() / "config.dat").size() != 36) fail.push_back(what + "config.dat is not 36 bytes");
  if (fixture) {
    ++st->fixtureStarts;
    if (SystemCell(sys, 0) != st->fixtureStarts)
      fail.push_back(what + "start count " + std::to_string(SystemCell(sys, 0)) + ", not " +
                     std::to_string(st->fixtureStarts) + " (the system data of a run was lost)");
    if (SystemCell(sys, 3) != 0) fail.push_back(what + "an instruction after the script's end ran");
  } else {
    // The counting game counts once per half second from its start (the first count at once), and its
    // script thread counts frames into cell 1 across runs (a close served before the thread's
    // first pass adds none).
    const int32_t count = SystemCell(sys, 0), frames = SystemCell(sys, 1);
    if (ending == Ending::Signal ? (count < 1 || count > 20) : count != 1)
      fail.push_back(what + "the counting game counted " + std::to_string(count));
    if (frames < st->counterFrames)
      fail.push_back(what + "frame count " + std::to_string(frames) + " after " + std::to_string(st->counterFrames) +
                     " (the system data of a run was lost)");
    st->counterFrames = frames;
  }
  return fail;
}

// ---- kills during writes --------------------------------------------------------------------------

struct KillState {
  fs::path scratch;
  Game game;
  std::vector<uint8_t> lastSystem;  // system.dat as the last whole run left it
  double runMs = 20;                // a run's usual length: kills land within it
  double limitMs = 20000;
  std::mt19937 random{12345};
  int torn = 0, killedDuringRun = 0;
  int killedInWrite = 0;  // kills that left a temporary file: they landed inside a write
};

inline Env KillRunEnv(const KillState& st, const Env& more = {}) {
  Env extra = {{"KIV_CLOCK", "manual"}, {"KIV_MAX_FRAMES", "5"}, {"KIV_ANSWERS", "no"}};
  for (const auto& [k, v] : more) extra[k] = v;
  return RunEnv(st.scratch, extra);
}

// One clean run of the fixture game; false with a reason when it did not end in order.
inline bool CleanRun(KillState* st, std::string* why, double* ms = nullptr) {
  Process p = Spawn(st->game.program(), {}, KillRunEnv(*st), st->scratch / "stderr.txt");
  const Exit e = WaitExit(p, st->limitMs, p.started);
  if (ms) *ms = e.ms;
  if (!e.exited || e.code != 0) {
    *why = Describe(e) + "\n" + ReadText(st->scratch / "stderr.txt");
    return false;
  }
  return true;
}

inline bool KillSetUp(const fs::path& binDir, const fs::path& scratch, KillState* st, std::string* err) {
  st->scratch = scratch;
  fs::create_directories(scratch);
  if (!MakeFixtureGame(binDir, scratch / "fixture", &st->game, err)) return false;
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    double ms = 0;
    if (!CleanRun(st, err, &ms)) return false;
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  st->runMs = times[2];
  st->lastSystem = ReadBytes(st->game.save() / "system.dat");
  return true;
}

// Kill i: the fixture game killed with SIGKILL at a random moment of its run (start-up, frames,
// the end's writes of config.dat, system.dat, access.dat). system.dat must then be the old file
// or the new one whole, config.dat whole; the next start must run in order, remove the killed
// run's temporary files and count on from the file it found.
inline std::vector<std::string> KillCycle(KillState* st, int i) {
  std::vector<std::string> fail;
  const std::string what = "kill " + std::to_string(i) + ": ";
  std::uniform_real_distribution<double> at(0.0, st->runMs * 1.2);
  const double delayMs = at(st->random);
  Process p = Spawn(st->game.program(), {}, KillRunEnv(*st), st->scratch / "stderr.txt");
  if (p.pid < 0) return {what + "cannot start the program"};
  while (MsSince(p.started) < delayMs) std::this_thread::sleep_for(std::chrono::microseconds(100));
  kill(p.pid, SIGKILL);
  const Exit e = WaitExit(p, st->limitMs, p.started);
  if (e.signal == SIGKILL) ++st->killedDuringRun;
  if (!Temporaries(st->game.save()).empty()) ++st->killedInWrite;
  const std::vector<uint8_t> sys = ReadBytes(st->game.save() / "system.dat");
  const bool old = sys == st->lastSystem;
  const bool next = sys.size() == st->lastSystem.size() && SystemCell(sys, 0) == SystemCell(st->lastSystem, 0) + 1;
  if (!old && !next) {
    ++st->torn;
    fail.push_back(what + "system.dat is torn (" + std::to_string(sys.size()) + " bytes) after a kill at " +
                   std::to_string(delayMs) + " ms");
  }
  if (ReadBytes(st->game.save() / "config.dat").size() != 36) fail.push_back(what + "config.dat is torn");
  std::string why;
  if (!CleanRun(st, &why)) {
    fail.push_back(what + "the next start failed: " + why);
    return fail;
  }
  for (const std::string& t : Temporaries(st->game.save()))
    fail.push_back(what + "temporary file left after the next start: " + t);
  const std::vector<uint8_t> after = ReadBytes(st->game.save() / "system.dat");
  if (SystemCell(after, 0) != SystemCell(sys, 0) + 1)
    fail.push_back(what + "the next start did not count on from the file it found");
  st->lastSystem = after;
  return fail;
}

// ---- failing allocations --------------------------------------------------------------------------

struct AllocRun {
  bool failed = false;    // the switch hit an allocation (false: the run has fewer)
  std::vector<std::string> faults;
};

// Which allocations the sweep fails: the library's counted heap (KIV_ALLOC_FAIL), or every
// allocation through the program's operator new, the engine's containers and strings on every
// thread (KIV_NEW_FAIL).
enum class AllocSwitch { CountedHeap, OperatorNew };

// The fixture game with its n-th allocation failing: a clean end (exit code 0 or 1, no signal,
// within the limit), whatever it could not do logged.
inline AllocRun AllocFailRun(const Game& g, const fs::path& scratch, uint64_t n, double limitMs = 20000,
                             AllocSwitch which = AllocSwitch::CountedHeap) {
  AllocRun r;
  const std::string what = "allocation " + std::to_string(n) + " failing: ";
  std::error_code ec;
  fs::remove_all(g.save(), ec);
  Env extra = {{"KIV_CLOCK", "manual"}, {"KIV_MAX_FRAMES", "5"}, {"KIV_ANSWERS", "no"},
               {"KIV_INPUT", (scratch / "click.txt").string()},
               {which == AllocSwitch::CountedHeap ? "KIV_ALLOC_FAIL" : "KIV_NEW_FAIL", std::to_string(n)}};
  WriteText(scratch / "click.txt", "frame 3 click left\n");
  const fs::path errPath = scratch / "stderr.txt";
  Process p = Spawn(g.program(), {}, RunEnv(scratch, extra), errPath);
  const Exit e = WaitExit(p, limitMs, p.started);
  const std::string err = ReadText(errPath);
  r.failed = err.find("MemoryAllocFail") != std::string::npos;
  if (!e.exited || e.overLimit || (e.code != 0 && e.code != 1)) r.faults.push_back(what + Describe(e) + "\n" + err);
  return r;
}

}  // namespace reliability
