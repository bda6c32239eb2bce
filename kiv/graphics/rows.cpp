// Row copies and flips.
#include "rows.h"

#include <cstddef>
#include <cstring>

// Row r is read at srcOffset + r * srcStride and written at r * dstStride, all in bytes;
// destination bytes past rowBytes in a row keep their values.
void KivRowsCopy(uint8_t* dst, int32_t dstStride, int32_t rowBytes, int32_t rows, const uint8_t* src,
                 int32_t srcOffset, int32_t srcStride) {
  // A negative count would turn into a huge size_t in memcpy.
  if (rowBytes <= 0) return;
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<ptrdiff_t>(r) * dstStride, src + srcOffset + static_cast<ptrdiff_t>(r) * srcStride,
                static_cast<size_t>(rowBytes));
}

void KivRowsFlip(uint8_t* dst, const uint8_t* src, int32_t rowBytes, int32_t rows) {
  if (rowBytes <= 0) return;
  // With 3 rows, source row 0 lands in row 2 and row 1 stays in place. memcpy needs separate
  // buffers, so no flipping in place.
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(dst + static_cast<ptrdiff_t>(rows - 1 - r) * rowBytes, src + static_cast<ptrdiff_t>(r) * rowBytes,
                static_cast<size_t>(rowBytes));
}

void KivRowsFlip24To32(uint32_t* dst, const uint8_t* src, int32_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * width * 3;
    uint32_t* d = dst + static_cast<ptrdiff_t>(rows - 1 - r) * width;
    // Source bytes 0x10, 0x20, 0x30 become 0xFF302010.
    for (int32_t x = 0; x < width; ++x)
      d[x] = 0xFF000000u | (static_cast<uint32_t>(s[x * 3 + 2]) << 16) | (static_cast<uint32_t>(s[x * 3 + 1]) << 8) |
             s[x * 3];
  }
}

void KivRowsFlip32(uint32_t* dst, const uint32_t* src, int32_t width, int32_t rows) {
  if (width <= 0) return;
  // Pixels move as whole 4-byte units, so alpha is kept, not forced to 255.
  KivRowsFlip(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), width * 4, rows);
}
