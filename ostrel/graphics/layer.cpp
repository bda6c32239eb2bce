// Layer slots: clearing and release, the per-frame update, faces, slot positions, child-slot
// replay, text records and the hand-off of sp_load.
#include "ostrel/graphics/layer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/graphics/screen_fx.h"

namespace {

// The text records of the 128 layers: process-wide like the slots' own vectors, emptied when a
// slot is cleared.
std::vector<AdvLayerText> gTexts[kAdvLayerCount];

AdvScript* Script(AdvContext* ctx) { return AdvScriptOf(ctx); }

bool ValidLayer(int32_t n) { return n >= 0 && n < kAdvLayerCount; }

// Releases the outgoing sprite a slot still holds (a transition that was never started).
void DropOutgoing(AdvLayer* l, bool deferred) {
  // With deferred set, the release is left to the queue. Otherwise the queue must forget the
  // sprite first, because the pointer is dead right after the release.
  if (!l->outgoing) return;
  if (deferred) {
    AdvQueuePushSprite(0x30005, l->outgoing);
  } else {
    AdvQueueForgetSprite(l->outgoing);
    gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), l->outgoing);
  }
  l->outgoing = nullptr;
}

}  // namespace

// The common gate for layer numbers: a null context or a number outside the table gives null, and
// callers rely on that instead of checking the range themselves.
AdvLayer* AdvLayerAt(AdvContext* ctx, int32_t n) {
  if (!ctx || !ValidLayer(n)) return nullptr;
  return &ctx->layers[n];
}

// The number is folded into the table, so 130 reaches the records of layer 2. AdvLayerTextClear
// refuses such a number instead.
std::vector<AdvLayerText>& AdvLayerTexts(int n) { return gTexts[n & 127]; }

KivSprite* AdvLayerSprite(AdvContext* ctx, int32_t n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  return l && l->lpImage ? l->lpImage->hSprite : nullptr;
}

void AdvLayerTextClear(int n) {
  if (!ValidLayer(n)) return;
  std::vector<AdvLayerText>().swap(gTexts[n]);
}

// Higher layer numbers get lower values: with a base of 0, layer 0 gets 4999 and layer 127 gets
// 4872.
int32_t AdvLayerPriority(const AdvContext* ctx, int32_t n) {
  return AdvWrap(int64_t(ctx->engine.layerPriorityBase) - n + 4999);
}

void AdvLayerClear(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l) return;
  // A pending load is cancelled while the flag can still be read. The job may still be running,
  // but it will find its ticket outdated and release its own sprite.
  if (l->flags & kAdvLayerLoading) AdvLayerLoadDrop(n);
  AdvFxLayerRelease(ctx, n);
  DropOutgoing(l, false);
  // The handle first: a running transition still names the graphic's sprite as its incoming one.
  if (l->transition) gKiv.KivSpriteReleaseTransitionHandle(l->transition);
  AdvGraphicRelease(l->lpImage);
  AdvLayerTextClear(n);
  // This comes last, since it wipes the only pointers to what was released above. It also clears
  // the flags, including the loading flag that AdvLayerLoadDrop leaves set.
  std::memset(l, 0, sizeof *l);
}

void AdvLayerClearAll(AdvContext* ctx) {
  AdvHookNote("AdvLayerClearAll");
  for (int n = 0; n < kAdvLayerCount; n++) AdvLayerClear(ctx, n);
  // Every byte 0xFF makes each face's layer -1, the value for an unused face slot.
  std::memset(ctx->faces, 0xFF, sizeof ctx->faces);
}

// The deferred counterpart of AdvLayerClear: the sprites go through the queue or at the next run.
// It returns 0 only when there is no such layer.
int AdvLayerRelease(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l) return 0;
  if (l->flags & kAdvLayerLoading) {
    // Waits up to three seconds for a running load so that its picture can be released in the
    // normal way. If the flag is still set afterwards, the load is abandoned.
    AdvLayerLoadAdopt(ctx, n, 3000);
    if (l->flags & kAdvLayerLoading) AdvLayerLoadDrop(n);
  }
  if (l->transitionState == 1 && l->lpImage) {
    // The picture leaving through a transition is the one released.
    l->lpImage->hSprite = l->outgoing;
    l->outgoing = nullptr;
  }
  DropOutgoing(l, true);
  AdvGraphicReleaseDeferred(l->lpImage);
  if (l->transition) gKiv.KivSpriteReleaseTransitionHandle(l->transition);
  AdvLayerTextClear(n);
  std::memset(l, 0, sizeof *l);
  return 1;
}

