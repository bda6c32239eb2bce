// GE pictures: header, the plain forms of the three pixel transforms, and the
// whole-file decoder.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_formulas.h"
#include "kiv/graphics/pixel_kernels.h"
#include "platform/bytes.h"
#include "platform/log.h"

namespace {

// Decodes one row of filtered bytes. inBpp bytes per stored pixel (3 or 4), outBpp
// bytes per output pixel (3 or 4; a 4-byte output of 3-byte input gets alpha 255).
// above is the decoded row above (same layout as out) or null on row 0.
void RowDeltaRowPlain(uint8_t* out, int outBpp, const uint8_t* above, const uint8_t* stored, int w,
                      int inBpp, int filter) {
  // Pixels must be decoded left to right, because filters 1 and 3 read the finished pixel at j - 1
  // back from out.
  for (int j = 0; j < w; ++j) {
    for (int c = 0; c < inBpp; ++c) {
      int s = stored[j * inBpp + c];
      int v;
      switch (filter) {
        case 1:
          // The first pixel of a row has no left neighbour and is stored as is. Later ones wrap
          // modulo 256 in the cast below: left 5 and stored 10 give -5, written as 251.
          v = j == 0 ? s : out[(j - 1) * outBpp + c] - s;
          break;
        case 2:
          // The row above must exist here; RowDeltaPlain turns filters 2 and 3 into 0 on row 0.
          v = above[j * outBpp + c] - s;
          break;
        case 3:
          // The sum is formed in int and keeps its ninth bit until it is halved: left 200, above
          // 101 and stored 20 give 301 >> 1 = 150, then 130.
          v = j == 0 ? s : ((out[(j - 1) * outBpp + c] + above[j * outBpp + c]) >> 1) - s;
          break;
        default:
          v = s;
          break;
      }
      out[j * outBpp + c] = static_cast<uint8_t>(v);
    }
    // The channel loop stops after three bytes in this case, so alpha never takes part in a
    // prediction.
    if (outBpp == 4 && inBpp == 3) out[j * 4 + 3] = 255;
  }
}

void RowDeltaPlain(uint8_t* dst, size_t pitchBytes, int outBpp, const uint8_t* data, int w, int h,
                   int inBpp) {
  // The h filter bytes come first, one per row, and the pixel rows follow without padding.
  const uint8_t* rows = data + h;
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst + pitchBytes * y;
    // Prediction uses the decoded row in dst, not the stored one, so rows must go top down and a
    // finished row must stay unchanged until the next one is done.
    const uint8_t* above = y ? out - pitchBytes : nullptr;
    const uint8_t* stored = rows + static_cast<size_t>(y) * w * inBpp;
    int f = KivRowDeltaFilter(data[y]);
    // Without this, row 0 would read through the null row pointer.
    if (y == 0 && (f == 2 || f == 3)) f = 0;  // never reached through the file decoders
    RowDeltaRowPlain(out, outBpp, above, stored, w, inBpp, f);
  }
}

bool Fail(const char* what, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Logs one line and returns false in every case, so a caller can fail with a single return
// statement. vsnprintf cuts text beyond 255 characters.
bool Fail(const char* what, const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  PLAT_ERROR("%s: %s", what, line);
  return false;
}

}  // namespace

// The lowest set bit of the three wins: 6 gives filter 2, 7 gives filter 1, and 8 has none of the
// three bits and gives 0, a plain copy.
int KivRowDeltaFilter(uint8_t f) {
  if (f & 1) return 1;
  if (f & 2) return 2;
  if (f & 4) return 3;
  return 0;
}

// Row 0 is the only row without a row above, so its filter byte is the only one that needs
// checking. With no rows the filter bytes are not read.
bool KivRowDeltaCheck(const uint8_t* filters, int h) {
  if (h <= 0) return true;
  int f = KivRowDeltaFilter(filters[0]);
  return f == 0 || f == 1;
}

// ---- plain transforms ----------------------------------------------------

void KivGeDecodePlanesPlain(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch) {
  // Each plane holds n bytes, so the input must hold 4 * n. The planes are packed, while dst rows
  // lie pitch pixels apart.
  size_t n = static_cast<size_t>(w) * h;
  const uint8_t *A = planes, *R = planes + n, *G = planes + 2 * n, *B = planes + 3 * n;
  for (int y = 0; y < h; ++y) {
    uint32_t* d = dst + static_cast<size_t>(y) * pitch;
    size_t k = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x, ++k)
      d[x] = kivpix::FromPlanes(A[k], R[k], G[k], B[k]);
  }
}

