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
using AdvFnSpriteFile = int (*)(KivSprite* sprite, const char* path);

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
  X(KivClockGetMs, decltype(&::KivClockGetMs))                             \
  X(KivClockSleep, decltype(&::KivClockSleep))                             \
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
#define OSTREL_KIV_TOOLBOX(X)                                                      \
  X(IsActive, decltype(&::IsActive))                                               \
  X(KivGetMaxTextureSize, decltype(&::KivGetMaxTextureSize))                       \
  X(KivGetAvailableTextureMem, decltype(&::KivGetAvailableTextureMem))             \
  X(KivInputGetMouseX, decltype(&::KivInputGetMouseX))                             \
  X(KivInputGetMouseY, decltype(&::KivInputGetMouseY))                             \
  X(KivInputClear, decltype(&::KivInputClear))                                     \
  X(KivInputKeyRepeatClear, decltype(&::KivInputKeyRepeatClear))                   \
  X(KivInputKeyCancel, decltype(&::KivInputKeyCancel))                             \
  X(KivInputGetJoyOn, decltype(&::KivInputGetJoyOn))                               \
  X(KivInputGetPadState, decltype(&::KivInputGetPadState))                         \
  X(KivChangeWindowSize, decltype(&::KivChangeWindowSize))                         \
  X(KivChangeAspectMode, decltype(&::KivChangeAspectMode))                         \
  X(KivCheckAspectMode, decltype(&::KivCheckAspectMode))                           \
  X(KivWindowGetPos, decltype(&::KivWindowGetPos))                                 \
  X(KivGetWindowSize, decltype(&::KivGetWindowSize))                               \
  X(KivWindowChangeEnable, decltype(&::KivWindowChangeEnable))                     \
  X(KivWindowChangeEnableIs, decltype(&::KivWindowChangeEnableIs))                 \
  X(KivSystemPathClear, decltype(&::KivSystemPathClear))                           \
  X(KivSetCursor, decltype(&::KivSetCursor))                                       \
  X(KivCursorSetPos, decltype(&::KivCursorSetPos))                                 \
  X(KivDebugWindowGetState, decltype(&::KivDebugWindowGetState))                   \
  X(KivDebugWindowSetState, decltype(&::KivDebugWindowSetState))                   \
  X(KivGetAllocCount, decltype(&::KivGetAllocCount))                               \
  X(KivGetChangeWindowModeTime, decltype(&::KivGetChangeWindowModeTime))           \
  X(KivSetPow, decltype(&::KivSetPow))                                             \
  X(KivIsTouch, decltype(&::KivIsTouch))                                           \
  X(KivTouchEnable, decltype(&::KivTouchEnable))                                   \
  X(KivTouchMode, decltype(&::KivTouchMode))                                       \
  X(KivIsTouchMode, decltype(&::KivIsTouchMode))                                   \
  X(KivSetGesture, decltype(&::KivSetGesture))                                     \
  X(KivFontLoad, decltype(&::KivFontLoad))                                         \
  X(KivFontUnload, decltype(&::KivFontUnload))                                     \
  X(KivFontSetType, decltype(&::KivFontSetType))                                   \
  X(KivFontGetType, decltype(&::KivFontGetType))                                   \
  X(KivFontSetColor, decltype(&::KivFontSetColor))                                 \
  X(KivFontGetColor, decltype(&::KivFontGetColor))                                 \
  X(KivFontSetFontSize, decltype(&::KivFontSetFontSize))                           \
  X(KivFontGetFontSize, decltype(&::KivFontGetFontSize))                           \
  X(KivFontSetEffect, decltype(&::KivFontSetEffect))                               \
  X(KivFontGetEffect, decltype(&::KivFontGetEffect))                               \
  X(KivExFontLoad, decltype(&::KivExFontLoad))                                     \
  X(KivExFontUnload, decltype(&::KivExFontUnload))                                 \
  X(KivButtonSetPos, decltype(&::KivButtonSetPos))                                 \
  X(KivSpriteSaveTextureToFile, decltype(&::KivSpriteSaveTextureToFile))           \
  X(KivSpriteSaveTextureToPngFile, decltype(&::KivSpriteSaveTextureToPngFile))     \
  X(KivSpriteSaveTextureToPng24File, decltype(&::KivSpriteSaveTextureToPng24File)) \
  X(KivSpriteLoadTextureToFile, decltype(&::KivSpriteLoadTextureToFile))           \
  X(KivGetWindowHandle, decltype(&::KivGetWindowHandle))                           \
  X(KivAttachProcess, decltype(&::KivAttachProcess))
