// Number sprites: an array of sprites, one per decimal place, all showing the
// same digit sheet. Cells (column n, row 0): 0-9 the digits, 10 plus, 11
// minus, 12 and 13 two further signs chosen by flags. Place 0 is the ones
// digit; the places run to the left. The caller owns the array.
//
// Null entries of the array are skipped with the last error
// KIV_ERROR_INVALID_HANDLE.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_sprite.h"

#ifdef __cplusplus
extern "C" {
#endif

// KivNumberDraw flags.
#define KIV_NUMBER_SIGN 1u     // one more place, holding cell 10 or 11
#define KIV_NUMBER_PAD 2u      // all `count` places, zero-padded
#define KIV_NUMBER_MARK12 4u   // the last used place shows cell 12
#define KIV_NUMBER_MARK13 8u   // the last used place shows cell 13

// Loads the picture once per place into the array (each sprite hidden). 1
// when every place loaded, else 0 (failed places are null).
KIV_API int KivNumberCreate(KivRenderList* list, const char* file, KivSprite** array, int32_t count,
                            int32_t priority);
// Places the sprites right-aligned: place i at x + (count - 1 - i) x the first
// sprite's cell width (KivNumberSetEx: x `step`), at y and depth 0.
KIV_API int KivNumberSet(KivSprite** array, int32_t x, int32_t y, int32_t count);
KIV_API int KivNumberSetEx(KivSprite** array, int32_t x, int32_t y, int32_t step, int32_t count);
// Shows `value` (flags above) in at most `count` places; returns the result
// of the last cell selection.
KIV_API int KivNumberDraw(KivSprite** array, int32_t value, int32_t count, uint32_t flags);
// Hides all places, then shows every place with the same cell.
KIV_API int KivSameNumberDraw(KivSprite** array, int32_t count, int32_t cell);
// Shows or hides every place.
KIV_API int KivNumberDrawCtrl(KivSprite** array, int32_t count, int32_t visible);
// Sets every place's colour (ARGB).
KIV_API int KivNumberAlphaType(KivSprite** array, int32_t count, uint32_t colour);
// The number of decimal digits of |value| (1 for 0).
KIV_API int32_t KivNumberGetPlace(int32_t value);

#ifdef __cplusplus
}
#endif
