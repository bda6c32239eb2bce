// Tagged singly linked lists. Every node (the head too) is a counted block.
#include "kiv_list.h"

#include <cstdio>
#include <cstring>

#include "kiv/runtime/memory_internal.h"
#include "kiv_memory.h"

namespace {

// Links the new node forward only. The caller joins it to its predecessor after checking for null,
// so a failed allocation leaves the list unchanged.
KivListNode* NewNode(uintptr_t data, int32_t id, KivListNode* next) {
  auto* node = static_cast<KivListNode*>(KivMemoryAlloc(sizeof(KivListNode), KIV_MEM_ZERO));
  if (!node) return nullptr;
  node->data = data;
  node->id = id;
  node->next = next;
  return node;
}

// Unlinks and frees prev->next; returns its data.
uintptr_t UnlinkAfter(KivListNode* prev) {
  KivListNode* node = prev->next;
  uintptr_t data = node->data;
  prev->next = node->next;
  KivMemoryFree(node);
  return data;
}

}  // namespace

// The head is a sentinel that searches never match. It gives the first real node a predecessor, so
// unlinking needs no special case.
KivListNode* KivListCreate(void) { return NewNode(0, 0, nullptr); }

int KivListPush(KivListNode* list, uintptr_t data, int32_t id) {
  if (!list) return 0;
  KivListNode* node = NewNode(data, id, list->next);
  if (!node) return 0;
  list->next = node;
  return 1;
}

int KivListPushLast(KivListNode* list, uintptr_t data, int32_t id) {
  if (!list) return 0;
  KivListNode* last = list;
  while (last->next) last = last->next;
  KivListNode* node = NewNode(data, id, nullptr);
  if (!node) return 0;
  last->next = node;
  return 1;
}

// Removes the first node with this id. A result of 0 means no match or a node whose data was 0.
uintptr_t KivListPop(KivListNode* list, int32_t id) {
  KivListNode* prev = KivListFind(list, id);
  return prev ? UnlinkAfter(prev) : 0;
}

uintptr_t KivListPopFirst(KivListNode* list) {
  if (!list || !list->next) return 0;
  return UnlinkAfter(list);
}

// Removes only the first node holding this data; duplicates stay.
int KivListDelete(KivListNode* list, uintptr_t data) {
  if (!list) return 0;
  for (KivListNode* prev = list; prev->next; prev = prev->next) {
    if (prev->next->data == data) {
      UnlinkAfter(prev);
      return 1;
    }
  }
  return 0;
}

// Returns the node before the match, which may be the head itself, because unlinking needs the
// predecessor. Read the match through next.
KivListNode* KivListFind(KivListNode* list, int32_t id) {
  if (!list) return nullptr;
  for (KivListNode* prev = list; prev->next; prev = prev->next) {
    if (prev->next->id == id) return prev;
  }
  return nullptr;
}

// The cursor is a result of KivListFind or of this function, and the id comes from the node after
// it. With ids 5, 7, 5 a search for 5 first gives the head, then the node with 7. Removing the
// match in between breaks the walk, since the cursor's next is then a different node.
KivListNode* KivListFindNext(KivListNode* cursor) {
  if (!cursor || !cursor->next) return nullptr;
  KivListNode* match = cursor->next;
  for (KivListNode* prev = match; prev->next; prev = prev->next) {
    if (prev->next->id == match->id) return prev;
  }
  return nullptr;
}

// n counts from 0 among the nodes with this id, in list order. With ids 5, 7, 5, n = 1 gives the
// third node's data and n = 2 gives 0.
uintptr_t KivListGetData(KivListNode* list, int32_t id, int n) {
  if (n < 0) return 0;
  for (KivListNode* prev = KivListFind(list, id); prev; prev = KivListFindNext(prev)) {
    if (n-- == 0) return prev->next->data;
  }
  return 0;
}

int KivListGetDataCount(KivListNode* list, int32_t id) {
  int count = 0;
  for (KivListNode* node = list ? list->next : nullptr; node; node = node->next) {
    if (node->id == id) ++count;
  }
  return count;
}

// Frees the head too, so the list pointer is dead afterwards. Whatever the data values point to is
// not freed.
void KivListRelease(KivListNode* list) {
  while (list) {
    KivListNode* next = list->next;  // read before the node is freed
    KivMemoryFree(list);
    list = next;
  }
}

// Nonzero data must be the address of at least eight readable bytes, so a list of plain numbers
// cannot be printed.
void KivListPrint(KivListNode* list, int32_t id) {
  char line[128];
  std::snprintf(line, sizeof line, "KivList ---- search id : %d\n", id);
  KivDebuggerOutput(line);
  for (KivListNode* node = list ? list->next : nullptr; node; node = node->next) {
    // The data is read as a pointer to two words (the return-entry form); a
    // node with no data prints zeros instead of being read.
    int32_t words[2] = {0, 0};
    if (node->data) std::memcpy(words, reinterpret_cast<const void*>(node->data), sizeof words);
    std::snprintf(line, sizeof line, "ID=%d / Data=%d / RetPtr=%08X\n", node->id, words[1],
                  static_cast<unsigned>(words[0]));
    KivDebuggerOutput(line);
  }
}
