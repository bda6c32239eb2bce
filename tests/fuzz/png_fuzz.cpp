// PNG and JPEG decoding through the libraries and the header-only geometry on
// arbitrary bytes: a logged failure or a picture of the header's size, never a
// crash, a leak or an unbounded allocation.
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
  int32_t w = 0, h = 0;
  switch (plat::PictureDetect(data, size)) {
    case plat::PictureKind::Png:
      if (plat::PngDecode(data, size, &img) && (!plat::PngSize(data, size, &w, &h) || w != img.width || h != img.height))
        __builtin_trap();
      break;
    case plat::PictureKind::Jpeg:
      plat::JpegSize(data, size, &w, &h);
      if (plat::JpegDecode(data, size, &img) && img.pixels.size() != static_cast<size_t>(img.width) * img.height)
        __builtin_trap();
      break;
    default: plat::PictureDecode(data, size, &img); break;
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  const std::vector<uint32_t> px = kivfix::Pattern(9, 6, true);
  std::vector<uint8_t> png;
  plat::PngEncode(px.data(), 9, 6, true, &png);
  seeds.push_back(png);
  plat::PngEncode(px.data(), 9, 6, false, &png);
  seeds.push_back(png);
  seeds.push_back(kivfix::Jpeg(px, 9, 6, 90));
  seeds.push_back(kivfix::Jpeg(px, 16, 2, 50));
  return seeds;
}
