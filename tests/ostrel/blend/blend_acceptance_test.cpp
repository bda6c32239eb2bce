// Acceptance checks of the compositor against a second model written independently
// from the rules (set-up, walk, sampling, colour steps, mode formulas), plus the
// published example values, and hostile parameters with guard words around the
// destination. The model here shares no code with the compositor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ostrel/blend/blend.h"

namespace {

// ---- Independent model ------------------------------------------------------------

int64_t M255(int64_t x, int64_t y) {
  // Multiplies two bytes as fractions of 255 without dividing: 128 and 200 give t = 25600, and
  // 25600 + 100 + 128 shifted by 8 is 100. A factor of 255 leaves the other unchanged. The mask
  // matters for saturation or value settings outside 0 to 255, where it wraps the result into one
  // byte.
  const int64_t t = x * y;
  return ((t + (t >> 8) + 128) >> 8) & 255;
}
int64_t Clamp(int64_t x) { return x < 0 ? 0 : x > 255 ? 255 : x; }
// The weights add up to 256, so white stays 255 and byte inputs give a byte.
int64_t Lum(int64_t r, int64_t g, int64_t b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Changes c in place with truncating integers. 0xC86432 with hue -30 and saturation 254 has h =
// 20, V = 200, C = 149 and lo = 51; H = -10 then gives X = -24, and the result is 200, 27, 51.
void Hsv(int64_t c[3], int64_t hue, int64_t sat, int64_t val) {
  const int64_t R = c[0], G = c[1], B = c[2];
  const int64_t mx = std::max({R, G, B}), mn = std::min({R, G, B}), delta = mx - mn;
  int64_t h = 0;
  if (delta != 0) {
    if (mx == R) h = (G - B) * 60 / delta;
    else if (mx == G) h = (B - R) * 60 / delta + 120;
    else h = (R - G) * 60 / delta + 240;
    if (h < 0) h += 360;
  }
  // The remainder keeps its sign, so a negative hue can leave H below zero, and it is not wrapped.
  // From -1 to -59 it stays in sector 0 with a negative or zero X; from -60 down it takes the
  // final else.
  const int64_t H = (h + hue) % 360;
  const int64_t V = M255(mx, val);
  // A lowered value can make V smaller than the chroma, and the cap keeps lo from going negative.
  // 0xC86432 at value 128 has V = 100 and chroma 150, cut to 100, so lo is 0.
  const int64_t C = std::min(M255(delta, sat), V);
  const int64_t lo = V - C;
  if (C == 0) {
    c[0] = c[1] = c[2] = V;
    return;
  }
  const int64_t sector = H / 60, rest = H - 60 * sector, X = C * rest / 60;
  int64_t o[3];
  if (sector == 0) { o[0] = V; o[1] = lo + X; o[2] = lo; }
  else if (sector == 1) { o[0] = V - X; o[1] = V; o[2] = lo; }
  else if (sector == 2) { o[0] = lo; o[1] = V; o[2] = lo + X; }
  else if (sector == 3) { o[0] = lo; o[1] = V - X; o[2] = V; }
  else if (sector == 4) { o[0] = lo + X; o[1] = lo; o[2] = V; }
  else { o[0] = V; o[1] = lo; o[2] = V - X; }
  // Only a negative X pushes a component out of range: hue -70 on 0xC86432 at saturation 254 gives
  // 51 - 124, stored as 0.
  for (int i = 0; i < 3; ++i) c[i] = Clamp(o[i]);
}

// Gives the source term for modes worked out channel by channel. Pixel handles 0, 2, 3, 12 and 13
// itself and ModelBlit rejects modes outside 0 to 13, so default can only mean 11.
int64_t ChannelR(int mode, int64_t s, int64_t d) {
  switch (mode) {
    case 1: return s;
    case 4: return M255(s, d);
    case 5: return 255 - M255(255 - s, 255 - d);
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    // Source 255 is split off because the divisor would be 0. Source 128 on 100 gives 25600 / 127
    // = 201; 254 on 1 gives 256, capped to 255.
    case 8: return s == 255 ? 255 : std::min<int64_t>(d * 256 / (255 - s), 255);
    case 9: {
      if (d < 128) {
        const int64_t t = 2 * s * d;
        return (t + (t >> 8) + 128) >> 8;
      }
      const int64_t t = 2 * (255 - s) * (255 - d);
      return 255 - ((t + (t >> 8) + 128) >> 8);
    }
    // Source 0 is split off for the same reason. The quotient is zero or negative and truncates
    // toward zero: source 100 on 200 gives -14080 / 100 = -140, so 115.
    case 10: return s == 0 ? 0 : Clamp(255 + ((d - 255) * 256) / s);
    default: return Clamp(s + d - 255);  // 11
  }
}

struct Colour {
  int64_t tR, tG, tB, opacity;
  bool tinted, srcAlpha, grey, fill;
  int64_t hue, sat, val;
};

// One pixel: coverage, colour steps, write-back.
void Pixel(int mode, const Colour& c, uint32_t sp, uint32_t* dp) {
  const int64_t A = sp >> 24;
  const int64_t a = c.srcAlpha ? M255(A, c.opacity) : c.opacity;
  // Zero coverage leaves the destination word alone in every mode, even the replacing mode 0.
  // Source alpha 1 at opacity 1 rounds to 0 and so writes nothing.
  if (a == 0) return;
  int64_t s[3] = {(sp >> 16) & 255, (sp >> 8) & 255, sp & 255};
  // Fill replaces only the colour; with srcAlpha set, the source still decides the coverage. Fill
  // wins over grey, and both skip the Hsv step.
  if (c.fill) {
    s[0] = c.tR; s[1] = c.tG; s[2] = c.tB;
  } else if (c.grey) {
    const int64_t L = Lum(s[0], s[1], s[2]);
    s[0] = M255(L, c.tR); s[1] = M255(L, c.tG); s[2] = M255(L, c.tB);
  } else {
    // The hue test is for above zero, not for non-zero. A negative hue alone does nothing, but it
    // takes effect once saturation or value differs from 255: hue -30 leaves 0xC86432 as it is at
    // saturation 255 and gives 0xC81B33 at 254.
    if (c.hue > 0 || c.sat != 255 || c.val != 255) Hsv(s, c.hue, c.sat, c.val);
    if (c.tinted) { s[0] = M255(s[0], c.tR); s[1] = M255(s[1], c.tG); s[2] = M255(s[2], c.tB); }
  }
  const uint32_t dv = *dp;
  const int64_t d[3] = {(dv >> 16) & 255, (dv >> 8) & 255, dv & 255};
  const int64_t dA = dv >> 24;
  int64_t o[3], oA;
  if (mode == 0) {
    for (int i = 0; i < 3; ++i) o[i] = s[i];
    oA = a;
  } else if (mode == 2) {
    // Coverage does not scale the colour in modes 2 and 3. A source of alpha 1 still adds its full
    // 200 to a 50, while the alpha only goes from 16 to 17.
    for (int i = 0; i < 3; ++i) o[i] = std::min<int64_t>(d[i] + s[i], 255);
    oA = std::min<int64_t>(dA + a, 255);
  } else if (mode == 3) {
    for (int i = 0; i < 3; ++i) o[i] = std::max<int64_t>(d[i] - s[i], 0);
    oA = std::max<int64_t>(dA - a, 0);
  } else {
    int64_t r[3];
    if (mode == 12 || mode == 13) {
      // The choice is made once for the whole pixel, so channels of the two never mix. On equal
      // brightness both modes keep the destination: 0xFF000100 and 0xFF010000 both come to 0 after
      // the shift.
      const int64_t Ls = Lum(s[0], s[1], s[2]), Ld = Lum(d[0], d[1], d[2]);
      const bool src = mode == 12 ? Ls < Ld : Ls > Ld;
      for (int i = 0; i < 3; ++i) r[i] = src ? s[i] : d[i];
    } else {
      for (int i = 0; i < 3; ++i) r[i] = ChannelR(mode, s[i], d[i]);
    }
    // Only the destination is weighted; r goes in at full strength, hence the clamp. In mode 6,
    // black at alpha 128 on 200 gives r = 200 plus M255(200, 127) = 100, and 300 is stored as 255.
    for (int i = 0; i < 3; ++i) o[i] = Clamp(r[i] + M255(d[i], 255 - a));
    oA = Clamp(a + M255(dA, 255 - a));
  }
  *dp = static_cast<uint32_t>(oA << 24 | o[0] << 16 | o[1] << 8 | o[2]);
}

// A view into a vector: off skips the guard words before the picture, and pitch counts words, not
// bytes. The accessor checks no bounds, so callers clip first.
struct Surf {
  std::vector<uint32_t>* mem;
  int64_t off, w, h, pitch;
  uint32_t& at(int64_t x, int64_t y) const { return (*mem)[static_cast<size_t>(off + y * pitch + x)]; }
};

// Reflects with the border pixel repeated: for n = 5, -1 gives 0 and 5 gives 4. With n = 1 every
// index gives 0.
int64_t Mirror(int64_t c, int64_t n) {
  const int64_t m = c >= 0 ? c : -c - 1;
  const int64_t q = m / n, r = m % n;
  return (q % 2) ? n - 1 - r : r;
}

// Blends the four pixels around a 16.16 position. Inside, the fraction is cut to 8 bits; at the
// edge it is rounded, capped at 255, and the neighbours are mirrored. The fraction 0x80FF thus
// gives 128 inside but 129 at the edge, so the caller's choice of edge shows in the result.
uint32_t Bilinear(const Surf& s, int32_t u, int32_t v, bool edge) {
  const int64_t ui = u >> 16, vi = v >> 16;
  int64_t fx, fy, i0, i1, j0, j1;
  if (!edge) {
    fx = (u >> 8) & 255; fy = (v >> 8) & 255;
    i0 = ui; i1 = ui + 1; j0 = vi; j1 = vi + 1;
  } else {
    fx = std::min<int64_t>(((u & 0xFFFF) + 128) >> 8, 255);
    fy = std::min<int64_t>(((v & 0xFFFF) + 128) >> 8, 255);
    i0 = Mirror(ui, s.w); i1 = Mirror(ui + 1, s.w); j0 = Mirror(vi, s.h); j1 = Mirror(vi + 1, s.h);
  }
  // The last weight takes what truncation lost, so the four add up to 256 and a flat area keeps
  // its value. For fx = fy = 1 they are 254, 0, 0 and 2.
  const int64_t w00 = ((256 - fx) * (256 - fy)) >> 8, w10 = (fx * (256 - fy)) >> 8,
                w01 = ((256 - fx) * fy) >> 8, w11 = 256 - w00 - w10 - w01;
  const uint32_t p00 = s.at(i0, j0), p10 = s.at(i1, j0), p01 = s.at(i0, j1), p11 = s.at(i1, j1);
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const int64_t c = w00 * ((p00 >> sh) & 255) + w10 * ((p10 >> sh) & 255) +
                      w01 * ((p01 >> sh) & 255) + w11 * ((p11 >> sh) & 255);
    out |= static_cast<uint32_t>(c >> 8) << sh;
  }
  return out;
}

// The limits lie one beyond the int32 range because the casts truncate toward zero. NaN fails both
// comparisons, so it is rejected along with infinities before a cast that would be undefined.
bool FitsInt(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// The whole blit, set-up included, from the rules. dst and src may be the same Surf.
void ModelBlit(const Surf& dst, const Surf& src, int32_t dx, int32_t dy, const AdvBlitParams& p) {
  if (p.opacity == 0) return;
  // Zero means from srcX to the right border of the source, which for a negative srcX is wider
  // than the source itself. The 64-bit type keeps extreme positions from overflowing.
  const int64_t w = p.width ? p.width : src.w - p.srcX;
  const int64_t h = p.height ? p.height : src.h - p.srcY;
  const bool tinted = (p.tint & 0xFFFFFF) != 0xFFFFFF;
  // A flip alone is enough to leave the straight walk. That walk never looks at the bilinear flag.
  const bool straight = p.angle == 0.0f && p.scaleX == 1.0f && p.scaleY == 1.0f && !p.flipX && !p.flipY;
  // As unsigned, a negative mode becomes huge, so one comparison rejects both ends.
  if (static_cast<uint32_t>(p.mode) > 13) return;
  Colour c{tinted ? (p.tint >> 16) & 255 : 255, tinted ? (p.tint >> 8) & 255 : 255,
           tinted ? p.tint & 255 : 255, p.opacity, tinted, p.useSrcAlpha != 0, p.grey != 0,
           p.fill != 0, p.hue, p.saturation, p.value};
  if (straight) {
    int64_t X = dx, Y = dy, SX = p.srcX, SY = p.srcY, W = w, H = h;
    // Cutting the left side must advance the source by the same amount: X = -3, SX = 0, W = 10
    // become X = 0, SX = 3, W = 7.
    if (X < 0) { SX -= X; W += X; X = 0; }
    if (Y < 0) { SY -= Y; H += Y; Y = 0; }
    if (X + W > dst.w) W = dst.w - X;
    if (Y + H > dst.h) H = dst.h - Y;
    // X moves right by as much as W shrinks, so X + W stays the same and the destination clip
    // above still holds.
    if (SX < 0) { X -= SX; W += SX; SX = 0; }
    if (SY < 0) { Y -= SY; H += SY; SY = 0; }
    if (SX + W > src.w) W = src.w - SX;
    if (SY + H > src.h) H = src.h - SY;
    if (W <= 0 || H <= 0) return;
    // This is a rule of its own, not just a shortcut. It copies whole words and so keeps the
    // source alpha, while Pixel in mode 0 would write the opacity, 255, as alpha.
    const bool fastCopy = p.mode == 0 && tinted == false && !p.useSrcAlpha && p.opacity == 255 &&
                          !p.grey && !p.fill && p.hue == 0 && p.saturation == 255 && p.value == 255;
    for (int64_t j = 0; j < H; ++j) {
      if (fastCopy) {
        // The row is read completely before it is written, because source and destination may be
        // the same surface and overlap. Pixel, by contrast, goes left to right and may read words
        // it has just written.
        std::vector<uint32_t> row(static_cast<size_t>(W));
        for (int64_t i = 0; i < W; ++i) row[static_cast<size_t>(i)] = src.at(SX + i, SY + j);
        for (int64_t i = 0; i < W; ++i) dst.at(X + i, Y + j) = row[static_cast<size_t>(i)];
        continue;
      }
      for (int64_t i = 0; i < W; ++i) Pixel(p.mode, c, src.at(SX + i, SY + j), &dst.at(X + i, Y + j));
    }
    return;
  }
  // Transformed set-up, single precision.
  const float cs = static_cast<float>(std::cos(static_cast<double>(p.angle)));
  const float sn = static_cast<float>(std::sin(static_cast<double>(p.angle)));
  // A scale of 0 would divide by zero below. With 0.0001 the step is about 655 million, which
  // still fits an int32.
  const float sx = p.scaleX == 0.0f ? 0.0001f : p.scaleX;
  const float sy = p.scaleY == 0.0f ? 0.0001f : p.scaleY;
  // Source movement per destination pixel, from the inverse of the rotation and scale, in 16.16.
  // At scale 2 without rotation the first step is 32768, half a source pixel. The order of the
  // float operations counts, since results are compared word for word.
  const float steps[4] = {cs * (1.0f / sx) * 65536.0f, sn * (1.0f / sy) * -65536.0f,
                          sn * (1.0f / sx) * 65536.0f, cs * (1.0f / sy) * 65536.0f};
  for (float f : steps)
    if (!FitsInt(f)) return;  // not finite or too large: nothing drawn
  int32_t dudx = static_cast<int32_t>(steps[0]), dvdx = static_cast<int32_t>(steps[1]),
          dudy = static_cast<int32_t>(steps[2]), dvdy = static_cast<int32_t>(steps[3]);
  const float cx = p.centerX, cy = p.centerY, fw = static_cast<float>(w), fh = static_cast<float>(h);
  // The four corners relative to the centre point. Rotated and scaled, they give the bounding box
  // that the walk covers.
  const float px[4] = {-cx, fw - cx, fw - cx, -cx}, py[4] = {-cy, -cy, fh - cy, fh - cy};
  float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const float X = sx * px[i] * cs - sy * py[i] * sn;
    const float Y = sx * px[i] * sn + sy * py[i] * cs;
    if (!std::isfinite(X) || !std::isfinite(Y)) return;
    minX = std::min(minX, X); maxX = std::max(maxX, X);
    minY = std::min(minY, Y); maxY = std::max(maxY, Y);
  }
  const float Ox = static_cast<float>(dx) + cx, Oy = static_cast<float>(dy) + cy;
  const double fx0 = std::floor(static_cast<double>(Ox + minX)), fy0 = std::floor(static_cast<double>(Oy + minY));
  const double fx1 = std::ceil(static_cast<double>(Ox + maxX)), fy1 = std::ceil(static_cast<double>(Oy + maxY));
  if (!FitsInt(fx0) || !FitsInt(fy0) || !FitsInt(fx1) || !FitsInt(fy1)) return;
  const int64_t x0 = static_cast<int64_t>(fx0), y0 = static_cast<int64_t>(fy0);
  const int64_t bw = static_cast<int64_t>(fx1) - x0, bh = static_cast<int64_t>(fy1) - y0;
  if (!FitsInt(static_cast<double>(bw)) || !FitsInt(static_cast<double>(bh))) return;
  // Sampling starts at the centre of the box's first pixel. At scale 2, with no rotation and
  // everything else at 0, rx = 0.5 gives u = 0.25 and the next pixel 0.75, so both read source
  // column 0.
  const float rx = static_cast<float>(x0) + 0.5f - Ox, ry = static_cast<float>(y0) + 0.5f - Oy;
  float u = (ry * sn + rx * cs) * (1.0f / sx) + (cx + static_cast<float>(p.srcX));
  float v = (ry * cs - rx * sn) * (1.0f / sy) + (cy + static_cast<float>(p.srcY));
  // Mirrors the start inside the source rectangle and reverses the steps: for srcX = 0 and w = 10,
  // u = 0.5 becomes 9.5. Negating as unsigned avoids signed overflow for the smallest int32.
  if (p.flipX) {
    u = static_cast<float>(p.srcX + w) - (u - static_cast<float>(p.srcX));
    dudx = static_cast<int32_t>(0u - static_cast<uint32_t>(dudx));
    dudy = static_cast<int32_t>(0u - static_cast<uint32_t>(dudy));
  }
  if (p.flipY) {
    v = static_cast<float>(p.srcY + h) - (v - static_cast<float>(p.srcY));
    dvdx = static_cast<int32_t>(0u - static_cast<uint32_t>(dvdx));
    dvdy = static_cast<int32_t>(0u - static_cast<uint32_t>(dvdy));
  }
  if (!FitsInt(u * 65536.0f) || !FitsInt(v * 65536.0f)) return;
  const int32_t uStart = static_cast<int32_t>(u * 65536.0f), vStart = static_cast<int32_t>(v * 65536.0f);
  // Only the visible part of the box is walked, but ox and oy below count from the unclipped
  // corner, so clipping does not shift the sampling.
  const int64_t xs = std::max<int64_t>(x0, 0), xe = std::min<int64_t>(x0 + bw, dst.w);
  const int64_t ys = std::max<int64_t>(y0, 0), ye = std::min<int64_t>(y0 + bh, dst.h);
  for (int64_t y = ys; y < ye; ++y) {
    for (int64_t x = xs; x < xe; ++x) {
      const uint32_t ox = static_cast<uint32_t>(x - x0), oy = static_cast<uint32_t>(y - y0);
      // Unsigned arithmetic lets large products wrap modulo 2^32, where signed overflow would be
      // undefined.
      const int32_t uu = static_cast<int32_t>(static_cast<uint32_t>(uStart) + ox * static_cast<uint32_t>(dudx) +
                                              oy * static_cast<uint32_t>(dudy));
      const int32_t vv = static_cast<int32_t>(static_cast<uint32_t>(vStart) + ox * static_cast<uint32_t>(dvdx) +
                                              oy * static_cast<uint32_t>(dvdy));
      // The shift rounds down, so a position of -0.5 gives -1 and counts as outside; truncation
      // would give column 0.
      const int64_t ui = uu >> 16, vi = vv >> 16;
      uint32_t sp;
      if (!p.bilinear) {
        // The limit is the whole source, not the srcX and width rectangle. Box corners beyond that
        // rectangle still draw where the source has pixels.
        if (ui < 0 || ui >= src.w || vi < 0 || vi >= src.h) continue;
        sp = src.at(ui, vi);
      } else if (ui >= 0 && ui < src.w - 2 && vi >= 0 && vi < src.h - 2) {
        // For a source 5 wide, columns 0 to 2 use the inner rule and -1, 3 and 4 the edge rule.
        // Column 3 has a right neighbour but already rounds its fraction.
        sp = Bilinear(src, uu, vv, false);
      } else if (ui >= -1 && ui < src.w && vi >= -1 && vi < src.h) {
        sp = Bilinear(src, uu, vv, true);
      } else {
        continue;
      }
      Pixel(p.mode, c, sp, &dst.at(x, y));
    }
  }
}

// ---- Test fixtures --------------------------------------------------------------------

struct Rng {
  // Each test starts from a fixed seed, so a reported iteration can be repeated. One more or one
  // fewer draw changes the cases that follow.
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 32);
  }
  int In(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
  bool Pct(int p) { return In(0, 99) < p; }
};

