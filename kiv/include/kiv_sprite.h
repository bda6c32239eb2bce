// Sprites: a texture with its placement (source rectangle, position and depth,
// offset, scale, rotation, colour, blend mode, visibility) and one node of a
// render list whose callback hands it to the back end each frame. Pictures
// (GE, WQD, PNG, JPEG, BMP, TGA) are loaded into sprites; information-only
// sprites carry a picture's geometry without texture or node.
//
// Handles are pointers to the library's sprite records. A null handle sets the
// last error (kiv_render.h) to KIV_ERROR_INVALID_HANDLE and returns 0 or null
// unless stated otherwise; setters return 1.
//
// Threads: setters are plain stores, made on the game thread inside the task
// pass (under the render lock) or by code that holds the render lock. Create,
// load and release may run on any thread (the list walk is guarded by the
// iteration lock). Pixels are changed only between KivSpriteLock and
// KivSpriteUnlock; the frame waits while a sprite is locked, so never take the
// render lock while a sprite is locked.
//
// Pixels are 32-bit words, bytes blue, green, red, alpha in memory, rows of
// the texture's width.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivRect {
  int32_t left, top, right, bottom;
} KivRect;

// A sprite's attributes as the program keeps them. Stored raw in save data:
// 372 bytes, little-endian, no padding, offsets fixed (checked below).
typedef struct KivSpriteInfo {
  int32_t visible;        // 0
  uint32_t colour;        // 4   ARGB modulation
  float posX, posY, posZ; // 8
  int32_t offsetX;        // 20
  int32_t offsetY;        // 24
  int32_t imageWidth;     // 28
  int32_t imageHeight;    // 32
  int32_t cellWidth;      // 36
  int32_t cellHeight;     // 40
  int32_t centreX;        // 44  stored negated
  int32_t centreY;        // 48
  int32_t priority;       // 52
  float scaleX, scaleY;   // 56
  float rotX, rotY, rotZ; // 64
  int32_t blend;          // 76
  int32_t layer;          // 80
  char name[260];         // 84
  int32_t textureWidth;   // 344 filled by GetInfo only for a textured sprite
  int32_t textureHeight;  // 348
  int32_t addressMode;    // 352 1 wrap, else clamp
  float shearX, shearY;   // 356
  uint32_t perspective;   // 364
  float rotResolution;    // 368
} KivSpriteInfo;

#ifdef __cplusplus
static_assert(sizeof(KivSpriteInfo) == 372, "KivSpriteInfo is a stored record");
static_assert(offsetof(KivSpriteInfo, colour) == 4 && offsetof(KivSpriteInfo, posX) == 8 &&
                  offsetof(KivSpriteInfo, posZ) == 16 && offsetof(KivSpriteInfo, offsetX) == 20 &&
                  offsetof(KivSpriteInfo, offsetY) == 24 && offsetof(KivSpriteInfo, imageWidth) == 28 &&
                  offsetof(KivSpriteInfo, imageHeight) == 32 && offsetof(KivSpriteInfo, cellWidth) == 36 &&
                  offsetof(KivSpriteInfo, cellHeight) == 40 && offsetof(KivSpriteInfo, centreX) == 44 &&
                  offsetof(KivSpriteInfo, centreY) == 48 && offsetof(KivSpriteInfo, priority) == 52 &&
                  offsetof(KivSpriteInfo, scaleX) == 56 && offsetof(KivSpriteInfo, scaleY) == 60 &&
                  offsetof(KivSpriteInfo, rotX) == 64 && offsetof(KivSpriteInfo, rotY) == 68 &&
                  offsetof(KivSpriteInfo, rotZ) == 72 && offsetof(KivSpriteInfo, blend) == 76 &&
                  offsetof(KivSpriteInfo, layer) == 80 && offsetof(KivSpriteInfo, name) == 84 &&
                  offsetof(KivSpriteInfo, textureWidth) == 344 &&
                  offsetof(KivSpriteInfo, textureHeight) == 348 &&
                  offsetof(KivSpriteInfo, addressMode) == 352 && offsetof(KivSpriteInfo, shearX) == 356 &&
                  offsetof(KivSpriteInfo, shearY) == 360 && offsetof(KivSpriteInfo, perspective) == 364 &&
                  offsetof(KivSpriteInfo, rotResolution) == 368,
              "KivSpriteInfo offsets are fixed");
#endif

// ---- creation, copy, release ------------------------------------------------

// A sprite with an empty (transparent black) texture of width x height, image
// and cell size that size, inserted into the list at the priority. Null for a
// null list, a size outside 1..16384 or when memory runs out.
KIV_API KivSprite* KivSpriteCreate(KivRenderList* list, int32_t width, int32_t height, int32_t priority);
// A new sprite holding the pixels of rectangle `src` of `source`, scaled to the
// size of rectangle `dst` (bilinear when the sizes differ). Position, depth and
// rotation resolution come from the source; cell size = source cell size times
// the scale factors. Null on failure.
KIV_API KivSprite* KivSpriteCopy(KivRenderList* list, KivSprite* source, const KivRect* src, const KivRect* dst,
                                 int32_t priority);
// Frees the sprite, its node, texture and everything it owns. Any thread. 1
// (0 for a null sprite).
KIV_API int KivSpriteRelease(KivRenderList* list, KivSprite* sprite);
// Releases the entries from the last to the first, skipping nulls, and nulls
// every entry. 0 when all releases succeeded, else 1.
KIV_API int KivSpriteReleaseArray(KivRenderList* list, KivSprite** sprites, int32_t count);

// ---- pictures -----------------------------------------------------------------

