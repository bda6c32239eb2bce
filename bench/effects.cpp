// The per-frame cost of each screen transition at 1280 x 720 (an empty scene
// plus the transition's step) on the software back end and on the hardware
// back end (headless OpenGL), against an empty frame, memcpy of the frame and
// the mask wipe's alpha-from-luma kernel alone. Rates are in pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "kiv/graphics/effect_internal.h"
#include "kiv/graphics/gpu_frame.h"
#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/time_internal.h"
#include "platform/picture.h"

namespace {

constexpr int kW = 1280, kH = 720;
// A transition long enough never to end while measured; the frame time sits
// in its middle (the mosaic's largest blocks).
constexpr uint32_t kDuration = 1000000;

std::filesystem::path MaskFolder() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "kiv-bench-effects";
    std::filesystem::create_directories(d);
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    std::mt19937 rng(3);
    for (auto& p : px) p = 0xFF000000u | (rng() & 0xFFu) * 0x010101u;
    plat::PngWriteFile((d / "Mask00.png").string().c_str(), px.data(), kW, kH);
    return d;
  }();
  return dir;
}

// A frame loop of an empty 1280 x 720 scene with transition `type` running
// (0: none) on the software back end, or on headless OpenGL.
void Frames(benchmark::State& st, int32_t type, bool gl) {
  KivSystemPathSetBase(MaskFolder().string().c_str());
  KivSystemPathInit();
  KivSoftDevice* dev = KivSoftDeviceCreate(kW, kH);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  if (gl) {
    KivD3DCreateParams p;
    p.windowW = p.screenW = kW;
    p.windowH = p.screenH = kH;
    KivGpuPrepare(p, nullptr);
    if (!KivGpuActive()) {
      st.SkipWithError("no headless OpenGL");
      KivGpuRelease();
    }
  }
  KivEffectCreate();
  KivTimeSetFrameStamp(0);
  KivRenderFrame();
  if (type) KivEffectEx(type, kDuration, 0, 0);
  KivTimeSetFrameStamp(0);
  KivRenderFrame();  // the first call takes the start time
  KivTimeSetFrameStamp(kDuration / 2);
  for (auto _ : st) {
    benchmark::DoNotOptimize(KivRenderFrame());
    if (KivD3DDevice* d = KivGpuRunning()) d->dev->Finish();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
  KivEffectRelease();
  KivGpuRelease();
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
  KivSystemPathUninit();
}

void BM_SoftEmptyFrame(benchmark::State& st) { Frames(st, 0, false); }
void BM_SoftFade(benchmark::State& st) { Frames(st, 1, false); }
void BM_SoftSoftenedFade(benchmark::State& st) { Frames(st, 2, false); }
void BM_SoftShrink(benchmark::State& st) { Frames(st, 3, false); }
void BM_SoftWhite(benchmark::State& st) { Frames(st, 5, false); }
void BM_SoftMosaic(benchmark::State& st) { Frames(st, 6, false); }
void BM_SoftMask(benchmark::State& st) { Frames(st, 10, false); }
void BM_GlEmptyFrame(benchmark::State& st) { Frames(st, 0, true); }
void BM_GlFade(benchmark::State& st) { Frames(st, 1, true); }
void BM_GlShrink(benchmark::State& st) { Frames(st, 3, true); }
void BM_GlMosaic(benchmark::State& st) { Frames(st, 6, true); }
void BM_GlMask(benchmark::State& st) { Frames(st, 10, true); }

void BM_FrameMemcpy(benchmark::State& st) {
  std::vector<uint32_t> a(static_cast<size_t>(kW) * kH, 0x12345678u), b(a.size());
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}

void BM_AlphaFromLuma(benchmark::State& st) {
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0xFF808080u), mask(dst.size());
  std::mt19937 rng(1);
  for (auto& m : mask) m = rng();
  uint8_t level = 0;
  for (auto _ : st) {
    KivPixAlphaFromLuma(dst.data(), mask.data(), kW, kH, level++);
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}

// The software sprite cross-fade of two 600 x 700 pictures (mix and blit).
void BM_SoftCrossFade(benchmark::State& st) {
  KivSoftDevice* dev = KivSoftDeviceCreate(kW, kH);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* in = KivSpriteCreate(list, 600, 700, 10);
  KivSprite* out = KivSpriteCreate(list, 600, 700, 10);
  KivSpritePaint(in, nullptr, 0xFF2040C0u);
  KivSpritePaint(out, nullptr, 0xFFE0A010u);
  KivSpriteViewCtrl(in, 1);
  KivSpriteViewCtrl(out, 1);
  KivTransition* h = KivSpriteCreateTransitionHandle();
  KivSpriteSetTransition(list, in, out, 1, 0, kDuration, h);
  KivTimeSetFrameStamp(kDuration / 2);
  for (auto _ : st) benchmark::DoNotOptimize(KivRenderFrame());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 600 * 700);
  KivSpriteReleaseTransitionHandle(h);
  KivSpriteRelease(list, in);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

}  // namespace

BENCHMARK(BM_FrameMemcpy);
BENCHMARK(BM_AlphaFromLuma);
BENCHMARK(BM_SoftEmptyFrame);
BENCHMARK(BM_SoftFade);
BENCHMARK(BM_SoftSoftenedFade);
BENCHMARK(BM_SoftShrink);
BENCHMARK(BM_SoftWhite);
BENCHMARK(BM_SoftMosaic);
BENCHMARK(BM_SoftMask);
BENCHMARK(BM_SoftCrossFade);
BENCHMARK(BM_GlEmptyFrame);
BENCHMARK(BM_GlFade);
BENCHMARK(BM_GlShrink);
BENCHMARK(BM_GlMosaic);
BENCHMARK(BM_GlMask);