constexpr int kGuard = 37;
constexpr uint32_t kGuardWord = 0xDEADBEEFu;

uint32_t RandPixel(Rng& r) {
  // Alpha 0, 1 and 255 each get a sixth of the pixels on purpose, because coverage rounding and
  // skipping change there.
  const int kind = r.In(0, 5);
  const uint32_t a = kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 255 : r.Next() >> 24;
  return a << 24 | (r.Next() & 0xFFFFFF);
}

// Runs the compositor (fast or reference) and the model on equal copies.
struct Case {
  int dw, dh, dpitch, sw, sh, spitch;
  bool same;
  int32_t dx, dy;
  AdvBlitParams p;
};

// Random pictures for a case: the destination inside guard words (also in the row
// padding), the source without. Half the sources come in runs of one alpha (0,
// 255 or any), as drawn pictures do, so whole vectors of transparent and
// opaque pixels occur.
void RandomPictures(const Case& k, Rng& r, std::vector<uint32_t>& dInit, std::vector<uint32_t>& sInit) {
  dInit.assign(static_cast<size_t>(2 * kGuard + k.dh * k.dpitch), kGuardWord);
  for (int y = 0; y < k.dh; ++y)
    for (int x = 0; x < k.dw; ++x) dInit[static_cast<size_t>(kGuard + y * k.dpitch + x)] = RandPixel(r);
  sInit.resize(static_cast<size_t>(k.sh * k.spitch));
  const bool runs = r.Pct(50);
  uint32_t alpha = 0;
  int left = 0;
  for (auto& w : sInit) {
    w = RandPixel(r);
    if (!runs) continue;
    // The count is tested before it is lowered, so a run is one longer than the number drawn: 1
    // gives two pixels, 24 gives 25.
    if (left-- <= 0) {
      left = r.In(1, 24);
      alpha = RandPixel(r) & 0xFF000000u;
    }
    w = (w & 0xFFFFFFu) | alpha;
  }
}

