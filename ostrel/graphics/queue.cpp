// The display queue, its executor and the run commands (group 0x16).
#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/buttons.h"

#include <cstring>

#include "ostrel/engine/context.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"

namespace {

// Process-wide like the queue's owner list: set by run_no_wait and the engine's immediate runs,
// cleared at the end of every queue run (a game reset does not touch it).
int gForce = 0;

// Returns null when there is no task data. Callers treat that as an absent queue. They also pass
// or test ADV_TAG_QUEUE, since the list is addressed by tag.
KivListNode* EngineList() {
  AdvTaskData* td = AdvGetTaskData();
  return td ? td->context.engine.engineList : nullptr;
}

// The layer is looked up when the queue runs, not when the entry was pushed. If its image has gone
// in the meantime, the entry only logs and dumps a message.
void ShowLayer(AdvContext* ctx, int32_t n, int visible) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || !l->lpImage) {
    AdvScript* s = AdvScriptOf(ctx);
    AdvLogError(s, SJIS("run error : 既に消されたレイヤーを表示しようとしています。drawlayer = %d"), n);
    AdvDumpMessage(ctx);
    return;
  }
  gKiv.KivSpriteViewCtrl(l->lpImage->hSprite, visible);
  AdvAnimStart(l->lpImage->dwAnimeNo);
}

// Code 0x30032 also makes the layer visible, while 0x3000D only starts the transition. A layer
// with transitionState 0 is skipped silently, but a missing image is logged and still reaches the
// clearing at the end.
void StartLayerTransition(AdvContext* ctx, uint32_t code, int32_t n) {
  AdvLayer* l = AdvLayerAt(ctx, n);
  if (!l || l->transitionState == 0) return;
  if (l->lpImage) {
    if (code == 0x30032) {
      gKiv.KivSpriteViewCtrl(l->lpImage->hSprite, 1);
      AdvAnimStart(l->lpImage->dwAnimeNo);
    }
    int32_t t = l->transitionTime;
    // Only a forced run keeps the layer's own time. With transitionTime 500, a plain run passes 0
    // and stores 0 in the layer, and a forced run passes 500.
    if (!gForce) {
      t = 0;
      l->transitionTime = 0;
    }
    gKiv.KivSpriteSetTransition(gKiv.KivRenderGetActive(), l->incoming, l->outgoing, l->transitionKind,
                                gKiv.KivtimeGetTime(), static_cast<uint32_t>(t), l->transition);
  } else {
    AdvScript* s = AdvScriptOf(ctx);
    AdvLogError(s, SJIS("run error : 既に消されたレイヤーを表示しようとしています。tran layer = %d"), n);
    AdvDumpMessage(ctx);
  }
  l->runWait = 0;
  // The pointers are dropped here, not released, so a second entry for the same layer cannot hand
  // the old pair over again.
  l->incoming = nullptr;
  l->outgoing = nullptr;
}

// Layer codes carry a layer number in a[0] and use the layer as it is now. Sprite codes carry a
// handle and do nothing when it is null, which is how AdvQueueForgetSprite cancels them.
void Execute(AdvContext* ctx, KivRenderList* list, const AdvQueueEntry& e) {
  switch (e.code) {
    case 0x30002: case 0x30003: case 0x30016: case 0x3002B: case 0xA0005:
    case 0xA0006: case 0xA000D: case 0xA000E: case 0xA0010: case 0xB0001:
      ShowLayer(ctx, e.a[0], 1);
      break;
    case 0x30014:
      // The window's visibility is read at run time, so a change made after the push still counts.
      ShowLayer(ctx, e.a[0], ctx->textWindow.visible);
      break;
    case 0x30005: case 0x3000B: case 0x30017: case 0xB0002:
      if (e.sprite) gKiv.KivSpriteRelease(list, e.sprite);
      break;
    case 0x30006: case 0x30025:
      if (e.sprite) gKiv.KivSpriteSetColor(e.sprite, static_cast<uint32_t>(e.a[1]));
      break;
    case 0x3002E: case 0x3002F:
      if (e.sprite) gKiv.KivSpriteViewCtrl(e.sprite, e.a[1]);
      break;
    case 0x3000D: case 0x30032:
      StartLayerTransition(ctx, e.code, e.a[0]);
      break;
    case 0xB0006:
      if (e.sprite) gKiv.KivMSpritePlay(e.sprite, e.a[1]);
      break;
    case 0xB0007:
      if (e.sprite) gKiv.KivMSpriteStop(e.sprite);
      break;
    case 0xF0000001:
      AdvAnimStart(static_cast<uint32_t>(e.a[0]));
      break;
    default:
      // Button entries (0x80003-0x8000D) are the interface's; other codes do nothing.
      AdvButtonQueueRun(ctx, e);
      break;
  }
}

}  // namespace

