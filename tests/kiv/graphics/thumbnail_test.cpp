// Thumbnails (plain, mosaic, null) and picture writing (JPEG, 32-bit PNG, 24-bit PNG with the
// colours premultiplied to black).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <iterator>
#include <vector>

#include "kiv/graphics/gpu_backend.h"
#include "kiv/graphics/texture_internal.h"
#include "kiv/graphics/thumbnail_internal.h"
#include "kiv_thumbnail.h"
#include "platform/picture.h"
#include "support/support.h"

namespace {

// A frame whose every pixel names its own position.
std::vector<uint32_t> Positions(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  // The row sits above bit 12 and the column below it, so a pixel names its position uniquely
  // while both sides are at most 4,096: x = 3, y = 2 gives 0xFF002003.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 12 | uint32_t(x);
  return px;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  // A file that cannot be opened yields an empty vector, so a missing picture shows up later as a
  // failed decode.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(Thumbnail, thumbnail_samples_every_tenth_pixel_of_every_tenth_row) {
  std::vector<uint32_t> frame = Positions(1280, 720);
  // Starts at 0 while the frame's pixels have alpha 0xFF, so a thumbnail pixel left unwritten
  // cannot match.
  std::vector<uint32_t> t(128 * 72, 0);
  KivThumbnailScale(t.data(), 128, 72, frame.data(), 1280, 720);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(t[size_t(y) * 128 + x], frame[size_t(y * 10) * 1280 + x * 10]) << x << "," << y;
}

TEST(Thumbnail, thumbnail_mosaic_of_level_6_is_built_from_21_by_12) {
  std::vector<uint32_t> frame = Positions(1280, 720);
  std::vector<uint32_t> t(128 * 72, 0);
  // At level 6, 128 / 6 rounds down to 21 and 72 / 6 is 12.
  int32_t sw = 0, sh = 0;
  ASSERT_TRUE(KivThumbnailMosaic(t.data(), 128, 72, frame.data(), 1280, 720, 6, &sw, &sh));
  EXPECT_EQ(sw, 21);
  EXPECT_EQ(sh, 12);
  // Each thumbnail pixel comes from one of the 21 x 12 samples: blocks of about 6 x 6 alike.
  EXPECT_EQ(t[0], t[6]);
  // Row 6 still belongs to the first block although 72 / 12 is exactly 6, so the checks of the
  // second block start at index 7.
  EXPECT_EQ(t[0], t[6 * 128 + 6]);
  // The second block row and column sample row and column 59 of the frame: the single-precision
  // step of 1 / (72 / 4,320) is 7,679 / 128.
  EXPECT_EQ(t[7 * 128], frame[59 * 1280]);
  // 7,679 / 128 is about 59.99 and truncates to 59, where exact arithmetic gives 1,280 * 6 / 128 =
  // 60. Changing the precision or order of the divisions can therefore move the sampled pixel.
  EXPECT_EQ(t[7], frame[59]);
  for (uint32_t v : t) EXPECT_EQ(v >> 24, 0xFFu);
}

TEST(Thumbnail, thumbnail_null_and_the_system_not_running) {
  uint32_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // 32 is the byte size of the whole 4 x 2 buffer, as 16 is for the 2 x 2 one below.
  EXPECT_EQ(KivThumbnailCreateNull(px, 32, 4, 2), 1);
  for (uint32_t v : px) EXPECT_EQ(v, 0xFF000000u);
  uint32_t keep[4] = {9, 9, 9, 9};
  uint32_t src[4] = {1, 2, 3, 4};
  // Nothing has been started in this test, so these calls must return 0; the 9s reveal a refusal
  // that still wrote to the caller's buffer.
  EXPECT_EQ(KivThumbnailCreate(keep, 16, 2, 2), 0);
  EXPECT_EQ(KivThumbnailCreateMosaic(keep, 16, 2, 2, 6), 0);
  EXPECT_EQ(KivThumbnailCreateEx(keep, 2, 2, src, 2, 2), 0);
  EXPECT_EQ(KivThumbnailCreateMosaicEx(keep, 2, 2, src, 2, 2, 6), 0);
  for (uint32_t v : keep) EXPECT_EQ(v, 9u);
}

TEST(Thumbnail, picture_save_writes_png_in_both_forms_and_jpeg) {
  kivtest::TempDir dir;
  // Half-transparent red, opaque green, transparent blue, opaque white.
  const uint32_t px[4] = {0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0xFFFFFFFFu};
  // 255 * 128 / 255 = 128 = 0x80 for red, and the alpha byte is kept; the 24-bit file then drops
  // it and decodes as opaque.
  EXPECT_EQ(KivPremultiplyToBlack(0x80FF0000u), 0x80800000u);
  const std::string p24 = dir.str() + "/a24.png", p32 = dir.str() + "/a32.png", pj = dir.str() + "/a.jpg";
  ASSERT_EQ(KivPictureSave(px, 2, 2, 2, p24.c_str(), KivPictureFormat::Png24), 1);
  ASSERT_EQ(KivPictureSave(px, 2, 2, 2, p32.c_str(), KivPictureFormat::Png32), 1);
  ASSERT_EQ(KivPictureSave(px, 2, 2, 2, pj.c_str(), KivPictureFormat::Jpeg), 1);
  plat::Image img;
  std::vector<uint8_t> f = ReadAll(p24);
  ASSERT_TRUE(plat::PngDecode(f.data(), f.size(), &img));
  EXPECT_EQ(img.pixels[0], 0xFF800000u);  // red 255 at alpha 128 stores red 128
  EXPECT_EQ(img.pixels[1], 0xFF00FF00u);
  EXPECT_EQ(img.pixels[2], 0xFF000000u);
  f = ReadAll(p32);
  ASSERT_TRUE(plat::PngDecode(f.data(), f.size(), &img));
  // The 32-bit form stores colours unmultiplied, so even the blue under alpha 0 survives.
  EXPECT_EQ(img.pixels[0], 0x80FF0000u);
  EXPECT_EQ(img.pixels[2], 0x000000FFu);
  f = ReadAll(pj);
  ASSERT_TRUE(plat::JpegDecode(f.data(), f.size(), &img));
  // JPEG is lossy, so only the size is compared.
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  // A file that cannot be written is reported, not taken for success.
  EXPECT_EQ(KivPictureSave(px, 2, 2, 2, (dir.str() + "/no/such/folder/x.png").c_str(), KivPictureFormat::Png32), 0);
  // This path was written successfully above, so the refusal comes from the last size argument, 1
  // against a width of 2.
  EXPECT_EQ(KivPictureSave(px, 2, 2, 1, p32.c_str(), KivPictureFormat::Png32), 0);
  // A texture's picture.
  KivTexture* tex = KivTextureCreate(2, 2, "save");
  ASSERT_NE(tex, nullptr);
  // One run of four pixels fills both rows, which relies on the texture's rows following each
  // other without padding.
  std::copy(px, px + 4, KivTexturePixels(tex));
  const std::string pt = dir.str() + "/tex.png";
  ASSERT_EQ(KivTextureSavePicture(tex, pt.c_str(), KivPictureFormat::Png24), 1);
  f = ReadAll(pt);
  ASSERT_TRUE(plat::PngDecode(f.data(), f.size(), &img));
  EXPECT_EQ(img.pixels[0], 0xFF800000u);
  KivTextureRelease(tex);
  EXPECT_EQ(KivTextureSavePicture(nullptr, pt.c_str(), KivPictureFormat::Png24), 0);
}

TEST(Thumbnail, thumbnail_on_the_gpu_equals_the_software_scaling_of_the_frame) {
  // Set before the context is created, since Mesa's software rasteriser reads its thread count at
  // start-up; the final 0 keeps a value already in the environment.
  setenv("LP_NUM_THREADS", "2", 0);
  plat::GfxDevice* gl = plat::GfxCreateHeadlessGl();
  ASSERT_NE(gl, nullptr) << "no headless OpenGL 3.3 context (EGL surfaceless, Mesa)";
  constexpr int32_t kW = 640, kH = 360;
  KivD3DCreateParams p;
  p.windowW = p.screenW = kW;
  p.windowH = p.screenH = kH;
  KivD3DDevice* d = KivD3DDeviceCreateOn(p, gl);
  ASSERT_NE(d, nullptr);
  KivTexture* tex = KivTextureCreate(kW, kH, "frame");
  // The fixed seed makes failures repeatable, and random neighbours differ almost surely, so
  // sampling one pixel off is noticed.
  std::mt19937 rng(11);
  for (int32_t i = 0; i < kW * kH; ++i) KivTexturePixels(tex)[i] = uint32_t(rng()) | 0xFF000000u;
  KivTextureTouch(tex);
  KivD3DFrameBegin(d);
  KivSpriteDrawParams sp{};
  sp.scaleX = sp.scaleY = 1.0f;
  sp.src = KivRect{0, 0, kW, kH};
  sp.colour = 0xFFFFFFFFu;
  sp.blend = 1;
  sp.rotResolution = 512.0f;
  KivD3DSpriteDraw(d, tex, &sp);
  d->dev->Finish();
  std::vector<uint32_t> frame(size_t(kW) * kH);
  // The reference is the drawn frame read back, not the texture, so any rounding in the sprite
  // draw affects both sides alike and only the scaling is compared.
  ASSERT_EQ(GetBackBuffer(d, frame.data(), kW, kH), 1);
  // Covers whole steps (640 / 64 = 10, 640 / 128 = 5) and fractional ones (640 / 100 = 6.4, 360 /
  // 50 = 7.2), where the two samplers could round differently.
  struct Size { int32_t w, h; } sizes[] = {{64, 36}, {100, 50}, {21, 12}, {128, 72}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    std::vector<uint32_t> gpu(size_t(s.w) * s.h, 0), cpu(size_t(s.w) * s.h, 0);
    // The scale is thumbnail over frame, 64 / 640 = 0.1; the cast to float comes first because
    // integer division would give 0.
    ASSERT_EQ(KivThumbnailFromGpu(d, gpu.data(), s.w, s.h, float(s.w) / kW, float(s.h) / kH), 1);
    KivThumbnailScale(cpu.data(), s.w, s.h, frame.data(), kW, kH);
    // Exact equality leaves no room for filtering: the GPU has to pick the same single source
    // pixel as the software loop.
    EXPECT_EQ(gpu, cpu);
  }
  KivTextureRelease(tex);
  KivD3DRelease(d);
}

}  // namespace
