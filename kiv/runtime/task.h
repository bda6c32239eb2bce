// The task pool's life (start-up and shut-down) and test access.
#pragma once

#include "core_internal.h"

// Start-up (main thread): allocates the root record and the pool of 512
// records (both counted, zero-filled); the root becomes the current task.
// Returns 1, or 0 when memory runs out (nothing is left allocated).
int KivTaskPoolCreate();
// Shut-down (main thread): marks the whole tree ending, runs one pass (every
// end procedure once, children first), destroys what is left and frees the
// root and the pool. Safe without a pool.
void KivTaskPoolDestroy();
// The data block of the first top-level task, or null.
void* KivTaskFirstData();
// The task's name and mode (tests, debug views).
const char* KivTaskNameForTests(const KivTask* t);
int32_t KivTaskModeForTests(const KivTask* t);
// Next sibling (tests, debug views); null at the end.
KivTask* KivTaskNextSiblingForTests(const KivTask* t);
