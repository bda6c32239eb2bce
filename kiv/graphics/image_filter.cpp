// Image filters: scaled copy, box and Gaussian blurs, alpha copy, motion blur,
// single pixels, channel copy, swirl blur, wall spring, and the address-mode
// and rotation-resolution settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "kiv_debug.h"
#include "kiv_filter.h"
#include "kiv_sprite.h"
#include "kiv_thread.h"
#include "pixel_kernels.h"
#include "pixel_ops.h"
#include "render_internal.h"

namespace {

// The cell, cut to the texture.
struct Cell {
  int32_t w = 0, h = 0;
};
// The cell may be larger than the locked texture, so loops are bounded by these cut sizes and not
// by the sprite's own fields.
Cell CellOf(const KivSprite* s, const KivLockedPixels& l) {
  return Cell{std::min(s->cellWidth, l.width), std::min(s->cellHeight, l.height)};
}

// The cell sizes of both sprites must be equal and positive.
bool SameCells(const KivSprite* a, const KivSprite* b) {
  // This compares the sizes the sprites declare, before any cut to their textures, so callers
  // still clip to each locked texture afterwards.
  return a->cellWidth > 0 && a->cellHeight > 0 && a->cellWidth == b->cellWidth && a->cellHeight == b->cellHeight;
}

// Copies a w x h area out of locked pixels (false when memory runs out).
bool CopyOut(const KivLockedPixels& l, int32_t w, int32_t h, std::vector<uint32_t>* out) {
  // The copy is packed at w values per row, whatever the row length of the locked texture, which
  // is why it is filled row by row and later indexed with w.
  try {
    out->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < h; ++y) std::memcpy(out->data() + static_cast<size_t>(y) * w, &l.At(0, y), 4u * static_cast<size_t>(w));
  return true;
}

// The frame of the heavy filters: the source cell copied out, `compute` run on
// it without locks (it returns false when memory runs out), the result written
// into the destination cell.
// The heavy filters' copy of the source cell, kept per thread and shared by
// them all: a filter run each frame allocates nothing after its first call at
// the largest size.
std::vector<uint32_t>& HeavyCopy() {
  // All heavy filters on a thread get this one buffer, so a `compute` function must not start
  // another heavy filter: that would overwrite the pixels it is working on.
  thread_local std::vector<uint32_t> copy;
  return copy;
}

template <class Fn>
int HeavyFilter(KivSprite* dst, KivSprite* src, Fn compute) {
  // `compute` gets the packed w x h copy and must leave its result in the same buffer, since only
  // that buffer is written back. Source and destination are locked one after the other, never
  // together, so one sprite may serve as both.
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!SameCells(dst, src)) return 0;
  std::vector<uint32_t>& buf = HeavyCopy();
  int32_t w = 0, h = 0;
  {
    KivPixelLock l(src);
    if (!l.ok()) return 0;
    const Cell c = CellOf(src, l.a());
    w = c.w;
    h = c.h;
    // The sizes are tested before the copy, so `compute` can rely on w and h being at least 1.
    if (w <= 0 || h <= 0 || !CopyOut(l.a(), w, h, &buf)) return 0;
  }
  {
    KivWorkOutsideRenderLock outside;  // the render lock is left while a heavy filter computes
    if (!compute(buf, w, h)) return 0;
  }
  KivPixelLock l(dst);
  if (!l.ok()) return 0;
  // Equal cells can still be cut differently by their textures, so the write is clipped again.
  // With w = 640 and a destination cut to 512, each row copies 512 pixels while the buffer still
  // advances by 640.
  const Cell c = CellOf(dst, l.a());
  const int32_t cw = std::min(w, c.w), ch = std::min(h, c.h);
  for (int32_t y = 0; y < ch; ++y) std::memcpy(&l.a().At(0, y), buf.data() + static_cast<size_t>(y) * w, 4u * static_cast<size_t>(cw));
  return 1;
}

}  // namespace

// ---- box blur passes ---------------------------------------------------------------------

