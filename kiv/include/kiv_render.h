// The render list: everything drawn is a node (data, draw callback, priority)
// of a list kept in descending priority order. A larger priority is drawn
// earlier (further back); equal priorities keep insertion order (the later
// insert is drawn later, in front). The game thread draws the active list once
// per frame after the task pass.
//
// Locks:
// - the render lock: the active list's own recursive lock plus a lock-state
//   word. The game thread holds it for the task pass and the frame draw; code
//   on another thread that changes the scene outside the task pass enters it.
//   The frame draw never waits for it: when another thread owns it the frame
//   is skipped.
// - the iteration lock: one process-wide lock taken inside the render lock by
//   every walk of a list and by every insert, reposition and removal, so that
//   a sprite created or released on any thread never races the frame walk.
// Order: render lock first, iteration lock inside. Never take either while
// holding a sprite's busy flag (KivSpriteLock).
//
// Failures set the thread's last error (KivGetLastError) to
// KIV_ERROR_INVALID_HANDLE and return 0 or null.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Last-error values (the platform numbering).
#define KIV_ERROR_SUCCESS 0u
#define KIV_ERROR_INVALID_FUNCTION 1u
#define KIV_ERROR_ACCESS_DENIED 5u
#define KIV_ERROR_INVALID_HANDLE 6u

typedef struct KivRenderList KivRenderList;
typedef struct KivRenderNode KivRenderNode;
typedef struct KivSprite KivSprite;
// A node's draw callback: (back-end record as KivGetCore returns it, data).
// A return of 0 unlinks and frees the node during the walk.
typedef int (*KivRenderCallback)(void* renderer, void* data);

// Any thread. The calling thread's last error code.
KIV_API uint32_t KivGetLastError(void);
// Any thread. Sets the calling thread's last error code.
KIV_API void KivSetLastError(uint32_t code);

// Any thread. A new empty list with its render lock (null when memory runs out).
KIV_API KivRenderList* KivRenderInit(void);
// Any thread, with no frame drawing the list. Frees every node, the lock and
// the head (null is accepted). The caller stops drawing the list first.
KIV_API void KivRenderUninit(KivRenderList* list);
// Makes the list the one drawn each frame (null: none). Returns 1.
KIV_API int KivRenderSetActive(KivRenderList* list);
// The active list, or null.
KIV_API KivRenderList* KivRenderGetActive(void);
// Any thread. A new node placed after every node whose priority is >= the new
// one. Returns the node; null for a null list or when memory runs out.
KIV_API KivRenderNode* KivRenderInsert(KivRenderList* list, void* data, KivRenderCallback callback,
                                       int32_t priority);
// Any thread. A new node directly in front of the first node whose data is
// `before` (at the end when there is none); the priority is stored only.
KIV_API KivRenderNode* KivRenderInsertNext(KivRenderList* list, void* data, KivRenderCallback callback,
                                           int32_t priority, void* before);
// The render lock of the active list: Enter records the list, takes its lock
// (waiting) and sets the lock state to 1; Leave sets the state to 0 and
// releases the list Enter recorded (only from the thread that entered it).
// Both return 1, or 0 without an active list.
KIV_API int KivRenderLockEnter(void);
KIV_API int KivRenderLockLeave(void);
// 0 only when an active list exists and no thread holds its render lock; else 1.
KIV_API int KivRenderLockIsBusy(void);
// Polls every 1 ms until the lock state is 0, then 1; 0 without an active list.
KIV_API int KivRenderLockWait(void);
// The lock-state word only (the lock itself is not touched): 1, 0, or any
// value. Each returns 1, or 0 without an active list.
KIV_API int KivRenderLock(void);
KIV_API int KivRenderUnlock(void);
KIV_API int KivRenderMainLock(int32_t state);
// The lock-state word of the active list; -1 without one.
KIV_API int32_t KivRenderGetState(void);
// The target list: sprites drawn on demand into the hardware back end's
// temporary target (hidden ones included). Add appends (duplicates allowed),
// Clear empties it; Draw returns 1 (done, or nothing to do with the software
// back end), 0 without an active list.
KIV_API int KivTargetRenderListAdd(KivSprite* sprite);
KIV_API int KivTargetRenderListClear(void);
KIV_API int KivTargetRenderListDraw(void);

#ifdef __cplusplus
}
#endif
