// Picture kind detection, the BMP and TGA decoders, header geometry.
#include "platform/picture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/bytes.h"
#include "platform/log.h"

namespace plat {
namespace {

// Recognises a picture by its first bytes and decodes it to top-down 0xAARRGGBB pixels.
// PictureDecode asks PictureDetect for the kind, then runs the BMP or TGA decoder here or passes
// the data to the PNG or JPEG one. The BMP and TGA decoders check header, size limits and data
// length before they allocate, and leave through Fail with an error kind. The size functions read
// headers only and log nothing.
bool SizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kPictureMaxSide && h <= kPictureMaxSide &&
         static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kPictureMaxPixels;
}

// The result is false in every case, so a decoder can report and leave in one return statement.
// err may be null.
bool Fail(PictureError* err, PictureError e, const char* what) {
  if (err) *err = e;
  Log(LogLevel::Error, "picture: %s", what);
  return false;
}

// The size is set only once the pixels exist, so a failed allocation leaves the 0 x 0 image the
// decoders start with.
bool Alloc(Image* out, int32_t w, int32_t h) {
  try {
    out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
  } catch (const std::bad_alloc&) {
    out->pixels.clear();
    return false;
  }
  out->width = w;
  out->height = h;
  return true;
}

// The 18-byte file header in file order, without the origin. It is filled field by field because
// the struct's padding does not match the file.
struct TgaHeader {
  uint8_t idLength = 0, mapType = 0, type = 0;
  uint16_t mapFirst = 0, mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 0, height = 0;
  uint8_t bpp = 0, descriptor = 0;
};

bool ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader* h) {
  ByteReader r(data, size);
  h->idLength = r.u8();
  h->mapType = r.u8();
  h->type = r.u8();
  h->mapFirst = r.u16();
  h->mapLength = r.u16();
  h->mapBits = r.u8();
  r.skip(4);  // origin
  h->width = r.u16();
  h->height = r.u16();
  h->bpp = r.u8();
  h->descriptor = r.u8();
  // One check after the last read covers all the fields; a short file fails here.
  return r.ok();
}

// A header that is a TGA at all (colour-mapped ones included, so that they
// are refused by name).
bool TgaPlausible(const TgaHeader& h) {
  if (h.mapType > 1) return false;
  // 1 to 3 are colour-mapped, true colour and grey; 9 to 11 are the same three with run-length
  // packets.
  switch (h.type) {
    case 1: case 2: case 3: case 9: case 10: case 11: break;
    default: return false;
  }
  if (h.width == 0 || h.height == 0) return false;
  switch (h.bpp) {
    case 8: case 15: case 16: case 24: case 32: break;
    default: return false;
  }
  // TGA has no signature at its start, so even unused fields are tested: without a colour map its
  // range must be zero.
  if (h.mapType == 0 && (h.mapLength != 0 || h.mapFirst != 0)) return false;
  return (h.descriptor & 0xC0) == 0;  // no interleaving
}