// One X line here is enough to add an export: the lists are expanded again for the table's field,
// the name constant, the no-op, the dlsym lookup and the branch in AdvKivHas. The last line of a
// list has no trailing backslash, so an entry appended after it needs one added to the line
// before. A // comment between the entries would swallow the lines joined on by the backslashes,
// which is why notes stand above a list and not inside it.
#define OSTREL_KIV_SAVES(X)                                              \
  X(KivThumbnailCreate, decltype(&::KivThumbnailCreate))                 \
  X(KivThumbnailCreateMosaic, decltype(&::KivThumbnailCreateMosaic))     \
  X(KivThumbnailCreateEx, decltype(&::KivThumbnailCreateEx))             \
  X(KivThumbnailCreateMosaicEx, decltype(&::KivThumbnailCreateMosaicEx)) \
  X(KivThumbnailCreateNull, decltype(&::KivThumbnailCreateNull))         \
  X(KivWindowSetCaption, decltype(&::KivWindowSetCaption))
// The first argument is used exactly as spelled, both as the field name and, turned into a string,
// as the symbol given to dlsym. Names without the usual prefix, such as StretchImage and
// DebugSetActionList, therefore need no special case: the call is gKiv.StretchImage and the symbol
// looked up is "StretchImage". Loading, playing and stopping a KivMSprite are named here, while
// its pause, loop, state, lock and volume entries are in OSTREL_KIV_MOVIES, so look in both lists
// before adding one of that family.
#define OSTREL_KIV_LAYERS(X)                                                         \
  X(KivRenderGetActive, decltype(&::KivRenderGetActive))                             \
  X(KivUpdateTime, decltype(&::KivUpdateTime))                                       \
  X(KivGetlpPool, decltype(&::KivGetlpPool))                                         \
  X(KivSpriteCreate, decltype(&::KivSpriteCreate))                                   \
  X(KivSpriteLoad, decltype(&::KivSpriteLoad))                                       \
  X(KivSpriteInfoCreate, decltype(&::KivSpriteInfoCreate))                           \
  X(KivSpriteInfoCreateFromCache, decltype(&::KivSpriteInfoCreateFromCache))         \
  X(KivSpriteIsUseSpriteInfoCache, decltype(&::KivSpriteIsUseSpriteInfoCache))       \
  X(KivSpriteGetInfo, decltype(&::KivSpriteGetInfo))                                 \
  X(KivSpriteSetInfo, decltype(&::KivSpriteSetInfo))                                 \
  X(KivSpriteSetPos, decltype(&::KivSpriteSetPos))                                   \
  X(KivSpriteMovePos, decltype(&::KivSpriteMovePos))                                 \
  X(KivSpriteConvertAspectPosition, decltype(&::KivSpriteConvertAspectPosition))     \
  X(KivSpriteSetRotateEx, decltype(&::KivSpriteSetRotateEx))                         \
  X(KivSpriteSetRotateExFloat, decltype(&::KivSpriteSetRotateExFloat))               \
  X(KivSpriteSetRotateResolution, decltype(&::KivSpriteSetRotateResolution))         \
  X(KivSpriteSetScale, decltype(&::KivSpriteSetScale))                               \
  X(KivSpriteSetColor, decltype(&::KivSpriteSetColor))                               \
  X(KivSpriteSetRect, decltype(&::KivSpriteSetRect))                                 \
  X(KivSpriteGetRect, decltype(&::KivSpriteGetRect))                                 \
  X(KivSpriteRectSetPos, decltype(&::KivSpriteRectSetPos))                           \
  X(KivSpriteSetCenterOffset, decltype(&::KivSpriteSetCenterOffset))                 \
  X(KivSpriteSetRenderMode, decltype(&::KivSpriteSetRenderMode))                     \
  X(KivSpriteViewCtrl, decltype(&::KivSpriteViewCtrl))                               \
  X(KivSpriteGetWidth, decltype(&::KivSpriteGetWidth))                               \
  X(KivSpriteGetHeight, decltype(&::KivSpriteGetHeight))                             \
  X(KivSpriteSetOption, decltype(&::KivSpriteSetOption))                             \
  X(KivSpritePaint, decltype(&::KivSpritePaint))                                     \
  X(KivSpriteLock, decltype(&::KivSpriteLock))                                       \
  X(KivSpriteUnlock, decltype(&::KivSpriteUnlock))                                   \
  X(KivSpriteCreateText, decltype(&::KivSpriteCreateText))                           \
  X(KivSpriteCreateTextEx, decltype(&::KivSpriteCreateTextEx))                       \
  X(KivSpriteCreateTransitionHandle, decltype(&::KivSpriteCreateTransitionHandle))   \
  X(KivSpriteReleaseTransitionHandle, decltype(&::KivSpriteReleaseTransitionHandle)) \
  X(KivSpriteSetTransition, decltype(&::KivSpriteSetTransition))                     \
  X(KivSpriteCancelTransition, decltype(&::KivSpriteCancelTransition))               \
  X(KivSpriteGetTransitionState, decltype(&::KivSpriteGetTransitionState))           \
  X(KivEffectEx, decltype(&::KivEffectEx))                                           \
  X(KivMixSpriteToSprite, decltype(&::KivMixSpriteToSprite))                         \
  X(KivMixSpriteToSpriteEx, decltype(&::KivMixSpriteToSpriteEx))                     \
  X(KivCopySpriteToSpriteRGB, decltype(&::KivCopySpriteToSpriteRGB))                 \
  X(KivSpriteMaskAlpha, decltype(&::KivSpriteMaskAlpha))                             \
  X(KivSpriteBackBafferCopy, decltype(&::KivSpriteBackBafferCopy))                   \
  X(KivMSpriteLoad, decltype(&::KivMSpriteLoad))                                     \
  X(KivMSpriteInfoCreate, decltype(&::KivMSpriteInfoCreate))                         \
  X(KivMSpritePlay, decltype(&::KivMSpritePlay))                                     \
  X(KivMSpriteStop, decltype(&::KivMSpriteStop))                                     \
  X(DebugSetActionList, decltype(&::DebugSetActionList))                             \
  X(KivSetFxEffect, decltype(&::KivSetFxEffect))                                     \
  X(KivSpriteCopy, decltype(&::KivSpriteCopy))                                       \
  X(KivSpriteSetOffsetPos, decltype(&::KivSpriteSetOffsetPos))                       \
  X(KivGetPixel, decltype(&::KivGetPixel))                                           \
  X(KivSetPixel, decltype(&::KivSetPixel))                                           \
  X(KivBoxBlurFilter, decltype(&::KivBoxBlurFilter))                                 \
  X(KivGaussianBlurFilter, decltype(&::KivGaussianBlurFilter))                       \
  X(KivAlphaCopyFilter, decltype(&::KivAlphaCopyFilter))                             \
  X(KivMotionBlurFilter, decltype(&::KivMotionBlurFilter))                           \
  X(KivCopySpriteToSpriteChannel, decltype(&::KivCopySpriteToSpriteChannel))         \
  X(KivChannelCopyEx, decltype(&::KivChannelCopyEx))                                 \
  X(KivSpriteMaskAlpha2, decltype(&::KivSpriteMaskAlpha2))                           \
  X(KivSpriteMaskAlphaEx, decltype(&::KivSpriteMaskAlphaEx))                         \
  X(KivSpriteApplyAlphaMask, decltype(&::KivSpriteApplyAlphaMask))                   \
  X(KivSpriteDisplacementMap, decltype(&::KivSpriteDisplacementMap))                 \
  X(KivSpriteDeleteNoAlpha, decltype(&::KivSpriteDeleteNoAlpha))                     \
  X(KivSpriteDeleteNoAlpha255, decltype(&::KivSpriteDeleteNoAlpha255))               \
  X(KivSpriteBoxFill, decltype(&::KivSpriteBoxFill))                                 \
  X(KivSpriteCircleFill, decltype(&::KivSpriteCircleFill))                           \
  X(KivSpriteWaveformWarp, decltype(&::KivSpriteWaveformWarp))                       \
  X(KivSpriteSwirlBlur, decltype(&::KivSpriteSwirlBlur))                             \
  X(KivSpriteWallSpringEffect, decltype(&::KivSpriteWallSpringEffect))               \
  X(KivSpriteStretchBlt, decltype(&::KivSpriteStretchBlt))                           \
  X(KivTargetRenderListClear, decltype(&::KivTargetRenderListClear))                 \
  X(KivTargetRenderListAdd, decltype(&::KivTargetRenderListAdd))                     \
  X(KivTargetRenderListDraw, decltype(&::KivTargetRenderListDraw))                   \
  X(KivSpriteRenderCopy, decltype(&::KivSpriteRenderCopy))                           \
  X(StretchImage, decltype(&::StretchImage))
