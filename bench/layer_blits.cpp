// The layer blit commands on two 1280 x 720 layers, run as the script runs them (pops, tests,
// both pixel locks, the compositor), against memcpy of the same frame.
//   BM_BitbltExCopy: sp_bitblt_ex in mode 0 (copy) of the whole layer.
//   BM_BitbltExAlpha: mode 1 (alpha) of a half-transparent picture at full opacity.
//   BM_BitbltExAlphaTinted: mode 1 with a tint and opacity 0x80.
//   BM_RotStretchbltTurned: sp_rot_stretchblt of the whole layer turned by 1/16 turn, bilinear.
//   BM_Memcpy: memcpy of the 1280 x 720 frame, the yardstick.
// Items are destination pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/engine_fixture.h"
#include "ostrel/engine/command.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"

namespace {

constexpr int kW = 1280, kH = 720;

struct Bench : BenchEngine {
  Bench() : BenchEngine(true) {
    AdvLayerClearAll(ctx);
    for (int L = 0; L < 2; L++) {
      AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, L);
      g->hSprite = KivSpriteCreate(list, kW, kH, 4999 - L);
      ctx->layers[L].lpImage = g;
      int32_t w = 0, h = 0;
      uint32_t* p = KivSpriteLock(g->hSprite, &w, &h);
      for (size_t k = 0; k < size_t(w) * size_t(h); k++)
        p[k] = L == 0 ? 0xFF204060u : (uint32_t(k * 7) & 0xFF) << 24 | 0x00C08040u;
      KivSpriteUnlock(g->hSprite);
    }
  }
  ~Bench() { AdvLayerClearAll(ctx); }
};

void Blit(benchmark::State& st, std::initializer_list<int32_t> args, const char* name) {
  Bench b;
  const AdvCommandInfo* c = AdvCommandFindName(name);
  if (!c || !c->handler) {
    st.SkipWithError("command not found");
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(b.Run(c, args));
  st.SetItemsProcessed(st.iterations() * int64_t(kW) * kH);
  st.SetBytesProcessed(st.iterations() * int64_t(kW) * kH * 4);
}

void BM_BitbltExCopy(benchmark::State& st) {
  Blit(st, {0, 0, 0, 0, 0, 1, 0, 0, 0x200, -1}, "sp_bitblt_ex");
}
void BM_BitbltExAlpha(benchmark::State& st) {
  Blit(st, {0, 0, 0, 0, 0, 1, 0, 0, 1, -1}, "sp_bitblt_ex");
}
void BM_BitbltExAlphaTinted(benchmark::State& st) {
  Blit(st, {0, 0, 0, 0, 0, 1, 0, 0, 1, int32_t(0x80FF8040u)}, "sp_bitblt_ex");
}
void BM_RotStretchbltTurned(benchmark::State& st) {
  Blit(st, {0, 0, 0, kW, kH, 1, 0, 0, kW, kH, 1, -1, 4096, 0, 0, 0, 255, 255}, "sp_rot_stretchblt");
}

void BM_Memcpy(benchmark::State& st) {
  std::vector<uint32_t> a(size_t(kW) * kH, 0x11223344u), b(a.size());
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(kW) * kH);
  st.SetBytesProcessed(st.iterations() * int64_t(kW) * kH * 4);
}

BENCHMARK(BM_BitbltExCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitbltExAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitbltExAlphaTinted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotStretchbltTurned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
