// Throughput of the compositor on a full 1280x720 ARGB picture: every mode and
// variant, fast and reference, beside memcpy of the same buffer and, when the
// system's libpixman-1.so.0 can be loaded at run time, pixman's nearest operators.
// Each blend row also shows the checksum of one fast blit and whether it equals the
// reference's ("same" = 1), so a routine that does nothing cannot look fast.
// "floor/runs" copies only the opaque pixels of the run picture: no alpha blend
// of it can do less.
//   bench_blend --benchmark_filter='mode:1/k:2'
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/blend_pixman.h"
#include "ostrel/blend/blend.h"

namespace {

constexpr int kW = 1280, kH = 720;

struct Buffers {
  std::vector<uint32_t> src, dst, runs;
  Buffers() : src(static_cast<size_t>(kW) * kH), dst(static_cast<size_t>(kW) * kH), runs(src.size()) {
    uint64_t s = 12345;
    auto next = [&] {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<uint32_t>(s >> 32);
    };
    for (auto& p : src) {
      const uint32_t r = next();
      const uint32_t a = (r & 3) == 0 ? 0u : (r & 3) == 1 ? 255u : (r >> 24);
      p = (a << 24) | (next() & 0xFFFFFFu);
    }
    for (auto& p : dst) p = 0xFF000000u | (next() & 0xFFFFFFu);
    // A drawn picture: rows of transparent and opaque runs (16 to 271 pixels)
    // joined by soft edges of 6 pixels.
    for (int y = 0; y < kH; ++y) {
      bool opaque = (next() & 1) != 0;
      for (int x = 0; x < kW;) {
        const int n = 16 + static_cast<int>(next() % 256);
        for (int i = 0; i < n && x < kW; ++i, ++x) {
          const uint32_t a = i < 6 ? (opaque ? 40u * (i + 1) : 255u - 40u * (i + 1)) : (opaque ? 255u : 0u);
          runs[static_cast<size_t>(y) * kW + x] = (a << 24) | (next() & 0xFFFFFFu);
        }
        opaque = !opaque;
      }
    }
  }
};
Buffers& Bufs() {
  static Buffers b;
  return b;
}

AdvBlitParams ParamsFor(int mode, int k) {
  AdvBlitParams p;
  p.mode = mode;
  const bool straight = k < 4;
  const bool tinted = straight ? k < 2 : k < 8;
  const bool srcAlpha = straight ? (k % 2 == 0) : ((k - 4) % 4 < 2);
  p.tint = tinted ? 0xC0E0F0u : 0xFFFFFFu;
  p.useSrcAlpha = srcAlpha;
  if (!straight) {
    p.angle = 0.05f;  // a slight turn and zoom that still covers the whole picture
    p.scaleX = 1.1f;
    p.scaleY = 1.1f;
    p.centerX = kW / 2.0f;
    p.centerY = kH / 2.0f;
    p.bilinear = (k % 2 == 0);
  }
  return p;
}

uint64_t Checksum(const std::vector<uint32_t>& v) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t x : v) h = (h ^ x) * 0x100000001B3ull;
  return h;
}

// step: 0 none, 1 grey, 2 fill, 3 hue/saturation/value; runs: the source of
// opaque and transparent runs instead of random alpha.
void BlendBench(benchmark::State& state, int mode, int k, bool reference, int step, bool runs) {
  Buffers& b = Bufs();
  const AdvBlitSurface src{runs ? b.runs.data() : b.src.data(), kW, kH, kW};
  AdvBlitParams p = ParamsFor(mode, k);
  p.grey = step == 1;
  p.fill = step == 2;
  if (step == 3) {
    p.hue = 40;
    p.saturation = 200;
    p.value = 230;
  }
  const AdvBlitPlan plan = AdvBlitMakePlan({b.dst.data(), kW, kH, kW}, src, 0, 0, p);
  if (!plan.draws || plan.k != k) {
    state.SkipWithError("parameters do not select this routine");
    return;
  }
  const double pixels = plan.straight ? double(plan.w) * plan.h : double(plan.setup.boxW) * plan.setup.boxH;
  // One blit each way on fresh copies: the outputs must be equal.
  std::vector<uint32_t> f = b.dst, r = b.dst;
  const bool was = AdvBlendUseReference(false);
  AdvBlendBlit({f.data(), kW, kH, kW}, src, 0, 0, p);
  AdvBlendUseReference(true);
  AdvBlendBlit({r.data(), kW, kH, kW}, src, 0, 0, p);
  AdvBlendUseReference(reference);
  const uint64_t sum = Checksum(f);
  std::vector<uint32_t> dst = b.dst;
  const AdvBlitSurface d{dst.data(), kW, kH, kW};
  for (auto _ : state) {
    AdvBlendBlit(d, src, 0, 0, p);
    benchmark::ClobberMemory();
  }
  AdvBlendUseReference(was);
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["checksum"] = static_cast<double>(sum & 0xFFFFFF);
  state.counters["same"] = f == r && sum == Checksum(r) ? 1 : 0;
}

