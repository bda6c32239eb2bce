// BMP decoder on arbitrary bytes: never a crash or an out-of-bounds access; a
// decoded picture has the size its header names, and the header-only size
// agrees with it.
#include "kiv/sprites/picture_fixtures.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "support/fuzz.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  plat::Image img;
  if (plat::BmpDecode(data, size, &img)) {
    int32_t w = 0, h = 0;
    if (!plat::BmpSize(data, size, &w, &h) || w != img.width || h != img.height ||
        img.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
      __builtin_trap();
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  const std::vector<uint32_t> px = kivfix::Pattern(5, 3, true);
  for (int bpp : {8, 24, 32})
    for (bool topDown : {false, true}) seeds.push_back(kivfix::Bmp(px, 5, 3, bpp, topDown));
  return seeds;
}
