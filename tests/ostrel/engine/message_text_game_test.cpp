// What a game maker reads when a game goes wrong, read back: a fixture game in debug mode raises
// one Japanese message of each family (the script machine, graphics, the interface, sound, tips,
// the toolbox, the library itself, and names that come from the script in Shift-JIS), and each
// arrives in the debug report's files and the message boxes exactly as written, converted once.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

namespace fs = std::filesystem;

// A 16-bit stereo 44,100 Hz WAV of `frames` silent frames.
std::vector<uint8_t> SilentWav(uint32_t frames) {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(uint8_t(v >> (8 * k)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(uint8_t(v));
    w.push_back(uint8_t(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int k = 0; k < 4; ++k) w.push_back(uint8_t(t[k]));
  };
  const uint32_t data = frames * 4;
  tag("RIFF");
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(data);
  w.resize(w.size() + data, 0);
  return w;
}

// Decodes UTF-8; false at a malformed sequence.
bool CodePoints(const std::string& s, std::vector<uint32_t>* out) {
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
      cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    }
    out->push_back(cp);
    i += n;
  }
  return true;
}

// The report folder's text files, name -> lines (without "\r\n").
std::map<std::string, std::vector<std::string>> ReportLines(const fs::path& game) {
  std::map<std::string, std::vector<std::string>> files;
  for (const auto& e : fs::directory_iterator(game / "_KIV_DEBUG_REPORT_")) {
    if (e.path().extension() != ".txt") continue;
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(e.path());
    std::vector<std::string>& lines = files[e.path().filename().string()];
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
    if (!line.empty()) lines.push_back(line);
  }
  return files;
}

// Every line of every report file is UTF-8 without U+FFFD and without half-width katakana, the
// mark of a Shift-JIS text read as UTF-8 or converted twice (none of these games writes any).
void ExpectReadable(const std::map<std::string, std::vector<std::string>>& report) {
  for (const auto& [name, lines] : report) {
    for (const std::string& line : lines) {
      std::vector<uint32_t> cps;
      EXPECT_TRUE(CodePoints(line, &cps)) << name << ": " << line;
      bool garbled = false;
      for (uint32_t cp : cps) garbled = garbled || cp == 0xFFFD || (cp >= 0xFF61 && cp <= 0xFF9F);
      EXPECT_FALSE(garbled) << name << ": " << line;
    }
  }
}

// The report files that hold a line containing `text`.
std::vector<std::string> FilesWith(const std::map<std::string, std::vector<std::string>>& report,
                                   const std::string& text) {
  std::vector<std::string> in;
  for (const auto& [name, lines] : report) {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) {
        in.push_back(name);
        break;
      }
    }
  }
  return in;
}

using MessageTextGame = ostreltest::GameFolder;

TEST_F(MessageTextGame, every_family_of_messages_reads_back_as_written) {
  MakeGame("Acme Soft", "Messages");
  kivtest::WriteFileBytes(game / "E.wav", SilentWav(4410));
  kivtest::WriteFileBytes(game / "歩く.ani", {1, 2, 3, 4, 5});  // cut short: a code file holds 12 bytes at least
  Script(R"(
.lenient
.file #FFFF0000
.file E
.file 歩く
.file 無い
  sp_create 5, file:#FFFF0000, 0, 0, 64, 64
  call_command 0x180000, 1
  sp_set_anime 9999, "x", 0
  select_item "一", @idle, 0, 0, 0, 0
  se_load file:E, 3, 0
  se_play_ex 3, file:E, 0, 0, 0
  tips_get_str 0, sv:1, 3 -> r1
  get_char sv:1, 50, 0 -> r2
  sp_set_anime 5, file:歩く, 0
  sp_set_anime 5, file:無い, 0
  player_name_set_direct "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよ"
idle:
  wait_frame
  jmp @idle
)");
  const ostreltest::Outcome r = ostreltest::RunProgram(
      game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "20"}, {"KIV_DEBUG", "1"}, {"KIV_AUDIO", "null"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = ReportLines(game);
  ExpectReadable(report);
  // The texts as the program writes them, with the values and names this script gives them,
  // each a whole line of its file: the library's own in the error log, the script's in the text
  // file of the debug output's window, as the window shows them. "[pc]" stands for the script's
  // program counter.
  const struct {
    const char* file;
    const char* line;
  } kMessages[] = {
      {"system.txt", "[pc]内部エラー code = [0x00180000]"},                   // the script machine
      {"system.txt", "graph error : 範囲外の値を指定しています。no = 9999"},  // graphics
      {"system.txt", "[pc]意味のないselect命令が呼び出されました。"},         // the interface
      {"system.txt", "[3]ch 指定したチャンネルは現在使用不可です [se_play_ex]"},  // sound
      {"system.txt", "tips_get_str : [3]バッファ指定ミス"},                   // tips
      {"system.txt", "get_char : 文字の位置指定がオーバーしています。[50/0]"},  // the toolbox
      {"log.txt", "ライブラリ初期化->OK"},                                    // the library's own
      {"system.txt", "Read Error [歩く.ani]"},  // names from the script, in Shift-JIS
      {"system.txt", "[無い.ani] の読み込みに失敗"},
  };
  for (const auto& m : kMessages) {
    std::string want = m.line;
    const bool pc = want.rfind("[pc]", 0) == 0;
    if (pc) want = want.substr(4);
    bool found = false;
    for (const std::string& line : report.count(m.file) ? report.at(m.file) : std::vector<std::string>{}) {
      const size_t close = line.find(']');
      const bool pcThere = pc && line[0] == '[' && close != std::string::npos && close > 1 &&
                           line.find_first_not_of("0123456789", 1) == close;
      found = found || (pc ? pcThere && line.substr(close + 1) == want : line == want);
    }
    EXPECT_TRUE(found) << m.file << ": " << m.line;
  }
  // The box of the interface (headless: its text on stderr).
  EXPECT_NE(r.err.find("[message box] player_name_set_direct: バッファオーバー -> ok"), std::string::npos) << r.err;
}

// The script stops on an error: the report has the line, and the box shows it under its
// Japanese caption.
TEST_F(MessageTextGame, a_script_error_reads_back_in_the_report_and_the_box) {
  MakeGame("Acme Soft", "Messages");
  Script(".stamp 7\n  wait_frame\n  mov r0, #1234\n");
  std::vector<uint8_t> b = kivtest::ReadFileBytes(game / "Script.src");
  ASSERT_GT(b.size(), 8u);
  b.erase(b.end() - 8, b.end());
  kivtest::WriteFileBytes(game / "Script.src", b);
  const ostreltest::Outcome r =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "20"}, {"KIV_DEBUG", "1"}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const auto report = ReportLines(game);
  ExpectReadable(report);
  EXPECT_FALSE(FilesWith(report, "operand past the end of the code").empty());
  EXPECT_NE(r.err.find("[message box] スクリプトエラー: ["), std::string::npos) << r.err;
}

}  // namespace
