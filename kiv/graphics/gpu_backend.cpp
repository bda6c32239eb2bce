// The hardware back end: targets, aspect placement, composition, present,
// reset, texture copies and read-back.
#include "gpu_backend.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"

using plat::GfxFilter;
using plat::GfxState;
using plat::GfxTex;
using plat::GfxTVertex;

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The script may change the flag from its own thread while the game thread draws.
bool PowFlag(const KivD3DDevice* d) { return __atomic_load_n(&d->pow2, __ATOMIC_RELAXED); }

void ReleaseTargets(KivD3DDevice* d) {
  // Setting each handle to 0 makes a second call harmless and lets other code test whether a
  // target exists.
  for (GfxTex* t : {&d->effect[0], &d->effect[1], &d->temp, &d->scene}) {
    if (*t) d->dev->ReleaseTexture(*t);
    *t = 0;
  }
}

// The four targets; false when one of them fails (its line is logged).
bool CreateTargets(KivD3DDevice* d) {
  // A failure does not stop the function, so each target that cannot be made gets its own log
  // line.
  bool ok = true;
  // The scene target is square, and the effect targets share its side. The pow2 flag is sampled
  // here, so a later change reaches the targets only when they are created again.
  const int32_t side = KivD3DSceneTargetSide(d->screenW, d->screenH, PowFlag(d));
  d->sceneW = d->sceneH = side;
  d->scene = d->dev->CreateTexture(side, side, true, true);
  if (!d->scene) {
    plat::Log(plat::LogLevel::Error, "CreateRenderTarget : %X", 0x8876017Cu);
    ok = false;
  }
  // Kept for GetRenderBuffer, which needs the side to find the centred area.
  d->tempSide = KivD3DTempTargetSide(d->screenW, d->screenH);
  d->temp = d->dev->CreateTexture(d->tempSide, d->tempSide, true, false);
  if (!d->temp) {
    plat::Log(plat::LogLevel::Error, "CreateTempRenderTarget : %X", 0x8876017Cu);
    ok = false;
  }
  for (GfxTex& e : d->effect) {
    e = d->dev->CreateTexture(side, side, true, false);
    if (!e) {
      plat::Log(plat::LogLevel::Error, "CreateEffectTarget : %X", 0x8876017Cu);
      ok = false;
    }
  }
  return ok;
}

// Puts the tracked state back to its defaults with alpha testing on, then clears target 0, the one
// that the present quad is drawn into, to opaque black.
void SetDeviceState(KivD3DDevice* d) {
  d->state = GfxState{};
  d->state.alphaTest = true;
  d->dev->SetTarget(0);
  d->dev->Clear(0xFF000000u);
}

// Filter 3 is the only one that needs the program. When it is missing the flag stays false, and
// KivD3DPresentBicubic falls back to point sampling.
void LoadBicubic(KivD3DDevice* d) {
  d->bicubic = false;
  if (d->presentFilter != 3) return;
  d->bicubic = d->dev->HasProgram(plat::GfxProgram::Bicubic);
  if (!d->bicubic) plat::Log(plat::LogLevel::Info, "Load Library Error : FX.dll \n");
}

// The field of view is 45 degrees and the aspect is fixed at 1, independent of the screen size, so
// a reset does not have to call this again.
void SetViewProjection(KivD3DDevice* d) {
  d->fov = kPi / 4.0f;
  d->aspect = 1.0f;
  d->zNear = 0.1f;
  d->zFar = 100.0f;
  d->projection = KivMatPerspectiveFovLH(d->fov, d->aspect, d->zNear, d->zFar);
  d->view = KivCameraView(d->camera);
}

}  // namespace

void SetAspectRect(KivD3DDevice* d) {
  // The absolute value accepts a rectangle whose edges are given in reverse order.
  const int32_t mw = std::abs(d->monitorRect.right - d->monitorRect.left);
  const int32_t mh = std::abs(d->monitorRect.bottom - d->monitorRect.top);
  KivD3DAspectRect(d->windowed, d->windowW, d->windowH, mw, mh, d->screenW, d->screenH, d->aspectMode,
                   &d->displayRect);
}

