// String-variable commands: the formatter, copies, cuts, searches, and the 2,046-byte bound.
#include <gtest/gtest.h>

#include <string>

#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// Runs short assembled scripts on a ToolboxFixture and checks the string commands by what they
// leave in string variables, registers, the value stack and the log. Where a command needs
// starting text, the test writes it straight into strings.text; then Load, Run(1) and the reads
// through Var, R and Logged follow in that order. Text placed before Load is still there when the
// script runs. AdvWsprintfOne and AdvStrCutCount are also called directly, without a script. The
// checks come after the whole script, so they see just the last value of a variable or register.
TEST(engine, cmd_wsprint_codes_and_conversions) {
  // Each values string holds eight arguments, however few the format uses. In the first case %5d
  // pads 42 to "   42", %% gives one percent sign, %' a double quote and %n a CR LF pair. In the
  // %u case -1 goes to the "%u %d" call, so %D gets -2 and -3 is left over.
  struct Case {
    const char* format;
    const char* values;
    std::string expect;
  } cases[] = {
      {"A%5dB%%%'%n", "42, 0, 0, 0, 0, 0, 0, 0", "A   42B%\"\r\n"},
      {"%s-%F", "sv:1, sv:2, 0, 0, 0, 0, 0, 0", "abc-DEF"},
      {"%x|%X|%08x|%-4d|%c", "255, 255, 255, 7, 65, 0, 0, 0", "ff|FF|000000ff|7   |A"},
      // Only d D x X c end a conversion: "%u %d" is one call with one value, "%i" stays as text.
      {"%u %d %D %i", "-1, -2, -3, 0, 0, 0, 0, 0", "4294967295 0 -2 %i"},
      {"%#x %.3d %hd", "255, 5, 65537, 0, 0, 0, 0, 0", "0xff 005 1"},
      {"", "0, 0, 0, 0, 0, 0, 0, 0", ""},
      {"50%", "0, 0, 0, 0, 0, 0, 0, 0", "50%"},      // a lone '%' at the end
      {"%5", "1, 0, 0, 0, 0, 0, 0, 0", "%5"},        // no type before the end
      {"%t%t", "sv:1, none, 0, 0, 0, 0, 0, 0", "abc"},
  };
  for (const Case& c : cases) {
    // A new fixture per case keeps the variables and stack of one case out of the next.
    ToolboxFixture f;
    // strcpy with -1 copies the text without its terminator, so sv:1 and sv:2 read as "abc" and
    // "def" because the variables start out zeroed.
    std::string src = std::string("strcpy sv:1, \"abc\", -1\nstrcpy sv:2, \"def\", -1\nwsprint sv:0, \"") + c.format +
                      "\", " + c.values + "\nend";
    ASSERT_TRUE(f.Load(src)) << c.format;
    f.Run(1);
    EXPECT_EQ(f.Var(0), c.expect) << c.format;
    EXPECT_EQ(f.s->stack.count, 0) << c.format;
  }
}

TEST(engine, cmd_wsprint_bounds) {
  // A huge width is capped per conversion; the variable keeps 2,046 bytes and its terminator.
  EXPECT_EQ(AdvWsprintfOne("%99999d", 1).size(), 1023u);
  ToolboxFixture f;
  // Each field stays below the 1,023-byte cap, so the four together ask for 3,996 bytes and it is
  // the size of the variable that cuts them.
  ASSERT_TRUE(f.Load("wsprint sv:3, \"%999d%999d%999d%999d\", 1, 2, 3, 4, 0, 0, 0, 0\nend"));
  f.Run(1);
  EXPECT_EQ(f.Var(3).size(), 2046u);
  // Not a string variable: logged, nothing written, ten values popped all the same.
  ASSERT_TRUE(f.Load("wsprint 3, \"x\", 0, 0, 0, 0, 0, 0, 0, 0\nend"));
  f.Run(1);
  // Logged converts each line from Shift-JIS to UTF-8 before it searches, which is why the
  // expected text can stand here as UTF-8.
  EXPECT_TRUE(f.Logged("wsprint : string型以外の型を指定しました。"));
  EXPECT_EQ(f.s->stack.count, 0);
}