// The first pass settles each layer on its own: finished loads, shake and ended transitions. The
// second pass then lets children follow, so they see their parents' state of this frame.
void AdvLayerUpdate(AdvContext* ctx) {
  AdvHookNote("AdvLayerUpdate");
  const uint32_t now = gKiv.KivtimeGetTime();
  for (int n = 0; n < kAdvLayerCount; n++) {
    AdvLayer* l = &ctx->layers[n];
    // A wait of 0 only looks, so a load still running never holds up the frame.
    if (l->flags & kAdvLayerLoading) AdvLayerLoadAdopt(ctx, n, 0);
    if (!l->lpImage) continue;
    AdvGraphic* g = l->lpImage;
    if (l->flags & kAdvLayerShake) {
      // A duration of -1 shakes without end. The unsigned difference stays right when the
      // millisecond clock wraps.
      if (l->shakeDuration == -1 || now - l->shakeStart < static_cast<uint32_t>(l->shakeDuration)) {
        // The amplitude is raised to at least 1, because r() uses it as a divisor. For a
        // non-negative draw, 10 gives offsets from -5 to 4, and 1 gives 0.
        const int32_t a = l->shakeAmplitude >= 1 ? l->shakeAmplitude : 1;
        auto r = [a]() { return gKiv.KivRandomEx() % a - (a >> 1); };
        if (l->shakeMode == 0) {
          g->frame.shake[1] = AdvAddWrap(g->frame.shake[1], r());
        } else if (l->shakeMode == 1) {
          g->frame.shake[0] = AdvAddWrap(g->frame.shake[0], r());
        } else if (l->shakeMode == 2) {
          g->frame.shake[0] = AdvAddWrap(g->frame.shake[0], r());
          g->frame.shake[1] = AdvAddWrap(g->frame.shake[1], r());
        }
        // Linked children receive a copy of the parent's shake rather than a draw of their own, so
        // the group moves as one. Only the axes of the current mode are copied.
        for (const AdvLayerChildOp& c : l->child) {
          if (!(c.w[0] & kAdvChildLink)) continue;
          AdvLayer* cl = AdvLayerAt(ctx, c.w[1]);
          if (!cl || !cl->lpImage) continue;
          if (l->shakeMode == 1 || l->shakeMode == 2) cl->lpImage->frame.shake[0] = g->frame.shake[0];
          if (l->shakeMode == 0 || l->shakeMode == 2) cl->lpImage->frame.shake[1] = g->frame.shake[1];
        }
      } else {
        l->flags &= ~kAdvLayerShake;
        l->shakeMode = l->shakeAmplitude = l->shakeDuration = 0;
        l->shakeStart = 0;
        for (const AdvLayerChildOp& c : l->child) {
          if (!(c.w[0] & kAdvChildLink)) continue;
          AdvLayer* cl = AdvLayerAt(ctx, c.w[1]);
          if (!cl) continue;
          cl->shakeMode = cl->shakeAmplitude = cl->shakeDuration = 0;
          cl->shakeStart = 0;
        }
      }
    }
    if (l->transition && gKiv.KivSpriteGetTransitionState(l->transition) == 2) {
      gKiv.KivSpriteCancelTransition(l->transition);
      // State 1 means the layer itself goes away with the transition. The sprite is detached first
      // so that AdvLayerClear does not release it together with the graphic.
      if (l->transitionState == 1) {
        l->lpImage->hSprite = nullptr;
        AdvLayerClear(ctx, n);
      }
      l->transitionState = 0;
    }
  }
  // Parents are taken in ascending order, so a child with a higher number has been composed before
  // it serves as a parent in turn.
  for (int n = 0; n < kAdvSceneLayers; n++) {
    AdvLayer* l = &ctx->layers[n];
    if (!l->lpImage || !(l->flags & kAdvLayerChildren)) continue;
    for (const AdvLayerChildOp& c : l->child) {
      if (!(c.w[0] & kAdvChildLink)) continue;
      AdvLayer* cl = AdvLayerAt(ctx, c.w[1]);
      if (cl && cl->lpImage) AdvGraphicComposeInfo(cl->lpImage, l->lpImage);
    }
  }
}

