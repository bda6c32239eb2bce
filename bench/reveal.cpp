// The message window's reveal over a 1024 x 256 text sprite: one full apply pass (the vector form
// and the plain form, with t over the whole key range; the "of_memcpy" counter is the pass's
// speed over memcpy of the same pixels, goal 0.6 or more), a frame's incremental apply (t
// advancing by a frame's worth of keys), and memcpy of the same pixels (the yardstick).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "ostrel/interface/text_window.h"

namespace {

constexpr int32_t kW = 1024, kH = 256;

void Prepared(AdvRevealBuffer& b, std::vector<uint32_t>& px) {
  AdvRevealAlloc(b, kW - 8, kH, 30);
  px.assign(size_t(kW) * kH, 0xFFFFFFFFu);
  AdvRevealPrepareSurface(b, px.data(), kW, kH, {}, {}, 0);
}

// Seconds per memcpy of the sprite's pixels, measured beside each pass.
double MemcpySeconds() {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), c(size_t(kW) * kH);
  std::vector<double> times;
  for (int r = 0; r < 201; r++) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(c.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(c.data());
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::nth_element(times.begin(), times.begin() + 100, times.end());
  return times[100];  // the median
}

void RevealApplyFull(benchmark::State& state, bool vector) {
  AdvRevealBuffer b;
  std::vector<uint32_t> px;
  Prepared(b, px);
  // The whole key range: 9 bands of 1,028 keys, the last with the soft edge and the rest below.
  const int32_t end = (kH / 30 + 1) * b.columns + 64;
  int32_t t = 0;
  for (auto _ : state) {
    AdvRevealApplySurfaceWith(vector, b, px.data(), kW, kH, t, 1, true);
    t = (t + 997) % end;
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
  state.counters["of_memcpy"] = benchmark::Counter(MemcpySeconds() * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.SetLabel(vector ? "vector form" : "plain form");
}

// The worst case: t past every key, so every pixel takes its saved alpha.
void BM_RevealApplyFullEveryPixel(benchmark::State& state) {
  AdvRevealBuffer b;
  std::vector<uint32_t> px;
  Prepared(b, px);
  for (auto _ : state) {
    AdvRevealApplySurface(b, px.data(), kW, kH, 0x7FFFFFFF, 1, true);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
  state.counters["of_memcpy"] = benchmark::Counter(MemcpySeconds() * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
  state.SetLabel("vector form, every pixel changes");
}
BENCHMARK(BM_RevealApplyFullEveryPixel);

void BM_RevealApplyFull(benchmark::State& state) { RevealApplyFull(state, true); }
BENCHMARK(BM_RevealApplyFull);
void BM_RevealApplyFullPlain(benchmark::State& state) { RevealApplyFull(state, false); }
BENCHMARK(BM_RevealApplyFullPlain);

void BM_RevealApplyFrame(benchmark::State& state) {
  AdvRevealBuffer b;
  std::vector<uint32_t> px;
  Prepared(b, px);
  int32_t t = 0;
  for (auto _ : state) {
    t += 160;  // about 16 ms of a 1,230 ms reveal of 10,000 keys
    if (t > 10000) {
      state.PauseTiming();
      AdvRevealPrepareSurface(b, px.data(), kW, kH, {}, {}, 0);
      t = 0;
      state.ResumeTiming();
    }
    AdvRevealApplySurface(b, px.data(), kW, kH, t, 1);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_RevealApplyFrame);

void BM_MemcpyPixels(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), c(size_t(kW) * kH);
  for (auto _ : state) {
    std::memcpy(c.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_MemcpyPixels);

}  // namespace
