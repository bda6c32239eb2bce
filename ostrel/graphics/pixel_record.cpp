// Recording pixel commands of the graph group: blurs, channel copies, alpha clean-ups, the sprite
// mask, fills, the waveform warp and the target render list. Each runs its operation on a layer's
// sprite and, given a child slot 0-7, stores itself there so that the layer restore after a load
// runs it again (slot -1 runs it once). The operations themselves, shared with that replay, are
// here too.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

// The destination and source words of a two-layer operation (2 then 1), each a layer or -1.
bool WordLayers(AdvScript* s, const int32_t* w) {
  const AdvArgs words(s, {w[2], w[1]});
  return words.LayerOrAll(0) && words.LayerOrAll(1);
}

// The filter kinds' layer words: range-tested, then taken as image numbers.
bool FilterLayers(AdvScript* s, const int32_t* w, AdvGraphic** dst, AdvGraphic** src) {
  if (!WordLayers(s, w)) return false;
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
  KivSprite* sp = AdvLayerSprite(ctx, n);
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
      if (AdvVmSkipping(s)) return 1;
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
      if (!WordLayers(s, w)) return 0;
      return gKiv.StretchImage(AdvLayerSprite(ctx, w[2]), AdvLayerSprite(ctx, w[1]), w[3]);
    case 17: {
      KivSprite* src = AdvLayerSprite(ctx, w[1]);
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
  if (AdvVmSkipping(s)) return 1;
  KivSprite* dst = AdvLayerSprite(ctx, n);
  switch (kind) {
    case 6:
      return gKiv.KivCopySpriteToSpriteChannel(dst, w[2], w[3], w[8], AdvLayerSprite(ctx, w[1]), w[4], w[5], w[6], w[7],
                                               w[9]);
    case 7:
      return gKiv.KivSpriteDeleteNoAlpha(dst, w[2], w[3], w[6], w[7]);
    case 9:
      return gKiv.KivSpriteDeleteNoAlpha255(dst, w[2], w[3], w[6], w[7]);
    case 16:
      return gKiv.KivSpriteMaskAlphaEx(dst, w[2], w[3], w[6], w[7], AdvLayerSprite(ctx, w[1] >> 16), w[4], w[5],
                                       w[1] & 0xFFFF);
    case 19:
      return gKiv.KivSpriteBoxFill(dst, w[2], w[3], w[6], w[7], static_cast<uint32_t>(w[4]));
    case 20:
      return gKiv.KivSpriteCircleFill(dst, w[2], w[3], w[6], static_cast<uint32_t>(w[7]));
    case 21:
      return gKiv.KivSpriteWaveformWarp(dst, AdvLayerSprite(ctx, w[1]), static_cast<float>(w[2] / 1000.0),
                                        static_cast<float>(w[3]), static_cast<float>(w[4]),
                                        static_cast<float>(w[5] / 10000.0), static_cast<float>(w[6]), w[7]);
    case 22: {
      const KivRect r{w[2], w[3], AdvWrap(int64_t(w[2]) + w[6]), AdvWrap(int64_t(w[3]) + w[7])};
      return gKiv.KivChannelCopyEx(dst, &r, w[8], AdvLayerSprite(ctx, w[1]), w[4], w[5], w[9], w[18]);
    }
    default:
      return 1;
  }
}

// ---- the commands ---------------------------------------------------------------------------------

namespace {

enum NameWords { kZeroName, kKeepName };

// Records the operation into slot `slot` of layer L (flag 0x40000, kind kept beside the link
// flag, the words `fill` writes, the name words zeroed unless kept) or, for slot -1, into a record
// of its own, and runs it. Returns the operation's result.
template <typename Fill>
void RecordInto(AdvLayer& l, AdvLayerChildOp& op, int kind, NameWords name, Fill fill) {
  if (&op >= l.child && &op < l.child + 8) l.flags |= kAdvLayerChildren;
  op.w[0] = (op.w[0] & kAdvChildLink) | kind;
  fill(op.w);
  if (name == kZeroName) std::memset(&op.w[10], 0, 32);
}

template <typename Fill>
int RecordAndRun(AdvContext* ctx, int32_t L, int32_t slot, int kind, NameWords name, Fill fill) {
  AdvLayer& l = ctx->layers[L];
  AdvLayerChildOp local{};
  AdvLayerChildOp& op = slot >= 0 ? l.child[slot] : local;
  RecordInto(l, op, kind, name, fill);
  return AdvChildOpRun(ctx, L, op);
}

// What one recording command takes, tests, records and traces. Arguments are numbered from 0 (L);
// the slot is the last.
constexpr int8_t kKeep = -1;  // the word keeps what it held
constexpr int8_t kZero = -2;  // the word is set to 0
constexpr int kNoPop = -1;
struct Recording {
  int kind;
  int count;           // its count of arguments
  int8_t layers[2];    // argument indexes of the layers after L (range-tested, must hold a graphic)
  int8_t words[19];    // words 1-19: an argument index, kKeep or kZero
  int8_t traced[11];   // argument indexes of the trace's values
  const char* trace;
  const char* errTrace;  // the trace when the operation failed, or null
  bool result;           // the operation's result goes to the result register
};

int Record(AdvContext* ctx, const AdvArgs& args, const Recording& r) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0], slot = args[r.count - 1];
  if (!args.Layer(0)) return 0;
  for (int8_t i : r.layers) {
    if (i > 0 && !args.Layer(i)) return 0;
  }
  if (!args.ChildSlot(r.count - 1)) return 0;
  bool empty = !ctx->layers[L].lpImage;
  for (int8_t i : r.layers) empty = empty || (i > 0 && !ctx->layers[args[i]].lpImage);
  if (empty) {
    if (r.result) AdvSetResult(s, 1);
    return 1;
  }
  const int res = RecordAndRun(ctx, L, slot, r.kind, kZeroName, [&](int32_t* w) {
    for (int k = 1; k < 20; k++) {
      const int8_t from = r.words[k - 1];
      if (from >= 0) w[k] = args[from];
      if (from == kZero) w[k] = 0;
    }
  });
  if (AdvTraceOn(s)) {
    int32_t t[11];
    for (int k = 0; k < 11; k++) t[k] = r.traced[k] >= 0 ? args[r.traced[k]] : 0;
    AdvTrace(s, 10, res || !r.errTrace ? r.trace : r.errTrace, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
             t[9], t[10]);
  }
  if (r.result) AdvSetResult(s, res);
  return 1;
}