namespace {

// Division of a window sum through a table while the window is small.
struct BoxDivide {
  // Number of values in the window: the centre and r on each side, so r = 3 gives 7.
  int64_t win;
  // Quotient for each possible sum; left empty for large windows, which tells the call operator to
  // divide.
  std::vector<uint8_t> table;
  // A window of bytes sums to at most 255 * win, hence that many entries plus one for zero. With r
  // = 1 the window is 3 and the table has 766 entries, the last (765) giving 255. The largest
  // tabled window is 4095 (r = 2047), about 1 MB; r = 2048 already divides.
  explicit BoxDivide(int64_t r) : win(2 * r + 1) {
    if (win <= 4096) {
      table.resize(static_cast<size_t>(255 * win + 1));
      for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(static_cast<int64_t>(i) / win);
    }
  }
  // The sum must lie in 0..255 * win: a larger one would read past the table. Within that range
  // the quotient fits a byte, so callers can shift and OR the channels together without a carry.
  uint32_t operator()(int64_t v) const { return table.empty() ? static_cast<uint32_t>(v / win) : table[static_cast<size_t>(v)]; }
};

// The window sum at index 0 of a line of n values read by get(i): r + 1 copies
// of the first value, the next min(r, n - 1) values, and the last value for
// the part of the window past the end.
template <class Get>
int64_t FirstWindow(Get get, int64_t n, int64_t r) {
  const int64_t last = n - 1, inside = std::min(r, last);
  int64_t v = (r + 1) * get(0);
  for (int64_t i = 1; i <= inside; ++i) v += get(i);
  if (r > last) v += (r - last) * get(last);
  return v;
}

}  // namespace

// A running sum makes the cost per pixel independent of the radius. `out` must not overlap `in`,
// because pixels up to r behind the current one are read again when they leave the window.
void KivBoxBlurRowsPlain(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r) {
  if (w <= 0 || h <= 0) return;
  if (r < 0) r = 0;
  const BoxDivide div(r);
  const int64_t last = w - 1;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = in + static_cast<size_t>(y) * static_cast<size_t>(w);
    uint32_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(w);
    // One sum per byte channel, each starting as the window centred on column 0.
    int64_t s0 = FirstWindow([&](int64_t i) -> int64_t { return row[i] & 0xFF; }, w, r);
    int64_t s1 = FirstWindow([&](int64_t i) -> int64_t { return (row[i] >> 8) & 0xFF; }, w, r);
    int64_t s2 = FirstWindow([&](int64_t i) -> int64_t { return (row[i] >> 16) & 0xFF; }, w, r);
    int64_t s3 = FirstWindow([&](int64_t i) -> int64_t { return row[i] >> 24; }, w, r);
    for (int64_t x = 0; x < w; ++x) {
      o[x] = div(s0) | div(s1) << 8 | div(s2) << 16 | div(s3) << 24;
      // The window moves one step right: x + r + 1 enters and x - r leaves, both held at the row's
      // ends to match the repeated edge values of FirstWindow. For 10, 20, 30 with r = 1 the sums
      // are 40, 60 and 80, so the output is 13, 20, 26.
      const uint32_t a = row[std::min(x + r + 1, last)], b = row[std::max<int64_t>(x - r, 0)];
      // Both bytes are widened to signed values first, as the difference is negative whenever the
      // leaving value is the larger.
      s0 += static_cast<int64_t>(a & 0xFF) - static_cast<int64_t>(b & 0xFF);
      s1 += static_cast<int64_t>((a >> 8) & 0xFF) - static_cast<int64_t>((b >> 8) & 0xFF);
      s2 += static_cast<int64_t>((a >> 16) & 0xFF) - static_cast<int64_t>((b >> 16) & 0xFF);
      s3 += static_cast<int64_t>(a >> 24) - static_cast<int64_t>(b >> 24);
    }
  }
}