std::vector<uint32_t> RunBlit(const Case& k, const std::vector<uint32_t>& dInit, const std::vector<uint32_t>& sInit,
                          int path /*0 fast, 1 reference, 2 model, 3 fast with 128-bit vectors*/) {
  // Works on copies, so every path starts from the same words. When k.same is set, the source is
  // the destination surface and sInit goes unused.
  std::vector<uint32_t> d = dInit, s = sInit;
  const Surf ds{&d, kGuard, k.dw, k.dh, k.dpitch};
  const Surf ss = k.same ? ds : Surf{&s, 0, k.sw, k.sh, k.spitch};
  if (path == 2) {
    ModelBlit(ds, ss, k.dx, k.dy, k.p);
    return d;
  }
  // Both switches outlive the call, so the values they return are put back afterwards, in reverse
  // order.
  const bool was = AdvBlendUseReference(path == 1);
  const bool wide = AdvBlendUseWideVectors(path != 3);
  const AdvBlitSurface dsurf{d.data() + kGuard, k.dw, k.dh, k.dpitch};
  const AdvBlitSurface ssurf = k.same ? dsurf : AdvBlitSurface{s.data(), k.sw, k.sh, k.spitch};
  AdvBlendBlit(dsurf, ssurf, k.dx, k.dy, k.p);
  AdvBlendUseWideVectors(wide);
  AdvBlendUseReference(was);
  return d;
}

