// The save-state reader and the snapshot unpacker on arbitrary bytes: a state image loaded into
// an engine context with a script (a refused one must leave the context as it was), and the same
// bytes as a packed snapshot whose first word names the unpacked length; the snapshot ids the
// save folder's clean-up reads from the bytes (every one of a state that loads); a file name
// read as a save folder's file.
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "ostrel/engine/context.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/history.h"
#include "ostrel/save/save_state.h"
#include "support/fuzz.h"

namespace {

struct Engine {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvAsmImage img;
  std::vector<uint8_t> buffer, snapshot, thumbnail;
  AdvContext* ctx = nullptr;

  Engine() {
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    ctx = &td->context;
    ctx->task = td.get();
    std::string error;
    AdvAssemble("top:\n  wait 1, 0\n  jmp @top\nsub:\n  ret\n", AdvAsmOptions{}, &img, &error);
    AdvScript* s = &ctx->script;
    AdvVmAttach(s, ctx, nullptr);
    AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size()));
    AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size()));
    buffer.resize(kAdvSaveBufferBytes);
    snapshot.resize(kAdvSaveBufferBytes);
    thumbnail.resize(8 * 4 * 4);
    AdvSaveState& sv = ctx->save;
    sv.saveBuffer = buffer.data();
    sv.snapshot = snapshot.data();
    sv.thumbnail = thumbnail.data();
    sv.thumbnailWidth = 8;
    sv.thumbnailHeight = 4;
    sv.thumbnailBytes = 8 * 4 * 4;
    s->skip.loadAfterLabel = -1;
  }
  std::vector<uint8_t> Capture() {
    AdvScript* s = &ctx->script;
    s->user[3] = 33;
    s->memoryStack.depth = 1;
    std::strcpy(s->strings.text[2], "two");
    s->stack.count = 1;
    s->local.pointer = 2;
    ctx->history.count = 1;
    s->thread = AdvThreadState{1, 1, 0, 0, 1};
    AdvReturnPush(s, ADV_TAG_RETURN, 12, ADV_RETURN_CONTINUE);
    ctx->save.resumePc = 12;
    ctx->save.cursor = 0;
    ctx->save.thumbnailMode = 0;
    AdvSaveStateWrite(ctx);
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + ctx->save.length);
  }
};

Engine& TheEngine() {
  static Engine e;
  return e;
}

}  // namespace

KIV_FUZZ_SEEDS() {
  std::vector<uint8_t> state = TheEngine().Capture();
  std::vector<uint8_t> packed(state.size() + state.size() / 32 + 16);
  packed.resize(AdvSavePack(state.data(), state.size(), packed.data(), packed.size()));
  std::vector<uint8_t> snap(4);
  for (int k = 0; k < 4; ++k) snap[k] = uint8_t(state.size() >> (8 * k));
  snap.insert(snap.end(), packed.begin(), packed.end());
  return {state, snap};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& e = TheEngine();
  AdvScript* s = &e.ctx->script;
  s->user[7] = 77;
  s->vm.pc = 12;
  // The snapshot ids the save folder's clean-up reads from the same bytes.
  std::set<int32_t> ids;
  AdvHistoryIdsOfState(data, size, &ids);
  if (!AdvSaveStateLoad(e.ctx, data, size)) {
    if (s->user[7] != 77 || s->vm.pc != 12) __builtin_trap();
  } else {
    // A state that loads names every snapshot of the back-log it brought back.
    for (int32_t i = 0; i < e.ctx->history.count; ++i) {
      AdvHistoryEntryView v;
      AdvHistoryEntryGet(e.ctx, i, &v);
      if (v.snapshotId != -1 && !ids.count(v.snapshotId)) __builtin_trap();
    }
    // A loaded state captures again to the length it took: bytes after a whole state are
    // reported and left, so only they may be missing.
    e.ctx->save.cursor = 0;
    AdvSaveStateWrite(e.ctx);
    if (e.ctx->save.length > size) __builtin_trap();
  }
  if (size <= 32) {
    AdvSaveFileKind kind;
    int32_t number = 0;
    AdvSaveFileName(std::string(reinterpret_cast<const char*>(data), size), &kind, &number);
  }
  if (size >= 4) {
    size_t length = size_t(data[0] | data[1] << 8 | data[2] << 16) & 0x3FFFF;
    std::vector<uint8_t> out(length);
    AdvSaveUnpack(data + 4, size - 4, out.data(), length);
  }
  return 0;
}
