// Graph commands that reach sprite properties no other command touches: skew, perspective,
// texture address mode, rotate resolution, separate x/y scale, the offset channel, the source
// rectangle, text measuring and the extended animation start.
//
// The skew, perspective and address mode live in the sprite's info record, which the layer's
// save block keeps whole; the rotate resolution likewise.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/util.h"
#include "ostrel/graphics/anim_script.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;


namespace {

// Reads the sprite info of layer argument 0, lets `edit` change it and writes it back. 0 when
// the layer is out of range, holds no graphic or its graphic no sprite.
template <typename Edit>
int EditInfo(const AdvArgs& args, Edit edit) {
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = Image(args.u(0));
  KivSpriteInfo info{};
  if (!g || !g->hSprite || !gKiv.KivSpriteGetInfo(g->hSprite, &info)) return 0;
  edit(info);
  return gKiv.KivSpriteSetInfo(g->hSprite, &info) ? 1 : 0;
}

int GetScale(AdvContext* ctx, const AdvArgs& args, bool y) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  AdvGraphic* g = Image(static_cast<uint32_t>(I));
  if (!g) {
    AdvSetResult(s, -1);
    AdvLogError(s, y ? "not image : sp_get_scale_y %d" : "not image : sp_get_scale_x %d", I);
    return 1;
  }
  const float sum = y ? AdvGraphicSumScaleY(g) : AdvGraphicSumScaleX(g);
  const double v = (static_cast<double>(sum) + 0.005) * 100.0;
  AdvSetResult(s, v > -2147483648.0 && v < 2147483647.0 ? static_cast<int32_t>(v) : INT32_MIN);
  return 1;
}

}  // namespace

int AdvCmd_sp_set_skew(AdvContext*, const AdvArgs& args) {
  const int32_t x = args[1];
  const int32_t y = args[2];
  return EditInfo(args, [&](KivSpriteInfo& i) {
    i.shearX = static_cast<float>(x);
    i.shearY = static_cast<float>(y);
  });
}

int AdvCmd_sp_set_address_uv(AdvContext*, const AdvArgs& args) {
  const int32_t mode = args[1];
  return EditInfo(args, [&](KivSpriteInfo& i) { i.addressMode = mode; });
}

int AdvCmd_sp_set_perspective(AdvContext*, const AdvArgs& args) {
  const int32_t flag = args[1];
  return EditInfo(args, [&](KivSpriteInfo& i) { i.perspective = static_cast<uint32_t>(flag); });
}

int AdvCmd_sp_set_rotate_resolution(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t units = args[1];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = ctx->layers[L].lpImage;
  if (!g || !g->hSprite) {
    AdvLogError(s, "error: sp_set_rotate_resolution(%d, %d)", L, units);
    return 0;
  }
  gKiv.KivSpriteSetRotateResolution(g->hSprite, units);
  return 1;
}

int AdvCmd_sp_set_scale_xy(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  if (!args.Layer(0)) return 0;
  if (AdvGraphic* g = Image(static_cast<uint32_t>(L))) {
    g->base.scale[0] = static_cast<float>(x / 100.0);
    g->base.scale[1] = static_cast<float>(y / 100.0);
    g->base.scale2[0] = g->base.scale2[1] = 0.0f;
  }
  ADV_TRACE(s, "sp_set_scale_xy  %d, %d", L, x);
  return 1;
}

int AdvCmd_sp_get_scale_x(AdvContext* ctx, const AdvArgs& args) { return GetScale(ctx, args, false); }
int AdvCmd_sp_get_scale_y(AdvContext* ctx, const AdvArgs& args) { return GetScale(ctx, args, true); }

int AdvCmd_sp_get_offset(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t var = args[1];
  if (var < 0 || var > int32_t(ADV_TEMP_MEMORY_CELLS) - 2) return 0;  // refused without a line
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(I)));
  if (!g) return 0;
  s->temp[var] = g->base.off[0];
  s->temp[var + 1] = g->base.off[1];
  return 1;
}

// The sprite's source rectangle into var .. var + 3 (left, top, right, bottom). A run of
// variables that leaves the table writes nothing and fails; an image without sprite does
// nothing.
int AdvCmd_sp_get_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t I = args[0];
  const int32_t var = args[1];
  if (!args.TempCells(1, 4, AdvArgs::kGraphRangeError)) return 0;
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(I)));
  KivRect r{};
  if (!g || !g->hSprite || !gKiv.KivSpriteGetRect(g->hSprite, &r)) return 1;
  s->temp[var] = r.left;
  s->temp[var + 1] = r.top;
  s->temp[var + 2] = r.right;
  s->temp[var + 3] = r.bottom;
  ADV_TRACE(s, "sp_get_rect  %d, %d => %d, %d, %d, %d", I, var, r.left, r.top, r.right, r.bottom);
  return 1;
}

int AdvCmd_sp_text_get_size(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText decoded;
  const char* text = args.Text(0, decoded, 260);
  KivTextSize size{};
  gKiv.KivFontGetSize(text, &size);
  const uint32_t w = static_cast<uint32_t>(size.width), h = static_cast<uint32_t>(size.height);
  const int32_t result = static_cast<int32_t>(h << 16 | (w & 0xFFFFu));
  AdvSetResult(s, result);
  ADV_TRACE(s, "sp_text_get_size  %s, (w=%d [%08X], h=%d [%08X]) / ret=&H%08X", text,
            size.width, w, size.height, h, static_cast<uint32_t>(result));
  return 1;
}

// Arguments 3-10 are read by no one.
int AdvCmd_sp_set_anime_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t start = args[2];
  if (!args.InRange(0, 0, kAdvLayerCount - 1, "illegal layer : sp_set_anime_ex %d")) return 0;
  AdvArgName decoded;
  const char* name = args.Name(1, decoded, 1);
  AdvGraphic* g = ctx->layers[L].lpImage;
  if (!g) {
    AdvLogError(s, "not image : sp_set_anime_ex %d", L);
    return 1;
  }
  if (g->dwAnimeNo != 0) AdvAnimUnload(g->dwAnimeNo);
  g->dwAnimeNo = 0;
  g->tPreset.flags |= kAdvPresetAnim;
  std::memcpy(g->tPreset.anim, name, 32);
  AdvGraphicApplyPreset(g, &g->tPreset, kAdvPresetAnim);
  const uint32_t n = g->dwAnimeNo;
  if (n > 128) AdvLogError(s, "*** ERROR AdvAnimStart %d (1-128)", static_cast<int32_t>(n));
  if (start != 0) {
    AdvQueuePushLayer(0xF0000001, static_cast<int32_t>(n));
  } else if (n >= 1 && n <= 128 && AdvAnimGetStatus(n) == 4) {
    AdvAnimStart(n);
  }
  ADV_TRACE(s, "sp_set_anime_ex  %d, %.32s, %d, ...", L, name, start);
  return 1;
}
