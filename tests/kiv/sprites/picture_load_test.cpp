// Picture decoding (BMP, TGA, PNG, JPEG), loading into sprites from files,
// header-only geometry and the information cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/graphics/texture_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/sprites/picture_fixtures.h"
#include "kiv_memory.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tools/gewqd/gewqd.h"

namespace {

// Builds small pictures in code, decodes them straight from memory, and then loads the same kinds
// of file as sprites from a temporary directory. The decoder tests compare pixels with what the
// stored bit depth can keep and check that damaged input is refused. The sprite tests share a
// fixture that sets the base path, empties the information cache and records an allocation count,
// so each test starts without earlier entries and can look for leftovers. Some of them depend on
// the order of their calls, because the cache and the scratch block remember earlier reads. The
// last test covers reuse of texture memory.
std::string g_debugger;
// Appends, so that all messages of several failed loads can be searched together afterwards; a
// test that uses it clears the string first.
void Capture(const char* text) { g_debugger += text; }

// The pixels a decoder should give for a pattern stored at the bit depth.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& px, int bpp, bool grey = false) {
  // Mirrors what the fixture writers drop. With low byte 2, grey gives 0xFF020202 and an 8-bit BMP
  // gives palette colour 0xFF020406; 24 bits lose the alpha, which comes back as 0xFF, and 32 bits
  // keep the pixel unchanged.
  std::vector<uint32_t> out = px;
  for (uint32_t& p : out) {
    if (grey) p = 0xFF000000u | ((p & 0xFF) * 0x010101u);
    else if (bpp == 8) p = kivfix::BmpPaletteColour(static_cast<uint8_t>(p));
    else if (bpp == 24) p |= 0xFF000000u;
  }
  return out;
}

