// Start-up pieces: Comments flags, the version file, config.dat, switches, archive.dat, System.ini,
// the script stamp, the save-data deletion, the folder checks and the instance lock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "engine_fixture.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

// Exercises the start-up steps one at a time: reading the version text and its Comments flags,
// loading and saving config.dat, parsing switches and archive rows, comparing script stamps,
// deleting save data, checking folders and taking locks. Many of these steps write into the one
// settings object behind AdvBoot(), so tests that depend on its defaults call AdvBootReset first.
// The tests on the GameFolderTest fixture work on real files in a save folder, and the lock tests
// vary XDG_RUNTIME_DIR around each call.
TEST(engine, startup_comments_flags) {
  struct Case {
    const char* comments;
    int index;
    int ruby, grpos, dl, boot2skip, diswnd;
  } cases[] = {
      {" SVGA -RUBY", 2, 0, 1, 0, 0, 0},
      {" VGA", 1, 1, 1, 0, 0, 0},
      {"", 0, 1, 1, 0, 0, 0},
      {"VGA", 0, 1, 1, 0, 0, 0},            // without its leading blank it is no flag
      {"SVGA", 0, 1, 1, 0, 0, 0},
      {" W600P", 3, 1, 1, 0, 0, 0},
      {" FHD -GRPOS", 5, 1, 0, 0, 0, 0},
      {" FHD XSVGA", 5, 1, 1, 0, 0, 0},     // "XSVGA" holds neither " SVGA" nor " VGA"
      {" VGA SVGA", 2, 1, 1, 0, 0, 0},      // both present: table order, SVGA first
      {" SVGA VGA", 2, 1, 1, 0, 0, 0},      // table order: SVGA before VGA
      {" -DL-BOOT2SKIP-DISWND", 0, 1, 1, 1, 1, 1},
      {"-RUBY-GRPOS-DL", 0, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The settings outlive a loop turn, so without the reset a flag set by one case would leak
    // into the next.
    AdvBootReset();
    AdvBootSettings& b = AdvBoot();
    AdvApplyComments(c.comments, &b);
    EXPECT_EQ(b.resolutionIndex, c.index) << c.comments;
    EXPECT_EQ(b.rubyEnabled, c.ruby) << c.comments;
    EXPECT_EQ(b.graphicPositionAspect, c.grpos) << c.comments;
    EXPECT_EQ(b.skipInstallerIni, c.dl) << c.comments;
    EXPECT_EQ(b.skipSingleInstance, c.boot2skip) << c.comments;
    EXPECT_EQ(b.fixedFullScreen, c.diswnd) << c.comments;
  }
  // Indexes outside the table, here 9 and -1, fall back to row 0, which is 1280 by 720.
  struct Row {
    int index, w, h;
  } rows[] = {{0, 1280, 720}, {1, 640, 480}, {2, 800, 600}, {3, 960, 600}, {5, 1920, 1080},
              {8, 7680, 4320}, {9, 1280, 720}, {-1, 1280, 720}};
  for (const Row& r : rows) {
    AdvResolution res = AdvResolutionRow(r.index);
    EXPECT_EQ(res.windowWidth, r.w) << r.index;
    EXPECT_EQ(res.screenHeight, r.h) << r.index;
  }
}

TEST(engine, startup_version_text) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"CompanyName=A/B\nProductName=P\nOriginalFilename=Ostrel\nComments= VGA\n", kAdvVersionOk},
      {"CompanyName=A\r\nProductName=P\r\nOriginalFilename=O\r\n", kAdvVersionOk},  // no Comments
      {"", kAdvVersionNoEntries},
      {"[StringFileInfo]\n", kAdvVersionNoEntries},
      {"ProductName=P\nOriginalFilename=O\n", kAdvVersionNoCompany},
      {"CompanyName=A\nOriginalFilename=O\n", kAdvVersionNoProduct},
      {"CompanyName=A\nProductName=P\n", kAdvVersionNoExeName},
      {"CompanyName=A\nProductName=\xff\xfe\nOriginalFilename=O\n", kAdvVersionUnreadable},
      {"CompanyName=A\nProductName=\xc3\xa9t\xc3\xa9\nOriginalFilename=O\n", kAdvVersionUnreadable},
  };
  for (const Case& c : cases) {
    AdvVersionInfo info;
    EXPECT_EQ(AdvParseVersionText(c.text, &info), c.code) << c.text;
  }
  AdvVersionInfo info;
  // One text covers several parsing rules: the byte order mark, the section line and the CR
  // endings are dropped, and a line is split at its first '=' only, so the product name keeps its
  // own '='.
  ASSERT_EQ(AdvParseVersionText("\xEF\xBB\xBF[StringFileInfo]\r\nCompanyName=Maker/Label\r\n"
                                "ProductName=ゲーム=題\r\nOriginalFilename=Ostrel\r\n"
                                "Comments= FHD -RUBY \r\nCompanyName=Other\n",
                                &info),
            kAdvVersionOk);
  EXPECT_EQ(info.companyName, "Maker/Label");  // the first line wins
  EXPECT_EQ(info.productName, plat::sjis::FromUtf8Lossy("ゲーム=題"));
  EXPECT_EQ(info.comments, " FHD -RUBY ");  // verbatim, blanks kept
  EXPECT_TRUE(info.hasComments);
}