// The queue owns a heap copy, so the caller may pass a local entry. The copy is freed by
// AdvDisplayQueueRun or AdvDisplayQueueDiscard once popped.
int AdvQueuePush(const AdvQueueEntry& entry) {
  KivListNode* list = EngineList();
  auto* block = list ? static_cast<AdvQueueEntry*>(gKiv.KivMemoryAlloc(sizeof(AdvQueueEntry), KIV_MEM_ZERO))
                     : nullptr;
  if (!block) {
    gKiv.KivErrorLogPrintf(SJIS("メモリ不足発生 : code[0x%08X]"), entry.code);
    return 0;
  }
  *block = entry;
  // A failed push leaves the block with no owner, so it must be freed before returning.
  if (!gKiv.KivListPushLast(list, reinterpret_cast<uintptr_t>(block), ADV_TAG_QUEUE)) {
    gKiv.KivMemoryFree(block);
    gKiv.KivErrorLogPrintf(SJIS("メモリ不足発生 : code[0x%08X]"), entry.code);
    return 0;
  }
  return 1;
}

int AdvQueuePushLayer(uint32_t code, int32_t a1, int32_t a2) {
  AdvQueueEntry e{};
  e.code = code;
  e.a[0] = a1;
  e.a[1] = a2;
  return AdvQueuePush(e);
}

// The second word goes to a[1], where Execute reads it for the sprite codes; a[0] stays 0.
int AdvQueuePushSprite(uint32_t code, KivSprite* sprite, int32_t a2) {
  AdvQueueEntry e{};
  e.code = code;
  e.sprite = sprite;
  e.a[1] = a2;
  return AdvQueuePush(e);
}

// Entries stay queued with a null sprite, so the order and count of the queue do not change. Call
// it whenever a sprite that may be queued is released directly.
void AdvQueueForgetSprite(KivSprite* sprite) {
  KivListNode* list = EngineList();
  if (!list || !sprite) return;
  for (KivListNode* n = list->next; n; n = n->next) {
    auto* e = reinterpret_cast<AdvQueueEntry*>(n->data);
    // The tag is tested before the entry is used, because data under another tag need not be an
    // AdvQueueEntry.
    if (n->id == ADV_TAG_QUEUE && e && e->sprite == sprite) e->sprite = nullptr;
  }
}

int AdvQueueCountForTests() {
  KivListNode* list = EngineList();
  return list ? gKiv.KivListGetDataCount(list, ADV_TAG_QUEUE) : 0;
}

// Each entry is popped before it is executed and freed afterwards, until none is left. A null
// context executes nothing but still clears gForce.
void AdvDisplayQueueRun(AdvContext* ctx) {
  AdvHookNote("AdvDisplayQueueRun");
  KivListNode* list = ctx ? ctx->engine.engineList : nullptr;
  KivRenderList* render = gKiv.KivRenderGetActive();
  while (list) {
    auto* e = reinterpret_cast<AdvQueueEntry*>(gKiv.KivListPop(list, ADV_TAG_QUEUE));
    if (!e) break;
    Execute(ctx, render, *e);
    gKiv.KivMemoryFree(e);
  }
  if (ctx) ctx->textWindow.autoOnce = 0;
  gForce = 0;
}

