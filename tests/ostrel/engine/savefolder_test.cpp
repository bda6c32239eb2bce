// Choosing the save folder.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "ostrel/engine/save_folder.h"
#include "platform/sjis.h"

namespace {

// Answers the save folder code's questions about the machine from plain fields, so a test picks
// the drive type, protection and available folders without touching the real system. The folder
// queries fill `out` even when they return false, so a caller that ignored the result would still
// get a usable-looking path and fail the expected folder.
struct FakeFolders : AdvSystemFolders {
  std::string config, docs;
  bool haveConfig = true, haveDocs = true, protectedBase = false;
  int32_t drive = kAdvDriveFixed;
  bool ConfigHome(std::string* out) override {
    *out = config;
    return haveConfig;
  }
  bool CommonConfig(std::string* out) override {
    *out = config;
    return haveConfig;
  }
  bool Documents(std::string* out) override {
    *out = docs;
    return haveDocs;
  }
  int32_t DriveType(const std::string&) override { return drive; }
  bool IsProtected(const std::string&) override { return protectedBase; }
};

struct SaveFolderTest : GameFolderTest {
  FakeFolders sys;
  // "Maker" and "Game" become folder levels under documents, and "Ostrel" is the ini's base name,
  // so the expected paths in the tests depend on these three fields.
  void SetUp() override {
    GameFolderTest::SetUp();
    sys.config = dir.str() + "/config";
    sys.docs = dir.str() + "/docs";
    AdvBootSettings& b = AdvBoot();
    AdvCopyField(b.companyName, sizeof b.companyName, "Maker");
    AdvCopyField(b.productName, sizeof b.productName, "Game");
    AdvCopyField(b.exeFileName, sizeof b.exeFileName, "Ostrel");
  }
  // Writes the ini under the fake config home, at company name and then program name. Existing
  // directories are accepted, so one test can call this again to replace the contents.
  void InstallerIni(const std::string& body) {
    std::filesystem::create_directories(at("config/Maker"));
    kivtest::WriteFileText(at("config/Maker/Ostrel.ini"), body);
  }
  // The result is read from the global boot settings, so whatever a test changes there stays in
  // force for its next call.
  std::string Run() {
    AdvSetupSaveFolder(&sys);
    return AdvBoot().saveFolder;
  }
};

TEST_F(SaveFolderTest, engine_savefolder_choices) {
  struct Case {
    const char* name;
    int32_t drive;
    bool protectedBase;
    bool haveDocs;
    const char* sub;
    std::string expect;
    size_t boxes;
  };
  const std::string beside = dir.str() + "/save";
  const std::string docs = dir.str() + "/docs/Maker/Game/save";
  // Only a protected fixed disk or a disc moves the saves to documents, and only those moves show
  // a box. The network share and the unknown drive are marked protected as well, to show that
  // protection does not count there.
  Case cases[] = {
      {"fixed, writable", kAdvDriveFixed, false, true, "", beside, 0},
      {"protected", kAdvDriveFixed, true, true, "", docs, 1},
      {"protected, sub-name", kAdvDriveFixed, true, true, "Label",
       dir.str() + "/docs/Maker/Label/Game/save", 1},
      {"disc", kAdvDriveCdRom, false, true, "", docs, 1},
      {"network share", kAdvDriveRemote, true, true, "", beside, 0},
      {"unknown drive", kAdvDriveUnknown, true, true, "", beside, 0},
      {"no documents", kAdvDriveFixed, true, false, "", beside, 0},
  };
  for (const Case& c : cases) {
    sys.drive = c.drive;
    sys.protectedBase = c.protectedBase;
    sys.haveDocs = c.haveDocs;
    // Copied for each case, even when empty; otherwise "Label" from the third case would still be
    // in the path of the disc case.
    AdvCopyField(AdvBoot().companySubName, sizeof AdvBoot().companySubName, c.sub);
    ui.boxes.clear();
    EXPECT_EQ(Run(), c.expect) << c.name;
    EXPECT_EQ(ui.boxes.size(), c.boxes) << c.name;
  }
}

TEST_F(SaveFolderTest, engine_savefolder_installer_ini) {
  // The backslashes of the value become slashes, and the CR of the line end is not part of the
  // path.
  InstallerIni("[INSTALL]\r\nSaveFold=\\srv\\saves\\game\r\n");
  sys.drive = kAdvDriveCdRom;  // the ini wins even on a disc, without an announcement
  EXPECT_EQ(Run(), "/srv/saves/game");
  EXPECT_TRUE(ui.boxes.empty());
  AdvBoot().skipInstallerIni = 1;  // " -DL": the ini is ignored
  // Back to a fixed drive, because a disc without the ini would lead to documents and not beside
  // the game.
  sys.drive = kAdvDriveFixed;
  EXPECT_EQ(Run(), dir.str() + "/save");
  // Without this the ini would still be skipped, and the empty value below would never be read.
  AdvBoot().skipInstallerIni = 0;
  InstallerIni("[INSTALL]\r\nSaveFold=\r\n");  // an empty value names no folder
  EXPECT_EQ(Run(), dir.str() + "/save");
}

TEST_F(SaveFolderTest, engine_savefolder_documents_not_in_shift_jis) {
  // Protection alone would choose documents, so ending up beside the game shows that the documents
  // path itself was turned down.
  sys.protectedBase = true;
  sys.docs = dir.str() + "/caf\xc3\xa9";  // no CP932 form
  EXPECT_EQ(Run(), dir.str() + "/save");
}

TEST(engine, savefolder_system_prefixes_and_drive_types) {
  // A prefix counts only as whole path components: "/usr" and "/usr/games/x" match, while
  // "/usrlocal/x" does not.
  struct Case {
    const char* path;
    bool system;
  } cases[] = {{"/usr/games/x", true}, {"/usr", true},       {"/usrlocal/x", false},
               {"/opt/game", true},    {"/lib64/x", true},   {"/home/u/game", false},
               {"/var/lib", true},     {"relative", false},  {"/snap/x", true}};
  for (const Case& c : cases) EXPECT_EQ(AdvIsSystemPrefix(c.path), c.system) << c.path;
  EXPECT_EQ(AdvDriveTypeFromMagic(0x9660), kAdvDriveCdRom);
  EXPECT_EQ(AdvDriveTypeFromMagic(0x15013346), kAdvDriveCdRom);
  EXPECT_EQ(AdvDriveTypeFromMagic(0x6969), kAdvDriveRemote);
  EXPECT_EQ(AdvDriveTypeFromMagic(0xFF534D42), kAdvDriveRemote);
  EXPECT_EQ(AdvDriveTypeFromMagic(0xEF53), kAdvDriveFixed);
  AdvSystemFolders real;
  EXPECT_EQ(real.DriveType("relative/x"), kAdvDriveNoRoot);
  // A save folder may not have been created yet, so a missing path must still get a known drive
  // type.
  EXPECT_NE(real.DriveType("/tmp/does/not/exist/yet"), kAdvDriveUnknown);
}

TEST(engine, savefolder_xdg_documents) {
  kivtest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "home/Docs");
  std::filesystem::create_directories(dir.path() / "home/.config");
  std::string home = dir.str() + "/home";
  // HOME points into the temporary folder, so the user's own settings play no part. With
  // XDG_CONFIG_HOME unset, the config home falls back to .config under it.
  kivtest::ScopedEnv h("HOME", home.c_str());
  kivtest::ScopedEnv c("XDG_CONFIG_HOME", nullptr);
  AdvSystemFolders real;
  std::string out;
  ASSERT_TRUE(real.Documents(&out));
  EXPECT_EQ(out, home);  // no Documents folder, no user-dirs file
  // The reader has to skip the comment line, strip the quotes and expand $HOME.
  kivtest::WriteFileText(dir.path() / "home/.config/user-dirs.dirs",
                         "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  ASSERT_TRUE(real.Documents(&out));
  EXPECT_EQ(out, home + "/Docs");
  ASSERT_TRUE(real.ConfigHome(&out));
  EXPECT_EQ(out, home + "/.config");
}

}  // namespace
