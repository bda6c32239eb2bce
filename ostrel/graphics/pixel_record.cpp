// Recording pixel commands of the graph group: blurs, channel copies, alpha clean-ups, the sprite
// mask, fills, the waveform warp and the target render list. Each runs its operation on a layer's
// sprite and, given a child slot 0-7, stores itself there so that the layer restore after a load
// runs it again (slot -1 runs it once). The operations themselves, shared with that replay, are
// here too.
#include <cstring>
#include <initializer_list>

#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

// The sprite of the graphic of layer w, or null (a word outside 0-127 names nothing).
KivSprite* SpriteOf(AdvContext* ctx, int32_t w) {
  AdvLayer* l = AdvLayerAt(ctx, w);
  return l && l->lpImage ? l->lpImage->hSprite : nullptr;
}

// The filter kinds' layer words: range-tested, then taken as image numbers.
bool FilterLayers(AdvScript* s, const int32_t* w, AdvGraphic** dst, AdvGraphic** src) {
  if (!LayerOrAll(s, w[2]) || !LayerOrAll(s, w[1])) return false;
  *dst = Image(static_cast<uint32_t>(w[2]));
  *src = Image(static_cast<uint32_t>(w[1]));
  return *dst && *src;
}

// The motion-blur angle: 4,096 units per turn.
double MotionAngle(int32_t units) {
  int32_t a = units % 4096;
  if (a < 0) a += 4096;
  return a * 3.1415927410125732 * (1.0 / 2048.0);
}

// Cancels a transition still pending on a render-list source, as a draw of it needs.
void SourceTransitionCancel(AdvContext* ctx, int32_t S) {
  AdvLayer* l = AdvLayerAt(ctx, S);
  if (!l || !l->transition) return;
  const int state = gKiv.KivSpriteGetTransitionState(l->transition);
  if (state == 0) return;
  if (state != 1 && state != 2) {
    AdvLogError(AdvScriptOf(ctx), "*** ERROR SpriteTransitionCancel  state = %08X / layer=%d", state, S);
    return;
  }
  gKiv.KivSpriteCancelTransition(l->transition);
  if (l->transitionState == 1) {
    if (l->lpImage) l->lpImage->hSprite = nullptr;
    AdvLayerClear(ctx, S);
  }
  l->transitionState = 0;
}

}  // namespace

bool AdvChildOpIsPixel(int kind) {
  switch (kind) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13:
    case 16: case 17: case 18: case 19: case 20: case 21: case 22:
      return true;
    default:
      return false;
  }
}

int AdvChildRenderListRun(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || !l->lpImage || !l->lpImage->hSprite) {
    AdvLogError(AdvScriptOf(ctx), "*** ERROR GRAPH_CHILD_MODE_RENDER_LIST_RUN [%d] is NULL", n);
    return 0;
  }
  for (const AdvLayerChildOp& c : l->child) {
    if ((c.w[0] & 0xFFFF) != 17) continue;
    SourceTransitionCancel(ctx, c.w[1]);
    if (AdvLayer* src = AdvLayerAt(ctx, c.w[1]); src && src->lpImage) AdvGraphicApply(src->lpImage);
  }
  if (!gKiv.KivTargetRenderListDraw()) return 0;
  // A source cleared above may have been this very layer.
  KivSprite* sp = SpriteOf(ctx, n);
  if (!sp) return 0;
  gKiv.KivSpriteRenderCopy(sp);
  return 1;
}

