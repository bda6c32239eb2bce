// The task tree: a pool of 512 records, two per task (the task and its child
// sentinel), walked depth first, children before their parent.
//
// A list walk stands on one record at a time; procedures may end, create or
// re-run tasks under it (KivTaskReProcess runs a nested pass). Every walk
// therefore registers its cursor, and removing a task moves any cursor that
// stands on it to the task's next sibling, so an outer walk never reads a
// zeroed record and never skips the rest of its list.
#include <cstring>

#include "kiv_memory.h"
#include "platform/log.h"
#include "task.h"

struct KivTask {
  void* data;
  int32_t size;
  KivTaskProc proc;
  KivTaskProc endProc;
  int32_t message;
  const char* name;
  int32_t mode;
  uint8_t state;
  KivTask* next;
  KivTask* prev;
  KivTask* children;  // the child sentinel (null for the root and for sentinels)
};

namespace {

constexpr int kPoolCapacity = 512;
constexpr int kMaxWalkDepth = 256;

struct TaskSystem {
  KivTask* root = nullptr;
  KivTask* pool = nullptr;
  KivTask* current = nullptr;
  KivTask* dataTask = nullptr;
  int capacity = 0;
  int cursor = 0;
  int count = 0;
  KivTask** walks[kMaxWalkDepth] = {};
  int walkDepth = 0;
};
TaskSystem g_ts;

KivTask* Resolve(KivTask* t) { return t ? t : g_ts.current; }

KivTask* AllocRecord() {
  for (int i = 0; i < g_ts.capacity; ++i) {
    KivTask* r = &g_ts.pool[g_ts.cursor];
    if (++g_ts.cursor >= g_ts.capacity) g_ts.cursor = 0;
    if (r->state == KIV_TASK_FREE) return r;
  }
  return nullptr;
}

void LinkAfter(KivTask* at, KivTask* t) {
  t->prev = at;
  t->next = at->next;
  if (at->next) at->next->prev = t;
  at->next = t;
}

void Unlink(KivTask* t) {
  for (int i = 0; i < g_ts.walkDepth; ++i)
    if (*g_ts.walks[i] == t) *g_ts.walks[i] = t->next;
  if (t->prev) t->prev->next = t->next;
  if (t->next) t->next->prev = t->prev;
  t->prev = t->next = nullptr;
}

struct WalkGuard {
  explicit WalkGuard(KivTask** cursor) : ok(g_ts.walkDepth < kMaxWalkDepth) {
    if (ok) g_ts.walks[g_ts.walkDepth++] = cursor;
    else PLAT_ERROR("task walks nested deeper than %d", kMaxWalkDepth);
  }
  ~WalkGuard() {
    if (ok) --g_ts.walkDepth;
  }
  bool ok;
};

void DestroyChildren(KivTask* t);

// Removes an ending task: calls its end procedure (the task still reads as
// ending meanwhile, and its record stays taken, so a task created inside the
// end procedure never gets this record), then unlinks it, ends any children
// left over, frees its data and returns both records to the pool.
void Remove(KivTask* t) {
  g_ts.current = t;  // the end procedure runs as the current task
  if (t->proc) t->proc(t->data);
  Unlink(t);
  DestroyChildren(t);
  if (g_ts.dataTask == t) g_ts.dataTask = nullptr;
  if (g_ts.current == t) g_ts.current = t->prev ? t->prev : g_ts.root;
  KivMemoryFree(t->data);
  if (t->children) std::memset(t->children, 0, sizeof(KivTask));
  std::memset(t, 0, sizeof(KivTask));
  --g_ts.count;
}

void MarkOne(KivTask* t) {
  if (t->children) KivTaskMarkEnding(t->children);
  t->proc = t->endProc;
  t->state = KIV_TASK_END;
}

void EndIfEnding(KivTask* t);

// The pass over the tasks from `first` to the end of its list.
void RunFrom(KivTask* first) {
  KivTask* cur = first;
  WalkGuard guard(&cur);
  if (!guard.ok) return;
  while (cur) {
    KivTask* t = cur;
    if (t->children && t->children->next) {
      KivTaskRunList(t->children);
      if (cur != t) continue;  // removed by a nested pass
    }
    g_ts.current = t;
    if (t->state == KIV_TASK_RUN) {
      if (t->proc) t->proc(t->data);
    } else if (t->state == KIV_TASK_END) {
      Remove(t);
    }
    if (cur != t) continue;  // removed: it does not block, go on with its next
    if (t->mode & KIV_TASK_BLOCKING) {
      // Nothing behind a blocking task runs; those already ending still end.
      cur = t->next;
      while (cur) {
        KivTask* s = cur;
        EndIfEnding(s);
        if (cur == s) cur = s->next;
      }
      return;
    }
    cur = t->next;
  }
}

void EndIfEnding(KivTask* s) {
  g_ts.current = s;
  if (s->state != KIV_TASK_END) return;
  if (s->children && s->children->next) {
    KivTask* c = s->children->next;
    WalkGuard guard(&c);
    while (guard.ok && c) {
      KivTask* x = c;
      EndIfEnding(x);
      if (c == x) c = x->next;
    }
  }
  g_ts.current = s;
  Remove(s);
}

void DestroyChildren(KivTask* t) {
  if (t->children && t->children->next) KivTaskDestroyList(t->children);
}

// Ends every task from `first` to the end of its list: each runs as the
// current task, its children end first, then its end procedure runs and it is
// unlinked (Remove moves the walk's cursor past it). A child's end procedure
// may remove the task itself; the cursor has then moved on already.
void EndAll(KivTask* first) {
  KivTask* cur = first;
  WalkGuard guard(&cur);
  while (guard.ok && cur) {
    KivTask* t = cur;
    g_ts.current = t;
    t->proc = t->endProc;
    t->state = KIV_TASK_END;
    DestroyChildren(t);
    if (cur != t) continue;
    Remove(t);
  }
}

}  // namespace

