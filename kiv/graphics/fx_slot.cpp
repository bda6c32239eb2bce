// FX slots: a raster wave or a radial blur on one sprite or on the whole
// screen, ramped in and out on the frame clock, and their software drawing.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "effect_internal.h"
#include "gpu_frame.h"
#include "kiv_time.h"
#include "pixel_kernels.h"
#include "platform/log.h"

namespace {

// The one screen slot. KivSetFxEffect changes it and ScreenDraw advances it; the render list holds
// its address, so it must be taken out of the list before it is reset.
KivSpriteFx g_screenSlot;
// The list that holds the screen node, or null when there is none. It is remembered because
// another list may be active by the time of the release.
KivRenderList* g_screenList = nullptr;
// The software FX surfaces (the sprite's blit and its warped copy) and the
// screen warp's work surface, each the logical screen's size.
KivSoftSurface g_fx1, g_fx2, g_work;

// The parameters are plain bytes whose meaning depends on the kind, so they are copied out rather
// than read through a cast pointer. Index i covers bytes 4i to 4i + 3.
float ParamFloat(const KivSpriteFx* s, int i) {
  float v;
  std::memcpy(&v, s->params + 4 * i, 4);
  return v;
}

uint32_t ParamWord(const KivSpriteFx* s, int i) {
  uint32_t v;
  std::memcpy(&v, s->params + 4 * i, 4);
  return v;
}

// Starts the ramp in from now. `params` must hold 12 readable bytes when it is not null. The phase
// origin is kept, so a restarted raster does not begin its wave anew.
int Set(KivSpriteFx* s, int32_t kind, uint32_t time, const void* params) {
  // No parameters: all three zero.
  if (params) std::memcpy(s->params, params, sizeof s->params);
  else std::memset(s->params, 0, sizeof s->params);
  s->duration = time;
  s->direction = 0;
  s->kind = kind;
  s->state = 1;
  s->start = KivtimeGetTime();
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

void Clear(KivSpriteFx* s) {
  s->state = 0;
  std::memset(s->params, 0, sizeof s->params);
  std::memset(s->work, 0, sizeof s->work);
}

// Commands 0-2 on a slot.
int Command(KivSpriteFx* s, int32_t kind, int32_t command, uint32_t time, const void* params) {
  switch (command) {
    case 0: Clear(s); return 1;
    case 1:
      // A slot that is running or still fading out must finish or be cleared before it can start
      // again.
      if (s->state != 0) return 0;
      if (kind != KIV_FX_RASTER && kind != KIV_FX_RADIAL_BLUR) {
        plat::Log(plat::LogLevel::Error, "KivSetFxEffect: kind %d is not an effect", kind);
        return 0;
      }
      return Set(s, kind, time, params);
    case 2:
      // Kind and parameters are left alone, because the ramp out still draws the effect with them.
      s->duration = time;
      s->state = 2;
      s->start = KivtimeGetTime();
      s->direction = 1;
      return 1;
    default: return 1;
  }
}

// Sizes the surface and leaves it fully transparent, so nothing of the last frame shows around
// what is drawn next. When memory runs out the size is set to 0, which makes a later call try the
// allocation again.
bool Fit(KivSoftSurface* s, int32_t w, int32_t h) {
  try {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (s->width != w || s->height != h || s->pixels.size() != n) {
      s->width = w;
      s->height = h;
      s->pixels.assign(n, 0u);
    } else {
      std::fill(s->pixels.begin(), s->pixels.end(), 0u);
    }
    return true;
  } catch (const std::bad_alloc&) {
    s->width = s->height = 0;
    s->pixels.clear();
    return false;
  }
}

// The screen node's callback.
int ScreenDraw(void* renderer, void* data) {
  auto* slot = static_cast<KivSpriteFx*>(data);
  KivFxProgress fx;
  if (KivD3DDevice* gpu = KivGpuActive()) {
    if (KivFxEffectProgress(slot, true, &fx)) {
      KivFxEffectDraw(gpu, fx.id, fx.work);
      return 1;
    }
    // A false result has two causes: with transitions disabled the node reports 1, with an idle
    // slot 0.
    return KivEffectEnableIs() ? 0 : 1;
  }
  auto* dev = static_cast<KivSoftDevice*>(renderer);
  if (!KivFxEffectProgress(slot, false, &fx)) return KivEffectEnableIs() ? 0 : 1;
  if (fx.id != 1 || !dev) return 1;
  KivSoftSurface* back = dev->current;
  if (!Fit(&g_work, back->width, back->height)) return 1;
  // The warp reads pixels away from the one it writes, so it goes to a work surface first and is
  // then drawn back over the screen.
  KivPixWaveWarp(g_work.pixels.data(), back->width, back->height, back->pixels.data(), back->width, back->height,
                 fx.work[0], fx.work[1], fx.work[2]);
  KivSoftBlit b;
  b.src = KivRect{0, 0, back->width, back->height};
  KivSoftDraw(back, g_work.pixels.data(), back->width, back->height, b, kKivSoftAlpha, &dev->work);
  return 1;
}

}  // namespace

// Works out the ramp and the current values from the clock alone, so the frame rate does not
// change the effect's speed.
bool KivFxEffectProgress(KivSpriteFx* s, bool hardware, KivFxProgress* out) {
  if (!s || !out) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return false;
  }
  if (s->state == 0) return false;
  const uint32_t now = KivtimeGetTime();
  // Unsigned subtraction stays right when the clock wraps around.
  const uint32_t elapsed = now - s->start;
  // At a duration of 500, 125 elapsed gives 0.25 ramping in and 0.75 ramping out. A duration of 0
  // goes straight to 1 without dividing.
  float f = elapsed < s->duration ? static_cast<float>(elapsed) / static_cast<float>(s->duration) : 1.0f;
  if (s->direction == 1) f = 1.0f - f;
  if (s->kind == KIV_FX_RASTER) {
    s->work[1] = ParamFloat(s, 1) * f;
    s->work[2] = ParamFloat(s, 2) * f;
    // The phase runs 0 to 1 over the period, from the slot's own origin.
    if (!s->phaseSet) {
      s->phaseOrigin = now;
      s->phaseSet = true;
    }
    const uint32_t period = ParamWord(s, 0);
    // With a period of 1000, 250 after the origin gives 0.25. At 1000 or later the phase is 1 and
    // the origin moves to now, dropping any overshoot. A period of 0 stays at 1.
    if (now - s->phaseOrigin < period) {
      s->work[0] = static_cast<float>(now - s->phaseOrigin) / static_cast<float>(period);
    } else {
      s->phaseOrigin = now;
      s->work[0] = 1.0f;
    }
  } else {
    for (int i = 0; i < 3; ++i) s->work[i] = ParamFloat(s, i);
  }
  // The slot turns idle here, but this call still hands out its last values; the next one returns
  // false.
  if (s->direction == 1 && std::min(elapsed, s->duration) == s->duration) s->state = 0;
  out->id = s->kind == KIV_FX_RASTER ? 1 : (hardware ? 2 : 0);
  out->work = s->work;
  // Tested last, so a slot keeps advancing and can finish its ramp out while transitions are
  // disabled.
  return KivEffectEnableIs() != 0;
}