int AdvChildOpRunPixel(AdvContext* ctx, int n, const AdvLayerChildOp& op) {
  AdvScript* s = AdvScriptOf(ctx);
  const int kind = op.w[0] & ~kAdvChildLink;
  const int32_t* w = op.w;
  switch (kind) {
    case 5:
    case 10:
    case 12:
    case 13: {
      AdvGraphic *dst = nullptr, *src = nullptr;
      if (!FilterLayers(s, w, &dst, &src)) return 0;
      if (Skipping(s)) return 1;
      if (kind == 5) {
        gKiv.KivBoxBlurFilter(dst->hSprite, src->hSprite, w[3], w[4], w[5]);
      } else if (kind == 10) {
        gKiv.KivGaussianBlurFilter(dst->hSprite, src->hSprite, w[3]);
      } else if (kind == 12) {
        gKiv.KivAlphaCopyFilter(dst->hSprite, src->hSprite, w[3] < 0 ? 0 : w[3] > 255 ? 255 : w[3]);
      } else {
        gKiv.KivMotionBlurFilter(dst->hSprite, src->hSprite, w[3], MotionAngle(w[4]), w[5]);
      }
      return 1;
    }
    case 8:
      // The stretch link: the source layer scaled into the destination, even while skipping.
      if (!LayerOrAll(s, w[2]) || !LayerOrAll(s, w[1])) return 0;
      return gKiv.StretchImage(SpriteOf(ctx, w[2]), SpriteOf(ctx, w[1]), w[3]);
    case 17: {
      KivSprite* src = SpriteOf(ctx, w[1]);
      if (!src) {
        AdvLogError(s, "*** ERROR GRAPH_CHILD_MODE_RENDER_LIST_ADD [%d] is NULL", w[1]);
        return 0;
      }
      return gKiv.KivTargetRenderListAdd(src);
    }
    case 18:
      return AdvChildRenderListRun(ctx, n);
    default:
      break;
  }
  if (Skipping(s)) return 1;
  KivSprite* dst = SpriteOf(ctx, n);
  switch (kind) {
    case 6:
      return gKiv.KivCopySpriteToSpriteChannel(dst, w[2], w[3], w[8], SpriteOf(ctx, w[1]), w[4], w[5], w[6], w[7],
                                               w[9]);
    case 7:
      return gKiv.KivSpriteDeleteNoAlpha(dst, w[2], w[3], w[6], w[7]);
    case 9:
      return gKiv.KivSpriteDeleteNoAlpha255(dst, w[2], w[3], w[6], w[7]);
    case 16:
      return gKiv.KivSpriteMaskAlphaEx(dst, w[2], w[3], w[6], w[7], SpriteOf(ctx, w[1] >> 16), w[4], w[5],
                                       w[1] & 0xFFFF);
    case 19:
      return gKiv.KivSpriteBoxFill(dst, w[2], w[3], w[6], w[7], static_cast<uint32_t>(w[4]));
    case 20:
      return gKiv.KivSpriteCircleFill(dst, w[2], w[3], w[6], static_cast<uint32_t>(w[7]));
    case 21:
      return gKiv.KivSpriteWaveformWarp(dst, SpriteOf(ctx, w[1]), static_cast<float>(w[2] / 1000.0),
                                        static_cast<float>(w[3]), static_cast<float>(w[4]),
                                        static_cast<float>(w[5] / 10000.0), static_cast<float>(w[6]), w[7]);
    case 22: {
      const KivRect r{w[2], w[3], AdvWrap(int64_t(w[2]) + w[6]), AdvWrap(int64_t(w[3]) + w[7])};
      return gKiv.KivChannelCopyEx(dst, &r, w[8], SpriteOf(ctx, w[1]), w[4], w[5], w[9], w[18]);
    }
    default:
      return 1;
  }
}

// ---- the commands ---------------------------------------------------------------------------------