// Bytes 10 20 30 (hex) with a = 255 give 0xFF302010.
inline uint32_t Bgr(const uint8_t* p, uint32_t a) {
  return (a << 24) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace

// The order matters: kinds with a signature come first, and TGA, known only by a plausible header,
// is tried last.
PictureKind PictureDetect(const uint8_t* d, size_t n) {
  if (!d) return PictureKind::Unknown;
  if (n >= 2 && d[0] == 'G' && d[1] == 'E') return PictureKind::Ge;
  if (n >= 4 && std::memcmp(d, "WQD", 3) == 0 && (d[3] == '2' || d[3] == '3')) return PictureKind::Wqd;
  if (n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return PictureKind::Png;
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return PictureKind::Jpeg;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return PictureKind::Bmp;
  TgaHeader h;
  if (n >= 18 && ReadTgaHeader(d, n, &h) && TgaPlausible(h)) return PictureKind::Tga;
  return PictureKind::Unknown;
}

bool BmpSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h) {
  ByteReader r(data, size);
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  // Skips the 14-byte file header and the 4-byte size of the information header; width and height
  // end at byte 26.
  r.seek(18);
  // A negative height means top-down rows, and its magnitude is reported. INT32_MIN is refused
  // because it cannot be negated.
  const int32_t bw = r.s32(), bh = r.s32();
  // The same limits as the decoder: a size it would refuse is no size.
  if (!r.ok() || bw <= 0 || bw > kPictureMaxSide || bh == 0 || bh == INT32_MIN ||
      (bh < 0 ? -bh : bh) > kPictureMaxSide)
    return false;
  *w = bw;
  *h = bh < 0 ? -bh : bh;
  return true;
}

// Rows are stored padded and usually bottom-up; each is located by its offset and converted
// straight into its final place.
bool BmpDecode(const uint8_t* data, size_t size, Image* out, PictureError* err) {
  *out = Image();
  if (err) *err = PictureError::None;
  ByteReader r(data, size);
  if (r.u8() != 'B' || r.u8() != 'M') return Fail(err, PictureError::Bad, "BMP: no signature");
  r.seek(10);
  const uint32_t dataOffset = r.u32();
  const uint32_t infoSize = r.u32();
  const int32_t width = r.s32();
  const int32_t rawHeight = r.s32();
  const uint16_t planes = r.u16();
  const uint16_t bpp = r.u16();
  const uint32_t compression = r.u32();
  r.skip(12);  // image size, resolution
  const uint32_t colours = r.u32();
  if (!r.ok()) return Fail(err, PictureError::Bad, "BMP: truncated header");
  // The reads above reached byte 50, so size - 14 cannot wrap. The upper bound keeps the
  // information header inside the file.
  if (infoSize < 40 || infoSize > size - 14) return Fail(err, PictureError::Bad, "BMP: bad information header size");
  if (planes != 1) return Fail(err, PictureError::Bad, "BMP: bad plane count");
  // Must come before the negation below, which would overflow for this value.
  if (rawHeight == INT32_MIN) return Fail(err, PictureError::Bad, "BMP: bad height");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (!SizeOk(width, height)) return Fail(err, PictureError::Bad, "BMP: size out of range");
  if (bpp != 8 && bpp != 24 && bpp != 32) return Fail(err, PictureError::BadDepth, "BMP: unsupported bit depth");
  if (compression == 3 && bpp == 32) {
    // Bit fields: only the usual layout (red 0xFF0000, green 0xFF00, blue 0xFF).
    ByteReader m(data, size);
    // 54 is 14 + 40: the masks follow the 40 basic header bytes, whether the header is longer or
    // they stand after it.
    m.seek(54);
    const uint32_t rm = m.u32(), gm = m.u32(), bm = m.u32();
    if (!m.ok() || rm != 0xFF0000u || gm != 0xFF00u || bm != 0xFFu)
      return Fail(err, PictureError::Bad, "BMP: unsupported bit fields");
  } else if (compression != 0) {
    return Fail(err, PictureError::Bad, "BMP: compressed files are not supported");
  }
  // Rows are padded to 4 bytes, but the last one may lack its padding. Width 5 at 24 bits gives
  // rowBytes 16 and lastRow 15, so 3 rows need 2 * 16 + 15 = 47 bytes.
  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  const uint64_t lastRow = (static_cast<uint64_t>(width) * bpp + 7) / 8;
  const uint64_t need = rowBytes * static_cast<uint64_t>(height - 1) + lastRow;
  // The offset is tested first, so that the subtraction cannot wrap.
  if (dataOffset > size || need > size - dataOffset) return Fail(err, PictureError::Bad, "BMP: pixel data truncated");
  uint32_t palette[256] = {};
  if (bpp == 8) {
    // A colour count of 0 stands for the full 256 entries.
    uint64_t count = colours ? colours : 256;
    if (count > 256) return Fail(err, PictureError::Bad, "BMP: palette too large");
    const uint64_t at = 14 + static_cast<uint64_t>(infoSize);
    if (at + count * 4 > size) return Fail(err, PictureError::Bad, "BMP: palette truncated");
    // Entries take 4 bytes; the fourth is ignored and the colour made opaque.
    for (uint64_t i = 0; i < count; ++i) palette[i] = Bgr(data + at + i * 4, 255);
    // Indices beyond the stored palette become opaque black, so each possible pixel byte has an
    // entry.
    for (uint64_t i = count; i < 256; ++i) palette[i] = 0xFF000000u;
  }
  if (!Alloc(out, width, height)) return Fail(err, PictureError::Bad, "BMP: out of memory");
  for (int32_t y = 0; y < height; ++y) {
    // For a bottom-up file of height 3, output row 0 comes from stored row 2.
    const uint8_t* row = data + dataOffset + rowBytes * static_cast<uint64_t>(topDown ? y : height - 1 - y);
    uint32_t* d = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    switch (bpp) {
      case 8:
        for (int32_t x = 0; x < width; ++x) d[x] = palette[row[x]];
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x) d[x] = Bgr(row + x * 3, 255);
        break;
      default:
        for (int32_t x = 0; x < width; ++x) d[x] = Bgr(row + x * 4, row[x * 4 + 3]);
        break;
    }
  }
  return true;
}

