// Random argument vectors through the command handlers of groups 0x09, 0x0F, 0x12 and 0x14 on a
// real engine context (quiet machine services, a scripted message-box service, files in a
// sandbox folder, no library bound). Shared by the fuzz target and the sweep test.
#pragma once

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/command.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "tests/ostrel/engine/quiet_toolbox.h"

class HandlerHarness {
 public:
  static constexpr int32_t kHandle = 0x1001;
  HandlerHarness() {
    QuietToolboxSandbox();
    AdvSetUiForTests(&ui_);
    AdvKivUnbind();
    AdvBootReset();
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    AdvSetGameFolder(here);  // the program folder a script may ask for is the sandbox too
    AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, here);
    AdvVmResetStatics();
    AdvToolboxResetStaticsForTests();
    AdvSetToolboxForTests(&quiet_);
    td_.reset(new AdvTaskData());
    s_ = &td_->context.script;
    td_->context.task = td_.get();
    AdvSetTaskData(td_.get());
    AdvVmAttach(s_, &td_->context, nullptr);
    std::string err;
    AdvAsmImage img;
    // Texts with format codes, two-byte characters, a lead byte at the end, a long one.
    std::string src = ".text \"%d %x %s %t %f %5d %99999d %%%'%n\"\n.text \"abc<tag>def\"\n"
                      ".text \"\xE3\x81\x82\xE3\x81\x84%12\"\n.text \"" + std::string(3000, 'w') +
                      "\"\n.file A.DAT\n.file SET.INI\nend\n";
    if (AdvAssemble(src, {}, &img, &err)) img_ = img;
    AdvVmLoadScript(s_, img_.script.data(), uint32_t(img_.script.size()));
    AdvVmLoadTable(s_, ADV_TABLE_FILE, img_.file.data(), uint32_t(img_.file.size()));
    AdvVmLoadTable(s_, ADV_TABLE_TEXT, img_.text.data(), uint32_t(img_.text.size()));
    AdvVmLoadTable(s_, ADV_TABLE_MEM, img_.mem.data(), uint32_t(img_.mem.size()));
    AdvVmLoadTable(s_, ADV_TABLE_POINT, img_.point.data(), uint32_t(img_.point.size()));
    s_->bits = AdvBitSets{bits_, sizeof bits_ / 2, bits_ + sizeof bits_ / 2, sizeof bits_ / 2};
    // A live data-file handle (the first one made: slot 1, generation 1).
    static const char kData[] = "1,2,\"str\",-4\n\"\",7";
    AdvDataFileOpenMemory(reinterpret_cast<const uint8_t*>(kData), sizeof kData - 1);
    size_t n = 0;
    const AdvCommandInfo* t = AdvCommandTableForTests(&n);
    for (size_t k = 0; k < n; k++) {
      uint32_t g = t[k].code >> 16;
      if (g == 0x09 || g == 0x0F || g == 0x12 || g == 0x14) commands_.push_back(&t[k]);
    }
  }
  ~HandlerHarness() {
    // The player name's entry belongs to the context, as at the engine's exit.
    if (td_ && td_->context.playerName.editWindow) AdvPlayerNameClose(&td_->context);
    AdvSetToolboxForTests(nullptr);
    AdvToolboxResetStaticsForTests();
    AdvSetTaskData(nullptr);
    AdvVmResetStatics();
    AdvSetUiForTests(nullptr);
  }
  size_t CommandCount() const { return commands_.size(); }

  // A value from the interesting set or a raw one, chosen by `pick`.
  static int32_t Value(uint32_t pick, uint32_t raw) {
    static const int32_t kValues[] = {-1, 0, 1, 2, 3, 4, 7, 15, 16, 127, 128, 255, 256, 2046, 2047, 4095, 4096,
                                      INT_MIN, INT_MAX, 0x0FFFFFFF, 0x10000000, 0x10000003, 0x1000000F,
                                      0x10000010, int32_t(0x8FFFFFFF), int32_t(0xFFFFFFFE), 0x7FFFFFF0, 12, 40, 80,
                                      kHandle, int32_t(0x80000000), int32_t(0x80000006), 0x40001001};
    if (pick % 4 == 3) return int32_t(raw);
    return kValues[raw % (sizeof kValues / sizeof kValues[0])];
  }

  // Calls command `index` (modulo the count) with the values; string variable `fill` gets
  // bytes from `text` first (any bytes but separators, so no path reaches outside the sandbox).
  void Call(uint32_t index, const int32_t* values, int count, uint32_t fill, const uint8_t* text, size_t len) {
    const AdvCommandInfo* c = commands_[index % commands_.size()];
    char* v = s_->strings.text[fill % ADV_STRING_VARIABLES];
    size_t n = len < ADV_STRING_VARIABLE_BYTES ? len : size_t(ADV_STRING_VARIABLE_BYTES);
    for (size_t k = 0; k < n; k++) v[k] = (text[k] == '/' || text[k] == '\\') ? 'x' : char(text[k]);
    if (n < ADV_STRING_VARIABLE_BYTES) v[n] = 0;
    s_->stack.count = 0;
    for (int k = count - 1; k >= 0; k--) AdvStackPush(s_, values[k]);
    s_->resultRegister = int32_t(uint32_t(values[0]) % 300);  // sometimes out of range
    s_->vm.currentCode = c->code;
    s_->vm.pc = 12;
    AdvCommandRun(&td_->context, AdvCommandRowFor(c->code));
    s_->vm.yield = 0;
    ui_.boxes.clear();
    if (++calls_ % 64 == 0) AdvMemBlockResetStatics();  // bounds the memory big blocks can hold
    quiet_.sleeps.clear();
    quiet_.boxes.clear();
    quiet_.opened.clear();
    s_->skip.sceneSkip = 0;
    s_->skip.historySkip = 0;
  }

  // Runs `c` with its count of arguments (each `arg`) above `sentinels` words the handler must
  // not touch. Returns the number of words popped, or -1 when a sentinel was changed.
  int Pops(const AdvCommandInfo& c, int32_t arg, int sentinels) {
    constexpr int32_t kSentinel = 0x5E5E0000;
    s_->stack.count = 0;
    for (int k = 0; k < sentinels; k++) AdvStackPush(s_, kSentinel + k);
    for (int k = 0; k < c.argc; k++) AdvStackPush(s_, arg);
    const int32_t before = s_->stack.count;
    s_->resultRegister = 1;
    s_->vm.currentCode = c.code;
    s_->vm.pc = 12;
    AdvCommandRun(&td_->context, AdvCommandRowFor(c.code));
    s_->vm.yield = 0;
    ui_.boxes.clear();
    quiet_.sleeps.clear();
    quiet_.boxes.clear();
    quiet_.opened.clear();
    s_->skip.sceneSkip = 0;
    s_->skip.historySkip = 0;
    const int32_t after = s_->stack.count;
    if (after > before || after < 0) return -1;
    for (int k = 0; k < after && k < sentinels; k++) {
      if (s_->stack.slots[k] != kSentinel + k) return -1;
    }
    return before - after;
  }

  // A run of vectors from a seed.
  void Sweep(uint32_t seed, int vectors) {
    std::mt19937 rng(seed);
    uint8_t text[64];
    for (int k = 0; k < vectors; k++) {
      int32_t vals[10];
      for (int32_t& x : vals) x = Value(rng(), rng());
      for (uint8_t& b : text) b = uint8_t(rng() % 3 == 0 ? 0x82 : 'a' + rng() % 26);
      Call(rng(), vals, 10, rng(), text, rng() % sizeof text);
    }
  }

 private:
  QuietToolbox quiet_;
  AdvScriptedUi ui_;
  uint64_t calls_ = 0;
  std::unique_ptr<AdvTaskData> td_;
  AdvScript* s_ = nullptr;
  AdvAsmImage img_;
  uint8_t bits_[256] = {};
  std::vector<const AdvCommandInfo*> commands_;
};
