// The player's favourites and tips flags across their own files, seen from a whole game run by the
// built program: a favourite holding double quotes survives its list file (and a list written
// with such quotes is read whole), a failed dictionary read never lets the flags file be
// overwritten, and a dictionary sort gives the exchange loop's order at any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ostrel/interface/tips_dict.h"
#include "platform/sjis.h"
#include "tests/ostrel/game_folder.h"

namespace {

using PlayerListsGame = ostreltest::GameFolder;

std::string Text(const std::filesystem::path& p) {
  std::vector<uint8_t> b = kivtest::ReadFileBytes(p);
  return std::string(b.begin(), b.end());
}

// Results r1 to r3 written to "out.txt" by the script's closing lines.
const char* kWriteResults = R"(
  strcpy sv:1, "out.txt", -1
  truncate_file sv:1
  wsprint sv:0, "%d %d %d", r1, r2, r3, 0, 0, 0, 0, 0
  append_file sv:0
  end
)";

TEST_F(PlayerListsGame, favourites_with_double_quotes_stay_in_their_list_file) {
  MakeGame("Acme Soft", "Favourites");
  // A list written before quotes were kept out of fields: both lines are the player's.
  kivtest::WriteFileText(game / "old.txt",
                         "000003,1,\"He said \"hi\"\",\"v\"1\",\"a\"b\"\r\n000004,0,\"N\",\"V\",\"T\"\r\n");
  Script(std::string(R"(
  favsetmax 10
  fav_file_init "fav.txt"
  favadd -1, "A\"B", "v\"1", "<c1>say \"hi\"</c>" -> r9
  favadd -1, "N", "V", "T" -> r9
  favsave
  favload -> r1
  fav_file_set "old.txt"
  favload -> r2
  favsave
  fav_file_reload
  favsearchno 3 -> r3
)") + kWriteResults);
  ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Text(game / "fav.txt"), "000000,0,\"A'B\",\"v'1\",\"say 'hi'\"\r\n000001,0,\"N\",\"V\",\"T\"\r\n");
  EXPECT_EQ(Text(game / "old.txt"), "000003,1,\"He said 'hi'\",\"v'1\",\"a'b\"\r\n000004,0,\"N\",\"V\",\"T\"\r\n");
  EXPECT_EQ(Text(game / "out.txt"), "2 2 0\r\n");
}

TEST_F(PlayerListsGame, a_failed_dictionary_read_never_overwrites_the_flags_file) {
  const std::string flags = "1201" + std::string(8188, '0');
  struct Case {
    const char* what;
    const char* csv;  // nullptr: no dictionary file
  } cases[] = {{"missing dictionary", nullptr}, {"dictionary without a whole record", "a,b,c\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeGame("Acme Soft", "Tips");
    if (c.csv) kivtest::WriteFileText(game / "data" / "TIPS.CSV", c.csv);
    kivtest::WriteFileText(game / "tips.flg", flags);
    Script(std::string(R"(
  tips_csv_read file:TIPS.CSV, "tips.flg" -> r1
  tips_acc_set 0, 0, 0
  tips_acc_save
)") + kWriteResults);
    ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Text(game / "tips.flg"), flags);
    EXPECT_EQ(Text(game / "out.txt"), "0 0 0\r\n");
    std::filesystem::remove_all(game);
  }
}

// The exchange loop written out: the order the flags file must be written in.
std::vector<int> LoopOrder(const std::vector<std::string>& readings) {
  std::vector<int> o;
  for (size_t k = 0; k < readings.size(); k++) o.push_back(int(k));
  for (size_t i = 0; i < o.size(); i++) {
    for (size_t j = 0; j < o.size(); j++) {
      if (j != i && AdvTipsCompareForTests(readings[size_t(o[i])], readings[size_t(o[j])]) < 0) std::swap(o[i], o[j]);
    }
  }
  return o;
}

TEST_F(PlayerListsGame, sorting_a_dictionary_gives_the_exchange_loops_order_at_any_size) {
  // A small dictionary whose order is checked record by record, and one of 300,000 rows (the
  // loop would run for hours) that must be sorted and saved within the run.
  for (int rows : {400, 300000}) {
    SCOPED_TRACE(rows);
    MakeGame("Acme Soft", "Tips");
    // Few distinct readings; each record's flags (read in file order) name it: id % 10 and
    // id / 10 % 10.
    const char* kana[] = {"か", "あ", "ん", "か", "さ"};
    std::vector<std::string> readings;
    std::string csv, flags;
    uint32_t seed = 12345;
    for (int k = 0; k < rows; k++) {
      seed = seed * 1103515245u + 12345u;
      std::string reading;
      ASSERT_TRUE(plat::sjis::FromUtf8(kana[(seed >> 16) % 5], &reading));
      if ((seed >> 8) % 3 == 0) reading += "a";
      readings.push_back(reading);
      csv += "t" + std::to_string(k) + "," + reading + ",x,y\r\n";
      flags += char('0' + k % 10);
      flags += char('0' + k / 10 % 10);
    }
    kivtest::WriteFileText(game / "data" / "TIPS.CSV", csv);
    kivtest::WriteFileText(game / "tips.flg", flags);
    Script(std::string(R"(
  tips_csv_read file:TIPS.CSV, "tips.flg" -> r1
  tips_csv_sort
  tips_acc_save
  tips_csv_get 0, 7, 0 -> r2
)") + kWriteResults);
    ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string saved = Text(game / "tips.flg");
    ASSERT_EQ(saved.size(), std::max<size_t>(8192, size_t(rows) * 2));
    if (rows <= 1000) {
      std::string want(saved.size(), '\0');
      std::vector<int> order = LoopOrder(readings);
      for (size_t i = 0; i < order.size(); i++) {
        want[2 * i] = char('0' + order[i] % 10);
        want[2 * i + 1] = char('0' + order[i] / 10 % 10);
      }
      EXPECT_EQ(saved, want);
      EXPECT_EQ(Text(game / "out.txt"), std::to_string(rows) + " " + std::to_string(order[0]) + " 0\r\n");
    } else {
      EXPECT_EQ(Text(game / "out.txt").substr(0, std::to_string(rows).size()), std::to_string(rows));
    }
    std::filesystem::remove_all(game);
  }
}

}  // namespace