// Chooses the back buffer size and applies it. Returns 0 on success and 3 when the resize fails.
int SelectD3DDevice(KivD3DDevice* d) {
  d->maxTexture = d->dev->MaxTextureSize();
  __atomic_store_n(&d->textureMemory, d->dev->AvailableTextureMemory(), __ATOMIC_RELAXED);
  if (d->windowed) {
    // The window size is used only when it covers the screen both ways. For an 800 x 600 screen, a
    // 1280 x 960 window gives 1280 x 960, but a 1024 x 500 window gives 800 x 600.
    const bool big = d->windowW >= d->screenW && d->windowH >= d->screenH;
    d->backW = big ? d->windowW : d->screenW;
    d->backH = big ? d->windowH : d->screenH;
    // The previous value is passed in as well, so the result can depend on it. Fullscreen leaves
    // the field alone.
    d->presentSamplerFilter = KivD3DPresentSamplerFilter(d->windowW, d->windowH, d->screenW, d->screenH,
                                                         d->presentFilter, d->presentSamplerFilter);
  } else {
    d->backW = std::abs(d->monitorRect.right - d->monitorRect.left);
    d->backH = std::abs(d->monitorRect.bottom - d->monitorRect.top);
  }
  // An empty monitor rectangle would give a zero size, so the screen size takes its place.
  if (d->backW <= 0 || d->backH <= 0) {
    d->backW = d->screenW;
    d->backH = d->screenH;
  }
  return d->dev->ResizeBackBuffer(d->backW, d->backH) ? 0 : 3;
}

// Takes ownership of dev: every failure path deletes it, and on success KivD3DRelease does so
// later.
KivD3DDevice* KivD3DDeviceCreateOn(const KivD3DCreateParams& p, plat::GfxDevice* dev) {
  if (!dev) return nullptr;
  if (p.screenW <= 0 || p.screenH <= 0) {
    delete dev;
    return nullptr;
  }
  auto* d = new (std::nothrow) KivD3DDevice;
  if (!d) {
    plat::Log(plat::LogLevel::Error, UTF8("初期化エラー: Memory Allocation Error"));
    delete dev;
    return nullptr;
  }
  // Must be set before the first call that can fail, since KivD3DRelease deletes the device
  // through this field.
  d->dev = dev;
  // A window size of zero or less means the same size as the screen.
  d->windowW = p.windowW > 0 ? p.windowW : p.screenW;
  d->windowH = p.windowH > 0 ? p.windowH : p.screenH;
  d->screenW = p.screenW;
  d->screenH = p.screenH;
  d->presentFlags = p.presentFlags;
  d->adapter = p.adapter;
  d->aspectMode = p.aspectMode;
  d->presentFilter = p.presentFilter;
  d->spriteFilter = p.spriteFilter;
  d->windowed = p.windowed;
  d->monitorRect = p.monitor;
  d->pow2 = p.pow2;
  SetAspectRect(d);
  if (SelectD3DDevice(d) != 0) {
    plat::Log(plat::LogLevel::Error, UTF8("初期化エラー: デバイスの設定に失敗。"));
    // This also deletes dev, so it must not be deleted again here.
    KivD3DRelease(d);
    return nullptr;
  }
  // Uses the back buffer size that SelectD3DDevice has just chosen.
  d->viewport = {0, 0, d->backW, d->backH, 0.0f, 1.0f};
  SetViewProjection(d);
  CreateTargets(d);  // failures leave only their lines
  LoadBicubic(d);
  KivFxEffectLoad(d);
  // Needs the display rectangle from SetAspectRect and the scene size from CreateTargets, so it
  // comes after both.
  KivD3DPresentQuad(d->displayRect, d->sceneW, d->sceneH, d->screenW, d->screenH, d->presentQuad);
  SetDeviceState(d);
  return d;
}

int KivD3DRelease(KivD3DDevice* d) {
  if (!d) return 0;
  // Effects, targets and texture copies all belong to the device, so they are released before it
  // is deleted.
  KivFxEffectRelease(d);
  if (d->dev) {
    ReleaseTargets(d);
    for (auto& c : d->copies)
      if (c.second.tex) d->dev->ReleaseTexture(c.second.tex);
    delete d->dev;
  }
  delete d;
  return 1;
}

