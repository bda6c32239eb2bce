// Sprite pixel operations: masks, the displacement map, the scaled copy,
// fills, the wave warp, compositing, copies, and the buffer, screen and file
// transfers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu_frame.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_pixels.h"
#include "picture_formats.h"
#include "pixel_kernels.h"
#include "pixel_ops.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/sjis.h"
#include "soft_internal.h"

// ---- shared ----------------------------------------------------------------------

KivPixelLock::KivPixelLock(KivSprite* a, KivSprite* b, bool needB) {
  // A sprite can be locked only when it has a texture with a slot. The test comes before the first
  // KivSpriteBeginPixels, so a refused lock leaves neither sprite marked busy. With needB false an
  // unusable b is passed over and a alone is locked.
  auto usable = [](KivSprite* s) { return s && s->texture && s->texture->slot; };
  if (!usable(a) || (needB && !usable(b))) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return;
  }
  // Rows are stepped by the slot width, while the usable width and height are the smaller of
  // texture and slot. Loops must therefore stay inside width and may not treat the pixels as one
  // packed block.
  auto fill = [](KivSprite* s, KivLockedPixels* l) {
    KivTextureSlot* slot = s->texture->slot;
    l->px = slot->pixels.data();
    l->pitch = slot->width;
    l->width = std::min(s->texture->width, slot->width);
    l->height = std::min(s->texture->height, slot->height);
  };
  sa_ = a;
  KivSpriteBeginPixels(a);
  // Filled after KivSpriteBeginPixels, so the pointer and sizes are read once a draw in progress
  // has finished.
  fill(a, &a_);
  if (usable(b)) {
    // One sprite passed twice is begun once and, since sb_ is not set here, ended once. Callers
    // test same() to know that writes to a also change what they read from b.
    if (b == a) {
      same_ = true;
      b_ = a_;
    } else {
      sb_ = b;
      KivSpriteBeginPixels(b);
      fill(b, &b_);
    }
  }
  ok_ = true;
}

KivPixelLock::~KivPixelLock() {
  if (sb_) KivSpriteEndPixels(sb_);
  if (sa_) KivSpriteEndPixels(sa_);
}

// Clips two rectangles of one size in step. Example for x: dx -3, sx 2, w 10, dw 100, sw 8. The
// left cut gives dx 0, sx 5, w 7, then the source end leaves w 3. Callers pass 64-bit values so
// that sums near the 32-bit limits cannot overflow. After a false return the arguments may be
// partly changed and must not be used.
bool KivClipPair(int64_t& dx, int64_t& dy, int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, int32_t dw,
                 int32_t dh, int32_t sw, int32_t sh) {
  auto axis = [](int64_t& d, int64_t& s, int64_t& n, int32_t dn, int32_t sn) {
    if (d < 0) {
      s -= d;
      n += d;
      d = 0;
    }
    // A negative source start pushes the destination right by the same amount: d 0, s -2, n 5
    // becomes d 2, s 0, n 3.
    if (s < 0) {
      d -= s;
      n += s;
      s = 0;
    }
    // A negative size is not mirrored; it stays below 1 here and the result is false.
    n = std::min({n, static_cast<int64_t>(dn) - d, static_cast<int64_t>(sn) - s});
    return n > 0;
  };
  return axis(dx, sx, w, dw, sw) && axis(dy, sy, h, dh, sh);
}

bool KivClipRect(int64_t& x, int64_t& y, int64_t& w, int64_t& h, int32_t width, int32_t height) {
  // The source start is a copy of the corner, so a negative x brings both to 0 in one step, and
  // the INT32_MAX source limit never cuts more than the real width and height do.
  int64_t sx = x, sy = y;
  return KivClipPair(x, y, sx, sy, w, h, width, height, INT32_MAX, INT32_MAX);
}