// Answers for any plausible header, so a colour-mapped file has a size here although TgaDecode
// refuses it.
bool TgaSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h) {
  TgaHeader t;
  if (!ReadTgaHeader(data, size, &t) || !TgaPlausible(t)) return false;
  *w = t.width;
  *h = t.height;
  return true;
}

// Pixels are first unpacked in file order, because run-length packets may cross row ends, and the
// rows are put in order afterwards.
bool TgaDecode(const uint8_t* data, size_t size, Image* out, PictureError* err) {
  *out = Image();
  if (err) *err = PictureError::None;
  TgaHeader h;
  if (!ReadTgaHeader(data, size, &h) || !TgaPlausible(h)) return Fail(err, PictureError::Bad, "not a TGA file");
  // Comes before the depth test, which would report an 8-bit colour-mapped file as BadDepth.
  if (h.mapType == 1 || h.type == 1 || h.type == 9)
    return Fail(err, PictureError::IndexColour, "TGA: colour-mapped files are not supported");
  const bool grey = h.type == 3 || h.type == 11;
  if (grey ? h.bpp != 8 : (h.bpp != 24 && h.bpp != 32))
    return Fail(err, PictureError::BadDepth, "TGA: unsupported bit depth");
  if (h.descriptor & 0x10) return Fail(err, PictureError::Bad, "TGA: right-to-left rows are not supported");
  const int32_t w = h.width, hgt = h.height;
  if (!SizeOk(w, hgt)) return Fail(err, PictureError::Bad, "TGA: size out of range");
  const size_t bytes = h.bpp / 8;
  // The image-ID field, up to 255 bytes, lies between header and pixels.
  const size_t start = 18 + static_cast<size_t>(h.idLength);
  if (start > size) return Fail(err, PictureError::Bad, "TGA: truncated");
  const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(hgt);
  const bool rle = h.type >= 9;
  if (!rle && count * bytes > size - start) return Fail(err, PictureError::Bad, "TGA: pixel data truncated");
  // A packet covers at most 128 pixels, so the remaining bytes bound the picture. With 100 bytes
  // left, 512 x 512 is refused (12800 < 262144) before any memory is taken.
  if (rle && (size - start) * 128 < count) return Fail(err, PictureError::Bad, "TGA: pixel data truncated");
  std::vector<uint32_t> seq;  // pixels in file order
  try {
    seq.resize(count);
  } catch (const std::bad_alloc&) {
    return Fail(err, PictureError::Bad, "TGA: out of memory");
  }
  auto pixel = [&](const uint8_t* p) -> uint32_t {
    // Copies the grey value into all three colours: 0x80 gives 0xFF808080.
    if (bytes == 1) return 0xFF000000u | (static_cast<uint32_t>(p[0]) * 0x010101u);
    return Bgr(p, bytes == 4 ? p[3] : 255);
  };
  const uint8_t* p = data + start;
  const uint8_t* end = data + size;
  if (!rle) {
    for (uint64_t i = 0; i < count; ++i) seq[i] = pixel(p + i * bytes);
  } else {
    uint64_t i = 0;
    while (i < count) {
      if (p >= end) return Fail(err, PictureError::Bad, "TGA: run-length data truncated");
      const uint8_t packet = *p++;
      // The low 7 bits hold the length minus one, so 0x83 is a run of 4. The length is clipped to
      // the pixels still wanted, which keeps seq[i++] in range.
      const uint64_t n = std::min<uint64_t>((packet & 0x7Fu) + 1u, count - i);
      // The high bit marks one pixel to repeat; otherwise that many separate pixels follow.
      if (packet & 0x80u) {
        if (static_cast<size_t>(end - p) < bytes) return Fail(err, PictureError::Bad, "TGA: run-length data truncated");
        const uint32_t v = pixel(p);
        p += bytes;
        for (uint64_t k = 0; k < n; ++k) seq[i++] = v;
      } else {
        if (static_cast<uint64_t>(end - p) < n * bytes)
          return Fail(err, PictureError::Bad, "TGA: run-length data truncated");
        for (uint64_t k = 0; k < n; ++k, p += bytes) seq[i++] = pixel(p);
        // A raw packet cut at the picture's end skips the rest of its bytes.
        const uint64_t cut = ((packet & 0x7Fu) + 1u) - n;
        if (cut) p += std::min<uint64_t>(cut * bytes, static_cast<uint64_t>(end - p));
      }
    }
  }
  const bool topDown = (h.descriptor & 0x20) != 0;
  if (topDown) {
    // The rows are already in output order, so the buffer is handed over without a copy.
    out->pixels = std::move(seq);
    out->width = w;
    out->height = hgt;
    return true;
  }
  if (!Alloc(out, w, hgt)) return Fail(err, PictureError::Bad, "TGA: out of memory");
  for (int32_t y = 0; y < hgt; ++y)
    std::memcpy(out->pixels.data() + static_cast<size_t>(y) * w, seq.data() + static_cast<size_t>(hgt - 1 - y) * w,
                static_cast<size_t>(w) * 4);
  return true;
}

