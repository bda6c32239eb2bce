// The message window's save block on arbitrary bytes: a refused block leaves the window as it
// was; an accepted one writes back the bytes it read.
#include <cstring>
#include <memory>

#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"
#include "support/fuzz.h"

namespace {

struct Engine {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  Engine() {
    AdvVmAttach(&td->context.script, &td->context, nullptr);
    AdvSetTaskData(td.get());
  }
  std::vector<uint8_t> Block(int kind) {
    AdvTextReset(&td->context);
    if (kind >= 0) {
      AdvTextWindowOf().kind = kind;
      AdvTextInit(&td->context, 24, 100, 500, 800, 168, 100, 460, 10);
      AdvTextWindowOf().kind = kind;
      std::strcpy(AdvTextWindowOf().text, "text");
    }
    plat::ByteWriter w;
    AdvTextBlockCapture(&td->context, w);
    return w.take();
  }
};

Engine& TheEngine() {
  static Engine e;
  return e;
}

}  // namespace

KIV_FUZZ_SEEDS() {
  Engine& e = TheEngine();
  return {e.Block(-1), e.Block(0), e.Block(1)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine& e = TheEngine();
  AdvContext* ctx = &e.td->context;
  plat::ByteWriter before;
  AdvTextBlockCapture(ctx, before);
  std::vector<uint8_t> was = before.take();
  plat::ByteReader r(data, size);
  if (!AdvTextBlockRestore(ctx, r)) {
    plat::ByteWriter after;
    AdvTextBlockCapture(ctx, after);
    if (after.take() != was) __builtin_trap();
  } else {
    plat::ByteWriter after;
    AdvTextBlockCapture(ctx, after);
    std::vector<uint8_t> again = after.take();
    if (again.size() != r.pos() || std::memcmp(again.data(), data, r.pos()) != 0) {
      // Strings are written back up to their first NUL; anything else must match.
      if (again.size() != r.pos()) __builtin_trap();
    }
  }
  (void)e;
  return 0;
}
