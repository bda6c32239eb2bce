// Graph commands that bring pictures into layers and take them out through a transition: sp_set,
// sp_set_ex, sp_create, sp_create_ex, sp_load and sp_load_wait, the four transition commands,
// face_set, the two text commands, sp_set_anime and the recording commands of kinds 1, 2, 3, 4,
// 14 and 15.
//
// Pictures are created hidden; the display queue shows them at the next run.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/script.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/interface/text_window.h"

using namespace advgraph;

namespace {

// Releases what layer L holds before a picture command fills it: at once while a transition waits
// for run, else through the display queue.
void ReleaseForPicture(AdvContext* ctx, int32_t L, bool dropKinds) {
  AdvLayer& l = ctx->layers[L];
  // With runWait set, nothing waits for the display queue: the graphic is released here and
  // lpImage is cleared, so the caller can fill the layer straight away.
  if (l.runWait) {
    if (AdvGraphic* g = l.lpImage) {
      if (l.incoming == g->hSprite) l.incoming = nullptr;  // never used after its release
      AdvGraphicRelease(g);
      l.lpImage = nullptr;
    }
    if (dropKinds) {
      for (AdvLayerChildOp& c : l.child) {
        // A record with any bit besides kAdvChildLink set is wiped whole, its link bit included.
        // One that holds nothing but the link bit stays as it is.
        if (c.w[0] & ~kAdvChildLink) std::memset(&c, 0, sizeof c);
      }
    }
  } else if (l.lpImage) {
    AdvLayerRelease(ctx, L);
  }
}

// The file's name (seen mark) and, with a graphic.dat preset, the picture it stands for.
struct PictureName {
  // The name as the script gave it, kept for traces and for szFileName. The picture field is the
  // one passed to the sprite loader, and it differs from this one when a preset redirects the
  // name.
  char alias[32];
  char picture[32];
  // Starts zeroed because callers add moveX and moveY without testing found. With no preset the
  // offsets must stay 0 so that they leave the position alone.
  AdvGraphicPreset preset{};
  bool found = false;
};

// The file argument i.
PictureName DecodePicture(const AdvArgs& args, int i) {
  PictureName p;
  args.Name(i, p.alias, 1);
  p.found = AdvGraphicPresetFind(p.alias, &p.preset) != 0;
  std::memcpy(p.picture, p.found ? p.preset.picture : p.alias, 32);
  return p;
}

// Rotation, scale and colour from the sprite's info or the preset (steps 8-10 of sp_set).
void TakeInfo(AdvGraphic* g, const KivSpriteInfo& info, const AdvGraphicPreset& p) {
  AdvGraphicTakeInfo(&g->base, info, p);
}

// Records where the picture came from. The decoded name is stored as well when the argument
// carries the string variable bit; for other arguments szFileName is left untouched.
void TakeFileNo(AdvGraphic* g, uint32_t file, const char alias[32]) {
  g->lFileNo = static_cast<int32_t>(file);
  if (file & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, alias, 32);
}

// Shared body of sp_set and sp_set_ex (file, L, ...). place(g, sprite, info, preset) sets the
// position.
template <typename Place>
int LoadIntoLayer(AdvContext* ctx, const AdvArgs& args, bool ex, Place place, PictureName* pn) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = args.u(0);
  // Used below as an index into ctx->layers without a check, so both callers run args.Layer(1)
  // before they come here.
  const int32_t L = args[1];
  // The old picture goes before the new one is loaded. A file of ADV_ARG_NONE therefore acts as a
  // plain clear, and a failed load does not bring the old picture back.
  ReleaseForPicture(ctx, L, ex);
  if (file == ADV_ARG_NONE) return 1;
  *pn = DecodePicture(args, 0);
  int32_t priority = AdvLayerPriority(ctx, L);
  // Each step of preset depth moves the picture by 134 priority units, so a depth of 2 adds 268.
  // The product is formed in 64 bits before AdvAddWrap brings the sum back to 32.
  if (pn->found) priority = AdvAddWrap(priority, 134 * int64_t(pn->preset.depth));
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, L);
  KivSprite* sprite =
      AdvSpriteCreateFromNameOnWorker(pn->picture, ScreenWidth(), ScreenHeight(), priority, AdvVmSkipping(s));
  if (!sprite) {
    // The graphic has not been put into lpImage yet, so releasing it here leaves no pointer to it
    // in the layer.
    AdvGraphicRelease(g);
    return 0;
  }
  g->hSprite = sprite;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sprite, &info);
  // The position is set first, from the sprite's own info and the preset. Info, file number and
  // preset parts follow, and AdvGraphicApply comes last so that it works on a complete graphic.
  place(g, sprite, info, pn->preset);
  TakeInfo(g, info, pn->preset);
  TakeFileNo(g, file, pn->alias);
  AdvGraphicApplyPreset(g, &pn->preset, 0xFFFFFFFFu);
  ctx->layers[L].lpImage = g;
  AdvGraphicApply(g);
  // The two commands differ in the queue code they push: 0x30003 for sp_set_ex and 0x30002 for
  // sp_set.
  AdvQueuePushLayer(ex ? 0x30003 : 0x30002, L);
  return 1;
}

}  // namespace

