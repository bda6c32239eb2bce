// The render list, the render lock and the frame draw.
#include <chrono>
#include <new>
#include <vector>

#include "kiv_core.h"
#include "kiv/runtime/box.h"
#include "kiv/runtime/core_internal.h"
#include "kiv_memory.h"
#include "kiv_thread.h"
#include "render_internal.h"
#include "effect_internal.h"
#include "gpu_frame.h"
#include "soft_internal.h"
#include "sprite_internal.h"

namespace {

thread_local uint32_t t_lastError = 0;

std::recursive_mutex g_iteration;
std::atomic<KivRenderList*> g_active{nullptr};

// The lists this thread entered with KivRenderLockEnter, innermost last: Leave
// releases the list its own Enter took, whatever is active by then.
thread_local std::vector<KivRenderList*> t_entered;

std::mutex g_targetMutex;
std::vector<KivSprite*> g_targets;

void LinkAfter(KivRenderNode* at, KivRenderNode* n) {
  n->prev = at;
  n->next = at->next;
  if (at->next) at->next->prev = n;
  at->next = n;
}

void Unlink(KivRenderNode* n) {
  n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
}

void FreeNode(KivRenderNode* n) { KivMemoryFree(n); }

// A new unlinked node for the list; null (last error set) without a list or memory.
KivRenderNode* NewNode(KivRenderList* list, void* data, KivRenderCallback cb, int32_t priority) {
  auto* n = list ? static_cast<KivRenderNode*>(KivMemoryAlloc(sizeof(KivRenderNode), 0)) : nullptr;
  if (!n) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  n->data = data;
  n->callback = cb;
  n->priority = priority;
  n->next = n->prev = nullptr;
  return n;
}

void Enter(KivRenderList* l) {
  l->lock.lock();
  if (l->depth++ == 0) l->owner.store(std::this_thread::get_id());
}

void Leave(KivRenderList* l) {
  if (--l->depth == 0) l->owner.store(std::thread::id{});
  l->lock.unlock();
}

// Calls every node's callback first to last; a 0 result unlinks and frees the
// node and the walk goes on with the node that followed it. Caller holds the
// iteration lock.
// soft: the software back end drawing a frame whose clear may still be owed;
// only sprite draws may settle it themselves.
void WalkList(KivRenderList* l, void* renderer, KivSoftDevice* soft = nullptr) {
  KivRenderNode* n = l->head.next;
  while (n) {
    KivRenderNode* next = n->next;
    if (soft && n->callback != &KivSpriteDraw) KivSoftFrameSettle(soft);
    if (n->callback(renderer, n->data) == 0) {
      // The callback may have changed the list; re-read the follower.
      next = n->next;
      Unlink(n);
      FreeNode(n);
    }
    n = next;
  }
}

}  // namespace

uint32_t KivGetLastError(void) { return t_lastError; }
void KivSetLastError(uint32_t code) { t_lastError = code; }

std::recursive_mutex& KivRenderIterationLock() { return g_iteration; }

KivRenderList* KivRenderInit(void) {
  void* mem = KivMemoryAlloc(sizeof(KivRenderList), KIV_MEM_ZERO);
  if (!mem) return nullptr;
  return new (mem) KivRenderList();
}

void KivRenderUninit(KivRenderList* list) {
  if (!list) return;
  {
    std::lock_guard<std::recursive_mutex> g(g_iteration);
    KivRenderNode* n = list->head.next;
    while (n) {
      KivRenderNode* next = n->next;
      // A sprite still in the list forgets its node (released later on its own).
      if (KivSpriteNodeIs(n)) static_cast<KivSprite*>(n->data)->node = nullptr;
      FreeNode(n);
      n = next;
    }
    list->head.next = nullptr;
  }
  // The program may free its list while this thread still holds its render
  // lock (the game thread keeps it through the end function): give those
  // holds back first, so that no later leave touches the freed list.
  for (auto it = t_entered.begin(); it != t_entered.end();) {
    if (*it == list) {
      Leave(list);
      it = t_entered.erase(it);
    } else {
      ++it;
    }
  }
  KivRenderList* expected = list;
  if (g_active.compare_exchange_strong(expected, nullptr)) KivCoreSetRender(nullptr);
  list->~KivRenderList();
  KivMemoryFree(list);
}

