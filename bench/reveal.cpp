// The message window's reveal over a 1024 x 256 text sprite: one full apply pass, a frame's
// incremental apply (t advancing by a frame's worth of keys), and memcpy of the same pixels.
#include <benchmark/benchmark.h>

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

void BM_RevealApplyFull(benchmark::State& state) {
  AdvRevealBuffer b;
  std::vector<uint32_t> px;
  Prepared(b, px);
  int32_t t = 0;
  for (auto _ : state) {
    AdvRevealApplySurface(b, px.data(), kW, kH, t, 1, true);
    t = (t + 997) % 10000;
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_RevealApplyFull);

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
