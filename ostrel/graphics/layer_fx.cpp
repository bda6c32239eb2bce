// Command group 0x13: raster waves and radial blurs on one layer's sprite, and the table of the
// records that remember them.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/graphics/screen_fx.h"

using namespace advgraph;

namespace {

constexpr uint32_t kSpriteSlot = 0x0FFFFFFFu;


// The layer's graphic (its first field is the sprite handle the FX slot calls take), or null.
AdvGraphic* LayerGraphic(AdvContext* ctx, int32_t layer) {
  AdvLayer* l = ctx ? AdvLayerAt(ctx, layer) : nullptr;
  return l ? l->lpImage : nullptr;
}

// Forgets a record, and the layer's reference to it when the layer still names it.
void Free(AdvContext* ctx, AdvFxRecord* rec) {
  AdvLayer* l = ctx ? AdvLayerAt(ctx, rec->layer) : nullptr;
  if (l && l->fx == rec) l->fx = nullptr;
  std::memset(rec, 0, sizeof *rec);
}

// A free record after reaping the fading ones whose slot went idle; null when all are in use.
AdvFxRecord* RecordFind(AdvContext* ctx) {
  for (AdvFxRecord& rec : ctx->fx.records) {
    if (rec.state != 2) continue;
    AdvGraphic* g = LayerGraphic(ctx, rec.layer);
    if (!g || gKiv.KivGetFxEffectState(g, kSpriteSlot) == 0) Free(ctx, &rec);
  }
  for (AdvFxRecord& rec : ctx->fx.records)
    if (rec.state == 0) return &rec;
  return nullptr;
}

int Release(AdvContext* ctx, AdvFxRecord* rec) {
  if (!rec || rec->state == 0) return 0;
  if (AdvGraphic* g = LayerGraphic(ctx, rec->layer)) gKiv.KivReleaseFxEffect(g, kSpriteSlot);
  Free(ctx, rec);
  return 1;
}

// The live record of layer n (its field may name a record that was reaped and reused).
AdvFxRecord* LayerRecord(AdvContext* ctx, int32_t n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || !l->fx) return nullptr;
  auto* rec = static_cast<AdvFxRecord*>(l->fx);
  if (rec->state == 0 || rec->layer != n) {
    l->fx = nullptr;
    return nullptr;
  }
  return rec;
}

int Start(AdvContext* ctx, const AdvArgs& args, int type, const char* what) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t a = args[1];
  const int32_t b = args[2];
  const int32_t c = args[3];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = LayerGraphic(ctx, L);
  if (!g) return 1;
  // A second start on the layer replaces its effect rather than orphaning the first record.
  Release(ctx, LayerRecord(ctx, L));
  AdvFxRecord* rec = RecordFind(ctx);
  if (!rec) {
    AdvLogError(s, "%s : fx effect over (%d)", what, L);
    return 0;
  }
  rec->layer = L;
  rec->state = 1;
  rec->type = type;
  rec->params[0] = a;
  rec->params[1] = b;
  rec->params[2] = c;
  rec->serial = ++ctx->fx.serial;
  ctx->layers[L].fx = rec;
  const float pa = static_cast<float>(static_cast<uint32_t>(a)) * 0.01f;
  const float pb = static_cast<float>(static_cast<uint32_t>(b)) * 0.01f;
  if (type == 0) {
    struct {
      uint32_t period;
      float x, y;
    } p{static_cast<uint32_t>(c), pa, pb};
    gKiv.KivSetFxEffect(g, KIV_FX_RASTER, 1, static_cast<uint32_t>(c), &p);
  } else {
    const float p[3] = {static_cast<float>(static_cast<uint32_t>(c)) * 0.01f, pa, pb};
    gKiv.KivSetFxEffect(g, KIV_FX_RADIAL_BLUR, 1, 0, p);
  }
  ADV_TRACE(s, "%s %d, %d, %d, %d", what, L, a, b, c);
  return 1;
}

// The records on the list, newest first.
int List(const AdvContext* ctx, const AdvFxRecord* out[kAdvFxRecords]) {
  int n = 0;
  for (const AdvFxRecord& rec : ctx->fx.records)
    if (rec.state != 0) out[n++] = &rec;
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && out[j]->serial > out[j - 1]->serial; j--) std::swap(out[j], out[j - 1]);
  return n;
}

}  // namespace


int AdvFxListCount(const AdvContext* ctx) {
  const AdvFxRecord* list[kAdvFxRecords];
  return List(ctx, list);
}

