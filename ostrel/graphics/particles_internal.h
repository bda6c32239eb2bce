// What the particle engines share between their files.
#pragma once

#include <cstdint>

struct AdvContext;
struct KivSprite;

namespace advparticles {

// The sprite an engine keeps, when layer L still holds it; else null.
KivSprite* Held(AdvContext* ctx, int32_t layer, KivSprite* sprite);
// The sprite of layer L's graphic, or null.
KivSprite* LayerSprite(AdvContext* ctx, int32_t layer);
// A truncation that gives 0 for values no 64-bit integer holds.
int64_t TruncSat64(double v);

}  // namespace advparticles

// Frees the hole wind's copy and particles.
void AdvHoleWindRelease();
