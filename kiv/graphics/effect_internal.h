// What the frame draw, start-up, the window thread and the sprite draw use of
// the screen transitions, the FX slots and the sprite transitions.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics_internal.h"
#include "kiv_effect.h"
#include "soft_internal.h"
#include "sprite_internal.h"

struct KivD3DDevice;

// Game thread, inside the frame draw after every node, before the present:
// one step of the running transition drawn by the active back end (exactly
// one of the two is non-null).
void KivEffectFrame(KivSoftDevice* soft, KivD3DDevice* gpu);
// Gives back what the sprite transitions keep between frames (KivEffectRelease
// calls it at shut-down).
void KivTransitionRelease();
// Tests: the capture texture (null before KivEffectCreate).
KivTexture* KivEffectCapture();

// An FX slot (one per sprite on first use, one for the screen). Zero-filled;
// the parameter and work values live in the slot itself, so a slot that is
// started again reuses them.
struct KivSpriteFx {
  int32_t direction = 0;  // 0 ramping in, then steady; 1 ramping out
  uint32_t start = 0;
  uint32_t duration = 0;
  int32_t state = 0;  // 0 idle, 1 set, 2 fading out
  int32_t kind = 0;   // 0 raster, 1 radial blur
  uint8_t params[12] = {};
  float work[3] = {};
  uint32_t phaseOrigin = 0;  // the raster's phase origin (each slot its own)
  bool phaseSet = false;
};

// The effect of this frame: id (software: 1 raster, 0 none; hardware: 1
// raster, 2 radial blur) and the three current values.
struct KivFxProgress {
  int32_t id = 0;
  const float* work = nullptr;
};
// Game thread, once per frame per slot. Advances the slot and fills `out`;
// false when nothing is to be drawn through an effect (no slot, idle, or
// transitions disabled). `hardware` chooses the id column.
bool KivFxEffectProgress(KivSpriteFx* slot, bool hardware, KivFxProgress* out);
// The sprite branch of KivSetFxEffect (KivSpriteSetFxEffect).
int KivFxSpriteSet(KivSprite* s, int32_t kind, int32_t command, uint32_t time, const void* params);
// Frees a sprite's slot (null: nothing).
void KivFxEffectFree(KivSpriteFx* slot);
// The software sprite draw through an effect id: the sprite into FX surface
// 1, the raster from there into FX surface 2, and that over the target with
// the sprite's colour. Other ids: the plain draw.
int KivSoftSpriteDrawFx(KivSoftDevice* dev, const KivSoftSpriteDrawParams& p, const KivFxProgress& fx);


// One row of the software cross-fade: incoming pixels w and outgoing pixels a
// (0 where a picture has no pixel) mixed into dst at c = trunc(p x 255), with
// the parts' colour alphas. The plain form defines the result; the SIMD form
// (AVX2, only when KivPixSimdAvailable) gives the same pixels; the unsuffixed
// form picks one as the pixel kernels do.
void KivCrossFadeRow(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                     uint32_t outA);
void KivCrossFadeRowPlain(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                          uint32_t outA);
void KivCrossFadeRowSimd(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                         uint32_t outA);