// 24 bytes are the 8-byte signature, the chunk length, the IHDR tag and two big-endian sizes.
bool PngSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h) {
  if (size < 24 || data[0] != 0x89 || std::memcmp(data + 1, "PNG", 3) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return false;
  ByteReader r(data, size);
  r.seek(16);
  // Read unsigned, so values that would turn negative in int32_t are refused.
  const uint32_t bw = r.u32be(), bh = r.u32be();
  if (!r.ok() || bw > INT32_MAX || bh > INT32_MAX) return false;
  *w = static_cast<int32_t>(bw);
  *h = static_cast<int32_t>(bh);
  return true;
}

// Walks the segments from the start marker to the first frame header, without decoding anything.
bool JpegSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h) {
  if (size < 9 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t pos = 2;
  for (;;) {
    if (pos + 7 >= size || data[pos] != 0xFF) return false;
    const uint8_t m = data[pos + 1];
    // 0xC4, 0xC8 and 0xCC lie in this range but are not frame headers.
    const bool sof = (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
                     (m >= 0xCD && m <= 0xCF);
    if (sof) {
      // The loop's test guarantees bytes up to pos + 7; the width's low byte is at pos + 8.
      if (pos + 9 > size) return false;
      *h = (data[pos + 5] << 8) | data[pos + 6];
      *w = (data[pos + 7] << 8) | data[pos + 8];
      return true;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 leads
    // to 20. pos grows each time, so the loop ends.
    const size_t len = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
    pos += 2 + len;
  }
}

// PngDecode and JpegDecode take no err, so it stays None when they fail; success is told by the
// return value alone.
bool PictureDecode(const uint8_t* data, size_t size, Image* out, PictureError* err) {
  if (err) *err = PictureError::None;
  switch (PictureDetect(data, size)) {
    case PictureKind::Png: return PngDecode(data, size, out);
    case PictureKind::Jpeg: return JpegDecode(data, size, out);
    case PictureKind::Bmp: return BmpDecode(data, size, out, err);
    case PictureKind::Tga: return TgaDecode(data, size, out, err);
    default:
      *out = Image();
      return Fail(err, PictureError::Bad, "unknown picture format");
  }
}

}  // namespace plat
