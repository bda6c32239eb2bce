// Shared fixtures of the engine's start-up tests: the export table bound to the library linked
// into the test program, and a temporary game folder registered as the library's base folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/runtime/file_internal.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/ui.h"
#include "support/support.h"

// Points the required entries of the export table at the linked library.
inline void BindLinkedKiv() {
  AdvKivUnbind();
#define OSTREL_TEST_LINK(name, type) gKiv.name = &::name;
  OSTREL_KIV_REQUIRED(OSTREL_TEST_LINK)
#undef OSTREL_TEST_LINK
}

// A game folder: the base folder of the file lookup, the game folder of the program and a save
// folder "<game>/save" that exists. Boxes go to a scripted service.
struct GameFolderTest : ::testing::Test {
  kivtest::TempDir dir;
  AdvScriptedUi ui;

  void SetUp() override {
    BindLinkedKiv();
    AdvSetUiForTests(&ui);
    KivSystemPathSetBase(dir.str().c_str());
    KivSystemPathInit();
    AdvBootReset();
    AdvSetGameFolder(dir.str());
    AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, save());
    std::filesystem::create_directories(save());
  }
  void TearDown() override {
    KivSystemPathUninit();
    KivSystemPathSetBase("");
    AdvSetUiForTests(nullptr);
    AdvKivUnbind();
  }
  std::string save() const { return dir.str() + "/save"; }
  std::filesystem::path at(const std::string& rel) const { return dir.path() / rel; }

  // Assembles a script into the game folder.
  void WriteScript(const std::string& source) {
    AdvAsmImage img;
    std::string error;
    ASSERT_TRUE(AdvAssemble(source, AdvAsmOptions{}, &img, &error)) << error;
    ASSERT_TRUE(AdvAsmWriteFolder(img, dir.str(), &error)) << error;
  }
};

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t off) {
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
         uint32_t(b[off + 3]) << 24;
}
