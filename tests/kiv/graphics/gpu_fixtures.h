// Shared fixtures of the hardware back-end tests.
#pragma once

#include "kiv/graphics/gpu_math.h"

// A plain sprite draw: the w x h cell at (x, y), scale 1, white, given blend.
inline KivSpriteDrawParams GpuSpriteParams(float x, float y, int32_t w, int32_t h, int32_t blend = 1) {
  KivSpriteDrawParams p{};
  p.x = x;
  p.y = y;
  p.scaleX = p.scaleY = 1.0f;
  p.src = KivRect{0, 0, w, h};
  p.colour = 0xFFFFFFFFu;
  p.blend = blend;
  p.rotResolution = 512.0f;
  return p;
}