int32_t KivTruncSat(double v) {
  // Only NaN differs from itself. It has to be caught before the range tests, which it would pass
  // through to a cast with no defined result.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

namespace {

// The mask forms: m is byte 0 of the mask pixel.
inline uint32_t Masked(uint32_t d, uint32_t m, bool invert) {
  const uint32_t a = d >> 24;
  // The shift divides by 256, not 255, so a full mask over alpha 255 gives 65025 >> 8 = 254. Each
  // further pass with a full mask takes a little more.
  const uint32_t na = invert ? ((255 - m) * a) >> 8 : (a * m) >> 8;
  return (d & 0x00FFFFFFu) | na << 24;
}

// The composite that keeps the destination alpha. Red and blue are blended in
// one word (each product sum is below 65536, so the halves never carry into
// each other); the result is the per-channel formula exactly.
inline uint32_t Mix(uint32_t d, uint32_t s) {
  // With a 128, a source channel of 200 over 100 gives (200 * 128 + 100 * 127) >> 8 = 149.
  const uint32_t a = s >> 24, k = 255 - a;
  const uint32_t rb = (((s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu;
  const uint32_t g = (((s & 0x0000FF00u) * a + (d & 0x0000FF00u) * k) >> 8) & 0x0000FF00u;
  const uint32_t blended = (d & 0xFF000000u) | rb | g;
  const uint32_t copied = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
  // The two ends are chosen apart because the shifted formula is not exact there: at a 255 a
  // channel of 255 would come out as 254, and at a 0 the destination would darken in the same way.
  return a == 0 ? d : a == 255 ? copied : blended;
}

// Full "over" of both alphas.
inline uint32_t MixEx(uint32_t d, uint32_t s) {
  const uint32_t t = s >> 24, o = d >> 24;
  // The formula's own results for the two common ends, without its divisions.
  if (t == 255) return s;
  // With both alphas 0 the colour bits are cleared as well; otherwise a clear source leaves the
  // destination untouched.
  if (t == 0) return o == 0 ? 0u : d;
  // u is the destination's share still showing through and v the combined alpha. For t 128 and o
  // 128, u is 63 and v is 191, so a channel of 200 over 100 gives (200 * 128 + 100 * 63) / 191 =
  // 167.
  const uint32_t u = o * (255 - t) / 255, v = t + u;
  if (v == 0) return 0;
  uint32_t out = v << 24;
  for (int sh = 0; sh < 24; sh += 8) out |= (((((s >> sh) & 0xFF) * t + ((d >> sh) & 0xFF) * u) / v) & 0xFF) << sh;
  return out;
}

// The frame of the two-sprite rectangle operations: 0 for a null handle or a
// zero size, else both locked, the rectangles clipped in step, and
// rowFn(dst row, src row, width) called for each row; 1. When both are the
// same sprite the source rows are read from a copy, so overlapping rectangles
// read what was there before.
template <class RowFn>
int PairRowOp(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src, int32_t sx, int32_t sy,
              RowFn rowFn) {
  // Handles are tested before the size, so a null sprite sets the last error even when the
  // rectangle is empty.
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Only a zero size returns 0. A negative one goes on to the clip, which finds nothing to do and
  // returns 1, as for a rectangle wholly outside.
  if (w == 0 || h == 0) return 0;
  KivPixelLock l(dst, src, true);
  if (!l.ok()) return 0;
  int64_t DX = dx, DY = dy, SX = sx, SY = sy, W = w, H = h;
  if (!KivClipPair(DX, DY, SX, SY, W, H, l.a().width, l.a().height, l.b().width, l.b().height)) return 1;
  std::vector<uint32_t> row;
  for (int64_t i = 0; i < H; ++i) {
    const uint32_t* s = &l.b().At(SX, SY + i);
    if (l.same()) {
      row.assign(s, s + W);
      s = row.data();
    }
    rowFn(&l.a().At(DX, DY + i), s, static_cast<int>(W));
  }
  return 1;
}

// The same with fn(dst pixel, src pixel value) for each pixel.
template <class Fn>
int PairOp(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src, int32_t sx, int32_t sy,
           Fn fn) {
  return PairRowOp(dst, dx, dy, w, h, src, sx, sy, [&fn](uint32_t* d, const uint32_t* s, int n) {
    for (int j = 0; j < n; ++j) fn(d[j], s[j]);
  });
}

int MaskWithImage(KivSprite* s, int32_t dx, int32_t dy, int32_t w, int32_t h, const KivImageRecord* mask, int32_t sx,
                  int32_t sy, bool invert) {
  if (!s || !mask || !mask->pixels) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // An empty mask returns 0 without setting the last error. A zero w or h, unlike in PairRowOp,
  // falls through to the clip and returns 1.
  if (mask->width <= 0 || mask->height <= 0) return 0;
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  int64_t DX = dx, DY = dy, SX = sx, SY = sy, W = w, H = h;
  if (!KivClipPair(DX, DY, SX, SY, W, H, l.a().width, l.a().height, mask->width, mask->height)) return 1;
  for (int64_t i = 0; i < H; ++i) {
    // The mask record has no pitch of its own: its rows are packed at its width.
    const uint32_t* m = mask->pixels + static_cast<size_t>(SY + i) * static_cast<size_t>(mask->width) + SX;
    uint32_t* d = &l.a().At(DX, DY + i);
    for (int64_t j = 0; j < W; ++j) d[j] = Masked(d[j], m[j] & 0xFF, invert);
  }
  return 1;
}

int SaveTexture(KivSprite* s, const char* path, bool png, bool alpha) {
  if (!s || !path) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<uint32_t> copy;
  int32_t w = 0, h = 0;
  {
    // The lock covers only the copy. Encoding and writing the file are slow, and the frame waits
    // for as long as the sprite is busy.
    KivPixelLock l(s);
    if (!l.ok()) return 0;
    w = l.a().width;
    h = l.a().height;
    copy.resize(static_cast<size_t>(w) * h);
    // Copied row by row because the slot's pitch can be wider than w, while the encoders are
    // handed packed rows.
    for (int32_t y = 0; y < h; ++y) std::memcpy(&copy[static_cast<size_t>(y) * w], &l.a().At(0, y), 4u * w);
  }
  if (png && !alpha) {
    // 24 bits: opaque pixels as they are, transparent ones black, the rest
    // each channel times alpha / 255.
    for (uint32_t& p : copy) {
      // A channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100. The alpha byte of a changed
      // pixel ends up 0, which does not matter because the encoder is told to leave alpha out.
      const uint32_t a = p >> 24;
      if (a == 255) continue;
      uint32_t v = 0;
      for (int sh = 0; sh < 24; sh += 8) v |= (((p >> sh) & 0xFF) * a / 255) << sh;
      p = v;
    }
  }
  std::vector<uint8_t> bytes;
  const bool encoded = png ? plat::PngEncode(copy.data(), w, h, alpha, &bytes) : plat::JpegEncode(copy.data(), w, h, 75, &bytes);
  // A failed encode and a failed write end alike: a log line and 0, with no last error set here.
  if (!encoded || !plat::WriteFileAtomic(path, bytes.data(), bytes.size())) {
    plat::Log(plat::LogLevel::Error, "texture save failed: %s", plat::sjis::ToUtf8Lossy(path).c_str());
    return 0;
  }
  return 1;
}

// 24 or 32 bits per pixel in a BMP or TGA header; false for other depths.
bool TrueColour(const std::vector<uint8_t>& d, bool bmp) {
  // The depth is a little-endian 16-bit value at offset 28 of a BMP and a single byte at offset 16
  // of a TGA. The size tests come first so that a cut-off file is never read past its end.
  if (bmp) {
    if (d.size() < 30) return false;
    const int bpp = d[28] | d[29] << 8;
    return bpp == 24 || bpp == 32;
  }
  if (d.size() < 18) return false;
  return d[16] == 24 || d[16] == 32;
}

}  // namespace

// The one-pixel-at-a-time form. KivPixMixRow picks between it and the SIMD form at run time, so a
// change to Mix has to be matched there or the picture would depend on the processor.
void KivPixMixRowPlain(uint32_t* dst, const uint32_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = Mix(dst[i], src[i]);
}

void KivPixMixRow(uint32_t* dst, const uint32_t* src, int n) {
  (KivPixUseSimd() ? KivPixMixRowSimd : KivPixMixRowPlain)(dst, src, n);
}

// ---- masks --------------------------------------------------------------------------

int KivSpriteMaskAlpha(KivSprite* s, int32_t dx, int32_t dy, int32_t w, int32_t h, const KivImageRecord* mask,
                       int32_t sx, int32_t sy) {
  return MaskWithImage(s, dx, dy, w, h, mask, sx, sy, false);
}

int KivSpriteMaskAlpha2(KivSprite* s, int32_t dx, int32_t dy, int32_t w, int32_t h, const KivImageRecord* mask,
                        int32_t sx, int32_t sy) {
  // Inverted: mask byte 255 makes the pixel fully clear and 0 keeps its alpha, less the rounding
  // in Masked.
  return MaskWithImage(s, dx, dy, w, h, mask, sx, sy, true);
}

int KivSpriteMaskAlphaEx(KivSprite* s, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* mask, int32_t sx,
                         int32_t sy, int32_t flags) {
  // Only bit 0 is looked at; the other flag bits have no effect.
  const bool invert = (flags & 1) != 0;
  return PairOp(s, dx, dy, w, h, mask, sx, sy, [invert](uint32_t& d, uint32_t m) { d = Masked(d, m & 0xFF, invert); });
}

int KivSpriteApplyAlphaMask(KivSprite* s, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* mask,
                            int32_t offsetX, int32_t offsetY, int32_t scaleX, int32_t scaleY) {
  if (!s || !mask) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // The scales are divisors, so zero has to be refused before the loops. Negative ones are allowed
  // and walk the mask backwards.
  if (scaleX == 0 || scaleY == 0) return 0;
  KivPixelLock l(s, mask, true);
  if (!l.ok()) return 0;
  const KivLockedPixels& d = l.a();
  const KivLockedPixels& m = l.b();
  if (m.width <= 0 || m.height <= 0) return 1;
  std::vector<uint32_t> maskCopy;
  const uint32_t* mp = m.px;
  // The mask is tiled, so a row already written may be read again further down. A copy of the
  // whole mask is needed when it is the sprite itself, kept at the same pitch so that the indexing
  // below holds for both.
  if (l.same()) {
    maskCopy.assign(m.px, m.px + static_cast<size_t>(m.pitch) * m.height);
    mp = maskCopy.data();
  }
  // j and i count from the rectangle's own corner, also where it is clipped.
  const int64_t j0 = std::max<int64_t>(0, -static_cast<int64_t>(dx)), i0 = std::max<int64_t>(0, -static_cast<int64_t>(dy));
  const int64_t j1 = std::min<int64_t>(w, static_cast<int64_t>(d.width) - dx);
  const int64_t i1 = std::min<int64_t>(h, static_cast<int64_t>(d.height) - dy);
  // Brings a mask coordinate into 0 to size - 1. fmod keeps the sign, so -0.5 at size 4 becomes
  // 3.5 and then 3. A tiny negative value plus size can round up to size itself, which the integer
  // remainder turns into 0.
  auto wrap = [](float v, int32_t size) {
    float r = std::fmod(v, static_cast<float>(size));
    if (r < 0) r += static_cast<float>(size);
    const int32_t k = KivTruncSat(r) % size;
    return k < 0 ? k + size : k;
  };
  for (int64_t i = i0; i < i1; ++i) {
    const int32_t u = wrap(static_cast<float>(i) / static_cast<float>(scaleY) + static_cast<float>(offsetY), m.height);
    uint32_t* row = &d.At(0, dy + i);
    for (int64_t j = j0; j < j1; ++j) {
      // With scaleX 2, offsetX 3 and a mask 4 wide, column 5 gives 2.5 + 3 = 5.5, wraps to 1.5 and
      // reads mask column 1.
      const int32_t v = wrap(static_cast<float>(j) / static_cast<float>(scaleX) + static_cast<float>(offsetX), m.width);
      const uint32_t mv = mp[static_cast<size_t>(u) * m.pitch + static_cast<size_t>(v)] & 0xFF;
      uint32_t& p = row[dx + j];
      p = (p & 0x00FFFFFFu) | (((p >> 24) * mv) >> 8) << 24;
    }
  }
  return 1;
}

// ---- moving pixels ----------------------------------------------------------------------

int KivSpriteDisplacementMap(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* map,
                             int32_t mapX, int32_t mapY, int32_t scaleX, int32_t scaleY, KivSprite* src, int32_t sx,
                             int32_t sy, int32_t amountU, int32_t amountV) {
  if (!dst || !map || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Each map pixel covers a block of scaleX by scaleY destination pixels, found by whole division,
  // so scales below 1 have no meaning here.
  if (scaleX < 1 || scaleY < 1) return 0;
  KivPixelLock dl(dst, src, true);
  if (!dl.ok()) return 0;
  // The map is read from a copy: it may be either of the other two.
  std::vector<uint32_t> mapPx;
  int32_t mw = 0, mh = 0;
  // When the map is one of the two sprites already locked, that lock is used again. A second
  // KivPixelLock would begin and end the same sprite twice.
  if (map == dst || map == src) {
    const KivLockedPixels& m = map == dst ? dl.a() : dl.b();
    mw = m.width;
    mh = m.height;
    mapPx.resize(static_cast<size_t>(mw) * mh);
    for (int32_t y = 0; y < mh; ++y) std::memcpy(&mapPx[static_cast<size_t>(y) * mw], &m.At(0, y), 4u * mw);
  } else {
    KivPixelLock ml(map);
    if (!ml.ok()) return 0;
    mw = ml.a().width;
    mh = ml.a().height;
    mapPx.resize(static_cast<size_t>(mw) * mh);
    for (int32_t y = 0; y < mh; ++y) std::memcpy(&mapPx[static_cast<size_t>(y) * mw], &ml.a().At(0, y), 4u * mw);
  }
  if (mw <= 0 || mh <= 0) return 1;
  const KivLockedPixels& d = dl.a();
  const KivLockedPixels& s = dl.b();
  std::vector<uint32_t> srcCopy;
  const uint32_t* sp = s.px;
  // A shifted read can land on any row, including one already written, so the whole source is
  // copied when it is also the destination.
  if (dl.same()) {
    srcCopy.assign(s.px, s.px + static_cast<size_t>(s.pitch) * s.height);
    sp = srcCopy.data();
  }
  // The % operator keeps the sign of v, so a map offset of -1 at size 8 gives -1 and is moved up
  // to 7. The map therefore tiles in both directions.
  auto mod = [](int64_t v, int32_t n) {
    int64_t r = v % n;
    return r < 0 ? r + n : r;
  };
  const int64_t j0 = std::max<int64_t>(0, -static_cast<int64_t>(dx)), i0 = std::max<int64_t>(0, -static_cast<int64_t>(dy));
  const int64_t j1 = std::min<int64_t>(w, static_cast<int64_t>(d.width) - dx);
  const int64_t i1 = std::min<int64_t>(h, static_cast<int64_t>(d.height) - dy);
  for (int64_t i = i0; i < i1; ++i) {
    const int64_t mrow = mod(mapY + i / scaleY, mh);
    for (int64_t j = j0; j < j1; ++j) {
      const uint32_t M = mapPx[static_cast<size_t>(mrow) * mw + static_cast<size_t>(mod(mapX + j / scaleX, mw))];
      // Byte 0 of the map moves the read in x and byte 1 in y, with 128 as no movement.
      // Multiplying by 257 and shifting by 16 comes close to dividing by 255. With amountU 100, a
      // byte of 255 gives 49 and a byte of 0 gives -51, since the shift rounds downwards.
      const int64_t cx = j + ((static_cast<int64_t>(amountU) * (static_cast<int64_t>(M & 0xFF) - 128) * 257) >> 16) + sx;
      const int64_t cy = i + ((static_cast<int64_t>(amountV) * (static_cast<int64_t>((M >> 8) & 0xFF) - 128) * 257) >> 16) + sy;
      // A read outside the source is neither clamped nor wrapped; the destination pixel keeps its
      // old value.
      if (cx < 0 || cy < 0 || cx >= s.width || cy >= s.height) continue;
      d.At(dx + j, dy + i) = sp[static_cast<size_t>(cy) * s.pitch + static_cast<size_t>(cx)];
    }
  }
  return 1;
}

int KivSpriteStretchBlt(KivSprite* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, KivSprite* src, int32_t sx,
                        int32_t sy, int32_t sw, int32_t sh) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
  KivPixelLock l(dst, src, true);
  if (!l.ok()) return 0;
  const KivLockedPixels& D = l.a();
  const KivLockedPixels& S = l.b();
  int64_t DX = dx, DY = dy, DW = dw, DH = dh, SX = sx, SY = sy, SW = sw, SH = sh;
  // One axis: a cut of rectangle a (by its limit) cuts rectangle b in proportion.
  auto cut = [](int64_t& a, int64_t& an, int64_t& b, int64_t& bn, int64_t limit) {
    if (an <= 0 || bn <= 0) return;
    if (a < 0) {
      const int64_t c = (-a * bn) / an;
      b += c;
      bn -= c;
      an += a;
      a = 0;
    }
    if (an > 0 && a + an > limit) {
      const int64_t e = a + an - limit;
      bn -= bn * e / an;  // the proportional cut
      an = limit - a;
    }
  };
  // Each cut works on the result of the one before: the destination's limits first, then the
  // source's, which may move DX and DY again. That is why the starts are checked once more below.
  cut(DX, DW, SX, SW, D.width);
  cut(DY, DH, SY, SH, D.height);
  cut(SX, SW, DX, DW, S.width);
  cut(SY, SH, DY, DH, S.height);
  if (DW <= 0 || DH <= 0 || SW <= 0 || SH <= 0 || DX >= D.width || DY >= D.height) return 1;
  DW = std::min<int64_t>(DW, D.width - DX);
  DH = std::min<int64_t>(DH, D.height - DY);
  std::vector<uint32_t> copy;
  const uint32_t* sp = S.px;
  if (l.same()) {
    copy.assign(S.px, S.px + static_cast<size_t>(S.pitch) * S.height);
    sp = copy.data();
  }
  for (int64_t r = 0; r < DH; ++r) {
    // Nearest-pixel sampling from the top left: 2 source columns over 4 destination columns read
    // 0, 0, 1, 1. The clamp covers what the truncated proportions may leave outside the source.
    const int64_t y = std::clamp<int64_t>(SY + (r * SH) / DH, 0, S.height - 1);
    const uint32_t* srow = sp + static_cast<size_t>(y) * S.pitch;
    uint32_t* drow = &D.At(DX, DY + r);
    for (int64_t i = 0; i < DW; ++i) drow[i] = srow[std::clamp<int64_t>(SX + (i * SW) / DW, 0, S.width - 1)];
  }
  return 1;
}

int KivSpriteWaveformWarp(KivSprite* dst, KivSprite* src, float time, float amplitude, float wavelength, float speed,
                          float angle, int32_t type) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  KivPixelLock l(dst, src, true);
  if (!l.ok()) return 0;
  const KivLockedPixels& D = l.a();
  const KivLockedPixels& S = l.b();
  // Sprites of different size or pitch are refused with 0 and no last error.
  if (D.width != S.width || D.height != S.height || D.pitch != S.pitch) return 0;
  const int32_t W = D.width, H = D.height;
  std::vector<uint32_t> copy;
  const uint32_t* sp = S.px;
  if (l.same()) {
    copy.assign(S.px, S.px + static_cast<size_t>(S.pitch) * H);
    sp = copy.data();
  }
  if (wavelength == 0.0f) wavelength = 1.0f;
  const float theta = angle * 3.1415927f / 180.0f;
  const float c = std::cos(theta), sn = std::sin(theta);
  // The noise seed changes only when time times 1000 reaches another whole number, so a repeated
  // time gives the same noise. The saturating conversion keeps huge times defined.
  const uint32_t t1000 = static_cast<uint32_t>(KivTruncSat(static_cast<double>(time) * 1000.0));
  for (int32_t y = 0; y < H; ++y) {
    uint32_t* drow = &D.At(0, y);
    for (int32_t x = 0; x < W; ++x) {
      // The phase counts whole waves: the distance along the angle divided by the wavelength, plus
      // the movement over time. For an unknown type A stays 0 and the picture is copied as it is.
      const float s = (static_cast<float>(x) * c + static_cast<float>(y) * sn) / wavelength + time * speed;
      float A = 0.0f;
      if (type == 0) {
        A = std::sin(2.0f * 3.1415927f * s);
      } else if (type == 1) {
        // A triangle wave from the distance to the nearest whole number: phase 0 gives -1, 0.25
        // gives 0 and 0.5 gives 1.
        A = 4.0f * std::fabs(s - std::floor(s + 0.5f)) - 1.0f;
      } else if (type == 2) {
        // A hash of position and time. It relies on unsigned wrap-around, so these values must not
        // become signed. The final mask keeps 31 bits, which the next line maps to the range -1 to
        // 1.
        uint32_t n = t1000 ^ (static_cast<uint32_t>(y) * 19349663u) ^ (static_cast<uint32_t>(x) * 73856093u);
        n ^= n << 13;
        const uint32_t v = (n * (n * n * 60493u + 19990303u) - 771171059u) & 0x7FFFFFFFu;
        A = static_cast<float>(v) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
      }
      // The read is shifted across the direction of travel. At angle 0 only rows move: with
      // amplitude 10, wavelength 40 and time 0, the sine at x 10 is 1 and the pixel comes from 10
      // rows below. Reads past an edge repeat the edge pixel.
      const int32_t col = std::clamp(KivTruncSat(static_cast<float>(x) - A * amplitude * sn), 0, W - 1);
      const int32_t row = std::clamp(KivTruncSat(static_cast<float>(y) + A * amplitude * c), 0, H - 1);
      drow[x] = sp[static_cast<size_t>(row) * S.pitch + static_cast<size_t>(col)];
    }
  }
  return 1;
}

// ---- fills ------------------------------------------------------------------------------

int KivSpriteBoxFill(KivSprite* s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // The lock also handles a null sprite and sets the last error. A box that is empty or wholly
  // outside still returns 1.
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  const KivLockedPixels& d = l.a();
  // The corners clamped to the sprite.
  const int64_t x0 = std::clamp<int64_t>(x, 0, d.width), x1 = std::clamp<int64_t>(static_cast<int64_t>(x) + w, 0, d.width);
  const int64_t y0 = std::clamp<int64_t>(y, 0, d.height), y1 = std::clamp<int64_t>(static_cast<int64_t>(y) + h, 0, d.height);
  if (x1 > x0 && y1 > y0)
    KivPixFillRect(d.px, KivPixRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)},
                   d.pitch, colour);
  return 1;
}

int KivSpriteCircleFill(KivSprite* s, int32_t cx, int32_t cy, int32_t r, uint32_t colour) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Radii beyond this cover every texture from any centre that touches it;
  // larger ones are refused rather than walked.
  constexpr int32_t kMaxRadius = 1 << 20;
  if (r <= 0 || r > kMaxRadius) return 0;
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  const KivLockedPixels& d = l.a();
  // Fills one row with both ends included, clipped to the sprite, so the circle's centre may lie
  // outside.
  auto span = [&](int64_t row, int64_t from, int64_t to) {
    if (row < 0 || row >= d.height) return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, d.width - 1);
    uint32_t* p = &d.At(0, row);
    for (int64_t x = from; x <= to; ++x) p[x] = colour;
  };
  // A midpoint circle: x and y walk one eighth of the edge, and e tells when x has to step in.
  // Each pass fills four mirrored rows. Radius 1 needs one pass and gives a plus of five pixels.
  // Rows can be filled more than once, which is harmless for a plain store but would show if the
  // fill blended.
  int64_t x = r, y = 0, e = 1 - static_cast<int64_t>(r);
  while (x >= y) {
    span(static_cast<int64_t>(cy) - x, cx - y, cx + y);
    span(static_cast<int64_t>(cy) + x, cx - y, cx + y);
    span(static_cast<int64_t>(cy) - y, cx - x, cx + x);
    span(static_cast<int64_t>(cy) + y, cx - x, cx + x);
    ++y;
    if (e >= 0) {
      --x;
      e += 2 * (y - x) + 1;
    } else {
      e += 2 * y + 1;
    }
  }
  return 1;
}