// Gives the vertical counterpart of the row pass, with the same edge rule and the same ban on
// overlapping buffers. It walks the picture row by row instead of column by column, which keeps
// memory access sequential.
void KivBoxBlurColumnsPlain(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r) {
  if (w <= 0 || h <= 0) return;
  if (r < 0) r = 0;
  const BoxDivide div(r);
  const int64_t last = h - 1;
  // One running sum per column and channel, all advanced a row at a time.
  std::vector<int64_t> sum(static_cast<size_t>(w) * 4);
  for (int32_t x = 0; x < w; ++x)
    for (int c = 0; c < 4; ++c)
      sum[static_cast<size_t>(x) * 4 + c] = FirstWindow(
          [&](int64_t i) -> int64_t { return (in[static_cast<size_t>(i) * w + x] >> (8 * c)) & 0xFF; }, h, r);
  for (int64_t y = 0; y < h; ++y) {
    uint32_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(w);
    // The row entering and the row leaving every column's window, held at the top and bottom rows.
    const uint32_t* add = in + static_cast<size_t>(std::min(y + r + 1, last)) * static_cast<size_t>(w);
    const uint32_t* sub = in + static_cast<size_t>(std::max<int64_t>(y - r, 0)) * static_cast<size_t>(w);
    int64_t* s = sum.data();
    for (int32_t x = 0; x < w; ++x, s += 4) {
      o[x] = div(s[0]) | div(s[1]) << 8 | div(s[2]) << 16 | div(s[3]) << 24;
      const uint32_t a = add[x], b = sub[x];
      s[0] += static_cast<int64_t>(a & 0xFF) - static_cast<int64_t>(b & 0xFF);
      s[1] += static_cast<int64_t>((a >> 8) & 0xFF) - static_cast<int64_t>((b >> 8) & 0xFF);
      s[2] += static_cast<int64_t>((a >> 16) & 0xFF) - static_cast<int64_t>((b >> 16) & 0xFF);
      s[3] += static_cast<int64_t>(a >> 24) - static_cast<int64_t>(b >> 24);
    }
  }
}

// A negative radius counts as 0, a window of one value, which copies the picture. The SIMD version
// runs only when it is enabled and the radius passes its fit test; the plain version takes any
// other case with 64-bit sums.
void KivBoxBlurRows(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r) {
  if (w <= 0 || h <= 0) return;
  if (r < 0) r = 0;
  if (KivPixUseSimd() && KivBoxBlurSimdFits(r)) KivBoxBlurRowsSimd(out, in, w, h, r);
  else KivBoxBlurRowsPlain(out, in, w, h, r);
}

void KivBoxBlurColumns(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r) {
  if (w <= 0 || h <= 0) return;
  if (r < 0) r = 0;
  if (KivPixUseSimd() && KivBoxBlurSimdFits(r)) {
    // The column sums are kept per thread and grow to the widest picture.
    thread_local std::vector<int32_t> sums;
    try {
      // The buffer only grows, so it may be longer than this picture needs.
      if (sums.size() < static_cast<size_t>(w) * 4) sums.resize(static_cast<size_t>(w) * 4);
    } catch (const std::bad_alloc&) {
      KivBoxBlurColumnsPlain(out, in, w, h, r);
      return;
    }
    KivBoxBlurColumnsSimd(out, in, w, h, r, sums.data());
  } else {
    KivBoxBlurColumnsPlain(out, in, w, h, r);
  }
}

