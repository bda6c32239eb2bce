// Small picture files made in code (tests, fuzz seeds, the scene test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/bytes.h"

namespace kivfix {

// A BMP of w x h pixels (pixels top-down, pitch w): bpp 8 (palette of the
// first 256 distinct colours in order of index = low byte), 24 or 32;
// topDown stores a negative height.
inline std::vector<uint8_t> Bmp(const std::vector<uint32_t>& px, int w, int h, int bpp, bool topDown = false) {
  const uint32_t rowBytes = ((static_cast<uint32_t>(w) * bpp + 31) / 32) * 4;
  const uint32_t palette = bpp == 8 ? 256 * 4 : 0;
  const uint32_t offset = 54 + palette;
  plat::ByteWriter wr;
  wr.u8('B');
  wr.u8('M');
  wr.u32(offset + rowBytes * h);
  wr.u32(0);
  wr.u32(offset);
  wr.u32(40);
  wr.s32(w);
  wr.s32(topDown ? -h : h);
  wr.u16(1);
  wr.u16(static_cast<uint16_t>(bpp));
  wr.u32(0);
  wr.u32(rowBytes * h);
  wr.u32(2835);
  wr.u32(2835);
  wr.u32(bpp == 8 ? 256 : 0);
  wr.u32(0);
  if (bpp == 8)
    for (uint32_t i = 0; i < 256; ++i) wr.u32((i * 0x010203u) & 0xFFFFFFu);  // colour of index i
  for (int r = 0; r < h; ++r) {
    const int y = topDown ? r : h - 1 - r;
    uint32_t written = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[static_cast<size_t>(y) * w + x];
      if (bpp == 8) {
        wr.u8(static_cast<uint8_t>(p));
        written += 1;
      } else {
        wr.u8(static_cast<uint8_t>(p));
        wr.u8(static_cast<uint8_t>(p >> 8));
        wr.u8(static_cast<uint8_t>(p >> 16));
        written += 3;
        if (bpp == 32) {
          wr.u8(static_cast<uint8_t>(p >> 24));
          written += 1;
        }
      }
    }
    wr.zeros(rowBytes - written);
  }
  return wr.take();
}

// The pixel a palette index of Bmp(..., 8) stands for.
inline uint32_t BmpPaletteColour(uint8_t i) { return 0xFF000000u | ((i * 0x010203u) & 0xFFFFFFu); }

// A TGA: type 2 (bpp 24/32), 3 (grey, bpp 8), 10/11 run-length; rows
// bottom-up unless topDown. idLength bytes of image ID come first.
inline std::vector<uint8_t> Tga(const std::vector<uint32_t>& px, int w, int h, int type, int bpp,
                                bool topDown = false, uint8_t idLength = 0) {
  plat::ByteWriter wr;
  wr.u8(idLength);
  wr.u8(0);
  wr.u8(static_cast<uint8_t>(type));
  wr.zeros(5);
  wr.u16(0);
  wr.u16(0);
  wr.u16(static_cast<uint16_t>(w));
  wr.u16(static_cast<uint16_t>(h));
  wr.u8(static_cast<uint8_t>(bpp));
  wr.u8(static_cast<uint8_t>((topDown ? 0x20 : 0) | (bpp == 32 ? 8 : 0)));
  for (int i = 0; i < idLength; ++i) wr.u8(static_cast<uint8_t>('A' + i));
  auto put = [&](uint32_t p) {
    if (bpp == 8) {
      wr.u8(static_cast<uint8_t>(p));
      return;
    }
    wr.u8(static_cast<uint8_t>(p));
    wr.u8(static_cast<uint8_t>(p >> 8));
    wr.u8(static_cast<uint8_t>(p >> 16));
    if (bpp == 32) wr.u8(static_cast<uint8_t>(p >> 24));
  };
  std::vector<uint32_t> seq;
  for (int r = 0; r < h; ++r) {
    const int y = topDown ? r : h - 1 - r;
    for (int x = 0; x < w; ++x) seq.push_back(px[static_cast<size_t>(y) * w + x]);
  }
  if (type < 9) {
    for (uint32_t p : seq) put(p);
  } else {
    // Runs of equal pixels as run packets, the rest as raw packets.
    size_t i = 0;
    while (i < seq.size()) {
      size_t n = 1;
      while (i + n < seq.size() && n < 128 && seq[i + n] == seq[i]) ++n;
      if (n > 1) {
        wr.u8(static_cast<uint8_t>(0x80 | (n - 1)));
        put(seq[i]);
      } else {
        while (i + n < seq.size() && n < 128 && seq[i + n] != seq[i + n - 1]) ++n;
        wr.u8(static_cast<uint8_t>(n - 1));
        for (size_t k = 0; k < n; ++k) put(seq[i + k]);
      }
      i += n;
    }
  }
  return wr.take();
}

// A baseline JPEG of w x h pixels (RGB from the pixels) at the quality.
inline std::vector<uint8_t> Jpeg(const std::vector<uint32_t>& px, int w, int h, int quality = 95) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const unsigned char*>(px.data() + static_cast<size_t>(c.next_scanline) * w));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// A test pattern: distinct colours, alpha from the position.
inline std::vector<uint32_t> Pattern(int w, int h, bool withAlpha) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = withAlpha ? static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) : 0xFFu;
      px[static_cast<size_t>(y) * w + x] = (a << 24) | (static_cast<uint32_t>(x * 13 & 0xFF) << 16) |
                                           (static_cast<uint32_t>(y * 29 & 0xFF) << 8) |
                                           static_cast<uint32_t>((x + y) * 7 & 0xFF);
    }
  return px;
}

}  // namespace kivfix
