// Pieces shared by the reference and the fast routines of the compositor.
#pragma once
#include <cstdint>

#include "ostrel/blend/blend.h"

namespace advblend {

// A straight rectangle during clipping; 64-bit so that no sum of 32-bit inputs overflows.
struct StraightRect {
  int64_t dx, dy, sx, sy, w, h;
};

// Clips in the fixed order: destination left/top, destination right/bottom, source
// left/top, source right/bottom. Returns true when something is left to draw; then
// every pixel of the rectangle lies inside both surfaces.
inline bool ClipStraight(const AdvBlitSurface& dst, const AdvBlitSurface& src, StraightRect& r) {
  if (r.dx < 0) { r.sx -= r.dx; r.w += r.dx; r.dx = 0; }
  if (r.dy < 0) { r.sy -= r.dy; r.h += r.dy; r.dy = 0; }
  if (r.dx + r.w > dst.width) r.w = dst.width - r.dx;
  if (r.dy + r.h > dst.height) r.h = dst.height - r.dy;
  if (r.sx < 0) { r.dx -= r.sx; r.w += r.sx; r.sx = 0; }
  if (r.sy < 0) { r.dy -= r.sy; r.h += r.sy; r.sy = 0; }
  if (r.sx + r.w > src.width) r.w = src.width - r.sx;
  if (r.sy + r.h > src.height) r.h = src.height - r.sy;
  return r.w > 0 && r.h > 0;
}

// The transformed box clipped to the destination: rows ys..ye-1, columns xs..xe-1.
struct BoxClip {
  int32_t xs, xe, ys, ye;
};
inline bool ClipBox(const AdvBlitSurface& dst, int32_t x0, int32_t y0, int32_t boxW, int32_t boxH,
                    BoxClip& c) {
  const int64_t xs = x0 > 0 ? x0 : 0;
  const int64_t ys = y0 > 0 ? y0 : 0;
  int64_t xe = static_cast<int64_t>(x0) + boxW;
  int64_t ye = static_cast<int64_t>(y0) + boxH;
  if (xe > dst.width) xe = dst.width;
  if (ye > dst.height) ye = dst.height;
  if (xs >= xe || ys >= ye) return false;
  c = {static_cast<int32_t>(xs), static_cast<int32_t>(xe), static_cast<int32_t>(ys),
       static_cast<int32_t>(ye)};
  return true;
}

inline uint32_t* Row(const AdvBlitSurface& s, int64_t y) {
  return s.pixels + y * static_cast<int64_t>(s.pitch);
}

// Grey luma of a colour, truncating.
constexpr int32_t Luma(int32_t r, int32_t g, int32_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Colour dodge and colour burn of one channel (s source, d destination).
constexpr int32_t DodgeChannel(int32_t s, int32_t d) {
  if (s == 255) return 255;
  const int32_t q = d * 256 / (255 - s);
  return q < 255 ? q : 255;
}
constexpr int32_t BurnChannel(int32_t s, int32_t d) {
  if (s == 0) return 0;
  return AdvClampByte(255 + ((d - 255) * 256) / s);
}

}  // namespace advblend

// The AVX2 build of the fast routines, [mode][k] flattened: 14 x 4 straight
// (k 0..3) and 14 x 8 transformed (k 4..11). Call only when the processor has AVX2.
const AdvBlitStraightFn* AdvBlitWideStraightTable();
const AdvBlitTransformedFn* AdvBlitWideTransformedTable();
