// The software back end's frame (a 1280 x 720 background and five 600 x 700
// alpha sprites) against memcpy of the frame; one alpha layer; PNG and JPEG
// decoding of a 1280 x 720 picture through our wrappers against the libraries'
// own calls. Rates are in pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "kiv/graphics/pixel_kernels.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "platform/picture.h"
#include "tests/kiv/sprites/picture_fixtures.h"

namespace {

constexpr int kW = 1280, kH = 720;

std::vector<uint32_t> Picture(int w, int h, uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Smooth content (as photographs and drawn art are) with some noise.
      uint32_t a = alpha ? (x < 40 || y < 40 ? (x + y) & 0xFF : (rng() % 4 ? 255u : rng() & 0xFF)) : 255u;
      v[static_cast<size_t>(y) * w + x] = (a << 24) | (((x + y) / 5 & 0xFF) << 16) | ((x / 5 & 0xFF) << 8) |
                                          ((y / 3 + (rng() & 7)) & 0xFF);
    }
  return v;
}

void Fill(KivSprite* s, const std::vector<uint32_t>& px) {
  uint32_t* p = KivSpriteLock(s, nullptr, nullptr);
  std::memcpy(p, px.data(), px.size() * 4);
  KivSpriteUnlock(s);
}

// Draws frames of a 1280 x 720 opaque background and five sw x sh sprites
// of the pixels px, `step` apart at height y, through the render list.
void RunFrames(benchmark::State& st, const std::vector<uint32_t>& px, int sw, int sh, int step, float y) {
  KivSoftDevice* dev = KivSoftDeviceCreate(kW, kH);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* bg = KivSpriteCreate(list, kW, kH, 100);
  Fill(bg, Picture(kW, kH, 1, false));
  KivSpriteViewCtrl(bg, 1);
  std::vector<KivSprite*> sprites{bg};
  for (int i = 0; i < 5; ++i) {
    KivSprite* s = KivSpriteCreate(list, sw, sh, 10);
    Fill(s, px);
    KivSpriteSetPos(s, static_cast<float>(i * step), y, 0);
    KivSpriteViewCtrl(s, 1);
    sprites.push_back(s);
  }
  for (auto _ : st) benchmark::DoNotOptimize(KivRenderFrame());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * (kW * kH + 5 * sw * sh));
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  for (KivSprite* s : sprites) KivSpriteRelease(list, s);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

void BM_SoftFrame(benchmark::State& st) { RunFrames(st, Picture(600, 700, 2, true), 600, 700, 170, 10.0f); }
BENCHMARK(BM_SoftFrame)->Unit(benchmark::kMillisecond);

// Memcpy of the 1280 x 720 frame, median of a few runs, in milliseconds (the
// yardstick measured inside the run it is compared with).
double MemcpyFrameMs() {
  std::vector<uint32_t> a(static_cast<size_t>(kW) * kH, 1), b(a.size());
  std::vector<double> t;
  for (int r = 0; r < 31; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(t.begin(), t.begin() + 15, t.end());
  return t[15];
}

// A figure of the kind games draw: an opaque 1280 x 720 background and five
// 280 x 640 standing pictures, transparent around the figure, opaque inside,
// with an 8-pixel soft edge. "memcpy_ms" is memcpy of the frame in the same
// run and "x_memcpy" the frame's time over it.
std::vector<uint32_t> Figure(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // The figure's half width at this row: a head, shoulders, a body.
    const int half = y < 120 ? 50 : y < 160 ? 70 : 110;
    for (int x = 0; x < w; ++x) {
      const int edge = half - std::abs(x - w / 2);
      const uint32_t a = edge <= 0 ? 0u : edge >= 8 ? 255u : static_cast<uint32_t>(edge * 32 - 1);
      v[static_cast<size_t>(y) * w + x] = (a << 24) | ((x * 3 + y) & 0xFF) << 16 | ((y / 3) & 0xFF) << 8 | (rng() & 0x3F);
    }
  }
  return v;
}

