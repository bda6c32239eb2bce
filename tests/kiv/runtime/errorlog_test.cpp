// The error log and the route of platform-layer lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/report_file.h"
#include "kiv_debug.h"
#include "kiv_errorlog.h"
#include "kiv_memory.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The sink is a plain function pointer that can carry no state, so the text gathers in this
// global, which SetUp empties for each test.
std::string g_debugger;
void Capture(const char* text) { g_debugger += text; }

class KivErrorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    KivSystemPathSetBase(dir_.str().c_str());
    KivDebugTestSetMode(1);
    g_debugger.clear();
    KivDebuggerSetSink(&Capture);
  }
  // Runs for every test, also after a failed ASSERT, so these calls have to cope with a debug
  // system or output that the test never started and with a log it already closed.
  void TearDown() override {
    KivDebugOutputUninit();
    KivDebugSystemEnd();
    KivErrorLogClose();
    KivDebuggerSetSink(nullptr);
    KivDebugTestSetMode(-1);
    KivSystemPathSetBase("");
  }
  // The bytes come back untranslated, so expectations spell out the "\r\n" line ends. The tests
  // close the log before they call this.
  std::string Log() {
    auto bytes = kivtest::ReadFileBytes(dir_.path() / "_KIV_DEBUG_REPORT_" / "log.txt");
    return std::string(bytes.begin(), bytes.end());
  }
  kivtest::TempDir dir_;
};