int AdvLayerIsFaceForTests(const AdvContext* ctx, int32_t n) {
  for (const AdvFaceSlot& f : ctx->faces) {
    if (f.layer != -1 && f.layer == n) return 1;
  }
  return 0;
}

void AdvFaceShowAll(AdvContext* ctx, int show) {
  for (const AdvFaceSlot& f : ctx->faces) {
    AdvLayer* l = AdvLayerAt(ctx, f.layer);
    if (!l || !l->lpImage) continue;
    // During a transition two pictures are on screen, so the outgoing one must be switched as
    // well.
    if (l->transitionState != 0 && l->outgoing) gKiv.KivSpriteViewCtrl(l->outgoing, show);
    gKiv.KivSpriteViewCtrl(l->lpImage->hSprite, show);
  }
}

void AdvChildOpSetName(AdvContext* ctx, AdvLayerChildOp* slot, uint32_t file) {
  // The name lives in the slot's words from 10 on. It stays all zero for a File.dat number, since
  // word 1 is then enough to find the file again.
  std::memset(&slot->w[10], 0, 32);
  if (!(file & ADV_ARG_STRING_VARIABLE) || file == ADV_ARG_NONE) return;
  const char* text = AdvGetVarString(Script(ctx), file & ~ADV_ARG_STRING_VARIABLE);
  char* name = reinterpret_cast<char*>(&slot->w[10]);
  // The copy stops at 31 bytes, and the last byte is set to zero because strncpy adds no
  // terminator to a longer text.
  std::strncpy(name, text, 31);
  name[31] = 0;
}

void AdvLayerSlotPos(KivSprite* sprite, int32_t slot, int32_t type, int32_t* x, int32_t* y) {
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sprite, &info);
  const int32_t w = info.imageWidth;
  const int32_t h = info.imageHeight;
  const int32_t W = AdvBoot().screenWidth;
  const int32_t H = AdvBoot().screenHeight;
  // Slots 0 to 20 put the picture's centre on steps of a twentieth of the screen width. With a
  // 1280 wide screen and a 400 wide picture, slot 10 gives 10 * 64 - 200 = 440. Slots outside the
  // range park the picture just beyond the left or right edge.
  if (AdvBoot().graphicPositionAspect) {
    if (slot < 0) {
      *x = AdvWrap(-int64_t(w));
    } else if (slot <= 20) {
      *x = AdvWrap(int64_t(slot) * (W / 20) - (w >> 1));
    } else {
      *x = W;
    }
  } else {
    // Here slots 1 to 9 step by an eighth of the width, and slot 0 is already off screen. Slot 5
    // in the same example gives 4 * 160 - 200 = 440 again.
    if (slot <= 0) {
      *x = AdvWrap(-int64_t(w));
    } else if (slot <= 9) {
      *x = AdvWrap(int64_t(slot - 1) * (W / 8) - (w >> 1));
    } else {
      *x = W;
    }
  }
  // Type 1 puts the picture's middle on the bottom edge of the screen and type 2 its lower edge.
  // For heights 720 and 1000 that gives 220 and -280. Other types align to the top.
  if (type == 1) {
    *y = AdvWrap(int64_t(H) - h / 2);
  } else if (type == 2) {
    *y = AdvWrap(int64_t(H) - h);
  } else {
    *y = 0;
  }
}

void AdvLayerSlotPosF(KivSprite* sprite, int32_t slot, int32_t type, float* x, float* y) {
  int32_t ix = 0, iy = 0;
  AdvLayerSlotPos(sprite, slot, type, &ix, &iy);
  *x = static_cast<float>(ix);
  *y = static_cast<float>(iy);
}

// The handle is made on first use and kept until the layer is cleared or released. A result of 0
// means none could be created.
int AdvLayerTransitionHandle(AdvLayer* l) {
  if (!l->transition) l->transition = gKiv.KivSpriteCreateTransitionHandle();
  return l->transition != nullptr;
}