// ---- compositing and copies ------------------------------------------------------------------

int KivMixSpriteToSprite(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src, int32_t sx,
                         int32_t sy) {
  // Passed as a whole-row function so that the SIMD form can be used; the destination alpha stays
  // as it was.
  return PairRowOp(dst, dx, dy, w, h, src, sx, sy, &KivPixMixRow);
}

int KivMixSpriteToSpriteEx(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src, int32_t sx,
                           int32_t sy) {
  // Here the destination alpha is combined too, so drawing onto a clear sprite builds up its
  // coverage.
  return PairOp(dst, dx, dy, w, h, src, sx, sy, [](uint32_t& d, uint32_t s) { d = MixEx(d, s); });
}

namespace {
template <class Fn>
int RectOp(KivSprite* s, int32_t x, int32_t y, int32_t w, int32_t h, Fn fn) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (w == 0 || h == 0) return 0;
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  int64_t X = x, Y = y, W = w, H = h;
  // As in PairRowOp, a zero size returns 0 but a rectangle that clips to nothing returns 1.
  if (!KivClipRect(X, Y, W, H, l.a().width, l.a().height)) return 1;
  for (int64_t i = 0; i < H; ++i) {
    uint32_t* p = &l.a().At(X, Y + i);
    for (int64_t j = 0; j < W; ++j) p[j] = fn(p[j]);
  }
  return 1;
}
}  // namespace