// ---- internal ---------------------------------------------------------------

int KivTaskPoolCreate() {
  if (g_ts.pool) return 1;
  KivTask* root = static_cast<KivTask*>(KivMemoryAlloc(sizeof(KivTask), 1));
  KivTask* pool = static_cast<KivTask*>(KivMemoryAlloc(sizeof(KivTask) * kPoolCapacity, 1));
  if (!root || !pool) {
    KivMemoryFree(root);
    KivMemoryFree(pool);
    return 0;
  }
  std::memset(root, 0, sizeof(KivTask));
  std::memset(pool, 0, sizeof(KivTask) * kPoolCapacity);
  root->state = KIV_TASK_RUN;
  root->mode = KIV_TASK_AFTER;
  root->name = "Root";
  g_ts = TaskSystem{};
  g_ts.root = root;
  g_ts.pool = pool;
  g_ts.capacity = kPoolCapacity;
  g_ts.current = root;
  return 1;
}

void KivTaskPoolDestroy() {
  if (!g_ts.pool) return;
  if (g_ts.root->next) {
    KivTaskMarkEnding(g_ts.root);
    KivTaskRunList(g_ts.root);
    KivTaskDestroyList(g_ts.root);
  }
  // What is left was never linked into the tree (modes other than 1 and 2):
  // it never ran, so only its data block goes.
  int loose = 0;
  for (int i = 0; i < g_ts.capacity; ++i) {
    KivTask* t = &g_ts.pool[i];
    if (t->state != KIV_TASK_RUN && t->state != KIV_TASK_END) continue;
    KivMemoryFree(t->data);
    t->data = nullptr;
    ++loose;
  }
  if (loose) plat::Log(plat::LogLevel::Trace, "%d unlinked tasks released at shut-down", loose);
  KivMemoryFree(g_ts.root);
  KivMemoryFree(g_ts.pool);
  g_ts = TaskSystem{};
}

void* KivTaskFirstData() {
  return g_ts.root && g_ts.root->next ? g_ts.root->next->data : nullptr;
}

const char* KivTaskNameForTests(const KivTask* t) { return t ? t->name : nullptr; }
int32_t KivTaskModeForTests(const KivTask* t) { return t ? t->mode : 0; }
KivTask* KivTaskNextSiblingForTests(const KivTask* t) { return t ? t->next : nullptr; }

KivTask* KivTaskGetRoot() { return g_ts.root; }
KivTask* KivTaskGetCurrent() { return g_ts.current; }
int KivTaskCount() { return g_ts.count; }

void KivTaskRunList(KivTask* list) {
  if (list) RunFrom(list->next);
}

void KivTaskMarkEnding(KivTask* list) {
  if (!list) return;
  for (KivTask* t = list->next; t; t = t->next) MarkOne(t);
}

void KivTaskDestroyList(KivTask* list) {
  if (list) EndAll(list->next);
}

// ---- exports ----------------------------------------------------------------

