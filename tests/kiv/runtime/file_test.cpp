/*
 * Checks how a file name becomes an open handle plus a byte region, for loose files and for
 * entries of .pac archives. The fixture tests build folders and archives under a temporary base
 * folder, register folders with KivSystemPathSet and then ask for names, mostly through ReadData,
 * which also checks where the handle stands. Base folder and search list are shared by the whole
 * process, so the fixture sets them up and clears them around each test, and KivSystemPathInit has
 * to come before any folder is registered. Most archives come from the library's own builder,
 * while HandPacked lays one out independently.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_memory.h"
#include "platform/bytes.h"
#include "platform/log.h"
#include "support/support.h"

using kivtest::TempDir;
using kivtest::WriteFileBytes;
using kivtest::WriteFileText;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// An archive written field by field here, without the library's writer: the
// entries must already be given in unsigned byte order of their names.
std::vector<uint8_t> HandPacked(const std::vector<std::pair<std::string, std::string>>& sorted) {
  // The layout is a 12-byte header, 255 pairs of first index and count, one 40-byte record per
  // entry, then the data. The tables thus end at 12 + 255 * 8 = 2052.
  plat::ByteWriter w;
  w.zeros(12);
  uint32_t first[255] = {}, count[255] = {};
  for (size_t i = 0; i < sorted.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sorted[i].first[0]);
    // Only the first entry of a bucket sets its index; the rest are found by count, which works
    // because sorted names with the same first byte are neighbours. Names must not be empty or
    // begin with 0xFF, as the tables have slots for 0 to 254 only.
    if (count[b]++ == 0) first[b] = static_cast<uint32_t>(i);
  }
  for (int b = 0; b < 255; ++b) {
    w.u32(first[b]);
    w.u32(count[b]);
  }
  // Offsets count from the start of the file, so with four entries the first data byte is at 2052
  // + 160 = 2212.
  uint32_t offset = static_cast<uint32_t>(2052 + 40 * sorted.size());
  for (const auto& [name, data] : sorted) {
    w.fixedString(name, 32);
    w.u32(static_cast<uint32_t>(data.size()));
    w.u32(offset);
    offset += static_cast<uint32_t>(data.size());
  }
  // The data must follow in the same order in which the offsets were handed out above.
  for (const auto& [name, data] : sorted) w.put(data.data(), data.size());
  return w.take();
}

void WritePac(const std::filesystem::path& p, const std::vector<KivPacInput>& files) {
  std::vector<uint8_t> pac;
  std::string err;
  // A failed ASSERT leaves only this helper; the calling test is marked failed but goes on.
  ASSERT_TRUE(KivPacBuild(files, &pac, &err)) << err;
  WriteFileBytes(p, pac);
}

// Opens a name and reads its data as the callers do (up to region.end).
bool ReadData(const char* name, std::string* data, KivFileRegion* region = nullptr) {
  KivFileRegion r{};
  KivFileHandle h = KivFileCreate(name, &r);
  // Copied before the handle is checked, so the caller sees the region of a failed lookup too.
  if (region) *region = r;
  if (h == KIV_INVALID_HANDLE) return false;
  // The open call must already have moved the handle to the region's start, for an archive entry
  // its data offset, because the read below does not seek.
  EXPECT_EQ(lseek(h, 0, SEEK_CUR), static_cast<off_t>(r.start));
  data->assign(r.size, '\0');
  bool ok = KivFileReadExact(h, data->data(), r.size);
  KivFileClose(h);
  return ok;
}

// Filled through the log hook, which only the damaged archive test installs.
std::vector<std::string> g_log;
void Capture(plat::LogLevel, const char* line) { g_log.emplace_back(line); }

class KivFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base sits one level below the temporary folder, so that an archive beside it,
    // "game.pac", is still inside and is removed along with it.
    base_ = dir_.path() / "game";
    std::filesystem::create_directories(base_);
    KivSystemPathSetBase(base_.c_str());
    ASSERT_EQ(KivSystemPathInit(), 1);
  }
  void TearDown() override {
    KivSystemPathUninit();
    KivSystemPathSetBase("");
  }
  std::string Folder(const std::string& sub) const { return (base_ / sub).string(); }
  TempDir dir_;
  std::filesystem::path base_;
};

}  // namespace

TEST_F(KivFile, LooseFilesBeatArchivesAndNewerFoldersWin) {
  std::filesystem::create_directories(base_ / "data");
  std::filesystem::create_directories(base_ / "patch");
  WriteFileText(base_ / "data" / "only_loose.txt", "loose in data");
  WriteFileText(base_ / "data" / "both.txt", "loose beats packed");
  WritePac(base_ / "data.pac", {{"BOTH.TXT", Bytes("packed")},
                                {"PACKED.BIN", Bytes("packed in data")},
                                {"Twice.bin", Bytes("older folder")}});
  WritePac(base_ / "patch.pac", {{"twice.bin", Bytes("newer folder")}});
  WriteFileText(base_ / "base.txt", "in the base folder");
  WriteFileText(base_ / "twice.bin", "base comes last");
  WritePac(dir_.path() / "game.pac", {{"BASEPACK.DAT", Bytes("archive of the base folder")}});
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  ASSERT_EQ(KivSystemPathSet("patch"), 1);

  struct Case { const char* name; const char* data; } cases[] = {
      {"only_loose.txt", "loose in data"},
      {"ONLY_LOOSE.TXT", "loose in data"},
      {"both.txt", "loose beats packed"},
      {"packed.bin", "packed in data"},
      {"se\\Packed.Bin", "packed in data"},  // the directory part is ignored
      {"twice.bin", "newer folder"},
      {"base.txt", "in the base folder"},
      {"BasePack.dat", "archive of the base folder"},  // "<base>.pac" beside the game folder
  };
  for (const Case& c : cases) {
    std::string data;
    EXPECT_TRUE(ReadData(c.name, &data)) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
}

TEST_F(KivFile, RegionsOfLooseFilesAndEntries) {
  std::filesystem::create_directories(base_ / "data");
  WriteFileText(base_ / "data" / "loose.txt", "12345");
  std::vector<std::pair<std::string, std::string>> entries = {
      {std::string(32, 'L'), "thirty-two byte name"},
      {"A.TXT", "first"},
      {"\x95\x5C.TXT", "trail 0x5C"},
      {"\xE0\x40.DAT", "high first byte"},
  };
  // std::string compares chars as unsigned bytes, which is the order HandPacked asks for: "A.TXT",
  // the 32 letters L, then the names starting with 0x95 and 0xE0.
  std::sort(entries.begin(), entries.end());
  std::vector<uint8_t> pac = HandPacked(entries);
  WriteFileBytes(base_ / "data.pac", pac);
  ASSERT_EQ(KivSystemPathSet("data"), 1);

  KivFileRegion r;
  std::string data;
  ASSERT_TRUE(ReadData("LOOSE.TXT", &data, &r));
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.end, 5u);
  EXPECT_EQ(r.size, 5u);
  // Follows the data as it was packed: "A.TXT" starts at 2212 and has 5 bytes, so the next entry
  // must start at 2217.
  uint32_t expectStart = 2052 + 40 * 4;
  for (const auto& [name, content] : entries) {
    ASSERT_TRUE(ReadData(name.c_str(), &data, &r)) << name;
    EXPECT_EQ(data, content);
    EXPECT_EQ(r.start, expectStart);
    EXPECT_EQ(r.end, r.start + r.size);
    expectStart += r.size;
  }
  // A name longer than 32 bytes is compared by its first 32 bytes.
  ASSERT_TRUE(ReadData((std::string(32, 'L') + "XYZ").c_str(), &data));
}

TEST_F(KivFile, AbsentNamesFailCleanly) {
  std::filesystem::create_directories(base_ / "data");
  WritePac(base_ / "data.pac", {{"B.TXT", Bytes("b")}, {"D.TXT", Bytes("d")}});
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  // The names fall before, between and after the two entries, or are a shorter or longer form of
  // one. 0xFF has no bucket at all; its literal is split because the hex escape would otherwise
  // swallow the "A".
  const char* names[] = {"A.TXT", "C.TXT", "E.TXT", "B.TX", "B.TXTX", "\xFF" "A", "", "dir\\",
                         "\x80\x80"};
  for (const char* n : names) {
    // Starts with nonzero values, so the checks prove that a failed call clears the region.
    KivFileRegion r{1, 2, 3};
    EXPECT_EQ(KivFileCreate(n, &r), KIV_INVALID_HANDLE) << n;
    EXPECT_EQ(r.start, 0u);
    EXPECT_EQ(r.end, 0u);
    EXPECT_EQ(r.size, 0u);
  }
  KivFileRegion r;
  EXPECT_EQ(KivFileCreate(nullptr, &r), KIV_INVALID_HANDLE);
  EXPECT_EQ(KivFileCreate("B.TXT", nullptr), KIV_INVALID_HANDLE);
  // The base folder itself is a folder, never a file.
  EXPECT_EQ(KivFileCreate(base_.c_str(), &r), KIV_INVALID_HANDLE);
}

// No folder is registered here. "other/here.txt" must fail although the base has a "here.txt",
// which shows that an absolute name never falls back to another folder. Its own folder's archive
// does count, and both kinds of slash are accepted.
TEST_F(KivFile, AbsoluteNamesLookOnlyInTheirOwnFolder) {
  std::filesystem::create_directories(base_ / "other");
  WriteFileText(base_ / "here.txt", "base");
  WritePac(base_ / "other.pac", {{"PACKED.TXT", Bytes("packed")}});
  std::string data;
  EXPECT_TRUE(ReadData((base_.string() + "\\HERE.TXT").c_str(), &data));
  EXPECT_EQ(data, "base");
  EXPECT_FALSE(ReadData((base_.string() + "/other/here.txt").c_str(), &data));
  EXPECT_TRUE(ReadData((base_.string() + "/other/packed.txt").c_str(), &data));
  EXPECT_EQ(data, "packed");
}

TEST_F(KivFile, FullPathOfLooseFilesAndArchiveEntries) {
  std::filesystem::create_directories(base_ / "movie");
  WriteFileText(base_ / "movie" / "Op.wmv", "video");
  WritePac(base_ / "movie.pac", {{"PACKED.WMV", Bytes("v")}});
  ASSERT_EQ(KivSystemPathSet("movie"), 1);
  // The result joins the folder and the name with backslashes and keeps the caller's letter case,
  // "op.wmv", not the "Op.wmv" on disk.
  const std::string expect = base_.string() + "\\movie\\op.wmv";
  char out[512];
  ASSERT_EQ(KivFileGetFullPath(out, sizeof out, "video\\op.wmv"), 1);
  EXPECT_EQ(std::string(out), expect);  // the folder found, then the file name
  // This length leaves out the closing zero: a buffer of exactly this size is refused and left as
  // an empty string, and one byte more is enough.
  const int exact = static_cast<int>(expect.size());
  EXPECT_EQ(KivFileGetFullPath(out, exact, "op.wmv"), 0);  // no room for the zero
  EXPECT_STREQ(out, "");
  EXPECT_EQ(KivFileGetFullPath(out, exact + 1, "op.wmv"), 1);
  // Found only inside the folder's archive: the folder's path all the same.
  ASSERT_EQ(KivFileGetFullPath(out, sizeof out, "packed.wmv"), 1);
  EXPECT_EQ(std::string(out), base_.string() + "\\movie\\packed.wmv");
  EXPECT_EQ(KivFileGetFullPath(out, sizeof out, "missing.wmv"), 0);
  // An absolute name that is found comes back as it was given, with its own slashes and capitals.
  std::string abs = base_.string() + "/MOVIE/OP.WMV";
  ASSERT_EQ(KivFileGetFullPath(out, sizeof out, abs.c_str()), 1);
  EXPECT_EQ(std::string(out), abs);
}

TEST_F(KivFile, DamagedArchivesAreLoggedAndSkipped) {
  std::filesystem::create_directories(base_ / "data");
  std::vector<uint8_t> pac;
  std::string err;
  ASSERT_TRUE(KivPacBuild({{"A.TXT", Bytes("alpha")}, {"B.TXT", Bytes("bravo")}}, &pac, &err));
  WriteFileText(base_ / "b.txt", "fallback in base");
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  plat::SetLogHook(&Capture);
  // The cuts leave an empty file, part of the header, part of the bucket table (100 and 2051),
  // part of the first record (2060), both records without data (2052 + 80 = 2132), and all but the
  // last byte.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{100}, size_t{2051}, size_t{2060}, size_t{2132}, pac.size() - 1}) {
    // Emptied each round, so every cut has to log a line of its own.
    g_log.clear();
    WriteFileBytes(base_ / "data.pac", std::vector<uint8_t>(pac.begin(), pac.begin() + static_cast<long>(cut)));
    std::string data;
    ASSERT_TRUE(ReadData("B.TXT", &data)) << cut;  // the next folder still answers
    EXPECT_EQ(data, "fallback in base");
    EXPECT_FALSE(g_log.empty()) << cut;
  }
  plat::SetLogHook(nullptr);
}

TEST_F(KivFile, RewrittenArchiveIsReadAgain) {
  std::filesystem::create_directories(base_ / "data");
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  std::string data;
  // The three contents have five letters each, so the archive keeps its size between rewrites and
  // only the data tells them apart.
  for (const char* content : {"alpha", "omega", "sigma"}) {
    WritePac(base_ / "data.pac", {{"A.TXT", Bytes(content)}, {"B.TXT", Bytes("b")}});
    ASSERT_TRUE(ReadData("a.txt", &data));
    EXPECT_EQ(data, content);
  }
  // The entry is gone now, so a lookup that still used the earlier tables would wrongly find it.
  WritePac(base_ / "data.pac", {{"B.TXT", Bytes("b")}});
  EXPECT_FALSE(ReadData("a.txt", &data));
}

// Tables of an archive that has not changed for a while are kept; a later
// change of the file (even to the same size) is noticed.
TEST_F(KivFile, KeptArchiveTablesFollowChanges) {
  std::filesystem::create_directories(base_ / "data");
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  const auto pac = base_ / "data.pac";
  // Moves the archive's modification time into the past, so that it counts as unchanged for a
  // while and its tables may be kept.
  auto age = [&](int seconds) {
    std::filesystem::last_write_time(pac, std::filesystem::file_time_type::clock::now() -
                                              std::chrono::seconds(seconds));
  };
  std::string data;
  WritePac(pac, {{"A.TXT", Bytes("alpha")}, {"B.TXT", Bytes("b")}});
  age(3600);
  for (int i = 0; i < 2; ++i) {  // read, then served from the kept tables
    ASSERT_TRUE(ReadData("a.txt", &data));
    EXPECT_EQ(data, "alpha");
  }
  // Both versions hold 5 + 1 = 6 data bytes under two names. With the size equal, the modification
  // time, 1800 instead of 3600 seconds ago, is what differs outside the contents.
  WritePac(pac, {{"A.TXT", Bytes("b")}, {"C.TXT", Bytes("omega")}});  // same size, other tables
  age(1800);
  EXPECT_TRUE(ReadData("c.txt", &data));
  EXPECT_EQ(data, "omega");
  // "A.TXT" shrank from five bytes to one, so a stale record would give the wrong length here.
  ASSERT_TRUE(ReadData("a.txt", &data));
  EXPECT_EQ(data, "b");
  EXPECT_FALSE(ReadData("b.txt", &data));
}

// The game thread and the work thread look names up at the same time.
TEST_F(KivFile, LookupsFromSeveralThreads) {
  std::filesystem::create_directories(base_ / "data");
  std::vector<KivPacInput> in;
  // All 200 names begin with "E" and share one bucket, and each entry's data names the entry, so a
  // mix-up between threads shows.
  for (int i = 0; i < 200; ++i) in.push_back({"E" + std::to_string(i), Bytes("entry " + std::to_string(i))});
  WritePac(base_ / "data.pac", in);
  std::filesystem::last_write_time(base_ / "data.pac",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  WriteFileText(base_ / "data" / "Loose.txt", "loose");
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        std::string data;
        // 7 and 200 have no common factor, so 300 rounds take each thread through all 200 entries,
        // with the threads one entry apart: round 30 asks for 10 in thread 0 and 11 in thread 1.
        int k = (i * 7 + t) % 200;
        if (!ReadData(("e" + std::to_string(k)).c_str(), &data) || data != "entry " + std::to_string(k)) ++bad;
        if (!ReadData("LOOSE.TXT", &data) || data != "loose") ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(KivFile, SearchPathListAndMemory) {
  // Taken after SetUp has made the list, so the list head is already counted.
  const int before = KivGetAllocCount();
  EXPECT_EQ(KivSystemPathSet("a"), 1);
  EXPECT_EQ(KivSystemPathSet("/abs/b"), 1);
  EXPECT_GT(KivGetAllocCount(), before);
  std::vector<std::string> seen;
  // Returning false keeps the walk going. The lambda captures nothing, so that it can pass as a
  // function pointer, and the vector travels through the void pointer.
  KivSystemPathForEach([](const char* f, void* p) {
    static_cast<std::vector<std::string>*>(p)->push_back(f);
    return false;
  }, &seen);
  // The newest folder comes first; a relative one is joined to the base with a backslash, an
  // absolute one stays as it is.
  EXPECT_EQ(seen, (std::vector<std::string>{"/abs/b", base_.string() + "\\a"}));
  EXPECT_EQ(KivSystemPathClear(), 1);
  EXPECT_EQ(KivGetAllocCount(), before);  // the list head stays
  EXPECT_EQ(KivSystemPathUninit(), 1);
  // One block fewer than at the start: the list head itself is given back. From here on the list
  // calls report 0 until the next init, while the base path stays readable.
  EXPECT_EQ(KivGetAllocCount(), before - 1);
  EXPECT_EQ(KivSystemPathUninit(), 0);
  EXPECT_EQ(KivSystemPathClear(), 0);
  EXPECT_EQ(KivSystemPathSet("x"), 0);
  EXPECT_STREQ(KivGetFilePath(), base_.c_str());
  ASSERT_EQ(KivSystemPathInit(), 1);
}

TEST(KivFileBase, FilledFromTheProgramFolder) {
  KivSystemPathSetBase("");
  ASSERT_EQ(KivSystemPathInit(), 1);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink writes no closing zero, so the string is built from the returned length. Cutting at
  // the last slash leaves the folder without a trailing slash.
  std::string folder(exe, static_cast<size_t>(n));
  folder.resize(folder.find_last_of('/'));
  EXPECT_EQ(std::string(KivGetFilePath()), folder);
  EXPECT_EQ(KivSystemPathUninit(), 1);
  KivSystemPathSetBase("");
}

TEST(KivFileHelpers, ExtCompareAndFilePointer) {
  // Letter case is ignored and the extension must end the name, with something before it, so
  // ".ogg" alone fails. A backslash is no boundary, as the last case shows.
  struct Case { const char* path; const char* ext; int expect; } cases[] = {
      {"voice.OGG", ".ogg", 1}, {"a.b.wav", ".WAV", 1}, {"a.b.wav", ".b", 0}, {".ogg", ".ogg", 0},
      {"noext", ".ogg", 0},     {"x.og", ".ogg", 0},    {"x.oggx", ".ogg", 0}, {"dir.d\\x", ".d\\x", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(KivExtCompare(c.path, c.ext), c.expect) << c.path << " " << c.ext;
  EXPECT_EQ(KivSaveScreenShot(), 0);

  TempDir d;
  WriteFileText(d.path() / "f.bin", "0123456789");
  KivFileRegion r;
  KivFileHandle h = KivFileCreate((d.str() + "/F.BIN").c_str(), &r);
  ASSERT_NE(h, KIV_INVALID_HANDLE);
  // Low and high are the two halves of one signed 64-bit distance, so {-1, -1} means -1. The order
  // matters: the moves from the current position build on the one before, 4 + 2 = 6, then 6 - 1 =
  // 5, and the last gives 10 - 3 = 7.
  struct Move { int32_t low, high, method; off_t expect; } moves[] = {
      {4, 0, KIV_FILE_BEGIN, 4}, {2, 0, KIV_FILE_CURRENT, 6}, {-1, -1, KIV_FILE_CURRENT, 5}, {-3, -1, KIV_FILE_END, 7}};
  for (const Move& m : moves) {
    EXPECT_EQ(KivFileSetFilePointer(h, m.low, m.high, 0, m.method), 1);
    EXPECT_EQ(lseek(h, 0, SEEK_CUR), m.expect);
  }
  KivFileClose(h);
  std::vector<uint8_t> all;
  // The last argument is an inclusive size limit: the 10-byte file passes with 10 and is refused
  // with 9.
  EXPECT_TRUE(KivFileReadAll((d.str() + "/f.bin").c_str(), &all, 10));
  EXPECT_EQ(all.size(), 10u);
  EXPECT_FALSE(KivFileReadAll((d.str() + "/f.bin").c_str(), &all, 9));
}
