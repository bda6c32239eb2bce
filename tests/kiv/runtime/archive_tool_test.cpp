// The pac tool end to end: packing a folder, reading every file back by name
// through the library's look-up, and the tool's own random self-check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

const std::string kPac = std::string(KIV_BIN_DIR) + "/pac";

// Runs a shell command; returns its exit status and standard output.
int RunCommand(const std::string& cmd, std::string* out) {
  // Cleared first because the tests reuse one string for several commands.
  out->clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // pclose waits for the shell and returns a wait status. The result -1 stands for a shell that
  // did not end by exiting, as well as for a failed popen.
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The single quotes keep spaces and backslashes from the shell; a path must not hold a single
// quote itself.
std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(KivPacTool, PackedFilesComeBackByteIdentical) {
  if (!std::filesystem::exists(kPac)) GTEST_SKIP() << "pac tool not built";
  kivtest::TempDir d;
  const auto src = d.path() / "src";
  std::filesystem::create_directories(src);
  // The folder game/data and the archive game/data.pac are both reached through "--path data",
  // which is what lets a loose file stand in for a packed one.
  std::filesystem::create_directories(d.path() / "game" / "data");
  struct File { std::string name, data; } files[] = {
      {"ソ.txt", "trail byte 0x5C"},           // 0x83 0x5C
      {"表示.png", std::string("\0\x01\x02\xFF", 4)},  // first byte 0x95
      {std::string(28, 'n') + ".bin", "thirty-two byte name"},
      {"Mixed.Case.ogg", std::string(5000, 'x')},
      {"empty.dat", ""},
  };
  for (const File& f : files) kivtest::WriteFileText(src / f.name, f.data);
  // A loose file beside the archive, in lower case, wins over its packed twin.
  kivtest::WriteFileText(d.path() / "game" / "data" / "mixed.case.ogg", "loose");
  std::string out;
  ASSERT_EQ(RunCommand(kPac + " create " + Q(d.path() / "game" / "data.pac") + " " + Q(src), &out), 0) << out;
  ASSERT_EQ(RunCommand(kPac + " list " + Q(d.path() / "game" / "data.pac"), &out), 0);
  EXPECT_NE(out.find("ソ.TXT"), std::string::npos) << out;
  for (const File& f : files) {
    const std::string expect = f.name == "Mixed.Case.ogg" ? "loose" : f.data;
    std::string cat = kPac + " cat --base " + Q(d.path() / "game") + " --path data '" + f.name + "'";
    // The exit status is needed beside the output: empty.dat prints nothing and succeeds, while
    // the unknown name at the end must fail.
    ASSERT_EQ(RunCommand(cat, &out), 0) << f.name;
    EXPECT_EQ(out, expect) << f.name;
  }
  EXPECT_NE(RunCommand(kPac + " cat --base " + Q(d.path() / "game") + " --path data NOSUCH.BIN 2>/dev/null", &out), 0);
}

TEST(KivPacTool, RejectsNamesTheReaderCannotFind) {
  if (!std::filesystem::exists(kPac)) GTEST_SKIP() << "pac tool not built";
  kivtest::TempDir d;
  kivtest::WriteFileText(d.path() / (std::string(33, 'x')), "long");
  kivtest::WriteFileText(d.path() / "a.txt", "1");
  // These are two files only on a case-sensitive file system. Both names prepare to A.TXT, so
  // packing them together must fail.
  kivtest::WriteFileText(d.path() / "A.TXT", "2");
  std::string out;
  EXPECT_NE(RunCommand(kPac + " create " + Q(d.path() / "x.pac") + " " + Q(d.path() / std::string(33, 'x')) + " 2>/dev/null", &out), 0);
  EXPECT_NE(RunCommand(kPac + " create " + Q(d.path() / "y.pac") + " " + Q(d.path() / "a.txt") + " " + Q(d.path() / "A.TXT") + " 2>/dev/null", &out), 0);
  // A refused create must not leave an archive behind.
  EXPECT_FALSE(std::filesystem::exists(d.path() / "x.pac"));
}

TEST(KivPacTool, SelfTestAgainstASortedMap) {
  if (!std::filesystem::exists(kPac)) GTEST_SKIP() << "pac tool not built";
  std::string out;
  ASSERT_EQ(RunCommand(kPac + " selftest --entries 20000 --absent 20000 --seed 7", &out), 0);
  // The whole line is compared, so a single count that differs fails the test.
  EXPECT_EQ(out, "20000 found, 0 misplaced, 0 false\n");
}