// Having nothing to cancel counts as success. When the cancel itself fails, 0 is returned and the
// layer is left as it was.
int AdvLayerTransitionCancel(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || l->transitionState == 0) return 1;
  if (!gKiv.KivSpriteCancelTransition(l->transition)) return 0;
  if (l->transitionState == 1) {
    if (l->lpImage) l->lpImage->hSprite = nullptr;
    AdvLayerClear(ctx, n);
  }
  return 1;
}

// ---- child slots ----------------------------------------------------------------------------

namespace {

// The file of a recorded operation: the slot's name bytes for a string variable, else the
// File.dat name of word 1.
void ChildFileName(AdvContext* ctx, const AdvLayerChildOp& op, char name[32]) {
  // ADV_ARG_NONE is excluded explicitly, because it must not be taken for a string variable even
  // if it carries that bit.
  if (op.w[1] & ADV_ARG_STRING_VARIABLE && static_cast<uint32_t>(op.w[1]) != ADV_ARG_NONE) {
    std::memcpy(name, &op.w[10], 32);
  } else {
    AdvGetArgFileName(Script(ctx), name, static_cast<uint32_t>(op.w[1]), 1);
  }
}

KivSprite* TemporaryFromFile(AdvContext* ctx, const AdvLayerChildOp& op, int32_t priority) {
  char name[32];
  ChildFileName(ctx, op, name);
  // The skipping argument is false because the caller needs real pixels, which an information-only
  // sprite would not provide. The caller owns the result and must release it.
  return AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight, priority, false);
}

}  // namespace

int AdvChildOpRun(AdvContext* ctx, int n, const AdvLayerChildOp& op) {
  const int kind = op.w[0] & ~kAdvChildLink;
  if (AdvChildOpIsPixel(kind)) return AdvChildOpRunPixel(ctx, n, op);
  KivSprite* dst = AdvLayerSprite(ctx, n);
  // While the script is skipping, the other kinds handled here are passed over and reported as
  // done.
  if (kind != 8 && kind != 11 && kind != 17 && kind != 18 && AdvVmSkipping(Script(ctx))) return 1;
  const int32_t* w = op.w;
  switch (kind) {
    case 1:
    case 14: {
      KivSprite* tmp = TemporaryFromFile(ctx, op, 0);
      if (!tmp) return 0;
      const int r = kind == 1 ? gKiv.KivMixSpriteToSprite(dst, w[2], w[3], w[6], w[7], tmp, w[4], w[5])
                              : gKiv.KivMixSpriteToSpriteEx(dst, w[2], w[3], w[6], w[7], tmp, w[4], w[5]);
      gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), tmp);
      return r;
    }
    case 2: {
      if (!ValidLayer(w[1])) {
        AdvLogError(Script(ctx), SJIS("graph error : 範囲外の値を指定しています。no = %d"), w[1]);
        return 0;
      }
      return gKiv.KivCopySpriteToSpriteRGB(dst, w[2], w[3], AdvLayerSprite(ctx, w[1]), w[4], w[5], w[6], w[7]);
    }
    case 3: {
      KivSprite* tmp = TemporaryFromFile(ctx, op, 0);
      if (!tmp) return 0;
      const int r = gKiv.KivCopySpriteToSpriteRGB(dst, w[2], w[3], tmp, w[4], w[5], w[6], w[7]);
      gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), tmp);
      return r;
    }
    case 4:
    case 15: {
      // Checked before the load, so a missing target costs no file access.
      if (!dst) {
        AdvLogError(Script(ctx), "*** ERROR: layer is NULL");
        return 0;
      }
      KivSprite* tmp = TemporaryFromFile(ctx, op, 4999);
      if (!tmp) return 0;
      KivImageRecord mask{};
      int32_t mw = 0, mh = 0;
      std::vector<uint32_t> pixels;
      if (const uint32_t* p = gKiv.KivSpriteLock(tmp, &mw, &mh)) {
        // The pixels are copied out so that the temporary sprite can be unlocked and released
        // before the mask is applied. The mask record only points into this vector, which
        // therefore has to outlive the call.
        pixels.assign(p, p + size_t(mw > 0 ? mw : 0) * size_t(mh > 0 ? mh : 0));
        gKiv.KivSpriteUnlock(tmp);
      }
      gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), tmp);
      mask.width = mw;
      mask.height = mh;
      mask.pixels = pixels.data();
      return kind == 4 ? gKiv.KivSpriteMaskAlpha(dst, w[2], w[3], w[6], w[7], &mask, w[4], w[5])
                       : gKiv.KivSpriteMaskAlpha2(dst, w[2], w[3], w[6], w[7], &mask, w[4], w[5]);
    }
    case 23: {
      // Alpha cleaning: pixels whose alpha is at most word 2 become fully transparent.
      KivSprite* sp = AdvLayerSprite(ctx, w[1]);
      int32_t pw = 0, ph = 0;
      uint32_t* p = sp ? gKiv.KivSpriteLock(sp, &pw, &ph) : nullptr;
      if (!p) return 0;
      // Compared as a whole word: alpha <= t is alpha << 24 < (t + 1) << 24 for t in 0-254.
      const int32_t t = w[2];
      const size_t count = size_t(pw > 0 ? pw : 0) * size_t(ph > 0 ? ph : 0);
      // This needs its own branch: 255 + 1 shifted left by 24 would leave 32 bits and give a limit
      // of 0, clearing nothing. A negative threshold changes no pixel.
      if (t >= 255) {
        for (size_t k = 0; k < count; k++) p[k] &= 0x00FFFFFFu;
      } else if (t >= 0) {
        // For t = 15 the limit is 0x10000000: 0x0FFFFFFF loses its alpha, while 0x10000000 is
        // kept.
        const uint32_t limit = uint32_t(t + 1) << 24;
        for (size_t k = 0; k < count; k++) p[k] = p[k] < limit ? p[k] & 0x00FFFFFFu : p[k];
      }
      gKiv.KivSpriteUnlock(sp);
      return 1;
    }
    default:
      // The pixel operations of the other kinds arrive with their commands.
      return 1;
  }
}