TEST(PictureDecode, BmpVariants) {
  struct Case {
    int w, h, bpp;
    bool topDown;
  };
  // The widths exercise row padding to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes
  // and are padded to 12, 5 take 15 and become 16, and 7 pixels of 8 bits become 8. The 32-bit
  // rows need no padding.
  const Case cases[] = {{3, 2, 24, false}, {5, 3, 24, true}, {4, 4, 32, false}, {7, 2, 8, false}, {1, 1, 24, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bpp << (c.topDown ? " top-down" : ""));
    // The varying alpha lets the comparison tell a 32-bit picture, which keeps it, from a 24-bit
    // one, which must come back opaque.
    const std::vector<uint32_t> px = kivfix::Pattern(c.w, c.h, true);
    const std::vector<uint8_t> file = kivfix::Bmp(px, c.w, c.h, c.bpp, c.topDown);
    EXPECT_EQ(plat::PictureDetect(file.data(), file.size()), plat::PictureKind::Bmp);
    plat::Image img;
    ASSERT_TRUE(plat::BmpDecode(file.data(), file.size(), &img));
    EXPECT_EQ(img.width, c.w);
    EXPECT_EQ(img.height, c.h);
    EXPECT_EQ(img.pixels, Expected(px, c.bpp));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(plat::BmpSize(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // Header-only sizes follow the decoder's limits.
  const std::vector<uint32_t> px = kivfix::Pattern(3, 2, true);
  // The width is patched in at byte 18, low byte first, so -3 becomes FD FF FF FF. The size call
  // must refuse what the decoder refuses, or a caller could be given a geometry that can never be
  // loaded.
  for (int32_t badWidth : {-3, 0, 20000}) {
    std::vector<uint8_t> file = kivfix::Bmp(px, 3, 2, 24, false);
    for (int b = 0; b < 4; ++b) file[18 + b] = static_cast<uint8_t>(static_cast<uint32_t>(badWidth) >> (8 * b));
    int32_t w = 0, h = 0;
    EXPECT_FALSE(plat::BmpSize(file.data(), file.size(), &w, &h)) << badWidth;
    plat::Image img;
    EXPECT_FALSE(plat::BmpDecode(file.data(), file.size(), &img)) << badWidth;
  }
}

TEST(PictureDecode, TgaVariants) {
  struct Case {
    int type, bpp;
    bool topDown;
    uint8_t idLength;
  };
  // Types 2 and 3 store pixels plainly, 10 and 11 in run-length packets. A nonzero ID length moves
  // the pixel data, so a decoder that starts right after the 18-byte header would read the ID as
  // pixels.
  const Case cases[] = {{2, 24, false, 0}, {2, 32, true, 0}, {3, 8, false, 3},
                        {10, 32, false, 0}, {10, 24, true, 5}, {11, 8, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " bpp " << c.bpp);
    std::vector<uint32_t> px = kivfix::Pattern(9, 4, true);
    // Neighbours in the pattern differ, so without this the writer would make raw packets only.
    // Stored top-down, the data begins with a run of 9 (header 0x88) and then 27 raw pixels;
    // stored bottom-up, it is 28 raw pixels and then a run of 8 (header 0x87).
    for (int i = 0; i < 9; ++i) px[i] = px[0];  // a run for the run-length forms
    const std::vector<uint8_t> file = kivfix::Tga(px, 9, 4, c.type, c.bpp, c.topDown, c.idLength);
    EXPECT_EQ(plat::PictureDetect(file.data(), file.size()), plat::PictureKind::Tga);
    plat::Image img;
    ASSERT_TRUE(plat::TgaDecode(file.data(), file.size(), &img));
    // The 8-bit TGAs are grey rather than indexed, hence the grey flag for that depth.
    EXPECT_EQ(img.pixels, Expected(px, c.bpp, c.bpp == 8));
  }
}

TEST(PictureDecode, HostileHeadersAreRefused) {
  const std::vector<uint32_t> px = kivfix::Pattern(4, 4, false);
  const std::vector<uint8_t> bmp = kivfix::Bmp(px, 4, 4, 24);
  const std::vector<uint8_t> tga = kivfix::Tga(px, 4, 4, 2, 24);
  // Takes the file by value, so the valid original stays intact for the next case. The patch must
  // lie inside the file, since nothing is resized.
  auto patched = [](std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    plat::PictureError err;
  };
  std::vector<uint8_t> truncated = bmp;
  // A 4-pixel row of 24 bits is exactly 12 bytes, without padding, so the cut takes real pixel
  // data.
  truncated.resize(truncated.size() - 5);
  std::vector<uint8_t> tgaShort = tga;
  tgaShort.resize(tgaShort.size() - 1);
  // Each case breaks one thing in a valid file, so the expected error belongs to that field. The
  // BMP is 102 bytes long, which puts a data offset of 65535 outside it. Height 0x80000000 is
  // -2147483648, whose positive counterpart does not fit in 32 bits, so it cannot be handled as an
  // ordinary top-down height.
  const Case cases[] = {
      {"BMP data offset past the end", patched(bmp, 10, {0xFF, 0xFF, 0, 0}), plat::PictureError::Bad},
      {"BMP pixels truncated", truncated, plat::PictureError::Bad},
      {"BMP width huge", patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}), plat::PictureError::Bad},
      {"BMP height INT_MIN", patched(bmp, 22, {0, 0, 0, 0x80}), plat::PictureError::Bad},
      {"BMP 16 bits", patched(bmp, 28, {16, 0}), plat::PictureError::BadDepth},
      {"BMP compressed", patched(bmp, 30, {1, 0, 0, 0}), plat::PictureError::Bad},
      {"BMP header size", patched(bmp, 14, {12, 0, 0, 0}), plat::PictureError::Bad},
      {"TGA colour-mapped", patched(tga, 1, {1, 1}), plat::PictureError::IndexColour},
      {"TGA 16 bits", patched(tga, 16, {16}), plat::PictureError::BadDepth},
      {"TGA truncated", tgaShort, plat::PictureError::Bad},
      {"TGA ID past the end", patched(tga, 0, {255}), plat::PictureError::Bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::Image img;
    // Starts as None so that the comparison below proves the decoder reported an error itself.
    plat::PictureError err = plat::PictureError::None;
    EXPECT_FALSE(plat::PictureDecode(c.file.data(), c.file.size(), &img, &err));
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(img.pixels.empty());
  }
  // Unrecognised bytes are not taken for a TGA.
  const std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ', 'x', 'x', 'x',
                                     'x', 'x', 'x', 'x', 'x'};
  // The text is 20 bytes, longer than a TGA header, so its length alone does not rule it out. TGA
  // has no leading signature, which makes false matches a real possibility.
  EXPECT_EQ(plat::PictureDetect(junk.data(), junk.size()), plat::PictureKind::Unknown);
  plat::Image img;
  EXPECT_FALSE(plat::PictureDecode(junk.data(), junk.size(), &img));
}

TEST(PictureDecode, PngRoundTripAndJpegOutput) {
  const std::vector<uint32_t> px = kivfix::Pattern(13, 7, true);
  std::vector<uint8_t> png;
  ASSERT_TRUE(plat::PngEncode(px.data(), 13, 7, true, &png));
  plat::Image img;
  ASSERT_TRUE(plat::PngDecode(png.data(), png.size(), &img));
  EXPECT_EQ(img.pixels, px);  // lossless, alpha included
  int32_t w = 0, h = 0;
  ASSERT_TRUE(plat::PngSize(png.data(), png.size(), &w, &h));
  EXPECT_EQ(w, 13);
  EXPECT_EQ(h, 7);
  // JPEG: a flat colour comes back within rounding, opaque.
  const std::vector<uint32_t> flat(16 * 8, 0xFF4080C0u);
  const std::vector<uint8_t> jpg = kivfix::Jpeg(flat, 16, 8, 100);
  ASSERT_TRUE(plat::JpegDecode(jpg.data(), jpg.size(), &img));
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 8);
  // JPEG stores no alpha and rounds during colour conversion, so alpha must be exactly 0xFF while
  // the colours may be off by 2.
  for (uint32_t p : img.pixels) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x40, 2);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x80, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 2);
  }
  ASSERT_TRUE(plat::JpegSize(jpg.data(), jpg.size(), &w, &h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2));
  EXPECT_FALSE(plat::JpegDecode(cut.data(), 3, &img));
  // Cut inside the scan data: the picture is damaged and refused, not padded.
  const std::vector<uint8_t> busy = kivfix::Jpeg(kivfix::Pattern(64, 64, false), 64, 64, 95);
  // Decoding the whole file first shows that the cut alone causes the failure. It also leaves
  // pixels in img, so the empty check at the end proves that a failed decode clears an earlier
  // result.
  ASSERT_TRUE(plat::JpegDecode(busy.data(), busy.size(), &img));
  EXPECT_FALSE(plat::JpegDecode(busy.data(), busy.size() * 3 / 4, &img));
  EXPECT_TRUE(img.pixels.empty());
}

