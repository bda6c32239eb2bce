// Favourite voices: the store's rules, the list file's exact lines (CR LF), reading it back,
// broken list files, the voice-set expansion and the index table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ostrel/interface/favorites.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/ui.h"
#include "ostrel/interface/text_window.h"
#include "support/support.h"
#include "tests/ostrel/engine/toolbox_fixture.h"

namespace {

// Tests the favourites through two doors onto one process-wide store: script commands run in the
// toolbox VM, and direct calls that add, parse or inspect records. Because the store, its limit
// and its file path are static, the fixture resets them when it is built and again when it goes,
// and a test must raise the limit from 0 before anything can be added. RunScript puts the list's
// path in front of the body and ends the script, and File gives the saved list back as raw bytes
// so that line ends are compared too. The directory is declared before the path because the path
// is built from it.
struct FavFixture : ToolboxFixture {
  kivtest::TempDir dir;
  std::string list = (dir.path() / "fav.txt").string();
  FavFixture() { AdvFavouriteResetStaticsForTests(); }
  ~FavFixture() { AdvFavouriteResetStaticsForTests(); }
  std::string File() const {
    auto b = kivtest::ReadFileBytes(list);
    return std::string(b.begin(), b.end());
  }
  bool RunScript(const std::string& body) {
    if (!Load(".text \"" + list + "\"\n" + body + "\nend")) return false;
    Run();
    return true;
  }
  void Add(int32_t number, const char* n, const char* v, const char* t) { AdvFavouriteAdd(number, n, v, t); }
};

// A number of -1 asks for the next free one, so the two accepted records get 0 and 1. Deleting
// index 0 leaves its slot in place with number -1, which is why searching for -1 finds index 0.
// The save skips that slot, and after the reload number 1 has moved to index 0.
TEST(Favourites, AddDeleteSaveWriteTheListLines) {
  FavFixture f;
  ASSERT_TRUE(f.RunScript(
      "fav_file_init \"" + f.list + "\"\n"
      "favadd 0, \"N\", \"V\", \"T\" -> r1\n"  // the limit is 0 until favsetmax
      "favsetmax 10\n"
      "favadd -1, \"N0\", \"V0\", \"T0\" -> r2\n"
      "favadd -1, \"N\", \"V\", \"T\" -> r3\n"
      "favdel 0 -> r4\n"
      "favsave -> r5\n"
      "favsearchno -1 -> r6\n"
      "fav_file_reload\n"
      "favsearchno 1 -> r7\n"
      "favdel 5 -> r8\n"));
  EXPECT_EQ(f.R(1), -1);
  EXPECT_TRUE(f.Logged("favadd : 追加出来ませんでした。"));
  EXPECT_EQ(f.R(2), 0);
  EXPECT_EQ(f.R(3), 1);
  EXPECT_EQ(f.R(4), 1);
  EXPECT_EQ(f.R(5), 1);
  EXPECT_EQ(f.R(6), 0);
  EXPECT_EQ(f.File(), "000001,0,\"N\",\"V\",\"T\"\r\n");
  EXPECT_EQ(AdvFavouritesForTests().count, 1);  // the reload drops the deleted record
  EXPECT_EQ(f.R(7), 0);
  EXPECT_EQ(f.R(8), 0);
  EXPECT_TRUE(f.Logged("favdel : 削除出来ませんでした。"));
}

TEST(Favourites, StoreRules) {
  FavFixture f;
  AdvFavouriteLimitForTests() = 1024;
  EXPECT_EQ(AdvFavouriteAdd(-1, "a", "v", "t"), 0);  // an empty store starts at 0
  f.Add(5, "b", "v", "t");
  f.Add(3, "c", "v", "t");
  AdvFavouritesForTests().records[2].number = -1;  // deleted
  // The next number is the largest one in the store plus one: 5 + 1 = 6, whatever the last slot
  // holds or how many records there are.
  EXPECT_EQ(AdvFavouriteAdd(-1, "d", "v", "t"), 6);
  EXPECT_EQ(AdvFavouriteAdd(5, "e", "v", "t"), 5);  // duplicates are taken as they are
  EXPECT_EQ(AdvFavouriteAdd(INT32_MAX, "f", "v", "t"), INT32_MAX);
  EXPECT_EQ(AdvFavouriteAdd(-1, "g", "v", "t"), -1);  // nothing above the largest number

  // Tags go; texts are cut at 254 bytes, voices at 127, names at 254.
  AdvFavouriteResetStaticsForTests();
  AdvFavouriteLimitForTests() = 3;
  // The unfinished tag at the end, <x without its bracket, is dropped along with the complete
  // ones.
  f.Add(-1, "n", "v", "<c1>Hello</c> world<x");
  f.Add(-1, std::string(300, 'n').c_str(), std::string(200, 'v').c_str(), std::string(300, 't').c_str());
  EXPECT_EQ(AdvFavouriteAdd(-1, "n", "v", "t"), 2);
  EXPECT_EQ(AdvFavouriteAdd(-1, "n", "v", "t"), -1);  // the limit
  const AdvFavouriteRecord* r = AdvFavouritesForTests().records;
  EXPECT_STREQ(r[0].text, "Hello world");
  EXPECT_EQ(std::string(r[1].text), std::string(254, 't'));
  EXPECT_EQ(std::string(r[1].name), std::string(254, 'n'));
  EXPECT_EQ(std::string(r[1].voice), std::string(127, 'v'));

  // The whole store: 1,024 slots whatever the limit.
  AdvFavouriteResetStaticsForTests();
  // A limit above the slot count does not enlarge the store; the loop fills each slot and the add
  // after it must fail.
  AdvFavouriteLimitForTests() = 5000;
  for (int k = 0; k < kAdvFavouriteSlots; k++) ASSERT_EQ(AdvFavouriteAdd(-1, "n", "v", "t"), k);
  EXPECT_EQ(AdvFavouriteAdd(-1, "n", "v", "t"), -1);
}

// Works on numbers 7, 8 and 9 at indexes 0 to 2. Indexes stay fixed while records are deleted and
// change on a swap or reload, so the order of the commands matters to each expected value.
TEST(Favourites, DeleteSearchSaveAndReload) {
  FavFixture f;
  std::strcpy(AdvFavouritesForTests().path, f.list.c_str());
  AdvFavouriteLimitForTests() = 10;
  f.Add(7, "n", "v", "t");
  f.Add(-1, "名前", "vo01", "テキスト");
  f.Add(-1, "c", "w", "x");
  AdvFavouritesForTests().records[0].flag = -1;
  ASSERT_TRUE(f.RunScript(
      "favdel 1 -> r1\n"
      "favsearchno -1 -> r2\n"
      "favsave -> r3\n"
      "favswap 0, 1 -> r4\n"
      "favswap 0, 3 -> r5\n"));
  EXPECT_EQ(f.R(1), 1);
  // Deletion only marks the slot, so the count stays at 3 until a reload.
  EXPECT_EQ(AdvFavouritesForTests().count, 3);
  EXPECT_EQ(f.R(2), 1);
  EXPECT_EQ(f.R(3), 1);
  EXPECT_EQ(f.File(), "000007,-1,\"n\",\"v\",\"t\"\r\n000009,0,\"c\",\"w\",\"x\"\r\n");
  // A swap accepts a deleted slot, and the deleted mark moves to index 0 with it. Index 3 equals
  // the count and is refused.
  EXPECT_EQ(f.R(4), 1);
  EXPECT_EQ(AdvFavouritesForTests().records[0].number, -1);
  EXPECT_EQ(f.R(5), 0);
  EXPECT_TRUE(f.Logged("favswap [0][3] : 入替え出来ませんでした。"));

  // The reload writes and reads back: the deleted slot goes, the former slot 2 is index 1.
  ASSERT_TRUE(f.RunScript("fav_file_reload\nfavget 1, 0, 0 -> r6\nfavload -> r7\n"));
  EXPECT_EQ(AdvFavouritesForTests().count, 2);
  EXPECT_EQ(f.R(6), 9);
  EXPECT_EQ(f.R(7), 2);
  // The negative flag survives the trip through the text file.
  EXPECT_EQ(AdvFavouritesForTests().records[0].flag, -1);

  // No path: load -1, save 0, reload does nothing.
  ASSERT_TRUE(f.RunScript("fav_file_init -1\nfavload -> r1\nfavsave -> r2\nfav_file_reload\n"));
  EXPECT_EQ(f.R(1), -1);
  EXPECT_EQ(f.R(2), 0);
  EXPECT_EQ(AdvFavouritesForTests().count, 0);
}

// The kinds read here are 0 for the number, 1 for the flag, 2 for the name, 3 for the voice and 4
// for the text; another kind returns -1 and is logged.
TEST(Favourites, GetFlagsAndIndexTable) {
  FavFixture f;
  AdvFavouriteLimitForTests() = 10;
  f.Add(4, "name", "voice", "text");
  // Old contents in the destinations show that favget overwrites them: kind 0 empties its string
  // variable and returns the number, kind 2 replaces the text.
  std::strcpy(f.s->strings.text[3], "dirty");
  std::strcpy(f.s->strings.text[4], "dirty");
  ASSERT_TRUE(f.RunScript(
      "ldi r9, 77\n"
      "favsetflag 0, 0x1FE -> r1\n"
      "favgetflag 0 -> r2\n"
      "favget 0, 0, sv:3 -> r3\n"
      "favget 0, 2, sv:4 -> r4\n"
      "favget 0, 3, sv:5 -> r5\n"
      "favget 0, 4, sv:6 -> r6\n"
      "favget 0, 9, sv:7 -> r7\n"
      "favget 0, 1, 0 -> r8\n"
      "favget 0, 2, 0 -> r9\n"
      "favget 1, 0, 0 -> r10\n"
      "favgetflag 1 -> r11\n"
      "favsetmem 4096, 5 -> r12\n"
      "favsetmem 10, 55 -> r9\n"
      "favgetmem 10 -> r13\n"
      "favgetmem -1 -> r14\n"
      "favsetflag -1, 3 -> r15\n"));
  EXPECT_EQ(f.R(1), 1);
  // 0x1FE keeps 0xFE, and 254 - 256 = -2.
  EXPECT_EQ(f.R(2), -2);  // the low byte, signed
  EXPECT_EQ(f.R(3), 4);
  EXPECT_EQ(f.Var(3), "");
  EXPECT_EQ(f.R(4), 1);
  EXPECT_EQ(f.Var(4), "name");
  EXPECT_EQ(f.Var(5), "voice");
  EXPECT_EQ(f.Var(6), "text");
  EXPECT_EQ(f.R(7), -1);
  EXPECT_TRUE(f.Logged("favget error [0][9]"));
  EXPECT_EQ(f.R(8), -2);
  EXPECT_EQ(f.R(9), 77);  // kind 2 into a register leaves it, and so does an in-range favsetmem
  EXPECT_TRUE(f.Logged("favget[0] : string型以外の型を指定しました。"));
  EXPECT_EQ(f.R(10), -1);
  // A missing record reads as flag 0, the same as a record whose flag is 0, whereas favget returns
  // -1 for it.
  EXPECT_EQ(f.R(11), 0);
  EXPECT_EQ(f.R(12), 0);
  EXPECT_TRUE(f.Logged("favsetmem : 範囲オーバーです[4096]"));
  EXPECT_EQ(f.R(13), 55);
  EXPECT_EQ(f.R(14), 0);
  EXPECT_EQ(f.R(15), 0);
}

// A 0 in place of the name, voice and text takes them from the message window, and the tags are
// stripped from the text as for a text given directly.
TEST(Favourites, TakesTheMessageOnScreen) {
  FavFixture f;
  AdvFavouriteLimitForTests() = 10;
  AdvTextWindowState& w = AdvTextWindowOf();
  std::strcpy(w.name, "SPK");
  std::strcpy(w.voice, "vo12abc");
  std::strcpy(w.text, "line <r>one</r>");
  ASSERT_TRUE(f.RunScript("favadd -1, 0, 0, 0 -> r1\n"));
  // The window state is shared, so it is emptied again. Doing so before the checks also shows that
  // the record keeps its own copies.
  w.name[0] = w.voice[0] = w.text[0] = 0;
  EXPECT_EQ(f.R(1), 0);
  EXPECT_STREQ(AdvFavouritesForTests().records[0].name, "SPK");
  EXPECT_STREQ(AdvFavouritesForTests().records[0].voice, "vo12abc");
  EXPECT_STREQ(AdvFavouritesForTests().records[0].text, "line one");
}

TEST(Favourites, ReadingBrokenAndOddFiles) {
  struct Case {
    std::string bytes;
    int records;
    int bad;
  } cases[] = {
      {"000001,0,\"a\",\"b\",\"c\"\r\n000002,3,\"d\",\"e\",\"f\"\r\n", 2, 0},
      {"000001,0,\"a\",\"b\",\"c\"", 1, 0},                 // a last line without its CR LF
      {"000001,0,\"a\",\"b\",\"c\"\n000002,0,\"d\",\"e\",\"f\"\n", 2, 0},  // LF lines
      {"000001,0,\"a\",\"b\",\"c\r\n000002,0,\"d\",\"e\",\"f\"\r\n", 1, 1},  // the quote is missing
      {"000001,0,\"a\",\"b\",\"c", 0, 1},                 // cut inside the text
      {"000001,0,\"a\"\r\n000002,0,\"d\",\"e\",\"f\"\r\n", 1, 1},
      {"12345678901234,0,\"a\",\"b\",\"c\"\r\n", 0, 1},  // a number field far too long
      {"000001,0,a,b,c\r\n\r\n000003,0,\"x\",\"y\",\"z\"\r\n", 1, 1},
      {"", 0, 0},
      {"2147483647,-128,\"\",\"\",\"\"\r\n", 1, 0},
  };
  // No fixture exists yet at this point, so the reset is done by hand.
  AdvFavouriteResetStaticsForTests();
  for (const Case& c : cases) {
    AdvFavouriteParseReport rep;
    // Each parse replaces the store's contents, so the result counts this case's records alone.
    // Damage costs the lines it touches and not the rest of the file.
    int32_t n = AdvFavouriteParse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &rep);
    EXPECT_EQ(n, c.records) << c.bytes;
    EXPECT_EQ(rep.badLines, c.bad) << c.bytes;
  }
  // Reads what the last table entry left in the store, so a new case has to go before that entry.
  EXPECT_EQ(AdvFavouritesForTests().records[0].number, INT32_MAX);
  EXPECT_EQ(AdvFavouritesForTests().records[0].flag, -128);

