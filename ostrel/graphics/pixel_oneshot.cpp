// One-shot pixel commands of the graph group that record nothing: the scaled copy, the repeated
// alpha mask, the displacement map, the swirl blur and the wall-spring distortion.
#include <initializer_list>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

bool Layers(AdvScript* s, std::initializer_list<int32_t> layers) {
  for (int32_t n : layers) {
    if (!Layer(s, n)) return false;
  }
  return true;
}

// The sprite of layer n's graphic; null for an empty layer or a graphic without a sprite.
KivSprite* SpriteOf(AdvContext* ctx, int32_t n) {
  AdvGraphic* g = ctx->layers[n].lpImage;
  return g ? g->hSprite : nullptr;
}

}  // namespace


// L, x, y, w, h, S, sx, sy, sw, sh, extra, slot: the slot is range-tested, nothing is recorded.
int AdvCmd_sp_stretchblt(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[12];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], S = v[5], slot = v[11];
  if (!Layers(s, {L, S})) return 0;
  if (static_cast<uint32_t>(slot + 1) > 8u) {
    RangeError(s, slot);
    return 0;
  }
  KivSprite* dst = SpriteOf(ctx, L);
  KivSprite* src = SpriteOf(ctx, S);
  if (!dst || !src) return 1;
  gKiv.KivSpriteStretchBlt(dst, v[1], v[2], v[3], v[4], src, v[6], v[7], v[8], v[9]);
  ADV_TRACE(s, "sp_stretchblt %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
            v[7], v[8], v[9], v[10]);
  return 1;
}

// L, x, y, w, h, M, offset x, offset y, scale x, scale y.
int AdvCmd_sp_apply_alpha_mask(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[10];
  for (int32_t& a : v) a = AdvStackPop(s);
  if (!Layers(s, {v[0], v[5]})) return 0;
  KivSprite* dst = SpriteOf(ctx, v[0]);
  KivSprite* mask = SpriteOf(ctx, v[5]);
  if (!dst || !mask) return 1;
  gKiv.KivSpriteApplyAlphaMask(dst, v[1], v[2], v[3], v[4], mask, v[6], v[7], v[8], v[9]);
  ADV_TRACE(s, "sp_apply_alpha_mask %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
            v[7], v[8], v[9]);
  return 1;
}

// L, x, y, w, h, M, map x, map y, scale x, scale y, S, sx, sy, amount u, amount v.
int AdvCmd_sp_displacement_map(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[15];
  for (int32_t& a : v) a = AdvStackPop(s);
  if (!Layers(s, {v[0], v[5], v[10]})) return 0;
  KivSprite* dst = SpriteOf(ctx, v[0]);
  KivSprite* map = SpriteOf(ctx, v[5]);
  KivSprite* src = SpriteOf(ctx, v[10]);
  if (!dst || !map || !src) return 1;
  gKiv.KivSpriteDisplacementMap(dst, v[1], v[2], v[3], v[4], map, v[6], v[7], v[8], v[9], src, v[11], v[12], v[13],
                                v[14]);
  ADV_TRACE(s, "sp_displacement_map dst=(%d, %d), (%d, %d), mask=(%d, %d), scale(%d,%d), src=%d, (%d,%d), uv(%d,%d)",
            v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
  return 1;
}

// L, S, x, y, w, h, twist, blur: both layers 0-127 and holding a sprite.
int AdvCmd_sp_swirl_blur(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[8];
  for (int32_t& a : v) a = AdvStackPop(s);
  if (!Layers(s, {v[0], v[1]})) return 0;
  KivSprite* dst = SpriteOf(ctx, v[0]);
  KivSprite* src = SpriteOf(ctx, v[1]);
  if (!dst || !src) return 1;
  const KivRect r{v[2], v[3], AdvWrap(int64_t(v[2]) + v[4]), AdvWrap(int64_t(v[3]) + v[5])};
  gKiv.KivSpriteSwirlBlur(dst, src, &r, static_cast<float>(v[6] / 10000.0), static_cast<float>(v[7] / 10000.0));
  return 1;
}

// L, S, cx, cy, power, d: power and d in thousandths.
int AdvCmd_sp_wall_sprite_effect(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[6];
  for (int32_t& a : v) a = AdvStackPop(s);
  if (!Layers(s, {v[0], v[1]})) return 0;
  AdvGraphic* d = ctx->layers[v[0]].lpImage;
  AdvGraphic* g = ctx->layers[v[1]].lpImage;
  if (!d || !g) {
    AdvLogError(s, "error: sp_wall_sprite_effect(%d, %d, %d, %d, %d)", v[0], v[1], v[2], v[3], v[4]);
    return 0;
  }
  if (!d->hSprite || !g->hSprite) {
    AdvLogError(s, "error: sprite null , sp_wall_sprite_effect(%d, %d, %d, %d, %d)", v[0], v[1], v[2], v[3], v[4]);
    return 0;
  }
  gKiv.KivSpriteWallSpringEffect(d->hSprite, g->hSprite, v[2], v[3], static_cast<float>(v[4] / 1000.0),
                                 static_cast<float>(v[5] / 1000.0));
  return 1;
}
