#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sjis.h"

using namespace plat::sjis;

TEST(Sjis, LeadBytesAndCharacterLengths) {
  struct Case { uint8_t b; bool lead; } cases[] = {
      {0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false}, {0x81, true}, {0x9F, true},
      {0xA0, false}, {0xA1, false}, {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const Case& c : cases) EXPECT_EQ(IsLead(c.b), c.lead) << std::hex << int(c.b);
  EXPECT_EQ(CharLen("\x95\x5C", 0), 2u);
  EXPECT_EQ(CharLen("a\x95", 1), 1u);  // a lead byte at the end stands alone
  EXPECT_EQ(CharLen("\xB1" "a", 0), 1u);  // half-width katakana is one byte
  EXPECT_EQ(CharLen("ab", 2), 0u);
}

TEST(Sjis, SeparatorsOnlyAtCharacterBoundaries) {
  struct Case { std::string s; size_t last; } cases[] = {
      {"dir\\file", 3},
      {"\x95\x5C", std::string::npos},              // 表: its trail byte is 0x5C
      {"a\\\x83\x5C\x95\x5C.txt", 1},               // ソ表.txt inside folder a
      {"x/y\\z", 3},
      {"\x83\x5C\\", 2},
      {"", std::string::npos}};
  for (const Case& c : cases) EXPECT_EQ(FindLastSeparator(c.s), c.last) << c.s;
}

TEST(Sjis, UpperCaseAndComparisonLeaveTwoByteCharactersAlone) {
  // 0x82 0x61 is a two-byte character whose trail byte is an ASCII 'a'.
  EXPECT_EQ(ToUpperAscii("bgm\x82\x61x.ogg"), "BGM\x82\x61X.OGG");
  EXPECT_TRUE(EqualsNoCase("Section", "SECTION"));
  EXPECT_FALSE(EqualsNoCase("\x82\x61", "\x82\x41"));
  EXPECT_FALSE(EqualsNoCase("ab", "abc"));
  EXPECT_EQ(BoundaryAtOrBefore("a\x95\x5C" "b", 2), 1u);
  EXPECT_EQ(BoundaryAtOrBefore("a\x95\x5C" "b", 3), 3u);
  EXPECT_EQ(BoundaryAtOrBefore("ab", 10), 2u);
}

TEST(Sjis, ConvertsWithTheWindowsCodePage) {
  struct Case { std::string sjis, utf8; } cases[] = {
      {"abc\\", "abc\\"},                         // 0x5C stays a backslash
      {"\x81\x60", "\xEF\xBD\x9E"},               // wave dash -> U+FF5E
      {"\x87\x40", "\xE2\x91\xA0"},               // NEC circled one
      {"\xFB\xFC", "\xE9\xAB\x99"},               // IBM extension U+9AD9
      {"\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA"},  // 表示
      {"\xB1", "\xEF\xBD\xB1"},                   // half-width katakana
  };
  for (const Case& c : cases) {
    std::string u, back;
    ASSERT_TRUE(ToUtf8(c.sjis, &u)) << c.utf8;
    EXPECT_EQ(u, c.utf8);
    ASSERT_TRUE(FromUtf8(u, &back));
    EXPECT_EQ(back, c.sjis);
  }
}

TEST(Sjis, BadInputFailsStrictAndIsReplacedWhenLossy) {
  std::string out;
  EXPECT_FALSE(ToUtf8("A\x80" "B", &out));
  EXPECT_FALSE(ToUtf8("A\x95", &out));  // lone lead byte at the end
  EXPECT_EQ(ToUtf8Lossy("A\x80" "B"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(ToUtf8Lossy("A\x95"), "A\xEF\xBF\xBD");
  EXPECT_FALSE(FromUtf8("\xF0\x9F\x98\x80", &out));  // no Shift-JIS code
  EXPECT_FALSE(FromUtf8("a\xC3", &out));              // malformed UTF-8
  EXPECT_EQ(FromUtf8Lossy("a\xF0\x9F\x98\x80" "b"), "a?b");
}

TEST(Sjis, ConversionIsSafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        std::string u;
        if (!ToUtf8("\x95\x5C\x8E\xA6" + std::to_string(i), &u) || u != "表示" + std::to_string(i)) ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}
