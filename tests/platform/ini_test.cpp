#include <gtest/gtest.h>

#include "platform/ini.h"
#include "support/support.h"

using plat::ini::Document;
using kivtest::TempDir;

namespace {
const char* kText =
    "; comment\r\n"
    "top=outside any section\r\n"
    "[General]\r\n"
    "  Name = \"Hello World\"  \r\n"
    "Count=42\r\n"
    "Hex = 0x1F\r\n"
    "Neg=-7\r\n"
    "Lead=  12abc\r\n"
    "Empty=\r\n"
    "Single='q'\r\n"
    "Plain = a b c \r\n"
    "NoEquals\r\n"
    ";Count=99\r\n"
    "Count=43\r\n"
    "[Other]\n"
    "count=1\r"
    "[ general ]\r\n"
    "Late=no\r\n"
    "[\x95\x5C]\r\n"
    "\x82\x61key=sjis value\r\n";
}  // namespace

TEST(Ini, ReadsWithPrivateProfileRules) {
  Document doc(kText);
  struct Case { const char* section; const char* key; bool found; const char* value; } cases[] = {
      {"General", "Name", true, "Hello World"},
      {"GENERAL", "COUNT", true, "42"},  // the first line of a key counts
      {"general", "empty", true, ""},
      {"General", "Single", true, "q"},
      {"General", "Plain", true, "a b c"},
      {"General", "NoEquals", true, ""},
      {"General", "Late", false, ""},    // only the first [General] counts
      {"General", "top", false, ""},
      {"Other", "Count", true, "1"},     // LF and lone CR line ends
      {"Missing", "x", false, ""},
      {"\x95\x5C", "\x82\x61KEY", true, "sjis value"},
      {"\x95\x5C", "\x82\x41key", false, ""},  // trail bytes are not letters
  };
  for (const auto& c : cases) {
    std::string v;
    EXPECT_EQ(doc.Get(c.section, c.key, &v), c.found) << c.section << "." << c.key;
    if (c.found) { EXPECT_EQ(v, c.value) << c.section << "." << c.key; }
  }
  EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"General", "Other", "\x95\x5C"}));
  EXPECT_EQ(doc.Keys("other"), std::vector<std::string>{"count"});
}

TEST(Ini, FileReadsDefaultsAndIntegers) {
  TempDir d;
  kivtest::WriteFileText(d.path() / "Setting.ini", kText);
  const std::string path = d.str() + "\\SETTING.INI";
  struct IntCase { const char* key; int32_t def, expect; } ints[] = {
      {"Count", -1, 42}, {"Hex", -1, 31}, {"Neg", 0, -7}, {"Lead", 0, 12},
      {"Empty", 5, 5}, {"Name", 5, 0}, {"Missing", 77, 77}};
  for (const auto& c : ints) EXPECT_EQ(plat::ini::GetInt(path, "General", c.key, c.def), c.expect) << c.key;
  EXPECT_EQ(plat::ini::GetString(path, "General", "Missing", "dflt  "), "dflt");
  EXPECT_EQ(plat::ini::GetString(d.str() + "\\nofile.ini", "General", "Name", "d"), "d");
  // Output cut to the buffer, never inside a two-byte character.
  kivtest::WriteFileText(d.path() / "cut.ini", "[s]\nk=\x95\x5C\x95\x5C\n");
  char buf[4];
  EXPECT_EQ(plat::ini::GetString(d.str() + "/cut.ini", "s", "k", "", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "\x95\x5C");
  EXPECT_EQ(plat::ini::GetString(d.str() + "/cut.ini", "s", "k", "", buf, 1), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(Ini, EditsKeepEveryOtherLine) {
  struct Case { const char* before; const char* section; const char* key; const char* value; const char* after; } cases[] = {
      {"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"[A]\r\n; note\r\n  X = 1 \r\n", "A", "x", "9", "[A]\r\n; note\r\nX=9\r\n"},
      {"[A]\r\nx=1\r\n", "C", "k", "v", "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"},
      {"[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
      {"[A]", "A", "y", "2", "[A]\r\ny=2\r\n"},
      {"", "S", "k", "v\r\n[Z]", "[S]\r\nk=v\r\n"},  // a value never spans lines
      {"[A]\r\nx=1\r\ny=2\r\nX=3\r\n", "A", "x", nullptr, "[A]\r\ny=2\r\n"},
      {"[A]\r\nx=1\r\n", "A", "nokey", nullptr, "[A]\r\nx=1\r\n"},
      {"[A]\r\nx=1\r\n", "none", "x", nullptr, "[A]\r\nx=1\r\n"},
  };
  for (const auto& c : cases) {
    Document doc(c.before);
    std::string_view v = c.value ? c.value : "";
    doc.Set(c.section, c.key, c.value ? &v : nullptr);
    EXPECT_EQ(doc.Text(), c.after) << c.before;
  }
  Document doc("; head\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n");
  doc.DeleteSection("A");
  EXPECT_EQ(doc.Text(), "; head\r\n[B]\r\ny=2\r\n");
}

TEST(Ini, WritesFilesAtomicallyAndDeletes) {
  TempDir d;
  const std::string path = d.str() + "\\save\\..\\Game.ini";
  std::filesystem::create_directories(d.path() / "save");
  ASSERT_TRUE(plat::ini::WriteString(path, "Window", "x", "10"));
  ASSERT_TRUE(plat::ini::WriteString(path, "WINDOW", "Y", "-20"));
  ASSERT_TRUE(plat::ini::WriteString(path, "Sound", "Volume", "\"loud\""));
  auto text = [&] {
    auto b = kivtest::ReadFileBytes(d.path() / "Game.ini");
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(), "[Window]\r\nx=10\r\nY=-20\r\n[Sound]\r\nVolume=\"loud\"\r\n");
  EXPECT_EQ(plat::ini::GetString(path, "sound", "volume", ""), "loud");
  EXPECT_EQ(plat::ini::GetInt(path, "window", "y", 0), -20);
  ASSERT_TRUE(plat::ini::WriteString(path, "Window", "X", nullptr));
  ASSERT_TRUE(plat::ini::WriteString(path, "sound", nullptr, nullptr));
  EXPECT_EQ(text(), "[Window]\r\nY=-20\r\n");
  EXPECT_EQ(plat::ini::SectionNames(path), std::vector<std::string>{"Window"});
  EXPECT_EQ(plat::ini::KeyNames(path, "window"), std::vector<std::string>{"Y"});
  // Deleting from a missing file creates nothing; a folder is no INI file.
  EXPECT_TRUE(plat::ini::WriteString(d.str() + "\\none.ini", "s", "k", nullptr));
  EXPECT_FALSE(std::filesystem::exists(d.path() / "none.ini"));
  EXPECT_FALSE(plat::ini::WriteString(d.str() + "\\save", "s", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(d.path() / "save"));
}