void AdvChildOpReplayAll(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l) return;
  for (const AdvLayerChildOp& op : l->child) {
    const int kind = op.w[0] & ~kAdvChildLink;
    // A render-list source in the first slot starts a fresh target list.
    if (kind == 17 && &op == &l->child[0]) gKiv.KivTargetRenderListClear();
    // Operations run in slot order, each on the result of the one before. Kind 0, an empty slot or
    // a bare link, is skipped, and a failed operation does not stop the rest.
    if (kind >= 1 && kind <= 23) AdvChildOpRun(ctx, n, op);
  }
}

void AdvLayerTextRedraw(AdvContext* ctx, int n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  for (const AdvLayerText& t : gTexts[n & 127]) {
    if (!l || !l->lpImage || !l->lpImage->hSprite) {
      AdvLogError(Script(ctx), "error hSprite or lpImage = nullptr");
      continue;
    }
    // The font settings are shared, so they are saved here and put back after each record. Text
    // drawn elsewhere keeps its own look.
    const uint16_t type = gKiv.KivFontGetType();
    const uint16_t effect = gKiv.KivFontGetEffect();
    const uint16_t size = gKiv.KivFontGetFontSize();
    uint32_t text = 0, edge = 0;
    gKiv.KivFontGetColor(&text, &edge);
    gKiv.KivFontSetType(t.fontType);
    gKiv.KivFontSetEffect(t.fontEffect);
    gKiv.KivFontSetFontSize(t.fontSize);
    gKiv.KivFontSetColor(static_cast<uint32_t>(t.textColour), static_cast<uint32_t>(t.edgeColour));
    gKiv.KivSpriteCreateTextEx(l->lpImage->hSprite, t.text.c_str(), t.x, t.y, 0xFFFFFFFFu);
    gKiv.KivFontSetType(type);
    gKiv.KivFontSetEffect(effect);
    gKiv.KivFontSetFontSize(size);
    gKiv.KivFontSetColor(text, edge);
  }
}

// ---- sp_load hand-off -----------------------------------------------------------------------

