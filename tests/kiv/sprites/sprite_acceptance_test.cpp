// Sprite copies with outside rectangles: a copy whose source rectangle is
// larger than the work area, or whose corners lie at the ends of the integer
// range, fails cleanly (no sprite, nothing allocated); an ordinary copy of a
// rectangle reaching past the picture reads only inside it. The aspect
// Sprites placed or offset at the ends of the integer range are drawn as off
// screen, plain, scaled or turned. The aspect
// correction of positions in a whole headless run, full screen on a fixed
// 1920 x 1200 desktop with the logical screen covering it (aspect mode 3).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "kiv.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_memory.h"
#include "platform/clock.h"
#include "support/support.h"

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

TEST(SpriteFarOffAcceptance, EndsOfTheIntegerRangeDrawNothing) {
  KivSoftDevice* dev = KivSoftDeviceCreate(16, 8);
  ASSERT_NE(dev, nullptr);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivSprite* s = KivSpriteCreate(list, 10, 10, 0);
  KivSpritePaint(s, nullptr, 0xFFFF0000u);
  KivSpriteViewCtrl(s, 1);
  struct Case {
    float x, y;
    int32_t ox, oy, rot;
    float scale;
  } cases[] = {
      {-2147483648.0f, 0, 0, 0, 0, 1}, {0, -2147483648.0f, 0, 0, 0, 1}, {-3e9f, -3e9f, 0, 0, 0, 1},
      {0, 0, INT32_MIN, 0, 0, 1},      {0, 0, 0, INT32_MIN, 0, 1},      {-2147483648.0f, 0, 0, 0, 100, 1},
      {0, 0, INT32_MIN, INT32_MIN, 0, 3}, {-3e9f, 0, 0, 0, INT32_MIN, 1}, {2147483520.0f, 2147483520.0f, 0, 0, 0, 1}, {0, 0, INT32_MAX, INT32_MAX, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.ox << " " << c.oy);
    const KivRect whole{0, 0, 10, 10};
    KivSpriteSetRect(s, &whole);
    KivSpriteSetPos(s, c.x, c.y, 0);
    KivSpriteSetOffsetPos(s, c.ox, c.oy);
    KivSpriteSetRotate(s, c.rot);
    KivSpriteSetScale(s, c.scale, c.scale);
    ASSERT_EQ(KivRenderFrame(), 1);
    for (uint32_t px : dev->frame.pixels) ASSERT_EQ(px, 0xFF000000u);
  }
  // Source corners at the ends of the range: the parts inside the picture.
  const struct {
    KivRect r;
    int32_t rot;
  } rects[] = {{{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0}, {{INT32_MIN, 0, 10, 10}, 0},
               {{0, INT32_MIN, 10, 10}, 50},                     {{INT32_MAX - 5, 0, INT32_MAX, 10}, 0}};
  KivSpriteSetPos(s, 3, 3, 0);
  KivSpriteSetOffsetPos(s, 0, 0);
  KivSpriteSetScale(s, 1, 1);
  for (const auto& c : rects) {
    KivSpriteSetRect(s, &c.r);
    KivSpriteSetRotate(s, c.rot);
    ASSERT_EQ(KivRenderFrame(), 1);
  }
  KivSpriteRelease(list, s);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

// Positions after KivSpriteConvertAspectPosition in full screen, per case.
struct AspectCase {
  int32_t type;
  float x, y, ex, ey;
};
// A 1280 x 720 screen covering 1920 x 1200 fills a rectangle 2133 x 1200
// (1280 + trunc(480 / 9) x 16 wide): sx = 1920 / 2133, sy = 1, cx = 640, cy = 360,
// dx = 640 - trunc(640 x sx) = 64, dy = 0.
const AspectCase kAspect[] = {
    {4, 1280, 0, (1280.0f - 640.0f) * (1920.0f / 2133.0f) + 640.0f, 0},
    {1, 1000, 100, 936, 100},
    {2, 100, 100, 164, 100},
    {3, 1000, 100, 1000, 100},
    {5, 1000, 100, 1000, 100},  // not a type: unchanged
};
std::vector<KivSprite*> g_aspectSprites;

int AspectTask(void*) {
  // Once the start-up switch to full screen has placed the logical screen.
  int32_t w = 0, h = 0;
  KivGetWindowSize(&w, &h);
  if (!g_aspectSprites.empty()) return 0;
  if (!KivCheckWindowMode() || w != 2133) {
    plat::SleepMs(2);  // the window thread carries the switch out meanwhile
    return 0;
  }
  for (const AspectCase& c : kAspect) {
    KivSprite* s = KivSpriteInfoCreate(nullptr, 10, 10, 0);
    s->posX = c.x;
    s->posY = c.y;
    EXPECT_EQ(KivSpriteConvertAspectPosition(s, c.type), 1);
    g_aspectSprites.push_back(s);
  }
  return 0;
}
int AspectStart() { return KivTaskCreate(AspectTask, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "asp") ? 1 : 0; }

TEST(SpriteAspectRun, CoverModeInFullScreenPullsPositionsIntoTheMonitor) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv frames("KIV_MAX_FRAMES", "400");
  plat::ClockSetManual(true, 1000);
  KivSetDesktopRect(1, 1920, 1200);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = AspectStart;
  p.aspectMode = 3;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  KivUninit();
  KivSetDesktopRect(0, 1280, 720);
  plat::ClockSetManual(false);
  ASSERT_EQ(g_aspectSprites.size(), std::size(kAspect));
  for (size_t i = 0; i < g_aspectSprites.size(); ++i) {
    EXPECT_FLOAT_EQ(g_aspectSprites[i]->posX, kAspect[i].ex) << "type " << kAspect[i].type;
    EXPECT_FLOAT_EQ(g_aspectSprites[i]->posY, kAspect[i].ey) << "type " << kAspect[i].type;
    KivSpriteFreeRecord(g_aspectSprites[i]);
  }
}

}  // namespace
