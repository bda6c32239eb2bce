// The debug dumps a game maker reads in the debug report: the return list ("ret stack") that
// debug_break and the end of a history skip print, and the shown message's line that follows the
// errors of a preloaded effect channel taken over by se_play_ex and of an action whose picture
// is missing. A fixture game in debug mode (manual clock, headless) and its report's text files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "tests/ostrel/game_folder.h"

namespace {

struct DebugDumpGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Window Team", "Dumps"); }

  // The lines of every text file of the debug report, one list per file.
  std::vector<std::vector<std::string>> Report() {
    std::vector<std::vector<std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(game / "_KIV_DEBUG_REPORT_")) {
      if (e.path().extension() != ".txt") continue;
      const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(e.path());
      std::vector<std::string> lines;
      std::string line;
      for (uint8_t c : bytes) {
        if (c == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          lines.push_back(line);
          line.clear();
        } else {
          line.push_back(char(c));
        }
      }
      files.push_back(lines);
    }
    return files;
  }

  // Whether the whole line matches the pattern, where '*' stands for any run of characters.
  static bool Matches(const char* line, const char* pattern) {
    if (*pattern == '\0') return *line == '\0';
    if (*pattern == '*') return Matches(line, pattern + 1) || (*line != '\0' && Matches(line + 1, pattern));
    return *line == *pattern && Matches(line + 1, pattern + 1);
  }
  // True when some report file holds a line matching `first` whose next line matches `second`.
  bool Follows(const std::string& first, const std::string& second) {
    for (const auto& lines : Report())
      for (size_t i = 0; i + 1 < lines.size(); i++)
        if (Matches(lines[i].c_str(), first.c_str()) && Matches(lines[i + 1].c_str(), second.c_str())) return true;
    return false;
  }
};

// The sub-routine runs with one return entry (its gosub's) on the list; the history skip's
// target is the instruction at `mark` (its label offset + 12, the label origin).
std::string DumpScript(uint32_t target) {
  return R"(
.file 0PAD
.file SE
  text_init 24, 100, 400, 800, 168, 100, 360, 0
  text_w none, "ミナ", "テキスト", -1
  gosub @sub
idle:
  wait_frame
  jmp @idle
sub:
  debug_break
  se_load file:SE, 3, 0
  se_play_ex 3, file:SE, 0, 0, 0
  action_set_alpha 0, 7, 128, 100
  action_run 0, 1000
  history_skip )" +
         std::to_string(target) + R"(
  wait_frame
mark:
  debug_nop
  ret
)";
}

TEST_F(DebugDumpGame, ReturnListAndMessageLinesAppearWhereTheyAreCalled) {
  soundfix::WavOptions o;
  o.channels = 2;
  kivtest::WriteFileBytes(game / "SE.wav", soundfix::Wav(soundfix::Tone(2, 44100, 44100, 440.0, 8000.0), o));
  // Assemble once to find where `mark` lands (label 3: idle, sub, mark are numbered in the order
  // they are defined), then again with that address; the number's operand keeps its size.
  AdvAsmImage img;
  std::string error;
  ASSERT_TRUE(AdvAssemble(DumpScript(0), AdvAsmOptions{}, &img, &error)) << error;
  const size_t labels = 3;  // idle, sub, mark
  ASSERT_GE(img.point.size(), 4 * labels);
  const size_t at = img.point.size() - 4 * labels;  // label n sits 4 x n bytes before the end
  const uint32_t markOffset = uint32_t(img.point[at]) | uint32_t(img.point[at + 1]) << 8 |
                              uint32_t(img.point[at + 2]) << 16 | uint32_t(img.point[at + 3]) << 24;
  Script(DumpScript(markOffset + 12));
  // With a setting file the debug windows start shown, the history window (level 10) too.
  kivtest::WriteFileText(game / "setting.ini", "[DebugWindow]\r\nHistory=1\r\n");
  ostreltest::Outcome r = RunDumped("", 30, "", {{"KIV_DEBUG", "1"}, {"KIV_AUDIO", "wav:" + (dir.path() / "o.wav").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string ret = "ret stack * 1/1";
  const std::string message = "name=ミナ / voice= / テキスト";
  EXPECT_TRUE(Follows("btn [31] bInit=0 / bEnable=0", ret)) << "debug_break, after the system buttons";
  EXPECT_TRUE(Follows(ret, "-----------------")) << "debug_break's last line";
  EXPECT_TRUE(Follows(ret, "history_skip end [*:*]")) << "the end of the history skip";
  EXPECT_TRUE(Follows("[3]ch * [se_play_ex]", message)) << "a preloaded channel taken over";
  EXPECT_TRUE(Follows("action_set_alpha not Image", message)) << "an action without its picture";
}

}  // namespace
