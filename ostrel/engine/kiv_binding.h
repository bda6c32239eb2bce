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
using AdvFnSpriteFile = int (*)(KivSprite* sprite, const char* path);
// Layers: text sprites and the font state, sprite transitions, screen transitions, sprite pixel
// operations, movie sprites.
typedef struct KivTransition KivTransition;
using AdvFnSpriteCreateText = KivSprite* (*)(KivRenderList* list, const char* text, int32_t priority,
                                             uint32_t colour);
using AdvFnSpriteCreateTextEx = int (*)(KivSprite* sprite, const char* text, int32_t x, int32_t y,
                                        uint32_t colour);
using AdvFnFontGet = uint16_t (*)(void);
using AdvFnFontSet = int (*)(int32_t value);
using AdvFnFontGetColor = void (*)(uint32_t* text, uint32_t* edge);
using AdvFnFontSetColor = void (*)(uint32_t text, uint32_t edge);
using AdvFnTransitionCreate = KivTransition* (*)(void);
using AdvFnTransitionSet = int (*)(KivRenderList* list, KivSprite* incoming, KivSprite* outgoing, int32_t kind,
                                   uint32_t start, uint32_t duration, KivTransition* handle);
using AdvFnTransitionOp = int (*)(KivTransition* handle);
using AdvFnEffectEx = int (*)(int32_t type, int32_t time, int32_t skippable, int32_t wait);
using AdvFnSpriteMix = int (*)(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src,
                               int32_t sx, int32_t sy);
using AdvFnSpriteCopyRGB = int (*)(KivSprite* dst, int32_t dx, int32_t dy, KivSprite* src, int32_t sx,
                                   int32_t sy, int32_t w, int32_t h);
using AdvFnSpriteMaskAlpha = int (*)(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                     const void* image, int32_t sx, int32_t sy);
using AdvFnSpriteOp = int (*)(KivSprite* sprite);
using AdvFnMSpriteLoad = KivSprite* (*)(KivRenderList* list, const char* name, int32_t priority);
using AdvFnMSpriteInfo = KivSprite* (*)(const char* name, int32_t width, int32_t height, int32_t priority);
using AdvFnMSpritePlay = int (*)(KivSprite* sprite, int32_t loop);

// X(name, function pointer type)
#define OSTREL_KIV_REQUIRED(X)                                             \
  X(KivDefaultCreate, decltype(&::KivDefaultCreate))                       \
  X(KivInit, decltype(&::KivInit))                                         \
  X(KivRun, decltype(&::KivRun))                                           \
  X(KivEnd, decltype(&::KivEnd))                                           \
  X(KivUninit, decltype(&::KivUninit))                                     \
  X(KivGetSystemParameters, decltype(&::KivGetSystemParameters))           \
  X(KivDebugIs, decltype(&::KivDebugIs))                                   \
  X(Kiv3DIs, decltype(&::Kiv3DIs))                                         \
  X(KivCheckWindowMode, decltype(&::KivCheckWindowMode))                   \
  X(KivDisableChangeWindowMode, decltype(&::KivDisableChangeWindowMode))   \
  X(IsMovie, decltype(&::IsMovie))                                         \
  X(IsSystemEnd, decltype(&::IsSystemEnd))                                 \
  X(KivTaskCreate, decltype(&::KivTaskCreate))                             \
  X(KivTaskSetTaskData, decltype(&::KivTaskSetTaskData))                   \
  X(KivTaskGetTaskData, decltype(&::KivTaskGetTaskData))                   \
  X(KivTaskChangeNext, decltype(&::KivTaskChangeNext))                     \
  X(KivAttachWorkProcess, decltype(&::KivAttachWorkProcess))               \
  X(KivIsWorkThreadId, decltype(&::KivIsWorkThreadId))                     \
  X(KivMemoryAlloc, decltype(&::KivMemoryAlloc))                           \
  X(KivMemoryFree, decltype(&::KivMemoryFree))                             \
  X(KivListCreate, decltype(&::KivListCreate))                             \
  X(KivListPush, decltype(&::KivListPush))                                 \
  X(KivListPushLast, decltype(&::KivListPushLast))                         \
  X(KivListPop, decltype(&::KivListPop))                                   \
  X(KivListPopFirst, decltype(&::KivListPopFirst))                         \
  X(KivListGetData, decltype(&::KivListGetData))                           \
  X(KivListGetDataCount, decltype(&::KivListGetDataCount))                 \
  X(KivListRelease, decltype(&::KivListRelease))                           \
  X(KivtimeGetTime, decltype(&::KivtimeGetTime))                           \
  X(KivFrameRateSet, decltype(&::KivFrameRateSet))                         \
  X(KivFileCreate, decltype(&::KivFileCreate))                             \
  X(KivFileClose, decltype(&::KivFileClose))                               \
  X(KivFileGetFullPath, decltype(&::KivFileGetFullPath))                   \
  X(KivSystemPathInit, decltype(&::KivSystemPathInit))                     \
  X(KivSystemPathSet, decltype(&::KivSystemPathSet))                       \
  X(KivSystemPathUninit, decltype(&::KivSystemPathUninit))                 \
  X(KivGetFilePath, decltype(&::KivGetFilePath))                           \
  X(KivRandom, decltype(&::KivRandom))                                     \
  X(KivSoundSetVolume, decltype(&::KivSoundSetVolume))                     \
  X(KivSoundSetPrimaryVolume, decltype(&::KivSoundSetPrimaryVolume))       \
  X(KivSoundRelease, decltype(&::KivSoundRelease))                         \
  X(KivSoundPlayIs, decltype(&::KivSoundPlayIs))                           \
  X(KivSoundLoad, decltype(&::KivSoundLoad))                               \
  X(KivRandomEx, decltype(&::KivRandomEx))                                 \
  X(KivErrorLogPrintf, decltype(&::KivErrorLogPrintf))                     \
  X(KivDebugPrintf, decltype(&::KivDebugPrintf))                           \
  X(KivDebugSetData, decltype(&::KivDebugSetData))                         \
  X(KivDebugSetEBP, decltype(&::KivDebugSetEBP))                           \
  X(KivDebugSetESP, decltype(&::KivDebugSetESP))                           \
  X(KivDebugWindowCreate, decltype(&::KivDebugWindowCreate))               \
  X(KivDebugWindowToggleControl, decltype(&::KivDebugWindowToggleControl)) \
  X(KivEndUpdate, decltype(&::KivEndUpdate))

