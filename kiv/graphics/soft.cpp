// The software back end: integer blitters, the nearest-neighbour
// rotate-and-scale pass, frame present and frame dumps.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "kiv/runtime/core_internal.h"
#include "kiv_core.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/window_internal.h"
#include "pixel_kernels.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/present.h"
#include "soft_internal.h"

namespace {

constexpr int32_t kBoxMax = 4096;
// Rows of the frame drawn together by the banded pass (32 rows of a 1280-wide
// frame are 160 KiB, which stay in a core's second-level cache).
constexpr int32_t kBandRows = 32;

std::atomic<KivSoftDevice*> g_device{nullptr};

inline uint32_t Ch(uint32_t v, int shift) { return (v >> shift) & 0xFFu; }

// Clips a blit of the source rectangle at (x, y) to the source surface and to
// the target. Returns false when nothing is left.
bool Clip(int32_t* x, int32_t* y, KivRect* r, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  // The source rectangle inside the source surface (cells outside it draw
  // nothing rather than reading outside the pixels).
  if (r->left < 0) {
    *x -= r->left;
    r->left = 0;
  }
  if (r->top < 0) {
    *y -= r->top;
    r->top = 0;
  }
  r->right = std::min(r->right, sw);
  r->bottom = std::min(r->bottom, sh);
  if (r->right <= r->left || r->bottom <= r->top) return false;
  // Against the target.
  if (*x < 0) {
    r->left -= *x;
    *x = 0;
  }
  if (*y < 0) {
    r->top -= *y;
    *y = 0;
  }
  if (*x >= dw || *y >= dh) return false;
  r->right = std::min(r->right, r->left + (dw - *x));
  r->bottom = std::min(r->bottom, r->top + (dh - *y));
  return r->right > r->left && r->bottom > r->top;
}

}  // namespace