int AdvCmd_sp_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = static_cast<uint32_t>(args[0]);
  const int32_t L = args[1];
  const int32_t xslot = args[2];
  const int32_t ytype = args[3];
  if (!args.Layer(1)) return 0;
  PictureName pn{};
  const int r = LoadIntoLayer(
      ctx, args, false,
      [&](AdvGraphic* g, KivSprite* sprite, const KivSpriteInfo&, const AdvGraphicPreset& p) {
        int32_t x = 0, y = 0;
        float fx = 0, fy = 0;
        AdvLayerSlotPos(sprite, xslot, ytype, &x, &y);
        // The float position is asked for separately instead of being converted from the integers,
        // so it can hold a fraction. The preset's move is added to both, for example a slot x of
        // 100 with a moveX of 10 gives 110.
        AdvLayerSlotPosF(sprite, xslot, ytype, &fx, &fy);
        g->base.pos[0] = AdvAddWrap(x, p.moveX);
        g->base.pos[1] = AdvAddWrap(y, p.moveY);
        g->base.fpos[0] = static_cast<float>(p.moveX) + fx;
        g->base.fpos[1] = static_cast<float>(p.moveY) + fy;
      },
      &pn);
  // For ADV_ARG_NONE no name was decoded and pn is still zeroed, so a mere clear is not traced.
  if (r && file != ADV_ARG_NONE) ADV_TRACE(s, "sp_set  %.32s, %d, %d", pn.alias, L, xslot);
  return r;
}

int AdvCmd_sp_set_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = static_cast<uint32_t>(args[0]);
  const int32_t L = args[1];
  const int32_t x = args[2];
  const int32_t y = args[3];
  const int32_t z = args[4];
  if (!args.Layer(1)) return 0;
  PictureName pn{};
  const int r = LoadIntoLayer(
      ctx, args, true,
      [&](AdvGraphic* g, KivSprite*, const KivSpriteInfo& info, const AdvGraphicPreset& p) {
        // Both coordinates must be 0xFFFF to select the picture's own position, and z is then
        // ignored and set to 0. If just one is 0xFFFF, it is taken as the coordinate 65535.
        if (x == 0xFFFF && y == 0xFFFF) {
          g->base.pos[0] = AdvTruncSat(info.posX);
          g->base.pos[1] = AdvTruncSat(info.posY);
          g->base.pos[2] = 0;
          g->base.fpos[0] = info.posX;
          g->base.fpos[1] = info.posY;
          g->base.fpos[2] = 0.0f;
        } else {
          g->base.pos[0] = x;
          g->base.pos[1] = y;
          g->base.pos[2] = z;
          g->base.fpos[0] = static_cast<float>(x);
          g->base.fpos[1] = static_cast<float>(y);
          g->base.fpos[2] = static_cast<float>(z);
        }
        // Applies to both branches: the preset's move shifts explicit coordinates too, so x = 100
        // with a moveX of -20 ends at 80. There is no such move for z.
        g->base.pos[0] = AdvAddWrap(g->base.pos[0], p.moveX);
        g->base.pos[1] = AdvAddWrap(g->base.pos[1], p.moveY);
        g->base.fpos[0] += static_cast<float>(p.moveX);
        g->base.fpos[1] += static_cast<float>(p.moveY);
      },
      &pn);
  if (r && file != ADV_ARG_NONE) ADV_TRACE(s, "sp_set_ex  %.32s, %d, %d, %d, %d", pn.alias, L, x, y, z);
  return r;
}

