// Cursor files on arbitrary bytes: never a crash or an out-of-bounds read; a
// decoded cursor has w x h pixels that the data really held.
#include "kiv/runtime/cursor_fixture.h"
#include "kiv/runtime/input_internal.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  if (KivCursorDecode(data, size, "fuzz", &w, &h, &px)) {
    if (w <= 0 || h <= 0 || px.size() != static_cast<size_t>(w) * static_cast<size_t>(h) ||
        18 + 4 * px.size() > size)
      __builtin_trap();
  }
  plat::SetLogHook(nullptr);
  return 0;
}

KIV_FUZZ_SEEDS() {
  return {kivfix::CursorFile(2, 2, 16), kivfix::CursorFile(32, 32, 4096), kivfix::CursorFile(3, 1, 12)};
}