int KivRenderSetActive(KivRenderList* list) {
  g_active.store(list);
  KivCoreSetRender(list);
  return 1;
}

KivRenderList* KivRenderGetActive(void) { return g_active.load(); }

KivRenderNode* KivRenderInsert(KivRenderList* list, void* data, KivRenderCallback callback, int32_t priority) {
  KivRenderNode* n = NewNode(list, data, callback, priority);
  if (!n) return nullptr;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  KivRenderNode* at = &list->head;
  while (at->next && at->next->priority >= priority) at = at->next;
  LinkAfter(at, n);
  return n;
}

KivRenderNode* KivRenderInsertNext(KivRenderList* list, void* data, KivRenderCallback callback, int32_t priority,
                                   void* before) {
  KivRenderNode* n = NewNode(list, data, callback, priority);
  if (!n) return nullptr;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  KivRenderNode* at = &list->head;
  while (at->next && at->next->data != before) at = at->next;
  LinkAfter(at, n);
  return n;
}

void KivRenderReposition(KivRenderNode* node, int32_t priority) {
  if (!node || node->priority == priority) return;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  KivRenderNode* prev = node->prev;
  KivRenderNode* next = node->next;
  Unlink(node);
  const int32_t old = node->priority;
  node->priority = priority;
  if (priority < old) {
    // Towards the end: past every node of priority >= the new one.
    KivRenderNode* at = prev;
    KivRenderNode* n = next;
    while (n && n->priority >= priority) {
      at = n;
      n = n->next;
    }
    LinkAfter(at, node);
  } else {
    // Towards the front: back over every node of priority <= the new one; the
    // head has no prev and stops the walk.
    KivRenderNode* at = prev;
    while (at->prev && at->priority <= priority) at = at->prev;
    LinkAfter(at, node);
  }
}

int KivRenderRemove(KivRenderList* list, void* data) {
  if (!list) return 0;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  for (KivRenderNode* n = list->head.next; n; n = n->next) {
    if (n->data == data) {
      Unlink(n);
      FreeNode(n);
      return 1;
    }
  }
  return 0;
}

void KivRenderUnlinkNode(KivRenderNode* node) {
  if (!node) return;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  Unlink(node);
  FreeNode(node);
}

int KivRenderRemoveLocked(KivRenderList* list, void* data) { return KivRenderRemove(list, data); }

void KivRenderForEach(KivRenderList* list, void (*fn)(KivRenderNode*, void*), void* ctx) {
  if (!list) return;
  std::lock_guard<std::recursive_mutex> g(g_iteration);
  for (KivRenderNode* n = list->head.next; n; n = n->next) fn(n, ctx);
}

int KivRenderLockEnter(void) {
  KivRenderList* l = g_active.load();
  if (!l) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  Enter(l);
  t_entered.push_back(l);
  l->state.store(1);
  return 1;
}

int KivRenderLockLeave(void) {
  KivRenderList* l = g_active.load();
  if (!l && t_entered.empty()) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!t_entered.empty()) {
    KivRenderList* mine = t_entered.back();
    t_entered.pop_back();
    mine->state.store(0);
    if (mine->owner.load() == std::this_thread::get_id()) Leave(mine);
  } else {
    l->state.store(0);  // nothing entered by this thread: the state word only
  }
  return 1;
}

int KivRenderLockIsBusy(void) {
  KivRenderList* l = g_active.load();
  if (!l) return 1;
  return l->owner.load() == std::thread::id{} ? 0 : 1;
}