// True when no word outside the destination picture (guards, row padding) changed.
bool OutsideIntact(const Case& k, const std::vector<uint32_t>& init, const std::vector<uint32_t>& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t off = static_cast<int64_t>(i) - kGuard;
    // The sign is tested first because a negative remainder would pass as inside. With dw = 4 and
    // dpitch = 6, offset 10 has remainder 4 and is padding.
    const bool inside = off >= 0 && off < static_cast<int64_t>(k.dh) * k.dpitch && off % k.dpitch < k.dw;
    if (!inside && out[i] != init[i]) return false;
  }
  return true;
}

// ---- Tests ------------------------------------------------------------------------------

// Whole blits with random parameters: compositor (both paths) = independent model.
TEST(BlendAcceptance, WholeBlitsMatchIndependentModel) {
  Rng r{0xB1E17};
  // The fourth angle comes to about 1.5708, a quarter turn. Scale 0 reaches the 0.0001 substitute,
  // and -1.5 mirrors without a flip flag.
  const float kAngles[] = {0.0f, 0.3f, -1.1f, 16384 * 9.587378e-5f, 3.14159265f, 0.52359878f};
  const float kScales[] = {1.0f, 2.0f, 0.5f, 0.0f, -1.5f, 0.75f, 1.33f};
  int drew = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    Case k{};
    k.dw = r.In(1, 30); k.dh = r.In(1, 30); k.dpitch = k.dw + r.In(0, 3);
    k.sw = r.In(1, 25); k.sh = r.In(1, 25); k.spitch = k.sw + r.In(0, 2);
    k.same = r.Pct(10);
    if (k.same) { k.sw = k.dw; k.sh = k.dh; k.spitch = k.dpitch; }
    k.dx = r.In(-10, k.dw - 1); k.dy = r.In(-10, k.dh - 1);
    AdvBlitParams& p = k.p;
    p.mode = r.In(0, 13);
    p.srcX = r.In(-4, k.sw - 1); p.srcY = r.In(-4, k.sh - 1);
    p.width = r.Pct(30) ? 0 : r.In(1, 30);
    p.height = r.Pct(30) ? 0 : r.In(1, 30);
    if (r.Pct(60)) {
      p.angle = r.Pct(70) ? kAngles[r.In(0, 5)] : static_cast<float>(r.In(-70000, 70000)) / 10000.0f;
      p.scaleX = kScales[r.In(0, 6)];
      p.scaleY = r.Pct(50) ? p.scaleX : kScales[r.In(0, 6)];
      p.flipX = r.Pct(30); p.flipY = r.Pct(30);
      p.centerX = static_cast<float>(r.In(-8, 4 * k.sw)) / 4.0f;
      p.centerY = static_cast<float>(r.In(-8, 4 * k.sh)) / 4.0f;
    }
    p.tint = r.Pct(50) ? 0xFFFFFFu : r.Next() & 0xFFFFFFu;
    p.opacity = static_cast<uint8_t>(r.Pct(50) ? 255 : r.In(0, 255));
    p.useSrcAlpha = r.Pct(50); p.bilinear = r.Pct(50);
    p.grey = r.Pct(10); p.fill = r.Pct(8);
    if (r.Pct(30)) {
      p.hue = r.In(-400, 400);
      p.saturation = r.Pct(50) ? 255 : r.In(-300, 600);
      p.value = r.Pct(50) ? 255 : r.In(-300, 600);
    }
    std::vector<uint32_t> dInit, sInit;
    RandomPictures(k, r, dInit, sInit);
    const auto model = RunBlit(k, dInit, sInit, 2);
    const auto fast = RunBlit(k, dInit, sInit, 0);
    const auto ref = RunBlit(k, dInit, sInit, 1);
    // The reference is checked before the fast paths, so a fault shared by all is reported against
    // the reference first.
    ASSERT_EQ(ref, model) << "reference differs from the model, iteration " << iter << " mode " << p.mode;
    ASSERT_EQ(fast, model) << "fast differs from the model, iteration " << iter << " mode " << p.mode;
    ASSERT_EQ(RunBlit(k, dInit, sInit, 3), model) << "128-bit fast path, iteration " << iter;
    // Counts the blits that changed something. Without the minimum below, cases that draw nothing
    // could satisfy every comparison.
    if (model != dInit) ++drew;
  }
  EXPECT_GT(drew, 8000);
}