namespace {

// Shared body of sp_create and sp_create_ex: an empty graphic of w x h (or the named picture)
// made L's, shown at the next run. sp_create_ex releases at once what a transition left
// waiting for run (and its recorded operations), as the picture commands do.
// L, name, x, y, w, h.
int CreateInLayer(AdvContext* ctx, const AdvArgs& args, bool ex) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const uint32_t nameArg = args.u(1);
  const int32_t x = args[2];
  const int32_t y = args[3];
  const int32_t w = args[4];
  const int32_t h = args[5];
  if (!args.Layer(0)) return 0;
  // sp_create goes through AdvLayerRelease even while runWait is set, and it leaves the recorded
  // operations to that call.
  if (ex) {
    ReleaseForPicture(ctx, L, true);
  } else if (ctx->layers[L].lpImage) {
    AdvLayerRelease(ctx, L);
  }
  // Tested after the release, so the command without a name just empties the layer.
  if (nameArg == ADV_ARG_NONE) return 1;
  char name[32];
  args.Name(1, name, 1);
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, L);
  // Takes w and h from the script instead of the screen size, and uses the name directly: no
  // preset is looked up, so no depth is added to the layer's priority.
  KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, w, h, AdvLayerPriority(ctx, L), AdvVmSkipping(s));
  if (!sprite) {
    AdvGraphicRelease(g);
    return 0;
  }
  g->hSprite = sprite;
  TakeFileNo(g, nameArg, name);
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.fpos[0] = static_cast<float>(x);
  g->base.fpos[1] = static_cast<float>(y);
  ctx->layers[L].lpImage = g;
  ADV_TRACE(s, ex ? "sp_create_ex %d, %.32s, %d, %d, %d, %d" : "sp_create %d, %.32s, %d, %d, %d, %d", L, name, x, y,
            w, h);
  // Queues the sprite itself, not the layer number as sp_set does.
  AdvQueuePushSprite(0x3002E, sprite, 1);
  return 1;
}

}  // namespace

int AdvCmd_sp_create(AdvContext* ctx, const AdvArgs& args) { return CreateInLayer(ctx, args, false); }

int AdvCmd_sp_create_ex(AdvContext* ctx, const AdvArgs& args) { return CreateInLayer(ctx, args, true); }

int AdvCmd_sp_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = static_cast<uint32_t>(args[0]);
  const int32_t L = args[1];
  const int32_t sync = args[2];
  if (!args.Layer(1)) return 0;
  // Tested before the release, unlike in sp_set: sp_load with ADV_ARG_NONE leaves the layer's
  // picture in place.
  if (file == ADV_ARG_NONE) return 1;
  if (ctx->layers[L].lpImage) AdvLayerRelease(ctx, L);
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, L);
  // The graphic enters the layer before this function has any sprite for it. Code that finds
  // lpImage set on a loading layer must not take that as proof that the picture has arrived.
  ctx->layers[L].lpImage = g;
  g->lFileNo = 0;
  // The name and preset are decoded here, on the game thread; the job only decodes the picture.
  PictureName pn = DecodePicture(args, 0);
  AdvLayerLoadRequest q{};
  q.layer = L;
  q.file = static_cast<int32_t>(file);
  std::memcpy(q.name, pn.picture, 32);
  q.width = ScreenWidth();
  q.height = ScreenHeight();
  // The same sum as in LoadIntoLayer, worked out now because the request carries finished values
  // and not the script's arguments.
  q.priority = AdvAddWrap(AdvLayerPriority(ctx, L), pn.found ? 134 * int64_t(pn.preset.depth) : 0);
  q.skipping = AdvVmSkipping(s);
  q.preset = pn.preset;
  if (file & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, pn.alias, 32);
  ADV_TRACE(s, "sp_load  %.32s, %d, %d", pn.alias, L, sync);
  // The request is complete by this point. A non-zero sync argument asks for the load to be
  // synchronous.
  AdvLayerLoadStart(ctx, q, sync != 0);
  return 1;
}

int AdvCmd_sp_load_wait(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  uint32_t waited = 0;
  AdvLayer& l = ctx->layers[L];
  // Without a picture, or with one that is not loading, there is nothing to adopt: waited stays 0
  // and the command still succeeds.
  if (l.lpImage && (l.flags & kAdvLayerLoading)) waited = AdvLayerLoadAdopt(ctx, L, 3000);
  ADV_TRACE(s, "sp_load_wait  %d : time %d", L, static_cast<int>(waited));
  return 1;
}

// ---- transitions ----------------------------------------------------------------------------

// A transition's kind argument is 0 or 1.

int AdvCmd_sp_copy_image(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  if (!AdvLayerTransitionCancel(ctx, L)) return 0;
  AdvLayer& l = ctx->layers[L];
  // This makes a following sp_set_ex or face_set release the layer's graphic at once through
  // ReleaseForPicture, while the old sprite waits in outgoing.
  l.runWait = 1;
  if (l.outgoing) AdvQueuePushSprite(0x30005, l.outgoing);  // a picture kept before and never faded
  if (l.lpImage) {
    l.outgoing = l.lpImage->hSprite;
    // The sprite now belongs to outgoing. Clearing hSprite keeps the next picture command, which
    // releases the graphic, from reaching the sprite that is still to be faded out.
    l.lpImage->hSprite = nullptr;
  } else {
    l.outgoing = nullptr;
  }
  ADV_TRACE(s, "sp_copy_image %d", L);
  return 1;
}