  // Fields wider than the record are cut; the record still reads.
  std::string wide = "000001,0,\"" + std::string(400, 'n') + "\",\"" + std::string(200, 'v') + "\",\"" +
                     std::string(300, 't') + "\"\r\n";
  AdvFavouriteParseReport rep;
  ASSERT_EQ(AdvFavouriteParse(reinterpret_cast<const uint8_t*>(wide.data()), wide.size(), &rep), 1);
  // The name, the voice and the text are each cut once: 400 to 254 bytes, 200 to 127 and 300 to
  // 254. A cut field does not make the line a bad one.
  EXPECT_EQ(rep.cutFields, 3);
  EXPECT_EQ(std::strlen(AdvFavouritesForTests().records[0].name), 254u);
  EXPECT_EQ(std::strlen(AdvFavouritesForTests().records[0].voice), 127u);

  // Through the command: broken lines are logged with the file.
  FavFixture f;
  kivtest::WriteFileText(f.list, "000001,0,\"a\",\"b\",\"c\"\r\nbroken\r\n000002,0,\"d\",\"e\",\"f\"\r\n");
  std::strcpy(AdvFavouritesForTests().path, f.list.c_str());
  ASSERT_TRUE(f.RunScript("favload -> r1\n"));
  EXPECT_EQ(f.R(1), 2);
  EXPECT_TRUE(f.Logged("broken line(s), first at line 2"));
  // A missing file leaves the store as it was.
  std::strcpy(AdvFavouritesForTests().path, (f.dir.path() / "none.txt").c_str());
  ASSERT_TRUE(f.RunScript("favload -> r1\n"));
  // The same -1 as without a path, but the two records loaded before are still there.
  EXPECT_EQ(f.R(1), -1);
  EXPECT_EQ(AdvFavouritesForTests().count, 2);
}