// The example values, each through a 1x1 blit of both paths.
TEST(BlendAcceptance, ExampleValues) {
  struct V {
    int mode, opacity;  // the coverage comes from the source alpha and the opacity
    uint32_t s, d, want;
  };
  // In the first mode 12 row with alpha 0x80, the brightness is 123 against 146, so the source
  // wins. Red becomes 200 + M255(100, 127) = 250 and alpha 128 + 32 = 160, giving 0xA0 and 0xFA in
  // front.
  const V kCases[] = {
      {1, 255, 0x80FFFFFFu, 0xFF000000u, 0xFFFFFFFFu},
      {1, 128, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu},
      {2, 255, 0x01C8C8C8u, 0x10323232u, 0x11FAFAFAu},
      {2, 255, 0x01000000u, 0x10323232u, 0x11323232u},
      {3, 255, 0xFF000000u, 0xFF405060u, 0x00405060u},
      {3, 255, 0xFF90FF10u, 0xFF405060u, 0x00000050u},
      {4, 255, 0xFF808080u, 0xFFC8C8C8u, 0xFF646464u},
      {4, 255, 0x80FFFFFFu, 0xFFC8C8C8u, 0xFFFFFFFFu},
      {5, 255, 0xFF646464u, 0xFF646464u, 0xFFA1A1A1u},
      {5, 255, 0x40646464u, 0xFF646464u, 0xFFECECECu},
      {6, 255, 0x80000000u, 0xFFC8C8C8u, 0xFFFFFFFFu},
      {7, 255, 0x80000000u, 0xFFC8C8C8u, 0xFF646464u},
      // dodge: (254,1) (254,0) (128,100) in R, G, B
      {8, 255, 0xFFFEFE80u, 0xFF010064u, 0xFFFF00C9u},
      {8, 255, 0xFFC8FF00u, 0xFF0A00C8u, 0xFF2EFFC8u},
      // overlay: (0,127) (255,127) (0,128); (128,128) (64,64) (200,100); (100,200) (255,255)
      {9, 255, 0xFF00FF00u, 0xFF7F7F80u, 0xFF00FE01u},
      {9, 255, 0xFF8040C8u, 0xFF804064u, 0xFF80209Du},
      {9, 255, 0xFF64FF00u, 0xFFC8FF00u, 0xFFBCFF00u},
      // burn: (100,200) (128,128) (1,254); (0,255) (255,77)
      {10, 255, 0xFF648001u, 0xFFC880FEu, 0xFF730100u},
      {10, 255, 0xFF00FF00u, 0xFFFF4D00u, 0xFF004D00u},
      // linear burn: (128,128) (64,64) (255,77)
      {11, 255, 0xFF8040FFu, 0xFF80404Du, 0xFF01004Du},
      {12, 255, 0xFF000100u, 0xFF010000u, 0xFF010000u},
      {13, 255, 0xFF000100u, 0xFF010000u, 0xFF010000u},
      {12, 255, 0xFF0000FFu, 0xFF030000u, 0xFF030000u},
      {13, 255, 0xFF0000FFu, 0xFF030000u, 0xFF0000FFu},
      {12, 255, 0x80C86428u, 0x406496FAu, 0xA0FAAFA5u},
      {13, 255, 0x80C86428u, 0x406496FAu, 0xA096E1FFu},
      {0, 1, 0x01FFFFFFu, 0x12345678u, 0x12345678u},
      {0, 255, 0x01ABCDEFu, 0x12345678u, 0x01ABCDEFu},
  };
  for (const V& c : kCases) {
    AdvBlitParams p;
    p.mode = c.mode;
    p.opacity = static_cast<uint8_t>(c.opacity);
    for (int path = 0; path < 2; ++path) {
      const bool was = AdvBlendUseReference(path == 1);
      uint32_t s = c.s, d = c.d;
      AdvBlendBlit({&d, 1, 1, 1}, {&s, 1, 1, 1}, 0, 0, p);
      AdvBlendUseReference(was);
      EXPECT_EQ(d, c.want) << std::hex << "mode " << std::dec << c.mode << " src " << std::hex << c.s
                           << " dst " << c.d << " path " << path;
    }
    // The model has to meet the fixed values as well; otherwise model and compositor could agree
    // on the same wrong result.
    std::vector<uint32_t> dm{c.d}, sm{c.s};
    ModelBlit({&dm, 0, 1, 1, 1}, {&sm, 0, 1, 1, 1}, 0, 0, p);
    EXPECT_EQ(dm[0], c.want) << "model, mode " << c.mode;
  }
}

