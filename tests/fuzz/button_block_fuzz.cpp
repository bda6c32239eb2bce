// The buttons' save block reader on arbitrary bytes: groups 0-3 read into an engine context
// (the library unbound: no sprite or sound loads), then released again.
#include <cstring>
#include <memory>
#include <string>

#include "ostrel/engine/context.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"
#include "support/fuzz.h"

namespace {

struct Engine {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvAsmImage img;

  Engine() {
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    AdvContext* ctx = &td->context;
    ctx->task = td.get();
    std::string error;
    AdvAssemble(".file A.PNG\n.file B.WAV\n  end\n", AdvAsmOptions{}, &img, &error);
    AdvScript* s = &ctx->script;
    AdvVmAttach(s, ctx, nullptr);
    AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size()));
    AdvVmLoadTable(s, ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size()));
    AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size()));
    AdvSetTaskData(td.get());
  }
};

Engine& TheEngine() {
  static Engine e;
  return e;
}

// A block: group 0 initialised with one button (file 1, its record, info and base block), group
// 1 initialised and empty, groups 2 and 3 not.
std::vector<uint8_t> Seed(bool named) {
  plat::ByteWriter w;
  w.s32(1);
  w.u32(0);
  w.u32(0);
  for (int k = 0; k < 6; k++) w.s32(-1);
  w.u32(named ? 0x10000002u : 1u);
  w.zeros(32 + 372 + 152);
  if (named) w.fixedString("#FFFF0000", 32);
  for (int b = 1; b < 128; b++) w.u32(0);
  w.s32(1);
  w.zeros(8);
  for (int k = 0; k < 6; k++) w.s32(-1);
  w.zeros(128 * 4);
  w.s32(0);
  w.s32(0);
  return w.take();
}

}  // namespace

KIV_FUZZ_SEEDS() { return {Seed(false), Seed(true)}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& e = TheEngine();
  AdvSetTaskData(e.td.get());
  plat::ByteReader r(data, size);
  AdvButtonBlockRestore(&e.td->context, r);
  AdvButtonReleaseAll(&e.td->context);
  return 0;
}
