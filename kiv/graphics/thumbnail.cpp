// Thumbnails of the last frame or of a caller's picture, and picture writing.
#include "kiv_thumbnail.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_core.h"
#include "kiv/runtime/core_internal.h"
#include "kiv_thread.h"
#include "gpu_frame.h"
#include "pixel_kernels.h"
#include "render_internal.h"
#include "soft_internal.h"
#include "texture_internal.h"
#include "thumbnail_internal.h"
#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/sjis.h"

namespace {

bool SystemRunning() { return KivCoreExists() && !IsSystemEnd(); }

// The hardware back end on the game thread, or null.
KivD3DDevice* GpuHere() {
  KivD3DDevice* d = KivGpuRunning();
  return d && KivIsGameThread() ? d : nullptr;
}

// The logical screen as last composed.
bool ReadFrame(std::vector<uint32_t>* px, int32_t* w, int32_t* h) {
  if (KivD3DDevice* d = KivGpuRunning()) {
    if (!KivIsGameThread()) return false;  // the GL context lives on the game thread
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

namespace {

// The mosaic's small picture: factors width / (level x sw) and height / (level x sh), and its size.
struct MosaicSmall {
  float fx, fy;
  int32_t w, h;
};
MosaicSmall MosaicSize(int32_t width, int32_t height, int32_t sw, int32_t sh, int32_t level) {
  if (level < 1) level = 1;
  MosaicSmall m;
  m.fx = static_cast<float>(width) / (static_cast<float>(level) * static_cast<float>(sw));
  m.fy = static_cast<float>(height) / (static_cast<float>(level) * static_cast<float>(sh));
  m.w = static_cast<int32_t>(static_cast<float>(sw) * m.fx);
  m.h = static_cast<int32_t>(static_cast<float>(sh) * m.fy);
  return m;
}

// The small picture blown up to width x height.
void MosaicUp(uint32_t* dst, int32_t width, int32_t height, const std::vector<uint32_t>& small, const MosaicSmall& m) {
  KivPixScaleNearest(dst, width, height, small.data(), m.w, m.h, static_cast<float>(width) / static_cast<float>(m.w),
                     static_cast<float>(height) / static_cast<float>(m.h));
}

}  // namespace

bool KivThumbnailMosaic(uint32_t* dst, int32_t width, int32_t height, const uint32_t* src, int32_t sw,
                        int32_t sh, int32_t level, int32_t* smallW, int32_t* smallH) {
  const MosaicSmall m = MosaicSize(width, height, sw, sh, level);
  if (smallW) *smallW = m.w;
  if (smallH) *smallH = m.h;
  if (m.w <= 0 || m.h <= 0) return false;
  std::vector<uint32_t> small(static_cast<size_t>(m.w) * m.h);
  KivPixScaleNearest(small.data(), m.w, m.h, src, sw, sh, m.fx, m.fy);
  MosaicUp(dst, width, height, small, m);
  return true;
}

int KivThumbnailFromGpu(KivD3DDevice* d, uint32_t* dst, int32_t width, int32_t height, float fx, float fy) {
  if (!d || !d->dev || !d->scene || d->lost || !dst || width <= 0 || height <= 0) return 0;
  const KivPixScaleParams s = KivPixScaleSetup(width, height, d->screenW, d->screenH, fx, fy);
  if (s.outW != width || s.outH != height) return 0;
  plat::GfxDevice* dev = d->dev;
  const plat::GfxTex target = dev->CreateTexture(width, height, true, true);
  if (!target) return 0;
  int ok = 0;
  if (dev->SetTarget(target)) {
    // Target pixel centre i samples scene texel x0 + (i x step) / 128, as the software scaler
    // does: the sample lies in the middle of its 1/128 step, half a step from either texel edge.
    const float x0 = static_cast<float>((d->sceneW - d->screenW) / 2);
    const float y0 = static_cast<float>((d->sceneH - d->screenH) / 2);
    const float sx = static_cast<float>(s.stepX) / 128.0f, sy = static_cast<float>(s.stepY) / 128.0f;
    const float e = 1.0f / 256.0f;
    const float sw = static_cast<float>(d->sceneW), sh = static_cast<float>(d->sceneH);
    const float lu = (x0 + e - 0.5f * sx) / sw, ru = (x0 + e + (static_cast<float>(width) - 0.5f) * sx) / sw;
    const float tv = (y0 + e - 0.5f * sy) / sh, bv = (y0 + e + (static_cast<float>(height) - 0.5f) * sy) / sh;
    const float L = -0.5f, T = -0.5f, R = static_cast<float>(width) - 0.5f, B = static_cast<float>(height) - 0.5f;
    const plat::GfxTVertex q[4] = {{L, T, 0, 1, 0xFFFFFFFFu, lu, tv},
                                   {R, T, 0, 1, 0xFFFFFFFFu, ru, tv},
                                   {R, B, 0, 1, 0xFFFFFFFFu, ru, bv},
                                   {L, B, 0, 1, 0xFFFFFFFFu, lu, bv}};
    plat::GfxState st;
    st.blend.enable = false;
    st.alphaTest = false;
    st.filter = plat::GfxFilter::Point;
    dev->DrawPretransformed(q, d->scene, st);
    ok = dev->ReadBack(target, 0, 0, width, height, dst, width) ? 1 : 0;
    if (ok)
      for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) dst[i] |= 0xFF000000u;
    dev->SetTarget(d->drawingIntoTarget ? d->temp : d->scene);
  }
  dev->ReleaseTexture(target);
  return ok;
}

namespace {

// Thumbnails asked for on the work thread (the script's worker) while the OpenGL back end runs:
// the GL context lives on the game thread, so the request is handed over and made there between
// frames, while the asking thread waits outside the render lock. One request at a time; a wait
// that the system end cuts short returns 0 and the late answer is dropped.
struct GameThreadThumbnail {
  std::mutex callers;  // one request at a time
  std::mutex mu;
  std::condition_variable cv;
  uintptr_t serial = 0;   // the request being waited for (0: none)
  uintptr_t counter = 0;
  bool done = false;
  int result = 0;
  int width = 0, height = 0, level = 0;  // level 0: the plain form
  std::vector<uint32_t> pixels;
};
GameThreadThumbnail& Served() {
  static GameThreadThumbnail t;
  return t;
}

// Game thread.
void MakeServedThumbnail(void* arg) {
  GameThreadThumbnail& t = Served();
  std::lock_guard<std::mutex> g(t.mu);
  if (t.serial != reinterpret_cast<uintptr_t>(arg) || t.done) return;
  t.pixels.assign(static_cast<size_t>(t.width) * static_cast<size_t>(t.height), 0);
  const int bytes = t.width * t.height * 4;
  t.result = t.level ? KivThumbnailCreateMosaic(t.pixels.data(), bytes, t.width, t.height, t.level)
                     : KivThumbnailCreate(t.pixels.data(), bytes, t.width, t.height);
  t.done = true;
  t.cv.notify_all();
}

// True when this call is one for the game thread to serve.
bool ServedElsewhere() { return KivGpuRunning() && !KivIsGameThread() && KivIsWorkThreadId(); }

// The request and the wait, made outside the render lock (the lock is never taken while one of
// these mutexes is held).
int AskGameThread(void* buffer, int width, int height, int level) {
  GameThreadThumbnail& t = Served();
  std::lock_guard<std::mutex> one(t.callers);
  uintptr_t serial;
  {
    std::lock_guard<std::mutex> g(t.mu);
    serial = ++t.counter;
    if (serial == 0) serial = ++t.counter;
    t.serial = serial;
    t.done = false;
    t.result = 0;
    t.width = width;
    t.height = height;
    t.level = level;
  }
  const bool posted = KivPostGameJob(MakeServedThumbnail, reinterpret_cast<void*>(serial));
  std::unique_lock<std::mutex> lock(t.mu);
  while (posted && !t.done && SystemRunning() && KivGameThreadServes() && KivGpuRunning())
    t.cv.wait_for(lock, std::chrono::milliseconds(10));
  const int r = t.done ? t.result : 0;
  if (r) std::memcpy(buffer, t.pixels.data(), t.pixels.size() * 4);
  t.serial = 0;
  return r;
}

int FromGameThread(void* buffer, int width, int height, int level) {
  if (static_cast<int64_t>(width) * height > (int64_t{1} << 26)) return 0;
  KivWorkOutsideRenderLock outside;
  return AskGameThread(buffer, width, height, level);
}

}  // namespace

int KivThumbnailCreate(void* buffer, int, int width, int height) {
  if (!Usable(buffer, width, height) || !SystemRunning()) return 0;
  if (ServedElsewhere()) return FromGameThread(buffer, width, height, 0);
  if (KivD3DDevice* d = GpuHere()) {
    // Scaled on the GPU: only the thumbnail comes back.
    const float fx = static_cast<float>(width) / static_cast<float>(d->screenW);
    const float fy = static_cast<float>(height) / static_cast<float>(d->screenH);
    if (KivThumbnailFromGpu(d, static_cast<uint32_t*>(buffer), width, height, fx, fy)) return 1;
  } else if (KivSoftDevice* dev = KivSoftDeviceGet(); dev && !KivGpuRunning()) {
    // The software frame is drawn on this thread (or under the render lock the caller holds):
    // scaled where it stands.
    const KivSoftSurface& f = dev->frame;
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() != static_cast<size_t>(f.width) * f.height) return 0;
    KivThumbnailScale(static_cast<uint32_t*>(buffer), width, height, f.pixels.data(), f.width, f.height);
    return 1;
  }
  std::vector<uint32_t> frame;
  int32_t w = 0, h = 0;
  if (!ReadFrame(&frame, &w, &h)) return 0;
  KivThumbnailScale(static_cast<uint32_t*>(buffer), width, height, frame.data(), w, h);
  return 1;
}

int KivThumbnailCreateMosaic(void* buffer, int, int width, int height, int level) {
  if (!Usable(buffer, width, height) || !SystemRunning()) return 0;
  if (ServedElsewhere()) return FromGameThread(buffer, width, height, level < 1 ? 1 : level);
  if (KivD3DDevice* d = GpuHere()) {
    const MosaicSmall m = MosaicSize(width, height, d->screenW, d->screenH, level);
    std::vector<uint32_t> small(m.w > 0 && m.h > 0 ? static_cast<size_t>(m.w) * m.h : 0);
    if (!small.empty() && KivThumbnailFromGpu(d, small.data(), m.w, m.h, m.fx, m.fy)) {
      MosaicUp(static_cast<uint32_t*>(buffer), width, height, small, m);
      return 1;
    }
  }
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
    plat::Log(plat::LogLevel::Error, "picture save: encoder error [%s]", plat::sjis::ToUtf8Lossy(fileSjis).c_str());
    return 0;
  }
  if (!plat::WriteFileAtomic(fileSjis, bytes.data(), bytes.size())) {
    plat::Log(plat::LogLevel::Error, "picture save: cannot write [%s]", plat::sjis::ToUtf8Lossy(fileSjis).c_str());
    return 0;
  }
  return 1;
}

int KivTextureSavePicture(KivTexture* texture, const char* fileSjis, KivPictureFormat format) {
  if (!texture || !texture->slot) return 0;
  const int32_t w = texture->width, h = texture->height, pitch = texture->slot->width;
  if (w <= 0 || h <= 0 || pitch < w || texture->slot->height < h ||
      texture->slot->pixels.size() < static_cast<size_t>(pitch) * texture->slot->height)
    return 0;
  return KivPictureSave(KivTexturePixels(texture), w, h, pitch, fileSjis, format);
}