// Optional exports by subsystem of the program: each list belongs to one subsystem, so that
// its entries stay together. An export named in two lists is named in the first only.
#define OSTREL_KIV_TOOLBOX(X)                                            \
  X(IsActive, decltype(&::IsActive))                                     \
  X(KivInputGetMouseX, decltype(&::KivInputGetMouseX))                   \
  X(KivInputGetMouseY, decltype(&::KivInputGetMouseY))                   \
  X(KivInputClear, decltype(&::KivInputClear))                           \
  X(KivInputKeyRepeatClear, decltype(&::KivInputKeyRepeatClear))         \
  X(KivInputKeyCancel, decltype(&::KivInputKeyCancel))                   \
  X(KivInputGetJoyOn, decltype(&::KivInputGetJoyOn))                     \
  X(KivInputGetPadState, decltype(&::KivInputGetPadState))               \
  X(KivChangeWindowSize, decltype(&::KivChangeWindowSize))               \
  X(KivChangeAspectMode, decltype(&::KivChangeAspectMode))               \
  X(KivCheckAspectMode, decltype(&::KivCheckAspectMode))                 \
  X(KivWindowGetPos, decltype(&::KivWindowGetPos))                       \
  X(KivGetWindowSize, decltype(&::KivGetWindowSize))                     \
  X(KivWindowChangeEnable, decltype(&::KivWindowChangeEnable))           \
  X(KivWindowChangeEnableIs, decltype(&::KivWindowChangeEnableIs))       \
  X(KivSystemPathClear, decltype(&::KivSystemPathClear))                 \
  X(KivSetCursor, decltype(&::KivSetCursor))                             \
  X(KivCursorSetPos, decltype(&::KivCursorSetPos))                       \
  X(KivDebugWindowGetState, decltype(&::KivDebugWindowGetState))         \
  X(KivDebugWindowSetState, decltype(&::KivDebugWindowSetState))         \
  X(KivGetAllocCount, decltype(&::KivGetAllocCount))                     \
  X(KivGetChangeWindowModeTime, decltype(&::KivGetChangeWindowModeTime)) \
  X(KivSetPow, decltype(&::KivSetPow))                                   \
  X(KivIsTouch, decltype(&::KivIsTouch))                                 \
  X(KivTouchEnable, decltype(&::KivTouchEnable))                         \
  X(KivTouchMode, decltype(&::KivTouchMode))                             \
  X(KivIsTouchMode, decltype(&::KivIsTouchMode))                         \
  X(KivSetGesture, decltype(&::KivSetGesture))                           \
  X(KivFontLoad, AdvFnTextInt)                                           \
  X(KivFontUnload, AdvFnVoidVoid)                                        \
  X(KivFontSetType, AdvFnIntInt)                                         \
  X(KivFontGetType, AdvFnIntVoid)                                        \
  X(KivFontSetColor, AdvFnColorSet)                                      \
  X(KivFontGetColor, AdvFnColorGet)                                      \
  X(KivFontSetFontSize, AdvFnIntInt)                                     \
  X(KivFontGetFontSize, AdvFnIntVoid)                                    \
  X(KivFontSetEffect, AdvFnIntInt)                                       \
  X(KivFontGetEffect, AdvFnIntVoid)                                      \
  X(KivExFontLoad, AdvFnTextInt)                                         \
  X(KivExFontUnload, AdvFnVoidVoid)                                      \
  X(KivButtonSetPos, decltype(&::KivButtonSetPos))                                  \
  X(KivSpriteSaveTextureToFile, AdvFnSpriteFile)                         \
  X(KivSpriteSaveTextureToPngFile, AdvFnSpriteFile)                      \
  X(KivSpriteSaveTextureToPng24File, AdvFnSpriteFile)                    \
  X(KivSpriteLoadTextureToFile, AdvFnSpriteFile)                         \
  X(KivGetWindowHandle, decltype(&::KivGetWindowHandle))                 \
  X(KivAttachProcess, decltype(&::KivAttachProcess))