int AdvFxLayerRelease(AdvContext* ctx, int n) { return Release(ctx, LayerRecord(ctx, n)); }

void AdvFxReleaseAll(AdvContext* ctx) {
  AdvHookNote("AdvFxReleaseAll");
  for (AdvFxRecord& rec : ctx->fx.records) Free(ctx, &rec);
  for (AdvLayer& l : ctx->layers) l.fx = nullptr;
  ctx->fx.serial = 0;
}

int AdvCmd_fx_effect_cls(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  Release(ctx, LayerRecord(ctx, L));
  ctx->layers[L].fx = nullptr;
  ADV_TRACE(s, "fx_effect_cls %d", L);
  return 1;
}

int AdvCmd_fx_raster_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t time = args[1];
  if (!args.Layer(0)) return 0;
  if (AdvFxRecord* rec = LayerRecord(ctx, L)) {
    rec->state = 2;
    if (AdvGraphic* g = LayerGraphic(ctx, L)) gKiv.KivSetFxEffect(g, 0, 2, static_cast<uint32_t>(time), nullptr);
  }
  ADV_TRACE(s, "fx_raster_stop %d, %d", L, time);
  return 1;
}

int AdvCmd_fx_effect_wait(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvCommandWaits& w = ctx->waits;
  if (!w.fxWaiting || w.fxPc != s->vm.pc) {
    w.fxWaiting = 0;
    const int32_t L = args[0];
    if (!AdvArgs(s, {L}).Layer(0)) return 0;
    w.fxWaiting = 1;
    w.fxLayer = L;
    w.fxPc = s->vm.pc;
    ADV_TRACE(s, "fx_effect_wait %d", L);
  }
  AdvGraphic* g = LayerGraphic(ctx, w.fxLayer);
  if (g && !AnySkip(s) && gKiv.KivGetFxEffectState(g, kSpriteSlot) != 0) {
    AdvVmRewind(s);  // not skipping here: it goes back
    s->vm.yield = 1;
  } else {
    w.fxWaiting = 0;
  }
  return 1;
}

int AdvCmd_fx_raster_start(AdvContext* ctx, const AdvArgs& args) { return Start(ctx, args, 0, "fx_raster_start"); }
int AdvCmd_fx_effect_radial_blur(AdvContext* ctx, const AdvArgs& args) {
  return Start(ctx, args, 1, "fx_effect_radial_blur");
}

bool AdvLayerFxBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  const AdvFxRecord* list[kAdvFxRecords];
  const int n = ctx ? List(ctx, list) : 0;
  for (int i = 0; i < n; i++) {
    w.s32(list[i]->state);
    if (list[i]->state != 1) continue;
    w.s32(list[i]->layer);
    w.s32(list[i]->type);
    if (list[i]->type == 0 || list[i]->type == 1)
      for (int32_t v : list[i]->params) w.s32(v);
  }
  w.s32(-1);
  return w.ok();
}

// Reads the whole list first; then restarts the running effects oldest first, so that the list
// comes back in the order it was saved.
bool AdvLayerFxBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  struct Entry {
    int32_t layer, type, p[3];
  } entries[kAdvFxRecords];
  int n = 0;
  bool ended = false;
  for (int k = 0; k <= kAdvFxRecords && r.ok(); k++) {
    const int32_t state = r.s32();
    if (state == -1) {
      ended = true;
      break;
    }
    if (k == kAdvFxRecords) break;
    if (state == 2) continue;  // fading out: written without its effect, not restarted
    if (state != 1) break;     // a free record is never written: the block is damaged
    Entry& e = entries[n];
    e.layer = r.s32();
    e.type = r.s32();
    if (e.type != 0 && e.type != 1) break;
    for (int32_t& v : e.p) v = r.s32();
    if (e.layer < 0 || e.layer >= kAdvLayerCount) break;
    n++;
  }
  if (!ended || !r.ok()) {
    if (ctx) AdvLogError(&ctx->script, "load error : fx effects");
    return false;
  }
  if (!ctx) return true;
  AdvScript* s = &ctx->script;
  for (int i = n; i-- > 0;) {
    const Entry& e = entries[i];
    const AdvArgs args(s, {e.layer, e.p[0], e.p[1], e.p[2]});
    if (e.type == 0)
      AdvCmd_fx_raster_start(ctx, args);
    else
      AdvCmd_fx_effect_radial_blur(ctx, args);
  }
  return true;
}
