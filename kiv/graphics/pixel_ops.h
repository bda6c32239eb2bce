// What the sprite pixel operations and the image filters share: locking one
// or two sprites for an operation, and clipping rectangles to them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sprite_internal.h"

// The locked pixels of one sprite: rows of `pitch` pixels, `width` x `height`
// of them (the texture's size).
struct KivLockedPixels {
  uint32_t* px = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
  uint32_t& At(int64_t x, int64_t y) const {
    return px[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
  }
};

// Holds the busy flag of up to two sprites for one operation (a sprite given
// twice is locked once) and marks each texture changed once at the end. A
// sprite without a texture, or a null one, leaves ok() false and sets the
// last error.
class KivPixelLock {
 public:
  explicit KivPixelLock(KivSprite* a, KivSprite* b = nullptr, bool needB = false);
  ~KivPixelLock();
  KivPixelLock(const KivPixelLock&) = delete;
  KivPixelLock& operator=(const KivPixelLock&) = delete;
  bool ok() const { return ok_; }
  const KivLockedPixels& a() const { return a_; }
  const KivLockedPixels& b() const { return b_; }
  bool same() const { return same_; }

 private:
  KivSprite* sa_ = nullptr;
  KivSprite* sb_ = nullptr;
  KivLockedPixels a_, b_;
  bool ok_ = false, same_ = false;
};

// Clips a destination and source rectangle in step (see kiv_pixels.h). False
// when nothing is left; the values are then unspecified.
bool KivClipPair(int64_t& dx, int64_t& dy, int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, int32_t dw,
                 int32_t dh, int32_t sw, int32_t sh);
// Clips a rectangle to 0..w x 0..h. False when nothing is left.
bool KivClipRect(int64_t& x, int64_t& y, int64_t& w, int64_t& h, int32_t width, int32_t height);

// Float to int32 by truncation, saturating (NaN gives 0).
int32_t KivTruncSat(double v);

// The box blur's two passes over a w x h picture (pitch w): each output pixel
// is the mean (truncated) of the 2r + 1 pixels around it along the row
// (Rows) or the column (Columns), indices clamped to the picture, all four
// channels alike. A negative r counts as 0. out and in must not overlap.
// The plain forms define the result; the SIMD forms (AVX2, only when
// KivPixSimdAvailable and KivBoxBlurSimdFits(r)) give the same pixels, the
// columns one with a caller's buffer of w * 4 sums; the unsuffixed forms pick
// one as the pixel kernels do and allocate nothing after a thread's first
// call at the largest width.
void KivBoxBlurRows(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r);
void KivBoxBlurColumns(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r);
void KivBoxBlurRowsPlain(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r);
void KivBoxBlurColumnsPlain(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r);
bool KivBoxBlurSimdFits(int64_t r);
void KivBoxBlurRowsSimd(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r);
void KivBoxBlurColumnsSimd(uint32_t* out, const uint32_t* in, int32_t w, int32_t h, int64_t r, int32_t* sums);

// The composite that keeps the destination alpha over one row of n pixels:
// source alpha 0 keeps the destination, 255 copies the source colour, others
// give (a S + (255 - a) D) >> 8 per colour channel. The plain form is the
// definition, the SIMD (AVX2) form gives the same bytes; the unsuffixed name
// dispatches like the pixel kernels (KivPixUseSimd).
void KivPixMixRow(uint32_t* dst, const uint32_t* src, int n);
void KivPixMixRowPlain(uint32_t* dst, const uint32_t* src, int n);
void KivPixMixRowSimd(uint32_t* dst, const uint32_t* src, int n);
