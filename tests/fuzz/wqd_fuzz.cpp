// WQD difference pictures on arbitrary bytes, applied onto a fixed base picture:
// never a crash or an out-of-bounds access; a refused file leaves the base
// alone; the plain and SIMD row decoders agree.
#include <random>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_kernels.h"
#include "platform/log.h"
#include "support/fuzz.h"
#include "tools/gewqd/gewqd.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}
constexpr int kW = 24, kH = 17;
std::vector<uint32_t> Base() {
  std::vector<uint32_t> v(kW * kH);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint32_t>(k * 2654435761u);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  static const std::vector<uint32_t> base = Base();
  KivPicture a, b;
  a.width = b.width = kW;
  a.height = b.height = kH;
  a.pixels = b.pixels = base;
  KivPixSetSimd(false);
  bool ok = KivWqdApplyToPicture(data, size, &a);
  if (!ok && a.pixels != base) __builtin_trap();
  if (KivPixSimdAvailable()) {
    KivPixSetSimd(true);
    bool ok2 = KivWqdApplyToPicture(data, size, &b);
    if (ok != ok2 || a.pixels != b.pixels) __builtin_trap();
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  std::vector<uint32_t> base = Base(), target = base;
  std::mt19937 rng(2);
  for (size_t k = 0; k < target.size(); k += 2) target[k] = rng();
  for (int version : {2, 3})
    for (int bpp : {24, 32}) {
      gewqd::WqdOptions o;
      o.version = version;
      o.bpp = bpp;
      o.baseName = "base";
      o.filters = {1, 2, 4, 0, 3, 6, 8, 1, 2};
      seeds.push_back(gewqd::EncodeWqd(base.data(), target.data(), kW, 3, 4, 15, 9, o));
    }
  return seeds;
}
