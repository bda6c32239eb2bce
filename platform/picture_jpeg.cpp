// JPEG through libjpeg-turbo (extended BGRA output).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/log.h"
#include "platform/picture.h"

namespace plat {
namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

// A file that ends before its last scan is a damaged file, not a picture with
// a grey bottom: the library only warns about it, so it becomes an error here.
void OnEmit(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) cinfo->err->error_exit(cinfo);
}

// The decode proper; the caller owns `out` so that no object with a
// destructor lives between setjmp and longjmp here.
bool Decode(const uint8_t* data, size_t size, Image* out) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.output_message = OnMessage;
  err.pub.emit_message = OnEmit;
  if (setjmp(err.jump)) {
    char msg[JMSG_LENGTH_MAX] = {};
    err.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), msg);
    Log(LogLevel::Error, "JPEG: %s", msg);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      cinfo.image_width > static_cast<JDIMENSION>(kPictureMaxSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kPictureMaxSide) ||
      static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kPictureMaxPixels) {
    Log(LogLevel::Error, "JPEG: size %ux%u out of range", cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
  if (w != cinfo.image_width || h != cinfo.image_height || cinfo.output_components != 4) {
    Log(LogLevel::Error, "JPEG: unexpected output layout");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->pixels.resize(static_cast<size_t>(w) * h);  // caller catches bad_alloc before (size checked)
  while (cinfo.output_scanline < h) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out->pixels.data() + static_cast<size_t>(cinfo.output_scanline) * w);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  // JPEG has no alpha: the extended BGRA output fills the fourth byte with 0xFF.
  return true;
}

// The encode proper: libjpeg's own buffer (freed by the caller) receives the file.
bool Encode(const uint32_t* px, int32_t w, int32_t h, int quality, unsigned char** buf, unsigned long* len) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.output_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buf, len);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(px + static_cast<size_t>(cinfo.next_scanline) * w));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool JpegEncode(const uint32_t* px, int32_t w, int32_t h, int quality, std::vector<uint8_t>* out) {
  out->clear();
  if (!px || w <= 0 || h <= 0 || w > kPictureMaxSide || h > kPictureMaxSide) return false;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  bool ok = Encode(px, w, h, quality, &buf, &len);
  if (ok && buf) out->assign(buf, buf + len);
  std::free(buf);
  return ok && !out->empty();
}

bool JpegDecode(const uint8_t* data, size_t size, Image* out) {
  *out = Image();
  if (!data || size < 4) {
    Log(LogLevel::Error, "JPEG: too short");
    return false;
  }
  try {
    out->pixels.reserve(0);
    if (!Decode(data, size, out)) {
      *out = Image();
      return false;
    }
  } catch (const std::bad_alloc&) {
    *out = Image();
    Log(LogLevel::Error, "JPEG: out of memory");
    return false;
  }
  return true;
}

}  // namespace plat
