// Tasks: the cooperative units that carry all per-frame logic. The game
// thread's task pass walks the task tree every frame, children before their
// parent. At most 256 tasks exist at once.
//
// Threads: task functions may be called only from task procedures (game
// thread, inside the pass) or, before and after the game loop, from the main
// thread. Where an argument `task` may be null, null means the current task.
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivTask KivTask;

// A task procedure; receives the task's data block.
typedef int (*KivTaskProc)(void* data);

// Insertion modes (low 16 bits) and the blocking bit.
#define KIV_TASK_AFTER 1            // right after the relative task
#define KIV_TASK_CHILD 2            // first child of the relative task
#define KIV_TASK_BLOCKING 0x10000   // holds back the later siblings

// Task states.
#define KIV_TASK_FREE 0
#define KIV_TASK_RUN 1
#define KIV_TASK_END 2
#define KIV_TASK_SENTINEL 3

// Creates a task with a zero-filled data block of `size` bytes. *dataOut (may
// be null) receives the block, or 0 on failure. A null relative task means the
// current task; mode KIV_TASK_CHILD relative to the root makes a top-level task.
// Returns the task, or 0 (null procedure, pool full, no memory).
KIV_API KivTask* KivTaskCreate(KivTaskProc proc, KivTaskProc endProc, int32_t size,
                               void** dataOut, int32_t mode, KivTask* relative,
                               const char* name);
// Marks the task and its subtree ending; the next pass that reaches them calls
// their end procedures (children first) and removes them. Returns 1, or 0 when
// there is no task or it is a free record.
KIV_API int KivTaskFree(KivTask* task);
// The current task runs `proc` from the next pass on. Returns proc.
KIV_API KivTaskProc KivTaskChangeNext(KivTaskProc proc);
// Sets the current task's procedure and calls it at once with its data;
// returns its result (0 without a current task or for null).
KIV_API int KivTaskChangeNextImm(KivTaskProc proc);
// 2 when the task's procedure is its end procedure, else its state byte.
KIV_API int KivTaskGetState(KivTask* task);
// Sets the state byte; returns it.
KIV_API int KivTaskChangeState(KivTask* task, int state);
// Returns the message word and clears it.
KIV_API int KivTaskGetMessage(KivTask* task);
// Stores the message word; returns it.
KIV_API int KivTaskSetMessage(KivTask* task, int message);
// The task's data block; for null, the data task's block.
KIV_API void* KivTaskGetTaskData(KivTask* task);
// Makes the task (null: the current one) the data task. Returns it.
KIV_API KivTask* KivTaskSetTaskData(KivTask* task);
// Ends and removes every top-level task after the first (with subtrees) at once.
KIV_API void KivTaskReset(void);
// Runs the task and every later sibling in its list at once, as a pass would,
// then restores the current task.
KIV_API void KivTaskReProcess(KivTask* task);

#ifdef __cplusplus
}
#endif
