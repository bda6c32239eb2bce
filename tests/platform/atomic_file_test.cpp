/*
 * Exercises whole-file replacement and the sweep for leftover temporary files on real folders,
 * with a TempDir for each test. Contents are read back and compared as bytes, while entry counts
 * show that neither a finished nor a failed write leaves a temporary behind. Paths joined with a
 * backslash go through WriteFileAtomic, which also accepts another letter case; host paths go to
 * WriteFileAtomicHost. The sweep test needs the id of a process that has ended, so it forks a
 * child and waits for it before naming the files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "support/support.h"

using kivtest::ReadFileBytes;
using kivtest::TempDir;

namespace {
// Does not descend: a subfolder or a link counts as one entry, so nested folders need a count of
// their own.
size_t CountEntries(const std::filesystem::path& p) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(p)) ++n;
  return n;
}
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
  TempDir d;
  const std::string s1 = "first version", s2 = "second";
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\Setting.ini", s1.data(), s1.size()));
  EXPECT_EQ(ReadFileBytes(d.path() / "Setting.ini"), Bytes(s1));
  // A mode that a new file would not normally get (0644 under the common umask), so finding it
  // after the second write shows it was carried over.
  chmod((d.path() / "Setting.ini").c_str(), 0600);
  // Another letter case replaces the same file.
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\SETTING.INI", s2.data(), s2.size()));
  EXPECT_EQ(ReadFileBytes(d.path() / "Setting.ini"), Bytes(s2));
  // Also shows that SETTING.INI did not appear as a second file beside Setting.ini.
  EXPECT_EQ(CountEntries(d.path()), 1u);
  struct stat st;
  ASSERT_EQ(stat((d.path() / "Setting.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // permissions kept
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\empty", "", 0));
  EXPECT_EQ(std::filesystem::file_size(d.path() / "empty"), 0u);
}

TEST(AtomicFile, FailureKeepsTheOldState) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "dir" / "inner");
  const std::string s = "data";
  // The destination is a folder that is not empty: the rename fails.
  EXPECT_FALSE(plat::WriteFileAtomic(d.str() + "\\dir", s.data(), s.size()));
  EXPECT_TRUE(std::filesystem::is_directory(d.path() / "dir" / "inner"));
  EXPECT_EQ(CountEntries(d.path()), 1u);  // no temporary file left
  // The folder does not exist.
  EXPECT_FALSE(plat::WriteFileAtomic(d.str() + "\\missing\\x.dat", s.data(), s.size()));
  EXPECT_FALSE(plat::WriteFileAtomicHost("", s.data(), s.size()));
}

TEST(AtomicFile, NewFileIsVisibleToCaseInsensitiveLookups) {
  TempDir d;
  // The miss comes first so that a folder listing remembered by the lookup, if there is one, would
  // be out of date once New.dat exists.
  EXPECT_FALSE(plat::fs::FileExists(d.str() + "\\NEW.DAT"));
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\New.dat", "x", 1));
  EXPECT_TRUE(plat::fs::FileExists(d.str() + "\\NEW.DAT"));
}

TEST(AtomicFile, ALinkedFileIsReplacedThroughTheLink) {
  TempDir d;
  namespace fs = std::filesystem;
  fs::create_directories(d.path() / "save");
  fs::create_directories(d.path() / "synced" / "deep");
  // save/system.dat -> ../synced/hop.dat -> deep/system.dat (relative, two steps)
  kivtest::WriteFileText(d.path() / "synced" / "deep" / "system.dat", "old");
  fs::create_symlink("deep/system.dat", d.path() / "synced" / "hop.dat");
  // A relative target is resolved from the link's own folder, not the working directory. A writer
  // that followed just one step would replace hop.dat with a plain file.
  fs::create_symlink("../synced/hop.dat", d.path() / "save" / "system.dat");
  // An absolute link to a file that does not exist yet.
  fs::create_symlink(d.path() / "synced" / "config.dat", d.path() / "save" / "config.dat");
  const std::string s1 = "new system data", s2 = "config";
  ASSERT_TRUE(plat::WriteFileAtomicHost((d.path() / "save" / "system.dat").string(), s1.data(), s1.size()));
  // The name fits the link only when case is ignored, and the link's target is missing, so an
  // existence test that follows links would find nothing here.
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\save\\CONFIG.DAT", s2.data(), s2.size()));
  for (const char* name : {"system.dat", "config.dat"})
    EXPECT_TRUE(fs::is_symlink(d.path() / "save" / name)) << name;
  EXPECT_TRUE(fs::is_symlink(d.path() / "synced" / "hop.dat"));
  EXPECT_EQ(ReadFileBytes(d.path() / "synced" / "deep" / "system.dat"), Bytes(s1));
  EXPECT_EQ(ReadFileBytes(d.path() / "save" / "system.dat"), Bytes(s1));
  EXPECT_EQ(ReadFileBytes(d.path() / "synced" / "config.dat"), Bytes(s2));
  // No temporary file anywhere.
  EXPECT_EQ(CountEntries(d.path() / "save"), 2u);
  // deep, hop.dat and the newly created config.dat.
  EXPECT_EQ(CountEntries(d.path() / "synced"), 3u);
  EXPECT_EQ(CountEntries(d.path() / "synced" / "deep"), 1u);
  // A link loop cannot be written, and stays as it was.
  fs::create_symlink("b", d.path() / "a");
  fs::create_symlink("a", d.path() / "b");
  EXPECT_FALSE(plat::WriteFileAtomicHost((d.path() / "a").string(), "x", 1));
  EXPECT_TRUE(fs::is_symlink(d.path() / "a"));
}

TEST(AtomicFile, StaleTemporariesOfDeadWritersAreRemovedAndNothingElse) {
  TempDir d;
  namespace fs = std::filesystem;
  // A process id that is surely not running: a child that has ended.
  pid_t dead = fork();
  // _exit ends the child at once, without running the rest of the tests or the parent's exit
  // handlers a second time.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child stays in the process table and its id still looks
  // alive.
  waitpid(dead, nullptr, 0);
  const std::string deadId = std::to_string(dead), liveId = std::to_string(getpid());
  const std::vector<std::string> removed = {"system.dat.tmp" + deadId + "_0", "config.dat.tmp" + deadId + "_12",
                                            "a.tmp.tmp" + deadId + "_3"};
  // Near misses of <name>.tmp<id>_<number>: a live id, id 0, no number, a letter after the number,
  // an empty name, a misplaced underscore.
  const std::vector<std::string> kept = {
      "system.dat", "system.dat.tmp", "system.dat.tmp" + liveId + "_0",  // this process
      "system.dat.tmp1_0",                                                // a running process (init)
      "x.tmp" + deadId, "x.tmp" + deadId + "_", "x.tmp" + deadId + "_1a", ".tmp" + deadId + "_1",
      "x.tmp_" + deadId + "_1", "x.tmp0_1", "notes.tmp", "save1.dat"};
  for (const auto& n : removed) kivtest::WriteFileText(d.path() / n, "t");
  for (const auto& n : kept) kivtest::WriteFileText(d.path() / n, "k");
  fs::create_directory(d.path() / ("folder.tmp" + deadId + "_1"));  // not a file: kept
  // The result is the number of files removed; a second sweep and a missing folder both give 0.
  EXPECT_EQ(plat::RemoveStaleTemporaries(d.str()), 3);
  for (const auto& n : removed) EXPECT_FALSE(fs::exists(d.path() / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(d.path() / n)) << n;
  EXPECT_TRUE(fs::is_directory(d.path() / ("folder.tmp" + deadId + "_1")));
  EXPECT_EQ(plat::RemoveStaleTemporaries(d.str()), 0);
  EXPECT_EQ(plat::RemoveStaleTemporaries((d.path() / "missing").string()), 0);
}