// A print reports 0 only when debug mode is on and no file is open; with debug off it reports 1
// either way. The text checked at the end is that of the last case, since opening creates the file
// anew.
TEST_F(KivErrorLog, ResultsFollowModeAndFile) {
  struct Case {
    int debug;
    bool open;
    int result;
  } cases[] = {{0, false, 1}, {0, true, 1}, {1, false, 0}, {1, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug " << c.debug << " open " << c.open);
    // Opening happens in debug mode, and only then does the case switch to its own mode; otherwise
    // the previous case's 0 would still be in force here.
    KivDebugTestSetMode(1);
    if (c.open) ASSERT_EQ(KivErrorLogOpen(), 1);
    else KivErrorLogClose();
    KivDebugTestSetMode(c.debug);
    EXPECT_EQ(KivErrorLogPrintf("a %d", 1), c.result);
    EXPECT_EQ(KivErrorLogPrintfBasic("b %d", 2), c.result);
  }
  KivErrorLogClose();
  EXPECT_EQ(Log(), "a 1\r\nb 2\r\n");
}

TEST_F(KivErrorLog, LogIsCreatedAnewAndNeedsABaseFolder) {
  fs::create_directories(dir_.path() / "_KIV_DEBUG_REPORT_");
  kivtest::WriteFileText(dir_.path() / "_KIV_DEBUG_REPORT_" / "log.txt", "old contents\r\n");
  ASSERT_EQ(KivErrorLogOpen(), 1);
  EXPECT_EQ(KivErrorLogIsOpen(), 1);
  KivErrorLogPrintf("%s", "new");
  KivErrorLogClose();
  EXPECT_EQ(KivErrorLogIsOpen(), 0);
  EXPECT_EQ(Log(), "new\r\n");
  KivSystemPathSetBase("");
  EXPECT_EQ(KivErrorLogOpen(), 0);
}

TEST_F(KivErrorLog, LongLinesAndTheAllocationOfPrintf) {
  ASSERT_EQ(KivErrorLogOpen(), 1);
  // Counted after the open, so that only blocks taken by the print itself can change the number.
  int before = KivGetAllocCount();
  std::string big(10000, 'x');
  EXPECT_EQ(KivErrorLogPrintf("%s", big.c_str()), 1);
  EXPECT_EQ(KivGetAllocCount(), before) << "the line's block is given back";
  // The fixed buffer keeps 4095 bytes and never splits a two-byte character.
  std::string sjis = std::string(4094, 'y') + "\x82\xa0" + "zz";
  EXPECT_EQ(KivErrorLogPrintfBasic("%s", sjis.c_str()), 1);
  KivErrorLogClose();
  // The 4094 letters leave one byte of the 4095, too little for the pair 82 A0, so the pair and
  // the "zz" behind it are both dropped.
  std::string expected = big + "\r\n" + std::string(4094, 'y') + "\r\n";
  std::string log = Log();
  EXPECT_EQ(log.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of 14098 bytes.
  EXPECT_TRUE(log == expected);
}

TEST_F(KivErrorLog, PutsWritesTheLastErrorAsText) {
  ASSERT_EQ(KivErrorLogOpen(), 1);
  errno = ENOENT;
  KivErrorLogPuts();
  std::string text = std::strerror(ENOENT);
  // The debugger gets a bare "\n" where the file gets "\r\n". This is checked before the second
  // call because the sink's text only grows.
  EXPECT_EQ(g_debugger, text + "\n");
  errno = EINVAL;
  KivErrorLogPuts();
  KivErrorLogClose();
  EXPECT_EQ(Log(), text + "\r\n" + std::strerror(EINVAL) + "\r\n");
}

TEST_F(KivErrorLog, RepeatedLinesAreCountedAndTheFileStopsAtItsCap) {
  ASSERT_EQ(KivErrorLogOpen(), 1);
  for (int i = 0; i < 100000; ++i) KivErrorLogPrintf("error %d", 7);
  KivErrorLogPrintf("other");
  KivErrorLogPrintf("other");
  KivErrorLogPrintf("error %d", 7);
  KivErrorLogClose();
  // The first of the 100000 equal lines is written and the other 99999 become a count, placed
  // before the next different line. A line that came once gets no count.
  EXPECT_EQ(Log(), "error 7\r\n(the line above 99999 more times)\r\nother\r\n(the line above 1 more time)\r\nerror 7\r\n");

  KivReportFileSetCapForTests(100);
  ASSERT_EQ(KivErrorLogOpen(), 1);
  for (int i = 0; i < 1000; ++i) KivErrorLogPrintf("line %03d", i);
  KivErrorLogClose();
  KivReportFileSetCapForTests(0);
  std::string want;
  for (int i = 0; i < 10; ++i) want += "line 00" + std::to_string(i) + "\r\n";
  want += "report stopped: this file reached its limit of 100 bytes\r\n";
  EXPECT_EQ(Log(), want);
}

TEST_F(KivErrorLog, LinesFromManyThreadsStayWhole) {
  ASSERT_EQ(KivErrorLogOpen(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) KivErrorLogPrintf("thread %d line %03d %s", t, i, "payload");
    });
  for (auto& th : threads) th.join();
  KivErrorLogClose();
  std::string log = Log();
  size_t lines = 0, pos = 0;
  while ((pos = log.find("\r\n", pos)) != std::string::npos) ++lines, pos += 2;
  EXPECT_EQ(lines, 800u);
  EXPECT_EQ(log.size(), 800u * std::strlen("thread 0 line 000 payload\r\n"));
}

TEST_F(KivErrorLog, PlatformLinesReachTheLogAndSystemWindow) {
  ASSERT_EQ(KivErrorLogOpen(), 1);
  ASSERT_EQ(KivDebugSystemInit(), 1);
  KivDebugOutputInit();
  PLAT_ERROR("archive %s is damaged", "data.pac");
  plat::Log(plat::LogLevel::Info, "info line");
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(0, &v));
  // Both levels pass in debug mode, and a row holds the text without its line end.
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0].first, "archive data.pac is damaged");
  // Outside debug mode only errors and warnings go anywhere (stderr).
  KivDebugTestSetMode(0);
  plat::Log(plat::LogLevel::Info, "dropped");
  // Debug mode returns before the output and log are closed; the file must then hold the first two
  // lines but not "dropped".
  KivDebugTestSetMode(1);
  KivDebugOutputUninit();
  KivErrorLogClose();
  EXPECT_EQ(Log(), "archive data.pac is damaged\r\ninfo line\r\n");
}

}  // namespace
