// Sprites: creation defaults, node keys, info transfer, sheet cells, hit
// tests, the foreground query, release, copy, paint and pixel options.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_memory.h"

namespace {

std::string g_debugger;
// Text is appended, so messages from several calls pile up until a test clears the string.
void Capture(const char* text) { g_debugger += text; }

// Each test gets its own render list. It is also made the active one because
// KivSpriteGetForeground takes no list argument and needs one to search.
class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    // The count is taken once the list exists, so a test that has released its sprites can compare
    // against it without allowing for the list's own memory.
    allocs_ = KivGetAllocCount();
  }
  void TearDown() override {
    // The list stops being the active one before it is torn down, so the active pointer does not
    // outlive it.
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
  }
  // This is the key the list is sorted by, not the priority in the sprite's info. The two differ
  // once depth is added, or after KivSpriteSetInfo.
  int32_t Key(KivSprite* s) { return s->node->priority; }
  // The walk starts at head.next because the head is only an anchor and carries no sprite. Keys
  // fall along the list.
  std::vector<KivSprite*> Order() {
    std::vector<KivSprite*> out;
    for (KivRenderNode* n = list_->head.next; n; n = n->next) out.push_back(static_cast<KivSprite*>(n->data));
    return out;
  }
  KivRenderList* list_ = nullptr;
  int allocs_ = 0;
};

TEST_F(SpriteTest, CreationDefaults) {
  KivSprite* s = KivSpriteCreate(list_, 30, 20, 4);
  ASSERT_NE(s, nullptr);
  KivSpriteInfo info;
  // Filling the struct with a non-zero byte means a field that KivSpriteGetInfo forgets cannot
  // pass the checks for 0 by luck.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(KivSpriteGetInfo(s, &info), 1);
  EXPECT_EQ(info.visible, 0);
  EXPECT_EQ(info.colour, 0xFFFFFFFFu);
  EXPECT_EQ(info.scaleX, 1.0f);
  EXPECT_EQ(info.scaleY, 1.0f);
  EXPECT_EQ(info.rotZ, 0.0f);
  EXPECT_EQ(info.rotResolution, 512.0f);
  EXPECT_EQ(info.blend, 1);
  EXPECT_EQ(info.addressMode, 0);
  EXPECT_EQ(info.priority, 4);
  EXPECT_EQ(info.imageWidth, 30);
  EXPECT_EQ(info.cellHeight, 20);
  EXPECT_EQ(info.textureWidth, 30);
  EXPECT_EQ(info.textureHeight, 20);
  EXPECT_STREQ(info.name, "");
  EXPECT_EQ(KivSpriteGetWidth(s), 30);
  EXPECT_EQ(KivSpriteGetHeight(s), 20);
  KivRect r;
  KivSpriteGetRect(s, &r);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(KivSpriteGetWidth(nullptr), 0);
  EXPECT_EQ(KivSpriteRelease(list_, s), 1);
  EXPECT_EQ(KivGetAllocCount(), allocs_);
  EXPECT_EQ(KivSpriteCreate(nullptr, 4, 4, 0), nullptr);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(KivSpriteCreate(list_, 0, 4, 0), nullptr);
  EXPECT_EQ(KivGetAllocCount(), allocs_);
}

TEST_F(SpriteTest, NodeKeysFromDepthAndPriority) {
  KivSprite* s = KivSpriteCreate(list_, 2, 2, 10);
  KivSpriteSetPos(s, 0, 0, 2.7f);
  EXPECT_EQ(Key(s), 12);
  // The depth is cut toward zero before it is added: -2.7 becomes -2 and 10 - 2 = 8. Cutting the
  // sum 7.3 instead would give 7.
  KivSpriteSetPos(s, 0, 0, -2.7f);
  EXPECT_EQ(Key(s), 8);
  KivSpriteMovePos(s, 1, 1, 5.0f);  // z = 2.3
  EXPECT_EQ(Key(s), 12);
  KivSpriteChangePriority(s, 7);
  EXPECT_EQ(Key(s), 7);  // depth not added
  KivSpriteRelease(list_, s);
}

