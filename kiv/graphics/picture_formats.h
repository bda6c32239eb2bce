// The system's own picture formats: GE pictures and WQD difference pictures.
//
// GE: a header (placement, size, sheet cell size, method) and pixels stored raw
// or LZ-compressed with one of three transforms (channel planes, YCbCr 4:2:0,
// per-row delta filters). WQD: a rectangle of differences, LZ-compressed and
// row-delta filtered, XOR-ed onto a base picture that the file names.
//
// Every routine here is pure byte code: no file access, no shared state, any
// thread. Input is untrusted: each size, offset and count is checked against
// the data and against the limits below before anything is allocated or
// copied; a bad file logs one error line (plat::Log) and yields no picture.
//
// Pixels are 32-bit words, bytes blue, green, red, alpha; pitches in pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits for pictures read from files.
constexpr int32_t kKivPictureMaxSide = 16384;
constexpr uint64_t kKivPictureMaxPixels = 64ull << 20;  // 8192 x 8192, 256 MiB of pixels

// A decoded picture: width x height pixels, pitch = width.
struct KivPicture {
  int32_t x = 0, y = 0;  // initial sprite position
  int32_t width = 0, height = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  std::vector<uint32_t> pixels;
};

// ---- LZ -------------------------------------------------------------------

// Decodes the LZ stream in[0..inSize) until out holds exactly outSize bytes.
// Returns true on success; false when the stream ends early or a back-reference
// has offset 0, reaches before the output start, or (long form) has offset < 4.
// A copy that runs past outSize is cut at outSize. Never reads or writes outside
// the two buffers. On failure the output contents are unspecified.
bool KivLzDecode(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize);
// The most output a stream of inSize bytes can produce (for size checks before
// allocating).
uint64_t KivLzMaxOutput(size_t inSize);

// ---- GE ------------------------------------------------------------------

enum KivGeMethod : uint16_t { kKivGeRaw = 0, kKivGePlanes = 1, kKivGeYcbcr = 2, kKivGeRowDelta = 3 };

struct KivGeHeader {
  uint16_t headerSize = 0;  // H: start of the data section
  int32_t x = 0, y = 0, width = 0, height = 0, cellWidth = 0, cellHeight = 0;
  uint16_t method = 0;       // as stored; 1, 2, 3 transforms, anything else raw
  uint32_t unpackedSize = 0;  // U (methods 1-3)
  uint32_t packedSize = 0;    // not used by the decoder
  // Method 3 only (from the unpacked data; filled by KivGeDecode*): 24 or 32.
  uint16_t rowBpp = 0;
};

// True when the bytes start with "GE".
bool KivGeIsGe(const uint8_t* data, size_t size);
// Reads and checks the header (magic, header size, picture size within the
// limits, data section present). Logs and returns false on a bad header.
bool KivGeReadHeader(const uint8_t* data, size_t size, KivGeHeader* out);
// Decodes a whole GE file into pixels of the header's width x height at the
// given pitch (>= width). dst must hold pitch * (height - 1) + width pixels.
// Pixels the method does not define (odd edges of a YCbCr picture, a YCbCr
// picture below 2 rows) are left as they were. Logs and returns false on a bad
// file; dst may then be partly written.
bool KivGeDecodeInto(const uint8_t* data, size_t size, uint32_t* dst, int32_t pitch,
                     KivGeHeader* header = nullptr);
// Decodes a whole GE file into a new picture (zero-filled first). Returns false
// (picture emptied) on a bad file.
bool KivGeDecode(const uint8_t* data, size_t size, KivPicture* out);

// The transforms, on data already LZ-decoded (internal; plain and SIMD forms
// give identical pixels, the unsuffixed name dispatches like the pixel kernels).
// Method 1: four planes of n = w * h bytes (A, R, G, B).
void KivGeDecodePlanes(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch);
void KivGeDecodePlanesPlain(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch);
void KivGeDecodePlanesSimd(uint32_t* dst, const uint8_t* planes, int w, int h, int pitch);
// Method 2: Cb (w*h/4 signed), Cr (same), Y (w*h). Writes 2 x 2 blocks only.
void KivGeDecodeYcbcr(uint32_t* dst, int pitch, const uint8_t* data, int w, int h);
void KivGeDecodeYcbcrPlain(uint32_t* dst, int pitch, const uint8_t* data, int w, int h);
void KivGeDecodeYcbcrSimd(uint32_t* dst, int pitch, const uint8_t* data, int w, int h);
// Row delta: data = h filter bytes, then h rows of w * 4 (32-bit) or w * 3
// (24-bit, decoded with alpha 255) bytes. Row 0 must not use the up or average
// filter (KivRowDeltaCheck). dst rows at the pitch.
void KivRowDeltaDecode32(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
void KivRowDeltaDecode32Plain(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
void KivRowDeltaDecode32Simd(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
void KivRowDeltaDecode24(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
void KivRowDeltaDecode24Plain(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
void KivRowDeltaDecode24Simd(uint32_t* dst, const uint8_t* data, int w, int h, int pitch);
// 24-bit rows into packed 3-byte pixels (w * 3 bytes per row, contiguous);
// writes exactly w * 3 * h bytes.
void KivRowDeltaDecode24Packed(uint8_t* dst, const uint8_t* data, int w, int h);
void KivRowDeltaDecode24PackedPlain(uint8_t* dst, const uint8_t* data, int w, int h);
void KivRowDeltaDecode24PackedSimd(uint8_t* dst, const uint8_t* data, int w, int h);
// The filter a filter byte selects: 0 raw, 1 left, 2 up, 3 average.
int KivRowDeltaFilter(uint8_t filterByte);
// True when row 0's filter is raw or left (the others would read above the picture).
bool KivRowDeltaCheck(const uint8_t* filters, int h);

// ---- WQD -----------------------------------------------------------------

struct KivWqdHeader {
  char magic[5] = {};          // "WQD2" or "WQD3"
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint16_t bpp = 0;            // 24, else 32
  std::string baseName;        // up to 33 bytes, as stored (Shift-JIS)
  uint32_t unpackedSize = 0;
  uint32_t packedSize = 0;
};

constexpr size_t kKivWqdHeaderSize = 56;

// True when the bytes start with "WQD2" or "WQD3".
bool KivWqdIsWqd(const uint8_t* data, size_t size);
// Reads and checks the header. Logs and returns false on a bad header.
bool KivWqdReadHeader(const uint8_t* data, size_t size, KivWqdHeader* out);
// Applies the difference onto a base picture of baseW x baseH pixels at the
// pitch: 24-bit XORs blue, green, red (alpha untouched), 32-bit the whole pixel.
// The rectangle must lie inside the base. Logs and returns false (base untouched)
// on a bad file.
bool KivWqdApply(const uint8_t* data, size_t size, uint32_t* base, int32_t baseW, int32_t baseH,
                 int32_t pitch);
// The same onto a picture record.
bool KivWqdApplyToPicture(const uint8_t* data, size_t size, KivPicture* base);