int StretchImage(KivSprite* dst, KivSprite* src, int method) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  KivPixelLock l(dst, src, true);
  if (!l.ok()) return 0;
  const KivLockedPixels& D = l.a();
  const KivLockedPixels& S = l.b();
  // Both sprites share one texture: nothing is scaled and the call counts as done.
  if (l.same()) return 1;
  // Factors are destination over source, so 256 to 512 gives 2. They come from the full locked
  // pitch and height, not from the cells: the whole texture is stretched.
  const float fx = static_cast<float>(D.pitch) / static_cast<float>(S.pitch);
  const float fy = static_cast<float>(D.height) / static_cast<float>(S.height);
  // Equal sizes are copied directly, whatever the method.
  if (D.pitch == S.pitch && D.height == S.height) {
    KivPixCopyBlock(D.px, S.px, S.pitch, S.height);
  } else if (method == 0) {
    KivPixScaleNearest(D.px, D.pitch, D.height, S.px, S.pitch, S.height, fx, fy);
  } else if (method == 2) {
    KivPixScaleBilinear(D.px, D.pitch, D.height, S.px, S.pitch, S.height, fx, fy);
  } else if (method == 1) {
    // Each byte channel scaled as its own plane.
    const size_t sn = static_cast<size_t>(S.pitch) * S.height, dn = static_cast<size_t>(D.pitch) * D.height;
    std::vector<uint8_t> sp(sn), dp(dn);
    for (int c = 0; c < 4; ++c) {
      for (size_t i = 0; i < sn; ++i) sp[i] = static_cast<uint8_t>(S.px[i] >> (8 * c));
      std::fill(dp.begin(), dp.end(), uint8_t{0});
      // The plane starts with the destination's present bytes, so any byte the scaler does not
      // write goes back unchanged.
      for (size_t i = 0; i < dn; ++i) dp[i] = static_cast<uint8_t>(D.px[i] >> (8 * c));
      KivPixScalePlane(dp.data(), D.pitch, D.height, sp.data(), S.pitch, S.height, fx, fy);
      // Only the byte of channel c is replaced; the other three keep their values for their own
      // turns.
      for (size_t i = 0; i < dn; ++i) D.px[i] = (D.px[i] & ~(0xFFu << (8 * c))) | static_cast<uint32_t>(dp[i]) << (8 * c);
    }
  }
  return 1;
}