namespace {

// Range tests in pop order: the layers, then the slot (-1 to 7).
bool Ranges(AdvScript* s, std::initializer_list<int32_t> layers, int32_t slot) {
  for (int32_t n : layers) {
    if (!Layer(s, n)) return false;
  }
  if (static_cast<uint32_t>(slot + 1) <= 8u) return true;
  RangeError(s, slot);
  return false;
}

bool Empty(AdvContext* ctx, std::initializer_list<int32_t> layers) {
  for (int32_t n : layers) {
    if (!ctx->layers[n].lpImage) return true;
  }
  return false;
}

enum NameWords { kZeroName, kKeepName };

// Records the operation into slot `slot` of layer L (flag 0x40000, kind kept beside the link
// flag, the words `fill` writes, the name words zeroed unless kept) or, for slot -1, into a record
// of its own, and runs it. Returns the operation's result.
template <typename Fill>
int RecordAndRun(AdvContext* ctx, int32_t L, int32_t slot, int kind, NameWords name, Fill fill) {
  AdvLayer& l = ctx->layers[L];
  AdvLayerChildOp local{};
  AdvLayerChildOp& op = slot >= 0 ? l.child[slot] : local;
  if (slot >= 0) l.flags |= kAdvLayerChildren;
  op.w[0] = (op.w[0] & kAdvChildLink) | kind;
  fill(op.w);
  if (name == kZeroName) std::memset(&op.w[10], 0, 32);
  return AdvChildOpRun(ctx, L, op);
}

// The two-layer filters (box, Gaussian, alpha copy, motion): w1 S, w2 L, then up to three values.
int Filter(AdvContext* ctx, int kind, int32_t L, int32_t S, int32_t a, int32_t b, int32_t c, int32_t slot) {
  return RecordAndRun(ctx, L, slot, kind, kZeroName, [&](int32_t* w) {
    w[1] = S;
    w[2] = L;
    w[3] = a;
    w[4] = b;
    w[5] = c;
    w[6] = 0;
    w[7] = 0;
  });
}

}  // namespace

int AdvCmd_sp_boxblur(AdvContext* ctx);
int AdvCmd_sp_gaussian_blur(AdvContext* ctx);
int AdvCmd_sp_alpha_copy(AdvContext* ctx);
int AdvCmd_sp_motionblur(AdvContext* ctx);
int AdvCmd_sp_channel_copy(AdvContext* ctx);
int AdvCmd_sp_channel_copy_ex(AdvContext* ctx);
int AdvCmd_sp_delete_no_alpha(AdvContext* ctx);
int AdvCmd_sp_delete_no_alpha255(AdvContext* ctx);
int AdvCmd_sp_set_mask_ex(AdvContext* ctx);
int AdvCmd_sp_boxfill(AdvContext* ctx);
int AdvCmd_sp_circle_fill(AdvContext* ctx);
int AdvCmd_sp_waveform_warp(AdvContext* ctx);
int AdvCmd_sp_render_list_clear(AdvContext* ctx);
int AdvCmd_sp_render_list_add(AdvContext* ctx);
int AdvCmd_sp_render_list_run(AdvContext* ctx);

int AdvCmd_sp_boxblur(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[6];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], S = v[1], slot = v[5];
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) return 1;
  const int r = Filter(ctx, 5, L, S, v[2], v[3], v[4], slot);
  ADV_TRACE(s, r ? "sp_boxblur  %d, %d, %d, %d, %d" : "sp_boxblur  err %d, %d, %d, %d, %d", L, S, v[2], v[3], v[4]);
  return 1;
}

int AdvCmd_sp_gaussian_blur(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t S = AdvStackPop(s);
  const int32_t level = AdvStackPop(s);
  const int32_t slot = AdvStackPop(s);
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) return 1;
  const int r = RecordAndRun(ctx, L, slot, 10, kZeroName, [&](int32_t* w) {
    w[1] = S;
    w[2] = L;
    w[3] = level;
    w[4] = w[5] = w[6] = w[7] = 0;
  });
  ADV_TRACE(s, r ? "sp_boxblur  %d, %d, %d" : "sp_boxblur  err %d, %d, %d", L, S, level);
  return 1;
}

int AdvCmd_sp_alpha_copy(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t S = AdvStackPop(s);
  const int32_t level = AdvStackPop(s);
  const int32_t slot = AdvStackPop(s);
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) return 1;
  const int r = RecordAndRun(ctx, L, slot, 12, kZeroName, [&](int32_t* w) {
    w[1] = S;
    w[2] = L;
    w[3] = level;  // kept as given; the operation clamps it
    w[4] = w[5] = w[6] = w[7] = 0;
  });
  ADV_TRACE(s, r ? "sp_alpha_copy  %d, %d, %d" : "sp_alpha_copy  err %d, %d, %d", L, S, level);
  return 1;
}

