// Graph commands, layer state: placing, rotating, scaling, colouring, showing and ordering layer
// pictures, faces, child links, pixel options, the priority base, layer shake, paint and alpha
// fill. Values go into the graphic's channels and reach the sprite at the end of the frame;
// visibility and releases go through the display queue.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/util.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

// Carries out script commands that read or change layer pictures and other pooled graphics. A
// command range-checks its arguments, then finds its graphic through the layer table with
// LayerGraphic or through an image number with Image. Many setters write the graphic's base
// channels, which AdvGraphicApply later sums with the animation channels and sends to the sprite;
// others call the library at once, and drawing, showing and hiding go into the display queue.
// Getters answer through AdvSetResult or through temporary cells. Layer state such as shake, lock
// and child links lives in the context's layer table, not in the graphic.
AdvGraphic* LayerGraphic(AdvContext* ctx, int32_t n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  return l ? l->lpImage : nullptr;
}

}  // namespace

int AdvCmd_sp_set_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t slot = args[1];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = LayerGraphic(ctx, L);
  if (!g) return 1;
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  // The integer and float positions are separate channels, each with its own sum, so both are
  // fetched and stored. The z coordinate keeps its old value.
  AdvLayerSlotPos(g->hSprite, slot, 2, &x, &y);
  AdvLayerSlotPosF(g->hSprite, slot, 2, &fx, &fy);
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.fpos[0] = fx;
  g->base.fpos[1] = fy;
  ADV_TRACE(s, "sp_set_pos %d, %d", L, slot);
  return 1;
}

int AdvCmd_sp_cls(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.LayerOrAll(0)) return 0;
  ADV_TRACE(s, "sp_cls  %d", L);
  // For -1, empty layers are passed over, and a release that fails is logged without stopping the
  // loop. A single layer is handed to AdvLayerRelease even when it is empty.
  if (L == -1) {
    for (int n = 0; n < kAdvLayerCount; n++) {
      if (ctx->layers[n].lpImage && !AdvLayerRelease(ctx, n)) AdvLogError(s, "sprite cls error [%d]", n);
    }
    return 1;
  }
  if (!AdvLayerRelease(ctx, L)) AdvLogError(s, "sprite cls error [%d]", L);
  return 1;
}

int AdvCmd_sp_set_alpha(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t alpha = args[1];
  if (AdvGraphic* g = Image(static_cast<uint32_t>(I))) {
    // Replaces the top byte and keeps the RGB bits. The shift drops everything above the low 8
    // bits of the argument, so 128 gives 0x80 in the top byte and 256 gives 0.
    g->base.colour = (g->base.colour & 0xFFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
    // Clears the alpha offset that sp_set_child may have left, because SumChannel would add it to
    // the new alpha: 128 with an old offset of -127 would show as 1.
    g->base.delta[0] = 0;
  }
  // Composed image numbers such as 0x02300005 carry bit fields, so large numbers are logged in hex
  // and plain layer numbers in decimal.
  if (I > 4095) {
    ADV_TRACE(s, "sp_set_alpha  0x%x, %d", I, alpha);
  } else {
    ADV_TRACE(s, "sp_set_alpha  %d, %d", I, alpha);
  }
  return 1;
}

int AdvCmd_set_priority(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t steps = args[0];
  ADV_TRACE(s, "set_priority %d", steps);
  int32_t& base = ctx->engine.layerPriorityBase;
  if (5000 - int64_t(base) + 134 * int64_t(steps) < 0) {
    AdvLogError(s, SJIS("set_priorityで一番手前に設定されています"));
    return 0;
  }
  // One step is 134 priority units, the same spacing face_init uses for its depth. The 64-bit
  // product keeps a large step count from overflowing before the addition.
  base = AdvAddWrap(base, 134 * int64_t(steps));
  return 1;
}

int AdvCmd_get_filename(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  // The index is looked up without the live test that Image makes. A released record is all zero,
  // so its lFileNo is 0: the string variable is then left alone and the result is 0.
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(I)));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, "not image : get_filename %d", I);
    return 1;
  }
  // The output variable is checked only after the graphic is found, so a bad image number is
  // reported first and returns 1, while a bad variable returns 0. The result is -1 in both cases.
  char* out = args.StringVariable(1, AdvArgs::kGraphRangeError);
  if (!out) {
    AdvSetResult(s, -1);
    return 0;
  }
  // lFileNo is either a reference to a string variable, whose text was kept in szFileName, or a
  // number that AdvGetArgFileName turns into a name. In both cases Name33 adds the terminator that
  // a full 32-byte name lacks, which strcpy needs.
  if (static_cast<uint32_t>(g->lFileNo) & ADV_ARG_STRING_VARIABLE) {
    Name33 n(g->szFileName);
    std::strcpy(out, n.text);
  } else if (g->lFileNo != 0) {
    char name[32];
    AdvGetArgFileName(s, name, static_cast<uint32_t>(g->lFileNo), 0);
    Name33 n(name);
    std::strcpy(out, n.text);
  }
  AdvSetResult(s, g->lFileNo);
  return 1;
}

