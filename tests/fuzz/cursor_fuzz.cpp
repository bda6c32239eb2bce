// Cursor files on arbitrary bytes: never a crash or an out-of-bounds read; a
// decoded cursor has w x h pixels that the data really held.
#include "kiv/runtime/input_internal.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}

std::vector<uint8_t> Cursor(uint16_t w, uint16_t h) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;
  f[12] = static_cast<uint8_t>(w);
  f[13] = static_cast<uint8_t>(w >> 8);
  f[14] = static_cast<uint8_t>(h);
  f[15] = static_cast<uint8_t>(h >> 8);
  f[16] = 32;
  for (size_t i = 0; i < 4u * w * h; ++i) f.push_back(static_cast<uint8_t>(i * 7));
  return f;
}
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

KIV_FUZZ_SEEDS() { return {Cursor(2, 2), Cursor(32, 32), Cursor(3, 1)}; }