TEST(PictureDecode, JpegStartOfFrameWalk) {
  // A JPEG head whose first segment is padded so that the start-of-frame
  // marker lies at a chosen offset; 2052 bytes are read.
  auto head = [](size_t sofAt) {
    std::vector<uint8_t> d(2052, 0);
    d[0] = 0xFF;
    d[1] = 0xD8;
    d[2] = 0xFF;
    d[3] = 0xE0;
    // The segment length counts its own two bytes, which start at offset 4, so the next marker
    // lies at 4 + len. For offset 100 the length is 96, stored high byte first as 00 60.
    const size_t len = sofAt - 4;
    d[4] = static_cast<uint8_t>(len >> 8);
    d[5] = static_cast<uint8_t>(len);
    d[sofAt] = 0xFF;
    d[sofAt + 1] = 0xC0;
    // The width's low byte is at sofAt + 8. For 2043 that is 2051, the last index of the buffer;
    // for 2044 it would be 2052, so the size bytes are left out rather than written past the end.
    if (sofAt + 8 < d.size()) {
      d[sofAt + 5] = 0x01;
      d[sofAt + 6] = 0x02;  // height 258
      d[sofAt + 7] = 0x00;
      d[sofAt + 8] = 0x30;  // width 48
    }
    return d;
  };
  int32_t w = 0, h = 0;
  std::vector<uint8_t> ok = head(100);
  ASSERT_TRUE(plat::JpegSize(ok.data(), ok.size(), &w, &h));
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 258);
  std::vector<uint8_t> last = head(2043);  // its width is the last byte read
  EXPECT_TRUE(plat::JpegSize(last.data(), last.size(), &w, &h));
  // From 2045 on the marker is too near the end; at 2044 the width would lie
  // past the bytes read.
  for (size_t at : {2044u, 2045u, 2046u}) {
    std::vector<uint8_t> d = head(at);
    EXPECT_FALSE(plat::JpegSize(d.data(), d.size(), &w, &h)) << at;
  }
  std::vector<uint8_t> bad = head(100);
  // Overwrites the 0xFF of the marker and leaves the size bytes after it in place. The walk must
  // fail when a segment does not end at a marker, not pick up the size anyway.
  bad[100] = 0x12;
  EXPECT_FALSE(plat::JpegSize(bad.data(), bad.size(), &w, &h));
}

class PictureLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KivSystemPathSetBase(dir_.path().c_str());
    // Cleared before and after each test, as entries outlive their sprites and could otherwise
    // answer for a file of the same name in another test.
    KivSpriteInfoCacheDestroy();
    list_ = KivRenderInit();
    // Counted after the list is made, so the list belongs to the baseline and tests can compare
    // while it still exists.
    allocs_ = KivGetAllocCount();
  }
  void TearDown() override {
    KivRenderUninit(list_);
    KivSystemPathSetBase("");
    KivSpriteInfoCacheDestroy();
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) { kivtest::WriteFileBytes(dir_.path() / name, bytes); }
  // Copies the pixels while the sprite is locked, so the result stays usable after the unlock. Use
  // it on loaded sprites only: an information-only sprite has no texture.
  std::vector<uint32_t> Pixels(KivSprite* s) {
    int32_t w = 0, h = 0;
    uint32_t* px = KivSpriteLock(s, &w, &h);
    std::vector<uint32_t> out(px, px + static_cast<size_t>(w) * h);
    KivSpriteUnlock(s);
    return out;
  }
  KivSpriteInfo Info(KivSprite* s) {
    KivSpriteInfo i{};
    KivSpriteGetInfo(s, &i);
    return i;
  }
  kivtest::TempDir dir_;
  KivRenderList* list_ = nullptr;
  int allocs_ = 0;
};

TEST_F(PictureLoadTest, EveryKindLoadsAndHeaderGeometryMatches) {
  const std::vector<uint32_t> px = kivfix::Pattern(6, 5, true);
  gewqd::GeOptions ge;
  ge.method = 1;
  // 40000 does not fit in a signed 16-bit number. Both the load and the header request must return
  // it whole, unlike the cache, which shortens it.
  ge.x = 40000;
  ge.y = -3;
  ge.cellWidth = 3;
  ge.cellHeight = 5;
  std::vector<uint8_t> png;
  plat::PngEncode(px.data(), 6, 5, true, &png);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t x, y, cellW;
    std::vector<uint32_t> pixels;  // empty: not compared (JPEG)
  };
  const Case cases[] = {
      {"a.ge", gewqd::EncodeGe(px.data(), 6, 5, ge), 40000, -3, 3, px},
      {"b.png", png, 0, 0, 6, px},
      {"c.jpg", kivfix::Jpeg(px, 6, 5), 0, 0, 6, {}},
      {"d.bmp", kivfix::Bmp(px, 6, 5, 32), 0, 0, 6, px},
      {"e.tga", kivfix::Tga(px, 6, 5, 2, 24), 0, 0, 6, Expected(px, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.bytes);
    KivSprite* s = KivSpriteLoad(list_, c.name, 3);
    ASSERT_NE(s, nullptr);
    const KivSpriteInfo li = Info(s);
    EXPECT_EQ(li.posX, static_cast<float>(c.x));
    EXPECT_EQ(li.posY, static_cast<float>(c.y));
    EXPECT_EQ(li.imageWidth, 6);
    EXPECT_EQ(li.imageHeight, 5);
    EXPECT_EQ(li.cellWidth, c.cellW);
    // A loaded sprite reports an empty name, whereas the information sprite made below reports its
    // file name.
    EXPECT_STREQ(li.name, "");
    if (!c.pixels.empty()) {
      EXPECT_EQ(Pixels(s), c.pixels);
    }
    KivSprite* info = KivSpriteInfoCreate(c.name, 0, 0, 1);
    ASSERT_NE(info, nullptr);
    const KivSpriteInfo hi = Info(info);
    EXPECT_EQ(hi.posX, li.posX);
    EXPECT_EQ(hi.imageWidth, li.imageWidth);
    EXPECT_EQ(hi.imageHeight, li.imageHeight);
    EXPECT_EQ(hi.cellWidth, li.cellWidth);
    EXPECT_EQ(hi.cellHeight, li.cellHeight);
    EXPECT_STREQ(hi.name, c.name);
    EXPECT_EQ(info->texture, nullptr);
    EXPECT_EQ(info->node, nullptr);
    // With no node there is no list to unlink it from, so a null list is enough here.
    KivSpriteRelease(nullptr, info);
    KivSpriteRelease(list_, s);
  }
  EXPECT_EQ(KivGetAllocCount(), allocs_);
  EXPECT_EQ(KivTextureSlotsInUse(), 0);
}