int AdvCmd_sp_set_center(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  if (!args.Layer(0)) return 0;
  // The centre offset has no channel in the graphic, so it goes straight to the sprite and the
  // per-frame push does not send it again.
  if (AdvGraphic* g = Image(static_cast<uint32_t>(L))) gKiv.KivSpriteSetCenterOffset(g->hSprite, x, y);
  ADV_TRACE(s, "sp_set_center  %d, %d, %d", L, x, y);
  return 1;
}

int AdvCmd_sp_cls_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t count = args[1];
  if (!args.Layer(0)) return 0;
  // The end is worked out in 64 bits and capped at the layer count, so a huge count cannot
  // overflow or run past the table. A zero or negative count releases nothing.
  const int64_t end = std::min<int64_t>(int64_t(L) + count, kAdvLayerCount);
  for (int64_t n = L; n < end; n++) {
    if (!AdvLayerRelease(ctx, static_cast<int>(n))) AdvLogError(s, "sprite cls error [%d]", static_cast<int>(n));
  }
  ADV_TRACE(s, "sp_cls_ex  %d, %d", L, count);
  return 1;
}

int AdvCmd_set_filter(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  int32_t option = args[1];
  if (!args.LayerOrAll(0)) return 0;
  // An option outside 0-13 falls back to entry 0 of the table instead of being refused, and the
  // trace shows the replaced value.
  if (option < 0 || option > 13) option = 0;
  const int32_t v = kAdvFilterOptions[option];
  const bool skipping = AdvVmSkipping(s);
  // One loop serves both forms: -1 covers every layer, while layer 3 runs from 3 up to but not
  // including 4.
  for (int n = (L == -1 ? 0 : L); n < (L == -1 ? kAdvLayerCount : L + 1); n++) {
    AdvLayer& l = ctx->layers[n];
    if (!l.lpImage) continue;
    // During a skip the sprite is left alone, but the layer's flags are still updated below.
    if (!skipping) gKiv.KivSpriteSetOption(l.lpImage->hSprite, v);
    l.flags = v != 0 ? (l.flags | (1u << option)) : 0;
  }
  ADV_TRACE(s, "set_filter  %d, %d", L, option);
  return 1;
}

int AdvCmd_sp_set_pos_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  const int32_t z = args[3];
  if (!args.Layer(0)) return 0;
  // Both position channels get the same values, so integer and float readers agree. The offsets,
  // animation and shake are separate terms and are still added on top.
  if (AdvGraphic* g = LayerGraphic(ctx, L)) {
    g->base.pos[0] = x;
    g->base.pos[1] = y;
    g->base.pos[2] = z;
    g->base.fpos[0] = static_cast<float>(x);
    g->base.fpos[1] = static_cast<float>(y);
    g->base.fpos[2] = static_cast<float>(z);
  }
  ADV_TRACE(s, "sp_set_pos_ex %d, %d, %d, %d", L, x, y, z);
  return 1;
}

int AdvCmd_sp_set_rect_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  if (!args.Layer(0)) return 0;
  if (AdvGraphic* g = LayerGraphic(ctx, L)) {
    // From here on AdvGraphicApply sends a source rectangle each frame; without the flag, the rect
    // channel is ignored.
    g->base.rectFlag = 1;
    gKiv.KivSpriteRectSetPos(g->hSprite, x, y);
    KivRect r{};
    // The library moves the rectangle, and the outcome is read back into the base channel. Without
    // this the next AdvGraphicApply would send the old base rectangle and undo the move. If the
    // read fails, the channel keeps its former values.
    if (gKiv.KivSpriteGetRect(g->hSprite, &r)) {
      g->base.rect[0] = r.left;
      g->base.rect[1] = r.top;
      g->base.rect[2] = r.right;
      g->base.rect[3] = r.bottom;
    }
  }
  ADV_TRACE(s, "sp_set_rect_pos %d, %d, %d", L, x, y);
  return 1;
}