int AdvCmd_sp_transition(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t kind = args[1];
  const int32_t time = args[2];
  if (!args.Layer(0)) return 0;
  AdvLayer& l = ctx->layers[L];
  if (!AdvLayerTransitionHandle(&l)) {
    AdvLogError(s, "sprite create transition handle error");
    return 0;
  }
  // With no graphic there is nothing to fade in, and the command succeeds without looking at kind.
  // The outgoing sprite and runWait stay as sp_copy_image left them.
  if (!l.lpImage) return 1;
  if (!args.GraphRange(1, 0, 1)) return 0;
  // The graphic keeps the sprite as well; incoming is a second pointer to it. That is why
  // ReleaseForPicture clears incoming when it releases the graphic.
  l.incoming = l.lpImage->hSprite;
  l.transitionKind = kind;
  l.transitionTime = time;
  if (AnySkip(s) || !TransitionsOn()) {
    if (l.outgoing) {
      // The queue must drop its entries for this sprite before the direct release on the next
      // line, or a later run could act on a freed pointer.
      AdvQueueForgetSprite(l.outgoing);
      gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), l.outgoing);
    }
    l.outgoing = nullptr;
    l.runWait = 0;
    l.transitionState = 0;
    // The same code sp_set pushes: with the fade left out, the new picture is shown like an
    // ordinary one.
    AdvQueuePushLayer(0x30002, L);
    ADV_TRACE(s, "[skip]sp_transition %d, %d, %d", L, kind, time);
  } else {
    // State 2 is the change to a new picture, here and in sp_set_transition; sp_cls_transition
    // uses 1 for a fade to nothing, and 0 means none is pending.
    l.transitionState = 2;
    AdvQueuePushLayer(0x30032, L);
    ADV_TRACE(s, "sp_transition %d, %d, %d", L, kind, time);
  }
  return 1;
}

int AdvCmd_sp_set_transition(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = static_cast<uint32_t>(args[0]);
  const int32_t L = args[1];
  const int32_t kind = args[2];
  const int32_t time = args[3];
  if (!args.Layer(1)) return 0;
  AdvLayer& l = ctx->layers[L];
  l.movieLoop = 0;
  // Keeps the top four bits of the first word and clears the kind below them, so 0x10000002
  // becomes 0x10000000. The other words stay, while ReleaseForPicture wipes the whole record. This
  // happens even when no file is given.
  for (AdvLayerChildOp& c : l.child) c.w[0] &= static_cast<int32_t>(0xF0000000u);
  if (file == ADV_ARG_NONE) return 1;
  if (!l.lpImage) {
    AdvLogError(s, "sprite transition error : no image [%d]", L);
    return 0;
  }
  if (!args.GraphRange(2, 0, 1)) return 0;
  PictureName pn = DecodePicture(args, 0);
  ADV_TRACE(s, "sp_set_transition  %.32s, %d, %d, %d", pn.alias, L, kind, time);
  if (!AdvLayerTransitionHandle(&l)) {
    AdvLogError(s, "sprite create transition handle error [%.32s]", pn.alias);
    return 0;
  }
  // lpImage is tested again and g is read after the cancel, so nothing here relies on a pointer
  // taken before it.
  if (!AdvLayerTransitionCancel(ctx, L) || !l.lpImage) return 0;
  AdvGraphic* g = l.lpImage;
  KivSprite* old = g->hSprite;
  KivRect oldRect{};
  gKiv.KivSpriteGetRect(old, &oldRect);
  KivSpriteInfo oldInfo{};
  gKiv.KivSpriteGetInfo(old, &oldInfo);
  // A sprite already kept as outgoing is handed to the queue. Without the second test, a sprite
  // that is both outgoing and current would be queued here and then kept as outgoing below.
  if (l.outgoing && l.outgoing != old) AdvQueuePushSprite(0x30005, l.outgoing);
  l.runWait = 1;
  l.outgoing = old;
  l.transitionKind = kind;
  l.transitionTime = time;
  // Starts from the old sprite's own priority, not from AdvLayerPriority, so the new picture takes
  // over the place the old one really had.
  int32_t priority = oldInfo.priority;
  if (pn.found) {
    priority = AdvAddWrap(priority, 134 * int64_t(pn.preset.depth));
    // Replaced only when the new name has a preset. Otherwise the graphic keeps its earlier one,
    // which is applied again further down.
    g->tPreset = pn.preset;
  }
  KivSprite* sprite =
      AdvSpriteCreateFromNameOnWorker(pn.picture, ScreenWidth(), ScreenHeight(), priority, AdvVmSkipping(s));
  g->hSprite = sprite;
  if (!sprite) return 0;
  l.incoming = sprite;
  TakeFileNo(g, file, pn.alias);
  // A new sprite knows nothing of the blend mode the script gave the old one, so it is carried
  // over by hand.
  gKiv.KivSpriteSetRenderMode(sprite, oldInfo.blend);
  KivRect rect{};
  gKiv.KivSpriteGetRect(sprite, &rect);
  // A graphic with its own rectangle would go on using the old picture's edges, so the rectangle
  // is reset to the whole new picture.
  if (g->base.rectFlag) {
    g->base.rect[0] = rect.left;
    g->base.rect[1] = rect.top;
    g->base.rect[2] = rect.right;
    g->base.rect[3] = rect.bottom;
  }
  // Centred on the old picture (x from the right edges, y from the heights).
  const int32_t dx = AdvWrap((int64_t(rect.right) - oldRect.right) >> 1);
  // Example: an old picture of 200 x 300 at (100, 100) and a new one of 300 x 400, both with left
  // and top at 0, give dx = 50 and dy = 50. The new position is (50, 50), and the centre stays at
  // (200, 250).
  const int32_t dy =
      AdvWrap(((int64_t(rect.bottom) - rect.top) - (int64_t(oldRect.bottom) - oldRect.top)) >> 1);
  g->base.pos[0] = AdvAddWrap(g->base.pos[0], -int64_t(dx));
  g->base.pos[1] = AdvAddWrap(g->base.pos[1], -int64_t(dy));
  g->base.fpos[0] -= static_cast<float>(dx);
  g->base.fpos[1] -= static_cast<float>(dy);
  AdvGraphicApply(g);
  // When the graphic already has an animation, the preset's animation part is masked out so that
  // the current one is not replaced; the other parts are applied.
  AdvGraphicApplyPreset(g, &g->tPreset, g->dwAnimeNo ? ~kAdvPresetAnim : 0xFFFFFFFFu);
  if (AnySkip(s) || !TransitionsOn()) {
    // No fade will use the old sprite, so it goes to the queue now, and outgoing is cleared so
    // that the layer does not hold it too.
    AdvQueuePushSprite(0x30005, old);
    l.outgoing = nullptr;
    l.runWait = 0;
    l.transitionState = 0;
    AdvQueuePushLayer(0x30002, L);
  } else {
    l.transitionState = 2;
    AdvQueuePushLayer(0x30032, L);
  }
  return 1;
}

