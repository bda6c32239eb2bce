// Per-pixel formulas shared by the plain and SIMD forms of the pixel kernels and
// GE transforms: the plain forms are loops over these, and the SIMD forms use
// them for the pixels that do not fill a vector. They have internal linkage, so
// each translation unit keeps its own copy (compiled for its own instruction set).
#pragma once

#include <cstdint>

namespace kivpix {

static inline int Ch(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFF); }
static inline uint32_t Clamp255(int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Alpha from a mask byte m at level L with hi = min(L + 31, 255).
static inline uint32_t LumaAlpha(int m, int L, int hi) {
  return m < L ? 255u : (m < hi ? static_cast<uint32_t>((hi - m) * 8) : 0u);
}

// Grey (table null) or table tone of one pixel; alpha kept.
static inline uint32_t Tone(uint32_t p, const uint32_t* table) {
  uint32_t y = static_cast<uint32_t>(Ch(p, 0) + 3 * Ch(p, 2) + 6 * Ch(p, 1)) / 10;
  if (!table) return (p & 0xFF000000u) | (y * 0x010101u);
  uint32_t e = table[y];
  return (p & 0xFF000000u) | ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

// (4 c + l + r + u + d) >> 3 per colour channel, c's alpha kept.
static inline uint32_t Soften(uint32_t c, uint32_t l, uint32_t r, uint32_t u, uint32_t d) {
  uint32_t out = c & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    int v = 4 * Ch(c, k) + Ch(l, k) + Ch(r, k) + Ch(u, k) + Ch(d, k);
    out |= static_cast<uint32_t>(v >> 3) << (8 * k);
  }
  return out;
}

// Blur taps of a level (clamped to 0..7): the non-zero weights and their offsets.
struct BlurTaps {
  int n = 0;
  int off[16] = {};
  uint32_t wt[16] = {};
  uint32_t sum = 0;
};

static inline BlurTaps MakeBlurTaps(const uint8_t* weights16) {
  BlurTaps t;
  for (int k = 0; k < 16; ++k) {
    if (!weights16[k]) continue;
    t.off[t.n] = k - 8;
    t.wt[t.n++] = weights16[k];
    t.sum += weights16[k];
  }
  return t;
}

// Colour (c * a + 127) / 255, alpha kept.
static inline uint32_t Premultiply(uint32_t p) {
  uint32_t a = p >> 24, q = p & 0xFF000000u;
  for (int c = 0; c < 3; ++c) q |= ((Ch(p, c) * a + 127) / 255) << (8 * c);
  return q;
}

// Horizontal blur output at x of a premultiplied row of w pixels: the weighted
// mean of the taps inside the row, 0 when the alpha or weight sum is 0.
static inline uint32_t BlurRow(const uint32_t* pre, int w, int x, const BlurTaps& t) {
  uint32_t sum[4] = {0, 0, 0, 0}, ws = 0;
  for (int k = 0; k < t.n; ++k) {
    int xx = x + t.off[k];
    if (xx < 0 || xx >= w) continue;
    ws += t.wt[k];
    for (int c = 0; c < 4; ++c) sum[c] += t.wt[k] * static_cast<uint32_t>(Ch(pre[xx], c));
  }
  if (ws == 0 || sum[3] == 0) return 0;
  return (sum[0] / ws) | ((sum[1] / ws) << 8) | ((sum[2] / ws) << 16) | ((sum[3] / ws) << 24);
}

// Vertical blur output from the weighted channel sums: alpha = mean alpha, each
// colour un-premultiplied as (alpha / 2 + mean * 255) / alpha; 0 when alpha is 0.
static inline uint32_t BlurFinish(const uint32_t sum[4], uint32_t ws) {
  uint32_t a = ws ? sum[3] / ws : 0;
  if (a == 0) return 0;
  uint32_t out = a << 24;
  for (int c = 0; c < 3; ++c) {
    uint32_t v = (a / 2 + (sum[c] / ws) * 255) / a;
    out |= (v < 255u ? v : 255u) << (8 * c);
  }
  return out;
}

// One YCbCr sample to an opaque pixel (green weights 43 and 89).
static inline uint32_t Ycbcr(int y, int cb, int cr) {
  uint32_t r = Clamp255((128 * y + 179 * cr) >> 7);
  uint32_t g = Clamp255((128 * y - 43 * cb - 89 * cr) >> 7);
  uint32_t b = Clamp255((128 * y + 226 * cb) >> 7);
  return b | (g << 8) | (r << 16) | 0xFF000000u;
}

// A pixel from its four planes.
static inline uint32_t FromPlanes(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return b | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(a) << 24);
}

}  // namespace kivpix
