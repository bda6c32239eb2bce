// The developer tools say what they want: --help gives the usage on stdout with status 0; wrong or
// missing arguments give a usage or a line that names the trouble and a non-zero status; the
// tools that write into a folder make it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status, with stdout and stderr together in *out (stdout alone
// when `withStderr` is false).
int RunTool(const std::string& cmd, std::string* out, bool withStderr = true) {
  out->clear();
  // popen hands the text to the shell, so the quotes and the NAME=value words in front of a
  // command work. The redirection comes last and applies to the tool itself.
  FILE* p = popen((cmd + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // The output is read to its end first, so a tool that prints more than a pipe holds does not
  // block while pclose waits for it. An end by a signal gives -1, which equals none of the
  // statuses the tests expect.
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Single quotes keep spaces and other special characters of a path away from the shell; the path
// itself must not hold a single quote.
std::string Bin(const char* tool) { return "'" + (fs::path(KIV_BIN_DIR) / tool).string() + "'"; }
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(ToolArguments, WrongArgumentsAreRefusedWithAReason) {
  kivtest::TempDir d;
  // A valid 2 by 2 picture: three bytes a pixel make 12 bytes. They are built by count, since a
  // literal of zero bytes would end at its first one.
  kivtest::WriteFileText(d.path() / "a.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\0'));
  // The subfolder is what `pac create` has to refuse, and the message must name it.
  fs::create_directories(d.path() / "game" / "sub");
  kivtest::WriteFileText(d.path() / "game" / "a.txt", "a");
  kivtest::WriteFileText(d.path() / "game" / "sub" / "b.txt", "b");
  struct Case {
    std::string cmd;
    int status;        // expected exit status
    std::string says;  // in the output
  } cases[] = {
      {Bin("mkmovie"), 2, "usage: mkmovie"},
      {Bin("gewqd") + " ge 7 " + Q(d.path() / "a.ppm") + " " + Q(d.path() / "a.ge"), 1, "unknown method 7"},
      {Bin("gewqd") + " ge raw " + Q(d.path() / "a.ppm") + " " + Q(d.path() / "a.ge"), 1, "unknown method raw"},
      {Bin("pac") + " create " + Q(d.path() / "g.pac") + " " + Q(d.path() / "game"), 1, "/game/sub: a subfolder"},
      {Bin("pac") + " cat --base " + Q(d.path()) + " --path game NOSUCH.BIN", 1, (d.path() / "game.pac").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    std::string out;
    EXPECT_EQ(RunTool(c.cmd, &out), c.status) << out;
    // The status alone would also fit a failure for some other reason, so the text must name the
    // expected one.
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // The same picture and output path pass with method 1, so the two refusals above came from the
  // method and not from the files.
  std::string out;
  EXPECT_EQ(RunTool(Bin("gewqd") + " ge 1 " + Q(d.path() / "a.ppm") + " " + Q(d.path() / "a.ge"), &out), 0) << out;
}

TEST(ToolArguments, HelpGoesToStdoutWithStatusZero) {
  for (const char* tool : {"advasm", "demopics", "gewqd", "kivdemo", "kivmovie", "kivplay", "kivtext", "mkmovie",
                           "pac", "picinfo", "reliability", "scene", "tone"}) {
    SCOPED_TRACE(tool);
    std::string out;
    // stderr is dropped here, so a usage printed there would leave the output empty and fail the
    // next check.
    EXPECT_EQ(RunTool(Bin(tool) + " --help", &out, false), 0) << out;
    // rfind from position 0 can match only at the very start, so nothing may be printed before the
    // usage.
    EXPECT_EQ(out.rfind(std::string("usage: ") + tool, 0), 0u) << out;
  }
}

// Each case: a command, its exit status, what its output says, and a file it must have made.
TEST(ToolArguments, ToolsNameWhatIsMissingAndMakeTheirOutputFolders) {
  // The test itself never makes the folder "new"; the first three cases write to different folders
  // under it, which the tools have to make.
  kivtest::TempDir d;
  kivtest::WriteFileText(d.path() / "a.asm", "  end\n");
  kivtest::WriteFileText(d.path() / "box.txt", "box a 8 8 0xFF00FF00 1\nshow a 1\n");
  kivtest::WriteFileText(d.path() / "unknown.txt", "box a 8 8 0xFF00FF00 1\nfrobnicate b 1\n");
  // Assignments in front of a command reach that tool's environment only; the test process keeps
  // its own. The trailing space separates them from what follows.
  const std::string env = "KIV_HOST=headless KIV_CLOCK=manual KIV_AUDIO=null KIV_RENDERER=soft ";
  struct Case {
    std::string cmd;
    int status;
    std::string says;
    fs::path makes;  // empty: nothing
  } cases[] = {
      {Bin("advasm") + " " + Q(d.path() / "a.asm") + " -o " + Q(d.path() / "new" / "game"), 0, "",
       d.path() / "new" / "game" / "Script.src"},
      {Bin("demopics") + " " + Q(d.path() / "new" / "pics"), 0, "", d.path() / "new" / "pics" / "TITLE_BG.png"},
      {env + "KIV_DUMP=" + Q(d.path() / "new" / "dump") + " " + Bin("scene") + " " + Q(d.path() / "box.txt") + " -n 2",
       0, "", d.path() / "new" / "dump" / "frame000001.png"},
      {env + Bin("scene") + " " + Q(d.path() / "unknown.txt"), 1, "line 2: unknown command \"frobnicate\"", {}},
      {env + Bin("kivmovie") + " " + Q(d.path() / "nosuch.mpg"), 1, "nosuch.mpg: no such file", {}},
      {env + Bin("kivmovie") + " " + Q(d.path() / "nosuch.pac") + ":A.MPG", 1, "nosuch.pac: no such archive", {}},
      {env + Bin("kivplay") + " --seconds 1 --se " + Q(d.path() / "nosuch.wav"), 1, "nosuch.wav: not found", {}},
      {env + Bin("kivtext") + " --size abc --measure A", 2, "--size: not a valid number: abc", {}},
      {env + Bin("kivtext") + " --size 0 --measure A", 2, "--size: not a valid number: 0", {}},
      {env + Bin("kivdemo"), 2, "usage: kivdemo", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    std::string out;
    EXPECT_EQ(RunTool(c.cmd, &out), c.status) << out;
    // An empty text is found at position 0, so the cases that expect no message pass this check
    // whatever the tool prints.
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (!c.makes.empty()) {
      EXPECT_TRUE(fs::exists(c.makes)) << out;
    }
  }
}

TEST(ToolArguments, SceneMakesItsOutputFolderOrFails) {
  kivtest::TempDir d;
  kivtest::WriteFileText(d.path() / "s.txt", "box a 64 64 0xFF00FF00 1\n");
  const std::string env = "KIV_HOST=headless KIV_CLOCK=manual KIV_AUDIO=null KIV_RENDERER=soft ";
  std::string out;
  EXPECT_EQ(RunTool(env + Bin("scene") + " " + Q(d.path() / "s.txt") + " -o " + Q(d.path() / "new" / "frames") + " -f 0 -n 1", &out), 0)
      << out;
  EXPECT_TRUE(fs::exists(d.path() / "new" / "frames" / "frame000000.png")) << out;
  // A plain file stands where the parent folder would have to be, so "file/frames" cannot be made
  // and the tool must report failure.
  kivtest::WriteFileText(d.path() / "file", "x");
  EXPECT_NE(RunTool(env + Bin("scene") + " " + Q(d.path() / "s.txt") + " -o " + Q(d.path() / "file" / "frames") + " -n 1", &out), 0)
      << out;
}

}  // namespace