void KivGeDecodeYcbcrPlain(uint32_t* dst, int pitch, const uint8_t* data, int w, int h) {
  // The division rounds the whole product, not each side: 5 x 5 gives 25 / 4 = 6 bytes per chroma
  // plane, though the loops use only 2 x 2 of them. The luma plane starts after both, at byte 12,
  // so this rounding must match the size computed in KivGeDecodeInto.
  size_t chroma = static_cast<size_t>(w) * h / 4;
  const int8_t* cbp = reinterpret_cast<const int8_t*>(data);
  const int8_t* crp = cbp + chroma;
  const uint8_t* Y = data + 2 * chroma;
  int cw = w / 2;
  // Each chroma pair colours a 2 x 2 block of pixels. With an odd width or height the last column
  // or row belongs to no block and is not written.
  for (int j = 0; j < h / 2; ++j) {
    for (int i = 0; i < cw; ++i) {
      int cb = cbp[static_cast<size_t>(j) * cw + i], cr = crp[static_cast<size_t>(j) * cw + i];
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          int px = 2 * i + dx, py = 2 * j + dy;
          int y = Y[static_cast<size_t>(py) * w + px];
          dst[static_cast<size_t>(py) * pitch + px] = kivpix::Ycbcr(y, cb, cr);
        }
      }
    }
  }
}

void KivRowDeltaDecode32Plain(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  // The pitch is given in pixels and RowDeltaPlain wants bytes, hence the factor of 4.
  RowDeltaPlain(reinterpret_cast<uint8_t*>(dst), static_cast<size_t>(pitch) * 4, 4, data, w, h, 4);
}

void KivRowDeltaDecode24Plain(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  // Three stored bytes become four output bytes, so RowDeltaPlain also fills in alpha.
  RowDeltaPlain(reinterpret_cast<uint8_t*>(dst), static_cast<size_t>(pitch) * 4, 4, data, w, h, 3);
}

void KivRowDeltaDecode24PackedPlain(uint8_t* dst, const uint8_t* data, int w, int h) {
  // Output rows are packed at w * 3 bytes, with no alpha and no padding.
  RowDeltaPlain(dst, static_cast<size_t>(w) * 3, 3, data, w, h, 3);
}

void KivGeDecodePlanes(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch) {
  // Both forms take the same arguments and must give the same pixels, so a change to one has to be
  // made in the other.
  if (KivPixUseSimd()) return KivGeDecodePlanesSimd(dst, planes, w, h, pitch);
  KivGeDecodePlanesPlain(dst, planes, w, h, pitch);
}
void KivGeDecodeYcbcr(uint32_t* dst, int pitch, const uint8_t* data, int w, int h) {
  if (KivPixUseSimd()) return KivGeDecodeYcbcrSimd(dst, pitch, data, w, h);
  KivGeDecodeYcbcrPlain(dst, pitch, data, w, h);
}
void KivRowDeltaDecode32(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  if (KivPixUseSimd()) return KivRowDeltaDecode32Simd(dst, data, w, h, pitch);
  KivRowDeltaDecode32Plain(dst, data, w, h, pitch);
}
void KivRowDeltaDecode24(uint32_t* dst, const uint8_t* data, int w, int h, int pitch) {
  if (KivPixUseSimd()) return KivRowDeltaDecode24Simd(dst, data, w, h, pitch);
  KivRowDeltaDecode24Plain(dst, data, w, h, pitch);
}
void KivRowDeltaDecode24Packed(uint8_t* dst, const uint8_t* data, int w, int h) {
  if (KivPixUseSimd()) return KivRowDeltaDecode24PackedSimd(dst, data, w, h);
  KivRowDeltaDecode24PackedPlain(dst, data, w, h);
}

// ---- files ---------------------------------------------------------------

bool KivGeIsGe(const uint8_t* data, size_t size) {
  return data && size >= 2 && data[0] == 'G' && data[1] == 'E';
}