TEST_F(PictureLoadTest, CacheKeysAndTruncation) {
  const std::vector<uint32_t> px = kivfix::Pattern(4, 4, false);
  gewqd::GeOptions ge;
  ge.x = 40000;
  ge.cellWidth = 2;
  ge.cellHeight = 4;
  Write("pic.ge", gewqd::EncodeGe(px.data(), 4, 4, ge));
  Write("#tmp.bmp", kivfix::Bmp(px, 4, 4, 24));
  EXPECT_EQ(KivSpriteIsUseSpriteInfoCache(), 1);
  // The file is on disk, yet the lookup fails: this call answers from the cache alone, and nothing
  // has filled it yet.
  EXPECT_EQ(KivSpriteInfoCreateFromCache("PIC.GE", 0, 0, 0), nullptr);
  KivSprite* s = KivSpriteLoad(list_, "pic.ge", 0);
  ASSERT_NE(s, nullptr);
  // The load above made the entry, and case is ignored. On a hit the 99 x 99 passed in gives way
  // to the stored geometry, while priority 7 is taken from the call.
  KivSprite* c = KivSpriteInfoCreateFromCache("PIC.GE", 99, 99, 7);
  ASSERT_NE(c, nullptr);
  const KivSpriteInfo ci = Info(c);
  // The cache keeps the position in signed 16 bits: 40000 - 65536 = -25536.
  EXPECT_EQ(ci.posX, -25536.0f);
  EXPECT_EQ(ci.imageWidth, 4);
  EXPECT_EQ(ci.cellWidth, 2);
  EXPECT_EQ(ci.priority, 7);
  KivRect r;
  KivSpriteGetRect(c, &r);
  // The rectangle spans one cell of width 2, not the image width of 4, and is not shifted by the
  // position.
  EXPECT_EQ(r.right, 2);
  KivSpriteRelease(nullptr, c);
  KivSprite* t = KivSpriteLoad(list_, "#tmp.bmp", 0);
  ASSERT_NE(t, nullptr);
  // This file loads normally but leaves no cache entry under its name.
  EXPECT_EQ(KivSpriteInfoCreateFromCache("#tmp.bmp", 0, 0, 0), nullptr);
  EXPECT_EQ(KivSpriteInfoCreateFromCache(nullptr, 0, 0, 0), nullptr);
  KivSpriteRelease(list_, t);
  KivSpriteRelease(list_, s);
  // The cache is never pruned: the entry stays after the sprite is gone.
  KivSprite* again = KivSpriteInfoCreateFromCache("pic.GE", 0, 0, 0);
  ASSERT_NE(again, nullptr);
  KivSpriteRelease(nullptr, again);
}

