// Screen transitions: the last frame captured, then drawn over the new scene
// each frame by the procedure of the transition's type, on either back end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "effect_internal.h"
#include "gpu_frame.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_file.h"
#include "kiv_input.h"
#include "kiv_time.h"
#include "kiv_wait.h"
#include "pixel_kernels.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

// Space, Return or the left button pushed ends a skippable transition.
constexpr uint32_t kSkipKeys = KIV_KEY_SPACE | KIV_KEY_ENTER | KIV_KEY_LBUTTON;

struct ScreenEffect;
using Procedure = int (*)(ScreenEffect*);

struct ScreenEffect {
  int32_t started = 0;
  int32_t running = 0;
  std::atomic<int32_t> enabled{1};
  int32_t skippable = 0;
  KivTask* waitTask = nullptr;
  Procedure procedure = nullptr;
  bool mosaicSecondHalf = false;  // the mosaic's re-capture is done
  std::atomic<uint32_t> duration{0};
  uint32_t start = 0;
  int32_t type = -1;
  uint32_t colour = 0xFFFFFFFFu;
  int32_t x = 0, y = 0, width = 0, height = 0;
  KivTexture* capture = nullptr;
  int32_t captureW = 0, captureH = 0;
};

ScreenEffect g_effect;
KivTexture* g_mask = nullptr;
// The mosaic's reduced picture and its saved copy of the capture.
std::vector<uint32_t> g_mosaic;
KivTexture* g_mosaicTexture = nullptr;  // the hardware back end's copy of the blocks
// The back end drawing the current frame.
KivSoftDevice* g_soft = nullptr;
KivD3DDevice* g_gpu = nullptr;

void Reset(ScreenEffect* e) {
  e->started = 0;
  e->running = 0;
  e->skippable = 0;
  e->colour = 0xFFFFFFFFu;
  e->type = -1;
  e->x = e->y = 0;
  e->width = e->captureW;
  e->height = e->captureH;
}

// The logical screen (the capture's size).
void ScreenSize(int32_t* w, int32_t* h) {
  *w = 1280;
  *h = 720;
  if (const KivSystemParameters* p = KivCoreParams(); p && p->virtualWidth > 0 && p->virtualHeight > 0) {
    *w = p->virtualWidth;
    *h = p->virtualHeight;
  } else if (const KivSoftDevice* d = KivSoftDeviceGet()) {
    *w = d->width;
    *h = d->height;
  }
}

// The window size the shrink works in.
void WindowSize(int32_t* w, int32_t* h) {
  *w = 1280;
  *h = 720;
  if (const KivSystemParameters* p = KivCoreParams(); p && p->windowWidth > 0 && p->windowHeight > 0) {
    *w = __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED);
    *h = __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED);
  }
}

uint32_t* CapturePixels(ScreenEffect* e) { return KivTexturePixels(e->capture); }

// Copies the frame now in the back buffer into the capture. Software: the
// frame surface; hardware: the scene target read back (opaque).
void CaptureFrame(ScreenEffect* e, KivSoftDevice* soft, KivD3DDevice* gpu) {
  if (!e->capture) return;
  uint32_t* dst = CapturePixels(e);
  const int32_t pitch = e->capture->slot->width;
  if (gpu) {
    if (!GetBackBuffer(gpu, dst, pitch, e->capture->slot->height))
      KivDebuggerOutput("KivEffect : capture failed\n");
  } else if (soft) {
    const int32_t w = std::min(soft->width, e->capture->width), h = std::min(soft->height, e->capture->height);
    for (int32_t j = 0; j < h; ++j)
      std::memcpy(dst + static_cast<ptrdiff_t>(j) * pitch, soft->frame.pixels.data() + static_cast<ptrdiff_t>(j) * soft->width,
                  static_cast<size_t>(w) * 4);
  }
  KivTextureTouch(e->capture);
}

