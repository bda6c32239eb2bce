// A cursor file made in code: the 18-byte header with the size, then
// `pixelBytes` bytes counting up (the pixels, rows bottom to top).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivfix {

inline std::vector<uint8_t> CursorFile(uint16_t w, uint16_t h, size_t pixelBytes) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;
  f[12] = static_cast<uint8_t>(w);
  f[13] = static_cast<uint8_t>(w >> 8);
  f[14] = static_cast<uint8_t>(h);
  f[15] = static_cast<uint8_t>(h >> 8);
  f[16] = 32;
  for (size_t i = 0; i < pixelBytes; ++i) f.push_back(static_cast<uint8_t>(i));
  return f;
}

}  // namespace kivfix
