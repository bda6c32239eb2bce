// Screen effects (command group 0x10) and layer fx records (command group 0x13).
//
// The screen effects shake the layers, flash the screen, let snow and petals fall and run a
// raster wave over the whole screen; the frame's VM step drives them (the hooks
// AdvScreenShakeUpdate, AdvSnowUpdate, AdvSakuraUpdate). The layer fx records remember the raster
// waves and radial blurs started on layers so that they can be stopped, waited for and saved.
// Game thread only.
#pragma once

#include <cstdint>

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

// The records of both live in the context (AdvContext::fx, layer_types.h).

// ---- layer fx records ----------------------------------------------------------------------
// Releases the effect of layer n (layer clear and release). 1 when it had one.
int AdvFxLayerRelease(AdvContext* ctx, int n);
// Records on the fx list (tests).
int AdvFxListCount(const AdvContext* ctx);

// The save-state blocks (ostrel/engine/save_io.h): the running screen effects with their
// arguments, and the layer fx records.
bool AdvScreenEffectBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvScreenEffectBlockRestore(AdvContext* ctx, AdvSaveReader& r);
bool AdvLayerFxBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvLayerFxBlockRestore(AdvContext* ctx, AdvSaveReader& r);
