// Thumbnails of the last frame or of a caller's picture, and picture writing.
#include "kiv_thumbnail.h"

#include <cstring>
#include <string>
#include <vector>

#include "kiv_core.h"
#include "kiv/runtime/core_internal.h"
#include "gpu_frame.h"
#include "pixel_kernels.h"
#include "soft_internal.h"
#include "thumbnail_internal.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/picture.h"

namespace {

bool SystemRunning() { return KivCoreExists() && !IsSystemEnd(); }

// The logical screen as last composed.
bool ReadFrame(std::vector<uint32_t>* px, int32_t* w, int32_t* h) {
  if (KivD3DDevice* d = KivGpuRunning()) {
    if (!KivIsGameThread()) return false;
    *w = d->screenW;
    *h = d->screenH;
    if (*w <= 0 || *h <= 0) return false;
    px->resize(static_cast<size_t>(*w) * *h);
    return GetBackBuffer(d, px->data(), *w, *h) != 0;
  }
  KivSoftDevice* dev = KivSoftDeviceGet();
  if (!dev || dev->frame.width <= 0 || dev->frame.height <= 0) return false;
  *w = dev->frame.width;
  *h = dev->frame.height;
  px->assign(dev->frame.pixels.begin(), dev->frame.pixels.end());
  return px->size() == static_cast<size_t>(*w) * *h;
}

bool Usable(const void* buffer, int width, int height) { return buffer && width > 0 && height > 0; }

}  // namespace

void KivThumbnailScale(uint32_t* dst, int32_t width, int32_t height, const uint32_t* src, int32_t sw, int32_t sh) {
  // The factors are computed in single precision, so that 128 / 1280 steps exactly every tenth pixel.
  const float fx = static_cast<float>(width) / static_cast<float>(sw);
  const float fy = static_cast<float>(height) / static_cast<float>(sh);
  KivPixScaleNearest(dst, width, height, src, sw, sh, fx, fy);
}

bool KivThumbnailMosaic(uint32_t* dst, int32_t width, int32_t height, const uint32_t* src, int32_t sw,
                        int32_t sh, int32_t level, int32_t* smallW, int32_t* smallH) {
  if (level < 1) level = 1;
  const float fx = static_cast<float>(width) / (static_cast<float>(level) * static_cast<float>(sw));
  const float fy = static_cast<float>(height) / (static_cast<float>(level) * static_cast<float>(sh));
  const int32_t w = static_cast<int32_t>(static_cast<float>(sw) * fx);
  const int32_t h = static_cast<int32_t>(static_cast<float>(sh) * fy);
  if (smallW) *smallW = w;
  if (smallH) *smallH = h;
  if (w <= 0 || h <= 0) return false;
  std::vector<uint32_t> small(static_cast<size_t>(w) * h);
  KivPixScaleNearest(small.data(), w, h, src, sw, sh, fx, fy);
  KivPixScaleNearest(dst, width, height, small.data(), w, h, static_cast<float>(width) / static_cast<float>(w),
                     static_cast<float>(height) / static_cast<float>(h));
  return true;
}

int KivThumbnailCreate(void* buffer, int, int width, int height) {
  if (!Usable(buffer, width, height) || !SystemRunning()) return 0;
  std::vector<uint32_t> frame;
  int32_t w = 0, h = 0;
  if (!ReadFrame(&frame, &w, &h)) return 0;
  KivThumbnailScale(static_cast<uint32_t*>(buffer), width, height, frame.data(), w, h);
  return 1;
}

int KivThumbnailCreateMosaic(void* buffer, int, int width, int height, int level) {
  if (!Usable(buffer, width, height) || !SystemRunning()) return 0;
  std::vector<uint32_t> frame;
  int32_t w = 0, h = 0;
  if (!ReadFrame(&frame, &w, &h)) return 0;
  return KivThumbnailMosaic(static_cast<uint32_t*>(buffer), width, height, frame.data(), w, h, level) ? 1 : 0;
}

int KivThumbnailCreateEx(void* buffer, int width, int height, const void* source, int sourceWidth,
                         int sourceHeight) {
  if (!Usable(buffer, width, height) || !Usable(source, sourceWidth, sourceHeight) || !SystemRunning()) return 0;
  KivThumbnailScale(static_cast<uint32_t*>(buffer), width, height, static_cast<const uint32_t*>(source),
                    sourceWidth, sourceHeight);
  return 1;
}

int KivThumbnailCreateMosaicEx(void* buffer, int width, int height, const void* source, int sourceWidth,
                               int sourceHeight, int level) {
  if (!Usable(buffer, width, height) || !Usable(source, sourceWidth, sourceHeight) || !SystemRunning()) return 0;
  return KivThumbnailMosaic(static_cast<uint32_t*>(buffer), width, height, static_cast<const uint32_t*>(source),
                            sourceWidth, sourceHeight, level)
             ? 1
             : 0;
}

int KivThumbnailCreateNull(void* buffer, int, int width, int height) {
  if (!buffer) return 0;
  if (width <= 0 || height <= 0) return 1;
  auto* px = static_cast<uint32_t*>(buffer);
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i) px[i] = 0xFF000000u;
  return 1;
}

// ---- picture writing -------------------------------------------------------------------------

uint32_t KivPremultiplyToBlack(uint32_t px) {
  const uint32_t a = px >> 24;
  if (a == 255) return px;
  if (a == 0) return 0;
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= (((px >> (8 * k)) & 0xFF) * a / 255) << (8 * k);
  return out | (a << 24);
}

int KivPictureSave(const uint32_t* px, int32_t w, int32_t h, int32_t pitch, const char* fileSjis,
                   KivPictureFormat format) {
  if (!px || !fileSjis || w <= 0 || h <= 0 || pitch < w || w > plat::kPictureMaxSide || h > plat::kPictureMaxSide)
    return 0;
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* r = px + static_cast<size_t>(y) * pitch;
    uint32_t* d = rows.data() + static_cast<size_t>(y) * w;
    if (format == KivPictureFormat::Png24) {
      for (int32_t x = 0; x < w; ++x) d[x] = KivPremultiplyToBlack(r[x]);
    } else {
      std::memcpy(d, r, static_cast<size_t>(w) * 4);
    }
  }
  std::vector<uint8_t> bytes;
  bool encoded = format == KivPictureFormat::Jpeg
                     ? plat::JpegEncode(rows.data(), w, h, kKivJpegQuality, &bytes)
                     : plat::PngEncode(rows.data(), w, h, format == KivPictureFormat::Png32, &bytes);
  if (!encoded) {
    plat::Log(plat::LogLevel::Error, "picture save: encoder error [%s]", fileSjis);
    return 0;
  }
  if (!plat::WriteFileAtomic(fileSjis, bytes.data(), bytes.size())) {
    plat::Log(plat::LogLevel::Error, "picture save: cannot write [%s]", fileSjis);
    return 0;
  }
  return 1;
}
