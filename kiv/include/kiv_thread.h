// The library's threads: KivRun and the end request, and jobs handed to the
// work thread or the window thread.
//
// Threads: the window thread is the program's main thread (it called KivInit);
// KivRun starts the work thread and the game thread. Messages between them keep
// the numbering WM_APP + n = 0x8000 + n.
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A job for the work thread or the window thread; its result is not passed back.
typedef void (*KivProcessFunc)(void* arg);

// Main thread, after KivInit returned 1. Starts the work and game threads and
// pumps the window thread's events until the game ends. Returns 0 on a normal
// end, -1 when a thread could not be started (a message box has been shown).
KIV_API int KivRun(void);
// Any thread. Asks for the end sequence (nothing once the system end has begun).
// On the window thread it runs the end sequence at once; on every other thread
// it hands the request over and returns without waiting, so it never deadlocks.
KIV_API void KivEnd(void);
// Any thread. Queues job(arg) for the work thread (jobs run one after another in
// posting order). Never fails; returns 1 (0 for a null job).
KIV_API int KivAttachWorkProcess(KivProcessFunc job, void* arg);
// Any thread. Runs job(arg) on the window thread and returns when it has run
// (inline when called on the window thread). Returns 0.
KIV_API int KivAttachProcess(KivProcessFunc job, void* arg);
// 1 when the calling thread is the work thread, else 0.
KIV_API int KivIsWorkThreadId(void);

#ifdef __cplusplus
}
#endif
