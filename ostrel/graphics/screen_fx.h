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

struct KivSprite;

// ---- screen effects ----------------------------------------------------------------------
inline constexpr int kAdvSnowFlakes = 255;
inline constexpr int kAdvSakuraPetals = 127;

struct AdvFallFlake {
  KivSprite* sprite;
  int32_t startX, startY, targetX, endY;
  uint32_t startTime;
  int32_t duration;
  int32_t phase;
  uint32_t cellTime, cellInterval;  // petals only
  int16_t cellIndex;
};

struct AdvFallState {
  AdvFallFlake flakes[kAdvSnowFlakes];
  int32_t state;  // 0 idle, 1 running, 2 stopping
  uint32_t stopStart, stopDuration;
  int32_t file, mode, count, sway;  // the arguments in save order
};

struct AdvShakeState {
  int32_t state;  // 0 idle, 1 running, 2 stopping
  uint32_t start;
  int32_t curDuration;
  int32_t mode, amplitude, duration, targets;
};

struct AdvRasterArgs {
  int32_t layer, percentX, percentY, time;
};

// The screen effects' own records (what the frame touches lives in AdvContext::effects).
struct AdvScreenFxState {
  AdvShakeState shake;
  AdvFallState snow;
  AdvFallState sakura;
  AdvRasterArgs raster;
};
const AdvScreenFxState& AdvScreenFxGetForTests();

// ---- layer fx records ----------------------------------------------------------------------
inline constexpr int kAdvFxRecords = 8;

struct AdvFxRecord {
  int32_t layer;
  int32_t state;  // 0 free, 1 running, 2 fading out
  int32_t type;   // 0 raster, 1 radial blur
  int32_t params[3];
  uint32_t serial;  // list order: the newest record has the largest serial
};
const AdvFxRecord* AdvFxRecordAt(int i);
// Releases the effect of layer n (layer clear and release). 1 when it had one.
int AdvFxLayerRelease(AdvContext* ctx, int n);
// Records on the fx list, newest first (tests).
int AdvFxListCount();

// The save-state blocks (ostrel/engine/save_io.h): the running screen effects with their
// arguments, and the layer fx records.
bool AdvScreenEffectBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvScreenEffectBlockRestore(AdvContext* ctx, AdvSaveReader& r);
bool AdvLayerFxBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvLayerFxBlockRestore(AdvContext* ctx, AdvSaveReader& r);
