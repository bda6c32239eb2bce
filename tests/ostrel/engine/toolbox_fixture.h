// The toolbox commands on a real engine context: a zero-filled task data whose context holds the
// script machine, a fake host like VmFixture's, and machine services that tests script (no
// sleeping, no boxes, no helper programs; a settable clock, pad and system answers).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/vm.h"
#include "tests/ostrel/engine/engine_fixture.h"
#include "tests/ostrel/engine/quiet_toolbox.h"
#include "platform/sjis.h"

// A script machine inside a real task data (AdvGetTaskData() points at it).
struct ToolboxFixture {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvScript* s = &td->context.script;
  AdvVmHost host{};
  AdvAsmImage img;
  QuietToolbox sys;
  uint32_t now = 1000;
  int debug = 1;
  std::vector<std::pair<int, std::string>> lines;
  std::vector<std::string> errors;
  std::vector<std::string> entries;
  uint8_t readBits[64] = {};
  uint8_t seenBits[64] = {};

  ToolboxFixture() {
    AdvVmResetStatics();
    AdvToolboxResetStaticsForTests();
    AdvSetToolboxForTests(&sys);
    host.user = this;
    host.now = [](void* u) { return static_cast<ToolboxFixture*>(u)->now; };
    host.debugIs = [](void* u) { return static_cast<ToolboxFixture*>(u)->debug; };
    host.debugLine = [](void* u, int level, const char* line) {
      static_cast<ToolboxFixture*>(u)->lines.emplace_back(level, line);
    };
    host.errorLine = [](void* u, const char* line) { static_cast<ToolboxFixture*>(u)->errors.emplace_back(line); };
    host.entryFileAdd = [](void* u, const char name[32]) {
      static_cast<ToolboxFixture*>(u)->entries.emplace_back(name, strnlen(name, 32));
    };
    td->context.task = td.get();
    AdvSetTaskData(td.get());
    AdvVmAttach(s, &td->context, &host);
    s->bits = AdvBitSets{readBits, sizeof readBits, seenBits, sizeof seenBits};
  }
  ~ToolboxFixture() {
    AdvSetToolboxForTests(nullptr);
    AdvToolboxResetStaticsForTests();
    AdvSetTaskData(nullptr);
    AdvVmResetStatics();
  }

  bool Load(const std::string& source) {
    std::string err;
    AdvAsmOptions opt;
    if (!AdvAssemble(source, opt, &img, &err)) {
      ADD_FAILURE() << err;
      return false;
    }
    AdvVmReset(s);
    return AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size())) &&
           AdvVmLoadTable(s, ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())) &&
           AdvVmLoadTable(s, ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())) &&
           AdvVmLoadTable(s, ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size())) &&
           AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size()));
  }
  // Runs the script to its end (one slice per frame, at most `frames`).
  void Run(int frames = 4) {
    for (int k = 0; k < frames; k++) {
      AdvVmLatchInput(s);
      AdvVmScriptStep(s);
      now += 16;
    }
  }
  int32_t R(int k) const { return s->regs.r[k]; }
  std::string Var(int n) const { return std::string(s->strings.text[n]); }
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (plat::sjis::ToUtf8Lossy(l.second).find(part) != std::string::npos) return true;
    return false;
  }
};

// The linked library's file lookup with `folder` as its base folder, and the folder as the
// current folder (relative script paths land there), for the life of the object.
struct LinkedFiles {
  std::string old;
  explicit LinkedFiles(const std::string& folder) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    BindLinkedKiv();
    KivSystemPathSetBase(folder.c_str());
    KivSystemPathInit();
    if (chdir(folder.c_str()) != 0) ADD_FAILURE() << "chdir " << folder;
  }
  ~LinkedFiles() {
    KivSystemPathUninit();
    KivSystemPathSetBase("");
    AdvKivUnbind();
    if (chdir(old.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
};