// This is only part of the sound family. KivSoundLoad, KivSoundRelease, KivSoundPlayIs,
// KivSoundSetVolume and KivSoundSetPrimaryVolume are required, so a library without one of them
// fails to bind. A library without KivSoundPlay still binds: calls to it log once and return a
// zero value of its return type. Moving an entry between the two lists thus changes what start-up
// accepts, though the calling code stays the same.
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
// A caller cannot tell the zero returned by a no-op from a zero returned by the library. Where
// that matters, as with a state query or a lock whose result is used afterwards,
// AdvKivHas("KivMSpriteGetState") or the like answers whether the real export is behind the entry.
// The name must be spelled as in the list, since AdvKivHas compares whole strings and gives false
// for one it does not know.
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
// Related exports can be spread over several lists, so search the whole header before adding one.
// KivButtonSetPos is in OSTREL_KIV_TOOLBOX although the other button entries are here;
// KivInputGetKeyOnEx is here while KivInputGetKeyOn and KivInputGetKeyEx stand directly in
// OSTREL_KIV_OPTIONAL; KivSpriteReleaseArray is here and KivSpriteRelease there. KivTaskFree and
// KivTaskReProcess are optional, whereas KivTaskCreate is required, so a successful binding proves
// that tasks can be created through the library but not that they can be freed through it.
#define OSTREL_KIV_INTERFACE(X)                                          \
  X(KivFontBegin, decltype(&::KivFontBegin))                             \
  X(KivFontEnd, decltype(&::KivFontEnd))                                 \
  X(KivFontDrawText, decltype(&::KivFontDrawText))                       \
  X(KivFontGetSize, decltype(&::KivFontGetSize))                         \
  X(KivFontHasDrawTextRect, decltype(&::KivFontHasDrawTextRect))         \
  X(KivFontGetDrawTextRect, decltype(&::KivFontGetDrawTextRect))         \
  X(KivDrawTextStepX, decltype(&::KivDrawTextStepX))                     \
  X(KivButtonCreateEx, decltype(&::KivButtonCreateEx))                   \
  X(KivButtonRelease, decltype(&::KivButtonRelease))                     \
  X(KivButtonEntryEx, decltype(&::KivButtonEntryEx))                     \
  X(KivButtonDelete, decltype(&::KivButtonDelete))                       \
  X(KivButtonCtrl, decltype(&::KivButtonCtrl))                           \
  X(KivButtonGetCtrl, decltype(&::KivButtonGetCtrl))                     \
  X(KivButtonGetHitSprite, decltype(&::KivButtonGetHitSprite))           \
  X(KivButtonHitTest, decltype(&::KivButtonHitTest))                     \
  X(KivButtonGetReaction, decltype(&::KivButtonGetReaction))             \
  X(KivButtonSetReaction, decltype(&::KivButtonSetReaction))             \
  X(KivButtonIsProcessing, decltype(&::KivButtonIsProcessing))           \
  X(KivButtonReset, decltype(&::KivButtonReset))                         \
  X(KivButtonMode, decltype(&::KivButtonMode))                           \
  X(KivSpriteChangePriority, decltype(&::KivSpriteChangePriority))       \
  X(KivSpriteSetOffsetRect, decltype(&::KivSpriteSetOffsetRect))         \
  X(KivInputGetKeyOnEx, decltype(&::KivInputGetKeyOnEx))                 \
  X(KivSpriteHit, decltype(&::KivSpriteHit))                             \
  X(KivSpriteReleaseArray, decltype(&::KivSpriteReleaseArray))           \
  X(KivAnimation, decltype(&::KivAnimation))                             \
  X(KivAnimationRelease, decltype(&::KivAnimationRelease))               \
  X(KivAnimationGetTime, decltype(&::KivAnimationGetTime))               \
  X(KivAnimationSetTime, decltype(&::KivAnimationSetTime))               \
  X(KivAnimationReset, decltype(&::KivAnimationReset))                   \
  X(KivTaskFree, decltype(&::KivTaskFree))                               \
  X(KivTaskReProcess, decltype(&::KivTaskReProcess))                     \
  X(KivSpriteGetForeground, decltype(&::KivSpriteGetForeground))         \
  X(KivTextFieldOpen, decltype(&::KivTextFieldOpen))                     \
  X(KivTextFieldMove, decltype(&::KivTextFieldMove))                     \
  X(KivTextFieldClose, decltype(&::KivTextFieldClose))                   \
  X(KivTextFieldIsOpen, decltype(&::KivTextFieldIsOpen))                 \
  X(KivTextFieldSetText, decltype(&::KivTextFieldSetText))               \
  X(KivTextFieldGetText, decltype(&::KivTextFieldGetText))               \
  X(KivTextFieldGetCaret, decltype(&::KivTextFieldGetCaret))             \
  X(KivTextFieldGetComposition, decltype(&::KivTextFieldGetComposition)) \
  X(KivTextFieldChangeCount, decltype(&::KivTextFieldChangeCount))       \
  X(KivTextFieldTakeKeys, decltype(&::KivTextFieldTakeKeys))             \
  X(KivTextFieldSelect, decltype(&::KivTextFieldSelect))                 \
  X(KivTextFieldGetAnchor, decltype(&::KivTextFieldGetAnchor))           \
  X(KivTextFieldTakePointer, decltype(&::KivTextFieldTakePointer))       \
  X(KivTextFieldModalFrame, decltype(&::KivTextFieldModalFrame))         \
  X(KivDialogAnswer, decltype(&::KivDialogAnswer))                       \
  X(KivAnswerTake, decltype(&::KivAnswerTake))                           \
  X(KivMessageBoxInWindow, decltype(&::KivMessageBoxInWindow))