int AdvCmd_sp_cls_transition(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t kind = args[1];
  const int32_t time = args[2];
  if (!args.Layer(0)) return 0;
  AdvLayer& l = ctx->layers[L];
  // State 1 means the layer is already fading out, so a repeated call returns without starting
  // again. An empty layer counts as success.
  if (!l.lpImage || l.transitionState == 1) return 1;
  ADV_TRACE(s, "sp_cls_transition  %d, %d, %d", L, kind, time);
  if (AnySkip(s) || !TransitionsOn()) {
    // While skipping, this becomes a plain clear. It comes before the range check, so kind is not
    // looked at here, and a failed release is logged without failing the command.
    if (!AdvLayerRelease(ctx, L)) AdvLogError(s, "sprite cls error [%d]", L);
    return 1;
  }
  if (!args.GraphRange(1, 0, 1)) return 0;
  if (!AdvLayerTransitionHandle(&l)) {
    AdvLogError(s, "sprite create transition handle error [cls]");
    return 0;
  }
  if (!AdvLayerTransitionCancel(ctx, L) || !l.lpImage) return 0;
  if (l.outgoing) AdvQueuePushSprite(0x30005, l.outgoing);
  l.transitionState = 1;
  l.runWait = 1;
  l.incoming = nullptr;
  // The sprite moves from the graphic to outgoing and must be read before hSprite is cleared
  // below. The graphic itself stays in the layer, and the null incoming means nothing fades in.
  l.outgoing = l.lpImage->hSprite;
  l.transitionKind = kind;
  l.transitionTime = time;
  l.lpImage->hSprite = nullptr;
  AdvQueuePushLayer(0x3000D, L);
  return 1;
}

// ---- faces ----------------------------------------------------------------------------------

