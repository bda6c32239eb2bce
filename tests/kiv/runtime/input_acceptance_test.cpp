// Mouse mapping both ways with hand-computed placements, and the cursor
// placement of positions no window can hold (a script may ask for any int):
// held far off, never an overflow.
#include <gtest/gtest.h>

#include <climits>

#include "kiv/runtime/input_internal.h"

namespace {

KivScreenGeometry Geo(bool full, int32_t ww, int32_t wh, KivRect aspect) {
  KivScreenGeometry g;
  g.fullScreen = full;
  g.windowW = ww;
  g.windowH = wh;
  g.aspect = aspect;
  return g;  // 1280 x 720 virtual
}

TEST(MouseAcceptance, PlacementsBothWays) {
  const struct {
    KivScreenGeometry g;
    int32_t cx, cy, x, y;  // client position -> virtual position
  } cases[] = {
      {Geo(false, 640, 360, {}), 320, 180, 640, 360},
      {Geo(false, 640, 360, {}), 639, 359, 1278, 718},
      {Geo(false, 640, 360, {}), 640, 360, -1, -1},          // x = 1280: at the width
      {Geo(false, 640, 360, {}), -1, -3, -2, -6},            // left of the window: negative
      {Geo(false, 640, 360, {}), -640, -360, -1280, -720},   // at -width: still a position
      {Geo(false, 640, 360, {}), -641, -361, -1, -1},        // below -width
      {Geo(true, 0, 0, {240, 0, 1680, 810}), 240, 0, 0, 0},  // pillar box on 1920 x 810
      {Geo(true, 0, 0, {240, 0, 1680, 810}), 960, 405, 640, 360},
      {Geo(true, 0, 0, {240, 0, 1680, 810}), 100, 10, -124, 8},
      {Geo(true, 0, 0, {-107, 0, 2026, 1200}), 0, 0, 64, 0},  // cover: the sides are cut
      {Geo(true, 0, 0, {0, 0, 0, 0}), 5, 5, -1, -1},          // no picture yet
      {Geo(false, 640, 360, {}), INT32_MAX, INT32_MIN, -1, -1},
  };
  for (const auto& c : cases) {
    int32_t x = 0, y = 0;
    KivMouseMap(c.g, c.cx, c.cy, &x, &y);
    EXPECT_EQ(x, c.x) << c.cx;
    EXPECT_EQ(y, c.y) << c.cy;
  }
  const struct {
    KivScreenGeometry g;
    int32_t x, y, cx, cy;  // virtual position -> client position
  } back[] = {
      {Geo(false, 640, 360, {}), 640, 360, 320, 180},
      {Geo(true, 0, 0, {240, 0, 1680, 810}), 640, 360, 960, 405},
      {Geo(false, 640, 360, {}), INT32_MAX, INT32_MIN, 1 << 30, -(1 << 30)},
      {Geo(true, 0, 0, {-107, 0, 2026, 1200}), INT32_MIN, INT32_MAX, -(1 << 30) - 107, 1 << 30},
      {Geo(false, 0, 0, {}), INT32_MAX, 5, 0, 0},  // a window without size
  };
  for (const auto& c : back) {
    int32_t cx = 0, cy = 0;
    KivMouseUnmap(c.g, c.x, c.y, &cx, &cy);
    EXPECT_EQ(cx, c.cx) << c.x;
    EXPECT_EQ(cy, c.cy) << c.y;
  }
}

}  // namespace