#define OSTREL_KIV_SAVES(X)                                              \
  X(KivThumbnailCreate, decltype(&::KivThumbnailCreate))                 \
  X(KivThumbnailCreateMosaic, decltype(&::KivThumbnailCreateMosaic))     \
  X(KivThumbnailCreateEx, decltype(&::KivThumbnailCreateEx))             \
  X(KivThumbnailCreateMosaicEx, decltype(&::KivThumbnailCreateMosaicEx)) \
  X(KivThumbnailCreateNull, decltype(&::KivThumbnailCreateNull))         \
  X(KivWindowSetCaption, decltype(&::KivWindowSetCaption))
#define OSTREL_KIV_LAYERS(X)                                                     \
  X(KivRenderGetActive, decltype(&::KivRenderGetActive))                         \
  X(KivUpdateTime, decltype(&::KivUpdateTime))                                   \
  X(KivGetlpPool, decltype(&::KivGetlpPool))                                     \
  X(KivSpriteCreate, decltype(&::KivSpriteCreate))                               \
  X(KivSpriteLoad, decltype(&::KivSpriteLoad))                                   \
  X(KivSpriteInfoCreate, decltype(&::KivSpriteInfoCreate))                       \
  X(KivSpriteInfoCreateFromCache, decltype(&::KivSpriteInfoCreateFromCache))     \
  X(KivSpriteIsUseSpriteInfoCache, decltype(&::KivSpriteIsUseSpriteInfoCache))   \
  X(KivSpriteGetInfo, decltype(&::KivSpriteGetInfo))                             \
  X(KivSpriteSetInfo, decltype(&::KivSpriteSetInfo))                             \
  X(KivSpriteSetPos, decltype(&::KivSpriteSetPos))                               \
  X(KivSpriteMovePos, decltype(&::KivSpriteMovePos))                             \
  X(KivSpriteConvertAspectPosition, decltype(&::KivSpriteConvertAspectPosition)) \
  X(KivSpriteSetRotateEx, decltype(&::KivSpriteSetRotateEx))                     \
  X(KivSpriteSetRotateExFloat, decltype(&::KivSpriteSetRotateExFloat))           \
  X(KivSpriteSetScale, decltype(&::KivSpriteSetScale))                           \
  X(KivSpriteSetColor, decltype(&::KivSpriteSetColor))                           \
  X(KivSpriteSetRect, decltype(&::KivSpriteSetRect))                             \
  X(KivSpriteGetRect, decltype(&::KivSpriteGetRect))                             \
  X(KivSpriteRectSetPos, decltype(&::KivSpriteRectSetPos))                       \
  X(KivSpriteSetCenterOffset, decltype(&::KivSpriteSetCenterOffset))             \
  X(KivSpriteSetRenderMode, decltype(&::KivSpriteSetRenderMode))                 \
  X(KivSpriteViewCtrl, decltype(&::KivSpriteViewCtrl))                           \
  X(KivSpriteGetWidth, decltype(&::KivSpriteGetWidth))                           \
  X(KivSpriteGetHeight, decltype(&::KivSpriteGetHeight))                         \
  X(KivSpriteSetOption, decltype(&::KivSpriteSetOption))                         \
  X(KivSpritePaint, decltype(&::KivSpritePaint))                                 \
  X(KivSpriteLock, decltype(&::KivSpriteLock))                                   \
  X(KivSpriteUnlock, decltype(&::KivSpriteUnlock))                               \
  X(KivSpriteCreateText, AdvFnSpriteCreateText)                                  \
  X(KivSpriteCreateTextEx, AdvFnSpriteCreateTextEx)                              \
  X(KivSpriteCreateTransitionHandle, AdvFnTransitionCreate)                      \
  X(KivSpriteReleaseTransitionHandle, AdvFnTransitionOp)                         \
  X(KivSpriteSetTransition, AdvFnTransitionSet)                                  \
  X(KivSpriteCancelTransition, AdvFnTransitionOp)                                \
  X(KivSpriteGetTransitionState, AdvFnTransitionOp)                              \
  X(KivEffectEx, AdvFnEffectEx)                                                  \
  X(KivMixSpriteToSprite, AdvFnSpriteMix)                                        \
  X(KivMixSpriteToSpriteEx, AdvFnSpriteMix)                                      \
  X(KivCopySpriteToSpriteRGB, AdvFnSpriteCopyRGB)                                \
  X(KivSpriteMaskAlpha, AdvFnSpriteMaskAlpha)                                    \
  X(KivSpriteBackBafferCopy, AdvFnSpriteOp)                                      \
  X(KivMSpriteLoad, AdvFnMSpriteLoad)                                            \
  X(KivMSpriteInfoCreate, AdvFnMSpriteInfo)                                      \
  X(KivMSpritePlay, AdvFnMSpritePlay)                                            \
  X(KivMSpriteStop, AdvFnSpriteOp)
