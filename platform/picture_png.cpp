// PNG through libpng's simplified interface.
#include <png.h>

#include <cstring>
#include <new>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/picture.h"

namespace plat {

// Converts between PNG data and 32-bit pixels with libpng's simplified interface. PngDecode reads
// the header, checks the limits, and only then allocates and reads the pixels. PngEncode builds
// the whole file in memory, and PngWriteFile passes that result to the atomic file writer, so
// nothing is written when encoding fails.
bool PngDecode(const uint8_t* data, size_t size, Image* out) {
  *out = Image();
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!data || !png_image_begin_read_from_memory(&img, data, size)) {
    Log(LogLevel::Error, "PNG: %s", img.message[0] ? img.message : "not a PNG file");
    png_image_free(&img);
    return false;
  }
  if (img.width == 0 || img.height == 0 || img.width > static_cast<uint32_t>(kPictureMaxSide) ||
      img.height > static_cast<uint32_t>(kPictureMaxSide) ||
      static_cast<uint64_t>(img.width) * img.height > kPictureMaxPixels) {
    Log(LogLevel::Error, "PNG: size %ux%u out of range", img.width, img.height);
    png_image_free(&img);
    return false;
  }
  // Set after the header is read, which fills in the file's own format; libpng then converts any
  // PNG to these bytes.
  img.format = PNG_FORMAT_BGRA;
  try {
    out->pixels.resize(static_cast<size_t>(img.width) * img.height);
  } catch (const std::bad_alloc&) {
    png_image_free(&img);
    Log(LogLevel::Error, "PNG: out of memory");
    return false;
  }
  // A row stride of 0 means rows without gaps, matching pitch = width.
  if (!png_image_finish_read(&img, nullptr, out->pixels.data(), 0, nullptr)) {
    Log(LogLevel::Error, "PNG: %s", img.message);
    png_image_free(&img);
    *out = Image();
    return false;
  }
  // Set last, so the image has a size only when its pixels were read.
  out->width = static_cast<int32_t>(img.width);
  out->height = static_cast<int32_t>(img.height);
  return true;
}

bool PngEncode(const uint32_t* px, int32_t w, int32_t h, bool withAlpha, std::vector<uint8_t>* out) {
  out->clear();
  if (!px || w <= 0 || h <= 0) return false;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> rgb;
  const void* src = px;
  int32_t stride = w * 4;
  if (!withAlpha) {
    img.format = PNG_FORMAT_BGR;
    // libpng gets packed 3-byte pixels here, since alpha is to be dropped, not blended: 0xFF302010
    // becomes 10 20 30.
    rgb.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
      rgb[i * 3] = static_cast<uint8_t>(px[i]);
      rgb[i * 3 + 1] = static_cast<uint8_t>(px[i] >> 8);
      rgb[i * 3 + 2] = static_cast<uint8_t>(px[i] >> 16);
    }
    src = rgb.data();
    stride = w * 3;
  }
  png_alloc_size_t bytes = 0;
  // With no buffer given, this call only works out the size; the second one writes.
  if (!png_image_write_to_memory(&img, nullptr, &bytes, 0, src, stride, nullptr)) return false;
  out->resize(bytes);
  if (!png_image_write_to_memory(&img, out->data(), &bytes, 0, src, stride, nullptr)) {
    out->clear();
    return false;
  }
  // Trims the buffer to the length reported by the writing call.
  out->resize(bytes);
  return true;
}

bool PngWriteFile(const char* path, const uint32_t* px, int32_t w, int32_t h) {
  std::vector<uint8_t> bytes;
  if (!path || !PngEncode(px, w, h, false, &bytes)) return false;
  return WriteFileAtomicHost(path, bytes.data(), bytes.size());
}

}  // namespace plat
