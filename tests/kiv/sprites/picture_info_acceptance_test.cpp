// Header-only geometry: files that hold nothing but a picture's header (no
// pixels at all) answer their size, which then comes from the information
// cache under any letter case, while loading them fails cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "support/support.h"

namespace {

void Le16(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  (*v)[at] = x & 0xFF;
  (*v)[at + 1] = (x >> 8) & 0xFF;
}
void Le32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  Le16(v, at, x & 0xFFFF);
  Le16(v, at + 2, x >> 16);
}

TEST(PictureInfoAcceptance, HeadersAloneGiveTheGeometry) {
  kivtest::TempDir dir;
  KivSystemPathSetBase(dir.path().c_str());
  KivSpriteInfoCacheDestroy();
  // PNG: signature and the IHDR chunk only (width 0x123, height 0x45).
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 1, 0x23, 0, 0, 0, 0x45, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // JPEG: SOI, an APP0 of 16 bytes, then SOF0 (height 300, width 500), no scan.
  std::vector<uint8_t> jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                              0xFF, 0xC0, 0, 11, 8, 0x01, 0x2C, 0x01, 0xF4, 1, 1, 0x11, 0};
  // BMP: file and information headers of a 24-bit 77 x -9 (top-down) picture, no pixels.
  std::vector<uint8_t> bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Le32(&bmp, 10, 54);
  Le32(&bmp, 14, 40);
  Le32(&bmp, 18, 77);
  Le32(&bmp, 22, static_cast<uint32_t>(-9));
  Le16(&bmp, 26, 1);
  Le16(&bmp, 28, 24);
  // TGA: an 18-byte header of a 32-bit 640 x 2 picture, no pixels.
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  Le16(&tga, 12, 640);
  Le16(&tga, 14, 2);
  tga[16] = 32;
  const struct {
    const char* file;
    const std::vector<uint8_t>* bytes;
    int32_t w, h;
  } cases[] = {{"head.png", &png, 0x123, 0x45}, {"head.jpg", &jpg, 500, 300},
               {"head.bmp", &bmp, 77, 9},       {"head.tga", &tga, 640, 2}};
  KivRenderList* list = KivRenderInit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    kivtest::WriteFileBytes(dir.path() / c.file, *c.bytes);
    KivSprite* s = KivSpriteInfoCreate(c.file, 0, 0, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KivSpriteGetWidth(s), c.w);
    EXPECT_EQ(KivSpriteGetHeight(s), c.h);
    EXPECT_EQ(s->cellWidth, c.w);
    EXPECT_EQ(s->cellHeight, c.h);
    EXPECT_EQ(s->node, nullptr);  // information only: not in any list
    KivSpriteRelease(list, s);
    // The cache answers under another letter case, without the file.
    std::string upper = c.file;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::filesystem::remove(dir.path() / c.file);
    KivSprite* cached = KivSpriteInfoCreateFromCache(upper.c_str(), 1, 1, 0);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(KivSpriteGetWidth(cached), c.w);
    EXPECT_EQ(KivSpriteGetHeight(cached), c.h);
    KivSpriteRelease(list, cached);
    // Loading the header alone fails and leaves nothing in the list.
    kivtest::WriteFileBytes(dir.path() / c.file, *c.bytes);
    EXPECT_EQ(KivSpriteLoad(list, c.file, 0), nullptr);
    EXPECT_EQ(list->head.next, nullptr);
  }
  KivRenderUninit(list);
  KivSystemPathSetBase("");
  KivSpriteInfoCacheDestroy();
}

}  // namespace
