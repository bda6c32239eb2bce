// Actions and animation scripts per frame.
//   BM_ActionUpdate: the action runner over 4 slots x 20 running lines (straight moves of 80
//     graphics with their steps), one frame per iteration.
//   BM_AnimWalk: the animation walk over 128 loaded slots, each with a running move op.
//   BM_MaskStep/BM_Memcpy: the wipe of the mask actions over 1280 x 720 pixels, against memcpy
//     of the same frame (items = pixels).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/engine_fixture.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/action.h"
#include "ostrel/graphics/anim_script.h"
#include "ostrel/graphics/graphic.h"
#include "tests/ostrel/graphics/ani_bytes.h"

namespace {

uint32_t gNow = 1000;
uint32_t FakeNow() { return gNow; }

struct Bench : BenchEngine {
  Bench() {
    gKiv.KivtimeGetTime = &FakeNow;
    gKiv.KivUpdateTime = &FakeNow;
  }
  ~Bench() {
    AdvActionReset(ctx);
    AdvAnimUnloadAll(ctx);
  }
  AdvGraphic* Graphic(int n) {
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->hSprite = KivSpriteCreate(list, 8, 8, 100 + n);
    return g;
  }
};

void BM_ActionUpdate(benchmark::State& state) {
  Bench b;
  for (int slot = 0; slot < 4; slot++) {
    AdvActionSlot& a = b.ctx->actions.slots[slot];
    for (int line = 0; line < 20; line++) {
      AdvGraphic* g = b.Graphic(slot * 20 + line);
      AdvActionEntry& e = a.lines[line].entries[0];
      e.w[0] = g->lIndex;
      e.w[1] = 100;
      e.w[2] = -50;
      e.w[16] = 0;
      e.w[17] = 1000000;
      a.lines[line].count = 1;
    }
    a.used = 1;
    a.mode = 1;
    a.limit = -1;
    a.startTime = gNow;
  }
  for (auto _ : state) {
    gNow += 16;
    AdvGraphicClearAnimDeltas();
    AdvActionUpdate(b.ctx);
  }
}
BENCHMARK(BM_ActionUpdate);

void BM_AnimWalk(benchmark::State& state) {
  Bench b;
  auto code = AniBytes().Op(0, {100, 50, 0, 1000000}).Op(1, {-1}).File({});
  for (int n = 0; n < kAdvAnimSlots; n++) {
    AdvGraphic* g = b.Graphic(n);
    AdvAnimLoadImage("bench.ani", code.data(), code.size(), g);
    AdvAnimStart(g->dwAnimeNo);
  }
  for (auto _ : state) {
    gNow += 16;
    AdvGraphicClearAnimDeltas();
    AdvAnimStepAll(b.ctx);
  }
}
BENCHMARK(BM_AnimWalk);

constexpr int kW = 1280, kH = 720;

void BM_MaskStep(benchmark::State& state) {
  std::vector<uint32_t> from(size_t(kW) * kH, 0xC0804020u), mask(size_t(kW) * kH), to(size_t(kW) * kH);
  for (size_t i = 0; i < mask.size(); i++) mask[i] = 0xFF000000u | uint32_t(i % 256);
  uint32_t T = 0;
  for (auto _ : state) {
    AdvActionMaskRows(from.data(), kW, mask.data(), kW, to.data(), kW, kW, kH, T, (T & 1) != 0);
    T = (T + 7) & 0xFF;
    benchmark::DoNotOptimize(to.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_MaskStep);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Memcpy);

}  // namespace