void BM_OpaqueFrame(benchmark::State& st) {
  KivPixSetSimd(st.range(0) != 0);
  const double copyMs = MemcpyFrameMs();
  RunFrames(st, Figure(280, 640, 2), 280, 640, 250, 80.0f);
  st.counters["memcpy_ms"] = copyMs;
  st.counters["x_memcpy"] = benchmark::Counter(static_cast<double>(st.iterations()) * copyMs / 1000.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  KivPixResetPathForTests();
}
BENCHMARK(BM_OpaqueFrame)->ArgName("vector")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& st) {
  std::vector<uint32_t> a(static_cast<size_t>(kW) * kH, 1), b(a.size());
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

// One full-screen layer in each blend mode.
void BM_BlitLayer(benchmark::State& st) {
  const std::vector<uint32_t> src = Picture(kW, kH, 3, true);
  KivSoftSurface dst;
  dst.width = kW;
  dst.height = kH;
  dst.pixels = Picture(kW, kH, 4, false);
  KivSoftBlit b;
  b.src = KivRect{0, 0, kW, kH};
  b.colour = 0xF0FFFFFFu;
  std::vector<uint32_t> work;
  for (auto _ : st) {
    KivSoftDraw(&dst, src.data(), kW, kH, b, static_cast<int32_t>(st.range(0)), &work);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}
BENCHMARK(BM_BlitLayer)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Rotate-and-scale of a 600 x 700 sprite (the box is about 922 x 922).
void BM_BlitRotated(benchmark::State& st) {
  const std::vector<uint32_t> src = Picture(600, 700, 5, true);
  KivSoftSurface dst;
  dst.width = kW;
  dst.height = kH;
  dst.pixels.assign(static_cast<size_t>(kW) * kH, 0xFF000000u);
  KivSoftBlit b;
  b.x = 300;
  b.y = 10;
  b.rotation = 37;
  b.src = KivRect{0, 0, 600, 700};
  std::vector<uint32_t> work;
  for (auto _ : st) {
    KivSoftDraw(&dst, src.data(), 600, 700, b, 1, &work);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 922 * 922);
}
BENCHMARK(BM_BlitRotated)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& PngFile() {
  static const std::vector<uint8_t> f = [] {
    std::vector<uint8_t> out;
    const std::vector<uint32_t> px = Picture(kW, kH, 6, true);
    plat::PngEncode(px.data(), kW, kH, true, &out);
    return out;
  }();
  return f;
}

const std::vector<uint8_t>& JpegFile() {
  static const std::vector<uint8_t> f = kivfix::Jpeg(Picture(kW, kH, 7, false), kW, kH, 90);
  return f;
}

void BM_PngDecode(benchmark::State& st) {
  const std::vector<uint8_t>& f = PngFile();
  plat::Image img;
  for (auto _ : st) benchmark::DoNotOptimize(plat::PngDecode(f.data(), f.size(), &img));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

// libpng alone: the simplified reader into a reused buffer.
void BM_PngDecodeLibrary(benchmark::State& st) {
  const std::vector<uint8_t>& f = PngFile();
  std::vector<uint32_t> buf(static_cast<size_t>(kW) * kH);
  for (auto _ : st) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, f.data(), f.size());
    img.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}
BENCHMARK(BM_PngDecodeLibrary)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State& st) {
  const std::vector<uint8_t>& f = JpegFile();
  plat::Image img;
  for (auto _ : st) benchmark::DoNotOptimize(plat::JpegDecode(f.data(), f.size(), &img));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone: BGRA scanlines into a reused buffer.
void BM_JpegDecodeLibrary(benchmark::State& st) {
  const std::vector<uint8_t>& f = JpegFile();
  std::vector<uint32_t> buf(static_cast<size_t>(kW) * kH);
  for (auto _ : st) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, f.data(), f.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(buf.data() + static_cast<size_t>(c.output_scanline) * kW);
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH);
}
BENCHMARK(BM_JpegDecodeLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
