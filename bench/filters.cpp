// Sprite filters and pixel operations on 1280 x 720 sprites, with memcpy of
// the frame as the yardstick and pixman's OVER beside the composites. Rates
// are in pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "blend_pixman.h"
#include "kiv/graphics/pixel_ops.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_filter.h"
#include "kiv_pixels.h"
#include "kiv_sprite.h"
#include "pixel_bench.h"

namespace {

// Times the sprite filters and pixel calls on one fixed frame size and reports each result as a
// pixel rate. Most benchmarks build a Pair before the timed loop, make one library call per
// iteration and pass kN to kivbench::CountPixels afterwards. The destination is not refilled
// between iterations, so a call starts from whatever the previous one left there. The box blur is
// measured three ways: the whole filter, a single pass, and both passes in turns with
// YardstickBox.
constexpr int kW = 1280, kH = 720;
// 921,600 pixels, which at four bytes each makes the 3,686,400 bytes that BM_Memcpy moves per
// iteration.
constexpr size_t kN = static_cast<size_t>(kW) * kH;

// Member order matters: the initialisers of dst and src use list, so list has to be declared
// first. The fixed seed gives the same pictures on every run, and since one generator fills dst
// and then src, the two differ.
struct Pair {
  KivRenderList* list = KivRenderInit();
  KivSprite* dst = KivSpriteCreate(list, kW, kH, 0);
  KivSprite* src = KivSpriteCreate(list, kW, kH, 0);
  Pair() {
    std::mt19937 rng(7);
    for (KivSprite* s : {dst, src}) {
      uint32_t* px = KivSpriteLock(s, nullptr, nullptr);
      // Alpha is random along with the colours, so long runs of fully opaque or fully clear pixels
      // do not occur. The flat index relies on the rows lying one after another without padding.
      for (size_t k = 0; k < kN; ++k) px[k] = rng();
      KivSpriteUnlock(s);
    }
  }
  ~Pair() {
    // Both sprites go before the list, because releasing them still needs it.
    KivSpriteRelease(list, dst);
    KivSpriteRelease(list, src);
    KivRenderUninit(list);
  }
};

void BM_Memcpy(benchmark::State& st) {
  std::vector<uint32_t> a(kN, 1), b(kN);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), kN * 4);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Memcpy);

void BM_BoxBlur(benchmark::State& st) {
  Pair p;
  for (auto _ : st) KivBoxBlurFilter(p.dst, p.src, static_cast<int>(st.range(0)), static_cast<int>(st.range(0)), 1);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_BoxBlur)->ArgName("radius")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// One pass of the box blur alone (rows or columns), without the filter's copies.
