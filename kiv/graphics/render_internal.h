// The render list's records and the internals other graphics modules and the
// frame loop use (see kiv_render.h for the exported side and the lock rules).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kiv_render.h"

// A node. The list head has the same link fields, so the first node's `prev`
// is the head and unlinking never special-cases the first node.
struct KivRenderNode {
  void* data;
  KivRenderCallback callback;
  int32_t priority;
  KivRenderNode* next;
  KivRenderNode* prev;
};

struct KivRenderList {
  KivRenderNode head{};  // head.next = first node; head.prev stays null
  std::atomic<int32_t> state{0};
  std::recursive_mutex lock;  // the render lock
  std::atomic<std::thread::id> owner{};
  int depth = 0;  // recursion depth of the owner (written by the owner only)
};

// The process-wide iteration lock (recursive): every list walk and mutation.
std::recursive_mutex& KivRenderIterationLock();

// Moves the node to its place for a new priority (nothing for null or an
// unchanged priority). Takes the iteration lock. Any thread.
void KivRenderReposition(KivRenderNode* node, int32_t priority);
// Unlinks and frees the first node whose data matches. 1 found, 0 not. Takes
// the iteration lock (every mutation does).
int KivRenderRemove(KivRenderList* list, void* data);
int KivRenderRemoveLocked(KivRenderList* list, void* data);
// Unlinks and frees this node (under the iteration lock). Any thread.
void KivRenderUnlinkNode(KivRenderNode* node);
// Game thread, once per frame: draws and presents the active list. 1 drawn
// (or nothing to do), 0 skipped because another thread holds the render lock
// (or the present failed before), also 0 without an active list.
int KivRenderFrame();
// Empties the target list (process end, tests).
void KivTargetRenderListReset();
// The frame loop's render lock around the task pass (no active list: nothing).
void KivRenderTaskLockEnter();
void KivRenderTaskLockLeave();
// Calls fn(data, ctx) for each node of the list, first to last, under the
// iteration lock (read-only walk; tests and the foreground query).
void KivRenderForEach(KivRenderList* list, void (*fn)(KivRenderNode* node, void* ctx), void* ctx);
// True when the calling thread holds the active list's render lock.
bool KivRenderLockHeldByMe();
// On the work thread: leaves the render lock it holds for the scope (heavy work, or a wait for the
// game thread) and takes it again at the end. Elsewhere nothing.
struct KivWorkOutsideRenderLock {
  bool left = false;
  KivWorkOutsideRenderLock();
  ~KivWorkOutsideRenderLock();
  KivWorkOutsideRenderLock(const KivWorkOutsideRenderLock&) = delete;
  KivWorkOutsideRenderLock& operator=(const KivWorkOutsideRenderLock&) = delete;
};
