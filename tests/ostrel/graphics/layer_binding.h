// The export table bound to the library linked into a test or benchmark program: the required
// exports and the layer exports the library already has.
#pragma once

#include "kiv.h"
#include "ostrel/engine/kiv_binding.h"

// The layer exports the library already has.
#define LAYER_TEST_LINKED(X)                                                                        \
  X(KivRenderGetActive) X(KivUpdateTime) X(KivGetlpPool) X(KivSpriteCreate) X(KivSpriteLoad)        \
  X(KivSpriteInfoCreate) X(KivSpriteInfoCreateFromCache) X(KivSpriteIsUseSpriteInfoCache)           \
  X(KivSpriteGetInfo) X(KivSpriteSetInfo) X(KivSpriteSetPos) X(KivSpriteMovePos)                    \
  X(KivSpriteConvertAspectPosition) X(KivSpriteSetRotateEx) X(KivSpriteSetRotateExFloat)            \
  X(KivSpriteSetScale) X(KivSpriteSetColor) X(KivSpriteSetRect) X(KivSpriteGetRect)                 \
  X(KivSpriteRectSetPos) X(KivSpriteSetCenterOffset) X(KivSpriteSetRenderMode) X(KivSpriteViewCtrl) \
  X(KivSpriteGetWidth) X(KivSpriteGetHeight) X(KivSpriteSetOption) X(KivSpritePaint)               \
  X(KivSpriteLock) X(KivSpriteUnlock) X(KivSpriteRelease) X(KivRenderLockEnter) X(KivRenderLockLeave)

inline void BindLayerKiv() {
  AdvKivUnbind();
#define LAYER_TEST_REQ(name, type) gKiv.name = &::name;
  OSTREL_KIV_REQUIRED(LAYER_TEST_REQ)
#undef LAYER_TEST_REQ
#define LAYER_TEST_OPT(name) gKiv.name = &::name;
  LAYER_TEST_LINKED(LAYER_TEST_OPT)
#undef LAYER_TEST_OPT
}
