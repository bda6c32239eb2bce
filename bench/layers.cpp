// The layers' per-frame work and the display queue.
//   BM_GraphicPush/N: the per-frame clear and the push of N live graphics into their sprites
//     (nothing changed since the last frame: the library's setters return at once).
//   BM_GraphicPushMoving/N: the same while every graphic moves each frame.
//   BM_LayerUpdate: the layer update of 128 used slots (8 shaking, 8 parents with a child each).
//   BM_QueueRun: 100 queued show entries pushed and run.
//   BM_Memcpy/N: memcpy of N x 152 bytes (one base block per graphic), the yardstick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/engine_fixture.h"
#include "ostrel/engine/context.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"

namespace {

struct Bench : BenchEngine {
  Bench() : BenchEngine(true) {
    AdvGraphicSetAspectFlag(0);
    AdvLayerClearAll(ctx);
  }
  ~Bench() { AdvLayerClearAll(ctx); }

  // n live graphics spread over the kinds, each with a small sprite.
  void Graphics(int n) {
    for (int i = 0; i < n; i++) {
      const int kind = i < 16 ? kAdvGraphicSystem : i < 144 ? kAdvGraphicLayer : kAdvGraphicButton;
      const int num = i < 16 ? i : i < 144 ? i - 16 : i - 144;
      AdvGraphic* g = AdvGraphicAlloc(kind, num);
      g->hSprite = KivSpriteCreate(list, 4, 4, 5000 - i);
      g->base.pos[0] = i;
      g->base.pos[1] = i / 2;
      g->base.rectFlag = i & 1;
      g->base.rect[2] = 4;
      g->base.rect[3] = 4;
    }
  }
};

void BM_GraphicPush(benchmark::State& state) {
  Bench b;
  b.Graphics(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    AdvGraphicClearAnimDeltas();
    AdvGraphicApplyAll(b.ctx);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphicPush)->Arg(300)->Arg(kAdvGraphicPoolSize);

void BM_GraphicPushMoving(benchmark::State& state) {
  Bench b;
  b.Graphics(static_cast<int>(state.range(0)));
  int32_t step = 0;
  for (auto _ : state) {
    AdvGraphicClearAnimDeltas();
    step = (step + 1) & 7;
    for (AdvGraphic* g = AdvGraphicFirst(); g; g = g->lpNext) g->frame.actPos[0] = step;
    AdvGraphicApplyAll(b.ctx);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphicPushMoving)->Arg(300)->Arg(kAdvGraphicPoolSize);

void BM_LayerUpdate(benchmark::State& state) {
  Bench b;
  for (int n = 0; n < kAdvLayerCount; n++) {
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->hSprite = KivSpriteCreate(b.list, 4, 4, 5000 - n);
    b.ctx->layers[n].lpImage = g;
  }
  for (int n = 0; n < 8; n++) {
    AdvLayer& l = b.ctx->layers[n];
    l.flags |= kAdvLayerShake;
    l.shakeMode = 2;
    l.shakeAmplitude = 8;
    l.shakeDuration = -1;
    AdvLayer& p = b.ctx->layers[10 + n];
    p.flags |= kAdvLayerChildren;
    p.child[0].w[0] = kAdvChildLink;
    p.child[0].w[1] = 40 + n;
  }
  for (auto _ : state) {
    AdvGraphicClearAnimDeltas();
    AdvLayerUpdate(b.ctx);
  }
}
BENCHMARK(BM_LayerUpdate);

void BM_QueueRun(benchmark::State& state) {
  Bench b;
  for (int n = 0; n < 100; n++) {
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->hSprite = KivSpriteCreate(b.list, 4, 4, 5000 - n);
    b.ctx->layers[n].lpImage = g;
  }
  for (auto _ : state) {
    for (int n = 0; n < 100; n++) AdvQueuePushLayer(0x30002, n);
    AdvDisplayQueueRun(b.ctx);
  }
}
BENCHMARK(BM_QueueRun);

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * sizeof(AdvGraphicBase);
  std::vector<uint8_t> a(bytes, 1), c(bytes);
  for (auto _ : state) {
    std::memcpy(c.data(), a.data(), bytes);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_Memcpy)->Arg(300)->Arg(kAdvGraphicPoolSize);

}  // namespace