constexpr int8_t K = kKeep, Z = kZero, N = kNoPop;

// The two-layer filters: L, S, then three values and the slot (w1 S, w2 L, w3-w5 the values).
constexpr Recording kBoxBlur = {5, 6, {1, N}, {1, 0, 2, 3, 4, Z, Z, K, K, K, K, K, K, K, K, K, K, K, K},
                                {0, 1, 2, 3, 4, N, N, N, N, N, N}, "sp_boxblur  %d, %d, %d, %d, %d",
                                "sp_boxblur  err %d, %d, %d, %d, %d", false};
constexpr Recording kMotionBlur = {13, 6, {1, N}, {1, 0, 2, 3, 4, Z, Z, K, K, K, K, K, K, K, K, K, K, K, K},
                                   {0, 1, 2, 3, 4, N, N, N, N, N, N}, "sp_motionblur  %d, %d, %d, %d, %d",
                                   "sp_motionblur  err %d, %d, %d, %d, %d", false};
// The Gaussian blur traces with the box blur's word.
constexpr Recording kGaussianBlur = {10, 4, {1, N}, {1, 0, 2, Z, Z, Z, Z, K, K, K, K, K, K, K, K, K, K, K, K},
                                     {0, 1, 2, N, N, N, N, N, N, N, N}, "sp_boxblur  %d, %d, %d",
                                     "sp_boxblur  err %d, %d, %d", false};
// The level is kept as given; the operation clamps it.
constexpr Recording kAlphaCopy = {12, 4, {1, N}, {1, 0, 2, Z, Z, Z, Z, K, K, K, K, K, K, K, K, K, K, K, K},
                                  {0, 1, 2, N, N, N, N, N, N, N, N}, "sp_alpha_copy  %d, %d, %d",
                                  "sp_alpha_copy  err %d, %d, %d", false};
// L, x, y, w, h, channel, S, sx, sy, source channel [, mode], slot.
constexpr Recording kChannelCopy = {6, 11, {6, N}, {6, 1, 2, 7, 8, 3, 4, 5, 9, K, K, K, K, K, K, K, K, K, K},
                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, N},
                                    "sp_channel_copy %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d)", nullptr,
                                    false};
constexpr Recording kChannelCopyEx = {22, 12, {6, N}, {6, 1, 2, 7, 8, 3, 4, 5, 9, K, K, K, K, K, K, K, K, 10, K},
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 9},
                                      "sp_channel_copy_ex %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d), mode=%d",
                                      nullptr, true};
// L, x, y, w, h, slot.
constexpr Recording kDeleteNoAlpha = {7, 6, {N, N}, {K, 1, 2, K, K, 3, 4, K, K, K, K, K, K, K, K, K, K, K, K},
                                      {0, 1, 2, 3, 4, 5, N, N, N, N, N},
                                      "sp_delete_no_alpha %d, xywh(%d, %d, %d, %d), %d", nullptr, false};
constexpr Recording kDeleteNoAlpha255 = {9, 6, {N, N}, {K, 1, 2, K, K, 3, 4, K, K, K, K, K, K, K, K, K, K, K, K},
                                         {0, 1, 2, 3, 4, 5, N, N, N, N, N},
                                         "sp_delete_no_alpha255 %d, xywh(%d, %d, %d, %d), %d", nullptr, false};
// L, x, y, w, h, colour, slot.
constexpr Recording kBoxFill = {19, 7, {N, N}, {0, 1, 2, 5, K, 3, 4, K, K, K, K, K, K, K, K, K, K, K, K},
                                {0, 1, 2, 3, 4, 5, 6, N, N, N, N}, "sp_boxfill %d, %d, %d, %d, %d, 0x%X, %d", nullptr,
                                false};