int AdvCmd_sp_set_render_mode(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0];
  const int32_t mode = args[1];
  if (!args.Layer(0)) return 0;
  // The script counts modes one lower than the library does, so script mode 0 is passed as 1 and
  // -1 as 0. AdvGraphicApplyPreset makes the same shift.
  if (AdvGraphic* g = LayerGraphic(ctx, L)) gKiv.KivSpriteSetRenderMode(g->hSprite, mode + 1);
  return 1;
}

int AdvCmd_sp_set_scale(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t percent = args[1];
  if (AdvGraphic* g = Image(static_cast<uint32_t>(I))) {
    // The percentage becomes a factor for both axes, so 150 gives 1.5. Dividing by 100.0 keeps the
    // fraction that an integer division would lose.
    g->base.scale[0] = g->base.scale[1] = static_cast<float>(percent / 100.0);
    // Scale terms are added, not multiplied, so a correction left by sp_set_child has to go for
    // the new factor to take effect as given.
    g->base.scale2[0] = g->base.scale2[1] = 0.0f;
  }
  ADV_TRACE(s, "sp_set_scale  %d, %d", I, percent);
  return 1;
}

int AdvCmd_sp_set_rotate(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t r[3] = {args[1], args[2], args[3]};
  if (AdvGraphic* g = Image(static_cast<uint32_t>(I))) {
    for (int a = 0; a < 3; a++) {
      g->base.rot[a] = r[a];
      g->base.frot[a] = static_cast<float>(r[a]);
      // The second rotation term holds the difference from a parent that sp_set_child stored. It
      // is cleared so that the angle given here is absolute.
      g->base.rot2[a] = 0;
      g->base.frot2[a] = 0.0f;
    }
  }
  ADV_TRACE(s, "sp_set_rotate  %d, %d, %d, %d", I, r[0], r[1], r[2]);
  return 1;
}

int AdvCmd_face_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t face = args[0];
  const int32_t L = args[1];
  const int32_t ax = args[2];
  const int32_t ay = args[3];
  const int32_t depth = args[4];
  // The face number is checked before it indexes the table. The layer may also be -1, in which
  // case face_cls clears nothing.
  if (!args.LayerOrAll(1) || !args.GraphIndex(0, kAdvFaceCount)) return 0;
  // Depth is turned into a priority offset of -134 per step, so depth 2 stores -268. A greater
  // depth therefore means a lower value.
  ctx->faces[face] = AdvFaceSlot{L, AdvWrap(-134 * int64_t(depth)), ax, ay};
  ADV_TRACE(s, "face_init  %d, %d, %d, %d, %d", face, L, ax, ay, depth);
  return 1;
}

int AdvCmd_sp_get_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, "not image : sp_get_color %d", I);
    return 1;
  }
  // Reads the base colour without its alpha byte. Offsets and running animations are not included,
  // so during a colour animation the answer is the colour the animation started from.
  const int32_t c = static_cast<int32_t>(g->base.colour & 0xFFFFFFu);
  AdvSetResult(s, c);
  ADV_TRACE(s, "[0x%08X]sp_get_color %d", c, I);
  return 1;
}

int AdvCmd_face_cls(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t face = args[0];
  if (!args.GraphIndex(0, kAdvFaceCount)) return 0;
  const int32_t L = ctx->faces[face].layer;
  if (!AdvArgs(s, {L}).LayerOrAll(0)) return 0;  // the stored layer, checked as the argument was
  // A stored layer of -1 passes the check above but names no single layer, so nothing is cleared
  // for it.
  if (L >= 0) AdvLayerClear(ctx, L);
  ADV_TRACE(s, "face_cls  %d", face);
  return 1;
}

int AdvCmd_sp_set_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t r[4] = {args[1], args[2], args[3], args[4]};
  if (!args.Layer(0)) return 0;
  // The four values are stored as left, top, right and bottom, the order in which AdvGraphicApply
  // unpacks them. They are edges, not a width and height.
  if (AdvGraphic* g = LayerGraphic(ctx, L)) {
    g->base.rectFlag = 1;
    std::memcpy(g->base.rect, r, sizeof r);
  }
  ADV_TRACE(s, "sp_set_rect  %d, %d, %d, %d, %d", L, r[0], r[1], r[2], r[3]);
  return 1;
}