TEST_F(PictureLoadTest, WqdLoadAppliesTheDifferenceAndInfoFollowsTheBase) {
  const std::vector<uint32_t> base = kivfix::Pattern(8, 6, false);
  std::vector<uint32_t> target = base;
  // Changes columns 1 to 4 of rows 2 and 3, the same 4 x 2 area at (1, 2) that is passed to the
  // encoder below. A change outside that area would not be stored.
  for (int y = 2; y < 4; ++y)
    for (int x = 1; x < 5; ++x) target[y * 8 + x] = 0xFF123456u;
  gewqd::GeOptions ge;
  ge.x = 11;
  ge.y = 12;
  ge.cellWidth = 4;
  ge.cellHeight = 6;
  Write("base.ge", gewqd::EncodeGe(base.data(), 8, 6, ge));
  gewqd::WqdOptions wo;
  wo.baseName = "base.ge";
  Write("diff.wqd", gewqd::EncodeWqd(base.data(), target.data(), 8, 1, 2, 4, 2, wo));
  KivSprite* s = KivSpriteLoad(list_, "diff.wqd", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Pixels(s), target);
  // The difference file is given no position or cells of its own here; 11, 12 and the cell width
  // of 4 come from base.ge, for the load and the information request alike.
  EXPECT_EQ(Info(s).posX, 11.0f);
  KivSprite* info = KivSpriteInfoCreate("diff.wqd", 0, 0, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Info(info).posY, 12.0f);
  EXPECT_EQ(Info(info).cellWidth, 4);
  KivSpriteRelease(nullptr, info);
  KivSpriteRelease(list_, s);
  // In memory a WQD file is not a picture.
  const std::vector<uint8_t> wqd = kivtest::ReadFileBytes(dir_.path() / "diff.wqd");
  EXPECT_EQ(KivSpriteLoadMemory(list_, "x", wqd.data(), static_cast<uint32_t>(wqd.size()), 0), nullptr);
}

TEST_F(PictureLoadTest, FailuresLeaveNothingBehind) {
  g_debugger.clear();
  KivDebuggerSetSink(Capture);
  const std::vector<uint32_t> px = kivfix::Pattern(4, 4, false);
  std::vector<uint8_t> mapped = kivfix::Tga(px, 4, 4, 2, 24);
  // Colour map type 1 with image type 1 declares an indexed TGA, which has a message of its own.
  // The other broken files fail by depth, by unknown content, by a cut and by absence.
  mapped[1] = 1;
  mapped[2] = 1;
  Write("mapped.tga", mapped);
  std::vector<uint8_t> deep = kivfix::Tga(px, 4, 4, 2, 24);
  deep[16] = 16;
  Write("deep.tga", deep);
  Write("junk.bin", std::vector<uint8_t>(64, 0x41));
  std::vector<uint8_t> jpg = kivfix::Jpeg(px, 4, 4);
  jpg.resize(jpg.size() / 2);
  Write("cut.jpg", jpg);
  for (const char* name : {"mapped.tga", "deep.tga", "junk.bin", "cut.jpg", "missing.png"})
    EXPECT_EQ(KivSpriteLoad(list_, name, 0), nullptr) << name;
  // Detached before the checks, so that later output no longer reaches this string.
  KivDebuggerSetSink(nullptr);
  // These texts are matched literally, odd spelling included, so rewording a message in the loader
  // breaks this test.
  EXPECT_NE(g_debugger.find("err : match / tga index color"), std::string::npos);
  EXPECT_NE(g_debugger.find("err : load memory / bloken?"), std::string::npos);
  EXPECT_NE(g_debugger.find("error LoadMemory \n"), std::string::npos);
  EXPECT_EQ(list_->head.next, nullptr);
  EXPECT_EQ(KivGetAllocCount(), allocs_);
  EXPECT_EQ(KivTextureSlotsInUse(), 0);
  EXPECT_EQ(KivSpriteLoad(nullptr, "x", 0), nullptr);
  EXPECT_EQ(KivSpriteInfoCreate("missing.png", 0, 0, 0), nullptr);
  // Without a file name the size passed in is used, and the cell is as large as the image.
  KivSprite* plain = KivSpriteInfoCreate(nullptr, 30, 40, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Info(plain).cellHeight, 40);
  KivSpriteRelease(nullptr, plain);
}

