// Sprite pixel operations: alpha masks, a displacement map, a scaled copy,
// fills, a wave warp, compositing, channel and pixel copies, clearing of
// transparent pixels, and copies from the back buffer, the render target, a
// caller's buffer or a picture file.
//
// Every operation works on the sprites' texture pixels (bytes blue, green,
// red, alpha), holding each sprite's busy flag meanwhile (KivSpriteLock), and
// clips every rectangle to both sprites: nothing is ever written or read
// outside the pixels. Rectangles are a position, then a width and height.
// What an operation changes shows from the next frame on.
//
// Rectangle operations that take a destination and a source keep the two in
// step while clipping: a negative destination x moves the source x right by as
// much and shortens the width, a negative source x moves the destination x,
// and the width is cut to what both have left (the same for y).
//
// Threads: any thread; the program holds the render lock around calls made on
// its work thread. A null handle sets KIV_ERROR_INVALID_HANDLE.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

// A caller's picture: width x height pixels in rows of `width`.
typedef struct KivImageRecord {
  int32_t width, height;
  const uint32_t* pixels;
} KivImageRecord;

// ---- masks ----------------------------------------------------------------------------

// Destination alpha A becomes A * m >> 8, m = byte 0 (blue) of the mask pixel.
KIV_API int KivSpriteMaskAlpha(KivSprite* sprite, int32_t dx, int32_t dy, int32_t w, int32_t h,
                               const KivImageRecord* mask, int32_t sx, int32_t sy);
// The inverted mask: A becomes (255 - m) * A >> 8.
KIV_API int KivSpriteMaskAlpha2(KivSprite* sprite, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                const KivImageRecord* mask, int32_t sx, int32_t sy);
// A sprite as the mask; flags bit 0 inverts.
KIV_API int KivSpriteMaskAlphaEx(KivSprite* sprite, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* mask,
                                 int32_t sx, int32_t sy, int32_t flags);
// The mask repeated and stretched: mask pixel (fmod(j / scaleX + offsetX),
// fmod(i / scaleY + offsetY)) for destination pixel (dx + j, dy + i). A scale
// of 0 does nothing.
KIV_API int KivSpriteApplyAlphaMask(KivSprite* sprite, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* mask,
                                    int32_t offsetX, int32_t offsetY, int32_t scaleX, int32_t scaleY);

// ---- moving pixels ------------------------------------------------------------------------

// Each pixel of the w x h rectangle at (dx, dy) takes the source pixel moved by
// the map's blue (x) and green (y) channels: about +-amount / 2 at the extremes.
KIV_API int KivSpriteDisplacementMap(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* map,
                                     int32_t mapX, int32_t mapY, int32_t scaleX, int32_t scaleY, KivSprite* src,
                                     int32_t sx, int32_t sy, int32_t amountU, int32_t amountV);
// Nearest-neighbour scaled copy; a rectangle cut by an edge cuts the other in proportion.
KIV_API int KivSpriteStretchBlt(KivSprite* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, KivSprite* src,
                                int32_t sx, int32_t sy, int32_t sw, int32_t sh);
// Wave displacement across the wave's direction (angle in degrees). Types: 0
// sine, 1 triangle, 2 noise, other: a plain copy. Both sprites must have the
// same size.
KIV_API int KivSpriteWaveformWarp(KivSprite* dst, KivSprite* src, float time, float amplitude, float wavelength,
                                  float speed, float angle, int32_t type);

// ---- fills ------------------------------------------------------------------------------------

KIV_API int KivSpriteBoxFill(KivSprite* sprite, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// A disc (midpoint circle); nothing for r <= 0.
KIV_API int KivSpriteCircleFill(KivSprite* sprite, int32_t cx, int32_t cy, int32_t r, uint32_t colour);

// ---- compositing and copies ---------------------------------------------------------------------

// Source over destination; the destination keeps its alpha. 0 when w or h is 0
// or a handle is null, else 1.
KIV_API int KivMixSpriteToSprite(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src,
                                 int32_t sx, int32_t sy);
// Full "over" of both alphas.
KIV_API int KivMixSpriteToSpriteEx(KivSprite* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, KivSprite* src,
                                   int32_t sx, int32_t sy);
// Pixels of alpha 0 become 0; the 255 form also makes every other alpha 255.
KIV_API int KivSpriteDeleteNoAlpha(KivSprite* sprite, int32_t x, int32_t y, int32_t w, int32_t h);
KIV_API int KivSpriteDeleteNoAlpha255(KivSprite* sprite, int32_t x, int32_t y, int32_t w, int32_t h);
// One byte channel (0-3) of each pixel; 0 for a channel above 3.
KIV_API int KivCopySpriteToSpriteChannel(KivSprite* dst, int32_t dx, int32_t dy, int32_t dstChannel, KivSprite* src,
                                         int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t srcChannel);
// Whole pixels, alpha included.
KIV_API int KivCopySpriteToSpriteRGB(KivSprite* dst, int32_t dx, int32_t dy, KivSprite* src, int32_t sx, int32_t sy,
                                     int32_t w, int32_t h);
// The same; the two values after dy are ignored.
KIV_API int KivCopySpriteToSpriteRGBStr(KivSprite* dst, int32_t dx, int32_t dy, int32_t unused1, int32_t unused2,
                                        KivSprite* src, int32_t sx, int32_t sy, int32_t w, int32_t h);
// The copy with the source's own placement: its position, source rectangle
// corner and cell size.
KIV_API int KivCopySpriteToSpriteRectRGB(KivSprite* dst, KivSprite* src);
// Composites a GE, BMP or TGA picture (24 or 32 bits) over the sprite like
// KivMixSpriteToSprite. 1 done (also when (sx, sy) is outside the picture and
// nothing is drawn), 0 for a null sprite or a file that cannot be read.
KIV_API int KivCopyFileToSpriteRGB(KivSprite* sprite, int32_t dx, int32_t dy, const char* name, int32_t sx,
                                   int32_t sy, int32_t w, int32_t h);

// ---- buffers, the screen, files ----------------------------------------------------------------

// Copies w x h pixels (rows of w) from the buffer into the sprite's rows,
// clipped to the texture. 1, or 0 for a null handle or buffer.
KIV_API int KivSpriteSetBuffer(KivSprite* sprite, const uint32_t* pixels, int32_t w, int32_t h);
// Copies the last frame into the sprite (clipped to it; the hardware back end
// refuses a texture smaller than the screen). 1, or 0 on failure.
KIV_API int KivSpriteBackBafferCopy(KivSprite* sprite);
// Hardware back end: the centre of the off-screen target, of the texture's
// size, into the texture. Software: nothing; 1.
KIV_API int KivSpriteRenderCopy(KivSprite* sprite);
// Saves the texture as a file (system path): JPEG, PNG with alpha, PNG without.
// 1 on success.
KIV_API int KivSpriteSaveTextureToFile(KivSprite* sprite, const char* path);
KIV_API int KivSpriteSaveTextureToPngFile(KivSprite* sprite, const char* path);
KIV_API int KivSpriteSaveTextureToPng24File(KivSprite* sprite, const char* path);
// Reads a loose picture file by its path (no archive) into the sprite's
// texture, which takes the picture's size (the sprite's image, cell and
// source rectangle stay). 0 when it cannot be read or decoded.
KIV_API int KivSpriteLoadTextureToFile(KivSprite* sprite, const char* path);

#ifdef __cplusplus
}
#endif