int AdvCmd_sp_set_pos_move(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t d[3] = {args[1], args[2], args[3]};
  if (AdvGraphic* g = Image(static_cast<uint32_t>(I))) {
    for (int a = 0; a < 3; a++) {
      // Moves relative to the base position, so repeated calls add up. The integer channel goes
      // through AdvAddWrap, and the float channel gets the same step to keep the two together.
      g->base.pos[a] = AdvAddWrap(g->base.pos[a], d[a]);
      g->base.fpos[a] += static_cast<float>(d[a]);
    }
  }
  ADV_TRACE(s, "sp_set_pos_move  %d, %d, %d, %d", I, d[0], d[1], d[2]);
  return 1;
}

int AdvCmd_sp_get_alpha(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, "not image : sp_get_alpha %d", I);
    return 1;
  }
  // Only the base alpha is reported. A fade that is still running in the animation channels does
  // not show here until AdvGraphicCommitDeltas folds it in.
  const int32_t a = static_cast<int32_t>(g->base.colour >> 24);
  AdvSetResult(s, a);
  ADV_TRACE(s, "sp_get_alpha %d, %d", I, a);
  return 1;
}

int AdvCmd_sp_get_rotate(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t axis = args[1];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, "not image : sp_get_rotate %d", I);
    return 1;
  }
  // The graphic is looked up before the axis is checked, so a missing image returns 1 and a bad
  // axis returns 0. Both set the result to -1.
  if (!args.GraphIndex(1, 3)) {
    AdvSetResult(s, -1);
    return 0;
  }
  // Adds the script's own angle and the child correction, leaving out the running and finished
  // animation terms that SumRot would include.
  const int32_t r = g->base.rot[axis] + g->base.rot2[axis];
  AdvSetResult(s, r);
  static const char* const kTrace[3] = {"sp_get_rotate [x] %d, %d", "sp_get_rotate [y] %d, %d",
                                         "sp_get_rotate [z] %d, %d"};
  // The format string is picked by axis at run time, so this calls AdvTrace directly and tests the
  // trace switch itself.
  if (AdvTraceOn(s)) AdvTrace(s, 10, kTrace[axis], I, r);
  return 1;
}

int AdvCmd_sp_get_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvGraphic* g = Image(static_cast<uint32_t>(args[0]));
  if (!g) return 1;
  // These are full sums with offsets and animation, but without the shake, so a script reading the
  // position of a shaking layer gets steady values.
  const int32_t v[3] = {AdvGraphicSumX(g, false), AdvGraphicSumY(g, false), AdvGraphicSumZ(g)};
  // Arguments 1 to 3 name the cells that receive x, y and z. When the image is missing, the early
  // return leaves those cells unchanged.
  for (int a = 0; a < 3; a++) AdvSetTemp(s, args[1 + a], v[a], AdvArgs::kGraphRangeError);
  return 1;
}

int AdvCmd_sp_get_width(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  KivSpriteInfo info{};
  // The short-circuit keeps a null graphic away from the library call. The result is -1 both for a
  // missing graphic and for a failed query, and the size is that of one cell, before scaling.
  AdvSetResult(s, g && gKiv.KivSpriteGetInfo(g->hSprite, &info) ? info.cellWidth : -1);
  return 1;
}

int AdvCmd_sp_get_height(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  KivSpriteInfo info{};
  AdvSetResult(s, g && gKiv.KivSpriteGetInfo(g->hSprite, &info) ? info.cellHeight : -1);
  return 1;
}

int AdvCmd_sp_anime_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  if (AdvGraphic* g = LayerGraphic(ctx, L)) {
    // Slot numbers run from 1 to 128, and 0 means no animation. Anything else is not passed on,
    // but the number is still cleared below, so the graphic no longer refers to a slot.
    if (g->dwAnimeNo >= 1 && g->dwAnimeNo <= 128) AdvAnimSlotFree(g->dwAnimeNo);
    g->dwAnimeNo = 0;
  }
  ADV_TRACE(s, "sp_anime_clear %d", L);
  return 1;
}

int AdvCmd_sp_set_user_value(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0];
  const int32_t value = args[1];
  if (!args.Layer(0)) return 0;
  // The value belongs to the layer, not to its graphic, so it can be set and read while the layer
  // has no picture.
  ctx->layers[L].userValue = value;
  return 1;
}