TEST(engine, startup_version_file_fills_settings) {
  kivtest::TempDir dir;
  AdvBootReset();
  AdvBootSettings& b = AdvBoot();
  EXPECT_EQ(AdvReadVersionFile(dir.str() + "/missing.version", &b), kAdvVersionNoFile);
  std::string path = dir.str() + "/Ostrel.version";
  // Tabs inside a name are removed and the company is split at '/', so "Ma\tker/Sub\tName" becomes
  // "Maker" and "SubName". The Comments flags are applied in the same call, which is why the
  // resolution index and ruby change too.
  kivtest::WriteFileText(path,
                         "CompanyName=Ma\tker/Sub\tName\nProductName=Game\nOriginalFilename=Ostrel\n"
                         "Comments= SVGA -RUBY\n");
  ASSERT_EQ(AdvReadVersionFile(path, &b), kAdvVersionOk);
  EXPECT_STREQ(b.companyName, "Maker");
  EXPECT_STREQ(b.companySubName, "SubName");
  EXPECT_STREQ(b.productName, "Game");
  EXPECT_STREQ(b.exeFileName, "Ostrel");
  EXPECT_EQ(b.resolutionIndex, 2);
  EXPECT_EQ(b.rubyEnabled, 0);
  // Every message carries its number.
  for (int code : {1, 2, 3, 4, 6, 7}) {
    std::string msg = plat::sjis::ToUtf8Lossy(AdvVersionErrorMessage(code));
    char tag[16];
    // The number is four upper-case hex digits, so code 6 must appear as "[0x0006]".
    std::snprintf(tag, sizeof tag, "[0x%04X]", code);
    EXPECT_NE(msg.find(tag), std::string::npos) << msg;
  }
}

TEST(engine, startup_split_and_trim) {
  AdvBootReset();
  AdvSplitCompany("Maker\t/\tSub", &AdvBoot());
  EXPECT_STREQ(AdvBoot().companyName, "Maker");
  EXPECT_STREQ(AdvBoot().companySubName, "Sub");
  // There is no reset in between, so a name without '/' has to clear the "Sub" left by the call
  // before.
  AdvSplitCompany("Solo", &AdvBoot());
  EXPECT_STREQ(AdvBoot().companySubName, "");
  EXPECT_EQ(AdvTrim(" \t\f\vName \r\n"), "Name");
  EXPECT_EQ(AdvTrim(" \n "), "");
}

using ConfigTest = GameFolderTest;

// The library table holds plain function pointers, which can't capture a test's locals, so the
// parameters to be returned live in a global.
KivSystemParameters gLive;
void FakeGetParams(KivSystemParameters* out) { *out = gLive; }

// Collects log lines for the config test; the hook is a plain function too, so the list has to be
// global and is cleared before each count.
std::vector<std::string> g_configLog;
void ConfigLog(plat::LogLevel, const char* line) { g_configLog.emplace_back(line); }

