// Singly linked lists of tagged nodes.
//
// A list is named by its head node: the head's `next` is the first node, its
// own data and id are unused. Nodes are counted KivMemoryAlloc blocks; the
// list never frees the data it carries. Lists have no lock: each belongs to
// one thread at a time.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// One node: a pointer-sized datum (usually a pointer the caller owns), a
// 32-bit tag and the next node.
typedef struct KivListNode {
  uintptr_t data;
  int32_t id;
  struct KivListNode* next;
} KivListNode;

// A new empty list (its head), or null when memory runs out.
KIV_API KivListNode* KivListCreate(void);
// Inserts a node at the front. 1, or 0 for a null list or a failed allocation.
KIV_API int KivListPush(KivListNode* list, uintptr_t data, int32_t id);
// Appends a node at the end. 1, or 0 for a null list or a failed allocation.
KIV_API int KivListPushLast(KivListNode* list, uintptr_t data, int32_t id);
// Removes the first node with `id` and returns its data; 0 when there is none
// (or for a null list).
KIV_API uintptr_t KivListPop(KivListNode* list, int32_t id);
// Removes the first node and returns its data; 0 for a null or empty list.
KIV_API uintptr_t KivListPopFirst(KivListNode* list);
// Removes the first node whose data equals `data`. 1, or 0 when none.
KIV_API int KivListDelete(KivListNode* list, uintptr_t data);
// The node in front of the first node with `id` (the head itself when the
// first node matches), or null. The match is the returned cursor's `next`.
KIV_API KivListNode* KivListFind(KivListNode* list, int32_t id);
// From the cursor's match on: the node in front of the next node with the
// same id, or null (also for a null cursor or a cursor without a match).
KIV_API KivListNode* KivListFindNext(KivListNode* cursor);
// Data of the n-th (from 0) node with `id`, or 0.
KIV_API uintptr_t KivListGetData(KivListNode* list, int32_t id, int n);
// Number of nodes with `id`.
KIV_API int KivListGetDataCount(KivListNode* list, int32_t id);
// Frees every node and the head (not the data). Null is ignored.
KIV_API void KivListRelease(KivListNode* list);
// Debug aid: writes "KivList ---- search id : %d\n", then for every node
// "ID=%d / Data=%d / RetPtr=%08X\n", reading the node's data as a pointer to
// two 32-bit words (second after "Data=", first after "RetPtr="); a node
// whose data is 0 prints both as 0. Output goes to the debugger output.
KIV_API void KivListPrint(KivListNode* list, int32_t id);

#ifdef __cplusplus
}
#endif
