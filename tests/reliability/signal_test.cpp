// Termination signals: SIGTERM, SIGINT and SIGHUP end the game in order (the end procedure
// writes the system files, exit code 0); the handler only notes the first signal, a second one
// takes the default action at once, and a signal the starter ignores stays ignored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
