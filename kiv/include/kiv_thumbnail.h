// Thumbnails: the last presented frame, or a caller's picture, scaled into a caller buffer by
// nearest-neighbour sampling, optionally as a coarse mosaic.
//
// Buffers hold width x height 32-bit pixels (bytes blue, green, red, alpha), rows top-down with
// no gap. The frame is the logical screen as last composed (every alpha 255 on the hardware back
// end). Game thread.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The frame scaled to width x height. 0 when the system is not running or the frame cannot be
// read (the buffer is then untouched), else 1. The buffer size is not used.
KIV_API int KivThumbnailCreate(void* buffer, int bufferSize, int width, int height);
// The frame as a mosaic of about level x level blocks at thumbnail scale; 0 / 1 as above.
KIV_API int KivThumbnailCreateMosaic(void* buffer, int bufferSize, int width, int height, int level);
// A caller's picture (sourceWidth x sourceHeight pixels, no row gap) scaled; 0 when the system is
// not running, else 1.
KIV_API int KivThumbnailCreateEx(void* buffer, int width, int height, const void* source, int sourceWidth,
                                 int sourceHeight);
// A caller's picture as a mosaic; 0 / 1.
KIV_API int KivThumbnailCreateMosaicEx(void* buffer, int width, int height, const void* source, int sourceWidth,
                                       int sourceHeight, int level);
// Fills width x height pixels with opaque black (0xFF000000); 1 (0 for a null buffer).
KIV_API int KivThumbnailCreateNull(void* buffer, int bufferSize, int width, int height);

#ifdef __cplusplus
}
#endif
