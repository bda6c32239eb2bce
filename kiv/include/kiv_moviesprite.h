// Movie sprites: sprites whose texture is fed by an ".mpg" movie (a loose file
// or an archive entry) decoded on a thread of its own. The sprite lives in a
// render list like any other; each frame its draw takes the newest due frame
// into the texture, loops between the loop points or stops at the end with the
// last frame kept. Its sound plays at the type-4 volume.
//
// States: 0 loaded, 1 playing, 2 stopped, 6 stopped at the end. A null sprite
// sets the last error to KIV_ERROR_INVALID_HANDLE and returns 0.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

// A stopped, invisible movie sprite of the movie's frame size inserted into
// `list` at `priority`. Null when the list is null or the movie cannot be opened.
KIV_API KivSprite* KivMSpriteLoad(KivRenderList* list, const char* name, int32_t priority);
// An information-only sprite of the movie's frame size (the movie is opened
// only to read it), or of width x height without a name. Null on failure.
KIV_API KivSprite* KivMSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority);
// Stores the loop flag and plays (from where it stopped). 1, or 0 on failure.
KIV_API int KivMSpritePlay(KivSprite* sprite, int loop);
// Stops (state 2); 1.
KIV_API int KivMSpriteStop(KivSprite* sprite);
// 1 for a sprite (nothing else happens).
KIV_API int KivMSpritePause(KivSprite* sprite);
// Stores the loop flag; 1, or 0 for a sprite without a movie.
KIV_API int KivMSpriteSetLoop(KivSprite* sprite, int loop);
// The loop runs from startMs to endMs (0: the movie's end); 1.
KIV_API int KivMSpriteSetLoopPoint(KivSprite* sprite, int32_t startMs, int32_t endMs);
// The state word; 0 for a sprite without a movie.
KIV_API uint32_t KivMSpriteGetState(KivSprite* sprite);
// Bit 31 of the state word (never set: 0).
KIV_API int KivMSpriteIsLoop(KivSprite* sprite);
// 1 when the sprite has a movie, else 0.
KIV_API int KivMSpriteCheck(KivSprite* sprite);
// Set or clear the lock flag; 1, or 0 for a sprite without a movie.
KIV_API int KivMSpriteLock(KivSprite* sprite);
KIV_API int KivMSpriteUnlock(KivSprite* sprite);
// Volume 0-100 scaled by the type-4 and master volumes (Ex: by the master
// volume only). 0 for a sprite without a movie or a movie without sound, else 1.
KIV_API int KivMSpriteSetVolume(KivSprite* sprite, int volume);
KIV_API int KivMSpriteSetVolumeEx(KivSprite* sprite, int volume);

#ifdef __cplusplus
}
#endif
