// JPEG writing through libjpeg-turbo (BGRX input).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/picture.h"

namespace plat {
namespace {

// Compresses 32-bit pixels into a JPEG in memory with libjpeg-turbo. The library's fatal error
// handler must not return, so OnWriteError jumps back into JpegEncode, which then destroys the
// compressor, frees the buffer and returns false.
struct WriteErrors {
  // Has to stay first: OnWriteError casts the library's pointer to it back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnWriteError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<WriteErrors*>(cinfo->err)->jump, 1);
}

}  // namespace

bool JpegEncode(const uint32_t* px, int32_t w, int32_t h, int quality, std::vector<uint8_t>* out) {
  out->clear();
  if (!px || w <= 0 || h <= 0 || w > kPictureMaxSide || h > kPictureMaxSide) return false;
  jpeg_compress_struct c{};
  WriteErrors err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnWriteError;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // Set before the first call that can fail; c starts zeroed, so destroying it then finds nothing
  // to release.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&c);
  // The library allocates this buffer with malloc, hence std::free.
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(px + static_cast<size_t>(c.next_scanline) * w));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out->assign(mem, mem + memSize);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return true;
}

}  // namespace plat