int AdvCmd_sp_get_user_value(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  AdvSetResult(s, ctx->layers[L].userValue);
  return 1;
}

int AdvCmd_sp_get_scale(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, "not image : sp_get_scale %d", I);
    return 1;
  }
  // Adding half a percent before the truncating cast hides float error: a stored 0.29 may be
  // slightly low, giving about 28.99999, and the half lifts it to about 29.5, which is cut to 29.
  const double v = (static_cast<double>(AdvGraphicSumScaleX(g)) + 0.005) * 100.0;
  // Converting an out-of-range double to int is undefined in C++, so the value is tested first.
  // NaN fails both comparisons and also gives INT32_MIN.
  AdvSetResult(s, v > -2147483648.0 && v < 2147483647.0 ? static_cast<int32_t>(v) : INT32_MIN);
  return 1;
}

int AdvCmd_sp_set_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const uint32_t colour = static_cast<uint32_t>(args[1]);
  if (AdvGraphic* g = Image(static_cast<uint32_t>(I))) {
    g->base.colour = (g->base.colour & 0xFF000000u) | colour;
    g->base.delta[0] = 0;
  }
  ADV_TRACE(s, "sp_set_color  %d, 0x%08X", I, colour);
  return 1;
}

int AdvCmd_sp_set_shake(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t mode = args[1];
  const int32_t amplitude = args[2];
  const int32_t duration = args[3];
  if (!args.Layer(0)) return 0;
  ADV_TRACE(s, "sp_set_shake %d, %d, %d, %d", L, mode, amplitude, duration);
  AdvLayer& l = ctx->layers[L];
  if (!l.lpImage) return 1;
  // Stopping comes before the skip and transition tests, so a shake can be ended at any time. The
  // frame offset is zeroed too, or a push before the next clear would still move the picture.
  if (duration == 0) {
    l.shakeMode = l.shakeAmplitude = l.shakeDuration = 0;
    l.shakeStart = 0;
    l.flags &= ~kAdvLayerShake;
    l.lpImage->frame.shake[0] = l.lpImage->frame.shake[1] = 0;
    return 1;
  }
  // A timed shake is not started while transitions are off or a skip is active. A duration of -1
  // passes this test and starts regardless.
  if (duration != -1 && (!TransitionsOn() || AnySkip(s))) return 1;
  l.shakeMode = mode;
  // An amplitude of 0 is raised to 1, so 0 does not serve as a way to stop the shake; only a
  // duration of 0 does that.
  l.shakeAmplitude = amplitude == 0 ? 1 : amplitude;
  l.shakeDuration = duration;
  // The start time is taken from the library clock when the command runs, so a second call
  // restarts the shake from its beginning.
  l.shakeStart = gKiv.KivtimeGetTime();
  l.flags |= kAdvLayerShake;
  return 1;
}

int AdvCmd_sp_paint(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const uint32_t nameArg = args.u(1);
  const int32_t r[4] = {args[2], args[3], args[4], args[5]};
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = LayerGraphic(ctx, L);
  if (!g) return 1;
  uint32_t colour = 0;
  // Without a name argument the colour stays 0.
  if (nameArg != ADV_ARG_NONE) {
    AdvArgName n;
    args.Name(1, n, 0);
    // The first character is the mark in front of a colour name and is skipped, so "#ff0000" is
    // parsed as "ff0000". An empty name is passed as it is, since stepping over its terminator
    // would read past the text.
    colour = AdvParseColor(n.name[0] ? n.name + 1 : n.name, nullptr);
  }
  const KivRect rect{r[0], r[1], r[2], r[3]};
  // Four zeros stand for the whole picture, which the library call expresses as a null rectangle.
  const bool whole = r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0;
  gKiv.KivSpritePaint(g->hSprite, whole ? nullptr : &rect, colour);
  // The paint covers what was drawn on the picture, so the layer's text record is cleared along
  // with it.
  AdvLayerTextClear(L);
  ADV_TRACE(s, "sp_paint %d, 0x%08X, %d, %d, %d, %d", L, colour, r[0], r[1], r[2], r[3]);
  return 1;
}