// The game program names a differential picture's missing base from the scratch block: after a
// load or a geometry request it begins as the last picture file read, so "WQD3" and the base name
// at byte 14 are there only when a difference file was read and its base could not be.
TEST_F(PictureLoadTest, TheScratchBlockHoldsTheLastPictureRead) {
  ASSERT_EQ(KivScratchBlockCreate(), 1);
  // Taken again so that the scratch block counts as part of the baseline; for the same reason the
  // final comparison comes before the block is freed.
  allocs_ = KivGetAllocCount();
  auto* scratch = static_cast<const char*>(KivGetlpPool());
  ASSERT_NE(scratch, nullptr);
  const std::vector<uint32_t> base = kivfix::Pattern(8, 6, false);
  std::vector<uint32_t> target = base;
  // Index 9 in a picture 8 wide is column 1, row 1, the single pixel both difference files store.
  target[9] = 0xFF654321u;
  gewqd::WqdOptions wo;
  wo.version = 3;
  wo.baseName = "GONE.GE";
  Write("lone.wqd", gewqd::EncodeWqd(base.data(), target.data(), 8, 1, 1, 1, 1, wo));
  wo.baseName = "base.ge";
  Write("diff.wqd", gewqd::EncodeWqd(base.data(), target.data(), 8, 1, 1, 1, 1, wo));
  Write("base.ge", gewqd::EncodeGe(base.data(), 8, 6, gewqd::GeOptions{}));
  auto baseMissing = [&] { return std::string(scratch, 4) == "WQD3" && std::string(scratch + 14) == "GONE.GE"; };
  // The order of the steps matters, because the block keeps its content between them. A load of
  // diff.wqd reads base.ge last and so wipes the WQD3 mark, while nothing.ge reads no file at all
  // and leaves lone.wqd from the step before, so the base still counts as missing.
  struct Step {
    const char* name;
    bool info;     // a geometry request instead of a load
    bool loads;
    bool missing;  // the scratch block then names the missing base
  } steps[] = {
      {"lone.wqd", false, false, true}, {"base.ge", false, true, false},   {"lone.wqd", true, false, true},
      {"diff.wqd", false, true, false}, {"lone.wqd", false, false, true},  {"nothing.ge", false, false, true},
      {"diff.wqd", true, true, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.name << (st.info ? " info" : " load"));
    KivSprite* s = st.info ? KivSpriteInfoCreate(st.name, 0, 0, 0) : KivSpriteLoad(list_, st.name, 0);
    EXPECT_EQ(s != nullptr, st.loads);
    EXPECT_EQ(baseMissing(), st.missing);
    if (s) KivSpriteRelease(list_, s);
  }
  EXPECT_EQ(KivGetAllocCount(), allocs_);
  KivScratchBlockFree();
}

}  // namespace

// A released texture's memory is kept for the next texture of its size, which still starts as
// zero pixels; a texture of another size gets memory of its own.
TEST(TexturePool, ReusedMemoryStartsCleared) {
  for (const int32_t side : {256, 512}) {
    KivTexture* a = KivTextureCreate(side, side, "a");
    ASSERT_NE(a, nullptr);
    // Fills the memory with a nonzero value, so that a reused block that was not cleared shows up
    // below.
    std::fill_n(KivTexturePixels(a), side * side, 0xDEADBEEFu);
    // Kept only to compare addresses; it is not read through after the release.
    const uint32_t* was = KivTexturePixels(a);
    KivTextureRelease(a);
    KivTexture* b = KivTextureCreate(side, side, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(KivTexturePixels(b), was);
    // Half the height and created while b is still alive, so it needs separate memory, which must
    // start as zeros too.
    KivTexture* c = KivTextureCreate(side, side / 2, "c");
    ASSERT_NE(c, nullptr);
    for (KivTexture* t : {b, c}) {
      const uint32_t* px = KivTexturePixels(t);
      EXPECT_TRUE(std::all_of(px, px + size_t(t->width) * size_t(t->height), [](uint32_t v) { return v == 0; }));
      KivTextureRelease(t);
    }
  }
  EXPECT_EQ(KivTextureSlotsInUse(), 0);
}