int AdvCmd_face_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = static_cast<uint32_t>(args[0]);
  const int32_t f = args[1];
  const int32_t dx = args[2];
  const int32_t dy = args[3];
  if (!args.Index(1, kAdvFaceCount, AdvArgs::kGraphRangeError)) return 0;
  // Taken by value, so the release below cannot change the layer, depth or anchor this command
  // works with.
  const AdvFaceSlot face = ctx->faces[f];
  // The layer comes from the face slot, not from the script's arguments. It is wrapped in a
  // temporary argument list so that it gets the same check before it is used as an index.
  if (!AdvArgs(s, {face.layer}).Layer(0)) return 0;
  const int32_t L = face.layer;
  // With false, recorded operations are kept when a transition is waiting, because a face change
  // replaces only the picture.
  ReleaseForPicture(ctx, L, false);
  if (file == ADV_ARG_NONE) return 1;
  PictureName pn = DecodePicture(args, 0);
  ADV_TRACE(s, "face_set  %.32s, %d, %d, %d", pn.alias, f, dx, dy);
  // Depth and layer number both lower the value: with a base of 0, depth 10 and layer 5 it is 0 -
  // 10 - 5 + 4999 = 4984.
  int32_t priority = AdvWrap(int64_t(ctx->engine.layerPriorityBase) - face.depth - L + 4999);
  if (pn.found) priority = AdvAddWrap(priority, 134 * int64_t(pn.preset.depth));
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, L);
  KivSprite* sprite =
      AdvSpriteCreateFromNameOnWorker(pn.picture, ScreenWidth(), ScreenHeight(), priority, AdvVmSkipping(s));
  if (!sprite) {
    AdvGraphicRelease(g);
    return 0;
  }
  g->hSprite = sprite;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sprite, &info);
  int32_t x = 0, y = 0;
  // The anchor is the middle of the picture's bottom edge: anchor (400, 600) with a 200 x 500 cell
  // gives (300, 100). If either coordinate is -1, the picture's own position is used instead.
  if (face.anchorX != -1 && face.anchorY != -1) {
    x = AdvWrap(int64_t(face.anchorX) - (info.cellWidth >> 1));
    y = AdvWrap(int64_t(face.anchorY) - info.cellHeight);
  } else {
    x = AdvTruncSat(info.posX);
    y = AdvTruncSat(info.posY);
  }
  g->base.pos[0] = AdvAddWrap(x, dx);
  g->base.pos[1] = AdvAddWrap(y, dy);
  // Converted from the integers, so a fraction in the picture's own position is dropped here,
  // unlike in sp_set_ex.
  g->base.fpos[0] = static_cast<float>(g->base.pos[0]);
  g->base.fpos[1] = static_cast<float>(g->base.pos[1]);
  // The preset's move goes into the separate offset, not into the position as sp_set does, so pos
  // holds just the face's place plus dx and dy.
  g->base.off[0] = pn.preset.moveX;
  g->base.off[1] = pn.preset.moveY;
  g->base.foff[0] = static_cast<float>(pn.preset.moveX);
  g->base.foff[1] = static_cast<float>(pn.preset.moveY);
  TakeInfo(g, info, pn.preset);
  TakeFileNo(g, file, pn.alias);
  AdvGraphicApplyPreset(g, &pn.preset, 0xFFFFFFFFu);
  ctx->layers[L].lpImage = g;
  AdvGraphicApply(g);
  AdvQueuePushLayer(0x30014, L);
  return 1;
}

// ---- texts ----------------------------------------------------------------------------------