int AdvCmd_sp_motionblur(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[6];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], S = v[1], slot = v[5];
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) return 1;
  const int r = Filter(ctx, 13, L, S, v[2], v[3], v[4], slot);
  ADV_TRACE(s, r ? "sp_motionblur  %d, %d, %d, %d, %d" : "sp_motionblur  err %d, %d, %d, %d, %d", L, S, v[2],
            v[3], v[4]);
  return 1;
}

namespace {

// sp_channel_copy and sp_channel_copy_ex: L, x, y, w, h, channel, S, sx, sy, source channel
// [, mode], slot.
int ChannelCopy(AdvContext* ctx, bool ex) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[12];
  const int count = ex ? 12 : 11;
  for (int i = 0; i < count; i++) v[i] = AdvStackPop(s);
  const int32_t L = v[0], x = v[1], y = v[2], w = v[3], h = v[4], ch = v[5], S = v[6], sx = v[7], sy = v[8],
                sch = v[9], mode = ex ? v[10] : 0, slot = v[count - 1];
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) {
    if (ex) AdvSetResult(s, 1);
    return 1;
  }
  const int r = RecordAndRun(ctx, L, slot, ex ? 22 : 6, kZeroName, [&](int32_t* o) {
    o[1] = S;
    o[2] = x;
    o[3] = y;
    o[4] = sx;
    o[5] = sy;
    o[6] = w;
    o[7] = h;
    o[8] = ch;
    o[9] = sch;
    if (ex) o[18] = mode;
  });
  if (ex) {
    ADV_TRACE(s, "sp_channel_copy_ex %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d), mode=%d", L, x, y, w, h, ch,
              S, sx, sy, slot, sch);
    AdvSetResult(s, r);
  } else {
    ADV_TRACE(s, "sp_channel_copy %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d)", L, x, y, w, h, ch, S, sx, sy,
              slot);
  }
  return 1;
}

// sp_delete_no_alpha and its 255 form: L, x, y, w, h, slot.
int DeleteNoAlpha(AdvContext* ctx, int kind, const char* trace) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[6];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], slot = v[5];
  if (!Ranges(s, {L}, slot)) return 0;
  if (Empty(ctx, {L})) return 1;
  RecordAndRun(ctx, L, slot, kind, kZeroName, [&](int32_t* w) {
    w[2] = v[1];
    w[3] = v[2];
    w[6] = v[3];
    w[7] = v[4];
  });
  ADV_TRACE(s, trace, L, v[1], v[2], v[3], v[4], slot);
  return 1;
}

}  // namespace

int AdvCmd_sp_channel_copy(AdvContext* ctx) { return ChannelCopy(ctx, false); }
int AdvCmd_sp_channel_copy_ex(AdvContext* ctx) { return ChannelCopy(ctx, true); }

int AdvCmd_sp_delete_no_alpha(AdvContext* ctx) {
  return DeleteNoAlpha(ctx, 7, "sp_delete_no_alpha %d, xywh(%d, %d, %d, %d), %d");
}
int AdvCmd_sp_delete_no_alpha255(AdvContext* ctx) {
  return DeleteNoAlpha(ctx, 9, "sp_delete_no_alpha255 %d, xywh(%d, %d, %d, %d), %d");
}

int AdvCmd_sp_set_mask_ex(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[10];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], x = v[1], y = v[2], w = v[3], h = v[4], M = v[5], mx = v[6], my = v[7], flags = v[8],
                slot = v[9];
  ADV_TRACE(s, "sp_set_mask_ex %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", L, x, y, w, h, M, mx, my, flags, slot);
  if (!Ranges(s, {L, M}, slot)) return 0;
  if (Empty(ctx, {L, M})) {
    AdvSetResult(s, 1);
    return 1;
  }
  const int r = RecordAndRun(ctx, L, slot, 16, kKeepName, [&](int32_t* o) {
    o[1] = (flags & 0xFFFF) | static_cast<int32_t>(static_cast<uint32_t>(M) << 16);
    o[2] = x;
    o[3] = y;
    o[4] = mx;
    o[5] = my;
    o[6] = w;
    o[7] = h;
  });
  AdvSetResult(s, r);
  return 1;
}