#define OSTREL_KIV_SOUNDS(X)                                                   \
  X(KivSoundLoadEx, decltype(&::KivSoundLoadEx))                               \
  X(KivSoundLoadSetReserved, decltype(&::KivSoundLoadSetReserved))             \
  X(KivSoundPlay, decltype(&::KivSoundPlay))                                   \
  X(KivSoundPlayFade, decltype(&::KivSoundPlayFade))                           \
  X(KivSoundStop, decltype(&::KivSoundStop))                                   \
  X(KivSoundStopFade, decltype(&::KivSoundStopFade))                           \
  X(KivSoundPause, decltype(&::KivSoundPause))                                 \
  X(KivSoundReleaseEx, decltype(&::KivSoundReleaseEx))                         \
  X(KivSoundSetVolumeChannel, decltype(&::KivSoundSetVolumeChannel))           \
  X(KivSoundGetVolumeChannel, decltype(&::KivSoundGetVolumeChannel))           \
  X(KivSoundSetPanChannel, decltype(&::KivSoundSetPanChannel))                 \
  X(KivSoundSetFreq, decltype(&::KivSoundSetFreq))                             \
  X(KivSoundGetFreq, decltype(&::KivSoundGetFreq))                             \
  X(KivSoundSetReserved, decltype(&::KivSoundSetReserved))                     \
  X(KivSoundGetState, decltype(&::KivSoundGetState))                           \
  X(KivSoundGetChannelCount, decltype(&::KivSoundGetChannelCount))             \
  X(KivSoundGetStatus, decltype(&::KivSoundGetStatus))                         \
  X(KivSoundGetNowChannel, decltype(&::KivSoundGetNowChannel))                 \
  X(KivSoundGetParam, decltype(&::KivSoundGetParam))                           \
  X(KivSoundGetParamByType, decltype(&::KivSoundGetParamByType))               \
  X(KivGetSoundBufferFormat, decltype(&::KivGetSoundBufferFormat))             \
  X(KivSoundGetPlayCursorToBuffer, decltype(&::KivSoundGetPlayCursorToBuffer)) \
  X(KivSetVoiceSpeed, decltype(&::KivSetVoiceSpeed))                           \
  X(KivGetVoiceSpeed, decltype(&::KivGetVoiceSpeed))