TEST_F(SpriteTest, SetInfoDoesNotResortButTheNextSetPosDoes) {
  KivSprite* a = KivSpriteCreate(list_, 2, 2, 5);
  KivSprite* b = KivSpriteCreate(list_, 2, 2, 3);
  KivSpriteInfo info{};
  KivSpriteGetInfo(a, &info);
  // The node still holds key 5 after this, so a stays ahead of b with key 3. KivSpriteSetPos then
  // rebuilds the key as 1 + 0, which moves a behind b.
  info.priority = 1;
  std::strcpy(info.name, "renamed");
  // The texture size describes the real pixels, so KivSpriteSetInfo must ignore this value; it
  // reads back as 2 while the name is taken over.
  info.textureWidth = 999;
  ASSERT_EQ(KivSpriteSetInfo(a, &info), 1);
  EXPECT_EQ(Order(), (std::vector<KivSprite*>{a, b}));
  KivSpriteInfo back{};
  KivSpriteGetInfo(a, &back);
  EXPECT_STREQ(back.name, "renamed");
  EXPECT_EQ(back.textureWidth, 2);
  KivSpriteSetPos(a, 0, 0, 0);
  EXPECT_EQ(Order(), (std::vector<KivSprite*>{b, a}));
  KivSpriteRelease(list_, a);
  KivSpriteRelease(list_, b);
}

TEST_F(SpriteTest, GetInfoRefusesFillPatterns) {
  g_debugger.clear();
  KivDebuggerSetSink(Capture);
  KivSpriteInfo info;
  std::memset(&info, 0x11, sizeof info);
  // These values do not point at sprites, so the call has to reject them by value before reading
  // through them. The last one is the pattern at full 64-bit width.
  for (uintptr_t bad : {uintptr_t{0xCCCCCCCCu}, uintptr_t{0xDDDDDDDDu}, uintptr_t{0xEEEEEEEEu},
                        uintptr_t{0xDDDDDDDDDDDDDDDDull}}) {
    EXPECT_EQ(KivSpriteGetInfo(reinterpret_cast<KivSprite*>(bad), &info), 0);
  }
  // The sink is removed so that messages from later tests do not end up in g_debugger.
  KivDebuggerSetSink(nullptr);
  EXPECT_EQ(info.visible, 0x11111111);  // nothing written
}

TEST_F(SpriteTest, SheetCells) {
  struct Case {
    int32_t imageW, cellW, column, left;
  };
  const Case cases[] = {
      {100, 30, 0, 0}, {100, 30, 2, 60}, {100, 30, 3, 70}, {100, 30, 9, 70},
      {91, 30, 3, 60}, {90, 30, 3, 60},  {100, 30, -2, 0}, {100, 0, 3, 0},
  };
  KivSprite* s = KivSpriteCreate(list_, 100, 40, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageW << "/" << c.cellW << " column " << c.column);
    // Only the field changes; the texture stays 100 wide. The limit on the column therefore has to
    // come from imageWidth.
    s->imageWidth = c.imageW;
    KivSpriteSetOffsetRect(s, c.cellW, 20);
    // The column and row count in cells, so the cell size is set first. Column 2 of width 30
    // starts at 60, while column 3 would start at 90 and overrun 100, so it is held at 70. With
    // width 91 the expected left is 60, not 61, so the limit is not simply image width minus cell
    // width. Negative columns give 0.
    KivSpriteRectSetPos(s, c.column, 1);
    KivRect r;
    KivSpriteGetRect(s, &r);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.right, c.left + c.cellW);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 40);
  }
  KivSpriteRelease(list_, s);
}

TEST_F(SpriteTest, HitTests) {
  KivSprite* s = KivSpriteCreate(list_, 10, 10, 0);
  int32_t w = 0;
  uint32_t* px = KivSpriteLock(s, &w, nullptr);
  for (int i = 0; i < 100; ++i) px[i] = 0xFF102030u;
  px[3 * w + 4] = 0x00FFFFFFu;  // transparent pixel at (4, 3)
  KivSpriteUnlock(s);
  // The position is cut to whole pixels and the offset added, giving a top-left of (21, 30). The
  // sprite covers x 21 to 30 and y 30 to 39.
  KivSpriteSetPos(s, 20.9f, 30.2f, 0);
  KivSpriteSetOffsetPos(s, 1, 0);
  EXPECT_EQ(KivSpriteHit(s, 25, 33, 0), 0);  // hidden
  KivSpriteViewCtrl(s, 1);
  // With pixel 0 the box alone decides; with 1 the pixel under the point must also be opaque.
  // Screen (25, 33) maps to texture (25 - 21, 33 - 30) = (4, 3), the transparent one.
  struct Case {
    int32_t x, y, pixel, hit;
  };
  const Case cases[] = {
      {21, 30, 0, 1}, {20, 30, 0, 0}, {30, 39, 0, 1}, {31, 30, 0, 0}, {21, 40, 0, 0},
      {25, 33, 0, 1}, {25, 33, 1, 0}, {26, 33, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " pixel " << c.pixel);
    EXPECT_EQ(KivSpriteHit(s, c.x, c.y, c.pixel), c.hit);
  }
  KivSpriteRelease(list_, s);
}