int AdvCmd_sp_boxfill(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[7];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], slot = v[6];
  if (!Ranges(s, {L}, slot)) return 0;
  if (Empty(ctx, {L})) return 1;
  RecordAndRun(ctx, L, slot, 19, kZeroName, [&](int32_t* w) {
    w[1] = L;
    w[2] = v[1];
    w[3] = v[2];
    w[4] = v[5];
    w[6] = v[3];
    w[7] = v[4];
  });
  ADV_TRACE(s, "sp_boxfill %d, %d, %d, %d, %d, 0x%X, %d", L, v[1], v[2], v[3], v[4], v[5], slot);
  return 1;
}

int AdvCmd_sp_circle_fill(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[6];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], slot = v[5];
  if (!Ranges(s, {L}, slot)) return 0;
  if (Empty(ctx, {L})) return 1;
  RecordAndRun(ctx, L, slot, 20, kZeroName, [&](int32_t* w) {
    w[1] = L;
    w[2] = v[1];
    w[3] = v[2];
    w[6] = v[3];
    w[7] = v[4];
  });
  ADV_TRACE(s, "sp_circle_fill %d, %d, %d, %d, 0x%X, %d", L, v[1], v[2], v[3], v[4], slot);
  return 1;
}

int AdvCmd_sp_waveform_warp(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v[9];
  for (int32_t& a : v) a = AdvStackPop(s);
  const int32_t L = v[0], S = v[1], slot = v[8];
  if (!Ranges(s, {L, S}, slot)) return 0;
  if (Empty(ctx, {L, S})) return 1;
  RecordAndRun(ctx, L, slot, 21, kZeroName, [&](int32_t* w) {
    w[1] = S;
    for (int i = 2; i <= 7; i++) w[i] = v[i];
  });
  ADV_TRACE(s, "sp_waveform_warp %d, %d, %d, %d, %d, %d, %d, %d, %d", L, S, v[2], v[3], v[4], v[5], v[6], v[7], slot);
  return 1;
}

// ---- the target render list -------------------------------------------------------------------------

int AdvCmd_sp_render_list_clear(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  if (!Layer(s, L)) return 0;
  std::memset(ctx->layers[L].child, 0, sizeof ctx->layers[L].child);
  gKiv.KivTargetRenderListClear();
  return 1;
}

int AdvCmd_sp_render_list_add(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t S = AdvStackPop(s);
  const int32_t slot = AdvStackPop(s);
  if (!Ranges(s, {L, S}, slot)) return 0;
  AdvGraphic* g = Image(static_cast<uint32_t>(L));
  if (!g || !g->hSprite) return 0;
  AdvLayer& l = ctx->layers[L];
  if (slot >= 0) {
    AdvLayerChildOp& op = l.child[slot];
    l.flags |= kAdvLayerChildren;
    op.w[0] = (op.w[0] & kAdvChildLink) | 17;
    op.w[1] = S;
  }
  KivSprite* src = SpriteOf(ctx, S);
  return src ? gKiv.KivTargetRenderListAdd(src) != 0 : 0;
}

int AdvCmd_sp_render_list_run(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t slot = AdvStackPop(s);
  if (!Ranges(s, {L}, slot)) return 0;
  if (slot >= 0) {
    AdvLayer& l = ctx->layers[L];
    AdvLayerChildOp& op = l.child[slot];
    l.flags |= kAdvLayerChildren;
    op.w[0] = (op.w[0] & kAdvChildLink) | 18;
    op.w[1] = L;
  }
  if (Skipping(s)) return 1;
  return AdvChildRenderListRun(ctx, L) != 0;
}