// Each pass blurs rows by rx and then columns by ry; repeated passes bring the box shape closer to
// a Gaussian. With no passes the source cell is simply copied.
int KivBoxBlurFilter(KivSprite* dst, KivSprite* src, int rx, int ry, int passes) {
  return HeavyFilter(dst, src, [rx, ry, passes](std::vector<uint32_t>& buf, int32_t w, int32_t h) {
    thread_local std::vector<uint32_t> t;  // the passes' second buffer, reused as the copy is
    try {
      // This buffer may stay larger than the current picture; the passes use its first w * h
      // values.
      if (t.size() < buf.size()) t.resize(buf.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int p = 0; p < passes; ++p) {
      // The two steps go buf to t and back to buf, so neither works in place and the result ends
      // in the buffer HeavyFilter writes out.
      KivBoxBlurRows(t.data(), buf.data(), w, h, rx);
      KivBoxBlurColumns(buf.data(), t.data(), w, h, ry);
    }
    return true;
  });
}

int KivGaussianBlurFilter(KivSprite* dst, KivSprite* src, int level) {
  // The blur runs in place, and its return value decides whether HeavyFilter writes the
  // destination at all.
  return HeavyFilter(dst, src, [level](std::vector<uint32_t>& buf, int32_t w, int32_t h) {
    return KivPixBlur(buf.data(), buf.data(), w, h, w, level);
  });
}

int KivMotionBlurFilter(KivSprite* dst, KivSprite* src, int32_t distance, double angle, int32_t density) {
  if (distance <= 0 || density <= 0) return 0;
  // Samples per pixel along a line reaching `distance` both ways, `density` of them per pixel of
  // length. A distance of 10 and a density of 4 give 80 samples, from -10 to +9.75 in steps of
  // 0.25. The product is formed in 64 bits so that the limit below sees its true value.
  const int64_t n = 2 * static_cast<int64_t>(distance) * density;
  if (n > 65536) return 0;
  return HeavyFilter(dst, src, [=](std::vector<uint32_t>& buf, int32_t w, int32_t h) {
    // The samples need the unblurred picture, while `buf` is overwritten pixel by pixel, so a
    // second copy is read from.
    std::vector<uint32_t> in;
    try {
      in = buf;
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The angle is in radians. Offsets and steps are 16.16 fixed point: at angle 0 with distance
    // 10 and density 4, offX is -655360 and stepX is 16384.
    const double c = std::cos(angle), s = std::sin(angle);
    const int64_t offX = KivTruncSat(-static_cast<double>(distance) * c * 65536.0);
    const int64_t offY = KivTruncSat(-static_cast<double>(distance) * s * 65536.0);
    const int64_t stepX = KivTruncSat(c / density * 65536.0), stepY = KivTruncSat(s / density * 65536.0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int64_t px = (static_cast<int64_t>(x) << 16) + offX, py = (static_cast<int64_t>(y) << 16) + offY;
        uint64_t sa = 0, sb = 0, sg = 0, sr = 0;
        for (int64_t k = 0; k < n; ++k, px += stepX, py += stepY) {
          // The shift rounds down, so a position of -0.25 becomes -1 and is rejected instead of
          // counting as column 0.
          const int64_t ix = px >> 16, iy = py >> 16;
          // Samples off the picture add nothing but still count in n, so the result fades out
          // toward the borders.
          if (ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
          const uint32_t v = in[static_cast<size_t>(iy) * w + static_cast<size_t>(ix)];
          // Colours are weighted by alpha, which keeps the hidden colour of transparent pixels out
          // of the blur.
          const uint32_t a = v >> 24;
          sa += a;
          sb += (v & 0xFF) * a;
          sg += ((v >> 8) & 0xFF) * a;
          sr += ((v >> 16) & 0xFF) * a;
        }
        // Colour is divided by the alpha sum, alpha by the sample count. If two of four samples
        // are opaque with red 200 and two are transparent, red stays 200 and alpha becomes 510 / 4
        // = 127. A zero alpha sum is caught first, as it would be a divisor.
        buf[static_cast<size_t>(y) * w + x] =
            sa == 0 ? 0u
                    : static_cast<uint32_t>(sb / sa) | static_cast<uint32_t>(sg / sa) << 8 |
                          static_cast<uint32_t>(sr / sa) << 16 | static_cast<uint32_t>(sa / static_cast<uint64_t>(n)) << 24;
      }
    return true;
  });
}

// Writes the source tinted by its sprite colour and the level, with the colour multiplied by the
// pixel's alpha. Each pixel depends only on the one at the same place, so source and destination
// may share a texture.
int KivAlphaCopyFilter(KivSprite* dst, KivSprite* src, int level) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!SameCells(dst, src)) return 0;
  KivPixelLock l(dst, src, true);
  if (!l.ok()) {
    KivDebugPrintf(0, nullptr, "sp_alpha_copy lock error");
    return 0;
  }
  const Cell dc = CellOf(dst, l.a()), sc = CellOf(src, l.b());
  const int32_t w = std::min(dc.w, sc.w), h = std::min(dc.h, sc.h);
  const uint32_t lv = static_cast<uint32_t>(std::clamp(level, 0, 255));
  const uint32_t C = src->colour;
  // Level and tint are joined once into one factor per channel: level 128 with a tint byte of 255
  // gives 128.
  const uint32_t fb = lv * (C & 0xFF) / 255, fg = lv * ((C >> 8) & 0xFF) / 255, fr = lv * ((C >> 16) & 0xFF) / 255;
  // The tint's alpha only decides whether anything is visible. When its product with the level
  // rounds down to 0, for example level 100 and alpha 2 (200 / 255), the whole destination cell is
  // cleared, not just the part both cells share.
  if (lv == 0 || ((lv * (C >> 24) / 255) & 0xFF) == 0) {
    for (int32_t y = 0; y < dc.h; ++y) std::fill(&l.a().At(0, y), &l.a().At(0, y) + dc.w, 0u);
    return 1;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* s = &l.b().At(0, y);
    uint32_t* d = &l.a().At(0, y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = s[x], a = v >> 24;
      if (a == 0) {
        d[x] = 0;
        continue;
      }
      // Adding 255 before the shift keeps both ends exact: 255 * 255 gives 255 and 0 gives 0.
      uint32_t b = ((v & 0xFF) * fb + 255) >> 8, g = (((v >> 8) & 0xFF) * fg + 255) >> 8,
               r = (((v >> 16) & 0xFF) * fr + 255) >> 8;
      // Multiplies by the pixel's own alpha: 200 at alpha 128 becomes 100. At alpha 255 the
      // formula would return its input, so the step is skipped.
      if (a != 255) {
        b = (b * a + 255) >> 8;
        g = (g * a + 255) >> 8;
        r = (r * a + 255) >> 8;
      }
      // The alpha byte is the source's own; the level shows only in the colour bytes.
      d[x] = b | g << 8 | r << 16 | a << 24;
    }
  }
  return 1;
}

// Returns 0 for a failed lock or a point outside the cut cell, which a caller cannot tell from a
// stored 0. The texture is locked on each call, so this is costly in loops over many pixels.
uint32_t KivGetPixel(KivSprite* s, int32_t x, int32_t y) {
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  const Cell c = CellOf(s, l.a());
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return 0;
  return l.a().At(x, y);
}

void KivSetPixel(KivSprite* s, int32_t x, int32_t y, uint32_t colour) {
  KivPixelLock l(s);
  if (!l.ok()) return;
  const Cell c = CellOf(s, l.a());
  // A point outside the cut cell is ignored without an error.
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  l.a().At(x, y) = colour;
}

int KivSpriteSetAddressUV(KivSprite* s, int32_t mode) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // The mode is stored without a range check.
  s->addressMode = mode;
  return 1;
}

