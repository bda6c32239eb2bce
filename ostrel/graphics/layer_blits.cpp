// The last graph commands: alpha cleaning (recorded as child op kind 23) and the two layer blits
// that composite one layer's pixels onto another's through the software compositor.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/blend/blend.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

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

// Tests the layers D (argument 0) and S (argument 5) and locks them; the messages carry the
// command's name. 0 on failure (nothing left locked), else 1 with the surfaces in `locks`.
int Prepare(AdvContext* ctx, const AdvArgs& args, const char* cmd, BlitLocks* locks) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t D = args[0], S = args[5];
  if (!args.Layer(0) || !args.Layer(5)) return 0;
  KivSprite* dst = AdvLayerSprite(ctx, D);
  if (!dst) {
    AdvLogError(s, "*** ERROR %s NOT layerD %d", cmd, D);
    return 0;
  }
  KivSprite* src = AdvLayerSprite(ctx, S);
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

// A refused command writes 0 as its result and returns 0; the others return what they write.
int AdvCmd_sp_cleaning_alpha_rgb(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t threshold = args[1];
  const int32_t slot = args[2];
  if (!args.Layer(0) || !args.ChildSlot(2)) {
    AdvSetResult(s, 0);
    return 0;
  }
  if (!AdvLayerSprite(ctx, L)) {
    AdvLogError(s, "*** ERROR sp_cleaning_alpha_rgb NOT layer %d", L);
    AdvSetResult(s, 0);
    return 0;
  }
  if (threshold <= 0) return AdvResult(s, 1);
  AdvLayer& l = ctx->layers[L];
  AdvLayerChildOp local{};
  AdvLayerChildOp& op = slot >= 0 ? l.child[slot] : local;
  if (slot >= 0) l.flags |= kAdvLayerChildren;
  op.w[0] = (op.w[0] & kAdvChildLink) | 23;
  op.w[1] = L;
  op.w[2] = threshold;
  std::memset(&op.w[10], 0, 32);
  const int r = AdvChildOpRun(ctx, L, op);
  AdvSetResult(s, r);
  return r;
}

// D, x, y, w, h, S, sx, sy, flags, colour.
int AdvCmd_sp_bitblt_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t x = args[1], y = args[2], w = args[3], h = args[4], sx = args[6], sy = args[7];
  if (AdvVmSkipping(s)) return AdvResult(s, 1);
  BlitLocks locks;
  if (!Prepare(ctx, args, "sp_bitblt_ex", &locks)) {
    AdvSetResult(s, 0);
    return 0;
  }
  AdvBlendBlit(locks.d, locks.s, x, y, AdvBlitParamsForBitblt(sx, sy, w, h, args.u(8), args.u(9)));
  return AdvResult(s, 1);
}

// D, x, y, dw, dh, S, sx, sy, sw, sh, flags, colour and the six rotation words. The scale is the
// destination size over the source size: a source width or height of 0 gives a scale that is not
// finite, whose box the compositor draws nothing into.
int AdvCmd_sp_rot_stretchblt(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t x = args[1], y = args[2], dw = args[3], dh = args[4], sx = args[6], sy = args[7];
  const int32_t sw = args[8], sh = args[9];
  if (AdvVmSkipping(s)) return AdvResult(s, 1);
  BlitLocks locks;
  if (!Prepare(ctx, args, "sp_rot_stretchblt", &locks)) {
    AdvSetResult(s, 0);
    return 0;
  }
  AdvBlendBlit(locks.d, locks.s, x, y,
               AdvBlitParamsForRotStretch(sx, sy, sw, sh, dw, dh, args.u(10), args.u(11), args[12], args[13],
                                          args[14], args[15], args[16], args[17]));
  return AdvResult(s, 1);
}
