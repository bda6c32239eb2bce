// The tips dictionary: the CSV field reader's rules, syllabary rows, the character order, the
// commands with their flags file, and both sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "ostrel/interface/favorites.h"
#include "ostrel/interface/tips_dict.h"
#include "platform/sjis.h"
#include "support/support.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

std::string Sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(plat::sjis::FromUtf8(utf8, &out)) << utf8;
  return out;
}

using Fields = std::array<std::string, 4>;

std::vector<Fields> Parse(const std::string& bytes) {
  std::vector<AdvTipsCsvRecord> recs;
  AdvTipsParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &recs);
  std::vector<Fields> out;
  for (const AdvTipsCsvRecord& r : recs) out.push_back({r.str[0], r.str[1], r.str[2], r.str[3]});
  return out;
}

// Installs a dictionary of the given readings (terms "t0", "t1", ...), in file order.
void Install(const std::vector<std::string>& readings) {
  AdvTipsDictionary& d = AdvTips();
  d = AdvTipsDictionary{};
  for (size_t k = 0; k < readings.size(); k++) {
    AdvTipsCsvRecord r;
    r.id = int32_t(k);
    r.str[0] = "t" + std::to_string(k);
    r.str[1] = readings[k];
    r.key = AdvTipsKey(r.str[1]);
    d.records.push_back(r);
    d.order.push_back(int32_t(k));
  }
}

TEST(TipsCsv, FieldReader) {
  struct Case {
    std::string csv;
    std::vector<Fields> records;
  } cases[] = {
      {"a,b,c,d\r\ne,f,g,h\r\n", {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}}},
      // A line of five fields shifts what follows; the incomplete last record goes.
      {"a,b,c,d,x\r\ne,f,g,h\r\n", {{"a", "b", "c", "d"}, {"x", "e", "f", "g"}}},
      // A comment line changes nothing when the next line starts with a field.
      {"a,b,c,d\r\n//note\r\ne,f,g,h", {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}}},
      {"a,b,c,d\r\n// note\r\n\r\ne,f,g,h", {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}}},
      // ... and takes the next comma as text when the next line starts empty.
      {"a,b,c,d\r\n//\r\n,f,g,h,i\r\n", {{"a", "b", "c", "d"}, {",f", "g", "h", "i"}}},
      // Quoted fields keep their spaces; unquoted one-byte fields lose them.
      {"\" a b \",a b,\t x,\x08y\r\n", {{" a b ", "ab", "\tx", "y"}}},
      {Sjis("あ b,c ,d,e"), {{Sjis("あ b"), "c", "d", "e"}}},
      // A line ending in an empty field: the comma and the line end go together, and the next
      // line's first field fills the record.
      {",,,\r\nx,y", {{"", "", "", "x"}}},
      {"a\nb,c,d,e", {{"a\nb", "c", "d", "e"}}},  // a lone LF is text
      // The data may end anywhere: in a comment, after a lead byte.
      {"a,b,c,d\r\n//x", {{"a", "b", "c", "d"}}},
      {"a,b,c,\x82", {{"a", "b", "c", "\x82"}}},
      {"a,b,c,//", {{"a", "b", "c", ""}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.csv), c.records) << c.csv;
}

TEST(TipsCsv, RowsAndOrder) {
  struct Case {
    const char* reading;
    int32_t row;
  } cases[] = {{"か", 1}, {"ガ", 1}, {"っ", -1}, {"あい", 0}, {"を", 9}, {"ん", 9}, {"ぽ", 5},
               {"ヴ", 0}, {"ょ", 7}, {"わ", 9}, {"a", -1}, {"", -1}, {"漢", -1}};
  for (const Case& c : cases) EXPECT_EQ(AdvTipsRow(Sjis(c.reading)), c.row) << c.reading;
  // A half-width kana and a hiragana: their bytes appear inside "こさ", but not as characters.
  EXPECT_EQ(AdvTipsRow(Sjis("ｱさ")), -1);

  EXPECT_LT(AdvTipsCompareForTests(Sjis("ｱ"), Sjis("あ")), 0);  // a two-byte character is larger
  EXPECT_LT(AdvTipsCompareForTests("a", "ab"), 0);
  EXPECT_GT(AdvTipsCompareForTests(Sjis("い"), Sjis("あい")), 0);
  EXPECT_EQ(AdvTipsCompareForTests(Sjis("かな"), Sjis("かな")), 0);
  EXPECT_LT(AdvTipsCompareForTests("\x82", "\x82\x40"), 0);
}

struct TipsFixture : ToolboxFixture {
  kivtest::TempDir dir;
  std::string flags = (dir.path() / "flags.dat").string();
  TipsFixture() {
    AdvTipsResetStaticsForTests();
    AdvFavouriteResetStaticsForTests();
  }
  ~TipsFixture() {
    AdvTipsResetStaticsForTests();
    AdvFavouriteResetStaticsForTests();
  }
};

