// The particle engines on full opaque pictures (items = particles, or pixels for the memcpy).
//   BM_BurstBuild/W/H: sp_particle_init over a W x H opaque picture (one particle per pixel);
//     aim: 1280 x 720 under 60 ms.
//   BM_BurstUpdate/W/H: one sp_particle_update of the W x H burst, particles moving and drawn;
//     2048 x 2048 is the most particles a burst may have. Aim: 100 M particles/s.
//   BM_HoleWind360: one hole-wind update at radius 360 in 1280 x 720 (disc, rim, particles);
//     aim: under 3 ms.
//   BM_EmitterUpdate: one sp_particle_emit_update of a 1280 x 720 emitter in flight.
//   BM_Memcpy/W/H: memcpy of the W x H frame, the yardstick.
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
#include "ostrel/graphics/particles.h"

namespace {

struct Bench : BenchEngine {
  Bench() { AdvParticleSeed(123456u, 5489u); }
  ~Bench() { AdvParticlesFree(); }
  // Layer n holds a w x h picture of opaque pixels.
  KivSprite* Picture(int n, int w, int h, uint32_t argb) {
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->hSprite = KivSpriteCreate(list, w, h, 100 + n);
    ctx->layers[n].lpImage = g;
    int32_t pw = 0, ph = 0;
    uint32_t* p = KivSpriteLock(g->hSprite, &pw, &ph);
    for (int64_t i = 0; i < int64_t(pw) * ph; i++) p[i] = argb ^ static_cast<uint32_t>(i & 0xFF);
    KivSpriteUnlock(g->hSprite);
    return g->hSprite;
  }
};

void BM_BurstBuild(benchmark::State& state) {
  Bench b;
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  b.Picture(0, w, h, 0xFF000000u);
  for (auto _ : state) b.Run("sp_particle_init", {0, 0, 0, w, h, 3000, 500, 100, 50, 50, 10, 0});
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_BurstBuild)->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_BurstUpdate(benchmark::State& state) {
  Bench b;
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  b.Picture(0, w, h, 0xFF000000u);
  // Lives of the whole 60 s and no delays: every particle flies (in place) for the whole run.
  b.Run("sp_particle_init", {0, 0, 0, w, h, 60000, 1000, 0, 1, 1, 0, 0});
  uint32_t t = 0;
  for (auto _ : state) {
    AdvParticleBurstUpdate(b.ctx, t);
    t = (t + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations() * int64_t(AdvParticleBurstGet().particles.size()));
}
BENCHMARK(BM_BurstUpdate)->Args({1280, 720})->Args({2048, 2048})->Unit(benchmark::kMillisecond);

void BM_HoleWind360(benchmark::State& state) {
  Bench b;
  b.Picture(0, 1280, 720, 0xFF000000u);
  // Held at radius 360 (disc and rim every update); particles live 1 s, 60 updates a second.
  b.Run("sp_hole_wind_init", {0, 640, 360, 360, 20, 1000});
  AdvHoleWindState& st = const_cast<AdvHoleWindState&>(AdvHoleWindGet());
  float T = 0.0f;
  for (auto _ : state) {
    st.active = 1;
    st.elapsed = st.duration;
    AdvHoleWindUpdate(b.ctx, 0.016f, T);
    T += 0.016f;
  }
  state.counters["particles"] = static_cast<double>(st.particles.size());
}
BENCHMARK(BM_HoleWind360)->Unit(benchmark::kMillisecond);

void BM_EmitterUpdate(benchmark::State& state) {
  Bench b;
  b.Picture(0, 1280, 720, 0xFF000000u);
  b.Picture(1, 1280, 720, 0xFF808080u);
  b.Run("sp_particle_target_init", {0, 0, 0, 0, 1280, 720});
  b.Run("sp_particle_emit_init", {0, 1});
  b.Run("sp_particle_force_init", {0, 1});
  b.Run("sp_particle_emit_set", {0, 1000, 100000, 0, 0});
  b.Run("sp_particle_emit_update", {0, 0, 2000});  // all started
  int32_t t = 2000;
  for (auto _ : state) {
    b.Run("sp_particle_emit_update", {0, 0, t});
    t = t < 90000 ? t + 16 : 2000;
  }
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(BM_EmitterUpdate)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const size_t n = size_t(state.range(0)) * size_t(state.range(1));
  std::vector<uint32_t> a(n, 1), c(n);
  for (auto _ : state) {
    std::memcpy(c.data(), a.data(), n * 4);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_Memcpy)->Args({1280, 720})->Args({2048, 2048})->Unit(benchmark::kMillisecond);

}  // namespace