// Draws a texture at (x, y) with the source rectangle and colour, unscaled.
void DrawTexture(KivTexture* t, int32_t x, int32_t y, const KivRect& src, uint32_t colour) {
  if (!t) return;
  if (g_gpu) {
    const float pos[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
    const float scale[2] = {1.0f, 1.0f};
    const float rot[3] = {0.0f, 0.0f, 0.0f};
    KivD3DEffectDraw(g_gpu, t, pos, src, scale, rot, colour);
  } else if (g_soft) {
    KivSoftSpriteDrawParams p;
    p.texture = t;
    p.x = x;
    p.y = y;
    p.src = src;
    p.colour = colour;
    p.blend = 1;
    KivSoftSpriteDraw(g_soft, p);
  }
}

void DrawCapture(ScreenEffect* e) {
  DrawTexture(e->capture, e->x, e->y, KivRect{0, 0, e->width, e->height}, e->colour);
}

// The common timing: t and p of this frame; true on the last frame.
bool Timing(ScreenEffect* e, float* p, uint32_t* tOut = nullptr) {
  if (!e->started) {
    e->started = 1;
    e->start = KivtimeGetTime();
  }
  const uint32_t duration = e->duration.load(std::memory_order_relaxed);
  const uint32_t elapsed = KivtimeGetTime() - e->start;
  uint32_t t = std::min(elapsed, duration);
  if (e->skippable && (KivInputGetKeyPush() & kSkipKeys)) t = duration;
  // A zero duration is complete at once (never 0 / 0).
  *p = duration == 0 ? 1.0f : static_cast<float>(t) / static_cast<float>(duration);
  if (tOut) *tOut = t;
  return t == duration;
}

void SetAlpha(ScreenEffect* e, int32_t a) {
  e->colour = (e->colour & 0x00FFFFFFu) | (static_cast<uint32_t>(a & 0xFF) << 24);
}

int FadeProc(ScreenEffect* e) {
  float p;
  const bool done = Timing(e, &p);
  SetAlpha(e, static_cast<int32_t>((1.0f - p) * 255.0f));
  DrawCapture(e);
  return done ? 1 : 0;
}

// The fade of a capture smoothed a little more every frame (both back ends).
int FilterProc(ScreenEffect* e) {
  if (e->capture) {
    KivPixSoften(CapturePixels(e), CapturePixels(e), e->captureW, e->captureH, e->capture->slot->width);
    KivTextureTouch(e->capture);
  }
  return FadeProc(e);
}

int ShrinkProc(ScreenEffect* e) {
  float p;
  const bool done = Timing(e, &p);
  int32_t W, H;
  WindowSize(&W, &H);
  const int32_t w = static_cast<int32_t>((1.0f - p) * static_cast<float>(W));
  const int32_t h = static_cast<int32_t>(static_cast<int64_t>(w) * H / W);
  e->x = (W - w) >> 1;
  e->y = (H - h) >> 1;
  e->width = w;
  e->height = h;
  DrawTexture(e->capture, e->x, e->y, KivRect{e->x, e->y, e->x + w, e->y + h}, e->colour);
  return done ? 1 : 0;
}

int WhiteProc(ScreenEffect* e) {
  if (!e->started && e->capture) {
    std::fill(e->capture->slot->pixels.begin(), e->capture->slot->pixels.end(), 0xFFFFFFFFu);
    KivTextureTouch(e->capture);
  }
  float p;
  const bool done = Timing(e, &p);
  SetAlpha(e, static_cast<int32_t>(p * 255.0f));
  DrawCapture(e);
  return done ? 1 : 0;
}

int MosaicProc(ScreenEffect* e) {
  if (!e->started) e->mosaicSecondHalf = false;
  float p;
  uint32_t t = 0;
  const bool done = Timing(e, &p, &t);
  const uint32_t duration = e->duration.load(std::memory_order_relaxed);
  if (!e->mosaicSecondHalf && t > duration / 2) {
    CaptureFrame(e, g_soft, g_gpu);  // the back buffer holds the new scene now
    e->mosaicSecondHalf = true;
  }
  if (!e->capture) return done ? 1 : 0;
  const int32_t level = static_cast<int32_t>((1.0f - KivSineTable[static_cast<int32_t>(p * 256.0f)]) * 255.0f);
  const uint16_t f = static_cast<uint16_t>(((256 - level) >> 1) + 1);
  const int32_t W = e->captureW, H = e->captureH;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  uint32_t* px = CapturePixels(e);
  const float s = static_cast<float>(W) / (static_cast<float>(W) * static_cast<float>(f));
  const float s2 = static_cast<float>(H) / (static_cast<float>(H) * static_cast<float>(f));
  const int32_t w2 = static_cast<int32_t>(static_cast<float>(W) * s);
  const int32_t h2 = static_cast<int32_t>(static_cast<float>(H) * s2);
  bool room = false;
  try {
    if (g_mosaic.size() < 2 * n) g_mosaic.resize(2 * n);
    room = true;
  } catch (const std::bad_alloc&) {
  }
  // A factor of 1 reproduces the capture; so does a picture too small to shrink.
  if (!room || f == 1 || w2 <= 0 || h2 <= 0) {
    DrawCapture(e);
    return done ? 1 : 0;
  }
  const float up = static_cast<float>(W) / static_cast<float>(w2), up2 = static_cast<float>(H) / static_cast<float>(h2);
  uint32_t* small = g_mosaic.data();
  uint32_t* blocks = g_mosaic.data() + n;
  if (g_soft) {
    // Software: the blocks go to a picture of their own, drawn as the capture
    // would be (pixels the enlargement does not reach keep the capture's).
    const KivPixScaleParams sp = KivPixScaleSetup(W, H, w2, h2, up, up2);
    if (sp.outW < W || sp.outH < H) KivPixCopyBlock(blocks, px, W, H);
    KivPixScaleNearest(small, w2, h2, px, W, H, s, s2);
    KivPixScaleNearest(blocks, W, H, small, w2, h2, up, up2);
    KivSoftBlit b;
    b.x = e->x;
    b.y = e->y;
    b.colour = e->colour;
    b.src = KivRect{0, 0, e->width, e->height};
    KivSoftDraw(g_soft->current, blocks, W, H, b, kKivSoftAlpha, &g_soft->work);
    return done ? 1 : 0;
  }
  // Hardware: the blocks go to a texture of their own, drawn as the capture
  // would be.
  if (!g_mosaicTexture || g_mosaicTexture->width != W || g_mosaicTexture->height != H) {
    KivTextureRelease(g_mosaicTexture);
    g_mosaicTexture = KivTextureCreate(W, H, "&Mosaic");
    if (!g_mosaicTexture) return done ? 1 : 0;
  }
  uint32_t* out = KivTexturePixels(g_mosaicTexture);
  const KivPixScaleParams sp = KivPixScaleSetup(W, H, w2, h2, up, up2);
  if (sp.outW < W || sp.outH < H) KivPixCopyBlock(out, px, W, H);
  KivPixScaleNearest(small, w2, h2, px, W, H, s, s2);
  KivPixScaleNearest(out, W, H, small, w2, h2, up, up2);
  KivTextureTouch(g_mosaicTexture);
  DrawTexture(g_mosaicTexture, e->x, e->y, KivRect{0, 0, e->width, e->height}, e->colour);
  return done ? 1 : 0;
}

void ReleaseMask() {
  KivTextureRelease(g_mask);
  g_mask = nullptr;
}

// Loads the mask picture of the type into g_mask: "Mask\Mask%02d" with each
// picture extension in turn (a difference picture through its base). False
// when none opens or decodes.
bool LoadMask(int32_t type) {
  ReleaseMask();
  char base[32];
  std::snprintf(base, sizeof base, "Mask\\Mask%02d", type - 10);
  for (const char* ext : {".bmp", ".png", ".wqd", ".tga"}) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%s", base, ext);
    KivFileRegion region{};
    KivFileHandle fh = KivFileCreateEx(name, KIV_ACCESS_READ, KIV_SHARE_READ, KIV_OPEN_EXISTING,
                                       KIV_FLAG_SEQUENTIAL_SCAN, &region);
    if (fh == KIV_INVALID_HANDLE) continue;
    KivFileClose(fh);
    // The first that opens wins; the sprite loader decodes it (a .wqd as a
    // difference over its base picture) and the mask keeps its texture.
    KivRenderList* list = KivRenderInit();
    if (!list) return false;
    KivSprite* s = KivSpriteLoad(list, name, 0);
    if (s) {
      g_mask = s->texture;
      s->texture = nullptr;
      KivSpriteRelease(list, s);
    }
    KivRenderUninit(list);
    if (!g_mask) plat::Log(plat::LogLevel::Error, "KivEffect: mask %s cannot be read", plat::sjis::ToUtf8Lossy(name).c_str());
    return g_mask != nullptr;
  }
  return false;
}