void BM_BoxBlurPass(benchmark::State& st) {
  std::vector<uint32_t> in(kN), out(kN);
  std::mt19937 rng(3);
  for (uint32_t& v : in) v = rng();
  // 0 selects the row pass and 1 the column pass; input and radius are the same, so the two times
  // compare directly.
  const bool columns = st.range(0) != 0;
  for (auto _ : st) {
    (columns ? KivBoxBlurColumns : KivBoxBlurRows)(out.data(), in.data(), kW, kH, 4);
    benchmark::ClobberMemory();
  }
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_BoxBlurPass)->ArgName("columns")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The yardstick for the box blur: a straightforward single-threaded separable
// box filter of the usual library kind (border pixels replicated, a running
// sum along each row into 32-bit sums, then running column sums scaled by
// 1 / window and rounded), on the same picture and radius as the two passes.
struct YardstickBox {
  std::vector<int32_t> rowSums, colSums;
  // Treats all four bytes of a pixel alike. w and h must be at least 1, or the clamps get an upper
  // bound below the lower one.
  void Run(uint32_t* out, const uint32_t* in, int w, int h, int r) {
    // Later calls of the same size reuse this storage, and every old sum is overwritten. colSums
    // is accumulated with +=, so it has to be zeroed each time.
    rowSums.resize(static_cast<size_t>(w) * h * 4);
    colSums.assign(static_cast<size_t>(w) * 4, 0);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(in + static_cast<size_t>(y) * w);
      int32_t* o = rowSums.data() + static_cast<size_t>(y) * w * 4;
      for (int c = 0; c < 4; ++c) {
        int32_t s = 0;
        for (int k = -r; k <= r; ++k) s += row[std::clamp(k, 0, w - 1) * 4 + c];
        for (int x = 0; x < w; ++x) {
          // The sum is stored before the window slides. With r = 1 and pixels 10, 20, 30 the start
          // is 10 + 10 + 20 = 40, then 40 + 30 - 10 = 60, then 60 + 30 - 10 = 80, the last pixel
          // being repeated past the edge.
          o[x * 4 + c] = s;
          s += row[std::min(x + r + 1, w - 1) * 4 + c] - row[std::max(x - r, 0) * 4 + c];
        }
      }
    }
    // The row sums are left unscaled, so this one factor covers both directions: 1/81 for r = 4.
    const float scale = 1.0f / static_cast<float>((2 * r + 1) * (2 * r + 1));
    // Builds the window for y = 0, with row 0 standing in for the rows above the picture.
    for (int k = -r; k <= r; ++k) {
      const int32_t* src = rowSums.data() + static_cast<size_t>(std::clamp(k, 0, h - 1)) * w * 4;
      for (int i = 0; i < w * 4; ++i) colSums[i] += src[i];
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* o = reinterpret_cast<uint8_t*>(out + static_cast<size_t>(y) * w);
      // Rows entering and leaving when the window moves from y to y + 1. For r = 1 and y = 0 that
      // adds row 2 and drops row 0; the clamps keep the last rows inside rowSums.
      const int32_t* add = rowSums.data() + static_cast<size_t>(std::min(y + r + 1, h - 1)) * w * 4;
      const int32_t* sub = rowSums.data() + static_cast<size_t>(std::max(y - r, 0)) * w * 4;
      for (int i = 0; i < w * 4; ++i) {
        // Rounds to nearest: for r = 1 a sum of 1000 gives 111.1, stored as 111. A window of all
        // 255 comes back as 255, so the cast does not wrap.
        o[i] = static_cast<uint8_t>(std::lrintf(static_cast<float>(colSums[i]) * scale));
        colSums[i] += add[i] - sub[i];
      }
    }
  }
};

// The two passes of the box blur (no copies) beside the yardstick in the same
// run: "x_yardstick" is the yardstick's time over ours (1 or more: at or above it).
void BM_BoxBlurVsYardstick(benchmark::State& st) {
  const int r = static_cast<int>(st.range(0));
  std::vector<uint32_t> in(kN), mid(kN), out(kN);
  std::mt19937 rng(5);
  for (uint32_t& v : in) v = rng();
  YardstickBox yard;
  yard.Run(out.data(), in.data(), kW, kH, r);  // sizes its buffers
  std::vector<double> ours, theirs;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    KivBoxBlurRows(mid.data(), in.data(), kW, kH, r);
    KivBoxBlurColumns(out.data(), mid.data(), kW, kH, r);
    const auto t1 = std::chrono::steady_clock::now();
    // The yardstick runs with the benchmark's timer stopped, so the reported time and pixel rate
    // leave it out. Alternating the two in every iteration exposes both to the same machine load.
    st.PauseTiming();
    yard.Run(out.data(), in.data(), kW, kH, r);
    const auto t2 = std::chrono::steady_clock::now();
    st.ResumeTiming();
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    benchmark::ClobberMemory();
  }
  // Reorders v in place and needs at least one sample. For an even count it takes the upper
  // middle, so four samples give the third smallest.
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double o = median(ours), y = median(theirs);
  st.counters["ours_ms"] = o;
  st.counters["yardstick_ms"] = y;
  st.counters["x_yardstick"] = y / o;
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_BoxBlurVsYardstick)->ArgName("radius")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& st) {
  Pair p;
  for (auto _ : st) KivGaussianBlurFilter(p.dst, p.src, static_cast<int>(st.range(0)));
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_GaussianBlur)->ArgName("level")->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_MotionBlur(benchmark::State& st) {
  Pair p;
  const int distance = static_cast<int>(st.range(0));
  for (auto _ : st) KivMotionBlurFilter(p.dst, p.src, distance, 0.5, 1);
  kivbench::CountPixels(st, kN);
  // Worked out from the argument, not measured: distance 32 is labelled 64.
  st.SetLabel("samples per pixel " + std::to_string(2 * distance));
}
BENCHMARK(BM_MotionBlur)->ArgName("distance")->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_AlphaCopy(benchmark::State& st) {
  Pair p;
  for (auto _ : st) KivAlphaCopyFilter(p.dst, p.src, 200);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_AlphaCopy)->Unit(benchmark::kMillisecond);