void KivSoftBlitRowsPlain(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                          uint32_t col, int32_t mode, const uint32_t* below) {
  const uint32_t k = col >> 24;
  const uint32_t cr = Ch(col, 16), cg = Ch(col, 8), cb = Ch(col, 0);
  for (int32_t j = 0; j < h; ++j) {
    uint32_t* d = dst + static_cast<ptrdiff_t>(j) * dpitch;
    const uint32_t* s = src + static_cast<ptrdiff_t>(j) * spitch;
    if (below) std::fill(d, d + w, *below);
    switch (mode) {
      case kKivSoftCopy: std::memcpy(d, s, static_cast<size_t>(w) * 4); break;
      case kKivSoftAlpha:
        for (int32_t i = 0; i < w; ++i) {
          const uint32_t sp = s[i];
          const uint32_t a = sp >> 24;
          if (a == 0) continue;
          const uint32_t m = (a * k) >> 8, n = 256 - m;
          const uint32_t dp = d[i];
          const uint32_t r = ((Ch(sp, 16) * cr / 256) * m + Ch(dp, 16) * n) >> 8;
          const uint32_t g = ((Ch(sp, 8) * cg / 256) * m + Ch(dp, 8) * n) >> 8;
          const uint32_t b = ((Ch(sp, 0) * cb / 256) * m + Ch(dp, 0) * n) >> 8;
          d[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        break;
      case kKivSoftAdd:
        for (int32_t i = 0; i < w; ++i) {
          const uint32_t sp = s[i];
          const uint32_t a = sp >> 24;
          if (a == 0) continue;
          const uint32_t dp = d[i];
          const uint32_t r = std::min(255u, Ch(dp, 16) + (Ch(sp, 16) * a / 256) * k / 256);
          const uint32_t g = std::min(255u, Ch(dp, 8) + (Ch(sp, 8) * a / 256) * k / 256);
          const uint32_t b = std::min(255u, Ch(dp, 0) + (Ch(sp, 0) * a / 256) * k / 256);
          d[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        break;
      default:  // multiply
        for (int32_t i = 0; i < w; ++i) {
          const uint32_t sp = s[i];
          const uint32_t a = sp >> 24;
          if (a == 0) continue;
          const uint32_t dp = d[i];
          const uint32_t r = (((Ch(sp, 16) * a / 256) * k >> 8) * Ch(dp, 16)) >> 8;
          const uint32_t g = (((Ch(sp, 8) * a / 256) * k >> 8) * Ch(dp, 8)) >> 8;
          const uint32_t b = (((Ch(sp, 0) * a / 256) * k >> 8) * Ch(dp, 0)) >> 8;
          d[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        break;
    }
  }
}

void KivSoftBlitRows(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                     uint32_t col, int32_t mode, const uint32_t* below) {
  if (mode != kKivSoftCopy && KivPixUseSimd())
    KivSoftBlitRowsSimd(dst, dpitch, src, spitch, w, h, col, mode, below);
  else
    KivSoftBlitRowsPlain(dst, dpitch, src, spitch, w, h, col, mode, below);
}

namespace {

// The rotate-and-scale pass: fills the c x d box from the source rectangle
// (t x u pixels at src, pitch spitch).
void Transform(uint32_t* box, int32_t c, int32_t d, const uint32_t* src, int32_t spitch, int32_t t, int32_t u,
               int32_t rotation, float scaleX, float scaleY) {
  const int32_t angle = ((-rotation) % 512 + 512) % 512;
  const int32_t sn = static_cast<int32_t>(KivSineTable[angle] * 256.0f);
  const int32_t cs = static_cast<int32_t>(KivSineTable[(angle + 128) & 511] * 256.0f);
  const int32_t stepX = static_cast<int32_t>(256.0f / scaleX);
  const int32_t stepY = static_cast<int32_t>(256.0f / scaleY);
  const int32_t cx = c >> 1, cy = d >> 1, tx = t >> 1, ty = u >> 1;
  // Each box pixel samples the source at its offset (dx, dy) from the box
  // centre turned by the angle counter-clockwise as seen on the y-down screen:
  // sx = ((dx cos + dy sin) stepX >> 16) + t / 2 and sy = ((dy cos - dx sin)
  // stepY >> 16) + u / 2. With the angle at -rotation, the picture turns
  // counter-clockwise by the rotation, as the hardware back end's z rotation
  // turns it (clip space y up). The products are linear in dx, so each row
  // steps them by a constant (exactly).
  const int64_t ax = static_cast<int64_t>(cs) * stepX, ay = -static_cast<int64_t>(sn) * stepY;
  for (int32_t j = 0; j < d; ++j) {
    uint32_t* row = box + static_cast<ptrdiff_t>(j) * c;
    const int64_t dy = j - cy;
    const int64_t dx0 = -cx;
    int64_t nx = (dx0 * cs + dy * sn) * stepX;
    int64_t ny = (dy * cs - dx0 * sn) * stepY;
    for (int32_t i = 0; i < c; ++i, nx += ax, ny += ay) {
      const int64_t sx = (nx >> 16) + tx;
      const int64_t sy = (ny >> 16) + ty;
      row[i] = (static_cast<uint64_t>(sx) < static_cast<uint64_t>(t) && static_cast<uint64_t>(sy) < static_cast<uint64_t>(u))
                   ? src[sy * spitch + sx]
                   : 0u;
    }
  }
}

void SetFrameSize(KivSoftSurface* s, int32_t w, int32_t h, uint32_t fill) {
  s->width = w;
  s->height = h;
  s->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
}

// A draw straight into the frame: the frame's picture is no longer the kept draws alone.
void MarkDirect(const KivSoftSurface* dst) {
  KivSoftDevice* d = g_device.load();
  if (d && dst == &d->frame) d->frameDirect = true;
}

bool Listed(const KivSoftDevice* dev, uint32_t frame) {
  if (dev->dumpRanges.empty()) return true;
  for (const auto& r : dev->dumpRanges)
    if (frame >= r.first && frame <= r.second) return true;
  return false;
}

// Window thread: shows the latest handed-over frame.
void PresentOnWindow(void* arg) {
  auto* dev = static_cast<KivSoftDevice*>(arg);
  if (g_device.load() != dev) return;  // released meanwhile
  std::vector<uint32_t> px;
  {
    std::lock_guard<std::mutex> g(dev->presentMutex);
    px.swap(dev->presentCopy);
    dev->presentPending.store(0);
  }
  if (px.empty()) return;
  void* window = KivGetWindowHandle();
  if (!window) return;
  // Windowed: the whole client area; full screen: the display rectangle of
  // the aspect mode, inside the monitor the window covers.
  // A window the system gave another size than asked (a tile) shows it the same way in its client.
  plat::PresentPlace place{};
  const bool full = KivCheckWindowMode() != 0;
  KivRect tile{};
  int32_t cw = 0, ch = 0;
  const bool tiled = !full && KivWindowTiled(&tile, &cw, &ch);
  if (full) {
    const KivRect r = KivWindowAspectRect();
    const KivRect m = KivWindowMonitorRect();
    place = plat::PresentPlace{r.left, r.top, r.right - r.left, r.bottom - r.top, m.right - m.left, m.bottom - m.top};
  } else if (tiled) {
    place = plat::PresentPlace{tile.left, tile.top, tile.right - tile.left, tile.bottom - tile.top, cw, ch};
  }
  if (!plat::PresentFrame(window, px.data(), dev->width, dev->height, (dev->presentFlags & 1u) != 0,
                          full || tiled ? &place : nullptr)) {
    dev->presentFailed.store(1);
    KivDebuggerOutput("Present : Error\n");
  }
  std::lock_guard<std::mutex> g(dev->presentMutex);
  if (dev->presentCopy.empty()) dev->presentCopy.swap(px);  // reuse the buffer
}

}  // namespace

uint32_t KivSoftBlendPixel(uint32_t s, uint32_t d, uint32_t col, int32_t mode) {
  KivSoftBlitRowsPlain(&d, 1, &s, 1, 1, 1, col, mode);
  return d;
}

bool KivSoftParseFrameList(const char* text, std::vector<std::pair<uint32_t, uint32_t>>* out) {
  out->clear();
  if (!text) return true;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    if (*p < '0' || *p > '9') return false;
    unsigned long a = std::strtoul(p, &end, 10);
    unsigned long b = a;
    p = end;
    if (*p == '-') {
      ++p;
      if (*p < '0' || *p > '9') return false;
      b = std::strtoul(p, &end, 10);
      p = end;
    }
    if (b < a || b > UINT32_MAX) return false;
    out->emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    if (*p == ',') ++p;
    else if (*p) return false;
  }
  return true;
}

void KivFrameDumpSettings(std::string* dir, std::vector<std::pair<uint32_t, uint32_t>>* ranges) {
  dir->clear();
  ranges->clear();
  const char* d = std::getenv("KIV_DUMP");
  if (!d || !*d) return;
  if (!KivSoftParseFrameList(std::getenv("KIV_DUMP_FRAMES"), ranges)) {
    plat::Log(plat::LogLevel::Error, "KIV_DUMP_FRAMES: not a frame list; no frames are written");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(d, ec);
  if (ec) plat::Log(plat::LogLevel::Error, "KIV_DUMP: cannot make %s: %s", d, ec.message().c_str());
  *dir = d;
}

KivSoftDevice* KivSoftDeviceCreate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kKivTextureMaxSide || height > kKivTextureMaxSide) return nullptr;
  auto* dev = new (std::nothrow) KivSoftDevice();
  if (!dev) return nullptr;
  try {
    dev->width = width;
    dev->height = height;
    SetFrameSize(&dev->frame, width, height, dev->clearColour);
    dev->current = &dev->frame;
  } catch (const std::bad_alloc&) {
    delete dev;
    return nullptr;
  }
  KivFrameDumpSettings(&dev->dumpDir, &dev->dumpRanges);
  g_device.store(dev);
  return dev;
}

void KivSoftDeviceRelease(KivSoftDevice* dev) {
  if (!dev) return;
  KivSoftDevice* expected = dev;
  g_device.compare_exchange_strong(expected, nullptr);
  if (KivIsWindowThread()) plat::PresentRelease();
  for (const KivSoftPendingBlit& p : dev->pending)
    if (p.drawing) p.drawing->store(0);
  delete dev;
}

KivSoftDevice* KivSoftDeviceGet() { return g_device.load(); }

void KivSoftFrameBegin(KivSoftDevice* dev) {
  KivSoftFrameSettle(dev);
  dev->current = &dev->frame;
  dev->batching = false;
  dev->clearPending = true;
  KivSoftFrameSettle(dev);
  dev->frameDirect = true;
  dev->frameSame = false;
}

void KivSoftFrameBeginDeferred(KivSoftDevice* dev) {
  KivSoftFrameSettle(dev);
  dev->current = &dev->frame;
  dev->batching = true;
  dev->clearPending = true;
  dev->frameDirect = false;
  dev->frameSame = false;
}

namespace {

bool SameDraw(const KivSoftPendingBlit& a, const KivSoftPendingBlit& b) {
  return a.src == b.src && a.spitch == b.spitch && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
         a.colour == b.colour && a.mode == b.mode && a.onClear == b.onClear && a.slot == b.slot &&
         a.generation == b.generation;
}

void ReleaseKept(KivSoftDevice* dev) {
  for (const KivSoftPendingBlit& p : dev->pending)
    if (p.drawing) p.drawing->store(0);
  dev->pending.clear();
}

}  // namespace

void KivSoftFrameFinish(KivSoftDevice* dev) {
  const bool kept = !dev->frameDirect;
  if (kept && dev->lastKept && dev->lastClearPending == dev->clearPending &&
      dev->lastClearColour == dev->clearColour &&
      std::equal(dev->pending.begin(), dev->pending.end(), dev->last.begin(), dev->last.end(), SameDraw)) {
    ReleaseKept(dev);
    dev->clearPending = false;
    dev->frameSame = true;
    return;
  }
  dev->lastKept = false;
  if (kept) {
    try {
      dev->last = dev->pending;
      dev->lastClearPending = dev->clearPending;
      dev->lastClearColour = dev->clearColour;
      dev->lastKept = true;
    } catch (const std::bad_alloc&) {
    }
  }
  KivSoftFrameSettle(dev);
  dev->frameDirect = !kept;  // the pass just made was the frame's own
}

void KivSoftFrameSettle(KivSoftDevice* dev) {
  if (dev->clearPending || !dev->pending.empty()) dev->frameDirect = true;
  if (dev->pending.empty()) {
    if (!dev->clearPending) return;
    dev->clearPending = false;
    std::fill(dev->frame.pixels.begin(), dev->frame.pixels.end(), dev->clearColour);
    return;
  }
  // The kept draws, band by band: the owed clear of the band first, then each
  // draw's rows inside it, in the order they were made.
  const int32_t W = dev->frame.width, H = dev->frame.height;
  uint32_t* f = dev->frame.pixels.data();
  int32_t top = H, bottom = 0;
  for (const KivSoftPendingBlit& p : dev->pending) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y + p.h);
  }
  if (dev->clearPending) top = 0, bottom = H;
  for (int32_t y0 = top; y0 < bottom; y0 += kBandRows) {
    const int32_t y1 = std::min(bottom, y0 + kBandRows);
    if (dev->clearPending)
      std::fill(f + static_cast<ptrdiff_t>(y0) * W, f + static_cast<ptrdiff_t>(y1) * W, dev->clearColour);
    for (const KivSoftPendingBlit& p : dev->pending) {
      const int32_t a = std::max(y0, p.y), e = std::min(y1, p.y + p.h);
      if (a >= e) continue;
      KivSoftBlitRows(f + static_cast<ptrdiff_t>(a) * W + p.x, W, p.src + static_cast<ptrdiff_t>(a - p.y) * p.spitch,
                      p.spitch, p.w, e - a, p.colour, p.mode, p.onClear ? &dev->clearColour : nullptr);
    }
  }
  dev->clearPending = false;
  ReleaseKept(dev);
}

bool KivSoftPresentFailed(KivSoftDevice* dev) { return dev->presentFailed.load() != 0; }
void KivSoftRestore(KivSoftDevice* dev) {
  if (!dev) return;
  dev->presentFailed.store(0);
  dev->repaint.store(1);
}

void KivSoftCameraApply(KivSoftSurface* frame, const KivCamera& camera, uint32_t background,
                        std::vector<uint32_t>* scratch) {
  const int32_t w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0) return;
  const int32_t side = std::max(w, h);
  const int32_t ox = (side - w) / 2, oy = (side - h) / 2;
  const double s = side;
  // A point (X, Y, 0) of the plane in view space: x = a X + b Y + c,
  // y = d X + e Y + g, depth = p X + q Y + r (row vectors through the view).
  const KivMatrix v = KivCameraView(camera);
  const double a = v.m[0][0], b = v.m[1][0], c = v.m[3][0];
  const double d = v.m[0][1], e = v.m[1][1], g = v.m[3][1];
  const double p = v.m[0][2], q = v.m[1][2], r = v.m[3][2];
  const double det = a * e - b * d;
  scratch->assign(static_cast<size_t>(w) * h, background);
  if (std::fabs(det) > 1e-9) {  // else the plane is seen edge-on: nothing of it shows
    for (int32_t y = 0; y < h; ++y) {
      const double ny = 1.0 - 2.0 * (y + oy + 0.5) / s - g;
      uint32_t* out = scratch->data() + static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        const double nx = 2.0 * (x + ox + 0.5) / s - 1.0 - c;
        const double X = (nx * e - b * ny) / det, Y = (a * ny - d * nx) / det;
        const double depth = p * X + q * Y + r;
        if (!(depth >= 1.0 && depth <= 1000.0)) continue;  // the projection's near and far planes
        const double fx = std::floor((X + 1.0) * s / 2.0 - ox), fy = std::floor((1.0 - Y) * s / 2.0 - oy);
        if (fx < 0 || fy < 0 || fx >= w || fy >= h) continue;
        out[x] = frame->pixels[static_cast<size_t>(fy) * w + static_cast<size_t>(fx)];
      }
    }
  }
  frame->pixels.swap(*scratch);
}