// Only the four release codes hand a sprite over to the queue. The sprites of other entries are
// left alone, and gForce is not changed.
void AdvDisplayQueueDiscard(AdvContext* ctx) {
  KivListNode* list = ctx ? ctx->engine.engineList : nullptr;
  while (list) {
    auto* e = reinterpret_cast<AdvQueueEntry*>(gKiv.KivListPop(list, ADV_TAG_QUEUE));
    if (!e) break;
    switch (e->code) {
      case 0x30005: case 0x3000B: case 0x30017: case 0xB0002:
        if (e->sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), e->sprite);
        break;
      default:
        break;
    }
    gKiv.KivMemoryFree(e);
  }
}

void AdvDisplayQueueRunForced(AdvContext* ctx) {
  ADV_TRACE(AdvScriptOf(ctx), "force run_no_wait");
  // The flag lasts for this one run, since AdvDisplayQueueRun clears it at its end.
  gForce = 1;
  AdvDisplayQueueRun(ctx);
}


// ---- group 0x16 ------------------------------------------------------------------------------

namespace {

void StartScreenEffect(AdvContext* ctx, int32_t n, int32_t time, int32_t skippable) {
  ctx->buttons.deadTimeStart = gKiv.KivtimeGetTime();
  ctx->buttons.deadTimeLength = 100;
  gKiv.KivEffectEx(n, time, skippable, 0);
}

}  // namespace

// Outside record mode this empties the queue, starts effect n unless skipping, and yields the
// script in both cases. In record mode it only stores its arguments for AdvCmd_run_stack.
int AdvCmd_run(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  const int32_t time = args[1];
  const int32_t skippable = args[2];
  // The unsigned cast rejects negatives too: -1 becomes 4294967295, so only 0 to 100 pass.
  if (static_cast<uint32_t>(n) > 100) {
    AdvLogError(s, SJIS("run error : 範囲外の値を指定しています。no = %d"), n);
    return 0;
  }
  gKiv.KivUpdateTime();
  AdvEngineState& e = ctx->engine;
  // There is one request slot, so the last run or run_no_wait recorded wins while the queue keeps
  // growing.
  if (e.runRecordMode) {
    e.runRequest = 1;
    e.runEffect = n;
    e.runTime = time;
    e.runSkippable = skippable;
    return 1;
  }
  AdvDisplayQueueRun(ctx);
  if (AdvSkipIs(s) != 0) {
    ADV_TRACE(s, "run  skip");
  } else {
    StartScreenEffect(ctx, n, time, skippable);
    ADV_TRACE(s, "run  %d, %d", n, time);
  }
  s->vm.yield = 1;
  return 1;
}

// Unlike run, this starts no screen effect and does not yield; layer transitions keep their own
// times.
int AdvCmd_run_no_wait(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (ctx->engine.runRecordMode) {
    ctx->engine.runRequest = 2;
    return 1;
  }
  gForce = 1;
  ADV_TRACE(s, "run_no_wait");
  AdvDisplayQueueRun(ctx);
  return 1;
}

// A nonzero flag starts recording. Zero ends it and carries out the last recorded request with a
// single run of the queue.
int AdvCmd_run_stack(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t flag = args[0];
  AdvEngineState& e = ctx->engine;
  if (flag != 0) {
    e.runRecordMode = 1;
    return 1;
  }
  e.runRecordMode = 0;
  // With nothing recorded, the queued entries stay for a later run.
  if (e.runRequest == 0) return 1;
  if (e.runRequest == 2) gForce = 1;
  AdvDisplayQueueRun(ctx);
  if (e.runRequest == 1) {
    if (AdvSkipIs(s) != 0) {
      ADV_TRACE(s, "run_stack[1][skip]");
    } else {
      StartScreenEffect(ctx, e.runEffect, e.runTime, e.runSkippable);
      ADV_TRACE(s, "run_stack[1][%d][%d][%d]", e.runEffect, e.runTime, e.runSkippable);
    }
    s->vm.yield = 1;
  } else {
    ADV_TRACE(s, "run_stack[2]");
  }
  e.runRequest = 0;
  return 1;
}