int KivSpriteSetRotateResolution(KivSprite* s, int32_t unitsPerTurn) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  s->rotResolution = static_cast<float>(unitsPerTurn);
  return 1;
}

int KivChannelCopyEx(KivSprite* dst, const KivRect* rect, int32_t dch, KivSprite* src, int32_t sx, int32_t sy,
                     int32_t sch, int32_t mode) {
  if (!dst || !src || !rect) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Channels count bytes from the lowest: 0 blue, 1 green, 2 red, 3 alpha. Mode 0 replaces, 1 adds
  // and stops at 255, 2 multiplies.
  if (dch < 0 || dch > 3 || sch < 0 || sch > 3 || mode < 0 || mode > 2) return 0;
  KivPixelLock l(dst, src, true);
  if (!l.ok()) return 0;
  const Cell dc = CellOf(dst, l.a()), sc = CellOf(src, l.b());
  // The edges are widened to 64 bits so that the clipping sums cannot overflow for extreme
  // coordinates.
  int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  int64_t SX = sx, SY = sy;
  // Cutting the destination's left side moves the source start by the same amount: left = -5 with
  // sx = 10 becomes left = 0 with SX = 15.
  if (left < 0) {
    SX -= left;
    left = 0;
  }
  if (top < 0) {
    SY -= top;
    top = 0;
  }
  // A source start left of or above the source moves the rectangle in step.
  if (SX < 0) {
    // SX is negative, so this moves left to the right: left = 4 with SX = -3 becomes 7 with 0, the
    // same pairing of pixels as before. The right edge stays, so the width shrinks.
    left -= SX;
    SX = 0;
  }
  if (SY < 0) {
    top -= SY;
    SY = 0;
  }
  right = std::min<int64_t>(right, dc.w);
  bottom = std::min<int64_t>(bottom, dc.h);
  int64_t w = right - left, h = bottom - top;
  // The source limit comes last, because it depends on the final SX and SY.
  w = std::min<int64_t>(w, sc.w - SX);
  h = std::min<int64_t>(h, sc.h - SY);
  if (w <= 0 || h <= 0) return 0;
  const int ds = 8 * dch, ss = 8 * sch;
  std::vector<uint32_t> row;
  for (int64_t i = 0; i < h; ++i) {
    const uint32_t* s = &l.b().At(SX, SY + i);
    // With a shared texture the row is copied first, so pixels already written in this row are not
    // read back as source.
    if (l.same()) {
      row.assign(s, s + w);
      s = row.data();
    }
    uint32_t* d = &l.a().At(left, top + i);
    for (int64_t j = 0; j < w; ++j) {
      const uint32_t sv = (s[j] >> ss) & 0xFF, dv = (d[j] >> ds) & 0xFF;
      uint32_t v = sv;
      if (mode == 1) v = std::min(dv + sv, 255u);
      // A rounded division by 255 without dividing: 255 * 255 gives 255 and 128 * 128 gives 64.
      // The largest intermediate value fits 32 bits.
      if (mode == 2) v = (sv * dv * 257 + 32896) >> 16;
      d[j] = (d[j] & ~(0xFFu << ds)) | v << ds;
    }
  }
  return 1;
}