TEST(TipsCsv, CommandsAndFlagsFile) {
  TipsFixture f;
  kivtest::WriteFileText(f.dir.path() / "TIPS.CSV",
                         Sjis("// 用語集\r\n猫,ねこ,動物,1\r\n犬,いぬ,動物,2\r\n鳥,とり,\"空 を\",3\r\n馬,うま,動物,4\r\n"));
  kivtest::WriteFileText(f.dir.path() / "EMPTY.CSV", Sjis("a,b,c,d\r\ne,,g,h\r\ni,j,k,l\r\n"));
  LinkedFiles files(f.dir.str());
  ASSERT_TRUE(f.Load(
      "ldi r11, 5\n"
      "tips_acc_set 0, 0, 1 -> r11\n"  // nothing loaded yet: not even the result is written
      "tips_csv_read file:TIPS.CSV, \"" + f.flags + "\" -> r1\n"
      "tips_csv_get 0, 0, sv:1 -> r2\n"
      "tips_csv_get 0, 0, sv:1\n"
      "tips_csv_get 0, 4, 0 -> r3\n"
      "tips_csv_get 2, 2, sv:2\n"
      "tips_csv_get 4, 0, sv:3 -> r4\n"
      "tips_csv_search \"犬\" -> r5\n"
      "tips_csv_search \"猿\" -> r6\n"
      "tips_acc_set 0, 0, 1 -> r7\n"
      "tips_acc_set 1, 6, 2\n"
      "tips_acc_set 9, 0, 1 -> r8\n"
      "tips_csv_sort\n"
      "tips_csv_get 0, 7, 0 -> r9\n"
      "tips_csv_get 3, 5, sv:4 -> r10\n"
      "tips_acc_save\n"
      "end"));
  f.Run();
  EXPECT_EQ(f.R(11), 5);
  EXPECT_EQ(f.R(1), 4);
  EXPECT_EQ(f.R(2), 0);
  EXPECT_EQ(f.Var(1), Sjis("猫猫"));  // appended twice
  EXPECT_EQ(f.R(3), 4);                // ね: the na row
  EXPECT_EQ(f.Var(2), Sjis("空 を"));
  EXPECT_EQ(f.R(4), 0);
  EXPECT_TRUE(f.Logged("tips_csv_get error : 4 0 268435459"));
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.R(6), -1);
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(8), -1);
  EXPECT_TRUE(f.Logged("tips_acc_set : 範囲オーバーです[9]"));
  // Sorted by reading: いぬ うま とり ねこ; ids move with their records.
  EXPECT_EQ(f.R(9), 1);
  EXPECT_EQ(f.R(10), 1);  // ねこ's first flag
  std::vector<uint8_t> bytes = kivtest::ReadFileBytes(f.flags);
  ASSERT_EQ(bytes.size(), 8192u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "02000010");
  EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](uint8_t b) { return b == 0; }));

  // Read again: the flags go to the records in file order.
  ASSERT_TRUE(f.Load(
      "tips_csv_read file:TIPS.CSV, \"" + f.flags + "\" -> r1\n"
      "tips_csv_get 0, 6, 0 -> r2\n"
      "tips_csv_get 3, 5, 0 -> r3\n"
      "tips_csv_read file:EMPTY.CSV, \"\" -> r4\n"
      "tips_csv_get 2, 4, 0 -> r5\n"
      "tips_csv_read file:NONE.CSV, \"\" -> r6\n"
      "end"));
  f.Run();
  EXPECT_EQ(f.R(1), 4);
  EXPECT_EQ(f.R(2), 2);
  EXPECT_EQ(f.R(3), 1);
  EXPECT_EQ(f.R(4), 0);  // an empty reading stops the rows; the records stay
  EXPECT_TRUE(f.Logged("tips_csv error line 1 : EMPTY.CSV"));
  EXPECT_EQ(f.R(5), 0);
  EXPECT_EQ(f.R(6), 0);
  EXPECT_TRUE(f.Logged("tips_csv_read error : NONE.CSV"));
  EXPECT_EQ(AdvTips().Count(), 3);  // a file that does not open keeps the dictionary
}

TEST(TipsCsv, ShortFlagsFileAndBigDictionary) {
  TipsFixture f;
  std::vector<std::string> readings(5000, Sjis("か"));
  Install(readings);
  const uint8_t shortFile[] = {'1', '2', '3'};
  AdvTipsApplyFlags(shortFile, sizeof shortFile);
  EXPECT_EQ(AdvTips().At(0).flag1, 1);
  EXPECT_EQ(AdvTips().At(0).flag2, 2);
  EXPECT_EQ(AdvTips().At(1).flag1, 3);
  EXPECT_EQ(AdvTips().At(1).flag2, 0);  // past the end of the file
  AdvTips().At(4999).flag2 = 7;
  std::string out = AdvTipsFlagBytes();
  ASSERT_EQ(out.size(), 10000u);
  EXPECT_EQ(out[9999], '7');
}

