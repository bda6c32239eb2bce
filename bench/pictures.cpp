// GE decoding stages on a 1280 x 720 picture, plain form against SIMD form, with
// memcpy of the output size as the yardstick. LZ is reported in output bytes per
// second; the transforms in pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_kernels.h"
#include "pixel_bench.h"
#include "tools/gewqd/gewqd.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr size_t kN = static_cast<size_t>(kW) * kH;

// A picture like a background: smooth gradients, a few hard edges, a little noise.
const std::vector<uint32_t>& Picture() {
  static const std::vector<uint32_t> v = [] {
    std::mt19937 rng(1);
    std::vector<uint32_t> p(kN);
    for (size_t k = 0; k < kN; ++k) {
      uint32_t x = k % kW, y = static_cast<uint32_t>(k / kW);
      uint32_t n = rng() % 4;
      uint32_t b = (x / 5 + n) & 0xFF, g = ((y / 3) ^ (x > 600 ? 0x40 : 0)) & 0xFF, r = ((x + y) / 7) & 0xFF;
      p[k] = b | g << 8 | r << 16 | 0xFF000000u;
    }
    return p;
  }();
  return v;
}

// The yardstick: the picture's bytes at 4 (or, for packed 24-bit rows, 3) bytes a pixel.
void BM_Memcpy(benchmark::State& st) {
  const size_t bytes = kN * static_cast<size_t>(st.range(0));
  std::vector<uint8_t> out(bytes);
  for (auto _ : st) {
    std::memcpy(out.data(), Picture().data(), bytes);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN, static_cast<int>(st.range(0)));
}
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(4)->Arg(3);

// LZ decoding of the row-delta data of the picture (about 3.7 MB out).
void BM_LzDecode(benchmark::State& st) {
  std::vector<uint8_t> rows = gewqd::RowDeltaEncode(Picture().data(), kW, kH, kW, 4);
  std::vector<uint8_t> lz = gewqd::LzCompress(rows.data(), rows.size());
  std::vector<uint8_t> out(rows.size());
  for (auto _ : st) {
    if (!KivLzDecode(out.data(), out.size(), lz.data(), lz.size())) st.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * out.size());
  st.counters["ratio"] = static_cast<double>(rows.size()) / lz.size();
}
BENCHMARK(BM_LzDecode);

void BM_Planes(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  std::vector<uint8_t> planes(4 * kN);
  for (size_t k = 0; k < 4 * kN; ++k) planes[k] = static_cast<uint8_t>(k * 7);
  std::vector<uint32_t> out(kN);
  for (auto _ : st) {
    (simd ? KivGeDecodePlanesSimd : KivGeDecodePlanesPlain)(out.data(), planes.data(), kW, kH, kW);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Planes)->ArgName("simd")->Arg(0)->Arg(1);

void BM_Ycbcr(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  std::vector<uint8_t> data(kN / 2 + kN);
  std::mt19937 rng(2);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<uint32_t> out(kN);
  for (auto _ : st) {
    (simd ? KivGeDecodeYcbcrSimd : KivGeDecodeYcbcrPlain)(out.data(), kW, data.data(), kW, kH);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Ycbcr)->ArgName("simd")->Arg(0)->Arg(1);

// Row delta with every row on one filter (1 left, 2 up, 4 average, 0 raw): 32 bits,
// 24 bits into 32-bit pixels, or 24 bits into packed 3-byte pixels.
void BM_RowDelta(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  const uint8_t filter = static_cast<uint8_t>(st.range(1));
  const int bpp = static_cast<int>(st.range(2));
  const bool packed = st.range(3);
  std::vector<uint8_t> filters(kH, filter);
  if (filter == 2 || filter == 4) filters[0] = 1;
  std::vector<uint8_t> data = gewqd::RowDeltaEncode(Picture().data(), kW, kH, kW, bpp / 8, filters);
  std::vector<uint32_t> out(kN);
  for (auto _ : st) {
    if (packed)
      (simd ? KivRowDeltaDecode24PackedSimd : KivRowDeltaDecode24PackedPlain)(
          reinterpret_cast<uint8_t*>(out.data()), data.data(), kW, kH);
    else if (bpp == 24)
      (simd ? KivRowDeltaDecode24Simd : KivRowDeltaDecode24Plain)(out.data(), data.data(), kW, kH, kW);
    else
      (simd ? KivRowDeltaDecode32Simd : KivRowDeltaDecode32Plain)(out.data(), data.data(), kW, kH, kW);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN, packed ? 3 : 4);
}
BENCHMARK(BM_RowDelta)
    ->ArgNames({"simd", "filter", "bpp", "packed"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 0}, {32}, {0}})
    ->ArgsProduct({{0, 1}, {1, 2}, {24}, {0}})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 0}, {24}, {1}});

// Whole files, header to pixels, on the dispatching path.
void BM_GeFile(benchmark::State& st) {
  gewqd::GeOptions o;
  o.method = static_cast<uint16_t>(st.range(0));
  std::vector<uint8_t> file = gewqd::EncodeGe(Picture().data(), kW, kH, o);
  std::vector<uint32_t> out(kN);
  for (auto _ : st) {
    if (!KivGeDecodeInto(file.data(), file.size(), out.data(), kW)) st.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_GeFile)->ArgName("method")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