int KivSpriteDeleteNoAlpha(KivSprite* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Clears the colour left in fully transparent pixels: 0x00FF8040 becomes 0, while pixels with
  // any alpha stay the same.
  return RectOp(s, x, y, w, h, [](uint32_t p) { return (p >> 24) == 0 ? 0u : p; });
}

int KivSpriteDeleteNoAlpha255(KivSprite* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Alpha becomes all or nothing: 0 clears the pixel and even alpha 1 becomes 255, with the colour
  // kept.
  return RectOp(s, x, y, w, h, [](uint32_t p) { return (p >> 24) == 0 ? 0u : (p | 0xFF000000u); });
}

int KivCopySpriteToSpriteChannel(KivSprite* dst, int32_t dx, int32_t dy, int32_t dc, KivSprite* src, int32_t sx,
                                 int32_t sy, int32_t w, int32_t h, int32_t sc) {
  // Channels are byte numbers from the low end, 3 being alpha. A higher number would shift by 32
  // bits or more, which is undefined. With dc 3 and sc 0 the low colour byte becomes the
  // destination's alpha.
  if (dc < 0 || dc > 3 || sc < 0 || sc > 3) return 0;
  const int ds = dc * 8, ss = sc * 8;
  return PairOp(dst, dx, dy, w, h, src, sx, sy, [ds, ss](uint32_t& d, uint32_t s) {
    d = (d & ~(0xFFu << ds)) | (((s >> ss) & 0xFF) << ds);
  });
}

