// GE decoder on arbitrary bytes: never a crash or an out-of-bounds access, and
// the plain and SIMD transforms agree on whatever decodes. The row-delta decoders
// also get the bytes directly (filter bytes and rows of a small width), into
// buffers of exactly the picture's size.
#include <algorithm>
#include <random>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_kernels.h"
#include "platform/log.h"
#include "support/fuzz.h"
#include "tools/gewqd/gewqd.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}

void RowDecoders(const uint8_t* data, size_t size) {
  if (size < 1 || !KivPixSimdAvailable()) return;
  const int w = data[0] % 48;
  ++data, --size;
  const int h = static_cast<int>(std::min<size_t>(64, size / (1 + 4 * static_cast<size_t>(w))));
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> a(3 * n), b(3 * n);
  KivRowDeltaDecode24PackedPlain(a.data(), data, w, h);
  KivRowDeltaDecode24PackedSimd(b.data(), data, w, h);
  if (a != b) __builtin_trap();
  std::vector<uint32_t> c(n), d(n);
  KivRowDeltaDecode24Plain(c.data(), data, w, h, w);
  KivRowDeltaDecode24Simd(d.data(), data, w, h, w);
  if (c != d) __builtin_trap();
  KivRowDeltaDecode32Plain(c.data(), data, w, h, w);
  KivRowDeltaDecode32Simd(d.data(), data, w, h, w);
  if (c != d) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  KivPicture plain, simd;
  KivPixSetSimd(false);
  bool ok = KivGeDecode(data, size, &plain);
  if (KivPixSimdAvailable()) {
    KivPixSetSimd(true);
    bool ok2 = KivGeDecode(data, size, &simd);
    if (ok != ok2 || plain.pixels != simd.pixels) __builtin_trap();
  }
  RowDecoders(data, size);
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  std::mt19937 rng(1);
  std::vector<uint32_t> px(13 * 6);
  for (size_t k = 0; k < px.size(); ++k) px[k] = k % 3 ? rng() : 0xFF336699u + static_cast<uint32_t>(k / 5);
  for (uint16_t method : {0, 1, 2, 3}) {
    gewqd::GeOptions o;
    o.method = method;
    seeds.push_back(gewqd::EncodeGe(px.data(), method == 2 ? 12 : 13, 6, o));
  }
  gewqd::GeOptions o;
  o.method = 3;
  o.rowBpp = 24;
  o.filters = {1, 2, 4, 0, 3, 8};
  o.headerSize = 40;
  seeds.push_back(gewqd::EncodeGe(px.data(), 13, 6, o));
  return seeds;
}
