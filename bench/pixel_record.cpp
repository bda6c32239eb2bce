// Recording pixel commands on a 1280 x 720 layer.
//   BM_BoxBlurCommand: sp_boxblur of the layer into itself (radius 2 x 2, one pass), recorded
//     into child slot 0: the command's pops, range tests and record, and the library's blur.
//   BM_BoxFillCommand: sp_boxfill of the whole layer, recorded the same way.
//   BM_Memcpy: memcpy of the same frame, the yardstick (items = pixels).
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

namespace {

constexpr int kW = 1280, kH = 720;

struct Bench : BenchEngine {
  Bench() {
    gKiv.KivBoxBlurFilter = &::KivBoxBlurFilter;
    gKiv.KivSpriteBoxFill = &::KivSpriteBoxFill;
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 1);
    g->hSprite = KivSpriteCreate(list, kW, kH, 100);
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(g->hSprite, &w, &h);
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) p[i] = uint32_t(i * 2654435761u);
    KivSpriteUnlock(g->hSprite);
    ctx->layers[1].lpImage = g;
  }
  ~Bench() { ctx->layers[1].lpImage = nullptr; }
};

void BM_BoxBlurCommand(benchmark::State& state) {
  Bench b;
  const AdvCommandInfo* c = AdvCommandFindName("sp_boxblur");
  for (auto _ : state) {
    if (b.Run(c, {1, 1, 2, 2, 1, 0}) != 1) state.SkipWithError("sp_boxblur failed");
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BoxBlurCommand)->Unit(benchmark::kMillisecond);

void BM_BoxFillCommand(benchmark::State& state) {
  Bench b;
  const AdvCommandInfo* c = AdvCommandFindName("sp_boxfill");
  uint32_t colour = 0;
  for (auto _ : state) {
    if (b.Run(c, {1, 0, 0, kW, kH, int32_t(colour++), 0}) != 1) state.SkipWithError("sp_boxfill failed");
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BoxFillCommand)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
