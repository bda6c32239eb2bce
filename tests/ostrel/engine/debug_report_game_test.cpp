// The debug report stays bounded: a fixture game in debug mode whose script repeats an error
// every instruction leaves that error once in the report's files, with the number of its repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

using DebugReportGame = ostreltest::GameFolder;

TEST_F(DebugReportGame, an_error_repeated_every_instruction_is_counted_not_repeated) {
  MakeGame("Acme Soft", "Report");
  Script(R"(
  mov r1, #0
loop:
  add r1, #1
  mov r2, r1
  lt r2, #200001
  jz @last, r2
  favdel 77
  jmp @loop
last:
  favdel 78  ; the same message: 200,001 in all
  end
)");
  ostreltest::Outcome r =
      ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}, {"KIV_DEBUG", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The error goes to the report's files (the error log and the text-log windows'): each holds
  // it once and then its count.
  int counted = 0;
  for (const auto& e : std::filesystem::directory_iterator(game / "_KIV_DEBUG_REPORT_")) {
    if (e.path().extension() != ".txt") continue;
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(e.path());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_LT(text.size(), 8192u) << e.path();
    if (text.find("(the line above 200000 more times)\r\n") != std::string::npos) ++counted;
  }
  EXPECT_GE(counted, 1);
}

}  // namespace