// L, cx, cy, r, colour, slot.
constexpr Recording kCircleFill = {20, 6, {N, N}, {0, 1, 2, K, K, 3, 4, K, K, K, K, K, K, K, K, K, K, K, K},
                                   {0, 1, 2, 3, 4, 5, N, N, N, N, N}, "sp_circle_fill %d, %d, %d, %d, 0x%X, %d",
                                   nullptr, false};
// L, S, time, amplitude, wavelength, speed, angle, type, slot.
constexpr Recording kWaveformWarp = {21, 9, {1, N}, {1, 2, 3, 4, 5, 6, 7, K, K, K, K, K, K, K, K, K, K, K, K},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, N, N},
                                     "sp_waveform_warp %d, %d, %d, %d, %d, %d, %d, %d, %d", nullptr, false};

}  // namespace

// The stretch link keeps slot 0 of the destination: a kind other than the stretch there is
// replaced (OR-ing 8 into another kind's word would make a third operation of it).
void AdvLayerStretchLink(AdvContext* ctx, int32_t dst, int32_t src, int32_t mode) {
  AdvLayer& l = ctx->layers[dst];
  if (!l.lpImage || !ctx->layers[src].lpImage) return;
  AdvLayerChildOp& op = l.child[0];
  RecordInto(l, op, 8, kZeroName, [&](int32_t* w) {
    w[1] = src;
    w[2] = dst;
    w[3] = mode;
    std::memset(&w[4], 0, 4 * sizeof(int32_t));
  });
  if (!AdvVmSkipping(AdvScriptOf(ctx))) AdvChildOpRunPixel(ctx, dst, op);
}


int AdvCmd_sp_boxblur(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kBoxBlur); }
int AdvCmd_sp_gaussian_blur(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kGaussianBlur); }
int AdvCmd_sp_alpha_copy(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kAlphaCopy); }
int AdvCmd_sp_motionblur(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kMotionBlur); }
int AdvCmd_sp_channel_copy(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kChannelCopy); }
int AdvCmd_sp_channel_copy_ex(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kChannelCopyEx); }
int AdvCmd_sp_delete_no_alpha(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kDeleteNoAlpha); }
int AdvCmd_sp_delete_no_alpha255(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kDeleteNoAlpha255); }
int AdvCmd_sp_boxfill(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kBoxFill); }
int AdvCmd_sp_circle_fill(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kCircleFill); }
int AdvCmd_sp_waveform_warp(AdvContext* ctx, const AdvArgs& args) { return Record(ctx, args, kWaveformWarp); }

// L, x, y, w, h, M, mx, my, flags, slot: w1 holds the flags' low half and M above them; the
// name words keep what they held.
int AdvCmd_sp_set_mask_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0], x = args[1], y = args[2], w = args[3], h = args[4], M = args[5], mx = args[6],
                my = args[7], flags = args[8], slot = args[9];
  ADV_TRACE(s, "sp_set_mask_ex %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", L, x, y, w, h, M, mx, my, flags, slot);
  if (!args.Layer(0) || !args.Layer(5) || !args.ChildSlot(9)) return 0;
  if (!ctx->layers[L].lpImage || !ctx->layers[M].lpImage) {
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

// ---- the target render list -------------------------------------------------------------------------

int AdvCmd_sp_render_list_clear(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  std::memset(ctx->layers[L].child, 0, sizeof ctx->layers[L].child);
  gKiv.KivTargetRenderListClear();
  return 1;
}

int AdvCmd_sp_render_list_add(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0];
  const int32_t S = args[1];
  const int32_t slot = args[2];
  if (!args.Layer(0) || !args.Layer(1) || !args.ChildSlot(2)) return 0;
  AdvGraphic* g = Image(static_cast<uint32_t>(L));
  if (!g || !g->hSprite) return 0;
  AdvLayer& l = ctx->layers[L];
  if (slot >= 0) {
    AdvLayerChildOp& op = l.child[slot];
    l.flags |= kAdvLayerChildren;
    op.w[0] = (op.w[0] & kAdvChildLink) | 17;
    op.w[1] = S;
  }
  KivSprite* src = AdvLayerSprite(ctx, S);
  return src ? gKiv.KivTargetRenderListAdd(src) != 0 : 0;
}

int AdvCmd_sp_render_list_run(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t slot = args[1];
  if (!args.Layer(0) || !args.ChildSlot(1)) return 0;
  if (slot >= 0) {
    AdvLayer& l = ctx->layers[L];
    AdvLayerChildOp& op = l.child[slot];
    l.flags |= kAdvLayerChildren;
    op.w[0] = (op.w[0] & kAdvChildLink) | 18;
    op.w[1] = L;
  }
  if (AdvVmSkipping(s)) return 1;
  return AdvChildRenderListRun(ctx, L) != 0;
}
