// The thumbnail scaling and the picture writers behind the thumbnail exports and the sprite
// commands that save textures.
#pragma once

#include <cstdint>

// Nearest scaling of a whole picture to width x height (factors destination / source size).
void KivThumbnailScale(uint32_t* dst, int32_t width, int32_t height, const uint32_t* src, int32_t sw, int32_t sh);
// The mosaic: down to about width / level x height / level, then up to width x height. False
// when the sizes leave nothing to sample; *smallW / *smallH (may be null) get the small size.
bool KivThumbnailMosaic(uint32_t* dst, int32_t width, int32_t height, const uint32_t* src, int32_t sw,
                        int32_t sh, int32_t level, int32_t* smallW = nullptr, int32_t* smallH = nullptr);

struct KivD3DDevice;
// The hardware back end's frame scaled on the GPU by the factors (the software scaler's steps,
// nearest sampling) into a width x height target, and only that read back. 1, or 0 (dst
// untouched) when the scaled size is not width x height or the device cannot do it. Game thread.
int KivThumbnailFromGpu(KivD3DDevice* d, uint32_t* dst, int32_t width, int32_t height, float fx, float fy);

enum class KivPictureFormat { Jpeg, Png32, Png24 };
// The JPEG quality of saved pictures.
inline constexpr int kKivJpegQuality = 90;
// A pixel of the 24-bit form: opaque copied, transparent black, else each colour x alpha / 255.
uint32_t KivPremultiplyToBlack(uint32_t px);
// Writes w x h pixels (rows `pitch` pixels apart) to the file at the system path (Shift-JIS),
// atomically: JPEG, 32-bit PNG or the 24-bit premultiplied PNG. 1, or 0 on an encoder or file
// error.
int KivPictureSave(const uint32_t* px, int32_t w, int32_t h, int32_t pitch, const char* fileSjis,
                   KivPictureFormat format);

struct KivTexture;
// A texture's picture (its picture size, read from its pixels) written as above. 1, or 0 for no
// texture or an encoder or file error.
int KivTextureSavePicture(KivTexture* texture, const char* fileSjis, KivPictureFormat format);