namespace {

enum LoadStatus { kLoadNone = 0, kLoadRunning = 1, kLoadDone = 2 };

// One record per layer, shared by the game thread and the job: the job publishes its sprite (or
// null for a failed load) under the lock; a ticket tells it whether the layer still wants it.
struct LoadHandoff {
  // Goes up with every start and every drop. A job whose number no longer matches has lost its
  // claim to the slot.
  uint64_t ticket = 0;
  int status = kLoadNone;
  // Owned by the slot while the status is kLoadDone, until it is adopted, dropped or replaced by a
  // new start.
  KivSprite* sprite = nullptr;
};

struct LoadJob {
  uint64_t ticket;
  AdvLayerLoadRequest req;
};

struct LoadShared {
  std::mutex m;
  std::condition_variable cv;
  LoadHandoff slots[kAdvLayerCount];
  int running = 0;  // jobs not finished
  AdvLayerLoadRequest pending[kAdvLayerCount];  // what the game thread adopts with (its own copy)
};
// Process-wide: the hand-off between the load jobs on the worker threads and the game thread,
// guarded by its mutex; it holds no game state once the loads are idle.
LoadShared gLoad;

void RunLoadJob(void* arg) {
  auto* job = static_cast<LoadJob*>(arg);
  const AdvLayerLoadRequest& q = job->req;
  // The picture is made outside the mutex, so the game thread can go on checking and dropping
  // loads meanwhile.
  KivSprite* sprite = AdvSpriteCreateFromName(q.name, q.width, q.height, q.priority, q.skipping);
  bool drop = false;
  {
    std::lock_guard<std::mutex> g(gLoad.m);
    LoadHandoff& h = gLoad.slots[q.layer];
    if (h.ticket == job->ticket && h.status == kLoadRunning) {
      h.sprite = sprite;
      h.status = kLoadDone;
    } else {
      drop = true;  // the layer was cleared meanwhile: the sprite is nobody's
    }
  }
  if (drop && sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sprite);
  {
    std::lock_guard<std::mutex> g(gLoad.m);
    // Counted down only after an unwanted sprite has been released, so that an idle result from
    // AdvLayerLoadIdle covers that release too. The notification then wakes both that function and
    // a waiting AdvLayerLoadAdopt.
    gLoad.running--;
  }
  gLoad.cv.notify_all();
  delete job;
}

// Places an adopted sprite as the job of the described form did, on the game thread.
void Adopt(AdvContext* ctx, int n, KivSprite* sprite, const AdvLayerLoadRequest& q) {
  AdvLayer* l = &ctx->layers[n];
  l->flags &= ~kAdvLayerLoading;
  AdvGraphic* g = l->lpImage;
  // Without a graphic nobody would own the sprite, so it is released here.
  if (!g) {
    if (sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sprite);
    return;
  }
  // A failed load leaves the layer empty: the graphic prepared for it is given back.
  if (!sprite) {
    AdvGraphicRelease(g);
    l->lpImage = nullptr;
    return;
  }
  g->hSprite = sprite;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sprite, &info);
  const AdvGraphicPreset& p = q.preset;
  // The preset's move is added to the position the sprite came with. The integer and float
  // channels are filled side by side, and only the integer ones lose the fraction.
  g->base.pos[0] = AdvAddWrap(AdvTruncSat(info.posX), p.moveX);
  g->base.pos[1] = AdvAddWrap(AdvTruncSat(info.posY), p.moveY);
  g->base.fpos[0] = info.posX + static_cast<float>(p.moveX);
  g->base.fpos[1] = info.posY + static_cast<float>(p.moveY);
  g->base.rot[0] = AdvTruncSat(info.rotX);
  g->base.rot[1] = AdvTruncSat(info.rotY);
  g->base.rot[2] = AdvTruncSat(info.rotZ);
  g->base.frot[0] = info.rotX;
  g->base.frot[1] = info.rotY;
  g->base.frot[2] = info.rotZ;
  // Scale and colour from the preset win over the sprite's own when their flags are set. A preset
  // scale of 150 becomes 1.5 on both axes.
  if (p.flags & kAdvPresetScale) {
    g->base.scale[0] = g->base.scale[1] = static_cast<float>(p.scale / 100.0);
  } else {
    g->base.scale[0] = info.scaleX;
    g->base.scale[1] = info.scaleY;
  }
  g->base.colour = (p.flags & kAdvPresetColour) ? p.colour : info.colour;
  // The name itself is kept, since the string variable may hold another text later.
  if (q.file & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, q.name, 32);
  AdvGraphicApplyPreset(g, &p, 0xFFFFFFFFu);
  g->lFileNo = q.file;
}

}  // namespace