int MaskProc(ScreenEffect* e) {
  if (!e->started) {
    if (!LoadMask(e->type)) return 1;  // no mask: the transition ends without drawing
  }
  float p;
  const bool done = Timing(e, &p);
  if (e->capture && g_mask) {
    const uint8_t level = static_cast<uint8_t>(static_cast<int32_t>((1.0f - p) * 255.0f));
    // Over the overlap of mask and capture, each with its own row length.
    const int32_t w = std::min(g_mask->width, e->capture->width);
    const int32_t h = std::min(g_mask->height, e->capture->height);
    uint32_t* dst = CapturePixels(e);
    const uint32_t* mask = KivTexturePixels(g_mask);
    const int32_t dp = e->capture->slot->width, mp = g_mask->slot->width;
    for (int32_t j = 0; j < h; ++j)
      KivPixAlphaFromLuma(dst + static_cast<ptrdiff_t>(j) * dp, mask + static_cast<ptrdiff_t>(j) * mp, w, 1, level);
    KivTextureTouch(e->capture);
  }
  e->colour = 0xFFFFFFFFu;
  DrawCapture(e);
  if (done) ReleaseMask();
  return done ? 1 : 0;
}

Procedure ProcedureOf(int32_t type) {
  switch (type) {
    case 1: return FadeProc;
    case 2: return FilterProc;
    case 3: return ShrinkProc;
    case 5: return WhiteProc;
    case 6: return MosaicProc;
    default: return (type >= 10 && type <= 99) ? MaskProc : nullptr;
  }
}

}  // namespace