TEST_F(SpriteTest, ForegroundTakesTheSmallestPriorityAndTheLaterNodeOnTies) {
  KivSprite* a = KivSpriteCreate(list_, 10, 10, 5);
  KivSprite* b = KivSpriteCreate(list_, 10, 10, 5);
  KivSprite* back = KivSpriteCreate(list_, 10, 10, 9);
  // All three lie at the same place, so only the keys and the list order can decide which is in
  // front.
  for (KivSprite* s : {a, b, back}) KivSpriteViewCtrl(s, 1);
  EXPECT_EQ(KivSpriteGetForeground(3, 3, 0), b);
  KivSpriteChangePriority(a, 2);
  EXPECT_EQ(KivSpriteGetForeground(3, 3, 0), a);
  EXPECT_EQ(KivSpriteGetForeground(30, 3, 0), nullptr);
  KivSprite* arr[4] = {a, nullptr, b, back};
  // Null entries are skipped and every slot is set to null. Success is 0 here, whereas
  // KivSpriteRelease returns 1.
  EXPECT_EQ(KivSpriteReleaseArray(list_, arr, 4), 0);
  for (KivSprite* s : arr) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(list_->head.next, nullptr);
  EXPECT_EQ(KivGetAllocCount(), allocs_);
}

TEST_F(SpriteTest, CopyScalesTheCellSize) {
  KivSprite* src = KivSpriteCreate(list_, 100, 50, 0);
  KivSpritePaint(src, nullptr, 0xFF336699u);
  KivSpriteSetPos(src, 7, 8, 0);
  // Both axes double, so the 100 x 50 cell becomes 200 x 100. The position is carried over
  // unscaled.
  KivRect s{0, 0, 100, 50}, d{0, 0, 200, 100};
  KivSprite* c = KivSpriteCopy(list_, src, &s, &d, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(KivSpriteGetWidth(c), 200);
  EXPECT_EQ(KivSpriteGetHeight(c), 100);
  EXPECT_EQ(c->posX, 7.0f);
  EXPECT_EQ(c->imageWidth, 200);
  int32_t w = 0, h = 0;
  uint32_t* px = KivSpriteLock(c, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(px[50 * 200 + 100], 0xFF336699u);  // a uniform picture stays uniform
  KivSpriteUnlock(c);
  KivSpriteRelease(list_, c);
  KivSpriteRelease(list_, src);
}

TEST_F(SpriteTest, PaintClipsToTheTexture) {
  KivSprite* s = KivSpriteCreate(list_, 4, 4, 0);
  // Clipping leaves columns 2 and 3 of row 0. Right and bottom are exclusive, so bottom 1 does not
  // touch row 1.
  KivRect r{2, -5, 99, 1};
  KivSpritePaint(s, &r, 0xFFFF0000u);
  uint32_t* px = KivSpriteLock(s, nullptr, nullptr);
  const std::vector<uint32_t> row0(px, px + 4);
  EXPECT_EQ(row0, (std::vector<uint32_t>{0, 0, 0xFFFF0000u, 0xFFFF0000u}));
  EXPECT_EQ(px[4 + 2], 0u);
  KivSpriteUnlock(s);
  KivSpriteRelease(list_, s);
}

TEST_F(SpriteTest, OptionsChangePixelsAndOptionZeroRestores) {
  KivSprite* s = KivSpriteCreate(list_, 8, 8, 0);
  uint32_t* px = KivSpriteLock(s, nullptr, nullptr);
  // The largest product, 63 * 0x030507 = 0xBE3CB9, stays below bit 24, so the alpha remains 0xFF.
  for (int i = 0; i < 64; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507);
  px[9] = 0x00123456u;
  const std::vector<uint32_t> original(px, px + 64);
  // The test goes on reading through px, so the options must change the pixels in place.
  KivSpriteUnlock(s);
  // Option 0 without a backup changes nothing.
  EXPECT_EQ(KivSpriteSetOption(s, 0), 1);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(std::vector<uint32_t>(px, px + 64), original);
  // Grey: every channel equal to (b + 3 r + 6 g) / 10, alpha kept.
  EXPECT_EQ(KivSpriteSetOption(s, 2), 1);
  for (int i = 0; i < 64; ++i) {
    const uint32_t o = original[i];
    // Pixel 1 is 0xFF030507: (7 + 3 * 3 + 6 * 5) / 10 = 4, which gives 0xFF040404. The transparent
    // pixel 9 is turned grey too.
    const uint32_t y = ((o & 0xFF) + 3 * ((o >> 16) & 0xFF) + 6 * ((o >> 8) & 0xFF)) / 10;
    EXPECT_EQ(px[i], (o & 0xFF000000u) | y * 0x010101u) << i;
  }
  // Negate on top: opaque pixels flip, the transparent one is left.
  const uint32_t grey0 = px[0], grey9 = px[9];
  EXPECT_EQ(KivSpriteSetOption(s, 4), 1);
  EXPECT_EQ(px[0], grey0 ^ 0xFFFFFFu);
  EXPECT_EQ(px[9], grey9);
  // Options accumulate; option 0 goes back to the picture before the first.
  for (int opt : {1, 3, 0x105, 0x805}) EXPECT_EQ(KivSpriteSetOption(s, opt), 1);
  EXPECT_NE(std::vector<uint32_t>(px, px + 64), original);
  EXPECT_EQ(KivSpriteSetOption(s, 0), 1);
  EXPECT_EQ(std::vector<uint32_t>(px, px + 64), original);
  // Restoring also drops the backup.
  EXPECT_EQ(s->backup.pixels, nullptr);
  KivSpriteRelease(list_, s);
  EXPECT_EQ(KivGetAllocCount(), allocs_);
}

TEST_F(SpriteTest, SettersAndNullHandles) {
  // Clearing the error first proves that the null call itself sets it.
  KivSetLastError(0);
  EXPECT_EQ(KivSpriteSetColor(nullptr, 1), 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(KivSpriteSetCenterOffset(nullptr, 1, 1), 0);
  EXPECT_EQ(KivSpriteLock(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(KivSpriteUnlock(nullptr), nullptr);
  KivSprite* s = KivSpriteCreate(list_, 4, 4, 0);
  KivSpriteSetCenterOffset(s, 3, -4);
  KivSpriteSetRotateEx(s, 1, 2, 3);
  KivSpriteSetRenderMode(s, 6);
  KivSpriteSetLayer(s, 42);
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  // The centre is stored with both signs flipped.
  EXPECT_EQ(info.centreX, -3);
  EXPECT_EQ(info.centreY, 4);
  EXPECT_EQ(info.rotY, 2.0f);
  EXPECT_EQ(info.blend, 6);
  EXPECT_EQ(info.layer, 42);
  EXPECT_EQ(KivSpriteSetFxEffect(s, 1, 1, 100, nullptr), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 1);
  EXPECT_EQ(KivSpriteSetFxEffect(s, 1, 1, 100, nullptr), 0);  // busy
  // A third argument of 0 stops the effect and is accepted even while one is running.
  EXPECT_EQ(KivSpriteSetFxEffect(s, 1, 0, 0, nullptr), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(s), 0);
  KivSpriteRelease(list_, s);
}

TEST(SpriteAspect, ConvertTypes) {
  // Monitor 1600 wide over a display rectangle of 1280 (factor 1.25), screen 1280 x 720.
  const KivRect monitor{0, 0, 1600, 900}, display{0, 0, 1280, 720};
  // Type 4 scales the distance from the screen centre: 740 is 100 right of 640, so x becomes 740 +
  // 25 = 765. The other types shift by half the size difference between monitor and display, on
  // both axes or on one.
  struct Case {
    int32_t type;
    float x, y, ex, ey;
  };
  const Case cases[] = {
      {4, 740, 400, 740.0f + 100 * 0.25f, 400.0f + 40 * 0.25f},
      {1, 700, 100, 700 + 160, 100 + 90},  // dx = 640 - 800 = -160; dy = 360 - 450 = -90
      {2, 600, 100, 600 - 160, 100},
      {3, 600, 100, 600, 100 + 90},
  };
  for (const Case& c : cases) {
    // The conversion only needs a bare record, so no render list is involved and the record is
    // freed directly.
    KivSprite* s = KivSpriteNewRecord(0);
    s->posX = c.x;
    s->posY = c.y;
    KivSpriteAspectConvert(s, c.type, monitor, display, 1280, 720);
    EXPECT_EQ(s->posX, c.ex) << c.type;
    EXPECT_EQ(s->posY, c.ey) << c.type;
    KivSpriteFreeRecord(s);
  }
}

}  // namespace