// Loads the picture file `name` (search folders and archives) into a new
// sprite inserted at the priority. GE pictures take their position and cell
// size from the file; WQD difference files load their base picture and apply
// the difference. The geometry is remembered in the information cache under
// the name (names that are empty or start with '#' are not cached). Null when
// the file is missing or not a valid picture (a line is logged).
KIV_API KivSprite* KivSpriteLoad(KivRenderList* list, const char* name, int32_t priority);
// The same from bytes in memory (GE, PNG, JPEG, BMP, TGA); not cached.
KIV_API KivSprite* KivSpriteLoadMemory(KivRenderList* list, const char* name, const void* data, uint32_t size,
                                       int32_t priority);
// An information-only sprite: with a name, the geometry read from the file's
// header alone (and cached); without one, of the given width and height. Null
// when the file is missing or its header cannot be read. Free with
// KivSpriteRelease (list may be null).
KIV_API KivSprite* KivSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority);
// An information-only sprite from the cache; null for a null or uncached name.
KIV_API KivSprite* KivSpriteInfoCreateFromCache(const char* name, int32_t width, int32_t height,
                                                int32_t priority);
// 1: the information cache is always in use.
KIV_API int KivSpriteIsUseSpriteInfoCache(void);

// ---- attributes ----------------------------------------------------------------

// Fills *info; refuses the fill patterns 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE.
KIV_API int KivSpriteGetInfo(KivSprite* sprite, KivSpriteInfo* info);
// Applies *info (not the texture size fields); does not re-sort the node.
KIV_API int KivSpriteSetInfo(KivSprite* sprite, const KivSpriteInfo* info);
// Cell width / height; 0 for a null sprite.
KIV_API int32_t KivSpriteGetWidth(KivSprite* sprite);
KIV_API int32_t KivSpriteGetHeight(KivSprite* sprite);
KIV_API int KivSpriteViewIs(KivSprite* sprite);
KIV_API int KivSpriteViewCtrl(KivSprite* sprite, int visible);
KIV_API int KivSpriteSetColor(KivSprite* sprite, uint32_t argb);
KIV_API int KivSpriteSetRenderMode(KivSprite* sprite, int32_t mode);
KIV_API int KivSpriteSetLayer(KivSprite* sprite, int32_t layer);
KIV_API int KivSpriteSetScale(KivSprite* sprite, float x, float y);
KIV_API int KivSpriteSetRotate(KivSprite* sprite, int32_t z);
KIV_API int KivSpriteSetRotateFloat(KivSprite* sprite, float z);
KIV_API int KivSpriteSetRotateEx(KivSprite* sprite, int32_t x, int32_t y, int32_t z);
KIV_API int KivSpriteSetRotateExFloat(KivSprite* sprite, float x, float y, float z);
// Position; the node moves to key trunc(z) + priority.
KIV_API int KivSpriteSetPos(KivSprite* sprite, float x, float y, float z);
KIV_API int KivSpriteMovePos(KivSprite* sprite, float dx, float dy, float dz);
// Priority; the node moves to key priority (depth not added).
KIV_API int KivSpriteChangePriority(KivSprite* sprite, int32_t priority);
KIV_API int KivSpriteSetOffsetPos(KivSprite* sprite, int32_t x, int32_t y);
KIV_API int KivSpriteMoveOffsetPos(KivSprite* sprite, int32_t dx, int32_t dy);
// Stores -x, -y; a null sprite is ignored silently.
KIV_API int KivSpriteSetCenterOffset(KivSprite* sprite, int32_t x, int32_t y);
// Source rectangle; null selects the whole image.
KIV_API int KivSpriteSetRect(KivSprite* sprite, const KivRect* rect);
KIV_API int KivSpriteGetRect(KivSprite* sprite, KivRect* rect);
KIV_API int KivSpriteSetOffsetRect(KivSprite* sprite, int32_t cellWidth, int32_t cellHeight);
// Selects the sheet cell (column, row) as the source rectangle.
KIV_API int KivSpriteRectSetPos(KivSprite* sprite, int32_t column, int32_t row);

// ---- pixels ---------------------------------------------------------------------

// Marks the sprite busy and returns its pixels (rows of *width pixels); null
// without a texture. Any thread. Pair with KivSpriteUnlock.
KIV_API uint32_t* KivSpriteLock(KivSprite* sprite, int32_t* width, int32_t* height);
// Clears busy (the texture is uploaded again by the back end). Returns null.
KIV_API void* KivSpriteUnlock(KivSprite* sprite);
// 1 when (x, y) hits the visible sprite's cell; with pixelFlag, a pixel of
// alpha 0 does not hit.
KIV_API int KivSpriteHit(KivSprite* sprite, int32_t x, int32_t y, int pixelFlag);
// The front-most sprite of the active list hit at (x, y); null when none.
KIV_API KivSprite* KivSpriteGetForeground(int32_t x, int32_t y, int pixelFlag);
// Fills the rectangle (clipped to the texture) or the whole texture.
KIV_API int KivSpritePaint(KivSprite* sprite, const KivRect* rect, uint32_t argb);
// Pixel options: 0 restore, 1 sepia, 2 grey, 3 soften, 4 negate, 0x105..0x805
// blur kinds 0..7.
KIV_API int KivSpriteSetOption(KivSprite* sprite, int32_t option);
// The sprite's FX slot: KivSetFxEffect (kiv_effect.h) for this sprite.
KIV_API int KivSpriteSetFxEffect(KivSprite* sprite, int32_t kind, int32_t command, int32_t duration,
                                 const float* params);
KIV_API int KivSpriteGetFxEffectState(KivSprite* sprite);
// Aspect correction of the position in full screen with aspect mode 3 (types 1-4).
KIV_API int KivSpriteConvertAspectPosition(KivSprite* sprite, int32_t type);

#ifdef __cplusplus
}
#endif