int AdvCmd_sp_draw(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = LayerGraphic(ctx, L);
  if (g && g->hSprite) {
    // The draw is only queued here and takes its place among the other display requests, so the
    // screen does not change during this call.
    ADV_TRACE(s, "sp_draw  %d", L);
    AdvQueuePushLayer(0x3002B, L);
  } else {
    ADV_TRACE(s, "sp_draw skip");
  }
  return 1;
}

int AdvCmd_sp_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  // The lock bit is set only while the layer has a picture; on an empty layer the command does
  // nothing and writes no trace.
  if (ctx->layers[L].lpImage) {
    ctx->layers[L].flags |= kAdvLayerLocked;
    ADV_TRACE(s, "sp_lock %d", L);
  }
  return 1;
}

int AdvCmd_sp_unlock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  if (ctx->layers[L].lpImage) {
    ctx->layers[L].flags &= ~kAdvLayerLocked;
    ADV_TRACE(s, "sp_unlock %d", L);
  }
  return 1;
}

int AdvCmd_sp_show(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  // Visibility goes through the queue so that it keeps its order relative to draws and deferred
  // releases requested before it. The last argument is 1 for show and 0 in sp_hide.
  if (AdvGraphic* g = LayerGraphic(ctx, L)) AdvQueuePushSprite(0x3002E, g->hSprite, 1);
  ADV_TRACE(s, "sp_show %d", L);
  return 1;
}

int AdvCmd_sp_hide(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  if (AdvGraphic* g = LayerGraphic(ctx, L)) AdvQueuePushSprite(0x3002F, g->hSprite, 0);
  ADV_TRACE(s, "sp_hide %d", L);
  return 1;
}

int AdvCmd_is_sp(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  // Both negative cases return 0, but only -1 also sets the result. Lower numbers leave the
  // previous result in place.
  if (n == -1) {
    AdvTrace(s, 10, "error paramater is_sp %d", n);
    AdvSetResult(s, 0);
    return 0;
  }
  if (n < -1) {
    AdvLogError(s, AdvArgs::kGraphRangeError, n);
    return 0;
  }
  int32_t r = 0;
  // Small numbers are looked up in the layer table and larger ones as image numbers. The second
  // form also needs a sprite, so a live graphic without one counts as absent.
  if (n < kAdvLayerCount) {
    r = ctx->layers[n].lpImage ? 1 : 0;
    ADV_TRACE(s, "[%d]is_sp %d", r, n);
  } else {
    AdvGraphic* g = Image(static_cast<uint32_t>(n));
    r = g && g->hSprite ? 1 : 0;
    ADV_TRACE(s, "[%d]is_sp %x", r, n);
  }
  AdvSetResult(s, r);
  return 1;
}

int AdvCmd_sp_set_child(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t C = args[1];
  const int32_t x = args[2];
  const int32_t y = args[3];
  const int32_t slot = args[4];
  // Everything is checked before the tables are touched. The child may be -1, which removes the
  // link in that slot, and slots run from 0 to 7.
  if (!args.Layer(0) || !args.LayerOrAll(1) || !args.GraphIndex(4, 8)) return 0;
  AdvLayer& l = ctx->layers[L];
  if (!l.lpImage) return 1;
  ADV_TRACE(s, "sp_set_child %d, %d, %d, %d, %d", L, C, x, y, slot);
  if (C == -1) {
    l.child[slot].w[0] = 0;
    l.child[slot].w[1] = -1;
    bool any = false;
    // The layer's flag covers all its slots, so it is dropped only when no slot holds an operation
    // any more. Clearing it earlier would switch off the others.
    for (const AdvLayerChildOp& c : l.child) any = any || c.w[0] != 0;
    if (!any) l.flags &= ~kAdvLayerChildren;
    return 1;
  }
  AdvGraphic* child = ctx->layers[C].lpImage;
  if (!child) return 1;
  const AdvGraphic* parent = l.lpImage;
  for (int a = 0; a < 2; a++) {
    // Prepares for AdvGraphicComposeInfo, which replaces the child's base scale with the parent's
    // sum. With child 0.5 and parent 2.0 this stores 1.0 - 2.0 = -1.0, and the later sum 2.0 - 1.0
    // gives 1.0, the product of the two.
    child->base.scale2[a] = child->base.scale[a] * parent->base.scale[a] - parent->base.scale[a];
  }
  for (int a = 0; a < 3; a++) {
    // The difference is stored so that adding the parent's angle gives back the child's own: child
    // 30 and parent 10 store 20, and 10 + 20 is 30 again. If the parent turns later, the child
    // turns with it.
    child->base.rot2[a] = AdvWrap(int64_t(child->base.rot[a]) - parent->base.rot[a]);
    child->base.frot2[a] = child->base.frot[a] - parent->base.frot[a];
  }
  for (int c = 0; c < 4; c++) {
    const int shift = c == 0 ? 24 : c == 1 ? 16 : c == 2 ? 8 : 0;
    // Colour is stored as a distance from full 255, to be added to the parent's channel. A child
    // channel of 128 stores -127, so a parent at 255 gives 128 and a parent at 100 is clamped to
    // 0.
    child->base.delta[c] = static_cast<int16_t>(static_cast<int>((child->base.colour >> shift) & 0xFF) - 255);
  }
  // The position relative to the parent lives in the offset terms, which survive when composing
  // overwrites the base position.
  child->base.off[0] = x;
  child->base.off[1] = y;
  child->base.foff[0] = static_cast<float>(x);
  child->base.foff[1] = static_cast<float>(y);
  // The link bit is added to the slot's word, so other operation bits already there are kept.
  l.child[slot].w[0] |= kAdvChildLink;
  l.child[slot].w[1] = C;
  l.flags |= kAdvLayerChildren;
  return 1;
}

