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
// Whether to start the hardware back end: KIV_RENDERER=soft never, =gl always
// (a headless context without a window); otherwise when `hardware` is asked
// for, there is a window and no frame dump (KIV_DUMP) is wanted.
bool KivGpuWanted(bool hardware, void* window);
// Why the software back end draws (null: the hardware one is to be tried).
// Start-up asks it before the window exists, so that a window the hardware
// back end will never draw into is made without OpenGL (which would load the
// driver and, on a machine without a graphics card, its worker threads).
const char* KivGpuSoftReason(bool hardware, bool window);
// Main thread: remembers what to create. `window` is the host's SDL window
// (null: a headless context).
void KivGpuPrepare(const KivD3DCreateParams& p, void* window);
// Tests: what makes the device (null: the OpenGL default).
void KivGpuSetFactoryForTests(plat::GfxDevice* (*factory)(void* window, bool vsync));
// Game thread: the running back end, made on the first call; null when none
// was prepared or OpenGL failed to start.
KivD3DDevice* KivGpuActive();
// Game thread: compares the window's mode, client size, aspect mode and
// monitor (which the window thread changes) with the back end's and asks for
// a reset when they differ; KivGpuFrameBegin does that, then begins the frame.
void KivGpuSyncDisplay(KivD3DDevice* d);
int KivGpuFrameBegin(KivD3DDevice* d);
// Game thread: writes the frame when KIV_DUMP lists it (DIR/frame%06u.png of
// the logical screen, as the software back end does), then composes and
// presents (KivD3DFrameEnd's result).
int KivGpuFrameEnd(KivD3DDevice* d);
// Any thread: the running back end, or null (never creates it). Window-thread
// size, mode and aspect changes go to it through KivD3DRequestReset.
KivD3DDevice* KivGpuRunning();
// Any thread: true while a prepared back end is yet to be made (its first
// KivGpuActive call).
bool KivGpuStarting();
// Any thread: the power-of-two texture flag of the running back end and of
// one made later.
void KivGpuSetPow(bool on);
// True after a failed start.
bool KivGpuFailedForTests();
// Shut-down: releases the back end; its GL objects and context are freed only
// on the thread that made them (elsewhere they go with the process), so the
// game thread calls this as it ends and the main thread's call at shut-down
// finds nothing left.
void KivGpuRelease();

// The draw record of a sprite: position plus offset, cell, colour, blend,
// centre, transforms, and the effect (id 1 raster, 2 radial blur; 0 none)
// with its three work values.
void KivGpuSpriteParams(const KivSprite* s, int32_t fxId, const float* work, KivSpriteDrawParams* p);
// Draws a sprite (0 without texture, else KivD3DSpriteDraw's result).
int KivGpuSpriteDraw(KivD3DDevice* d, KivSprite* s, int32_t fxId, const float* work);
