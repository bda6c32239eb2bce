// The software back end's frame (a 1280 x 720 background and five 600 x 700
// alpha sprites) against memcpy of the frame; one alpha layer; PNG and JPEG
// decoding of a 1280 x 720 picture through our wrappers against the libraries'
// own calls. Rates are in pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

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

void BM_SoftFrame(benchmark::State& st) {
  KivSoftDevice* dev = KivSoftDeviceCreate(kW, kH);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* bg = KivSpriteCreate(list, kW, kH, 100);
  Fill(bg, Picture(kW, kH, 1, false));
  KivSpriteViewCtrl(bg, 1);
  std::vector<KivSprite*> sprites{bg};
  const std::vector<uint32_t> ch = Picture(600, 700, 2, true);
  for (int i = 0; i < 5; ++i) {
    KivSprite* s = KivSpriteCreate(list, 600, 700, 10);
    Fill(s, ch);
    KivSpriteSetPos(s, static_cast<float>(i * 170), 10.0f, 0);
    KivSpriteViewCtrl(s, 1);
    sprites.push_back(s);
  }
  for (auto _ : st) benchmark::DoNotOptimize(KivRenderFrame());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * (kW * kH + 5 * 600 * 700));
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  for (KivSprite* s : sprites) KivSpriteRelease(list, s);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}
BENCHMARK(BM_SoftFrame)->Unit(benchmark::kMillisecond);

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