// Hue/saturation/value examples through the compositor (opaque 1x1 copy).
TEST(BlendAcceptance, HsvExamples) {
  struct V {
    uint32_t rgb;
    int hue, sat, val;
    uint32_t want;
  };
  // Pure red at hue 30 gives X = 255 * 30 / 60 = 127, hence 0xFF7F00. The grey row has no chroma,
  // so hue is irrelevant and only V = M255(100, 200) = 78 remains.
  const V kCases[] = {
      {0xFF0000, 120, 255, 255, 0x00FF00}, {0xFF0000, 60, 255, 255, 0xFFFF00},
      {0xFF0000, 30, 255, 255, 0xFF7F00},  {0xFF0000, 300, 255, 255, 0xFF00FF},
      {0xC86432, 10, 255, 255, 0xC87D32},  {0xC86432, 0, 128, 255, 0xC8967D},
      {0xC86432, 0, 255, 128, 0x642100},   {0xC86432, -30, 254, 255, 0xC81B33},
      {0xC86432, -70, 254, 255, 0xC80033}, {0x0AC81E, 90, 255, 255, 0x0A56C8},
      {0x0000FF, 359, 255, 255, 0x0005FF}, {0x646464, 45, 255, 200, 0x4E4E4E},
      {0xC86432, -30, 255, 255, 0xC86432},
  };
  for (const V& c : kCases) {
    AdvBlitParams p;
    p.mode = 0;
    p.hue = c.hue;
    p.saturation = c.sat;
    p.value = c.val;
    for (int path = 0; path < 2; ++path) {
      const bool was = AdvBlendUseReference(path == 1);
      uint32_t s = 0xFF000000u | c.rgb, d = 0;
      AdvBlendBlit({&d, 1, 1, 1}, {&s, 1, 1, 1}, 0, 0, p);
      AdvBlendUseReference(was);
      EXPECT_EQ(d, 0xFF000000u | c.want) << std::hex << c.rgb << " hue " << std::dec << c.hue;
    }
  }
}