TEST(engine, cmd_strcut_and_counting) {
  // Two two-byte characters, then %12: three characters.
  std::string sjis = "\x82\xA0\x82\xA2%12";
  size_t cut = 0;
  // The text is 2 + 2 + 3 bytes long. The result counts all three characters even though the cut
  // comes after two, at byte 4.
  EXPECT_EQ(AdvStrCutCount(sjis.c_str(), 2, &cut), 3);
  EXPECT_EQ(cut, 4u);
  EXPECT_EQ(AdvStrCutCount("a%%b\r\nc%1234567", 0, nullptr), 7);  // a %% b CRLF c %123456 7
  // A lead byte right before the terminator counts once and never steps over it.
  EXPECT_EQ(AdvStrCutCount("ab\x82", 0, nullptr), 3);

  ToolboxFixture f;
  std::memcpy(f.s->strings.text[4], sjis.c_str(), sjis.size() + 1);
  ASSERT_TRUE(f.Load("strcut sv:4, 2 -> r1\nstrcut sv:5, 0 -> r2\nstrcut 5, 1 -> r3\nend"));
  // Seeded with 99 so that the 0 expected below must have been written by strcut refusing its
  // argument.
  f.s->regs.r[3] = 99;
  std::strcpy(f.s->strings.text[5], "xyz");
  f.Run(1);
  EXPECT_EQ(f.R(1), 3);
  EXPECT_EQ(f.Var(4), "\x82\xA0\x82\xA2");
  EXPECT_EQ(f.R(2), 3);
  EXPECT_EQ(f.Var(5), "xyz");
  EXPECT_EQ(f.R(3), 0);  // wrong type
}

TEST(engine, cmd_copies_slim_and_bytes) {
  ToolboxFixture f;
  // Six letters are longer than what gets copied, so the old tail shows that no terminator is
  // written: two bytes of "hello" leave "hecdef", and all of "xy" leaves "xycdef".
  std::strcpy(f.s->strings.text[1], "abcdef");
  std::strcpy(f.s->strings.text[2], "abcdef");
  // The closed <b> is removed, and the unclosed '<' takes the rest of the text with it, leaving
  // "ac".
  std::strcpy(f.s->strings.text[3], "a<b>c<d");
  std::strcpy(f.s->strings.text[6], "HELLO WORLD");
  ASSERT_TRUE(f.Load(
      "strcpy sv:1, \"hello\", 2\n"
      "strcpy sv:2, \"xy\", -1\n"
      "strslim sv:3 -> r1\n"
      "strreplace sv:6, sv:7, sv:8\n"
      "strcat sv:9, \"ab\"\n"
      "cat_str_char sv:9, 0x82 -> r2\n"
      "get_char sv:9, 2, 1 -> r3\n"
      "get_char sv:9, 3, 0 -> r4\n"
      "ldi r5, 77\n"
      "get_char sv:9, 4, 0 -> r5\n"
      "strlen sv:9 -> r6\n"
      "strcmpi \"ABC\", \"abc\" -> r7\n"
      "substr sv:10, \"abcdef\", 2, 3\n"
      "substr sv:11, \"abcdef\", 4, -1\n"
      "is_string sv:0 -> r8\n"
      "get_str_char \"xyz\", 1 -> r9\n"
      "end"));
  std::strcpy(f.s->strings.text[7], "wor");  // names are upper-cased
  std::strcpy(f.s->strings.text[8], "xy");
  f.Run(1);
  EXPECT_EQ(f.Var(1), "hecdef");
  EXPECT_EQ(f.Var(2), "xycdef");
  EXPECT_EQ(f.Var(3), "ac");
  EXPECT_EQ(f.R(1), 1);
  // The two bytes of "XY" overwrite the first two of the matched "WOR"; its R stays and the tail
  // does not move.
  EXPECT_EQ(f.Var(6), "HELLO XYRLD");  // overwritten in place
  EXPECT_EQ(f.R(2), 0);
  // The byte 0x82 is 130 and comes back as a signed char: 130 - 256 = -126.
  EXPECT_EQ(f.R(3), -126);
  EXPECT_EQ(f.R(4), 0);   // the terminator
  EXPECT_EQ(f.R(5), 77);  // beyond the length: logged, register unchanged
  EXPECT_TRUE(f.Logged("get_char : 文字の位置指定がオーバーしています。[4/3]"));
  EXPECT_EQ(f.R(6), 3);
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.Var(10), "cde");
  EXPECT_EQ(f.Var(11), "ef");
  EXPECT_EQ(f.R(8), 1);
  EXPECT_EQ(f.R(9), 'y');
}

TEST(engine, cmd_appends_stop_at_the_variable) {
  ToolboxFixture f;
  std::string big(2040, 'x');
  std::strcpy(f.s->strings.text[0], big.c_str());
  std::strcpy(f.s->strings.text[1], std::string(2046, 'y').c_str());
  ASSERT_TRUE(f.Load(
      "strcat sv:0, \"0123456789\"\n"
      "cat_str_char sv:1, 65\n"
      "strcpy sv:2, \"abc\", 4095\n"
      "strreplace sv:1, sv:3, sv:4\n"
      "end"));
  std::strcpy(f.s->strings.text[3], "Y");
  std::strcpy(f.s->strings.text[4], std::string(31, 'Z').c_str());
  std::memset(f.s->strings.text[1] + 2030, 0, 1);  // the search hits near the end
  f.Run(1);
  // Of the ten digits six fit: 2,040 + 6 = 2,046.
  EXPECT_EQ(f.Var(0), big + "012345");
  EXPECT_EQ(f.s->strings.text[2][2046], 0);
  EXPECT_EQ(f.Var(2), "abc");
  // Whatever cat_str_char and strreplace wrote before it, the byte at index 2,046 has to remain
  // the terminator.
  EXPECT_EQ(f.s->strings.text[1][2046], 0);
}