int KivFxSpriteSet(KivSprite* s, int32_t kind, int32_t command, uint32_t time, const void* params) {
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // The slot is made on first use, whatever the command, and stays with the sprite until it is
  // freed.
  if (!s->fx) {
    s->fx = new (std::nothrow) KivSpriteFx();
    if (!s->fx) {
      KivSetLastError(KIV_ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  return Command(s->fx, kind, command, time, params);
}

// The caller must clear its own pointer, as KivReleaseFxEffect does.
void KivFxEffectFree(KivSpriteFx* slot) {
  delete slot;
  KivSetLastError(KIV_ERROR_SUCCESS);
}

int KivSoftSpriteDrawFx(KivSoftDevice* dev, const KivSoftSpriteDrawParams& p, const KivFxProgress& fx) {
  if (fx.id != 1 || !fx.work) return KivSoftSpriteDraw(dev, p);
  if (!p.texture || !p.texture->slot) return 0;
  KivSoftFrameSettle(dev);
  KivSoftSurface* back = dev->current;
  // Both surfaces cover the whole screen, so the wave can carry pixels beyond the sprite's own
  // rectangle. Without memory for them the sprite is left out of this frame.
  if (!Fit(&g_fx1, back->width, back->height) || !Fit(&g_fx2, back->width, back->height)) return 1;
  KivSoftBlit b;
  b.x = p.x;
  b.y = p.y;
  b.scaleX = p.scaleX;
  b.scaleY = p.scaleY;
  b.rotation = p.rotation;
  b.colour = p.colour;
  b.src = p.src;
  KivTextureSlot* slot = p.texture->slot;
  KivSoftDraw(&g_fx1, slot->pixels.data(), slot->width, slot->height, b, kKivSoftCopy, &dev->work);
  KivPixWaveWarp(g_fx2.pixels.data(), g_fx2.width, g_fx2.height, g_fx1.pixels.data(), g_fx1.width, g_fx1.height,
                 fx.work[0], fx.work[1], fx.work[2]);
  KivSoftBlit whole;
  whole.colour = p.colour;
  whole.src = KivRect{0, 0, g_fx2.width, g_fx2.height};
  // Blend modes 2 and 3 are passed on; any other is drawn as plain alpha, since the surface is
  // transparent around the sprite.
  const int32_t mode = (p.blend == 2 || p.blend == 3) ? p.blend : kKivSoftAlpha;
  KivSoftDraw(back, g_fx2.pixels.data(), g_fx2.width, g_fx2.height, whole, mode, &dev->work);
  return 1;
}

// `handle` points to a sprite pointer, or with the screen flag to an int32 that is passed on as
// the node's place in the render list. It must not be null in either case.
int KivSetFxEffect(void* handle, uint32_t flags, int32_t command, uint32_t time, const void* params) {
  if (!handle) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  const int32_t kind = static_cast<int32_t>(flags & ~KIV_FX_SCREEN);
  if (!(flags & KIV_FX_SCREEN)) return KivFxSpriteSet(*static_cast<KivSprite**>(handle), kind, command, time, params);
  if (command == 1) {
    // The screen node is inserted once. Even after its ramp out has ended, a new start is refused
    // until KivReleaseFxEffect removes it.
    if (g_screenList) return 0;
    KivRenderList* list = KivRenderGetActive();
    if (!KivRenderInsert(list, &g_screenSlot, &ScreenDraw, *static_cast<const int32_t*>(handle))) return 0;
    g_screenList = list;
  }
  return Command(&g_screenSlot, kind, command, time, params);
}

int KivReleaseFxEffect(void* handle, uint32_t flags) {
  if (flags & KIV_FX_SCREEN) {
    // Removed before the slot is reset, so the list no longer refers to it. The reset also forgets
    // the phase origin.
    if (g_screenList) KivRenderRemoveLocked(g_screenList, &g_screenSlot);
    g_screenList = nullptr;
    g_screenSlot = KivSpriteFx();
    return 1;
  }
  KivSprite* s = handle ? *static_cast<KivSprite**>(handle) : nullptr;
  if (!s || !s->fx) return 0;
  KivFxEffectFree(s->fx);
  s->fx = nullptr;
  return 1;
}

// A sprite without a slot reads as idle. A ramp out ends only when a drawn frame advances the
// slot, so the state stays 2 while nothing is drawn.
int KivGetFxEffectState(void* handle, uint32_t flags) {
  if (flags & KIV_FX_SCREEN) return g_screenSlot.state;
  KivSprite* s = handle ? *static_cast<KivSprite**>(handle) : nullptr;
  return (s && s->fx) ? s->fx->state : 0;
}