TEST_F(ConfigTest, engine_startup_config_rules) {
  g_configLog.clear();
  plat::SetLogHook(ConfigLog);
  // The screen size is the fallback for stored window sizes that are rejected below.
  AdvBoot().screenWidth = 800;
  AdvBoot().screenHeight = 600;
  std::string path = save() + "/config.dat";
  // A 35-byte file is replaced by a fresh one: centred window, last field 1.
  kivtest::WriteFileBytes(path, std::vector<uint8_t>(35, 0x7F));
  KivSystemParameters p{};
  gKiv.KivDefaultCreate(&p);
  p.windowWidth = 800;
  p.windowHeight = 600;
  p.wmvEnabled = 0;
  AdvConfigLoad(&p);
  std::vector<uint8_t> fresh = kivtest::ReadFileBytes(path);
  // The file is nine little-endian 32-bit words. The offsets read in this test are 0 for the
  // window's x, 8 for its width, 12 for its height, 16 for the system flags and 32 for the last
  // field.
  ASSERT_EQ(fresh.size(), 36u);
  EXPECT_EQ(Le32(fresh, 8), 800u);
  EXPECT_EQ(Le32(fresh, 12), 600u);
  // The fresh file gets 1 here even though wmvEnabled was 0 in the parameters passed in.
  EXPECT_EQ(Le32(fresh, 32), 1u);
  EXPECT_EQ(int32_t(Le32(fresh, 0)), p.windowX);
  ASSERT_EQ(g_configLog.size(), 1u);
  EXPECT_NE(g_configLog[0].find("config.dat: 35 bytes"), std::string::npos) << g_configLog[0];
  // A longer file yields its 36 bytes and is used as it is.
  {
    std::vector<uint8_t> longer = fresh;
    // 800 is 0x0320, so only the second byte really changes the width.
    longer[8] = 0x20;  // width 1056 (0x0420)
    longer[9] = 0x04;
    longer.resize(50, 0xEE);
    kivtest::WriteFileBytes(path, longer);
    KivSystemParameters l = p;
    AdvConfigLoad(&l);
    EXPECT_EQ(l.windowWidth, 0x0420);
    // Still 50 bytes: loading a file that is long enough does not rewrite it.
    EXPECT_EQ(kivtest::ReadFileBytes(path).size(), 50u);
    kivtest::WriteFileBytes(path, fresh);
  }
  // A stored width of 10 falls back to the screen width; an absurd height too.
  KivSystemParameters q = p;
  q.windowWidth = 10;
  q.windowHeight = 100000;
  q.adapterIndex = -4;
  // The second argument is the last field of the file and comes back as r.wmvEnabled.
  std::vector<uint8_t> stored = AdvConfigBytes(q, 0);
  KivSystemParameters r{};
  g_configLog.clear();
  ASSERT_TRUE(AdvConfigApply(stored, AdvBoot(), &r));
  EXPECT_EQ(r.windowWidth, 800);
  EXPECT_EQ(r.windowHeight, 600);
  EXPECT_EQ(r.adapterIndex, 0);
  EXPECT_EQ(r.wmvEnabled, 0);
  EXPECT_EQ(g_configLog.size(), 3u);  // width, height and adapter, each logged
  plat::SetLogHook(nullptr);
  // One byte short, 35 in all, is refused outright instead of being filled up with defaults.
  stored.pop_back();
  EXPECT_FALSE(AdvConfigApply(stored, AdvBoot(), &r));
  // The write at the end sets 0x8 and keeps the movie permission.
  gLive = p;
  gLive.systemFlags = 0x4413;  // started with /DIB
  gLive.wmvEnabled = 0;
  // AdvConfigSave takes the values to write from the library's live parameters, so the fake must
  // be in place before the call.
  gKiv.KivGetSystemParameters = FakeGetParams;
  ASSERT_TRUE(AdvConfigSave());
  std::vector<uint8_t> written = kivtest::ReadFileBytes(path);
  ASSERT_EQ(written.size(), 36u);
  // 0x4413 with 0x8 added is 0x441B; the other bits are written as they were.
  EXPECT_EQ(Le32(written, 16), 0x441Bu);
  EXPECT_EQ(Le32(written, 32), 0u);
}

TEST(engine, startup_switches) {
  struct Case {
    const char* line;
    uint32_t flags;
    int wait;
    int movieSkip;
  } cases[] = {
      {"/MOVIESKIP/DX", 0x0001 | 0x8, 2, 1},
      {"/DIB", 0x0001, 2, 0},
      {"/VS /NA", 0x0008, 0, 0},
      {"/FOO/DX", 0x0009, 2, 0},
      {"DIB", 0x0009, 2, 0},
      {"/dib", 0x0009, 2, 0},  // case-sensitive
      {"/DIBDX", 0x0001, 2, 0},  // only a '/' starts a switch
  };
  for (const Case& c : cases) {
    AdvBootReset();
    KivSystemParameters p{};
    // Starting from 0x9 and wait mode 2 makes an ignored switch visible as no change: "/FOO/DX",
    // "DIB" and "/dib" all end at 0x9. "/DIB" removes 0x8 and leaves 0x1, while "/VS /NA" removes
    // 0x1 and sets the wait mode to 0.
    p.systemFlags = 0x9;
    p.waitMode = 2;
    AdvApplySwitches(c.line, &AdvBoot(), &p);
    EXPECT_EQ(p.systemFlags, c.flags) << c.line;
    EXPECT_EQ(p.waitMode, c.wait) << c.line;
    EXPECT_EQ(AdvBoot().movieSkip, c.movieSkip) << c.line;
  }
}

