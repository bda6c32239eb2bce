// Pixel kernels on a 1280 x 720 picture, plain form against SIMD form, with
// memcpy of the same buffer as the yardstick. Rates are in pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/graphics/pixel_kernels.h"
#include "pixel_bench.h"

namespace {

// Runs each pixel kernel over generated pictures of 921,600 pixels and reports its throughput. An
// argument of 0 or 1 picks the plain or the SIMD function, both called with the same arguments, so
// the two rates differ only by the implementation. Pictures are built before the timed loop. Some
// kernels write to a second buffer, while others work in place and so meet their own earlier
// output on the next iteration.
constexpr int kW = 1280, kH = 720;
constexpr size_t kN = static_cast<size_t>(kW) * kH;

// The seed affects only the alpha bytes, as the colours depend on position alone. A fixed seed
// gives the same picture on every run, which keeps results comparable.
std::vector<uint32_t> Picture(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(kN);
  for (size_t k = 0; k < kN; ++k) {
    uint32_t x = k % kW, y = static_cast<uint32_t>(k / kW);
    // At x = 100, y = 200 the low byte is 300 & 0xFF = 44, the next is also 44 and the third is
    // 200, giving 0xC82C2C below the alpha. Alpha is 255 for about two pixels in three and a
    // second random draw for the others, so the kernels see both opaque and translucent pixels.
    v[k] = ((x + y) & 0xFF) | ((x * 3 & 0xFF) << 8) | ((y & 0xFF) << 16) | ((rng() % 3 ? 255u : rng() & 0xFF) << 24);
  }
  return v;
}

void BM_Memcpy(benchmark::State& st) {
  auto a = Picture(1), b = Picture(2);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), kN * 4);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Memcpy);

void BM_Blur(benchmark::State& st) {
  const bool simd = st.range(0);
  // The return has to come before the loop: running the SIMD form on a processor without AVX2
  // would fault, and a run marked as skipped must not go on to iterate.
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(3), dst = src;
  for (auto _ : st) {
    (simd ? KivPixBlurSimd : KivPixBlurPlain)(dst.data(), src.data(), kW, kH, kW, static_cast<int>(st.range(1)));
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Blur)->ArgNames({"simd", "level"})->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}});

void BM_SoftenInPlace(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  // Source and destination are the same buffer, so every pass softens the result of the one before
  // it instead of a fresh picture.
  auto px = Picture(4);
  for (auto _ : st) {
    (simd ? KivPixSoftenSimd : KivPixSoftenPlain)(px.data(), px.data(), kW, kH, kW);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_SoftenInPlace)->ArgName("simd")->Arg(0)->Arg(1);

void BM_SoftenCopy(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(5), dst = src;
  for (auto _ : st) {
    (simd ? KivPixSoftenSimd : KivPixSoftenPlain)(dst.data(), src.data(), kW, kH, kW);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_SoftenCopy)->ArgName("simd")->Arg(0)->Arg(1);

void BM_AlphaFromLuma(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto px = Picture(6), mask = Picture(7);
  for (auto _ : st) {
    (simd ? KivPixAlphaFromLumaSimd : KivPixAlphaFromLumaPlain)(px.data(), mask.data(), kW, kH, 100);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_AlphaFromLuma)->ArgName("simd")->Arg(0)->Arg(1);

void BM_ToneGrey(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(8), px = src;
  for (auto _ : st) {
    // The kernel overwrites px, so it is refilled from src to give every pass the same input. The
    // clock is stopped meanwhile, or a copy of about 3.7 MB would count towards the kernel's time.
    st.PauseTiming();
    px = src;
    st.ResumeTiming();
    (simd ? KivPixToneLutSimd : KivPixToneLutPlain)(px.data(), kW, kH, nullptr);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_ToneGrey)->ArgName("simd")->Arg(0)->Arg(1);

void BM_Negate(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto px = Picture(9);
  for (auto _ : st) {
    (simd ? KivPixNegateSimd : KivPixNegatePlain)(px.data(), kW, kH, kW);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Negate)->ArgName("simd")->Arg(0)->Arg(1);

void BM_ScaleBilinearHalf(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(10), dst = src;
  for (auto _ : st) {
    // Up by 2 from a 640 x 360 corner: the output is a full 1280 x 720.
    (simd ? KivPixScaleBilinearSimd : KivPixScaleBilinearPlain)(dst.data(), kW, kH, src.data(), kW / 2, kH / 2, 2.0f, 2.0f);
    benchmark::ClobberMemory();
  }
  // The rate counts output pixels, four times the 640 x 360 = 230,400 source pixels.
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_ScaleBilinearHalf)->ArgName("simd")->Arg(0)->Arg(1);

void BM_ScaleNearest(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(11), dst = src;
  for (auto _ : st) {
    (simd ? KivPixScaleNearestSimd : KivPixScaleNearestPlain)(dst.data(), kW, kH, src.data(), kW / 2, kH / 2, 2.0f, 2.0f);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_ScaleNearest)->ArgName("simd")->Arg(0)->Arg(1);

void BM_WaveWarp(benchmark::State& st) {
  const bool simd = st.range(0);
  if (kivbench::SkipWithoutSimd(st, simd)) return;
  auto src = Picture(12), dst = src;
  for (auto _ : st) {
    (simd ? KivPixWaveWarpSimd : KivPixWaveWarpPlain)(dst.data(), kW, kH, src.data(), kW, kH, 0.3f, 0.05f, 0.02f);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_WaveWarp)->ArgName("simd")->Arg(0)->Arg(1);

}  // namespace
