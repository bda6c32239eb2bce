#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "support/support.h"

namespace fs = plat::fs;
using kivtest::TempDir;
using kivtest::WriteFileText;

namespace {
// A system path inside the temp folder, written with backslashes.
std::string Sys(const TempDir& d, const std::string& rest) { return d.str() + "\\" + rest; }

std::string ReadAllFd(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}
}  // namespace

TEST(Fs, FindsExistingNamesInAnyLetterCase) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "Data" / "bgm");
  WriteFileText(d.path() / "Data" / "bgm" / "Track01.ogg", "music");
  WriteFileText(d.path() / "表示.txt", "sjis");  // the name on disk is UTF-8
  struct Case { std::string sys, content; } cases[] = {
      {"Data\\bgm\\Track01.ogg", "music"},
      {"DATA\\BGM\\TRACK01.OGG", "music"},
      {"data/Bgm\\track01.OGG", "music"},
      {"\x95\x5C\x8E\xA6.TXT", "sjis"},  // 表 has the trail byte 0x5C
  };
  for (const Case& c : cases) {
    int fd = fs::OpenRead(Sys(d, c.sys));
    ASSERT_GE(fd, 0) << c.sys;
    EXPECT_EQ(ReadAllFd(fd), c.content);
    close(fd);
    EXPECT_TRUE(fs::FileExists(Sys(d, c.sys)));
    EXPECT_EQ(fs::FileSize(Sys(d, c.sys)), static_cast<int64_t>(c.content.size()));
  }
  EXPECT_LT(fs::OpenRead(Sys(d, "DATA\\BGM\\TRACK02.OGG")), 0);
  EXPECT_FALSE(fs::FileExists(Sys(d, "nodir\\x")));
}

TEST(Fs, ExactNameWinsOverACaseVariant) {
  TempDir d;
  WriteFileText(d.path() / "a.txt", "lower");
  WriteFileText(d.path() / "A.txt", "upper");
  int fd = fs::OpenRead(Sys(d, "A.txt"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAllFd(fd), "upper");
  close(fd);
  fd = fs::OpenRead(Sys(d, "a.TXT"));  // no exact match: the smallest name
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAllFd(fd), "upper");
  close(fd);
}

TEST(Fs, OpensRegularFilesOnly) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "Folder");
  ASSERT_EQ(mkfifo((d.path() / "pipe").c_str(), 0600), 0);
  EXPECT_LT(fs::OpenRead(Sys(d, "folder")), 0);
  EXPECT_LT(fs::OpenRead(Sys(d, "PIPE")), 0);  // never blocks on a FIFO
  EXPECT_LT(fs::Open(Sys(d, "Folder"), fs::kRead | fs::kWrite, fs::Create::OpenAlways), 0);
  EXPECT_FALSE(fs::FileExists(Sys(d, "folder")));
  EXPECT_TRUE(fs::FolderExists(Sys(d, "FOLDER")));
  EXPECT_EQ(fs::FileSize(Sys(d, "folder")), -1);
}

TEST(Fs, CreationDispositions) {
  TempDir d;
  WriteFileText(d.path() / "Old.dat", "12345");
  struct Case { const char* name; fs::Create c; bool opens; int64_t sizeAfter; } cases[] = {
      {"old.dat", fs::Create::OpenExisting, true, 5},
      {"OLD.DAT", fs::Create::CreateNew, false, 5},
      {"old.dat", fs::Create::OpenAlways, true, 5},
      {"Old.dat", fs::Create::TruncateExisting, true, 0},
      {"new1.dat", fs::Create::OpenExisting, false, -1},
      {"new1.dat", fs::Create::TruncateExisting, false, -1},
      {"new2.dat", fs::Create::CreateNew, true, 0},
      {"new3.dat", fs::Create::CreateAlways, true, 0},
      {"new4.dat", fs::Create::OpenAlways, true, 0},
  };
  for (const Case& c : cases) {
    int fd = fs::Open(Sys(d, c.name), fs::kRead | fs::kWrite, c.c);
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    if (fd >= 0) close(fd);
    EXPECT_EQ(fs::FileSize(Sys(d, c.name)), c.sizeAfter) << c.name;
  }
  // CreateAlways on an existing file in another case replaces it, not a twin.
  int fd = fs::Open(Sys(d, "NEW2.DAT"), fs::kWrite, fs::Create::CreateAlways);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(std::filesystem::exists(d.path() / "NEW2.DAT"));
}

TEST(Fs, FolderIndexFollowsChanges) {
  TempDir d;
  WriteFileText(d.path() / "First.txt", "1");
  EXPECT_TRUE(fs::FileExists(Sys(d, "FIRST.TXT")));  // builds the index
  // A file made by this layer is found at once.
  int fd = fs::Open(Sys(d, "Second.txt"), fs::kWrite, fs::Create::CreateNew);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(fs::FileExists(Sys(d, "SECOND.TXT")));
  // A rename made by this layer, and a file made behind its back.
  ASSERT_TRUE(fs::Rename(Sys(d, "second.txt"), Sys(d, "Third.txt")));
  EXPECT_FALSE(fs::FileExists(Sys(d, "SECOND.TXT")));
  EXPECT_TRUE(fs::FileExists(Sys(d, "THIRD.TXT")));
  WriteFileText(d.path() / "Fourth.txt", "4");
  EXPECT_TRUE(fs::FileExists(Sys(d, "fourth.TXT")));
  ASSERT_TRUE(fs::Remove(Sys(d, "FOURTH.txt")));
  EXPECT_FALSE(fs::FileExists(Sys(d, "fourth.TXT")));
}

TEST(Fs, FoldersAndListing) {
  TempDir d;
  std::filesystem::create_directories(d.path() / "Save");
  ASSERT_TRUE(fs::CreateFolders(Sys(d, "SAVE\\\x95\x5C\\deep")));  // 表 as a folder
  EXPECT_TRUE(std::filesystem::is_directory(d.path() / "Save" / "表" / "deep"));
  EXPECT_TRUE(fs::CreateFolder(Sys(d, "save")));  // exists already
  WriteFileText(d.path() / "f.txt", "x");
  EXPECT_FALSE(fs::CreateFolder(Sys(d, "F.TXT")));
  std::vector<std::string> names;
  ASSERT_TRUE(fs::ListFolder(Sys(d, "save"), &names));
  EXPECT_EQ(names, std::vector<std::string>{"\x95\x5C"});
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(fs::ReadFile(Sys(d, "F.txt"), &bytes, 1));
  EXPECT_FALSE(fs::ReadFile(Sys(d, "F.txt"), &bytes, 0));  // larger than allowed
  std::string back;
  ASSERT_TRUE(fs::FromHostPath("/a/表", &back));
  EXPECT_EQ(back, "/a/\x95\x5C");
  EXPECT_TRUE(fs::IsAbsolute("\\x"));
  EXPECT_TRUE(fs::IsAbsolute("/x"));
  EXPECT_FALSE(fs::IsAbsolute("x\\y"));
}