TEST(engine, startup_archive_rows) {
  // Commas separate rows and '|' separates names. A line break is only blank space to be trimmed,
  // so row 1 runs across it and gives c, d and e; the empty name after the last '|' is dropped.
  const std::string text = "a|b ,c | d\r\n|e|,\tf\t";
  struct Case {
    int row;
    bool ok;
    std::vector<std::string> names;
  } cases[] = {{0, true, {"a", "b"}}, {1, true, {"c", "d", "e"}}, {2, true, {"f"}},
               {3, false, {}},        {-1, false, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(AdvArchiveRow(text, c.row, &names), c.ok) << c.row;
    EXPECT_EQ(names, c.names) << c.row;
  }
  std::vector<std::string> names;
  // Empty text still has a row 0, which holds no names; that differs from a row past the end,
  // which returns false.
  EXPECT_TRUE(AdvArchiveRow("", 0, &names));
  EXPECT_TRUE(names.empty());
}

using StampTest = GameFolderTest;

TEST_F(StampTest, engine_startup_script_stamp_and_deletion) {
  // The stamp sits at byte 2 of system.dat, an unaligned position, hence the memcpy.
  auto sysdat = [&](uint32_t stamp) {
    std::vector<uint8_t> b(10, 0);
    std::memcpy(&b[2], &stamp, 4);
    kivtest::WriteFileBytes(save() + "/system.dat", b);
  };
  // No system.dat: nothing to compare.
  EXPECT_EQ(AdvCheckScriptStamp(), kAdvStampMatch);
  sysdat(77);
  EXPECT_EQ(AdvCheckScriptStamp(), kAdvStampNoScript);  // never a reason to delete
  WriteScript(".stamp 77\n  end\n");
  EXPECT_EQ(AdvCheckScriptStamp(), kAdvStampMatch);
  sysdat(78);
  EXPECT_EQ(AdvCheckScriptStamp(), kAdvStampMismatch);
  kivtest::WriteFileBytes(save() + "/system.dat", {1, 2, 3});
  EXPECT_EQ(AdvCheckScriptStamp(), kAdvStampMatch);  // too short to hold a stamp

  // Only files ending exactly in ".dat" or ".jpg" go.
  for (const char* n : {"save001.dat", "a.jpg", "c.DAT", "d.jpeg", "e.dat.bak", "keep.txt"}) {
    kivtest::WriteFileText(at(std::string("save/") + n), "x");
  }
  // The name matches but it is a folder, so it must survive the deletion.
  std::filesystem::create_directory(at("save/folder.dat"));
  ASSERT_TRUE(AdvDeleteSaveData());
  // system.dat goes with the saves, because it is matched by its ending like the others.
  for (const char* n : {"save001.dat", "a.jpg", "system.dat"}) EXPECT_FALSE(std::filesystem::exists(at(std::string("save/") + n))) << n;
  for (const char* n : {"c.DAT", "d.jpeg", "e.dat.bak", "keep.txt", "folder.dat"}) EXPECT_TRUE(std::filesystem::exists(at(std::string("save/") + n))) << n;
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, dir.str() + "/nothing");
  EXPECT_FALSE(AdvDeleteSaveData());
}

TEST(engine, startup_program_path_checks) {
  std::string so = plat::sjis::FromUtf8Lossy("/games/ソフト/Ostrel");  // trail byte 0x5C
  // The second byte of ソ equals a backslash, so a check that looked at single bytes could take it
  // for a separator or a bad character.
  EXPECT_EQ(AdvCheckProgramPath(so), kAdvFolderOk);
  EXPECT_EQ(AdvCheckProgramPath("/games/what?/Ostrel"), kAdvFolderNotSjis);
  EXPECT_EQ(AdvCheckProgramPath(plat::sjis::FromUtf8Lossy("/games/caf\xc3\xa9/Ostrel")), kAdvFolderNotSjis);
  EXPECT_EQ(AdvCheckProgramPath("/games/ok/Ostrel?"), kAdvFolderOk);  // only the folder part counts
  // 1 + 250 + 8 characters make 259, the longest path accepted; one more is too long.
  std::string p259 = "/" + std::string(250, 'a') + "/Ostrel1";
  ASSERT_EQ(p259.size(), 259u);
  EXPECT_EQ(AdvCheckProgramPath(p259), kAdvFolderOk);
  EXPECT_EQ(AdvCheckProgramPath(p259 + "x"), kAdvFolderTooLong);
}

