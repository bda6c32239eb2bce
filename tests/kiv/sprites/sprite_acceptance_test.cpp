// Sprite copies with outside rectangles: a copy whose source rectangle is
// larger than the work area, or whose corners lie at the ends of the integer
// range, fails cleanly (no sprite, nothing allocated); an ordinary copy of a
// rectangle reaching past the picture reads only inside it.
#include <gtest/gtest.h>

#include <climits>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_memory.h"

namespace {

TEST(SpriteCopyAcceptance, HugeOrWrappingRectanglesAreRefused) {
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* src = KivSpriteCreate(list, 8, 8, 0);
  ASSERT_NE(src, nullptr);
  KivSpritePaint(src, nullptr, 0xFF102030u);
  const int allocs = KivGetAllocCount();
  struct Case {
    KivRect s, d;
  } bad[] = {
      {{0, 0, INT32_MAX, INT32_MAX}, {0, 0, 8, 8}},          // 2^62 pixels
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 8, 8}},  // widths past 32 bits
      {{0, 0, 60000, 60000}, {0, 0, 8, 8}},                  // larger than the work area
      {{0, 0, 8, 8}, {INT32_MIN, 0, INT32_MAX, 8}},           // destination width past 32 bits
      {{0, 0, 8, 8}, {0, 0, 0, 8}},                          // empty destination
      {{8, 0, 0, 8}, {0, 0, 8, 8}},                          // inverted source
  };
  for (const Case& c : bad) {
    KivSetLastError(0);
    EXPECT_EQ(KivSpriteCopy(list, src, &c.s, &c.d, 1), nullptr)
        << c.s.left << "," << c.s.top << "," << c.s.right << "," << c.s.bottom;
    EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
    EXPECT_EQ(KivGetAllocCount(), allocs);
  }
  // A rectangle hanging over the picture's corner: outside pixels are 0.
  const KivRect s{4, 4, 12, 12}, d{0, 0, 8, 8};
  KivSprite* c = KivSpriteCopy(list, src, &s, &d, 1);
  ASSERT_NE(c, nullptr);
  int32_t w = 0, h = 0;
  const uint32_t* px = KivSpriteLock(c, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[0], 0xFF102030u);
  EXPECT_EQ(px[3 * w + 3], 0xFF102030u);
  EXPECT_EQ(px[3 * w + 4], 0u);
  EXPECT_EQ(px[7 * w + 7], 0u);
  KivSpriteUnlock(c);
  KivSpriteRelease(list, c);
  KivSpriteRelease(list, src);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
}

}  // namespace