int KivSoftPresent(KivSoftDevice* dev) {
  KivSoftFrameSettle(dev);
  dev->batching = false;
  // A draw after the frame's own pass (an effect over it), or the camera's view of the frame,
  // leaves a picture the kept draws do not describe.
  const bool camera = !KivCameraIsDefault(dev->camera) && !dev->drawingIntoTarget;
  if (dev->frameDirect || camera) dev->lastKept = false;
  dev->frameSame = dev->frameSame && !dev->frameDirect && !camera;
  if (camera) KivSoftCameraApply(&dev->frame, dev->camera, dev->clearColour, &dev->cameraFrame);
  const uint32_t index = dev->presented++;
  if (!dev->dumpDir.empty() && Listed(dev, index)) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06u.png", index);
    const std::string path = dev->dumpDir + name;
    if (!plat::PngWriteFile(path.c_str(), dev->frame.pixels.data(), dev->width, dev->height))
      plat::Log(plat::LogLevel::Error, "frame dump: cannot write %s", path.c_str());
  }
  if (KivGetWindowHandle() == nullptr) return 0;  // headless: nothing to show
  // The picture the window already shows is not handed over again.
  if (dev->repaint.exchange(0) == 0 && dev->frameSame) return dev->presentFailed.load() ? 1 : 0;
  {
    std::lock_guard<std::mutex> g(dev->presentMutex);
    dev->presentCopy.assign(dev->frame.pixels.begin(), dev->frame.pixels.end());
  }
  if (dev->presentPending.exchange(1) == 0)
    KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&PresentOnWindow),
                         reinterpret_cast<intptr_t>(dev));
  return dev->presentFailed.load() ? 1 : 0;
}

