// A save folder beside the program that exists but cannot be written keeps nothing: the choice
// goes to the documents folder as for a protected game folder. A writable one, or one not made
// yet, stays beside the program.
#include <gtest/gtest.h>

#include "ostrel/engine/engine_fixture.h"
#include "ostrel/engine/save_folder.h"

namespace {

struct ReadOnlySave : AdvSystemFolders {
  std::string docs;
  bool saveProtected = false;
  bool Documents(std::string* out) override {
    *out = docs;
    return true;
  }
  int32_t DriveType(const std::string&) override { return kAdvDriveFixed; }
  bool IsProtected(const std::string& path) override {
    return saveProtected && path.size() >= 5 && path.compare(path.size() - 5, 5, "/save") == 0;
  }
};

struct SaveFolderWritable : GameFolderTest {};

TEST_F(SaveFolderWritable, an_existing_save_folder_that_cannot_be_written_is_not_kept) {
  ReadOnlySave sys;
  sys.docs = dir.str() + "/docs";
  AdvBootSettings& b = AdvBoot();
  AdvCopyField(b.companyName, sizeof b.companyName, "Maker");
  AdvCopyField(b.productName, sizeof b.productName, "Game");
  AdvCopyField(b.exeFileName, sizeof b.exeFileName, "Ostrel");
  b.skipInstallerIni = 1;
  const std::string beside = dir.str() + "/save";
  struct Case {
    const char* name;
    bool exists, unwritable;
    std::string expect;
  } cases[] = {
      {"writable", true, false, beside},
      {"cannot be written", true, true, dir.str() + "/docs/Maker/Game/save"},
      {"not made yet", false, true, beside},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(beside);
    if (c.exists) std::filesystem::create_directories(beside);
    sys.saveProtected = c.unwritable;
    AdvSetupSaveFolder(&sys);
    EXPECT_EQ(std::string(AdvBoot().saveFolder), c.expect) << c.name;
  }
}

}  // namespace
