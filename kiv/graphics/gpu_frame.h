// The hardware back end as start-up, the frame loop and the sprite draw use it.
//
// Start-up (main thread) calls KivGpuPrepare with the creation parameters and
// the window. The device itself is made by the first KivGpuActive call, on the
// game thread, which then owns the GL context; when OpenGL cannot start there,
// KivGpuActive returns null from then on and the software back end (made at
// start-up as well) draws instead.
#pragma once

#include "gpu_backend.h"
#include "kiv_core.h"
#include "sprite_internal.h"

// The creation parameters from the system parameters (filters, present flags).
KivD3DCreateParams KivGpuParamsFrom(const KivSystemParameters& p);
// Main thread: remembers what to create. `window` is the host's SDL window
// (null: a headless context).
void KivGpuPrepare(const KivD3DCreateParams& p, void* window);
// Tests: what makes the device (null: the OpenGL default).
void KivGpuSetFactory(plat::GfxDevice* (*factory)(void* window, bool vsync));
// Game thread: the running back end, made on the first call; null when none
// was prepared or OpenGL failed to start.
KivD3DDevice* KivGpuActive();
// True after a failed start.
bool KivGpuFailed();
// Game thread (shut-down): releases the back end and its context.
void KivGpuRelease();

// The draw record of a sprite: position plus offset, cell, colour, blend,
// centre, transforms, and the effect (id 1 raster, 2 radial blur; 0 none)
// with its three work values.
void KivGpuSpriteParams(const KivSprite* s, int32_t fxId, const float* work, KivSpriteDrawParams* p);
// Draws a sprite (0 without texture, else KivD3DSpriteDraw's result).
int KivGpuSpriteDraw(KivD3DDevice* d, KivSprite* s, int32_t fxId, const float* work);