void KivSoftTargetBegin(KivSoftDevice* dev) {
  if (dev->target.width != dev->width || dev->target.height != dev->height)
    SetFrameSize(&dev->target, dev->width, dev->height, 0);
  else
    std::fill(dev->target.pixels.begin(), dev->target.pixels.end(), 0u);
  dev->current = &dev->target;
  dev->drawingIntoTarget = true;
}

void KivSoftTargetEnd(KivSoftDevice* dev) {
  dev->current = &dev->frame;
  dev->drawingIntoTarget = false;
}

void KivSoftTransformedBox(int32_t t, int32_t u, float scaleX, float scaleY, int32_t* c, int32_t* d) {
  t = std::min(t, kBoxMax);
  u = std::min(u, kBoxMax);
  const int32_t diag = static_cast<int32_t>(std::sqrt(static_cast<double>(t) * t + static_cast<double>(u) * u));
  const float fc = scaleX * static_cast<float>(diag), fd = scaleY * static_cast<float>(diag);
  *c = (fc > 0 && fc < kBoxMax) ? static_cast<int32_t>(fc) : (fc >= kBoxMax ? kBoxMax : 0);
  *d = (fd > 0 && fd < kBoxMax) ? static_cast<int32_t>(fd) : (fd >= kBoxMax ? kBoxMax : 0);
}

