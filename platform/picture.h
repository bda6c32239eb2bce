// Picture files: PNG (libpng), JPEG (libjpeg-turbo), BMP and TGA (our own
// decoder), decoded into 32-bit pixels (bytes blue, green, red, alpha; rows
// top-down, pitch = width), and PNG writing for frame dumps.
//
// Input is untrusted: every header field is checked against the data length
// and the limits below before anything is allocated; a bad file logs one line
// (plat::Log) and yields no picture. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

constexpr int32_t kPictureMaxSide = 16384;
constexpr uint64_t kPictureMaxPixels = 64ull << 20;

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

enum class PictureKind { Unknown, Ge, Wqd, Png, Jpeg, Bmp, Tga };

// The kind from the first bytes: "GE", "WQD2"/"WQD3", PNG signature, JPEG
// start marker, "BM"; a plausible TGA header (true colour or grey, plain or
// run-length, no colour map, sane size) is Tga; anything else Unknown.
PictureKind PictureDetect(const uint8_t* data, size_t size);

// Why a decode failed (the loaders report the first two with their own lines).
enum class PictureError { None, IndexColour, BadDepth, Bad };

bool PngDecode(const uint8_t* data, size_t size, Image* out);
bool JpegDecode(const uint8_t* data, size_t size, Image* out);
// BMP: 8 (palette), 24 and 32 bits, uncompressed (32 bits also with bit
// fields in the usual order), bottom-up or top-down. 24 bits give alpha 255,
// 32 bits keep their alpha, palette colours are opaque.
bool BmpDecode(const uint8_t* data, size_t size, Image* out, PictureError* err = nullptr);
// TGA: 8-bit grey, 24 and 32 bits, uncompressed or run-length, either row
// order; the image-ID field is skipped. Colour-mapped files are refused.
bool TgaDecode(const uint8_t* data, size_t size, Image* out, PictureError* err = nullptr);
// Decodes by kind (Png, Jpeg, Bmp, Tga); false for other kinds.
bool PictureDecode(const uint8_t* data, size_t size, Image* out, PictureError* err = nullptr);

// Geometry from the header alone. PNG: IHDR; JPEG: the first start-of-frame
// segment among the first `size` bytes; BMP; TGA. False when not found.
bool PngSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h);
bool JpegSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h);
bool BmpSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h);
bool TgaSize(const uint8_t* data, size_t size, int32_t* w, int32_t* h);

// Encodes pixels (pitch = width) as an 8-bit RGB PNG (alpha dropped) or RGBA.
bool PngEncode(const uint32_t* px, int32_t w, int32_t h, bool withAlpha, std::vector<uint8_t>* out);
// Encodes pixels (pitch = width) as a baseline JPEG of the quality (1-100); alpha is dropped.
bool JpegEncode(const uint32_t* px, int32_t w, int32_t h, int quality, std::vector<uint8_t>* out);
// Writes an RGB PNG file (temp file and rename). False on any failure.
bool PngWriteFile(const char* path, const uint32_t* px, int32_t w, int32_t h);

}  // namespace plat
