// Window modes, pure parts: the aspect placement, the aspect-keeping drag,
// the client height, size clamps, the centred position, the minimum window
// size and the fixed desktop.
#include <gtest/gtest.h>

#include "kiv.h"
#include "kiv/runtime/window_internal.h"

namespace {

// Feeds fixed numbers to the window geometry functions and compares exact integers, so the
// direction of rounding is part of what is checked. The placement, sizing and clamp tests loop
// over tables of inputs and wanted results, mostly for a 1280 x 720 virtual screen. The desktop
// test sets a fixed desktop that outlives its own calls, and so has to switch it off again at the
// end. The last test makes its queries without calling KivInit first.
TEST(AspectPlacement, EachModeOnCommonDisplays) {
  struct Case {
    int32_t mw, mh, mode;
    KivRect r;
  } cases[] = {
      {1920, 1080, 0, {0, 0, 1920, 1080}},
      {1920, 1200, 0, {0, 0, 1920, 1200}},
      {1920, 1080, 1, {0, 0, 1920, 1080}},
      {1920, 1200, 1, {0, 60, 1920, 1140}},      // bars top and bottom
      {2560, 1080, 1, {320, 0, 2240, 1080}},     // bars left and right
      {1920, 1080, 2, {320, 180, 1600, 900}},
      {1024, 600, 2, {-128, -60, 1152, 660}},
      {1920, 1200, 3, {-107, 0, 2026, 1200}},    // cover: the sides are cut
      {2560, 1080, 3, {0, -180, 2560, 1260}},
      {1280, 720, 3, {0, 0, 1280, 720}},
  };
  // In mode 3 on 1920 x 1200 the width becomes 1200 * 1280 / 720 = 2133, and half of 1920 - 2133
  // rounds down to -107, which puts the right side at 2026.
  for (const Case& c : cases) {
    KivRect r{};
    ASSERT_TRUE(KivAspectPlacement(c.mw, c.mh, 1280, 720, c.mode, &r)) << c.mode;
    EXPECT_EQ(r.left, c.r.left) << c.mw << "x" << c.mh << " mode " << c.mode;
    EXPECT_EQ(r.top, c.r.top) << c.mw << "x" << c.mh << " mode " << c.mode;
    EXPECT_EQ(r.right, c.r.right) << c.mw << "x" << c.mh << " mode " << c.mode;
    EXPECT_EQ(r.bottom, c.r.bottom) << c.mw << "x" << c.mh << " mode " << c.mode;
  }
  // A mode outside 0 to 3 is refused, and the caller's rectangle must keep its old values.
  KivRect keep{1, 2, 3, 4};
  EXPECT_FALSE(KivAspectPlacement(1920, 1080, 1280, 720, 4, &keep));
  EXPECT_EQ(keep.right, 3);
}

TEST(WindowSizing, EveryEdgeKeepsTheVirtualAspect) {
  // The borders add 16 to the width and 39 to the height; they come off before the aspect is
  // applied and go back on after.
  const KivFrameSize f{8, 31, 8, 8};  // left, caption + top, right, bottom
  struct Case {
    const char* what;
    int32_t edge;
    KivRect drag, want;
  } cases[] = {
      // Width 1016 -> client 1000 -> height 562 -> window 601.
      {"right", kKivEdgeRight, {0, 0, 1016, 500}, {0, 0, 1016, 601}},
      {"left", kKivEdgeLeft, {100, 0, 1116, 500}, {100, 0, 1116, 601}},
      // Height 400 -> client 361 -> width 641 -> window 657.
      {"bottom", kKivEdgeBottom, {0, 0, 800, 400}, {0, 0, 657, 400}},
      {"top", kKivEdgeTop, {0, 50, 800, 450}, {0, 50, 657, 450}},
      // r > d (a tall drag): the width follows the height (861 -> 1530 + 16).
      {"bottom-right tall", kKivEdgeBottomRight, {0, 0, 1000, 900}, {0, 0, 1546, 900}},
      {"top-right tall", kKivEdgeTopRight, {0, 0, 1000, 900}, {0, 0, 1546, 900}},
      {"top-left tall", kKivEdgeTopLeft, {0, 0, 1000, 900}, {-546, 0, 1000, 900}},
      {"bottom-left tall", kKivEdgeBottomLeft, {0, 0, 1000, 900}, {-546, 0, 1000, 900}},
      // r < d (a wide drag): the height follows the width (1984 -> 1116 + 39).
      {"bottom-right wide", kKivEdgeBottomRight, {0, 0, 2000, 900}, {0, 0, 2000, 1155}},
      {"bottom-left wide", kKivEdgeBottomLeft, {0, 0, 2000, 900}, {0, 0, 2000, 1155}},
      {"top-left wide", kKivEdgeTopLeft, {0, 0, 2000, 900}, {0, -255, 2000, 900}},
      {"top-right wide", kKivEdgeTopRight, {0, 0, 2000, 900}, {0, -255, 2000, 900}},
      // r = d: the bottom-right corner leaves the drag as it is.
      {"bottom-right equal", kKivEdgeBottomRight, {0, 0, 1600, 900}, {0, 0, 1600, 900}},
  };
  for (const Case& c : cases) {
    // The rectangle is both input and output, hence the copy. The side opposite the dragged edge
    // stays put: top-left wide keeps bottom 900 and moves top to 900 - 1155 = -255. The corner
    // rows fit a tall or wide choice made on the whole window, borders included: 1600 x 900 counts
    // as equal although its client is 1584 x 861.
    KivRect r = c.drag;
    KivWindowSizingRect(c.edge, f, 1280, 720, &r);
    EXPECT_EQ(r.left, c.want.left) << c.what;
    EXPECT_EQ(r.top, c.want.top) << c.what;
    EXPECT_EQ(r.right, c.want.right) << c.what;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
  }
}

TEST(WindowSize, HeightFollowsWidthAndAbsurdSizesAreClamped) {
  EXPECT_EQ(KivWindowHeightFor(960, 1280, 720), 540);
  EXPECT_EQ(KivWindowHeightFor(1001, 1280, 720), 563);  // 563.06 truncated
  EXPECT_EQ(KivWindowHeightFor(640, 640, 480), 480);
  struct Case {
    int32_t w, h, ww, wh;
    bool ok;
  } cases[] = {{1280, 720, 1280, 720, true},   {0, 720, 1280, 720, false},     {-5, -5, 1280, 720, false},
               {100000, 300, 1280, 300, false}, {16384, 16384, 16384, 16384, true}, {1, 1, 1, 1, true}};
  // Each axis is judged alone, and a bad one takes the fallback, not the nearest limit: 100000 x
  // 300 becomes 1280 x 300. False reports that something was replaced.
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h;
    EXPECT_EQ(KivWindowClampSize(&w, &h, 1280, 720), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.ww);
    EXPECT_EQ(h, c.wh);
  }
}