// Parses and checks the header without touching pixels. The result is built in a local and copied
// to out only on success, so a failed call leaves the caller's struct as it was.
bool KivGeReadHeader(const uint8_t* data, size_t size, KivGeHeader* out) {
  static const char* kWhat = "GE picture";
  if (!KivGeIsGe(data, size)) return Fail(kWhat, "no \"GE\" magic");
  plat::ByteReader r(data, size);
  KivGeHeader h;
  r.skip(2);
  h.headerSize = r.u16();
  h.x = r.s32();
  h.y = r.s32();
  h.width = r.s32();
  h.height = r.s32();
  h.cellWidth = r.s32();
  h.cellHeight = r.s32();
  h.method = r.u16();
  // One check covers all the reads above it, so no field may be used before this point.
  if (!r.ok()) return Fail(kWhat, "header truncated (%zu bytes)", size);
  // The fields read so far take 30 bytes: 2 magic, 2 header size, six 4-byte numbers and 2 for the
  // method.
  if (h.headerSize < 30) return Fail(kWhat, "header size %u below 30", h.headerSize);
  // The sign tests come first, so the 64-bit product is formed from positive sides only and cannot
  // wrap.
  if (h.width <= 0 || h.height <= 0 || h.width > kKivPictureMaxSide || h.height > kKivPictureMaxSide ||
      static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) > kKivPictureMaxPixels)
    return Fail(kWhat, "picture size %d x %d out of range", h.width, h.height);
  // The data section is found through the stored header size, so a header longer than 30 bytes is
  // skipped over. The 8 bytes are the two size fields.
  if (!r.seek(h.headerSize) || !r.fits(8))
    return Fail(kWhat, "data section at %u lies past the end (%zu bytes)", h.headerSize, size);
  h.unpackedSize = r.u32();
  h.packedSize = r.u32();
  // The data must be able to hold the pixels before anything is allocated for them.
  const uint64_t n = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  const size_t payload = r.remaining();
  uint64_t least;  // bytes the method needs, stored or unpacked
  switch (h.method) {
    case kKivGePlanes: least = 4 * n; break;
    // For 5 x 5 pixels this is 2 * 6 + 25 = 37 bytes. Below two rows nothing is unpacked, so
    // nothing is required.
    case kKivGeYcbcr: least = h.height < 2 ? 0 : 2 * (n / 4) + n; break;
    // An 8-byte sub-header, one filter byte per row and three bytes per pixel. The real depth is
    // known only after unpacking, so the smaller one is assumed.
    case kKivGeRowDelta: least = 8 + h.height + 3 * n; break;
    default:
      // Raw pixels are not LZ-packed, so they are compared with the payload directly. Zero in
      // least then lets the check below pass.
      if (payload / 4 < n) return Fail(kWhat, "raw pixels truncated (%zu bytes for %d x %d)", payload, h.width, h.height);
      least = 0;
      break;
  }
  // With 300 payload bytes the limit is 300 * 2051 / 3 + 2051 = 207151, so a 200 x 200 planes
  // picture (160000 bytes) passes and a 256 x 256 one (262144) is refused.
  if (least > KivLzMaxOutput(payload))
    return Fail(kWhat, "%d x %d pixels cannot come from %zu packed bytes", h.width, h.height, payload);
  *out = h;
  return true;
}