void KivSpriteSwirlBlur(KivSprite* dst, KivSprite* src, const KivRect* rect, float twist, float blur) {
  if (!dst || !src || !rect) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return;
  }
  // Holds the whole source cell; only the rectangle in it is changed, so the rest reaches the
  // destination as a plain copy.
  std::vector<uint32_t> W;
  int32_t cw = 0, ch = 0;
  {
    KivPixelLock l(src);
    if (!l.ok()) return;
    const Cell c = CellOf(src, l.a());
    cw = c.w;
    ch = c.h;
    if (cw <= 0 || ch <= 0 || !CopyOut(l.a(), cw, ch, &W)) return;
  }
  // The rectangle clipped to the cell.
  const int64_t left = std::clamp<int64_t>(rect->left, 0, cw), top = std::clamp<int64_t>(rect->top, 0, ch);
  // Clamping from left and top upward turns a reversed rectangle into an empty one.
  const int64_t right = std::clamp<int64_t>(rect->right, left, cw), bottom = std::clamp<int64_t>(rect->bottom, top, ch);
  // The effect works at half size. A rectangle under 2 pixels in either direction gives 0 here and
  // skips it, but the cell is still copied.
  const int32_t hw = static_cast<int32_t>((right - left) / 2), hh = static_cast<int32_t>((bottom - top) / 2);
  if (hw > 0 && hh > 0) {
    const size_t n = static_cast<size_t>(hw) * hh;
    std::vector<uint32_t> h1(n), h2(n), h3(n);
    for (int32_t i = 0; i < hh; ++i)
      for (int32_t j = 0; j < hw; ++j)
        h1[static_cast<size_t>(i) * hw + j] = W[static_cast<size_t>(top + 2 * i) * cw + static_cast<size_t>(left + 2 * j)];
    const float cx = static_cast<float>(hw) * 0.5f, cy = static_cast<float>(hh) * 0.5f;
    // The twist ends at this radius, half the shorter side of the half-size picture.
    const float R = static_cast<float>(std::min(hw, hh)) * 0.5f;
    // Reads the nearest pixel, with positions outside repeating the border.
    auto at = [&](const std::vector<uint32_t>& img, float x, float y) {
      const int32_t ix = std::clamp(KivTruncSat(x), 0, hw - 1), iy = std::clamp(KivTruncSat(y), 0, hh - 1);
      return img[static_cast<size_t>(iy) * hw + ix];
    };
    for (int32_t i = 0; i < hh; ++i)
      for (int32_t j = 0; j < hw; ++j) {
        const float dx = static_cast<float>(j) - cx, dy = static_cast<float>(i) - cy;
        // The strength falls in a line to 0 at R. With R = 50, a point 25 to the right of the
        // centre has k = 0.5, so with a twist of 1 it is read from 12.5 rows higher.
        const float k = std::max(0.0f, 1.0f - std::max(1.0f, std::sqrt(dx * dx + dy * dy)) / R);
        h2[static_cast<size_t>(i) * hw + j] = at(h1, static_cast<float>(j) + dy * twist * k, static_cast<float>(i) - dx * twist * k);
      }
    for (int32_t i = 0; i < hh; ++i)
      for (int32_t j = 0; j < hw; ++j) {
        uint32_t b = 0, g = 0, r = 0;
        // Averages four samples drawn in toward the centre: with blur 0.2, a point 40 away reads
        // at 40, 38, 36 and 34.
        for (int t = 0; t < 4; ++t) {
          const float f = static_cast<float>(t) * 0.25f * blur;
          const uint32_t v = at(h2, static_cast<float>(j) - f * (static_cast<float>(j) - cx), static_cast<float>(i) - f * (static_cast<float>(i) - cy));
          b += v & 0xFF;
          g += (v >> 8) & 0xFF;
          r += (v >> 16) & 0xFF;
        }
        // Four bytes sum to at most 1020, so the shift by 2 is their average. The alpha is forced
        // to opaque throughout the rectangle.
        h3[static_cast<size_t>(i) * hw + j] = (b >> 2) | (g >> 2) << 8 | (r >> 2) << 16 | 0xFF000000u;
      }
    // Doubled back into the rectangle (an odd last row or column repeats the last half pixel).
    for (int64_t y = top; y < bottom; ++y)
      for (int64_t x = left; x < right; ++x) {
        const int64_t j = std::min<int64_t>((x - left) / 2, hw - 1), i = std::min<int64_t>((y - top) / 2, hh - 1);
        W[static_cast<size_t>(y) * cw + static_cast<size_t>(x)] = h3[static_cast<size_t>(i) * hw + static_cast<size_t>(j)];
      }
  }
  // The destination is locked only after the source lock has ended, so both may be the same
  // sprite.
  KivPixelLock l(dst);
  if (!l.ok()) return;
  const Cell c = CellOf(dst, l.a());
  // The cells need not match here: only their common top-left part is written.
  const int32_t w = std::min(cw, c.w), h = std::min(ch, c.h);
  for (int32_t y = 0; y < h; ++y) std::memcpy(&l.a().At(0, y), W.data() + static_cast<size_t>(y) * cw, 4u * static_cast<size_t>(w));
}

