// The game program's binding to the platform library.
//
// The program loads "dll/libKiv.so" beside itself with dlopen and resolves the exports it uses
// through ONE table, gKiv, generated from the X-macro lists below. Every call into the library
// goes through this table: `gKiv.KivMemoryAlloc(n, KIV_MEM_ZERO)`.
//
// Required exports must all resolve or the binding fails. Optional exports belong to subsystems
// that may not be in the library yet: when absent, the entry points at a no-op that logs its name
// once and returns zero (null, 0).
//
// Tests fill the required entries with the library linked into the test program and may then
// replace single entries with fakes.
#pragma once

#include <string>

#include "kiv.h"

// Signatures of exports whose family header is not in the tree yet (kept identical to the
// families' own declarations as those land).
using AdvFnIntInt = int (*)(int);
using AdvFnIntVoid = int (*)(void);
using AdvFnFxState = int (*)(void* handle, uint32_t flags);
// Fonts and the external glyph sheet, buttons, sprite picture files (their families are being
// written now).
using AdvFnTextInt = int (*)(const char* name);
using AdvFnVoidVoid = void (*)(void);
using AdvFnColorSet = int (*)(uint32_t text, uint32_t edge);
using AdvFnColorGet = int (*)(uint32_t* text, uint32_t* edge);
using AdvFnButtonSetPos = int (*)(uint32_t group, KivSprite* sprite, int cell);
using AdvFnSpriteFile = int (*)(KivSprite* sprite, const char* path);

// X(name, function pointer type)
#define OSTREL_KIV_REQUIRED(X)                                        \
  X(KivDefaultCreate, decltype(&::KivDefaultCreate))                  \
  X(KivInit, decltype(&::KivInit))                                    \
  X(KivRun, decltype(&::KivRun))                                      \
  X(KivEnd, decltype(&::KivEnd))                                      \
  X(KivUninit, decltype(&::KivUninit))                                \
  X(KivGetSystemParameters, decltype(&::KivGetSystemParameters))      \
  X(KivDebugIs, decltype(&::KivDebugIs))                              \
  X(Kiv3DIs, decltype(&::Kiv3DIs))                                    \
  X(KivCheckWindowMode, decltype(&::KivCheckWindowMode))              \
  X(KivDisableChangeWindowMode, decltype(&::KivDisableChangeWindowMode)) \
  X(IsMovie, decltype(&::IsMovie))                                    \
  X(IsSystemEnd, decltype(&::IsSystemEnd))                            \
  X(KivTaskCreate, decltype(&::KivTaskCreate))                        \
  X(KivTaskSetTaskData, decltype(&::KivTaskSetTaskData))              \
  X(KivTaskGetTaskData, decltype(&::KivTaskGetTaskData))              \
  X(KivTaskChangeNext, decltype(&::KivTaskChangeNext))                \
  X(KivAttachWorkProcess, decltype(&::KivAttachWorkProcess))          \
  X(KivIsWorkThreadId, decltype(&::KivIsWorkThreadId))                \
  X(KivMemoryAlloc, decltype(&::KivMemoryAlloc))                      \
  X(KivMemoryFree, decltype(&::KivMemoryFree))                        \
  X(KivListCreate, decltype(&::KivListCreate))                        \
  X(KivListPush, decltype(&::KivListPush))                            \
  X(KivListPushLast, decltype(&::KivListPushLast))                    \
  X(KivListPop, decltype(&::KivListPop))                              \
  X(KivListPopFirst, decltype(&::KivListPopFirst))                    \
  X(KivListGetData, decltype(&::KivListGetData))                      \
  X(KivListGetDataCount, decltype(&::KivListGetDataCount))            \
  X(KivListRelease, decltype(&::KivListRelease))                      \
  X(KivtimeGetTime, decltype(&::KivtimeGetTime))                      \
  X(KivFrameRateSet, decltype(&::KivFrameRateSet))                    \
  X(KivFileCreate, decltype(&::KivFileCreate))                        \
  X(KivFileClose, decltype(&::KivFileClose))                          \
  X(KivFileGetFullPath, decltype(&::KivFileGetFullPath))              \
  X(KivSystemPathInit, decltype(&::KivSystemPathInit))                \
  X(KivSystemPathSet, decltype(&::KivSystemPathSet))                  \
  X(KivSystemPathUninit, decltype(&::KivSystemPathUninit))            \
  X(KivGetFilePath, decltype(&::KivGetFilePath))                      \
  X(KivRandom, decltype(&::KivRandom))                                \
  X(KivSoundSetVolume, decltype(&::KivSoundSetVolume))                \
  X(KivSoundSetPrimaryVolume, decltype(&::KivSoundSetPrimaryVolume))  \
  X(KivSoundRelease, decltype(&::KivSoundRelease))                    \
  X(KivSoundPlayIs, decltype(&::KivSoundPlayIs))                      \
  X(KivSoundLoad, decltype(&::KivSoundLoad))                          \
  X(KivRandomEx, decltype(&::KivRandomEx))                            \
  X(KivErrorLogPrintf, decltype(&::KivErrorLogPrintf))                \
  X(KivDebugPrintf, decltype(&::KivDebugPrintf))                      \
  X(KivDebugSetData, decltype(&::KivDebugSetData))                    \
  X(KivDebugSetEBP, decltype(&::KivDebugSetEBP))                      \
  X(KivDebugSetESP, decltype(&::KivDebugSetESP))                      \
  X(KivDebugWindowCreate, decltype(&::KivDebugWindowCreate))          \
  X(KivDebugWindowToggleControl, decltype(&::KivDebugWindowToggleControl)) \
  X(KivEndUpdate, decltype(&::KivEndUpdate))