TEST(TipsCsv, ListSortExample) {
  TipsFixture f;
  // Readings of records 2 < 3 < 5 < 7.
  Install({Sjis("か"), Sjis("き"), Sjis("あ"), Sjis("い"), Sjis("く"), Sjis("う"), Sjis("け"), Sjis("え")});
  int32_t* m = AdvFavouriteMemory();
  auto run = [&](std::vector<int32_t> list) {
    std::fill(m, m + kAdvFavouriteMemoryCells, 0);
    std::copy(list.begin(), list.end(), m);
    AdvTipsListSort(f.s, m);
    return std::vector<int32_t>(m, m + list.size());
  };
  EXPECT_EQ(run({10000, 5, 2, 10001, 7, 3, -1}), (std::vector<int32_t>{10000, 2, 5, 10001, 3, 7, -1}));
  EXPECT_EQ(run({5, 2, 10001, 7, 3, -1}), (std::vector<int32_t>{5, 2, 10001, 3, 7, -1}));
  // Without a closing -1 the scan ends at the record count.
  EXPECT_EQ(run({10000, 7, 5, 3, 2, 0, 1, 6}), (std::vector<int32_t>{10000, 2, 3, 5, 7, 0, 1, 6}));
  // Entries that name no record stop their group's sort, logged; nothing outside is read.
  EXPECT_EQ(run({10000, 5, 99, 2, 10001, 7, 3, -1}), (std::vector<int32_t>{10000, 5, 99, 2, 10001, 3, 7, -1}));
  EXPECT_TRUE(f.Logged("*** ERROR: tipsListSort(1, 3), [1]=5 / [2]=99"));
  EXPECT_EQ(run({10000, -7, 2, -1}), (std::vector<int32_t>{10000, -7, 2, -1}));

  // Through the commands: the list in the favourites' index table.
  ASSERT_TRUE(f.Load(
      "favsetmem 0, 10000\nfavsetmem 1, 5\nfavsetmem 2, 2\nfavsetmem 3, 10001\nfavsetmem 4, 7\n"
      "favsetmem 5, 3\nfavsetmem 6, -1\ntips_list_sort\n"
      "favgetmem 1 -> r1\nfavgetmem 2 -> r2\nfavgetmem 4 -> r3\nfavgetmem 5 -> r4\nend"));
  std::fill(m, m + kAdvFavouriteMemoryCells, 0);
  f.Run();
  EXPECT_EQ(f.R(1), 2);
  EXPECT_EQ(f.R(2), 5);
  EXPECT_EQ(f.R(3), 3);
  EXPECT_EQ(f.R(4), 7);
}

TEST(TipsCsv, SortOrdersByReading) {
  TipsFixture f;
  std::mt19937 rng(7);
  const char* chars[] = {"か", "ア", "a", "ｱ", "ん", "z", "が", "亜"};
  std::vector<std::string> readings;
  for (int k = 0; k < 300; k++) {
    std::string r;
    for (int n = 1 + int(rng() % 3); n > 0; n--) r += Sjis(chars[rng() % 8]);
    readings.push_back(r);
  }
  Install(readings);
  AdvTipsSort();
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < AdvTips().Count(); i++) {
    ids.push_back(AdvTips().At(i).id);
    EXPECT_EQ(AdvTips().At(i).str[1], readings[size_t(AdvTips().At(i).id)]);
    if (i > 0) {
      EXPECT_LE(AdvTipsCompareForTests(AdvTips().At(i - 1).str[1], AdvTips().At(i).str[1]), 0) << i;
    }
  }
  std::sort(ids.begin(), ids.end());
  for (int32_t k = 0; k < 300; k++) EXPECT_EQ(ids[size_t(k)], k);
}

// The exchange loop written out, the yardstick of the fast form: every pass over every pair.
std::vector<int32_t> LoopOrder(std::vector<int32_t> o) {
  const std::vector<AdvTipsCsvRecord>& rec = AdvTips().records;
  for (size_t i = 0; i < o.size(); i++) {
    for (size_t j = 0; j < o.size(); j++) {
      if (j != i && AdvTipsCompareForTests(rec[size_t(o[i])].str[1], rec[size_t(o[j])].str[1]) < 0) std::swap(o[i], o[j]);
    }
  }
  return o;
}

TEST(TipsCsv, SortGivesTheExchangeLoopsOrderEqualReadingsIncluded) {
  TipsFixture f;
  std::mt19937 rng(11);
  const char* chars[] = {"か", "a", "ん", "が"};
  for (int round = 0; round < 400; round++) {
    // Few distinct readings, so that most records share theirs with others.
    const int count = 1 + int(rng() % (round < 200 ? 12 : 150));
    const int distinct = 1 + int(rng() % 5);
    std::vector<std::string> readings;
    for (int k = 0; k < count; k++) {
      int v = int(rng() % uint32_t(distinct));
      std::string r = Sjis(chars[v % 4]);
      if (v >= 4) r += "a";
      readings.push_back(r);
    }
    Install(readings);
    std::vector<int32_t> start = AdvTips().order;
    std::shuffle(start.begin(), start.end(), rng);
    AdvTips().order = start;
    AdvTipsSort();
    ASSERT_EQ(AdvTips().order, LoopOrder(start)) << "round " << round << ", " << count << " records";
  }
}

}  // namespace