TEST(engine, cmd_string_alloc_and_active_numbers) {
  ToolboxFixture f;
  for (int k = 0; k < 16; k++) std::strcpy(f.s->strings.text[k], "dirty");
  std::string src;
  // Sixteen allocations hand out 0 to 15 and bring the active number back to 0. Adding -1 then
  // wraps to 15, and adding 0 reads it without moving it.
  for (int k = 0; k < 16; k++) src += "string_alloc 0 -> r" + std::to_string(k + 1) + "\n";
  src += "active_string_add -1 -> r20\nactive_string_add 0 -> r21\nget_active_string_add_no -> r22\nend";
  ASSERT_TRUE(f.Load(src));
  f.Run(1);
  for (int k = 0; k < 16; k++) {
    EXPECT_EQ(f.R(k + 1), int32_t(0x10000000 | k));
    if (k != 15) { EXPECT_EQ(f.Var(k), "") << k; }
  }
  EXPECT_EQ(f.R(20), int32_t(0x1000000F));
  EXPECT_EQ(f.R(21), int32_t(0x1000000F));
  EXPECT_EQ(f.R(22), 15);
  // An active number from a damaged save is masked.
  f.s->strings.active = 0x7FFFFFF3;
  ASSERT_TRUE(f.Load("string_alloc 0 -> r1\nend"));
  f.Run(1);
  // The low four bits of 0x7FFFFFF3 are 3, and the result carries 0x10000000 on top of that
  // number.
  EXPECT_EQ(f.R(1), 0x10000003);
}

TEST(engine, cmd_str_indexof_cases) {
  // The last two arguments are the start and the length, with -1 for the rest of the text. A hit
  // is counted from the start of the text, so searching "abcabc" from 2 gives 4. Starting at 6,
  // the length itself, is a plain miss, while 7 is an error. Both give -1, so the log tells them
  // apart; a null log means that no message is checked.
  struct Case {
    const char* args;
    int32_t expect;
    const char* log;
  } cases[] = {
      {"sv:0, \"b\", 2, -1", 4, nullptr},
      {"sv:0, \"b\", 6, -1", -1, nullptr},
      {"sv:0, \"b\", 7, -1", -1, "error str_indexof(), length < 0"},
      {"sv:0, \"b\", -1, -1", -1, "error str_indexof(), index < 0"},
      {"sv:0, \"b\", 2, 9", -1, "error str_indexof(), index over"},
      {"sv:99, \"b\", 0, -1", -1, "error str_indexof(), stringno=99 overflow"},
      {"\"zzabc\", \"abc\", 0, -1", 2, nullptr},
  };
  for (const Case& c : cases) {
    ToolboxFixture f;
    std::strcpy(f.s->strings.text[0], "abcabc");
    ASSERT_TRUE(f.Load(std::string("str_indexof ") + c.args + " -> r1\nend"));
    f.Run(1);
    EXPECT_EQ(f.R(1), c.expect) << c.args;
    if (c.log) { EXPECT_TRUE(f.Logged(c.log)) << c.args; }
  }
}

TEST(engine, cmd_names_compare_and_digits) {
  ToolboxFixture f;
  std::strcpy(f.s->strings.text[0], "ab12cd");
  std::strcpy(f.s->strings.text[1], "B12");
  ASSERT_TRUE(f.Load(
      "strcontains sv:0, sv:1 -> r1\n"
      "strgetcf sv:0, 2, 2 -> r2\n"
      "strgetcf sv:0, 0, 0 -> r3\n"
      "strgetcf sv:0, 1, 2 -> r4\n"
      "strgetcf sv:0, 30, 5 -> r5\n"
      "strlenf sv:0 -> r6\n"
      "end"));
  f.Run(1);
  EXPECT_EQ(f.R(1), 1);
  // Two characters from position 2 are "12", read as a number. A length of 0 gives the single
  // character instead, upper-cased, and "b1" is no number and gives 0.
  EXPECT_EQ(f.R(2), 12);
  EXPECT_EQ(f.R(3), 'A');
  EXPECT_EQ(f.R(4), 0);
  EXPECT_EQ(f.R(5), 0);  // outside the 32-byte name
  EXPECT_EQ(f.R(6), 6);
}

}  // namespace
