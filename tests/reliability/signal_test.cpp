// Termination signals: SIGTERM, SIGINT and SIGHUP end the game in order (the end procedure
// writes the system files, exit code 0); the handler only notes the first signal, a second one
// takes the default action at once, and a signal the starter ignores stays ignored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime/core_record.h"
#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

namespace rel = reliability;

TEST(Signals, each_termination_signal_ends_the_game_in_order) {
  kivtest::TempDir dir;
  rel::Game g;
  std::string err;
  ASSERT_TRUE(rel::MakeFixtureGame(KIV_BIN_DIR, dir.path() / "game", &g, &err)) << err;
  int starts = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::filesystem::path dump = dir.path() / ("dump" + std::to_string(sig));
    std::filesystem::create_directories(dump);
    rel::Env env = rel::RunEnv(dir.path(), {{"KIV_ANSWERS", "no"}, {"KIV_DUMP", dump.string()},
                                            {"KIV_DUMP_FRAMES", "3"}});
    rel::Process p = rel::Spawn(g.program(), {}, env, dir.path() / "stderr.txt");
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(rel::WaitForFile(p, dump / "frame000003.png", 60000)) << rel::ReadText(dir.path() / "stderr.txt");
    kill(p.pid, sig);
    const rel::Exit e = rel::WaitExit(p, 60000, rel::Clock::now());
    ASSERT_TRUE(e.exited) << rel::Describe(e);
    EXPECT_EQ(e.code, 0) << rel::ReadText(dir.path() / "stderr.txt");
    // The run's start count reached system.dat.
    EXPECT_EQ(rel::SystemCell(rel::ReadBytes(g.save() / "system.dat"), 0), ++starts);
    EXPECT_EQ(rel::ReadBytes(g.save() / "config.dat").size(), 36u);
  }
}

// Signals sent right after the start: the program holds them blocked from before the start-up code
// of its libraries and its own, so each probe ends the game in order (exit code 0), however early
// it lands. A probe waits until the system's loader starts the libraries' start-up code
// (LD_DEBUG=libs names each library as it calls its initialiser), then sends SIGTERM after a
// pause that grows from probe to probe, across the libraries' start-up, the program's static
// objects and main up to the frame loop.
TEST(Signals, a_signal_in_the_first_moments_after_the_start_waits_for_the_frame_loop) {
  kivtest::TempDir dir;
  rel::Game g;
  std::string err;
  ASSERT_TRUE(rel::MakeFixtureGame(KIV_BIN_DIR, dir.path() / "game", &g, &err)) << err;
  const rel::Env env = rel::RunEnv(dir.path(), {{"KIV_ANSWERS", "no"}, {"KIV_CLOCK", "manual"},
                                                {"KIV_MAX_FRAMES", "600"}, {"LD_DEBUG", "libs"}});
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = g.program().string();
  char* argv[] = {program.data(), nullptr};
  int killed = 0;
  for (int probe = 0; probe < 24; ++probe) {
    SCOPED_TRACE("probe " + std::to_string(probe));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    rel::Process p;
    p.started = rel::Clock::now();
    const int spawned = posix_spawn(&p.pid, argv[0], &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    ASSERT_EQ(spawned, 0);
    std::string text;
    char buf[4096];
    while (text.find("calling init:") == std::string::npos) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    // Densely over the first moments, then by 2 ms steps.
    std::this_thread::sleep_for(std::chrono::microseconds(probe < 16 ? probe * 100 : (probe - 15) * 2000));
    kill(p.pid, SIGTERM);
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    const rel::Exit e = rel::WaitExit(p, 60000, p.started);
    if (!e.exited) ++killed;
    EXPECT_TRUE(e.exited && e.code == 0)
        << rel::Describe(e) << "\n" << text.substr(text.size() - std::min<size_t>(text.size(), 2000));
  }
  EXPECT_EQ(killed, 0);
}

TEST(Signals, a_second_signal_ends_at_once_and_an_ignored_one_stays_ignored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    KivSignalsInstall();
    raise(SIGHUP);
    if (KivSignalTaken() != 0) _exit(10);
    raise(SIGINT);
    if (KivSignalTaken() != SIGINT) _exit(11);
    if (KivSignalTaken() != 0) _exit(12);  // served once
    raise(SIGTERM);                         // the second signal
    _exit(13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(Signals, handlers_found_before_come_back_after_the_run) {
  struct sigaction mine {}, seen {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGTERM, &mine, &old), 0);
  KivSignalsInstall();
  sigaction(SIGTERM, nullptr, &seen);
  EXPECT_NE(seen.sa_handler, mine.sa_handler);
  KivSignalsRestore();
  sigaction(SIGTERM, nullptr, &seen);
  EXPECT_EQ(seen.sa_handler, mine.sa_handler);
  sigaction(SIGTERM, &old, nullptr);
}

}  // namespace