// Decodes into a caller-owned buffer with rows pitch pixels apart. Every failure is found before
// the first write to dst, and header, which may be null, is filled only on success.
bool KivGeDecodeInto(const uint8_t* data, size_t size, uint32_t* dst, int32_t pitch, KivGeHeader* header) {
  static const char* kWhat = "GE picture";
  KivGeHeader h;
  if (!KivGeReadHeader(data, size, &h)) return false;
  if (pitch < h.width) return Fail(kWhat, "pitch %d below the width %d", pitch, h.width);
  const uint8_t* payload = data + h.headerSize + 8;
  // KivGeReadHeader has already made sure that the header and the two size fields fit, so this
  // subtraction cannot wrap.
  size_t payloadSize = size - h.headerSize - 8;
  const int w = h.width, ht = h.height;
  const uint64_t n = static_cast<uint64_t>(w) * ht;

  // LZ-decodes `need` bytes (the prefix that the transform uses) after checking
  // the stream can produce them at all.
  std::vector<uint8_t> work;
  auto unpack = [&](uint64_t need) -> bool {
    if (need > KivLzMaxOutput(payloadSize))
      return Fail(kWhat, "%llu unpacked bytes cannot come from %zu packed bytes",
                  static_cast<unsigned long long>(need), payloadSize);
    try {
      work.resize(need);
    } catch (const std::bad_alloc&) {
      return Fail(kWhat, "out of memory for %llu bytes", static_cast<unsigned long long>(need));
    }
    // The decoder stops once it has produced need bytes, so anything after that in the stream is
    // ignored.
    if (!KivLzDecode(work.data(), need, payload, payloadSize))
      return Fail(kWhat, "LZ stream truncated or damaged");
    return true;
  };

  switch (h.method) {
    case kKivGePlanes: {
      // The division tolerates up to three surplus bytes: for 100 pixels, sizes 400 to 403 pass.
      if (h.unpackedSize / 4 != n)
        return Fail(kWhat, "planes: unpacked size %u does not hold 4 x %llu bytes", h.unpackedSize,
                    static_cast<unsigned long long>(n));
      if (!unpack(4 * n)) return false;
      KivGeDecodePlanes(dst, work.data(), w, ht, pitch);
      break;
    }
    case kKivGeYcbcr: {
      if (ht < 2) break;  // a picture below two rows has no chroma block
      uint64_t need = 2 * (n / 4) + n;
      if (h.unpackedSize < need)
        return Fail(kWhat, "YCbCr: unpacked size %u below %llu", h.unpackedSize,
                    static_cast<unsigned long long>(need));
      if (!unpack(need)) return false;
      KivGeDecodeYcbcr(dst, pitch, work.data(), w, ht);
      break;
    }
    case kKivGeRowDelta: {
      // The depth sits inside the packed data, so enough is unpacked for four bytes per pixel,
      // capped by the stated size. A 10 x 10 picture asks for at most 8 + 10 + 400 = 418 bytes.
      uint64_t most = std::min<uint64_t>(h.unpackedSize, 8 + ht + 4 * n);
      if (most < 8) return Fail(kWhat, "row delta: unpacked size %u too small", h.unpackedSize);
      if (!unpack(most)) return false;
      plat::ByteReader sub(work.data(), 8);
      sub.u16();
      // Declarators are initialised from left to right, so the three reads follow the stored
      // order. The field before them is read only to step over it.
      uint16_t bpp = sub.u16(), sw = sub.u16(), sh = sub.u16();
      if (sw != w || sh != ht)
        return Fail(kWhat, "row delta: rows of %u x %u in a %d x %d picture", sw, sh, w, ht);
      int bytes = bpp == 24 ? 3 : 4;
      uint64_t need = 8 + ht + n * bytes;
      // The work buffer holds just most bytes, so this must be checked before the filter bytes and
      // rows are read.
      if (most < need)
        return Fail(kWhat, "row delta: unpacked size %u below %llu", h.unpackedSize,
                    static_cast<unsigned long long>(need));
      if (!KivRowDeltaCheck(work.data() + 8, ht))
        return Fail(kWhat, "row delta: the first row uses the up or average filter");
      h.rowBpp = bpp == 24 ? 24 : 32;
      if (bytes == 3)
        KivRowDeltaDecode24(dst, work.data() + 8, w, ht, pitch);
      else
        KivRowDeltaDecode32(dst, work.data() + 8, w, ht, pitch);
      break;
    }
    default: {
      // Dividing instead of multiplying avoids overflow: 100 bytes at width 6 give 25 pixels, then
      // 4 full rows, so height 4 passes and height 5 fails.
      if (payloadSize / 4 / static_cast<uint64_t>(w) < static_cast<uint64_t>(ht))
        return Fail(kWhat, "raw pixels truncated (%zu bytes for %d x %d)", payloadSize, w, ht);
      for (int y = 0; y < ht; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * pitch, payload + static_cast<size_t>(y) * w * 4,
                    static_cast<size_t>(w) * 4);
      break;
    }
  }
  // Copied last, so that it includes the row depth set by the row delta branch.
  if (header) *header = h;
  return true;
}

// The output is cleared first and replaced only at the end, so a failure leaves an empty picture.
bool KivGeDecode(const uint8_t* data, size_t size, KivPicture* out) {
  KivGeHeader h;
  *out = KivPicture();
  if (!KivGeReadHeader(data, size, &h)) return false;
  KivPicture pic;
  try {
    // The zero fill matters for YCbCr pictures with an odd side or a single row, whose unwritten
    // pixels stay 0. The size limits were checked before this allocation.
    pic.pixels.assign(static_cast<size_t>(h.width) * h.height, 0u);
  } catch (const std::bad_alloc&) {
    PLAT_ERROR("GE picture: out of memory for %d x %d pixels", h.width, h.height);
    return false;
  }
  if (!KivGeDecodeInto(data, size, pic.pixels.data(), h.width, &h)) return false;
  pic.x = h.x;
  pic.y = h.y;
  pic.width = h.width;
  pic.height = h.height;
  pic.cellWidth = h.cellWidth;
  pic.cellHeight = h.cellHeight;
  *out = std::move(pic);
  return true;
}
