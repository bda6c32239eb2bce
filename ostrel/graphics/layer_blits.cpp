// The last graph commands: alpha cleaning (recorded as child op kind 23) and the two layer blits
// that composite one layer's pixels onto another's through the software compositor.
#include <algorithm>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/blend/blend.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;


namespace {

int Result(AdvScript* s, int r) {
  AdvSetResult(s, r);
  return r;
}

KivSprite* LayerSprite(AdvContext* ctx, int32_t L) {
  AdvGraphic* g = ctx->layers[L].lpImage;
  return g ? g->hSprite : nullptr;
}

// Both layers' pixels locked for one composite: D's, and S's unless it is the same layer.
struct BlitLocks {
  KivSprite* dst = nullptr;
  KivSprite* src = nullptr;
  AdvBlitSurface d, s;
  ~BlitLocks() {
    if (src) gKiv.KivSpriteUnlock(src);
    if (dst) gKiv.KivSpriteUnlock(dst);
  }
};

bool Lock(KivSprite* sprite, AdvBlitSurface* out) {
  int32_t pitch = 0, height = 0;
  uint32_t* p = gKiv.KivSpriteLock(sprite, &pitch, &height);
  if (!p) return false;
  out->pixels = p;
  out->width = out->pitch = pitch;
  out->height = height;
  return true;
}

// Tests D and S and locks them; the messages carry the command's name. 0 on failure (nothing
// left locked), else 1 with the surfaces in `locks`.
int Prepare(AdvContext* ctx, const char* cmd, int32_t D, int32_t S, BlitLocks* locks) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!Layer(s, D) || !Layer(s, S)) return 0;
  KivSprite* dst = LayerSprite(ctx, D);
  if (!dst) {
    AdvLogError(s, "*** ERROR %s NOT layerD %d", cmd, D);
    return 0;
  }
  KivSprite* src = LayerSprite(ctx, S);
  if (!src) {
    AdvLogError(s, "*** ERROR %s NOT layerS %d", cmd, S);
    return 0;
  }
  if (!Lock(dst, &locks->d)) {
    AdvLogError(s, "*** ERROR %s: lock error layerD %d", cmd, D);
    return 0;
  }
  locks->dst = dst;
  if (src == dst) {
    locks->s = locks->d;
    return 1;
  }
  if (!Lock(src, &locks->s)) {
    AdvLogError(s, "*** ERROR %s: lock error layerS %d", cmd, S);
    return 0;
  }
  locks->src = src;
  return 1;
}

}  // namespace

int AdvCmd_sp_cleaning_alpha_rgb(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t threshold = args[1];
  const int32_t slot = args[2];
  if (!Layer(s, L)) return Result(s, 0);
  if (static_cast<uint32_t>(slot + 1) > 8u) {
    RangeError(s, slot);
    return Result(s, 0);
  }
  if (!LayerSprite(ctx, L)) {
    AdvLogError(s, "*** ERROR sp_cleaning_alpha_rgb NOT layer %d", L);
    return Result(s, 0);
  }
  if (threshold <= 0) return Result(s, 1);
  AdvLayer& l = ctx->layers[L];
  AdvLayerChildOp local{};
  AdvLayerChildOp& op = slot >= 0 ? l.child[slot] : local;
  if (slot >= 0) l.flags |= kAdvLayerChildren;
  op.w[0] = (op.w[0] & kAdvChildLink) | 23;
  op.w[1] = L;
  op.w[2] = threshold;
  std::memset(&op.w[10], 0, 32);
  return Result(s, AdvChildOpRun(ctx, L, op));
}

int AdvCmd_sp_bitblt_ex(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[10];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t D = v[0], x = v[1], y = v[2], w = v[3], h = v[4], S = v[5], sx = v[6], sy = v[7];
  const uint32_t flags = static_cast<uint32_t>(v[8]), colour = static_cast<uint32_t>(v[9]);
  if (Skipping(s)) return Result(s, 1);
  BlitLocks locks;
  if (!Prepare(ctx, "sp_bitblt_ex", D, S, &locks)) return Result(s, 0);
  AdvBlendBlit(locks.d, locks.s, x, y, AdvBlitParamsForBitblt(sx, sy, w, h, flags, colour));
  return Result(s, 1);
}

// A source width or height of 0 means "up to the source's edge": the scale is taken from that
// size, so that the rectangle is not scaled by infinity (nothing is drawn when it is empty).
int AdvCmd_sp_rot_stretchblt(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[18];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t D = v[0], x = v[1], y = v[2], dw = v[3], dh = v[4], S = v[5], sx = v[6], sy = v[7];
  int32_t sw = v[8], sh = v[9];
  const uint32_t flags = static_cast<uint32_t>(v[10]), colour = static_cast<uint32_t>(v[11]);
  if (Skipping(s)) return Result(s, 1);
  BlitLocks locks;
  if (!Prepare(ctx, "sp_rot_stretchblt", D, S, &locks)) return Result(s, 0);
  if (sw == 0) sw = static_cast<int32_t>(std::max<int64_t>(int64_t(locks.s.width) - sx, 0));
  if (sh == 0) sh = static_cast<int32_t>(std::max<int64_t>(int64_t(locks.s.height) - sy, 0));
  const AdvBlitParams p =
      AdvBlitParamsForRotStretch(sx, sy, sw, sh, dw, dh, flags, colour, v[12], v[13], v[14], v[15], v[16], v[17]);
  if (sw != 0 && sh != 0) AdvBlendBlit(locks.d, locks.s, x, y, p);
  return Result(s, 1);
}