// Joins the entries named directly here with the lists of the subsystems by handing X on to each
// of them. A new subsystem list has to be added at this point: until then its exports get no
// field, and a call such as gKiv.Name does not compile. The lists are expanded only where
// OSTREL_KIV_OPTIONAL is used, so their order here affects neither the binding nor the callers,
// who reach entries by name. OSTREL_KIV_REQUIRED must stay separate, because AdvKivBind treats a
// failed lookup differently for the two.
#define OSTREL_KIV_OPTIONAL(X)                                       \
  X(KivGetDesktopRect, decltype(&::KivGetDesktopRect))               \
  X(KivSetDesktopRect, decltype(&::KivSetDesktopRect))               \
  X(KivWindowGetPosCenter, decltype(&::KivWindowGetPosCenter))       \
  X(KivWindowChangeMode, decltype(&::KivWindowChangeMode))           \
  X(KivCursorSetAutoHideTime, decltype(&::KivCursorSetAutoHideTime)) \
  X(KivEffectEnable, decltype(&::KivEffectEnable))                   \
  X(KivEffectIs, decltype(&::KivEffectIs))                           \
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
  X(KivEffectEnableIs, decltype(&::KivEffectEnableIs))               \
  X(KivGetFxEffectState, decltype(&::KivGetFxEffectState))           \
  X(KivReleaseFxEffect, decltype(&::KivReleaseFxEffect))             \
  X(KivSpriteRelease, decltype(&::KivSpriteRelease))                 \
  OSTREL_KIV_TOOLBOX(X)                                              \
  OSTREL_KIV_SAVES(X)                                                \
  OSTREL_KIV_LAYERS(X)                                               \
  OSTREL_KIV_SOUNDS(X)                                               \
  OSTREL_KIV_MOVIES(X)                                               \
  OSTREL_KIV_INTERFACE(X)

// The fields are plain function pointers, so the table can be copied as a whole: AdvKivBind fills
// a local one and assigns it, and a test can overwrite a single field. The assignment is not
// atomic, so no other thread may be calling through the table while it is bound or unbound. The
// types come from decltype, which does not evaluate its operand; naming an export in a list
// therefore needs its declaration from kiv.h but creates no link-time reference to the library.
struct AdvKivTable {
// X(KivInit, decltype(&::KivInit)) becomes the field "decltype(&::KivInit) KivInit;", a pointer
// with the exact signature of the declaration, so a changed signature in kiv.h shows up as a
// compile error at calls that no longer fit. The leading :: in the lists matters: the field has
// the same name as the global function, and an unqualified name would refer to one thing before
// the field is declared and to another after it, which the language does not allow inside a class.
#define OSTREL_KIV_FIELD(name, type) type name;
  // Both lists expand into the same struct, so an export named twice, whether within one list or
  // across two, would declare the same field twice and stop the build. That is what enforces the
  // rule of naming a shared export in one list only. The same two expansions fill the table in
  // NoOpTable, which is how a field added through a list also receives its no-op; a field written
  // here by hand would be left null by it.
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