void AdvLayerLoadStart(AdvContext* ctx, const AdvLayerLoadRequest& req, bool sync) {
  AdvLayer* l = AdvLayerAt(ctx, req.layer);
  if (!l) return;
  l->flags |= kAdvLayerLoading;
  auto* job = new LoadJob{0, req};
  {
    std::lock_guard<std::mutex> g(gLoad.m);
    LoadHandoff& h = gLoad.slots[req.layer];
    // An earlier result that was never adopted would be lost when the slot is overwritten. A job
    // still running needs no care here, as the new ticket disowns it.
    if (h.status == kLoadDone && h.sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), h.sprite);
    h.ticket++;
    h.status = kLoadRunning;
    h.sprite = nullptr;
    job->ticket = h.ticket;
    gLoad.pending[req.layer] = req;
    // Counted before the job is handed over; otherwise AdvLayerLoadIdle could report idle with a
    // job about to start.
    gLoad.running++;
  }
  // A job the work thread does not take runs here and now; so does one asked for on the work thread
  // itself (a worker-mode script), which would otherwise wait behind the script for ever.
  if (sync || gKiv.KivIsWorkThreadId() || !gKiv.KivAttachWorkProcess(RunLoadJob, job)) {
    // RunLoadJob deletes the job, so only req may be used afterwards. The result is already
    // published, and a wait of 0 is enough to adopt it.
    RunLoadJob(job);
    AdvLayerLoadAdopt(ctx, req.layer, 0);
  }
}

// Returns the milliseconds spent, or 0 when the layer is not loading. It does not report success;
// callers look at the loading flag for that.
uint32_t AdvLayerLoadAdopt(AdvContext* ctx, int n, uint32_t waitMs) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || !(l->flags & kAdvLayerLoading)) return 0;
  const auto start = std::chrono::steady_clock::now();
  KivSprite* sprite = nullptr;
  AdvLayerLoadRequest q{};
  {
    std::unique_lock<std::mutex> g(gLoad.m);
    LoadHandoff& h = gLoad.slots[n];
    if (h.status == kLoadRunning && waitMs > 0) {
      // The wait gives up the mutex, which the job needs in order to publish its sprite.
      gLoad.cv.wait_for(g, std::chrono::milliseconds(waitMs), [&h] { return h.status != kLoadRunning; });
    }
    if (h.status != kLoadDone) {
      // With no load on record nothing will ever arrive, so the flag is cleared. A load still
      // running keeps it, and a later call tries again.
      if (h.status == kLoadNone) l->flags &= ~kAdvLayerLoading;
      return static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    // Ownership moves out of the slot under the lock. Adopt then runs without it, so sprite calls
    // do not hold up other jobs.
    sprite = h.sprite;
    h.sprite = nullptr;
    h.status = kLoadNone;
    q = gLoad.pending[n];
  }
  Adopt(ctx, n, sprite, q);
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void AdvLayerLoadDrop(int n) {
  if (!ValidLayer(n)) return;
  KivSprite* done = nullptr;
  {
    std::lock_guard<std::mutex> g(gLoad.m);
    LoadHandoff& h = gLoad.slots[n];
    if (h.status == kLoadDone) done = h.sprite;
    h.ticket++;  // a job still running releases its own sprite
    h.status = kLoadNone;
    h.sprite = nullptr;
  }
  if (done) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), done);
}

// Returns false when jobs are still running after waitMs. It counts jobs only: a finished sprite
// may still be waiting in its slot to be adopted.
bool AdvLayerLoadIdle(uint32_t waitMs) {
  std::unique_lock<std::mutex> g(gLoad.m);
  return gLoad.cv.wait_for(g, std::chrono::milliseconds(waitMs), [] { return gLoad.running == 0; });
}