int KivSpriteWallSpringEffect(KivSprite* dst, KivSprite* src, int32_t cx, int32_t cy, float power, float) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (dst->cellWidth != src->cellWidth || dst->cellHeight != src->cellHeight) return 0;
  std::vector<uint32_t> in;
  int32_t W = 0, H = 0;
  {
    KivPixelLock l(src);
    if (!l.ok()) return 0;
    const Cell c = CellOf(src, l.a());
    W = c.w;
    H = c.h;
    if (W <= 0 || H <= 0 || !CopyOut(l.a(), W, H, &in)) return 0;
  }
  // The exponent that turns a relative radius into the one to read from: power 2 gives 0.5, power
  // 0.5 gives -0.5.
  const double e = power < 1.0f ? -static_cast<double>(power) : power > 1.0f ? 1.0 / power : 0.9990009665489197;
  double T[1024];
  // One table of powers over 0..1 replaces a pow call per pixel.
  for (int i = 0; i < 1024; ++i) T[i] = std::pow(i / 1023.0, e);
  // The radius of the effect comes from the width alone, for both directions.
  const double half = W * 0.5;
  std::vector<uint32_t> out(in.size());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
      double sx = x, sy = y;
      // Pixels outside the circle keep their own position. At the rim the relative radius 1 maps
      // to 1 for any exponent, so the two areas meet without a jump.
      if (dx * dx + dy * dy < half * half) {
        const double r = std::sqrt(dx * dx + dy * dy) / half;
        // F scales the offset so that its length becomes the table's radius. With width 200 and
        // power 2, a pixel 25 from the centre has r = 0.25, reads about 0.5, and so F is about 2:
        // it shows the pixel 50 away. Next to the centre F is 0, which avoids dividing by zero.
        const double F = r <= 0.000001 ? 0.0 : T[std::clamp(KivTruncSat(r * 1023.0), 0, 1023)] / r;
        sx = cx + F * dx;
        sy = cy + F * dy;
      }
      // Adding 0.5 picks the nearest pixel; sources beyond the picture repeat its border.
      const int32_t ix = std::clamp(KivTruncSat(sx + 0.5), 0, W - 1), iy = std::clamp(KivTruncSat(sy + 0.5), 0, H - 1);
      out[static_cast<size_t>(y) * W + x] = in[static_cast<size_t>(iy) * W + ix];
    }
  KivPixelLock l(dst);
  if (!l.ok()) return 0;
  const Cell c = CellOf(dst, l.a());
  const int32_t w = std::min(W, c.w), h = std::min(H, c.h);
  for (int32_t y = 0; y < h; ++y) std::memcpy(&l.a().At(0, y), out.data() + static_cast<size_t>(y) * W, 4u * static_cast<size_t>(w));
  return 1;
}