int KivEffectCreate() {
  KivEffectRelease();
  g_effect.started = g_effect.running = g_effect.skippable = 0;
  g_effect.procedure = nullptr;
  g_effect.waitTask = nullptr;
  g_effect.enabled.store(1);
  ScreenSize(&g_effect.captureW, &g_effect.captureH);
  g_effect.capture = KivTextureCreate(g_effect.captureW, g_effect.captureH, "&Capture");
  Reset(&g_effect);
  return g_effect.capture ? 1 : 0;
}

void KivEffectRelease() {
  ReleaseMask();
  KivTextureRelease(g_effect.capture);
  g_effect.capture = nullptr;
  g_effect.procedure = nullptr;
  g_effect.waitTask = nullptr;
  g_effect.running = 0;
  std::vector<uint32_t>().swap(g_mosaic);
  KivTextureRelease(g_mosaicTexture);
  g_mosaicTexture = nullptr;
  KivTransitionRelease();
}

KivTexture* KivEffectCapture() { return g_effect.capture; }

void KivEffectSetDuration(uint32_t ms) { g_effect.duration.store(ms, std::memory_order_relaxed); }

void KivEffectFrame(KivSoftDevice* soft, KivD3DDevice* gpu) {
  ScreenEffect* e = &g_effect;
  if (!e->running) return;
  g_soft = soft;
  g_gpu = gpu;
  if (e->procedure) {
    if (e->procedure(e)) e->procedure = nullptr;
  } else {
    Reset(e);
    if (e->waitTask) {
      KivTaskFree(e->waitTask);
      e->waitTask = nullptr;
    }
  }
  g_soft = nullptr;
  g_gpu = nullptr;
}

int KivEffectEx(int32_t type, uint32_t time, int32_t skippable, int32_t wait) {
  ScreenEffect* e = &g_effect;
  if (!e->enabled.load() || type == 0) return 1;
  if (type < 0) {
    plat::Log(plat::LogLevel::Error, "KivEffectEx: type %d is not a transition", type);
    return 0;
  }
  if (type >= 100 || e->running) return 0;
  if (!e->capture) KivEffectCreate();
  KivD3DDevice* gpu = KivGpuActive();
  CaptureFrame(e, gpu ? nullptr : KivSoftDeviceGet(), gpu);
  e->procedure = ProcedureOf(type);
  e->skippable = skippable;
  e->type = type;
  e->duration.store(time, std::memory_order_relaxed);
  e->running = 1;
  e->started = 0;
  KivUpdateTime();
  if (wait) e->waitTask = KivWait(-1);
  return 1;
}

int KivEffect(int32_t type, uint32_t time) { return KivEffectEx(type, time, 0, 1); }

int KivEffectIs(void) { return g_effect.running; }

int KivEffectEnable(int32_t enable) {
  g_effect.enabled.store(enable);
  return 1;
}

int KivEffectEnableIs(void) { return g_effect.enabled.load(); }