// Optional exports by subsystem of the program: each list belongs to one subsystem, so that
// its entries stay together. An export named in two lists is named in the first only.
#define OSTREL_KIV_TOOLBOX(X)                                         \
  X(IsActive, decltype(&::IsActive))                                  \
  X(KivGetWindowHandle, decltype(&::KivGetWindowHandle))              \
  X(KivAttachProcess, decltype(&::KivAttachProcess))                  \
  X(KivInputGetMouseX, decltype(&::KivInputGetMouseX))                \
  X(KivInputGetMouseY, decltype(&::KivInputGetMouseY))                \
  X(KivInputClear, decltype(&::KivInputClear))                        \
  X(KivInputKeyRepeatClear, decltype(&::KivInputKeyRepeatClear))      \
  X(KivInputKeyCancel, decltype(&::KivInputKeyCancel))                \
  X(KivInputGetJoyOn, decltype(&::KivInputGetJoyOn))                  \
  X(KivInputGetPadState, decltype(&::KivInputGetPadState))            \
  X(KivChangeWindowSize, decltype(&::KivChangeWindowSize))            \
  X(KivChangeAspectMode, decltype(&::KivChangeAspectMode))            \
  X(KivCheckAspectMode, decltype(&::KivCheckAspectMode))              \
  X(KivWindowGetPos, decltype(&::KivWindowGetPos))                    \
  X(KivGetWindowSize, decltype(&::KivGetWindowSize))                  \
  X(KivWindowChangeEnable, decltype(&::KivWindowChangeEnable))        \
  X(KivWindowChangeEnableIs, decltype(&::KivWindowChangeEnableIs))    \
  X(KivSystemPathClear, decltype(&::KivSystemPathClear))              \
  X(KivSetCursor, decltype(&::KivSetCursor))                          \
  X(KivCursorSetPos, decltype(&::KivCursorSetPos))                    \
  X(KivDebugWindowGetState, decltype(&::KivDebugWindowGetState))      \
  X(KivDebugWindowSetState, decltype(&::KivDebugWindowSetState))      \
  X(KivGetAllocCount, decltype(&::KivGetAllocCount))                  \
  X(KivGetChangeWindowModeTime, decltype(&::KivGetChangeWindowModeTime)) \
  X(KivSetPow, decltype(&::KivSetPow))                                \
  X(KivIsTouch, decltype(&::KivIsTouch))                              \
  X(KivTouchEnable, decltype(&::KivTouchEnable))                      \
  X(KivTouchMode, decltype(&::KivTouchMode))                          \
  X(KivIsTouchMode, decltype(&::KivIsTouchMode))                      \
  X(KivSetGesture, decltype(&::KivSetGesture))                        \
  X(KivFontLoad, AdvFnTextInt)                                        \
  X(KivFontUnload, AdvFnVoidVoid)                                     \
  X(KivFontSetType, AdvFnIntInt)                                      \
  X(KivFontGetType, AdvFnIntVoid)                                     \
  X(KivFontSetColor, AdvFnColorSet)                                   \
  X(KivFontGetColor, AdvFnColorGet)                                   \
  X(KivFontSetFontSize, AdvFnIntInt)                                  \
  X(KivFontGetFontSize, AdvFnIntVoid)                                 \
  X(KivFontSetEffect, AdvFnIntInt)                                    \
  X(KivFontGetEffect, AdvFnIntVoid)                                   \
  X(KivExFontLoad, AdvFnTextInt)                                      \
  X(KivExFontUnload, AdvFnVoidVoid)                                   \
  X(KivButtonSetPos, AdvFnButtonSetPos)                               \
  X(KivSpriteSaveTextureToFile, AdvFnSpriteFile)                      \
  X(KivSpriteSaveTextureToPngFile, AdvFnSpriteFile)                   \
  X(KivSpriteSaveTextureToPng24File, AdvFnSpriteFile)                 \
  X(KivSpriteLoadTextureToFile, AdvFnSpriteFile)
