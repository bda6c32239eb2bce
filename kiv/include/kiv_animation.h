// Frame animations: library tasks that change which part of a sprite's sheet
// is shown, on the frame clock (kiv_time.h).
//
// - The cell animation steps through the cells of the sheet along x or y at a
//   fixed interval, at most one cell per frame, and wraps around.
// - The rectangle-list animation follows the caller's table of source
//   rectangles, each shown for its own time, with an explicit next index.
//
// The handle is the task (a first child of the current task, mode
// KIV_TASK_CHILD); the sprite is not owned. Same thread rules as kiv_task.h.
// Every operation returns 0 (the getters -1) for a null handle or one whose
// task has gone.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_sprite.h"
#include "kiv_task.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of a rectangle list: the rectangle, how long it is shown (ms) and
// the index of the following entry (-1: stop on this one). 24 bytes, entries
// following each other; the table must live as long as the animation.
typedef struct KivAnimationEntry {
  KivRect rect;
  int32_t duration;
  int32_t next;
} KivAnimationEntry;

// A cell animation task named "Animation": direction 1 along x, 2 along y (a
// direction without bit 0 or 1 counts as 1), `interval` ms per cell. Null for
// a null sprite or when no task or memory is free.
KIV_API KivTask* KivAnimation(KivSprite* sprite, int32_t direction, int32_t interval);
// A rectangle-list animation task named "KivAnimationEx"; shows entry 0 at once.
KIV_API KivTask* KivAnimationEx(KivSprite* sprite, const KivAnimationEntry* table);
// Ends the animation's task (the sprite keeps its current cell). 1, or 0.
KIV_API int KivAnimationRelease(KivTask* task);
KIV_API int KivAnimationStart(KivTask* task);
KIV_API int KivAnimationStop(KivTask* task);
KIV_API int KivAnimationStartEx(KivTask* task);
KIV_API int KivAnimationStopEx(KivTask* task);
// The interval (-1 without a task).
KIV_API int32_t KivAnimationGetTime(KivTask* task);
// Interval = ms, and the timing restarts now.
KIV_API int KivAnimationSetTime(KivTask* task, int32_t ms);
// Shows cell (0, 0) and restarts the timing and the wrap flag.
KIV_API int KivAnimationReset(KivTask* task);
// 1 once after the cells wrapped to 0 (the flag is cleared), else 0.
KIV_API int KivAnimationLoopIs(KivTask* task);
// Takes a new table and shows its entry 0 from now.
KIV_API int KivAnimationResetEx(KivTask* task, const KivAnimationEntry* table);
// The current entry of a rectangle list (-1 when ended or without a task).
KIV_API int32_t KivAnimationGetAnimationPoint(KivTask* task);

#ifdef __cplusplus
}
#endif