void MemcpyBench(benchmark::State& state) {
  Buffers& b = Bufs();
  std::vector<uint32_t> dst = b.dst;
  for (auto _ : state) {
    std::memcpy(dst.data(), b.src.data(), dst.size() * 4);
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The least any alpha blend of the run picture must do: copy its opaque pixels
// (the runs of alpha 255) and nothing else. The alpha mode on the runs beside
// this shows how near it is to the memory's own speed.
void RunsFloorBench(benchmark::State& state) {
  Buffers& b = Bufs();
  std::vector<uint32_t> dst = b.dst;
  std::vector<std::pair<int, int>> runs;  // start and length of each opaque run
  for (int i = 0; i < kW * kH;) {
    if (b.runs[i] >> 24 != 255) {
      ++i;
      continue;
    }
    int n = 0;
    while (i + n < kW * kH && b.runs[i + n] >> 24 == 255 && (n == 0 || (i + n) % kW != 0)) ++n;
    runs.emplace_back(i, n);
    i += n;
  }
  for (auto _ : state) {
    for (const auto& r : runs) std::memcpy(dst.data() + r.first, b.runs.data() + r.first, size_t(r.second) * 4);
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- pixman, loaded at run time (optional yardstick) -------------------------------------

void PixmanBench(benchmark::State& state, int op, bool runs) {
  const BlendPixman& px = BlendPixman::Get();
  if (!px.create) {
    state.SkipWithError("libpixman-1.so.0 not available");
    return;
  }
  Buffers& b = Bufs();
  std::vector<uint32_t> dst = b.dst;
  std::vector<uint32_t> srcPixels = runs ? b.runs : b.src;
  if (runs) {
    // pixman composes premultiplied colour: the same picture premultiplied.
    for (uint32_t& p : srcPixels) {
      const uint32_t a = p >> 24;
      p = (a << 24) | ((((p >> 16) & 255) * a / 255) << 16) | ((((p >> 8) & 255) * a / 255) << 8) | ((p & 255) * a / 255);
    }
  }
  void* s = px.create(BlendPixman::kA8R8G8B8, kW, kH, srcPixels.data(), kW * 4);
  void* d = px.create(BlendPixman::kA8R8G8B8, kW, kH, dst.data(), kW * 4);
  for (auto _ : state) {
    px.composite(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  px.unref(s);
  px.unref(d);
  state.counters["Mpix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

const int kRegistered = [] {
  benchmark::RegisterBenchmark("memcpy", MemcpyBench)->MinTime(0.2);
  const struct {
    const char* name;
    int op;
  } ops[] = {{"SRC", BlendPixman::kSrc},          {"OVER", BlendPixman::kOver},
             {"ADD", BlendPixman::kAdd},          {"MULTIPLY", BlendPixman::kMultiply},
             {"SCREEN", BlendPixman::kScreen},    {"OVERLAY", BlendPixman::kOverlay},
             {"DARKEN", BlendPixman::kDarken},    {"LIGHTEN", BlendPixman::kLighten},
             {"COLOR_DODGE", BlendPixman::kColorDodge}, {"COLOR_BURN", BlendPixman::kColorBurn}};
  for (const auto& o : ops) {
    benchmark::RegisterBenchmark((std::string("pixman/") + o.name).c_str(), PixmanBench, o.op, false)->MinTime(0.2);
  }
  // The alpha mode on a picture of opaque and transparent runs beside pixman's OVER on it.
  benchmark::RegisterBenchmark("pixman/OVER/runs", PixmanBench, BlendPixman::kOver, true)->MinTime(0.2);
  benchmark::RegisterBenchmark("floor/runs", RunsFloorBench)->MinTime(0.2);
  benchmark::RegisterBenchmark("blend/mode:1/k:2/runs/fast", BlendBench, 1, 2, false, 0, true)->MinTime(0.2);
  benchmark::RegisterBenchmark("blend/mode:1/k:2/runs/reference", BlendBench, 1, 2, true, 0, true)->MinTime(0.05);
  for (int ref = 0; ref < 2; ++ref) {
    for (int mode = 0; mode < kAdvBlendModeCount; ++mode) {
      for (int k = 0; k < kAdvBlitVariantCount; ++k) {
        const std::string name = std::string("blend/mode:") + std::to_string(mode) + "/k:" + std::to_string(k) +
                                 (ref ? "/reference" : "/fast");
        benchmark::RegisterBenchmark(name.c_str(), BlendBench, mode, k, ref == 1, 0, false)->MinTime(ref ? 0.05 : 0.2);
      }
    }
    // The colour steps, on the alpha mode's straight and transformed nearest variants.
    const char* steps[] = {"", "grey", "fill", "hsv"};
    for (int step = 1; step <= 3; ++step) {
      for (int k : {2, 9}) {
        const std::string name = std::string("blend/mode:1/k:") + std::to_string(k) + "/" + steps[step] +
                                 (ref ? "/reference" : "/fast");
        benchmark::RegisterBenchmark(name.c_str(), BlendBench, 1, k, ref == 1, step, false)->MinTime(ref ? 0.05 : 0.2);
      }
    }
  }
  return 0;
}();

}  // namespace
