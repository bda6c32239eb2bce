#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "support/support.h"

using kivtest::ReadFileBytes;
using kivtest::TempDir;

namespace {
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
  chmod((d.path() / "Setting.ini").c_str(), 0600);
  // Another letter case replaces the same file.
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\SETTING.INI", s2.data(), s2.size()));
  EXPECT_EQ(ReadFileBytes(d.path() / "Setting.ini"), Bytes(s2));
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
  EXPECT_FALSE(plat::fs::FileExists(d.str() + "\\NEW.DAT"));
  ASSERT_TRUE(plat::WriteFileAtomic(d.str() + "\\New.dat", "x", 1));
  EXPECT_TRUE(plat::fs::FileExists(d.str() + "\\NEW.DAT"));
}