int KivCopySpriteToSpriteRGB(KivSprite* dst, int32_t dx, int32_t dy, KivSprite* src, int32_t sx, int32_t sy, int32_t w,
                             int32_t h) {
  // The whole pixel is stored, alpha included, with no blending.
  return PairOp(dst, dx, dy, w, h, src, sx, sy, [](uint32_t& d, uint32_t s) { d = s; });
}

int KivCopySpriteToSpriteRGBStr(KivSprite* dst, int32_t dx, int32_t dy, int32_t, int32_t, KivSprite* src, int32_t sx,
                                int32_t sy, int32_t w, int32_t h) {
  // The source size sets the extent on both sides, so nothing is scaled; the two unnamed arguments
  // have no effect.
  return KivCopySpriteToSpriteRGB(dst, dx, dy, src, sx, sy, w, h);
}

int KivCopySpriteToSpriteRectRGB(KivSprite* dst, KivSprite* src) {
  if (!dst || !src) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // The four edges are loaded one by one, so a setter on another thread can leave a mix of old and
  // new edges; the clip in the copy keeps even that inside both textures.
  const KivRect r = src->rect;
  // The source's own screen position is the target corner, truncated towards zero, so -0.5 becomes
  // 0. The extent is the cell size, not the right and bottom of the rectangle.
  return KivCopySpriteToSpriteRGB(dst, KivTruncSat(src->posX), KivTruncSat(src->posY), src, r.left, r.top,
                                  src->cellWidth, src->cellHeight);
}

