// Matrices, target sizes, aspect rectangles, sprite geometry and the grid of
// the hardware back end.
#include "gpu_math.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "pixel_kernels.h"
#include "platform/log.h"

using plat::GfxBlend;
using plat::GfxBlendOp;
using plat::GfxFactor;
using plat::GfxStage;
using plat::GfxTVertex;
using plat::GfxVertex;

namespace {
constexpr float kPi = 3.14159265358979323846f;
}

KivMatrix KivMatIdentity() {
  KivMatrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Vectors are rows multiplied from the left (v * M, translation in the fourth row), so the product
// applies `a` first and `b` second. Swapping the arguments changes the order of the transforms.
KivMatrix KivMatMultiply(const KivMatrix& a, const KivMatrix& b) {
  KivMatrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

KivMatrix KivMatTranslation(float x, float y, float z) {
  KivMatrix m = KivMatIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

KivMatrix KivMatScaling(float x, float y, float z) {
  KivMatrix m{};
  m.m[0][0] = x;
  m.m[1][1] = y;
  m.m[2][2] = z;
  m.m[3][3] = 1.0f;
  return m;
}

KivMatrix KivMatRotationX(float a) {
  KivMatrix m = KivMatIdentity();
  float c = std::cos(a), s = std::sin(a);
  m.m[1][1] = c;
  m.m[1][2] = s;
  m.m[2][1] = -s;
  m.m[2][2] = c;
  return m;
}

KivMatrix KivMatRotationY(float a) {
  KivMatrix m = KivMatIdentity();
  float c = std::cos(a), s = std::sin(a);
  m.m[0][0] = c;
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  return m;
}

// A positive angle turns +x toward +y: at a quarter turn (1, 0) becomes (0, 1). The signs follow
// the row-vector layout; transposing them would reverse the turn.
KivMatrix KivMatRotationZ(float a) {
  KivMatrix m = KivMatIdentity();
  float c = std::cos(a), s = std::sin(a);
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

// Maps x in -w/2..w/2 and y in -h/2..h/2 to -1..1, and depth zn..zf to 0..1. The planes must
// differ, since zf - zn is a divisor.
KivMatrix KivMatOrthoLH(float w, float h, float zn, float zf) {
  KivMatrix m{};
  m.m[0][0] = 2.0f / w;
  m.m[1][1] = 2.0f / h;
  m.m[2][2] = 1.0f / (zf - zn);
  m.m[3][2] = zn / (zn - zf);
  m.m[3][3] = 1.0f;
  return m;
}

KivMatrix KivMatPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
  KivMatrix m{};
  float ys = 1.0f / std::tan(fovy / 2.0f);
  m.m[0][0] = ys / aspect;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  // Copies view depth into w, so the later divide by w shrinks distant points. Depth zn then gives
  // 0 and zf gives zf / zf = 1.
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

KivMatrix KivMatLookAtLH(const float eye[3], const float at[3], const float up[3]) {
  auto norm = [](float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector is left at zero rather than divided into NaN. This happens when `eye`
    // equals `at`, or when `up` is parallel to the view direction and the cross product vanishes.
    if (l > 0)
      for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  auto cross = [](const float a[3], const float b[3], float r[3]) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  norm(z);
  float x[3];
  cross(up, z, x);
  norm(x);
  float y[3];
  // Needs no normalising: z and x are already unit length and perpendicular.
  cross(z, x, y);
  KivMatrix m = KivMatIdentity();
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = x[i];
    m.m[i][1] = y[i];
    m.m[i][2] = z[i];
  }
  // The eye is projected on the new axes and negated, which moves it to the origin of view space.
  m.m[3][0] = -dot(x, eye);
  m.m[3][1] = -dot(y, eye);
  m.m[3][2] = -dot(z, eye);
  return m;
}

void KivMatApplyForTests(const KivMatrix& m, float x, float y, float z, float out[4]) {
  const float p[4] = {x, y, z, 1.0f};
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + p[3] * m.m[3][j];
}

// Smallest power of two not below v: 1280 gives 2048, 1024 stays 1024, and zero or negative gives
// 1. The stop at 1 << 30 keeps the shift from overflowing.
int32_t KivNextPow2(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

// One side serves both directions, so clip units cover equally many pixels in x and y and a
// rotated sprite keeps its shape. 1280 x 720 gives 1280, or 2048 with pow2.
int32_t KivD3DSceneTargetSide(int32_t w, int32_t h, bool pow2) {
  if (pow2) {
    w = KivNextPow2(w);
    h = KivNextPow2(h);
  }
  return w > h ? w : h;
}

int32_t KivD3DTempTargetSide(int32_t w, int32_t h) {
  int32_t side = w > h ? w : h;
  // The listed sizes mostly depart from plain rounding up: 1024 gives 2048 rather than itself,
  // 1920 gives 2560 and 2560 gives 3840. Unlisted sides take the next power of two, so 640 gives
  // 1024.
  switch (side) {
    case 800: return 1024;
    case 1024:
    case 1280:
    case 1440:
    case 1680: return 2048;
    case 1920:
    case 2048: return 2560;
    case 2560: return 3840;
    default: return KivNextPow2(side);
  }
}

// In a window the picture fills the client area and `mode` is ignored. In full screen, a false
// return (empty logical screen or unknown mode) leaves `out` untouched.
bool KivD3DAspectRect(bool windowed, int32_t winW, int32_t winH, int32_t mw, int32_t mh, int32_t w, int32_t h,
                      int32_t mode, KivRect* out) {
  if (windowed) {
    *out = KivRect{0, 0, winW, winH};
    return true;
  }
  if (w <= 0 || h <= 0) return false;
  int32_t g = std::gcd(w, h);
  int32_t rw = 0, rh = 0;
  switch (mode) {
    case 0: *out = KivRect{0, 0, mw, mh}; return true;
    // Unscaled and centred. A screen larger than the monitor gets negative left or top values and
    // hangs over the edges equally.
    case 2: {
      int32_t l = (mw - w) >> 1, t = (mh - h) >> 1;
      *out = KivRect{l, t, l + w, t + h};
      return true;
    }
    case 1:
    case 3: {
      // The ratio is taken in floating point before truncating toward zero.
      int32_t fitW_h = h + static_cast<int32_t>(static_cast<double>(mw - w) / (w / g) * (h / g));
      // Width when the height fills the monitor, as fitW_h is the height when the width does. For
      // 1280 x 720 (16:9) on 1920 x 1200, fitW_h is 720 + 640 / 16 * 9 = 1080 and fitH_w is 1280 +
      // 480 / 9 * 16 = 2133.
      int32_t fitH_w = w + static_cast<int32_t>(static_cast<double>(mh - h) / (h / g) * (w / g));
      // Mode 1 fits the whole picture inside the monitor, mode 3 covers the monitor and lets the
      // excess hang over. On 1920 x 1200, mode 1 gives 1920 x 1080 with top 60; mode 3 gives 2133
      // x 1200 with left -107.
      bool useFitH = mode == 1 ? fitW_h > mh : fitW_h < mh;
      if (useFitH) {
        rw = fitH_w;
        rh = mh;
      } else {
        rw = mw;
        rh = fitW_h;
      }
      int32_t l = (mw - rw) >> 1, t = (mh - rh) >> 1;
      *out = KivRect{l, t, l + rw, t + rh};
      return true;
    }
    default: plat::Log(plat::LogLevel::Info, "SetAspectRect : Invalid Prameter"); return false;
  }
}

void KivD3DPresentQuad(const KivRect& r, int32_t sw, int32_t sh, int32_t w, int32_t h, GfxTVertex q[4]) {
  // Texture coordinates select only the centred logical screen. For 1280 x 720 in a 1280 target, v
  // runs from 280 / 1280 = 0.21875 to 0.78125.
  float lu = static_cast<float>((sw - w) / 2) / static_cast<float>(sw);
  float tv = static_cast<float>((sh - h) / 2) / static_cast<float>(sh);
  float ru = lu + static_cast<float>(w) / static_cast<float>(sw);
  float bv = tv + static_cast<float>(h) / static_cast<float>(sh);
  // With pixel centres at whole coordinates, as in Direct3D 9, the half-pixel shift puts texel
  // centres on pixel centres in an unscaled copy.
  float L = static_cast<float>(r.left) - 0.5f, T = static_cast<float>(r.top) - 0.5f;
  float R = static_cast<float>(r.right) - 0.5f, B = static_cast<float>(r.bottom) - 0.5f;
  q[0] = GfxTVertex{L, T, 0, 1, 0xFFFFFFFFu, lu, tv};
  q[1] = GfxTVertex{R, T, 0, 1, 0xFFFFFFFFu, ru, tv};
  q[2] = GfxTVertex{R, B, 0, 1, 0xFFFFFFFFu, ru, bv};
  q[3] = GfxTVertex{L, B, 0, 1, 0xFFFFFFFFu, lu, bv};
}

// A one-to-one present always takes point sampling, which keeps it sharp. When scaling, filters 2
// and 3 both give linear, while 0 and 1 keep whatever `current` holds.
int32_t KivD3DPresentSamplerFilter(int32_t winW, int32_t winH, int32_t w, int32_t h, int32_t presentFilter,
                                   int32_t current) {
  if (winW == w && winH == h) return 1;
  if (presentFilter > 1) return 2;
  return current;
}

GfxBlend KivD3DBlendState(int32_t mode, GfxStage* stage) {
  if (stage) *stage = GfxStage::Modulate;
  GfxBlend b;  // mode 1: add, source alpha, inverse source alpha
  switch (mode) {
    case 2: b.dst = GfxFactor::One; break;
    case 3:
    // Multiplies the target by the source colour; mode 4 below multiplies the target by itself.
    case 5: b.src = GfxFactor::Zero, b.dst = GfxFactor::SrcColour; break;
    case 4: b.src = GfxFactor::Zero, b.dst = GfxFactor::DestColour; break;
    // Screen blend, source * (1 - target) + target: 0.5 over 0.5 gives 0.75, so the sum does not
    // pass 1.
    case 6: b.src = GfxFactor::InvDestColour, b.dst = GfxFactor::One; break;
    case 7: b.op = GfxBlendOp::Min, b.src = GfxFactor::One, b.dst = GfxFactor::One; break;
    case 8: b.op = GfxBlendOp::Max, b.src = GfxFactor::One, b.dst = GfxFactor::One; break;
    case 9: b.src = GfxFactor::One, b.dst = GfxFactor::One; break;
    // Target minus source, without weighting by alpha.
    case 10: b.op = GfxBlendOp::RevSubtract, b.src = GfxFactor::One, b.dst = GfxFactor::One; break;
    case 11:
      b.enable = false;
      if (stage) *stage = GfxStage::SelectTexture;
      break;
    // Unknown modes, 0 included, draw like mode 1.
    default: break;
  }
  return b;
}

void KivD3DSpriteGeometry(KivSpriteDrawParams* p, int32_t sw, int32_t sh, int32_t w, int32_t h, int32_t tw,
                          int32_t th, GfxVertex q[4], KivMatrix* world) {
  const float SW = static_cast<float>(sw), SH = static_cast<float>(sh);
  const int32_t rw = p->src.right - p->src.left, rh = p->src.bottom - p->src.top;
  // Clip space is 2 units wide, so half a cell's width is rw / SW: 64 pixels in a 1280 target give
  // 0.05.
  const float hw = static_cast<float>(rw) / SW, hh = static_cast<float>(rh) / SH;
  const float u0 = static_cast<float>(p->src.left) / static_cast<float>(tw);
  const float v0 = static_cast<float>(p->src.top) / static_cast<float>(th);
  const float u1 = u0 + static_cast<float>(rw) / static_cast<float>(tw);
  const float v1 = v0 + static_cast<float>(rh) / static_cast<float>(th);
  q[0] = GfxVertex{-hw, hh, 0, p->colour, u0, v0};
  q[1] = GfxVertex{hw, hh, 0, p->colour, u1, v0};
  // Corners run in strip order (top left, top right, bottom left, bottom right), unlike the
  // present quad, which goes round the outline.
  q[2] = GfxVertex{-hw, -hh, 0, p->colour, u0, v1};
  q[3] = GfxVertex{hw, -hh, 0, p->colour, u1, v1};

  // This changes the caller's record, so drawing twice from one record without refilling it moves
  // the second sprite by another half pixel.
  p->x -= 0.5f;
  p->y -= 0.5f;
  // Clip position of the cell's centre, with sw - w adding the margin left of the logical screen.
  // A 64 x 64 cell at (0, 0) on 1280 x 720 in a 1280 target gives tx = 63 / 1280 - 1 and ty = 1 -
  // 623 / 1280.
  const float tx = (2.0f * p->x + static_cast<float>(rw) + static_cast<float>(sw - w)) / SW - 1.0f;
  const float ty = -((2.0f * p->y + static_cast<float>(rh) + static_cast<float>(sh - h)) / SH - 1.0f);

  // Angle steps in a full turn; any value but 360 or 512 counts as 512. A quarter turn is thus 90
  // or 128 steps. Shear below always uses 512, so a shear of 64 is 45 degrees, slope 1.
  const float res = (p->rotResolution == 512.0f || p->rotResolution == 360.0f) ? p->rotResolution : 512.0f;
  const float turn = 2.0f * kPi / res;
  KivMatrix k = KivMatIdentity();
  k.m[0][1] = std::tan(2.0f * kPi * p->shearY / 512.0f);
  k.m[1][0] = std::tan(2.0f * kPi * p->shearX / 512.0f);

  // The centre offset comes first, so scaling and rotation act about the shifted origin. The
  // screen position comes last, so neither of them moves it.
  KivMatrix m = KivMatTranslation(static_cast<float>(p->centreX) / SW, -static_cast<float>(p->centreY) / SH, 0);
  m = KivMatMultiply(m, KivMatScaling(p->scaleX, p->scaleY, 1.0f));
  m = KivMatMultiply(m, KivMatRotationX(p->rotX * turn));
  m = KivMatMultiply(m, KivMatRotationY(p->rotY * turn));
  m = KivMatMultiply(m, KivMatRotationZ(p->rotZ * turn));
  m = KivMatMultiply(m, k);
  m = KivMatMultiply(m, KivMatTranslation(tx, ty, 0));
  *world = m;
}

bool KivCameraIsDefault(const KivCamera& c) {
  static const KivCamera kDefault;
  // Compares bits, not values: a zero of the other sign already counts as a changed camera.
  return std::memcmp(&c, &kDefault, sizeof c) == 0;
}

KivMatrix KivCameraView(const KivCamera& c) { return KivMatLookAtLH(c.eye, c.at, c.up); }

// `camera` is a finished view matrix, as KivCameraView returns; null selects the default camera's
// view, which is built once.
KivMatrix KivD3DViewProjection(bool perspective, const KivMatrix* camera) {
  static const KivMatrix kDefaultView = KivCameraView(KivCamera{});
  const KivMatrix& view = camera ? *camera : kDefaultView;
  KivMatrix proj = perspective
                       ? KivMatMultiply(KivMatPerspectiveFovLH(kPi / 2.0f, 1.0f, 0.1f, 1000.0f),
                                        KivMatScaling(5.0f, 5.0f, 1.0f))
                       : KivMatOrthoLH(2.0f, 2.0f, 1.0f, 1000.0f);
  return KivMatMultiply(view, proj);
}

bool KivFxGridInit(KivFxGrid* g, int32_t sw, int32_t sh) {
  if (sw < 1 || sh < 1) return false;
  // Cells are about 16 pixels, and the extra 2 guarantee at least one cell on the smallest screen.
  // 1280 x 720 gives 82 columns and 47 rows.
  g->columns = sw / 16 + 2;
  g->rows = (sh >> 4) + 2;
  const int32_t C = g->columns, R = g->rows;
  g->vertices.assign(static_cast<size_t>(C) * R, GfxVertex{});
  g->indices.clear();
  g->indices.reserve(static_cast<size_t>(C - 1) * (R - 1) * 6);
  for (int32_t i = 0; i + 1 < R; ++i)
    for (int32_t j = 0; j + 1 < C; ++j) {
      uint32_t k = static_cast<uint32_t>(i * C + j), c = static_cast<uint32_t>(C);
      // Two triangles per cell, sharing the diagonal from top right to bottom left. The indices
      // depend only on the grid size, so KivFxGridBuild rewrites just the vertices.
      for (uint32_t v : {k + 1, k + c + 1, k + c, k + 1, k + c, k}) g->indices.push_back(v);
    }
  KivFxGridBuild(g, 0.0f, 0.0f, 0.0f);
  return true;
}

// `a` is the phase as a fraction of the sine table, `b` and `c` the sideways and vertical
// strengths; with both strengths 0 the grid is regular. KivFxGridInit must have sized the vertices
// first.
void KivFxGridBuild(KivFxGrid* g, float a, float b, float c) {
  const int32_t C = g->columns, R = g->rows;
  if (C < 2 || R < 2) return;
  const int32_t s = static_cast<int32_t>(511.0f * a);
  // Table steps that spread about one wave over the rows and over the columns: 47 rows give 10, 82
  // columns give 6.
  const int32_t f = 511 / R, gg = 511 / C;
  const float* sine = KivSineTable;
  for (int32_t i = 0; i < R; ++i)
    for (int32_t j = 0; j < C; ++j) {
      GfxVertex& v = g->vertices[static_cast<size_t>(i) * C + j];
      // Indices may be negative for a negative offset: wrap into 0..511.
      int64_t ix = (static_cast<int64_t>(s) + static_cast<int64_t>(i + 1) * f) & 511;
      int64_t iy = (static_cast<int64_t>(s) + (static_cast<int64_t>(i) * C + j + 1) * gg) & 511;
      // ix depends on the row alone, so a whole row slides sideways together, while iy also
      // changes along the row and makes it ripple vertically.
      v.x = 2.0f * static_cast<float>(j) / static_cast<float>(C - 1) - 1.0f + 0.1f * b * sine[ix];
      v.y = 1.0f - 2.0f * static_cast<float>(i) / static_cast<float>(R - 1) + 0.1f * c * sine[iy];
      v.z = 0;
      v.colour = 0xFFFFFFFFu;
      // Texture coordinates ignore the waves; the picture bends because only the positions move.
      v.u = (static_cast<float>(j) + 0.005f) / static_cast<float>(C - 1);
      v.v = (static_cast<float>(i) + 0.005f) / static_cast<float>(R - 1);
    }
}