int AdvCmd_sp_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t target = args[0];
  const int32_t x = args[2];
  const int32_t y = args[3];
  const int32_t z = args[4];
  uint8_t buffer[kAdvLayerTextMax + 4];
  const char* text = args.Text(1, buffer, sizeof buffer);
  ADV_TRACE(s, "sp_text  %d, %s, %d, %d, %d", target, text, x, y, z);
  // Captures the font settings in force now, since later commands may change them before the text
  // has to be drawn again.
  AdvLayerText rec;
  rec.kind = 1;
  rec.fontType = gKiv.KivFontGetType();
  rec.fontEffect = gKiv.KivFontGetEffect();
  rec.fontSize = gKiv.KivFontGetFontSize();
  uint32_t tc = 0, ec = 0;
  gKiv.KivFontGetColor(&tc, &ec);
  rec.textColour = static_cast<int32_t>(tc);
  rec.edgeColour = static_cast<int32_t>(ec);
  rec.x = x;
  rec.y = y;
  rec.text.assign(text, strnlen(text, kAdvLayerTextMax));
  // The cast sends negative targets here as well: -1 becomes 4294967295. The layer index below is
  // therefore between 0 and 127. Texts drawn on these images leave no record.
  if (static_cast<uint32_t>(target) > 127) {
    AdvGraphic* g = Image(static_cast<uint32_t>(target));
    if (!g || !gKiv.KivSpriteCreateTextEx(g->hSprite, text, x, y, 0xFFFFFFFFu)) {
      AdvLogError(s, "sp_text create error[%s]", text);
      return 0;
    }
    return 1;
  }
  AdvLayer& l = ctx->layers[target];
  if (l.lpImage) {
    // While skipping, the drawing is left out, but the text is still recorded below.
    if (!AdvVmSkipping(s) && !gKiv.KivSpriteCreateTextEx(l.lpImage->hSprite, text, x, y, 0xFFFFFFFFu)) {
      AdvLogError(s, "sp_text create error[%s]", text);
      return 0;
    }
    AdvLayerTexts(target).push_back(std::move(rec));
    return 1;
  }
  // An empty layer gets a sprite made from the text itself, where the branch above draws onto an
  // existing picture.
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, target);
  KivSprite* sprite =
      gKiv.KivSpriteCreateText(gKiv.KivRenderGetActive(), text, AdvLayerPriority(ctx, target), 0xFFFFFFFFu);
  if (!sprite) {
    AdvGraphicRelease(g);
    AdvLogError(s, "sp_text create error[%s]", text);
    return 0;
  }
  g->hSprite = sprite;
  // The text starts at the corner of its own sprite, so the record holds 0, 0 while the script's x
  // and y become the graphic's position. Keeping them in both would shift a redrawn text twice.
  rec.x = 0;
  rec.y = 0;
  AdvLayerTexts(target).push_back(std::move(rec));
  std::memset(g->szFileName, 0, sizeof g->szFileName);
  // Copies the nine characters without a terminator; the memset above supplies it.
  std::memcpy(g->szFileName, "#00000000", 9);
  g->lFileNo = static_cast<int32_t>(ADV_ARG_STRING_VARIABLE);
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.pos[2] = z;
  g->base.fpos[0] = static_cast<float>(x);
  g->base.fpos[1] = static_cast<float>(y);
  g->base.fpos[2] = static_cast<float>(z);
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sprite, &info);
  TakeInfo(g, info, AdvGraphicPreset{});
  l.lpImage = g;
  AdvQueuePushLayer(0x30016, target);
  return 1;
}

int AdvCmd_draw_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  int32_t x = args[2];
  int32_t y = args[3];
  const int32_t extra = args[4];
  if (!args.Layer(0)) return 0;
  uint8_t buffer[kAdvLayerTextMax + 4];
  const char* text = args.Text(1, buffer, sizeof buffer);
  AdvGraphic* g = ctx->layers[L].lpImage;
  // Text for an empty layer is dropped and the command still succeeds; unlike sp_text, it creates
  // no sprite.
  if (!g) return 1;
  // The message window's layout (tags, wrapping at the sprite's width, line-start rules); x and
  // y move past the text. No text record: draw_text is not redrawn after a load.
  AdvTextDrawOnLayer(ctx, g->hSprite, text, &x, &y);
  ADV_TRACE(s, "draw_text  %d, %s, %d, %d, %d", L, text, x, y, extra);
  return 1;
}

int AdvCmd_sp_set_anime(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t start = args[2];
  if (!args.Layer(0)) return 0;
  char name[32];
  args.Name(1, name, 1);
  AdvGraphic* g = ctx->layers[L].lpImage;
  if (!g) {
    AdvLogError(s, "not image : sp_set_anime %d", L);
    return 1;
  }
  // Slot numbers run from 1 to 128, and 0 means no animation. The old slot is freed before its
  // number is cleared, or it could no longer be reached.
  if (g->dwAnimeNo >= 1 && g->dwAnimeNo <= 128) AdvAnimSlotFree(g->dwAnimeNo);
  g->dwAnimeNo = 0;
  g->tPreset.flags |= kAdvPresetAnim;
  std::memcpy(g->tPreset.anim, name, 32);
  // The name was first stored in the graphic's own preset, and the mask limits this call to the
  // animation part. It has to supply the new dwAnimeNo, which the lines below read.
  AdvGraphicApplyPreset(g, &g->tPreset, kAdvPresetAnim);
  if (start != 0) {
    // A non-zero start leaves the start to the display queue. The value pushed is the animation's
    // number, not a layer. With 0 the animation starts at once.
    AdvQueuePushLayer(0xF0000001, static_cast<int32_t>(g->dwAnimeNo));
  } else {
    AdvAnimStart(g->dwAnimeNo);
  }
  ADV_TRACE(s, "sp_set_anime  %d, %.32s, %d", L, name, start);
  return 1;
}

// ---- recording commands ---------------------------------------------------------------------