int KivCopyFileToSpriteRGB(KivSprite* s, int32_t dx, int32_t dy, const char* name, int32_t sx, int32_t sy, int32_t w,
                           int32_t h) {
  if (!s || !name) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<uint8_t> d;
  if (!KivFileReadAll(name, &d, 128u << 20)) return 0;
  KivPicture pic;
  bool ok = false;
  if (d.size() >= 2 && d[0] == 'G' && d[1] == 'E') {
    ok = KivGeDecode(d.data(), d.size(), &pic);
  } else {
    // A TGA file has no signature at its start, so whatever is neither GE nor BM is tried as one.
    // TrueColour turns away other depths before either decoder runs.
    const bool bmp = d.size() >= 2 && d[0] == 'B' && d[1] == 'M';
    plat::Image img;
    ok = TrueColour(d, bmp) && (bmp ? plat::BmpDecode(d.data(), d.size(), &img) : plat::TgaDecode(d.data(), d.size(), &img));
    if (ok) {
      pic.width = img.width;
      pic.height = img.height;
      pic.pixels = std::move(img.pixels);
    }
  }
  if (!ok) {
    plat::Log(plat::LogLevel::Error, "KivCopyFileToSpriteRGB: %s is not a picture it can draw", plat::sjis::ToUtf8Lossy(name).c_str());
    return 0;
  }
  if (sx < 0 || sy < 0 || sx >= pic.width || sy >= pic.height) return 1;
  // A negative or too large size means the whole picture, and the clip then takes off the start:
  // width 100, sx 30 and w -1 draws 70 columns. A zero size stays zero and draws nothing.
  const int64_t W = (w >= 0 && w <= pic.width) ? w : pic.width;
  const int64_t H = (h >= 0 && h <= pic.height) ? h : pic.height;
  // Locked only after reading and decoding, so the frame does not wait for the file.
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  int64_t DX = dx, DY = dy, SX = sx, SY = sy, CW = W, CH = H;
  if (!KivClipPair(DX, DY, SX, SY, CW, CH, l.a().width, l.a().height, pic.width, pic.height)) return 1;
  // The picture is blended by its own alpha and the sprite's alpha is kept, unlike the sprite
  // copies above, which overwrite both.
  for (int64_t i = 0; i < CH; ++i)
    KivPixMixRow(&l.a().At(DX, DY + i), &pic.pixels[static_cast<size_t>(SY + i) * static_cast<size_t>(pic.width) + SX],
                 static_cast<int>(CW));
  return 1;
}