KivTask* KivTaskCreate(KivTaskProc proc, KivTaskProc endProc, int32_t size, void** dataOut,
                       int32_t mode, KivTask* relative, const char* name) {
  if (dataOut) *dataOut = nullptr;
  if (!proc || !g_ts.pool || size < 0) return nullptr;
  KivTask* t = AllocRecord();
  if (!t) return nullptr;
  t->state = KIV_TASK_RUN;  // hold it while the sentinel is found
  KivTask* sentinel = AllocRecord();
  if (!sentinel) {
    t->state = KIV_TASK_FREE;
    return nullptr;
  }
  void* data = KivMemoryAlloc(static_cast<size_t>(size), 1);
  if (!data) {
    t->state = KIV_TASK_FREE;
    return nullptr;
  }
  std::memset(t, 0, sizeof(KivTask));
  std::memset(sentinel, 0, sizeof(KivTask));
  t->data = data;
  t->size = size;
  t->proc = proc;
  t->endProc = endProc;
  t->mode = mode;
  t->name = name;
  t->state = KIV_TASK_RUN;
  t->children = sentinel;
  sentinel->state = KIV_TASK_SENTINEL;
  KivTask* rel = Resolve(relative);
  if (rel && rel->state == KIV_TASK_FREE) rel = nullptr;
  switch (mode & 0xFFFF) {
    case KIV_TASK_AFTER:
      if (rel) LinkAfter(rel, t);
      break;
    case KIV_TASK_CHILD:
      // The root has no child sentinel: its list is the top-level list.
      if (rel == g_ts.root) LinkAfter(g_ts.root, t);
      else if (rel && rel->children) LinkAfter(rel->children, t);
      break;
    default:
      break;  // never linked, never runs
  }
  if (dataOut) *dataOut = data;
  ++g_ts.count;
  return t;
}

int KivTaskFree(KivTask* task) {
  KivTask* t = Resolve(task);
  if (!t || t->state == KIV_TASK_FREE || t->state == KIV_TASK_SENTINEL) return 0;
  if (t == g_ts.root) {
    KivTaskMarkEnding(g_ts.root);
    return 1;
  }
  MarkOne(t);
  return 1;
}

KivTaskProc KivTaskChangeNext(KivTaskProc proc) {
  if (g_ts.current && g_ts.current != g_ts.root) g_ts.current->proc = proc;
  return proc;
}

int KivTaskChangeNextImm(KivTaskProc proc) {
  KivTask* t = g_ts.current;
  if (!t || t == g_ts.root) return 0;
  t->proc = proc;
  return proc ? proc(t->data) : 0;
}

int KivTaskGetState(KivTask* task) {
  KivTask* t = Resolve(task);
  if (!t || t->state == KIV_TASK_FREE) return 0;
  if (t->state != KIV_TASK_SENTINEL && t->proc == t->endProc) return KIV_TASK_END;
  return t->state;
}

int KivTaskChangeState(KivTask* task, int state) {
  KivTask* t = Resolve(task);
  if (t) t->state = static_cast<uint8_t>(state);
  return state;
}

int KivTaskGetMessage(KivTask* task) {
  KivTask* t = Resolve(task);
  if (!t) return 0;
  int m = t->message;
  t->message = 0;
  return m;
}

int KivTaskSetMessage(KivTask* task, int message) {
  KivTask* t = Resolve(task);
  if (t) t->message = message;
  return message;
}

void* KivTaskGetTaskData(KivTask* task) {
  if (!task) return g_ts.dataTask ? g_ts.dataTask->data : nullptr;
  return task->state == KIV_TASK_FREE ? nullptr : task->data;
}

KivTask* KivTaskSetTaskData(KivTask* task) {
  KivTask* t = Resolve(task);
  g_ts.dataTask = t == g_ts.root ? nullptr : t;
  return g_ts.dataTask;
}

void KivTaskReset(void) {
  if (!g_ts.root || !g_ts.root->next) return;
  KivTask* first = g_ts.root->next;
  for (KivTask* t = first->next; t; t = t->next) MarkOne(t);
  KivTask* saved = g_ts.current;
  RunFrom(first->next);
  // Whatever a blocking task or a nested pass left behind goes now.
  EndAll(first->next);
  g_ts.current = saved && saved->state != KIV_TASK_FREE ? saved : g_ts.root;
}

void KivTaskReProcess(KivTask* task) {
  KivTask* t = Resolve(task);
  if (!t || t == g_ts.root || t->state == KIV_TASK_FREE || t->state == KIV_TASK_SENTINEL) return;
  KivTask* saved = g_ts.current;
  RunFrom(t);
  g_ts.current = saved && saved->state != KIV_TASK_FREE ? saved : g_ts.root;
}
