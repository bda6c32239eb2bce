// What start-up, shut-down and the frame loop call of the graphics modules.
#pragma once

#include <cstdint>

// Start-up step (main thread): the back end for the logical screen of the
// system parameters. The hardware flag asks for the GPU back end; until it
// exists the software back end serves both settings. 1, or 0 on failure.
int KivBackEndCreate(bool hardware);
// Shut-down (main thread): releases the back end (safe without one).
void KivBackEndRelease();
// Game thread, as it ends: releases the hardware back end there, the only
// thread its GL context and objects can be freed on (safe without one).
void KivBackEndGameThreadEnd();
// Any thread (the script's texture command): the hardware back end's
// power-of-two texture flag, for the textures and targets it makes from now on
// and for a back end that starts later.
void KivBackEndSetPow(bool on);
// The running hardware back end's largest texture side; 0 when it is not running.
int KivBackEndMaxTextureSize();
// The running hardware back end's available texture memory in bytes as its driver tells it
// (asked on the game thread, the last answer elsewhere); -1 when unknown or not running.
int64_t KivBackEndTextureMemory();
// The debug status row's video memory: the running hardware back end's available texture memory
// in MiB; -1 while the software back end draws (or the driver tells nothing); -2 while the
// hardware back end is yet to start (the row keeps what it showed).
int32_t KivBackEndVramMB();
// Game thread: the camera every sprite is drawn through (eye, target and up of a
// left-handed look-at view), set on both back ends' records so that whichever
// draws uses it; and the camera of the one that draws now (the default, eye
// (0, 0, -5) looking at the origin with y up, until one is set).
void KivCameraLookAt(const float eye[3], const float at[3], const float up[3]);
void KivCameraGet(float eye[3], float at[3], float up[3]);

// Start-up, before the window exists: whether the hardware back end may draw
// into it (the window then needs OpenGL).
bool KivBackEndMayUseGpu(bool hardware);
// Window thread, device restore: lets a back end whose present failed draw again.
void KivBackEndRestore();
// Any thread: the window lost its picture or shows it elsewhere (uncovered,
// resized, restored, a display change): the next frame is shown even when it
// equals the one shown last.
void KivBackEndRepaint();
// Start-up step (main thread): the screen transition record at idle, enabled,
// with its capture texture of the logical screen's size. 1, or 0 when the
// capture cannot be made. Release gives everything back (safe twice).
int KivEffectCreate();
void KivEffectRelease();
// Window thread, after a full-screen/window switch: the running transition's
// duration (1 ms makes it end at once).
void KivEffectSetDuration(uint32_t ms);
// Texture slot pool (kiv/graphics/texture_internal.h).
int KivTextureSlotsCreate(int32_t count);
void KivTextureSlotsRelease();
// Game thread: the frame draw (render_internal.h) and the render lock around
// the task pass and the requests forwarded to the window thread.
int KivRenderFrame();
void KivRenderTaskLockEnter();
void KivRenderTaskLockLeave();
