// The script loader, the interpreter and the assembler on arbitrary input.
//
// Input: flags (1 byte), four u16 table lengths, then Point.dat, File.dat,
// Text.dat, Mem.dat and the rest as Script.src. Flags: 1 prepends a valid
// Script.src header, 2 scene skip, 4 history skip, 8 posts messages, 16
// treats the whole input as assembler source, 32 disassembles the image.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/engine/command.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/layer.h"
#include "support/fuzz.h"
#include "tests/ostrel/engine/quiet_toolbox.h"

namespace {

struct Fake {
  uint32_t now = 0;
  int32_t random = 7;
};

void RunImage(const AdvAsmImage& img, uint8_t flags) {
  static AdvScript* s = new AdvScript();
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  static Fake fake;
  fake = Fake{};
  AdvVmHost host{};
  host.user = &fake;
  host.now = [](void* u) { return static_cast<Fake*>(u)->now; };
  host.randomEx = [](void* u) { return static_cast<Fake*>(u)->random++; };
  // The commands' own state lives in an engine context of its own, cleared for every input.
  static AdvContext* ctx = static_cast<AdvContext*>(std::calloc(1, sizeof(AdvContext)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  AdvVmResetStatics();
  // Scripts may call any command: no sleeps, boxes or helper programs, files in a sandbox.
  static QuietToolbox quiet;
  static AdvScriptedUi ui;
  AdvSetUiForTests(&ui);
  ui.boxes.clear();
  quiet.sleeps.clear();
  quiet.boxes.clear();
  quiet.opened.clear();
  QuietToolboxSandbox();
  AdvSetToolboxForTests(&quiet);
  AdvToolboxResetStaticsForTests();
  AdvVmAttach(s, ctx, &host);
  s->sliceLimit = 5000;
  // The tables stay alive while the script runs; Mem.dat cells are written.
  std::vector<uint8_t> point = img.point, file = img.file, text = img.text, mem = img.mem;
  if (!AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size()))) return;
  AdvVmLoadTable(s, ADV_TABLE_POINT, point.data(), uint32_t(point.size()));
  AdvVmLoadTable(s, ADV_TABLE_FILE, file.data(), uint32_t(file.size()));
  AdvVmLoadTable(s, ADV_TABLE_TEXT, text.data(), uint32_t(text.size()));
  AdvVmLoadTable(s, ADV_TABLE_MEM, mem.data(), uint32_t(mem.size()));
  uint8_t readBits[8] = {}, seenBits[8] = {};
  s->bits = AdvBitSets{readBits, sizeof readBits, seenBits, sizeof seenBits};
  s->skip.sceneSkip = (flags & 2) != 0;
  s->skip.historySkip = (flags & 4) != 0;
  s->skip.historyTarget = 40;
  s->skip.loadAfterLabel = -1;
  for (int frame = 0; frame < 8; frame++) {
    if ((flags & 8) && frame == 2) AdvMessagePost(s, frame % 8, frame);
    AdvVmLatchInput(s);
    if (!AdvMessageDispatch(s)) AdvVmScriptStep(s);
    fake.now += 16;
  }
  AdvLayerClearAll(ctx);  // the layers' graphics go back to the pool
  // Decoders on whatever the script left in the registers.
  uint8_t buf[64];
  char name[32];
  for (int k = 0; k < 4; k++) {
    AdvGetArgText(s, buf, uint32_t(s->regs.r[k]), sizeof buf);
    AdvGetArgFileName(s, name, uint32_t(s->regs.r[k]), 1);
    AdvSetTextRead(s, uint32_t(s->regs.r[k]));
  }
}

void Put16(std::vector<uint8_t>* v, size_t n) {
  v->push_back(uint8_t(n));
  v->push_back(uint8_t(n >> 8));
}

std::vector<uint8_t> Pack(const AdvAsmImage& img, uint8_t flags) {
  std::vector<uint8_t> v{flags};
  for (const auto* t : {&img.point, &img.file, &img.text, &img.mem}) Put16(&v, t->size());
  for (const auto* t : {&img.point, &img.file, &img.text, &img.mem}) v.insert(v.end(), t->begin(), t->end());
  v.insert(v.end(), img.script.begin(), img.script.end());
  return v;
}

std::vector<uint8_t> Seed(const char* src, uint8_t flags, bool scramble = false) {
  AdvAsmImage img;
  std::string err;
  AdvAsmOptions opt;
  opt.scramble = scramble;
  if (!AdvAssemble(src, opt, &img, &err)) return {flags};
  return Pack(img, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint8_t flags = data[0];
  if (flags & 16) {
    AdvAsmImage img;
    std::string err;
    if (AdvAssemble(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), {}, &img, &err))
      RunImage(img, uint8_t(flags & 0x0E));
    return 0;
  }
  AdvAsmImage img;
  size_t at = 9;
  std::vector<uint8_t>* tables[4] = {&img.point, &img.file, &img.text, &img.mem};
  for (int k = 0; k < 4; k++) {
    size_t n = size_t(data[1 + 2 * k]) | size_t(data[2 + 2 * k]) << 8;
    if (n > size - at) n = size - at;
    tables[k]->assign(data + at, data + at + n);
    at += n;
  }
  if (flags & 1) img.script = {'S', 'v', '2', '0', 0, 0, 0, 0, 12, 0, 0, 0};
  img.script.insert(img.script.end(), data + at, data + size);
  if (flags & 32) {
    std::string text, err;
    AdvAsmImage back;
    if (AdvDisassemble(img, &text, &err)) AdvAssemble(text, {}, &back, &err);
  }
  RunImage(img, flags);
  return 0;
}

KIV_FUZZ_SEEDS() {
  const char* sum =
      "mov r1, #1\nmov r2, #0\nL1: mov r3, r1\nle r3, #10\njz @L2, r3\nadd r2, r1\nadd r1, #1\njmp @L1\n"
      "L2: mov u[r0], r2\nend\n";
  const char* thread =
      "create_thread @t\ncreate_message @h\nmain: wait 20, 1\nwait_frame\nwait_click 10\njmp @main\n"
      "t: add r10, #1\nget_script_thread_id -> r1\nret\nh: get_message -> r2\nget_message_param r2 -> r3\nret\n";
  const char* calc =
      ".mem 3, 0x20000, 9\n.text \"x\"\n.file A.PNG\nmov r0, #0\nsin 15708 -> r1\nrandom 1, 6 -> r2\n"
      "easing_calc 22, 100, 5, 10 -> r3\ncalc_f64 16, 10, 20\nsmooth_noise 12345 -> r4\n"
      "push #1\npush #2\nenter #2\nmov r5, l[1]\nleave #2\ngosub @s\nmov r6, mm[r0+1]\nwait_sync_begin\n"
      "wait_sync 30\nmov t[r0+2], fb\nend\ns: push #4\npop st[0]\nret\n";
  std::string text = std::string(1, char(16)) + sum;
  return {Seed(sum, 0), Seed(sum, 0, true), Seed(thread, 8), Seed(thread, 2), Seed(calc, 32), Seed(calc, 4),
          std::vector<uint8_t>(text.begin(), text.end())};
}