#define OSTREL_KIV_SAVES(X)
#define OSTREL_KIV_LAYERS(X)
#define OSTREL_KIV_SOUNDS(X)
#define OSTREL_KIV_MOVIES(X)
#define OSTREL_KIV_INTERFACE(X)

#define OSTREL_KIV_OPTIONAL(X)                                        \
  X(KivGetDesktopRect, decltype(&::KivGetDesktopRect))                           \
  X(KivSetDesktopRect, decltype(&::KivSetDesktopRect))                           \
  X(KivWindowGetPosCenter, decltype(&::KivWindowGetPosCenter))                   \
  X(KivWindowChangeMode, decltype(&::KivWindowChangeMode))                                 \
  X(KivCursorSetAutoHideTime, decltype(&::KivCursorSetAutoHideTime))                            \
  X(KivEffectEnable, AdvFnIntInt)                                     \
  X(KivEffectIs, AdvFnIntVoid)                                        \
  X(KivRenderInit, decltype(&::KivRenderInit))                                   \
  X(KivRenderSetActive, decltype(&::KivRenderSetActive))                         \
  X(KivRenderUninit, decltype(&::KivRenderUninit))                               \
  X(KivRenderLockEnter, decltype(&::KivRenderLockEnter))                              \
  X(KivRenderLockLeave, decltype(&::KivRenderLockLeave))                              \
  X(KivInputGetKeyEx, decltype(&::KivInputGetKeyEx))                                  \
  X(KivInputGetKeyPush, decltype(&::KivInputGetKeyPush))                                \
  X(KivInputGetKeyPull, decltype(&::KivInputGetKeyPull))                                \
  X(KivInputGetKeyOn, decltype(&::KivInputGetKeyOn))                                  \
  X(KivInputGetWheel, decltype(&::KivInputGetWheel))                                   \
  X(KivEffectEnableIs, AdvFnIntVoid)                                  \
  X(KivGetFxEffectState, AdvFnFxState)                                \
  X(KivReleaseFxEffect, AdvFnFxState)                                 \
  X(KivSpriteRelease, decltype(&::KivSpriteRelease))                \
  OSTREL_KIV_TOOLBOX(X)                                               \
  OSTREL_KIV_SAVES(X)                                                 \
  OSTREL_KIV_LAYERS(X)                                                \
  OSTREL_KIV_SOUNDS(X)                                                \
  OSTREL_KIV_MOVIES(X)                                                \
  OSTREL_KIV_INTERFACE(X)

struct AdvKivTable {
#define OSTREL_KIV_FIELD(name, type) type name;
  OSTREL_KIV_REQUIRED(OSTREL_KIV_FIELD)
  OSTREL_KIV_OPTIONAL(OSTREL_KIV_FIELD)
#undef OSTREL_KIV_FIELD
};

// The one table. Before any binding every entry is a logged no-op (never null).
extern AdvKivTable gKiv;

// Loads the library at `path` (UTF-8) and resolves the table. Returns true when the library
// opened and every required export resolved; otherwise false with `error` naming the cause
// (dlerror text or the first missing export), and the table left as no-ops. Main thread,
// before anything else uses the table. The library stays loaded for the process's life.
bool AdvKivBind(const std::string& path, std::string* error);

// Points every entry back at its no-op.
void AdvKivUnbind();

// 1 when `name`'s entry is bound to the library (not a no-op).
bool AdvKivHas(const char* name);
