// Shift-JIS aware text routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ostrel/engine/util.h"
#include "support/support.h"

namespace {

// Checks the engine's text and path helpers against expected results, mostly as tables walked row
// by row. The text cases mix ASCII with bytes such as 0x83 that begin a two-byte character, so a
// separator value in second position must not split the pair. Each test has its own buffers and
// does not depend on the others; only the path test touches the disk, in a temporary directory.
TEST(engine, util_read_token) {
  struct Case {
    const char* text;
    const char* seps;
    size_t limit;
    // One more than the bytes copied, in each row: "ab,cd" gives 2 + 1 = 3 and the empty text
    // gives 1.
    size_t answer;
    std::string copied;
  } cases[] = {
      {"ab,cd", ",", 100, 3, "ab"},
      {",ab", ",", 100, 1, ""},
      {"", ",", 100, 1, ""},
      {"\x83,x,y", ",", 100, 4, "\x83,x"},  // a pair whose second byte is the separator
      {"a\x83", ",", 100, 3, "a\x83"},      // a lead byte before the end is not stepped past it
      {"abcdef", ",", 2, 4, "abc"},         // stops once more than the limit is copied
      {"key=value", "=", 100, 4, "key"},
  };
  for (const Case& c : cases) {
    char out[128];
    // The fill exposes a missing terminator: the string compared below would run on into Z bytes.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(AdvReadToken(out, c.text, c.seps, c.limit), c.answer) << c.text;
    EXPECT_EQ(std::string(out), c.copied) << c.text;
  }
}

TEST(engine, util_line_length) {
  struct Case {
    const char* text;
    // Bytes the scan may look at: with 3 left, "ab\r\n" gives 3 because the \n lies outside, while
    // "ab\r\ncd" with 6 counts both break bytes and gives 4.
    size_t remaining;
    size_t answer;
  } cases[] = {{"ab\r\ncd", 6, 4}, {"ab\ncd", 5, 3}, {"ab\rcd", 5, 3},
               {"abc", 3, 3},      {"ab\r", 3, 3},   {"ab\r\n", 3, 3}};
  for (const Case& c : cases) EXPECT_EQ(AdvLineLength(c.text, c.remaining), c.answer) << c.text;
}

TEST(engine, util_parse_numbers) {
  struct IntCase {
    const char* text;
    int32_t value;
    // Digits read without the sign; 0 tells "no number" apart from a parsed zero. The value wraps
    // at 32 bits, so 4294967297 (2^32 + 1) gives 1 with 10 digits.
    int digits;
  } ints[] = {{"-12x", -12, 2}, {"+", 0, 0}, {"42", 42, 2}, {"x1", 0, 0}, {"+7", 7, 1},
              {"4294967297", 1, 10}};
  for (const IntCase& c : ints) {
    int digits = -1;
    EXPECT_EQ(AdvParseInt(c.text, &digits), c.value) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
  struct ColorCase {
    const char* text;
    uint32_t value;
    // Characters consumed, with a 0x prefix counted: "0x1F" gives 4.
    int count;
  } colors[] = {{"ff8000", 0xFF8000, 6}, {"0x1F", 0x1F, 4}, {"80FF8000 z", 0x80FF8000, 8},
                {"AbC", 0xABC, 3},       {"g", 0, 0}};
  for (const ColorCase& c : colors) {
    int count = -1;
    EXPECT_EQ(AdvParseColor(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(engine, util_str_get_field) {
  struct Case {
    const char* text;
    int n;
    // The field's length plus one, so an empty field gives 1 and stays distinct from 0, a field
    // that does not exist.
    int answer;
    std::string field;  // "untouched" when the answer is 0
  } cases[] = {
      {"a,bb,c", 1, 3, "bb"},  {"a,bb,c", 3, 0, "untouched"}, {"a,bb,c", 0, 2, "a"},
      {"a,bb,c", 2, 2, "c"},   {"\x83,x,y", 0, 4, "\x83,x"},  {"ab\x83", 0, 4, "ab\x83"},
      {"a,", 1, 1, ""},
  };
  for (const Case& c : cases) {
    char out[32] = "untouched";
    EXPECT_EQ(AdvStrGetField(out, sizeof out, c.text, c.n, ','), c.answer) << c.text << " " << c.n;
    EXPECT_EQ(std::string(out), c.field) << c.text << " " << c.n;
  }
  // A small output buffer is cut at a character boundary and terminated.
  char small[4];
  // The result measures the source field, 5 bytes + 1 = 6, not the copy. Three bytes would fit
  // before the terminator, but the third is a lead byte without its partner, so it is dropped.
  EXPECT_EQ(AdvStrGetField(small, sizeof small, "ab\x83\x40z", 0, ','), 6);
  EXPECT_EQ(std::string(small), "ab");
}

TEST(engine, util_remove_chars_and_abs) {
  char row[] = "a b\tc\r\n|d";
  EXPECT_EQ(AdvStrRemoveChars(row, "\r\n \t", std::strlen(row)), 5u);
  EXPECT_EQ(std::string(row), "abc|d");
  char all[] = "xyz";
  EXPECT_EQ(AdvStrRemoveChars(all, "", 3), 3u);
}

TEST(engine, util_path_kind) {
  kivtest::TempDir dir;
  kivtest::WriteFileText(dir.path() / "file.txt", "x");
  std::filesystem::create_directory(dir.path() / "Sub");
  EXPECT_EQ(AdvPathKind((dir.str() + "/file.txt").c_str()), 1);
  EXPECT_EQ(AdvPathKind((dir.str() + "/FILE.TXT").c_str()), 1);  // any letter case
  EXPECT_EQ(AdvPathKind((dir.str() + "/sub").c_str()), 2);
  EXPECT_EQ(AdvPathKind((dir.str() + "/missing").c_str()), 0);
  EXPECT_EQ(AdvPathKind(""), 0);
}

}  // namespace
