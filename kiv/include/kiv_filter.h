// Image filters on whole sprites: scaled copy, box and Gaussian-style blurs,
// alpha copy, motion blur, single pixels, channel copy, swirl blur and a
// radial spring distortion; and two sprite settings (texture address mode,
// rotation resolution).
//
// Unless told otherwise a filter works on the sprite's cell (cell width x cell
// height, cut to the texture) and reads and writes rows at the texture's
// width. Destination and source may be the same sprite. The heavy filters
// (blurs) copy the source out, compute without holding the render lock when
// they run on the work thread, and take it again before writing.
//
// Threads: any thread (see kiv_pixels.h). A null handle sets
// KIV_ERROR_INVALID_HANDLE.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KivRect;

// Scales the source's texture to the destination's: method 0 nearest, 2
// bilinear, 1 bilinear per channel (in 1/256 steps); equal sizes copy the
// pixels exactly; other methods do nothing. 1 (0 for a null handle).
KIV_API int StretchImage(KivSprite* dst, KivSprite* src, int method);
// Box blur: `passes` times a horizontal pass of radius rx and a vertical one of
// radius ry (negative radii count as 0). 1, or 0 when the cell sizes differ,
// are not positive, or memory runs out.
KIV_API int KivBoxBlurFilter(KivSprite* dst, KivSprite* src, int rx, int ry, int passes);
// The 16-tap blur of the given level (0-7). 1, or 0 as the box blur.
KIV_API int KivGaussianBlurFilter(KivSprite* dst, KivSprite* src, int level);
// The source tinted by its sprite colour times level / 255 (0-255), with
// premultiplied alpha. 1, or 0 when the cell sizes differ or are not positive.
KIV_API int KivAlphaCopyFilter(KivSprite* dst, KivSprite* src, int level);
// Motion blur: 2 x distance x density samples along the angle (radians). 1, or
// 0 when the cell sizes differ or are not positive, distance or density is not
// positive, or the sample count is above 65536.
KIV_API int KivMotionBlurFilter(KivSprite* dst, KivSprite* src, int32_t distance, double angle, int32_t density);
// One pixel of the cell; 0 (get) or nothing (set) outside it.
KIV_API uint32_t KivGetPixel(KivSprite* sprite, int32_t x, int32_t y);
KIV_API void KivSetPixel(KivSprite* sprite, int32_t x, int32_t y, uint32_t colour);
// Texture address mode: 1 wrap, anything else clamp. 1 (0 for null).
KIV_API int KivSpriteSetAddressUV(KivSprite* sprite, int32_t mode);
// Channel copy over a rectangle {left, top, right, bottom} of the destination's
// cell from (sx, sy) of the source: mode 0 copies, 1 adds (saturating), 2
// multiplies ((s d 257 + 32896) >> 16). 1 done; 0 refused (null sprite,
// channel above 3, other mode, nothing left after clipping).
KIV_API int KivChannelCopyEx(KivSprite* dst, const struct KivRect* rect, int32_t dstChannel, KivSprite* src,
                             int32_t sx, int32_t sy, int32_t srcChannel, int32_t mode);
// Swirl and radial blur of the rectangle (clipped to the cell) at half
// resolution; the rest of the cell is copied.
KIV_API void KivSpriteSwirlBlur(KivSprite* dst, KivSprite* src, const struct KivRect* rect, float twist, float blur);
// Units of the sprite's rotation per turn (512 by default, 360 allowed). 1 (0 for null).
KIV_API int KivSpriteSetRotateResolution(KivSprite* sprite, int32_t unitsPerTurn);
// A radial distortion around (cx, cy) inside a circle of half the cell width:
// power above 1 draws the picture in, below 1 pushes it out, 1 keeps it. 1, or
// 0 when the cell sizes differ.
KIV_API int KivSpriteWallSpringEffect(KivSprite* dst, KivSprite* src, int32_t cx, int32_t cy, float power, float unused);

#ifdef __cplusplus
}
#endif