namespace {

// L, x, y, w, h, the file (or the source layer), sx, sy, slot.
int Record(AdvContext* ctx, const AdvArgs& args, const char* trace, int kind, bool fileArg) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0], x = args[1], y = args[2], w = args[3], h = args[4], f = args[5], sx = args[6],
                sy = args[7], slot = args[8];
  // Traced before the checks, so a call with bad arguments also shows up in the trace.
  if (AdvTraceOn(s)) AdvTrace(s, 10, trace, L, x, y, w, h, f, sx, sy, slot);
  if (!args.Layer(0)) return 0;
  if (!fileArg && !args.Layer(5)) return 0;
  if (!args.ChildSlot(8)) return 0;
  const bool result = kind == 1 || kind == 4 || kind == 14 || kind == 15;  // the others write no register
  // Without a file, a target picture or a source picture there is nothing to do. The script gets a
  // result of 1, and the child slot keeps its earlier record.
  if ((fileArg && static_cast<uint32_t>(f) == ADV_ARG_NONE) || !ctx->layers[L].lpImage ||
      (!fileArg && !ctx->layers[f].lpImage)) {
    if (result) AdvSetResult(s, 1);
    return 1;
  }
  AdvLayer& l = ctx->layers[L];
  AdvLayerChildOp local{};
  // A negative slot means draw once without recording: the same code then fills a zeroed local
  // record, which is gone when the function returns.
  AdvLayerChildOp& op = slot >= 0 ? l.child[slot] : local;
  if (slot >= 0) l.flags |= kAdvLayerChildren;
  // The link bit belongs to the slot and survives; the rest of the old first word is replaced by
  // the new kind.
  op.w[0] = (op.w[0] & kAdvChildLink) | kind;
  op.w[1] = f;
  op.w[2] = x;
  op.w[3] = y;
  op.w[4] = sx;
  op.w[5] = sy;
  op.w[6] = w;
  op.w[7] = h;
  if (fileArg) {
    AdvChildOpSetName(ctx, &op, static_cast<uint32_t>(f));
  } else {
    // Clears the name that a file operation may have left in this slot, so that a layer copy does
    // not carry it along.
    std::memset(&op.w[10], 0, 32);
  }
  int r = 1;
  // An unrecorded sp_bitblt copies the pixels directly and is left out while skipping. Everything
  // else, a recorded sp_bitblt included, runs through AdvChildOpRun.
  if (slot < 0 && kind == 2) {
    if (!AdvVmSkipping(s)) {
      gKiv.KivCopySpriteToSpriteRGB(l.lpImage->hSprite, x, y, ctx->layers[f].lpImage->hSprite, sx, sy, w, h);
    }
  } else {
    r = AdvChildOpRun(ctx, L, op);
  }
  // A failed operation shows only in this register. The command itself returns 1, so the script
  // goes on.
  if (result) AdvSetResult(s, r);
  return 1;
}

}  // namespace

int AdvCmd_sp_mix_file_to_sprite(AdvContext* ctx, const AdvArgs& args) {
  return Record(ctx, args, "sp_mix_file_to_sprite %d, %d, %d, %d, %d, %d, %d, %d, %d", 1, true);
}
int AdvCmd_sp_mix_file_to_sprite_ex(AdvContext* ctx, const AdvArgs& args) {
  // Shares its trace text with the plain command; the kind, 14 instead of 1, is what sets them
  // apart.
  return Record(ctx, args, "sp_mix_file_to_sprite %d, %d, %d, %d, %d, %d, %d, %d, %d", 14, true);
}
int AdvCmd_sp_bitblt(AdvContext* ctx, const AdvArgs& args) {
  // The one command here whose sixth argument is a source layer, so Record checks it as a layer
  // and needs a picture there.
  return Record(ctx, args, "sp_bitblt %d, %d, %d, %d, %d, %d, %d, %d, %d", 2, false);
}
int AdvCmd_sp_bitblt_file(AdvContext* ctx, const AdvArgs& args) {
  // Takes a file but, like kind 2, writes no result register.
  return Record(ctx, args, "sp_bitblt_file %d, %d, %d, %d, %d, %d, %d, %d, %d", 3, true);
}
int AdvCmd_sp_set_mask(AdvContext* ctx, const AdvArgs& args) {
  return Record(ctx, args, "sp_set_mask %d, %d, %d, %d, %d, %d, %d, %d, %d", 4, true);
}
int AdvCmd_sp_set_mask2(AdvContext* ctx, const AdvArgs& args) {
  // Kinds 4 and 15 differ in the number stored in the record and passed on to AdvChildOpRun;
  // Record treats them alike, and both report a result to the script.
  return Record(ctx, args, "sp_set_mask2 %d, %d, %d, %d, %d, %d, %d, %d, %d", 15, true);
}