// ---- buffers, the screen, files ------------------------------------------------------------------

int KivSpriteSetBuffer(KivSprite* s, const uint32_t* pixels, int32_t w, int32_t h) {
  if (!s || !pixels) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (w <= 0 || h <= 0) return 1;
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  // Row by row at the texture's pitch, clipped to the texture.
  const int32_t cw = std::min(w, l.a().width), ch = std::min(h, l.a().height);
  for (int32_t y = 0; y < ch; ++y)
    std::memcpy(&l.a().At(0, y), pixels + static_cast<size_t>(y) * static_cast<size_t>(w), 4u * static_cast<size_t>(cw));
  return 1;
}

int KivSpriteBackBafferCopy(KivSprite* s) {
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  const KivLockedPixels& d = l.a();
  // A running GPU takes precedence, and its result is returned directly. The software frame below
  // is used only without one.
  if (KivD3DDevice* gpu = KivGpuRunning()) return GetBackBuffer(gpu, d.px, d.pitch, d.height);
  KivSoftDevice* dev = KivSoftDeviceGet();
  if (!dev || dev->frame.pixels.empty()) return 0;
  const KivSoftSurface& f = dev->frame;
  // Only the part common to frame and sprite is copied; sprite pixels beyond the frame keep their
  // old contents.
  const int32_t cw = std::min(f.width, d.width), ch = std::min(f.height, d.height);
  for (int32_t y = 0; y < ch; ++y)
    std::memcpy(&d.At(0, y), f.pixels.data() + static_cast<size_t>(y) * f.width, 4u * static_cast<size_t>(cw));
  return 1;
}