void BM_WallSpring(benchmark::State& st) {
  Pair p;
  for (auto _ : st) KivSpriteWallSpringEffect(p.dst, p.src, kW / 2, kH / 2, 2.0f, 0.0f);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_WallSpring)->Unit(benchmark::kMillisecond);

void BM_SwirlBlur(benchmark::State& st) {
  Pair p;
  const KivRect r{0, 0, kW, kH};
  for (auto _ : st) KivSpriteSwirlBlur(p.dst, p.src, &r, 0.5f, 0.3f);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_SwirlBlur)->Unit(benchmark::kMillisecond);

void BM_Mix(benchmark::State& st) {
  Pair p;
  for (auto _ : st) KivMixSpriteToSprite(p.dst, 0, 0, kW, kH, p.src, 0, 0);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_Mix)->Unit(benchmark::kMillisecond);

void BM_MixEx(benchmark::State& st) {
  Pair p;
  // Same arguments as BM_Mix, so the two rates can be set side by side.
  for (auto _ : st) KivMixSpriteToSpriteEx(p.dst, 0, 0, kW, kH, p.src, 0, 0);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_MixEx)->Unit(benchmark::kMillisecond);

// pixman's OVER on the same sizes: the nearest library operation to the composites.
void BM_PixmanOver(benchmark::State& st) {
  const BlendPixman& pm = BlendPixman::Get();
  // Without pixman the benchmark is reported as skipped, and it must return before any other entry
  // of pm is called.
  if (!pm.create) {
    st.SkipWithError("no pixman");
    return;
  }
  // The source is premultiplied, so its colours stay at or below its alpha of 0x80. Over an opaque
  // destination the alpha remains 0xFF: 0x80 + 0x7F.
  std::vector<uint32_t> a(kN, 0x80402010u), b(kN, 0xFF808080u);
  // The images work directly on the vectors' memory, with a stride of 5,120 bytes, so the vectors
  // must outlive them.
  void* src = pm.create(BlendPixman::kA8R8G8B8, kW, kH, a.data(), kW * 4);
  void* dst = pm.create(BlendPixman::kA8R8G8B8, kW, kH, b.data(), kW * 4);
  for (auto _ : st) pm.composite(BlendPixman::kOver, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pm.unref(src);
  pm.unref(dst);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);

void BM_ChannelCopyMultiply(benchmark::State& st) {
  Pair p;
  const KivRect r{0, 0, kW, kH};
  for (auto _ : st) KivChannelCopyEx(p.dst, &r, 3, p.src, 0, 0, 0, 2);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_ChannelCopyMultiply)->Unit(benchmark::kMillisecond);

void BM_StretchBltHalf(benchmark::State& st) {
  Pair p;
  // A 640 x 360 source area fills the whole destination, four destination pixels for each source
  // pixel. The rate counts the 921,600 written, not the 230,400 in the source area.
  for (auto _ : st) KivSpriteStretchBlt(p.dst, 0, 0, kW, kH, p.src, 0, 0, kW / 2, kH / 2);
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_StretchBltHalf)->Unit(benchmark::kMillisecond);

void BM_WaveformWarp(benchmark::State& st) {
  Pair p;
  // Only the last argument differs between the two runs, so a gap between their times comes from
  // the type.
  for (auto _ : st) KivSpriteWaveformWarp(p.dst, p.src, 0.5f, 4.0f, 40.0f, 1.0f, 30.0f, static_cast<int32_t>(st.range(0)));
  kivbench::CountPixels(st, kN);
}
BENCHMARK(BM_WaveformWarp)->ArgName("type")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