// Hostile parameters: huge or negative sizes and positions, non-finite angles and
// scales, scale 0. Nothing outside the destination picture changes, and both paths
// agree with each other and with the model.
TEST(BlendAcceptance, HostileParametersStayInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // NaN, infinities and tiny scales such as 1e-30 must end in a FitsInt or isfinite refusal, while
  // 0.0001 and 65536 still give steps that fit.
  const float kFloats[] = {0.0f, 1.0f, -1.0f, nan, inf, -inf, 1e-30f, 1e30f, -1e30f, 3e9f, 0.0001f, 65536.0f};
  const int32_t kInts[] = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 5, 70000, 0x7FFFFFF0, INT32_MAX};
  Rng r{99};
  for (int iter = 0; iter < 6000; ++iter) {
    Case k{};
    k.dw = r.In(1, 9); k.dh = r.In(1, 9); k.dpitch = k.dw + r.In(0, 2);
    k.sw = r.In(1, 9); k.sh = r.In(1, 9); k.spitch = k.sw + r.In(0, 2);
    k.same = r.Pct(15);
    if (k.same) { k.sw = k.dw; k.sh = k.dh; k.spitch = k.dpitch; }
    // Half the draws are small, so many cases still touch the tiny pictures instead of being
    // clipped away completely.
    auto anyInt = [&] { return r.Pct(50) ? kInts[r.In(0, 9)] : r.In(-12, 12); };
    auto anyFloat = [&] { return r.Pct(60) ? kFloats[r.In(0, 11)] : static_cast<float>(r.In(-3000, 3000)) / 300.0f; };
    k.dx = anyInt(); k.dy = anyInt();
    AdvBlitParams& p = k.p;
    p.srcX = anyInt(); p.srcY = anyInt(); p.width = anyInt(); p.height = anyInt();
    if (r.Pct(75)) {
      p.angle = anyFloat(); p.scaleX = anyFloat(); p.scaleY = anyFloat();
      p.centerX = anyFloat(); p.centerY = anyFloat();
      p.flipX = r.Pct(40); p.flipY = r.Pct(40);
    }
    // One case in ten may take a mode outside 0 to 13, which must leave the destination unchanged.
    p.mode = r.Pct(90) ? r.In(0, 13) : anyInt();
    p.opacity = static_cast<uint8_t>(r.Pct(60) ? 255 : r.In(0, 255));
    // All 32 bits are random here, although the model uses only the lower 24.
    p.tint = r.Next();
    p.useSrcAlpha = r.Pct(50); p.bilinear = r.Pct(50);
    p.grey = r.Pct(10); p.fill = r.Pct(10);
    if (r.Pct(30)) { p.hue = anyInt(); p.saturation = anyInt(); p.value = anyInt(); }
    std::vector<uint32_t> dInit, sInit;
    RandomPictures(k, r, dInit, sInit);
    const auto fast = RunBlit(k, dInit, sInit, 0);
    const auto ref = RunBlit(k, dInit, sInit, 1);
    // The bounds check comes first, so a stray write is reported as such and not as a mere
    // difference between paths.
    ASSERT_TRUE(OutsideIntact(k, dInit, fast)) << "fast, iteration " << iter;
    ASSERT_TRUE(OutsideIntact(k, dInit, ref)) << "reference, iteration " << iter;
    ASSERT_EQ(fast, ref) << "iteration " << iter;
    ASSERT_EQ(RunBlit(k, dInit, sInit, 3), ref) << "128-bit fast path, iteration " << iter;
    ASSERT_EQ(ref, RunBlit(k, dInit, sInit, 2)) << "model, iteration " << iter;
  }
}

}  // namespace
