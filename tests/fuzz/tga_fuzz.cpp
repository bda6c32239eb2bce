// TGA decoder (and the kind detection) on arbitrary bytes: never a crash or an
// out-of-bounds access; a decoded picture has its header's size.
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
  if (plat::TgaDecode(data, size, &img)) {
    int32_t w = 0, h = 0;
    if (plat::PictureDetect(data, size) != plat::PictureKind::Tga || !plat::TgaSize(data, size, &w, &h) ||
        w != img.width || h != img.height || img.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h))
      __builtin_trap();
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  std::vector<uint32_t> px = kivfix::Pattern(7, 4, true);
  for (int i = 0; i < 5; ++i) px[i] = px[0];
  seeds.push_back(kivfix::Tga(px, 7, 4, 2, 24));
  seeds.push_back(kivfix::Tga(px, 7, 4, 2, 32, true, 4));
  seeds.push_back(kivfix::Tga(px, 7, 4, 3, 8));
  seeds.push_back(kivfix::Tga(px, 7, 4, 10, 32));
  seeds.push_back(kivfix::Tga(px, 7, 4, 11, 8, true));
  return seeds;
}