// Returns 0 while the device is lost or has no scene target, which tells the caller to skip the
// frame.
int KivD3DBeginScene(KivD3DDevice* d) {
  if (!d || d->lost) return 0;
  d->drawingIntoTarget = false;
  if (!d->scene || !d->dev->SetTarget(d->scene)) return 0;
  return 1;
}

void KivD3DPresentBicubic(KivD3DDevice* d) {
  if (!d || !d->scene) return;
  d->dev->SetTarget(0);
  GfxState s;
  s.alphaTest = true;
  // In a window the sampler filter worked out by SelectD3DDevice decides, and the bicubic program
  // is not used.
  if (d->windowed) {
    s.filter = d->presentSamplerFilter == 2 ? GfxFilter::Linear : GfxFilter::Point;
    d->dev->DrawPretransformed(d->presentQuad, d->scene, s);
    return;
  }
  // Anything the quad does not cover stays black.
  d->dev->Clear(0xFF000000u);
  int32_t filter = d->presentFilter;
  if (filter == 3 && !d->bicubic) filter = 0;
  // A filter value outside 0 to 3 draws nothing and leaves the cleared target.
  if (filter == 0 || filter == 1 || filter == 2) {
    s.filter = filter == 2 ? GfxFilter::Linear : GfxFilter::Point;
    d->dev->DrawPretransformed(d->presentQuad, d->scene, s);
  } else if (filter == 3) {
    // The bicubic program fetches its 4 x 4 texels itself from the quad's
    // texture coordinate; the scene size and texel step are its parameters.
    const plat::GfxEffectParam params[2] = {
        {"TexSize", 4, {static_cast<float>(d->sceneW), static_cast<float>(d->sceneH), 0, 0}},
        {"TexDiffU", 4, {2.0f / static_cast<float>(d->sceneW), 0, 0, 0}}};
    // Point sampling hands the program single texels; a linear filter would blend them before the
    // program weighs them.
    s.filter = GfxFilter::Point;
    s.program = plat::GfxProgram::Bicubic;
    // This refers to the local array, which has to live until the draw call below returns.
    s.params = params;
    s.paramCount = 2;
    d->dev->DrawPretransformed(d->presentQuad, d->scene, s);
  }
}

int KivD3DPresent(KivD3DDevice* d) {
  if (!d) return 0;
  bool ok = d->windowed ? d->dev->Present(d->windowW, d->windowH) : d->dev->Present(0, 0);
  return ok ? 1 : 0;
}