#define OSTREL_KIV_MOVIES(X)                                     \
  X(KivVideoPlay, decltype(&::KivVideoPlay))                     \
  X(KivSetVideoVolumeType, decltype(&::KivSetVideoVolumeType))   \
  X(KivVideoSaveState, decltype(&::KivVideoSaveState))           \
  X(KivVideoRestoreState, decltype(&::KivVideoRestoreState))     \
  X(KivMSpritePause, decltype(&::KivMSpritePause))               \
  X(KivMSpriteSetLoop, decltype(&::KivMSpriteSetLoop))           \
  X(KivMSpriteSetLoopPoint, decltype(&::KivMSpriteSetLoopPoint)) \
  X(KivMSpriteGetState, decltype(&::KivMSpriteGetState))         \
  X(KivMSpriteIsLoop, decltype(&::KivMSpriteIsLoop))             \
  X(KivMSpriteCheck, decltype(&::KivMSpriteCheck))               \
  X(KivMSpriteLock, decltype(&::KivMSpriteLock))                 \
  X(KivMSpriteUnlock, decltype(&::KivMSpriteUnlock))             \
  X(KivMSpriteSetVolume, decltype(&::KivMSpriteSetVolume))       \
  X(KivMSpriteSetVolumeEx, decltype(&::KivMSpriteSetVolumeEx))
#define OSTREL_KIV_INTERFACE(X)                                        \
  X(KivButtonCreateEx, decltype(&::KivButtonCreateEx))                 \
  X(KivButtonRelease, decltype(&::KivButtonRelease))                   \
  X(KivButtonEntryEx, decltype(&::KivButtonEntryEx))                   \
  X(KivButtonDelete, decltype(&::KivButtonDelete))                     \
  X(KivButtonCtrl, decltype(&::KivButtonCtrl))                         \
  X(KivButtonGetCtrl, decltype(&::KivButtonGetCtrl))                   \
  X(KivButtonGetHitSprite, decltype(&::KivButtonGetHitSprite))         \
  X(KivButtonHitTest, decltype(&::KivButtonHitTest))                   \
  X(KivButtonGetReaction, decltype(&::KivButtonGetReaction))           \
  X(KivButtonSetReaction, decltype(&::KivButtonSetReaction))           \
  X(KivButtonIsProcessing, decltype(&::KivButtonIsProcessing))         \
  X(KivButtonReset, decltype(&::KivButtonReset))                       \
  X(KivButtonMode, decltype(&::KivButtonMode))                         \
  X(KivSpriteChangePriority, decltype(&::KivSpriteChangePriority))     \
  X(KivSpriteSetOffsetRect, decltype(&::KivSpriteSetOffsetRect))       \
  X(KivInputGetKeyOnEx, decltype(&::KivInputGetKeyOnEx))               \
  X(KivSpriteHit, decltype(&::KivSpriteHit))                           \
  X(KivSpriteReleaseArray, decltype(&::KivSpriteReleaseArray))

#define OSTREL_KIV_OPTIONAL(X)                                       \
  X(KivGetDesktopRect, decltype(&::KivGetDesktopRect))               \
  X(KivSetDesktopRect, decltype(&::KivSetDesktopRect))               \
  X(KivWindowGetPosCenter, decltype(&::KivWindowGetPosCenter))       \
  X(KivWindowChangeMode, decltype(&::KivWindowChangeMode))           \
  X(KivCursorSetAutoHideTime, decltype(&::KivCursorSetAutoHideTime)) \
  X(KivEffectEnable, AdvFnIntInt)                                    \
  X(KivEffectIs, AdvFnIntVoid)                                       \
  X(KivRenderInit, decltype(&::KivRenderInit))                       \
  X(KivRenderSetActive, decltype(&::KivRenderSetActive))             \
  X(KivRenderUninit, decltype(&::KivRenderUninit))                   \
  X(KivRenderLockEnter, decltype(&::KivRenderLockEnter))             \
  X(KivRenderLockLeave, decltype(&::KivRenderLockLeave))             \
  X(KivInputGetKeyEx, decltype(&::KivInputGetKeyEx))                 \
  X(KivInputGetKeyPush, decltype(&::KivInputGetKeyPush))             \
  X(KivInputGetKeyPull, decltype(&::KivInputGetKeyPull))             \
  X(KivInputGetKeyOn, decltype(&::KivInputGetKeyOn))                 \
  X(KivInputGetWheel, decltype(&::KivInputGetWheel))                 \
  X(KivEffectEnableIs, AdvFnIntVoid)                                 \
  X(KivGetFxEffectState, AdvFnFxState)                               \
  X(KivReleaseFxEffect, AdvFnFxState)                                \
  X(KivSpriteRelease, decltype(&::KivSpriteRelease))                 \
  OSTREL_KIV_TOOLBOX(X)                                              \
  OSTREL_KIV_SAVES(X)                                                \
  OSTREL_KIV_LAYERS(X)                                               \
  OSTREL_KIV_SOUNDS(X)                                               \
  OSTREL_KIV_MOVIES(X)                                               \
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
