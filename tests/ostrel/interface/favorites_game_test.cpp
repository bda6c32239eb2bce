// Favourite voices and the tips dictionary seen from a whole game: a fixture game run headless by
// the built program keeps two favourites, deletes one, saves and reloads the list, reads a
// dictionary from its data folder, sorts it, saves the access flags and sorts an index list; the
// list file, the flags file and the results it writes are compared byte for byte.
#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "tests/ostrel/game_folder.h"

namespace {

using FavouritesGame = ostreltest::GameFolder;

TEST_F(FavouritesGame, list_flags_and_sorts_reach_the_files) {
  MakeGame("Acme Soft", "Favourites");
  std::string csv;
  ASSERT_TRUE(plat::sjis::FromUtf8("猫,ねこ,a,1\r\n犬,いぬ,b,2\r\n鳥,とり,c,3\r\n", &csv));
  kivtest::WriteFileText(game / "data" / "TIPS.CSV", csv);
  const char* source = R"(
  favsetmax 10
  fav_file_init "fav.txt"
  favadd -1, "一", "vo01", "<c1>最初</c>" -> r1
  favadd -1, "N", "V", "T" -> r2
  favdel 0
  favsave
  fav_file_reload
  favsearchno 1 -> r3
  tips_csv_read file:TIPS.CSV, "tips.flg" -> r4
  tips_csv_sort
  tips_acc_set 2, 0, 1
  tips_acc_save
  tips_csv_get 0, 7, 0 -> r5
  favsetmem 0, 10000
  favsetmem 1, 1
  favsetmem 2, 0
  favsetmem 3, -1
  tips_list_sort
  favgetmem 1 -> r6
  strcpy sv:1, "out.txt", -1
  truncate_file sv:1
  wsprint sv:0, "%d %d %d %d %d %d", r1, r2, r3, r4, r5, r6, 0, 0
  append_file sv:0
  end
)";
  Script(source);
  ostreltest::Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "30"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> fav = kivtest::ReadFileBytes(game / "fav.txt");
  EXPECT_EQ(std::string(fav.begin(), fav.end()), "000001,0,\"N\",\"V\",\"T\"\r\n");
  std::vector<uint8_t> flags = kivtest::ReadFileBytes(game / "tips.flg");
  ASSERT_EQ(flags.size(), 8192u);
  EXPECT_EQ(std::string(flags.begin(), flags.begin() + 6), "000010");  // いぬ とり ねこ
  std::vector<uint8_t> out = kivtest::ReadFileBytes(game / "out.txt");
  // r5: the id of いぬ; r6: the list 1, 0 sorted by reading (いぬ is index 0 after the sort).
  EXPECT_EQ(std::string(out.begin(), out.end()), "0 1 0 3 1 0\r\n");
}

}  // namespace
