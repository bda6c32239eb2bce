// Screen transitions, FX slots and sprite transitions.
//
// Screen transitions: KivEffectEx captures the last drawn frame and, for the
// given time, draws it over the new scene each frame through the procedure of
// its type (1 fade, 2 softened fade, 3 shrinking crop, 5 white, 6 mosaic,
// 10-99 wipe by the mask picture "Mask\Mask%02d"; 4, 7, 8, 9 draw nothing).
// The procedure runs inside the frame draw after every render node.
//
// FX slots: a continuing raster wave (kind 0) or radial blur (kind 1) on one
// sprite or on the whole screen, ramped in by command 1 and out by command 2.
//
// Sprite transitions: a handle cross-fades an outgoing sprite into an incoming
// one; while it runs, both sprites are drawn by the handle's own node.
//
// Every time here is the frame time (kiv_time.h) in milliseconds. Threads: the
// game thread (task procedures and the frame draw).
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- screen transitions --------------------------------------------------------

// Starts a transition of `type` (1-99) lasting `time` ms. `skippable`: Space,
// Return or the left button pushed ends it at once. `wait`: an endless wait
// task holds the tasks behind the caller until the transition has ended.
// 1 started (or nothing to do: type 0 or transitions disabled), 0 refused
// (type 100 or more, or one already running).
KIV_API int KivEffectEx(int32_t type, uint32_t time, int32_t skippable, int32_t wait);
// KivEffectEx(type, time, 0, 1).
KIV_API int KivEffect(int32_t type, uint32_t time);
// 1 while a transition runs.
KIV_API int KivEffectIs(void);
// Turns transitions and FX slots on (nonzero) or off. Returns 1.
KIV_API int KivEffectEnable(int32_t enable);
KIV_API int KivEffectEnableIs(void);

// ---- FX slots -----------------------------------------------------------------

// Bit of `flags` choosing the screen slot; the low 28 bits are the kind.
#define KIV_FX_SCREEN 0x10000000u
#define KIV_FX_RASTER 0
#define KIV_FX_RADIAL_BLUR 1

// `handle` points to the sprite handle (KivSprite*), or for the screen to the
// int32 priority of the screen's render node. `command` 0 clears, 1 starts
// (ramping in over `time`; `params` = 12 bytes: raster {uint32 period ms,
// float undulate x, float undulate y}, radial {float level, float offset x,
// float offset y}), 2 ramps out over `time`. 1, or 0 when refused (start on a
// slot that is not idle, a second screen node, no sprite).
KIV_API int KivSetFxEffect(void* handle, uint32_t flags, int32_t command, uint32_t time, const void* params);
// Frees a sprite's slot (0 when it has none) or tears the screen effect down.
KIV_API int KivReleaseFxEffect(void* handle, uint32_t flags);
// 0 idle, 1 set, 2 fading out (0 for a sprite without a slot).
KIV_API int KivGetFxEffectState(void* handle, uint32_t flags);

// ---- sprite transitions -----------------------------------------------------------

typedef struct KivTransition KivTransition;

// A zeroed handle; null with KIV_ERROR_ACCESS_DENIED when memory runs out.
KIV_API KivTransition* KivSpriteCreateTransitionHandle(void);
// Starts kind `kind` (1 cross-fade; other kinds only hide both sprites) from
// `outgoing` to `incoming` (either may be null, not both) at frame time
// `start` over `duration` ms. A running handle is cancelled first. 1, or 0:
// KIV_ERROR_INVALID_HANDLE (no handle), KIV_ERROR_INVALID_FUNCTION (no sprite).
KIV_API int KivSpriteSetTransition(KivRenderList* list, KivSprite* incoming, KivSprite* outgoing, int32_t kind,
                                   uint32_t start, uint32_t duration, KivTransition* handle);
// 0 idle, 1 running, 2 done; 3 for a null handle.
KIV_API int KivSpriteGetTransitionState(KivTransition* handle);
// Stops the transition: the incoming sprite draws by itself again and the
// outgoing sprite is released (never use it afterwards). 1, or 0 for a null
// handle or one without a list.
KIV_API int KivSpriteCancelTransition(KivTransition* handle);
// Cancels a handle that is not idle and frees it. 1, or 0 for null.
KIV_API int KivSpriteReleaseTransitionHandle(KivTransition* handle);

#ifdef __cplusplus
}
#endif