void KivSoftDraw(KivSoftSurface* dst, const uint32_t* src, int32_t sw, int32_t sh, const KivSoftBlit& b,
                 int32_t mode, std::vector<uint32_t>* work) {
  MarkDirect(dst);
  int32_t x = b.x, y = b.y;
  KivRect r = b.src;
  if (b.rotation == 0 && b.scaleX == 1.0f && b.scaleY == 1.0f) {
    if (!Clip(&x, &y, &r, sw, sh, dst->width, dst->height)) return;
    KivSoftBlitRows(dst->pixels.data() + static_cast<ptrdiff_t>(y) * dst->width + x, dst->width,
             src + static_cast<ptrdiff_t>(r.top) * sw + r.left, sw, r.right - r.left, r.bottom - r.top, b.colour,
             mode);
    return;
  }
  // The source rectangle inside the source (a cell outside the picture draws
  // only what lies inside).
  KivRect s = r;
  s.left = std::max(s.left, 0);
  s.top = std::max(s.top, 0);
  s.right = std::min(s.right, sw);
  s.bottom = std::min(s.bottom, sh);
  if (s.right <= s.left || s.bottom <= s.top) return;
  if (!(b.scaleX > 0.0f) || !(b.scaleY > 0.0f)) return;  // nothing visible (also NaN)
  const int32_t t = std::min(s.right - s.left, kBoxMax), u = std::min(s.bottom - s.top, kBoxMax);
  int32_t c = 0, d = 0;
  KivSoftTransformedBox(t, u, b.scaleX, b.scaleY, &c, &d);
  if (c == 0 || d == 0) return;
  const size_t need = static_cast<size_t>(c) * static_cast<size_t>(d);
  try {
    if (work->size() < need) work->resize(need);
  } catch (const std::bad_alloc&) {
    return;
  }
  Transform(work->data(), c, d, src + static_cast<ptrdiff_t>(s.top) * sw + s.left, sw, t, u, b.rotation,
            b.scaleX, b.scaleY);
  x -= (c - t) >> 1;
  y -= (d - u) >> 1;
  KivRect box{0, 0, c, d};
  if (!Clip(&x, &y, &box, c, d, dst->width, dst->height)) return;
  KivSoftBlitRows(dst->pixels.data() + static_cast<ptrdiff_t>(y) * dst->width + x, dst->width,
           work->data() + static_cast<ptrdiff_t>(box.top) * c + box.left, c, box.right - box.left,
           box.bottom - box.top, b.colour, mode);
}

