// Encoder for GE pictures and WQD difference pictures (tests and fixtures only;
// the system itself only reads these formats).
//
// Written from the format description alone and independent of the decoder in
// kiv/graphics, so that round trips check one against the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gewqd {

// How the LZ stage is written; the defaults give a reasonable greedy encoder.
struct LzOptions {
  bool matches = true;       // false: literal runs only
  bool shortForm = true;     // back-references of 4-11 bytes in two bytes
  bool longForm = true;      // back-references of 4-2051 bytes in three bytes (offset >= 4)
  int maxLiteral = 255;      // longest literal run token (1..255)
  int emptyLiteralEvery = 0; // when > 0, a zero-length literal token after every this many tokens
  int maxOffset = 4095;      // farthest back-reference (1..4095)
};

// LZ-compresses data into the stream format (control bytes, literal runs, back-references).
std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, const LzOptions& opt = {});

// Row filters as written in a filter byte.
enum Filter : uint8_t { kRaw = 0, kLeft = 1, kUp = 2, kAverage = 4 };
// The filter (kRaw, kLeft, kUp, kAverage) a filter byte selects: its lowest set bit among bits 0-2.
Filter FilterOf(uint8_t filterByte);

// Filter bytes then rows, as both formats store them: pixels w x h at the pitch,
// bytesPerPixel 3 (blue, green, red) or 4. Missing filter bytes are chosen per row
// (the first row never gets up or average).
std::vector<uint8_t> RowDeltaEncode(const uint32_t* px, int w, int h, int pitch, int bytesPerPixel,
                                    std::vector<uint8_t> filterBytes = {});

struct GeOptions {
  uint16_t method = 0;        // 0 raw, 1 planes, 2 YCbCr, 3 row delta (any other value: raw)
  uint16_t headerSize = 30;   // >= 30; the bytes between 30 and it are filled with padByte
  uint8_t padByte = 0;
  int32_t x = 0, y = 0, cellWidth = 0, cellHeight = 0;
  int rowBpp = 32;                    // method 3: 24 or 32
  uint16_t rowBppField = 0;           // method 3: when not 0, written instead of rowBpp
  std::vector<uint8_t> filters;       // method 3: filter byte per row (see RowDeltaEncode)
  uint16_t subHeaderFirst = 0;        // method 3: the u16 the decoder ignores
  uint32_t extraUnpacked = 0;         // bytes of zeros appended to the unpacked data
  LzOptions lz;
};

// A GE file of w x h pixels (pitch w). Method 2 converts the pixels to YCbCr
// (lossy); use EncodeGeYcbcr to store exact planes.
std::vector<uint8_t> EncodeGe(const uint32_t* px, int w, int h, const GeOptions& opt);
// A method-2 GE file from its planes: cb and cr hold w*h/4 signed bytes, y w*h bytes.
std::vector<uint8_t> EncodeGeYcbcr(int w, int h, const std::vector<int8_t>& cb,
                                   const std::vector<int8_t>& cr, const std::vector<uint8_t>& y,
                                   const GeOptions& opt);
// A GE file whose unpacked data is given whole (for hostile fixtures).
std::vector<uint8_t> EncodeGeUnpacked(int w, int h, const std::vector<uint8_t>& unpacked,
                                      const GeOptions& opt);

struct WqdOptions {
  int version = 2;            // 2 or 3 ("WQD2" / "WQD3")
  int bpp = 32;               // 24: blue, green, red only; else 32
  std::string baseName;       // at most 33 bytes
  std::vector<uint8_t> filters;
  LzOptions lz;
};

// The WQD file that turns base into target inside the rectangle (x, y, w, h);
// both pictures at the pitch.
std::vector<uint8_t> EncodeWqd(const uint32_t* base, const uint32_t* target, int pitch, int x, int y,
                               int w, int h, const WqdOptions& opt);

}  // namespace gewqd
