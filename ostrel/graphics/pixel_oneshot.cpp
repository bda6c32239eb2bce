// One-shot pixel commands of the graph group that record nothing: the scaled copy, the repeated
// alpha mask, the displacement map, the swirl blur and the wall-spring distortion.
#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

// L, x, y, w, h, S, sx, sy, sw, sh, extra, slot: the slot is range-tested, nothing is recorded.
int AdvCmd_sp_stretchblt(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Layer(0) || !args.Layer(5) || !args.ChildSlot(11)) return 0;
  KivSprite* dst = AdvLayerSprite(ctx, args[0]);
  KivSprite* src = AdvLayerSprite(ctx, args[5]);
  if (!dst || !src) return 1;
  gKiv.KivSpriteStretchBlt(dst, args[1], args[2], args[3], args[4], src, args[6], args[7], args[8], args[9]);
  ADV_TRACE(s, "sp_stretchblt %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", args[0], args[1], args[2], args[3], args[4],
            args[5], args[6], args[7], args[8], args[9], args[10]);
  return 1;
}

// L, x, y, w, h, M, offset x, offset y, scale x, scale y.
int AdvCmd_sp_apply_alpha_mask(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Layer(0) || !args.Layer(5)) return 0;
  KivSprite* dst = AdvLayerSprite(ctx, args[0]);
  KivSprite* mask = AdvLayerSprite(ctx, args[5]);
  if (!dst || !mask) return 1;
  gKiv.KivSpriteApplyAlphaMask(dst, args[1], args[2], args[3], args[4], mask, args[6], args[7], args[8], args[9]);
  ADV_TRACE(s, "sp_apply_alpha_mask %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", args[0], args[1], args[2], args[3],
            args[4], args[5], args[6], args[7], args[8], args[9]);
  return 1;
}

// L, x, y, w, h, M, map x, map y, scale x, scale y, S, sx, sy, amount u, amount v.
int AdvCmd_sp_displacement_map(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Layer(0) || !args.Layer(5) || !args.Layer(10)) return 0;
  KivSprite* dst = AdvLayerSprite(ctx, args[0]);
  KivSprite* map = AdvLayerSprite(ctx, args[5]);
  KivSprite* src = AdvLayerSprite(ctx, args[10]);
  if (!dst || !map || !src) return 1;
  gKiv.KivSpriteDisplacementMap(dst, args[1], args[2], args[3], args[4], map, args[6], args[7], args[8], args[9], src,
                                args[11], args[12], args[13], args[14]);
  ADV_TRACE(s, "sp_displacement_map dst=(%d, %d), (%d, %d), mask=(%d, %d), scale(%d,%d), src=%d, (%d,%d), uv(%d,%d)",
            args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9], args[10],
            args[11], args[12]);
  return 1;
}

// L, S, x, y, w, h, twist, blur: both layers 0-127 and holding a sprite.
int AdvCmd_sp_swirl_blur(AdvContext* ctx, const AdvArgs& args) {
  if (!args.Layer(0) || !args.Layer(1)) return 0;
  KivSprite* dst = AdvLayerSprite(ctx, args[0]);
  KivSprite* src = AdvLayerSprite(ctx, args[1]);
  if (!dst || !src) return 1;
  const KivRect r{args[2], args[3], AdvWrap(int64_t(args[2]) + args[4]), AdvWrap(int64_t(args[3]) + args[5])};
  gKiv.KivSpriteSwirlBlur(dst, src, &r, static_cast<float>(args[6] / 10000.0), static_cast<float>(args[7] / 10000.0));
  return 1;
}

// L, S, cx, cy, power, d: power and d in thousandths.
int AdvCmd_sp_wall_sprite_effect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Layer(0) || !args.Layer(1)) return 0;
  AdvGraphic* d = ctx->layers[args[0]].lpImage;
  AdvGraphic* g = ctx->layers[args[1]].lpImage;
  if (!d || !g) {
    AdvLogError(s, "error: sp_wall_sprite_effect(%d, %d, %d, %d, %d)", args[0], args[1], args[2], args[3], args[4]);
    return 0;
  }
  if (!d->hSprite || !g->hSprite) {
    AdvLogError(s, "error: sprite null , sp_wall_sprite_effect(%d, %d, %d, %d, %d)", args[0], args[1], args[2],
                args[3], args[4]);
    return 0;
  }
  gKiv.KivSpriteWallSpringEffect(d->hSprite, g->hSprite, args[2], args[3], static_cast<float>(args[4] / 1000.0),
                                 static_cast<float>(args[5] / 1000.0));
  return 1;
}
