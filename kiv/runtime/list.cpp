// Tagged singly linked lists (bodies follow).
#include "kiv_list.h"

KivListNode* KivListCreate(void) { return nullptr; }
int KivListPush(KivListNode*, uintptr_t, int32_t) { return 0; }
int KivListPushLast(KivListNode*, uintptr_t, int32_t) { return 0; }
uintptr_t KivListPop(KivListNode*, int32_t) { return 0; }
uintptr_t KivListPopFirst(KivListNode*) { return 0; }
int KivListDelete(KivListNode*, uintptr_t) { return 0; }
KivListNode* KivListFind(KivListNode*, int32_t) { return nullptr; }
KivListNode* KivListFindNext(KivListNode*) { return nullptr; }
uintptr_t KivListGetData(KivListNode*, int32_t, int) { return 0; }
int KivListGetDataCount(KivListNode*, int32_t) { return 0; }
void KivListRelease(KivListNode*) {}
void KivListPrint(KivListNode*, int32_t) {}
