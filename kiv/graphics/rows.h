// Row copies between strides and bottom-up to top-down flips, shared by the
// picture, font, pixel-operation and cursor code. Pure; any thread; callers
// pass buffers of the sizes named (nothing is checked here).
#pragma once

#include <cstdint>

// Copies `rows` rows of rowBytes bytes from src + srcOffset (stride srcStride)
// to dst (stride dstStride).
void KivRowsCopy(uint8_t* dst, int32_t dstStride, int32_t rowBytes, int32_t rows, const uint8_t* src,
                 int32_t srcOffset, int32_t srcStride);
// Copies rows so that the last destination row receives the first source row.
void KivRowsFlip(uint8_t* dst, const uint8_t* src, int32_t rowBytes, int32_t rows);
// Bottom-up rows of 3-byte pixels (blue, green, red; no row padding) into
// top-down 32-bit pixels with alpha 255. dst holds width * rows pixels.
void KivRowsFlip24To32(uint32_t* dst, const uint8_t* src, int32_t width, int32_t rows);
// The same flip for 32-bit pixels.
void KivRowsFlip32(uint32_t* dst, const uint32_t* src, int32_t width, int32_t rows);