TEST(engine, startup_folder_levels) {
  kivtest::TempDir dir;
  std::string sjisDir;
  ASSERT_TRUE(plat::sjis::FromUtf8(dir.str(), &sjisDir));
  // Paths are passed in as Shift_JIS but the folders on disk carry UTF-8 names. The second byte of
  // 表 is also 0x5C and must not split the name into two levels.
  std::string deep = sjisDir + "/a/" + plat::sjis::FromUtf8Lossy("表") + "/save";
  ASSERT_TRUE(AdvCreateFolderLevels(deep));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "表" / "save"));
  EXPECT_TRUE(AdvCreateFolderLevels(deep));  // existing levels are fine
  kivtest::WriteFileText(dir.path() / "file", "x");
  // A plain file stands where a folder level is needed, so the levels below it can't be made.
  EXPECT_FALSE(AdvCreateFolderLevels(sjisDir + "/file/save"));
  EXPECT_FALSE(AdvCreateFolderLevels("relative/save"));
  EXPECT_FALSE(AdvCreateFolderLevels("/" + std::string(300, 'x')));
}

// The save folder's lock is the folder's own: held once whatever the runtime folder (or none),
// another folder has its own; nothing is left in any folder by either lock.
TEST(engine, startup_instance_lock) {
  kivtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "game" / "save");
  std::filesystem::create_directories(dir.path() / "other" / "save");
  const std::string game = dir.str() + "/game/save", other = dir.str() + "/other/save";
  // -1 means the lock is already held and -2 that it could not be taken at all, as for the missing
  // folder below; 0 or more is a handle to give back to AdvInstanceUnlock.
  int first = -2;
  {
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", (dir.str() + "/run1").c_str());
    first = AdvInstanceLock(game);
  }
  ASSERT_GE(first, 0);
  {
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", (dir.str() + "/run2").c_str());
    // Both attempts come from the same process, so the lock must also exclude its own holder; a
    // POSIX record lock, which belongs to the process, would be granted again here.
    EXPECT_EQ(AdvInstanceLock(game), -1);
  }
  {
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(AdvInstanceLock(game), -1);
  }
  int second = AdvInstanceLock(other);
  EXPECT_GE(second, 0);
  EXPECT_EQ(AdvInstanceLock(dir.str() + "/missing"), -2);
  AdvInstanceUnlock(first);
  // Shows that unlocking really frees the folder, while the other folder's lock is still held.
  int again = AdvInstanceLock(game);
  EXPECT_GE(again, 0);
  AdvInstanceUnlock(again);
  AdvInstanceUnlock(second);
  // One copy per product in a runtime folder: another product, or another runtime folder, has
  // its own.
  int product = -2;
  {
    // The test does not create run1 or run2 itself, so the product lock has to work when the
    // runtime folder isn't there beforehand.
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", (dir.str() + "/run1").c_str());
    product = AdvProductLock("Game");
    ASSERT_GE(product, 0);
    EXPECT_EQ(AdvProductLock("Game"), -1);
    int other = AdvProductLock("Other");
    EXPECT_GE(other, 0);
    AdvInstanceUnlock(other);
  }
  {
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", (dir.str() + "/run2").c_str());
    int elsewhere = AdvProductLock("Game");
    EXPECT_GE(elsewhere, 0);
    AdvInstanceUnlock(elsewhere);
  }
  {
    // The new attempt must look in run1 again, where the lock was held; in run2 it would succeed
    // even without the unlock.
    kivtest::ScopedEnv env("XDG_RUNTIME_DIR", (dir.str() + "/run1").c_str());
    AdvInstanceUnlock(product);
    int again = AdvProductLock("Game");
    EXPECT_GE(again, 0);
    AdvInstanceUnlock(again);
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_TRUE(e.is_directory()) << e.path();
}

}  // namespace