int KivSpriteRenderCopy(KivSprite* s) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  KivD3DDevice* gpu = KivGpuRunning();
  // Without a GPU this reports success and leaves the sprite unchanged, even one without a
  // texture, because the lock that would notice comes later.
  if (!gpu) return 1;
  KivPixelLock l(s);
  if (!l.ok()) return 0;
  return GetRenderBuffer(gpu, l.a().px, l.a().pitch, l.a().height);
}

int KivSpriteSaveTextureToFile(KivSprite* s, const char* path) { return SaveTexture(s, path, false, false); }
int KivSpriteSaveTextureToPngFile(KivSprite* s, const char* path) { return SaveTexture(s, path, true, true); }
int KivSpriteSaveTextureToPng24File(KivSprite* s, const char* path) { return SaveTexture(s, path, true, false); }

int KivSpriteLoadTextureToFile(KivSprite* s, const char* path) {
  if (!s || !path) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  std::vector<uint8_t> d;
  // Reading and decoding finish before the sprite is touched, so a failed load leaves its old
  // picture in place.
  if (!plat::fs::ReadFile(path, &d, 128u << 20)) return 0;
  plat::Image img;
  if (d.size() >= 2 && d[0] == 'G' && d[1] == 'E') {
    KivPicture pic;
    if (!KivGeDecode(d.data(), d.size(), &pic)) return 0;
    img.width = pic.width;
    img.height = pic.height;
    img.pixels = std::move(pic.pixels);
  } else if (!plat::PictureDecode(d.data(), d.size(), &img)) {
    return 0;
  }
  if (!s->texture || !s->texture->slot) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // The texture takes the picture, at the picture's size; the sprite's
  // geometry stays as it was.
  KivSpriteBeginPixels(s);
  KivTextureSlot* slot = s->texture->slot;
  // Pixels, slot size and texture size must change within the same busy span; otherwise a draw
  // could step through the new buffer with the old width.
  slot->pixels = std::move(img.pixels);
  slot->width = s->texture->width = img.width;
  slot->height = s->texture->height = img.height;
  KivSpriteEndPixels(s);
  return 1;
}
