// A whole headless run in debug mode leaves its traces in the debug report
// folder: log.txt, the text-log windows' files and setting.ini placements.
// Each run is a child process, so the library starts from nothing every time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kiv/runtime/file_internal.h"
#include "kiv.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  auto bytes = kivtest::ReadFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

int Start() {
  KivDebugPrintf(16, nullptr, "start %d", 1);
  KivErrorLogPrintf("error line %d", 2);
  return 1;
}

// Runs the library in a child: base folder `base`, debug mode from
// `paramDebug` (and the environment), one program window "output", one leaked
// block when `leak`. Returns the child's exit status.
int RunChild(const std::string& base, int paramDebug, bool leak) {
  pid_t pid = fork();
  if (pid == 0) {
    KivSystemPathSetBase(base.c_str());
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.debugMode = paramDebug;
    p.startFunction = &Start;
    if (!KivInit(&p)) _exit(10);
    KivDebugWindowCreate(16, "output", 1);
    if (leak) KivMemoryAlloc(16, 0);
    KivRun();
    KivUninit();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class KivDebugOutRun : public ::testing::Test {
 protected:
  kivtest::ScopedEnv host_{"KIV_HOST", "headless"};
  kivtest::ScopedEnv clock_{"KIV_CLOCK", "manual"};
  kivtest::ScopedEnv frames_{"KIV_MAX_FRAMES", "3"};
  kivtest::ScopedEnv audio_{"KIV_AUDIO", "null"};
  kivtest::TempDir dir_;
  fs::path Report(const std::string& name) { return dir_.path() / "_KIV_DEBUG_REPORT_" / name; }
};

TEST_F(KivDebugOutRun, DebugEnvironmentWritesTheReportFolder) {
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  ASSERT_EQ(RunChild(dir_.str(), 0, true), 0);
  EXPECT_EQ(ReadText(Report("output.txt")), "start 1\r\n");
  EXPECT_TRUE(fs::exists(Report("system.txt")));
  std::string log = ReadText(Report("log.txt"));
  EXPECT_NE(log.find("error line 2\r\n"), std::string::npos) << log;
  // "メモリの解放忘れが 1 個あります": the one block leaked is reported as 1 (the file is UTF-8).
  EXPECT_NE(log.find("解放忘れが 1 個"), std::string::npos) << log;
  std::string ini = ReadText(dir_.path() / "setting.ini");
  EXPECT_NE(ini.find("[DebugWindow]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[output]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[system]"), std::string::npos) << ini;
}

TEST_F(KivDebugOutRun, NoTracesOutsideDebugMode) {
  kivtest::ScopedEnv debug("KIV_DEBUG", nullptr);
  ASSERT_EQ(RunChild(dir_.str(), 0, false), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "_KIV_DEBUG_REPORT_"));
  EXPECT_FALSE(fs::exists(dir_.path() / "setting.ini"));
}

}  // namespace