bool KivSoftDrawCovering(KivSoftSurface* dst, const uint32_t* src, int32_t sw, int32_t sh, const KivSoftBlit& b,
                         int32_t mode, const uint32_t* below) {
  if (b.rotation != 0 || b.scaleX != 1.0f || b.scaleY != 1.0f) return false;
  MarkDirect(dst);
  int32_t x = b.x, y = b.y;
  KivRect r = b.src;
  if (!Clip(&x, &y, &r, sw, sh, dst->width, dst->height)) return false;
  if (x != 0 || y != 0 || r.right - r.left != dst->width || r.bottom - r.top != dst->height) return false;
  KivSoftBlitRows(dst->pixels.data(), dst->width, src + static_cast<ptrdiff_t>(r.top) * sw + r.left, sw, dst->width,
                  dst->height, b.colour, mode, below);
  return true;
}

int KivSoftSpriteDraw(KivSoftDevice* dev, const KivSoftSpriteDrawParams& p) {
  if (!p.texture || !p.texture->slot) return 0;
  KivSoftBlit b;
  b.x = p.x;
  b.y = p.y;
  b.scaleX = p.scaleX;
  b.scaleY = p.scaleY;
  b.rotation = p.rotation;
  b.colour = p.colour;
  b.src = p.src;
  const int32_t mode = (p.blend == 2 || p.blend == 3) ? p.blend : kKivSoftAlpha;
  KivTextureSlot* slot = p.texture->slot;
  if (dev->current == &dev->frame && dev->batching && p.drawing && b.rotation == 0 && b.scaleX == 1.0f &&
      b.scaleY == 1.0f) {
    // Kept for the banded pass.
    KivSoftPendingBlit k;
    k.x = b.x;
    k.y = b.y;
    KivRect r = b.src;
    if (!Clip(&k.x, &k.y, &r, slot->width, slot->height, dev->frame.width, dev->frame.height)) return 1;
    k.src = slot->pixels.data() + static_cast<ptrdiff_t>(r.top) * slot->width + r.left;
    k.spitch = slot->width;
    k.w = r.right - r.left;
    k.h = r.bottom - r.top;
    k.colour = b.colour;
    k.mode = mode;
    k.drawing = p.drawing;
    k.slot = slot;
    k.generation = slot->generation.load(std::memory_order_acquire);
    if (dev->clearPending && dev->pending.empty() && k.x == 0 && k.y == 0 && k.w == dev->frame.width &&
        k.h == dev->frame.height) {
      // The first draw, covering the frame: blended onto the clear colour,
      // and the clear is never written.
      k.onClear = true;
      dev->clearPending = false;
    }
    try {
      dev->pending.push_back(k);
      return 2;
    } catch (const std::bad_alloc&) {
      if (k.onClear) dev->clearPending = true;
    }
  }
  if (dev->current == &dev->frame && (dev->clearPending || !dev->pending.empty())) {
    // The first draw into a frame whose clear is owed: one that covers the
    // frame blends onto the clear colour and the clear is never written.
    if (dev->pending.empty() && KivSoftDrawCovering(dev->current, slot->pixels.data(), slot->width, slot->height,
                                                    b, mode, &dev->clearColour)) {
      dev->clearPending = false;
      return 1;
    }
    KivSoftFrameSettle(dev);
  }
  KivSoftDraw(dev->current, slot->pixels.data(), slot->width, slot->height, b, mode, &dev->work);
  return 1;
}