int AdvCmd_set_aspect_position_type(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t type = args[1];
  const int index = AdvImageNoToIndex(static_cast<uint32_t>(I));
  AdvGraphic* g = AdvGraphicAt(index);
  if (!g) return 1;
  // The graphic is looked up first, so a bad type for a missing graphic returns 1 without a range
  // error.
  if (!args.GraphIndex(1, 5)) return 0;
  static constexpr int32_t kAspectTypes[5] = {0, 1, 2, 3, 4};
  g->base.aspect = kAspectTypes[type];
  ADV_TRACE(s, "set_aspect_position_type %d, %d", index, type);
  return 1;
}

int AdvCmd_get_backbuffer(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = LayerGraphic(ctx, L);
  // The copy needs a sprite to receive the pixels and is left out while the script is skipping.
  if (g && g->hSprite && !AdvVmSkipping(s)) gKiv.KivSpriteBackBafferCopy(g->hSprite);
  ADV_TRACE(s, "get_backbuffer %d", L);
  return 1;
}

int AdvCmd_sp_nop_pop2(AdvContext* ctx, const AdvArgs& args) {
  args[0];
  args[1];
  return 1;
}

int AdvCmd_sp_fill_alpha(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0];
  // Only the low byte is used, so 256 fills with 0 and -1 with 255.
  const uint32_t alpha = static_cast<uint32_t>(args[1]) & 0xFF;
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = Image(static_cast<uint32_t>(L));
  if (!g || !g->hSprite) return 1;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(g->hSprite, &info);
  int32_t w = info.imageWidth, h = info.imageHeight;
  uint32_t* p = gKiv.KivSpriteLock(g->hSprite, &w, &h);
  if (!p) return 1;
  // Sizes are read after the lock, which was given their addresses. Negative ones count as 0,
  // since converting them to size_t would give an enormous pixel count.
  const size_t count = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
  // Pixels are 32 bits with alpha in the top byte, so the mask keeps the colour and only the
  // transparency changes. This alters the picture itself, unlike sp_set_alpha, which changes a
  // channel.
  for (size_t k = 0; k < count; k++) p[k] = (p[k] & 0x00FFFFFFu) | (alpha << 24);
  gKiv.KivSpriteUnlock(g->hSprite);
  return 1;
}

int AdvCmd_get_priority_base(AdvContext* ctx, const AdvArgs&) {
  AdvSetResult(AdvScriptOf(ctx), ctx->engine.layerPriorityBase);
  return 1;
}

int AdvCmd_sp_set_offset(AdvContext* ctx, const AdvArgs& args) {
  const int32_t I = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(I)));
  // An image number without a pool record returns 0 here, while set_aspect_position_type returns 1
  // for the same case.
  if (!g) return 0;
  // Offsets are added to the base position rather than replacing it, and they are the same fields
  // sp_set_child fills, so this also moves a linked child relative to its parent.
  g->base.off[0] = x;
  g->base.off[1] = y;
  g->base.foff[0] = static_cast<float>(x);
  g->base.foff[1] = static_cast<float>(y);
  return 1;
}