TEST(Favourites, VoiceSetsJoinTheirNames) {
  FavFixture f;
  // A voice set is a run of 32-byte entries, and the zero fill ends each six-byte name copied in.
  std::vector<uint8_t> set(64, 0);
  std::memcpy(set.data(), "vo01_a", 6);
  std::memcpy(set.data() + 32, "vo01_b", 6);
  kivtest::WriteFileBytes(f.dir.path() / "vo01.mix", set);
  LinkedFiles files(f.dir.str());
  AdvFavouriteLimitForTests() = 10;
  ASSERT_TRUE(f.RunScript(
      "favaddex -1, \"n\", \"vo01\", \"t\" -> r1\n"
      "favaddex -1, \"n\", \"vo01|X\", \"t\" -> r2\n"
      "favaddex -1, \"n\", \"nothing\", \"t\" -> r3\n"
      "favadd -1, \"n\", \"vo01\", \"t\" -> r4\n"));
  EXPECT_EQ(f.R(1), 0);
  // The voice's own name comes first, then the set's names in upper case, joined by '|'.
  EXPECT_STREQ(AdvFavouritesForTests().records[0].voice, "vo01|VO01_A|VO01_B");
  // A voice that already contains '|' is stored as given, although vo01 has a set. One without a
  // set file is also left alone, and plain favadd does not expand at all.
  EXPECT_STREQ(AdvFavouritesForTests().records[1].voice, "vo01|X");
  EXPECT_STREQ(AdvFavouritesForTests().records[2].voice, "nothing");
  EXPECT_STREQ(AdvFavouritesForTests().records[3].voice, "vo01");
  // Names that do not fit the voice's 127 bytes whole are left out.
  std::string longVoice(27, 'w');
  std::vector<uint8_t> full(8 * 32, 0);
  // 31 letters leave one zero byte to end each 32-byte entry.
  for (int k = 0; k < 8; k++) std::memset(full.data() + 32 * k, 'a' + k, 31);
  kivtest::WriteFileBytes(f.dir.path() / (longVoice + ".mix"), full);
  std::string joined = AdvFavouriteMixNames(longVoice.c_str());
  // The voice takes 27 bytes and each name adds 32 with its bar: three names give 27 + 96 = 123,
  // and a fourth would need 155. The joining stops there and does not cut a name in half.
  EXPECT_EQ(joined, longVoice + "|" + std::string(31, 'A') + "|" + std::string(31, 'B') + "|" + std::string(31, 'C'));
  EXPECT_LE(joined.size(), 127u);
}

}  // namespace