int KivD3DFrameBegin(KivD3DDevice* d) {
  if (!d) return 0;
  // Drop the device copies that have not been drawn for a while: freed
  // textures leave their slots without telling the device.
  if (++d->frame % 60 == 0) {
    for (auto it = d->copies.begin(); it != d->copies.end();) {
      if (d->frame - it->second.lastFrame > kKivD3DCopyIdleFrames) {
        if (it->second.tex) d->dev->ReleaseTexture(it->second.tex);
        // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
        it = d->copies.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The exchange takes and clears the request in one step, so a request that arrives during the
  // reset stays pending for the next frame. A failed reset sets the lost flag, and
  // KivD3DBeginScene then returns 0.
  if (d->pending.exchange(0) & 1u) Kiv3DDeviceReset(d);
  if (!KivD3DBeginScene(d)) return 0;
  d->dev->Clear(0xFF000000u);
  return 1;
}

int KivD3DFrameEnd(KivD3DDevice* d) {
  if (!d || d->lost) return 0;
  // The scene has to be drawn into target 0 before that is presented.
  KivD3DPresentBicubic(d);
  return KivD3DPresent(d);
}

int KivD3DTestCooperativeLevelForTests(KivD3DDevice* d) {
  if (!d) return 0;
  return d->lost ? 4 : 0;
}

// Rebuilds everything that depends on the back buffer size. Returns 4 on success and 2 or 5 on
// failure. Texture copies are kept.
int Kiv3DDeviceReset(KivD3DDevice* d) {
  if (!d) return 2;
  KivFxEffectRelease(d);
  d->bicubic = false;
  ReleaseTargets(d);
  plat::Log(plat::LogLevel::Info, "Reset -> start : Kiv3DDeviceReset\n");
  // A positive failResets makes that many calls fail on purpose, and the device is then not
  // resized at all.
  bool fail = d->failResets > 0;
  if (fail) --d->failResets;
  if (fail || SelectD3DDevice(d) != 0) {
    d->lost = true;
    // A real failure returns 2. A forced one returns 2 when failKind is 1 and 5 otherwise.
    if (!fail || d->failKind == 1) {
      plat::Log(plat::LogLevel::Error, UTF8("デバイスが消失していて、リセットできない。\n"));
      return 2;
    }
    plat::Log(plat::LogLevel::Error, UTF8("デバイスの修復に失敗。\n"));
    return 5;
  }
  plat::Log(plat::LogLevel::Info, "Reset -> end : Kiv3DDeviceReset\n");
  d->lost = false;
  SetDeviceState(d);
  d->viewport = {0, 0, d->backW, d->backH, 0.0f, 1.0f};
  // Unlike at creation, a missing target counts as a lost device here. Targets that were made keep
  // their handles, and the next reset releases them.
  if (!CreateTargets(d)) {
    d->lost = true;
    return 2;
  }
  // The window or monitor may have changed, so the rectangle is worked out again before the quad
  // that uses it.
  SetAspectRect(d);
  KivD3DPresentQuad(d->displayRect, d->sceneW, d->sceneH, d->screenW, d->screenH, d->presentQuad);
  LoadBicubic(d);
  KivFxEffectLoad(d);
  return 4;
}

int KivD3DWaitUsableForTests(KivD3DDevice* d) {
  int r = 2;
  // Makes up to ten attempts with 100 ms after each failure, so about a second of waiting at most.
  // Returns 0 on success, otherwise the last reset code.
  for (int i = 0; i < 10; ++i) {
    r = Kiv3DDeviceReset(d);
    if (r == 4) return 0;
    plat::SleepMs(100);
  }
  return r;
}

void KivD3DRequestReset(KivD3DDevice* d, int32_t windowW, int32_t windowH, bool windowed, int32_t aspectMode,
                        const KivRect& monitor) {
  // The values are written here and read by the device thread after it sees
  // the pending bit (release/acquire through `pending`).
  d->windowW = windowW;
  d->windowH = windowH;
  d->windowed = windowed;
  d->aspectMode = aspectMode;
  d->monitorRect = monitor;
  // Requests made before the next KivD3DFrameBegin share this one bit and lead to a single reset.
  d->pending.fetch_or(1u, std::memory_order_release);
}

KivTexture* KivD3DTextureSpriteCreate(KivD3DDevice* d, int32_t w, int32_t h) {
  if (!d || w <= 0 || h <= 0) return nullptr;
  const bool pow2 = PowFlag(d);
  const int32_t aw = pow2 ? KivNextPow2(w) : w, ah = pow2 ? KivNextPow2(h) : h;
  // The limit applies to the padded size, though the texture is created at its real size; padding
  // happens in KivD3DTextureUse.
  if (aw > d->maxTexture || ah > d->maxTexture) return nullptr;
  return KivTextureCreate(w, h, "&Texture");
}

// Returns the device texture for a slot, creating or refreshing it only when needed, and 0 on
// failure.
GfxTex KivD3DTextureUse(KivD3DDevice* d, KivTexture* t, int32_t* allocW, int32_t* allocH) {
  if (!d || !t || !t->slot) return 0;
  KivTextureSlot* s = t->slot;
  const uint32_t gen = s->generation.load(std::memory_order_acquire);
  // This adds an empty entry for a new slot. It remains if a later step fails, so other code must
  // test the handle before releasing it.
  KivD3DSlotCopy& c = d->copies[s];
  const bool pow2 = PowFlag(d);
  const int32_t aw = pow2 ? KivNextPow2(s->width) : s->width;
  const int32_t ah = pow2 ? KivNextPow2(s->height) : s->height;
  // The size can change when the slot gets another picture or when the pow2 flag is switched.
  if (c.tex && (c.width != aw || c.height != ah)) {
    d->dev->ReleaseTexture(c.tex);
    c = KivD3DSlotCopy{};
  }
  if (!c.tex) {
    if (s->width <= 0 || s->height <= 0) return 0;
    c.tex = d->dev->CreateTexture(aw, ah, false, false);
    if (!c.tex) return 0;
    c.width = aw;
    c.height = ah;
    // Any value other than gen forces the upload below; for gen 0 the subtraction wraps and still
    // differs.
    c.generation = gen - 1;
  }
  // The address is compared too, so replaced pixel storage is uploaded even when the generation
  // matches.
  if (c.generation != gen || c.pixels != s->pixels.data()) {
    bool ok;
    if (aw == s->width && ah == s->height) {
      ok = d->dev->Upload(c.tex, s->pixels.data(), s->width);
    } else {
      // Power-of-two copy: the picture in the top-left corner, the rest clear.
      std::vector<uint32_t> pad(static_cast<size_t>(aw) * ah, 0u);
      for (int32_t y = 0; y < s->height; ++y)
        std::memcpy(&pad[static_cast<size_t>(y) * aw], &s->pixels[static_cast<size_t>(y) * s->width],
                    static_cast<size_t>(s->width) * 4);
      ok = d->dev->Upload(c.tex, pad.data(), aw);
    }
    // The generation is not updated on failure, so the next call tries the upload again.
    if (!ok) return 0;
    c.generation = gen;
    c.pixels = s->pixels.data();
  }
  c.lastFrame = d->frame;
  // The caller gets the allocated size, which may be larger than the picture, and needs it to
  // scale texture coordinates.
  if (allocW) *allocW = c.width;
  if (allocH) *allocH = c.height;
  return c.tex;
}

// Reads the scene target, not the presented image. dst rows are w pixels apart, and w may exceed
// the screen width.
int GetBackBuffer(KivD3DDevice* d, uint32_t* dst, int32_t w, int32_t h) {
  if (!d || !dst || !d->scene || w < d->screenW || h < d->screenH) return 0;
  // The screen area is centred in the square target: 800 x 600 in a side of 1024 starts at 112,
  // 212.
  const int32_t x0 = (d->sceneW - d->screenW) / 2, y0 = (d->sceneH - d->screenH) / 2;
  if (!d->dev->ReadBack(d->scene, x0, y0, d->screenW, d->screenH, dst, w)) {
    plat::Log(plat::LogLevel::Error, "GetBackBuffer : GetRenderTargetData");
    return 0;
  }
  // Forces alpha to opaque, and only in the columns that were read.
  for (int32_t y = 0; y < d->screenH; ++y)
    for (int32_t x = 0; x < d->screenW; ++x) dst[static_cast<size_t>(y) * w + x] |= 0xFF000000u;
  return 1;
}

int GetRenderBuffer(KivD3DDevice* d, uint32_t* dst, int32_t w, int32_t h) {
  if (!d || !dst || !d->temp || w <= 0 || h <= 0 || w > d->tempSide || h > d->tempSide) return 0;
  // The area is centred here too: 640 x 480 in a side of 1024 starts at 192, 272. Alpha is kept as
  // drawn.
  const int32_t x0 = (d->tempSide - w) / 2, y0 = (d->tempSide - h) / 2;
  if (!d->dev->ReadBack(d->temp, x0, y0, w, h, dst, w)) {
    plat::Log(plat::LogLevel::Error, "GetRenderBuffer : GetRenderTargetData");
    return 0;
  }
  return 1;
}

void KivD3DTargetBegin(KivD3DDevice* d) {
  if (!d || !d->temp) return;
  d->drawingIntoTarget = true;
  d->dev->SetTarget(d->temp);
  // Cleared to transparent, unlike the scene, so untouched pixels read back with alpha 0.
  d->dev->Clear(0x00000000u);
  KivD3DTargetStates(d);
}

void KivD3DTargetEnd(KivD3DDevice* d) {
  if (!d) return;
  d->drawingIntoTarget = false;
  // The scene is bound again without a clear, so what the frame has drawn so far is kept.
  d->dev->SetTarget(d->scene);
}
