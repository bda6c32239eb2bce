// Starts the built program headless (manual clock, dummy SDL drivers) in a game folder and waits
// for its end: exit code and stderr. Shared by the whole-program tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ostreltest {

struct Outcome {
  int exitCode = -1;
  std::string err;
  std::string out;  // stdout: the transcript of answered message boxes
};

struct Started {
  pid_t pid = -1;
  std::string errPath;
  std::string outPath;
};

// Starts the program without waiting. program: its path as started; scratch: a folder for home,
// runtime folder and the captured stderr (errName names that file); extra: variables set over the
// defaults.
inline Started StartProgram(const std::filesystem::path& program, const std::filesystem::path& scratch,
                            const std::map<std::string, std::string>& extra = {},
                            const std::vector<std::string>& args = {},
                            const char* errName = "stderr.txt", const sigset_t* blocked = nullptr) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos || kv.rfind("KIV_", 0) == 0 || kv.rfind("OSTREL_", 0) == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["KIV_HOST"] = "headless";
  env["KIV_CLOCK"] = "manual";
  env["KIV_MAX_FRAMES"] = "2000";
  env["SDL_AUDIODRIVER"] = "dummy";
  env["SDL_VIDEODRIVER"] = "dummy";
  env["HOME"] = (scratch / "home").string();
  env["XDG_CONFIG_HOME"] = (scratch / "home" / ".config").string();
  env["XDG_RUNTIME_DIR"] = (scratch / "run").string();
  for (auto& [k, v] : extra) env[k] = v;
  std::filesystem::create_directories(scratch / "home");
  std::filesystem::create_directories(scratch / "run");
  std::vector<std::string> envs;
  for (auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = {program.string()};
  for (auto& a : args) argStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  Started st;
  st.errPath = (scratch / errName).string();
  st.outPath = st.errPath + ".out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, st.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, st.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // `blocked`: the program starts with these signals blocked (one sent at once then waits for
  // the program to take it, as one sent during its start-up does).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (blocked) {
    posix_spawnattr_setsigmask(&attr, blocked);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  }
  int rc = posix_spawn(&st.pid, argStore[0].c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "spawn failed: " << std::strerror(rc);
    st.pid = -1;
  }
  return st;
}

// Waits for a started program's end: exit code (-1 when killed) and stderr.
inline Outcome WaitProgram(const Started& st) {
  Outcome r;
  if (st.pid < 0) return r;
  // A safety bound only (200 s: whole programs under the thread sanitizer are slow): a hung
  // program fails the case instead of the whole suite.
  int status = 0;
  for (int i = 0; i < 20000; ++i) {
    if (waitpid(st.pid, &status, WNOHANG) == st.pid) break;
    if (i == 19999) {
      kill(st.pid, SIGKILL);
      waitpid(st.pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    usleep(10000);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (auto [path, text] : {std::pair{&st.errPath, &r.err}, std::pair{&st.outPath, &r.out}}) {
    std::ifstream in(*path);
    std::stringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
  }
  return r;
}

inline Outcome RunProgram(const std::filesystem::path& program, const std::filesystem::path& scratch,
                          const std::map<std::string, std::string>& extra = {},
                          const std::vector<std::string>& args = {}) {
  return WaitProgram(StartProgram(program, scratch, extra, args));
}

}  // namespace ostreltest