TEST(Desktop, FixedDesktopAnswersEveryQueryAndCentresByArithmeticShift) {
  KivSetDesktopRect(1, 800, 600);
  EXPECT_EQ(KivIsDesktopRectFix(), 1);
  KivRect r{};
  EXPECT_EQ(KivGetDesktopRect(&r), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);
  int32_t out[2] = {};
  EXPECT_EQ(KivWindowGetPosCenter(out, 640, 480), 1);
  EXPECT_EQ(out[0], 80);
  EXPECT_EQ(out[1], 60);
  // A window larger than the desktop gets a negative position. The shift rounds down where a
  // division by two would round towards zero and give -240 and -60.
  EXPECT_EQ(KivWindowGetPosCenter(out, 1281, 721), 1);
  EXPECT_EQ(out[0], -241);  // -481 >> 1
  EXPECT_EQ(out[1], -61);   // -121 >> 1
  EXPECT_EQ(KivWindowGetPosCenter(nullptr, 1, 1), 0);
  KivRect mon{};
  KivGetMonitorRect(5, 5, &mon);
  EXPECT_EQ(mon.right - mon.left, 800);
  EXPECT_EQ(mon.bottom - mon.top, 600);
  // The default position is worked out from the desktop in force, so the fixed one must be set
  // before this call: (800 - 1280) >> 1 = -240.
  KivSystemParameters p;
  KivDefaultCreate(&p);
  EXPECT_EQ(p.windowX, (800 - 1280) >> 1);
  // Zero as the first argument ends the fixed desktop; otherwise later tests in the same process
  // would still run with it.
  KivSetDesktopRect(0, 1280, 720);
  EXPECT_EQ(KivIsDesktopRectFix(), 0);
}

TEST(WindowQueries, WithoutACoreRecord) {
  int32_t w = 0, h = 0;
  // The height is the return value, while the width comes back through the pointer.
  EXPECT_EQ(GetMinWindowSize(&w, &h), 180);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(KivGetWindowSize(nullptr, nullptr), 0);
  EXPECT_EQ(KivGetWindowSize(&w, &h), 0);
  EXPECT_EQ(KivWindowChangeMode(1), 0);
  EXPECT_EQ(KivChangeWindowSize(960, 540), 0);
  EXPECT_EQ(KivChangeAspectMode(2), 0);
}

}  // namespace
