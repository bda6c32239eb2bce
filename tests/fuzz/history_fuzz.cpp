// The backlog's save block on arbitrary bytes: the count and ring read into an engine context,
// then every entry read back, its face button name formed, and the page opened, scrolled to
// a few positions and closed with the library unbound (no sprites: the layout walks the ring).
#include <cstring>
#include <memory>

#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/history.h"
#include "support/fuzz.h"

namespace {

struct Engine {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};

  Engine() {
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    AdvContext* ctx = &td->context;
    ctx->task = td.get();
    AdvVmAttach(&ctx->script, ctx, nullptr);
    AdvSetTaskData(td.get());
  }
};

Engine& TheEngine() {
  static Engine e;
  return e;
}

// A block of three entries: a named one with a voice, a narration, one with full fields.
std::vector<uint8_t> Seed(int32_t count) {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  AdvContext* ctx = &td->context;
  AdvVmAttach(&ctx->script, ctx, nullptr);
  AdvHistoryRecordMessage(ctx, "\x83\x7e\x83\x69", "\x82\xa0\x82\xa2 text", "VO12_0001");
  AdvHistoryRecordMessage(ctx, nullptr, "narration", nullptr);
  std::memset(ctx->history.entries[0], 'A', kAdvBacklogEntryBytes);  // nothing terminated
  plat::ByteWriter w;
  w.s32(count);
  w.put(ctx->history.entries, sizeof ctx->history.entries);
  return w.take();
}

}  // namespace

KIV_FUZZ_SEEDS() { return {Seed(3), Seed(128)}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& e = TheEngine();
  AdvSetTaskData(e.td.get());
  AdvContext* ctx = &e.td->context;
  plat::ByteReader r(data, size);
  if (!AdvHistoryBlockRestore(ctx, r)) return 0;
  AdvHistoryEntryView v;
  char face[8];
  for (int i = 0; i < kAdvBacklogEntries; i++) {
    if (AdvHistoryEntryGet(ctx, i, &v)) AdvHistoryFaceButtonName(v.voice, face);
  }
  ctx->history.pageRect[3] = 720;
  AdvHistoryOpen(ctx);
  for (int32_t p : {1, ctx->history.count, ctx->history.count + 1, -1}) AdvHistoryBuildPage(ctx, p);
  AdvHistoryUpdate(ctx);
  AdvHistoryClose(ctx);
  return 0;
}
