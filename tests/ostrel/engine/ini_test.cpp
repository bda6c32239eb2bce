// The engine's INI reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "ostrel/engine/ini_reader.h"

namespace {

std::string Lookup(const std::string& text, const char* section, const char* key, bool* found) {
  std::string out = "<unchanged>";
  *found = AdvIniGetValueInText(key, section, text.data(), text.size(), &out) == 1;
  return out;
}

TEST(engine, ini_lookups) {
  const std::string sample = "[a]\r\nx=1\r\n[b]\r\nkey= \"hello world\"  \r\n";
  struct Case {
    std::string text;
    const char* section;
    const char* key;
    bool found;
    std::string raw;  // the value as found, line break included
  } cases[] = {
      {sample, "b", "key", true, "\"hello world\"  \r\n"},
      {sample, "b", "x", false, "<unchanged>"},        // x lies in section a
      {sample, "a", "x", true, "1\r\n"},
      {sample, "c", "x", false, "<unchanged>"},
      {"[s]\nDATA=1\nA=2\n", "s", "A", true, "1\n"},    // the key occurs in an earlier line's key
      {"[sect]x\nk=v\n", "sect", "k", true, "v\n"},     // a header only has to be a prefix
      {"[s]\rk=v\rj=w\r", "s", "j", true, "w\r"},       // CR-only line ends
      {"[s]\n;k=c\nk=v", "s", "k", true, "v"},          // comment skipped; value at the end
      {"[s]\nk=\nj=2\n", "s", "k", true, "<unchanged>"},  // empty value leaves out unchanged
      {"[s]\nk=1\n[t]\nj=2\n", "s", "j", false, "<unchanged>"},
      {"[s]\n\n\r\nk=3\n", "s", "k", true, "3\n"},
      {"[s]\nk", "s", "k", false, "<unchanged>"},       // no '=' before the end
      {"[", "s", "k", false, "<unchanged>"},
      {"[s", "s", "k", false, "<unchanged>"},
  };
  for (const Case& c : cases) {
    bool found = false;
    std::string v = Lookup(c.text, c.section, c.key, &found);
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(v, c.raw) << c.text;
  }
}

TEST(engine, ini_find_section_bounds) {
  const char text[] = "x[ab]\n[abc]\nk=1";
  EXPECT_EQ(AdvIniFindSection("ab", text, std::strlen(text)), 6u);
  EXPECT_EQ(AdvIniFindSection("abc", text, std::strlen(text)), 12u);
  EXPECT_GE(AdvIniFindSection("abcd", text, std::strlen(text)), std::strlen(text));
  // A header cut by the end of the block does not match past the block.
  const char cut[] = {'[', 'a', 'b'};
  EXPECT_GE(AdvIniFindSection("ab", cut, sizeof cut), sizeof cut);
}

TEST(engine, ini_clean_value) {
  struct Case {
    std::string in, out;
  } cases[] = {{"\"hello world\"  \r\n", "hello world"}, {"plain \t\n", "plain"},
               {"\"", "\""},                              {"\"a\" b", "\"a\" b"},
               {"", ""}};
  for (const Case& c : cases) {
    std::string v = c.in;
    AdvIniCleanValue(&v);
    EXPECT_EQ(v, c.out) << c.in;
  }
}

using IniFileTest = GameFolderTest;

TEST_F(IniFileTest, engine_ini_reads_files_through_lookup_and_resolves_paths) {
  kivtest::WriteFileText(at("System.ini"), "[initialize]\r\nPRODUCT_NAME= Game \r\n");
  EXPECT_EQ(AdvIniReadString("initialize", "PRODUCT_NAME", "def", "System.ini"), "Game");
  EXPECT_EQ(AdvIniReadString("initialize", "MISSING", "def", "System.ini"), "def");
  EXPECT_EQ(AdvIniReadString("initialize", "PRODUCT_NAME", "def", "Nope.ini"), "def");
  // The save folder comes first, then the game folder, then the bare name.
  EXPECT_EQ(AdvIniResolvePath("System.ini"), dir.str() + "/System.ini");
  kivtest::WriteFileText(at("save/System.ini"), "[x]\n");
  EXPECT_EQ(AdvIniResolvePath("System.ini"), save() + "/System.ini");
  EXPECT_EQ(AdvIniResolvePath("Other.ini"), "Other.ini");
  // A resolved path is read as it is.
  kivtest::WriteFileText(at("save/System.ini"), "[initialize]\nPRODUCT_NAME=Saved\n");
  EXPECT_EQ(AdvIniReadString("initialize", "PRODUCT_NAME", "def", AdvIniResolvePath("System.ini").c_str()),
            "Saved");
}

}  // namespace