int KivRenderLockWait(void) {
  KivRenderList* l = g_active.load();
  if (!l) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  while (l->state.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

int KivRenderMainLock(int32_t state) {
  KivRenderList* l = g_active.load();
  if (!l) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  l->state.store(state);
  return 1;
}

int KivRenderLock(void) { return KivRenderMainLock(1); }
int KivRenderUnlock(void) { return KivRenderMainLock(0); }

int32_t KivRenderGetState(void) {
  KivRenderList* l = g_active.load();
  return l ? l->state.load() : -1;
}

bool KivRenderLockHeldByMe() {
  KivRenderList* l = g_active.load();
  return l && l->owner.load() == std::this_thread::get_id();
}

KivWorkOutsideRenderLock::KivWorkOutsideRenderLock() {
  if (KivIsWorkThreadId() && KivRenderLockHeldByMe()) left = KivRenderLockLeave() != 0;
}
KivWorkOutsideRenderLock::~KivWorkOutsideRenderLock() {
  if (left) KivRenderLockEnter();
}

// Whether each KivRenderTaskLockEnter of this thread took the lock.
thread_local std::vector<bool> t_taskEntered;

void KivRenderTaskLockEnter() { t_taskEntered.push_back(g_active.load() && KivRenderLockEnter()); }

void KivRenderTaskLockLeave() {
  if (t_taskEntered.empty()) return;
  const bool took = t_taskEntered.back();
  t_taskEntered.pop_back();
  if (took) KivRenderLockLeave();
}

int KivRenderFrame() {
  if (IsMovie()) return 1;
  KivRenderList* l = g_active.load();
  if (!l) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // One try: a list held by any thread (this one included) skips the frame.
  if (l->owner.load() != std::thread::id{} || !l->lock.try_lock()) return 0;
  l->depth = 1;
  l->owner.store(std::this_thread::get_id());
  t_entered.push_back(l);
  l->state.store(1);
  int result = 1;
  KivSoftDevice* dev = KivSoftDeviceGet();
  if (KivD3DDevice* gpu = KivGpuActive()) {
    // The hardware back end (the software one stays as its fallback).
    if (KivGpuFrameBegin(gpu)) {
      {
        std::lock_guard<std::recursive_mutex> g(g_iteration);
        WalkList(l, gpu);
      }
      KivEffectFrame(nullptr, gpu);
      KivBoxDraw(gpu);
      if (!KivGpuFrameEnd(gpu)) result = 0;
    } else {
      result = 0;
    }
  } else if (dev && !KivSoftPresentFailed(dev)) {
    KivSoftFrameBeginDeferred(dev);
    {
      // The kept draws read their sprites' pixels and drawing flags: they are made (or dropped,
      // for a frame that repeats the last) before the iteration lock goes, so a sprite released
      // on another thread (under that lock) waits for them and is never read after its release.
      std::lock_guard<std::recursive_mutex> g(g_iteration);
      WalkList(l, dev, dev);
      KivSoftFrameFinish(dev);
    }
    KivEffectFrame(dev, nullptr);
    KivBoxDraw(dev);
    KivSoftPresent(dev);
  } else if (dev) {
    result = 0;
  }
  KivRenderLockLeave();
  return result;
}

int KivTargetRenderListAdd(KivSprite* sprite) {
  std::lock_guard<std::mutex> g(g_targetMutex);
  g_targets.push_back(sprite);
  return 1;
}

int KivTargetRenderListClear(void) {
  KivTargetRenderListReset();
  return 1;
}

void KivTargetRenderListReset() {
  std::lock_guard<std::mutex> g(g_targetMutex);
  g_targets.clear();
}

int KivTargetRenderListDraw(void) {
  if (IsMovie()) return 1;
  KivRenderList* l = g_active.load();
  if (!l) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  KivSoftDevice* dev = KivSoftDeviceGet();
  KivD3DDevice* gpu = KivGpuActive();
  if (!dev && !gpu) return 1;
  void* renderer = gpu ? static_cast<void*>(gpu) : static_cast<void*>(dev);
  std::vector<KivSprite*> targets;
  {
    std::lock_guard<std::mutex> g(g_targetMutex);
    targets = g_targets;
  }
  if (gpu) KivD3DTargetBegin(gpu);
  else KivSoftTargetBegin(dev);
  {
    std::lock_guard<std::recursive_mutex> g(g_iteration);
    for (KivSprite* s : targets) {
      for (KivRenderNode* n = l->head.next; n; n = n->next) {
        if (n->data != s) continue;
        if (n->callback(renderer, n->data) == 0) {
          Unlink(n);
          FreeNode(n);
        }
        break;
      }
    }
  }
  if (gpu) KivD3DTargetEnd(gpu);
  else KivSoftTargetEnd(dev);
  return 1;
}
