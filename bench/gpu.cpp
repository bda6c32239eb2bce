// The hardware back end on headless OpenGL (Mesa llvmpipe here): the 1280 x 720
// scene of the software back end's benchmark (a background and five 600 x 700
// alpha sprites) drawn, composed and finished each frame, against the software
// back end drawing the same scene in the same run; reading a 1280 x 720 frame
// back, and a save thumbnail made from it. Each GL frame ends with glFinish, so no work is left
// queued.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kiv/graphics/gpu_backend.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/thumbnail_internal.h"

namespace {

constexpr int kW = 1280, kH = 720;

KivTexture* Picture(int w, int h, uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  KivTexture* t = KivTextureCreate(w, h, "bench");
  uint32_t* v = KivTexturePixels(t);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t a = alpha ? (x < 40 || y < 40 ? (x + y) & 0xFF : (rng() % 4 ? 255u : rng() & 0xFF)) : 255u;
      v[static_cast<size_t>(y) * w + x] = (a << 24) | (((x + y) / 5 & 0xFF) << 16) | ((x / 5 & 0xFF) << 8) |
                                          ((y / 3 + (rng() & 7)) & 0xFF);
    }
  KivTextureTouch(t);
  return t;
}

struct Scene {
  KivTexture* bg = Picture(kW, kH, 1, false);
  KivTexture* ch = Picture(600, 700, 2, true);
  ~Scene() {
    KivTextureRelease(bg);
    KivTextureRelease(ch);
  }
};

KivD3DDevice* MakeGpu() {
  setenv("LP_NUM_THREADS", "4", 0);
  KivD3DCreateParams p;
  p.windowW = p.screenW = kW;
  p.windowH = p.screenH = kH;
  return KivD3DDeviceCreateOn(p, plat::GfxCreateHeadlessGl());
}

KivSpriteDrawParams Params(float x, float y, int32_t w, int32_t h) {
  KivSpriteDrawParams p{};
  p.x = x;
  p.y = y;
  p.scaleX = p.scaleY = 1.0f;
  p.src = KivRect{0, 0, w, h};
  p.colour = 0xFFFFFFFFu;
  p.blend = 1;
  p.rotResolution = 512.0f;
  return p;
}

void BM_GpuFrame(benchmark::State& st) {
  KivD3DDevice* d = MakeGpu();
  if (!d) {
    st.SkipWithError("no headless OpenGL");
    return;
  }
  Scene s;
  for (auto _ : st) {
    KivD3DFrameBegin(d);
    KivSpriteDrawParams p = Params(0, 0, kW, kH);
    KivD3DSpriteDraw(d, s.bg, &p);
    for (int i = 0; i < 5; ++i) {
      KivSpriteDrawParams c = Params(static_cast<float>(i * 170), 10.0f, 600, 700);
      KivD3DSpriteDraw(d, s.ch, &c);
    }
    KivD3DFrameEnd(d);
    d->dev->Finish();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * (kW * kH + 5 * 600 * 700));
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  KivD3DRelease(d);
}
BENCHMARK(BM_GpuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftFrameSameScene(benchmark::State& st) {
  KivSoftDevice* dev = KivSoftDeviceCreate(kW, kH);
  Scene s;
  for (auto _ : st) {
    KivSoftFrameBegin(dev);
    KivSoftSpriteDrawParams p;
    p.texture = s.bg;
    p.src = KivRect{0, 0, kW, kH};
    KivSoftSpriteDraw(dev, p);
    for (int i = 0; i < 5; ++i) {
      KivSoftSpriteDrawParams c;
      c.texture = s.ch;
      c.x = i * 170;
      c.y = 10;
      c.src = KivRect{0, 0, 600, 700};
      KivSoftSpriteDraw(dev, c);
    }
    benchmark::DoNotOptimize(dev->frame.pixels.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * (kW * kH + 5 * 600 * 700));
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  KivSoftDeviceRelease(dev);
}
BENCHMARK(BM_SoftFrameSameScene)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpuReadBack(benchmark::State& st) {
  KivD3DDevice* d = MakeGpu();
  if (!d) {
    st.SkipWithError("no headless OpenGL");
    return;
  }
  Scene s;
  KivD3DFrameBegin(d);
  KivSpriteDrawParams p = Params(0, 0, kW, kH);
  KivD3DSpriteDraw(d, s.bg, &p);
  d->dev->Finish();
  std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
  for (auto _ : st) benchmark::DoNotOptimize(GetBackBuffer(d, out.data(), kW, kH));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kW * kH * 4);
  KivD3DRelease(d);
}
BENCHMARK(BM_GpuReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// A save thumbnail on the hardware back end: the frame scaled to 128 x 72 on the GPU, and only
// that read back.
void BM_GpuThumbnail(benchmark::State& st) {
  KivD3DDevice* d = MakeGpu();
  if (!d) {
    st.SkipWithError("no headless OpenGL");
    return;
  }
  Scene s;
  KivD3DFrameBegin(d);
  KivSpriteDrawParams p = Params(0, 0, kW, kH);
  KivD3DSpriteDraw(d, s.bg, &p);
  d->dev->Finish();
  std::vector<uint32_t> thumb(128 * 72);
  for (auto _ : st) {
    KivThumbnailFromGpu(d, thumb.data(), 128, 72, 0.1f, 0.1f);
    benchmark::DoNotOptimize(thumb.data());
  }
  KivD3DRelease(d);
}
BENCHMARK(BM_GpuThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
