// Pixel kernels: the library's shared routines on raw 32-bit pixel memory.
//
// Pixels are 32-bit words stored as the bytes blue, green, red, alpha (the
// texture layout). Pitches are in pixels. The kernels know nothing of sprites
// or textures; callers pass in-range sizes (every kernel returns at once when a
// size is 0 or negative).
//
// Every kernel has a plain form (the definition) and a SIMD form (AVX2) that
// gives bit-identical results. The unsuffixed name dispatches: the SIMD form
// when the processor has AVX2, unless the environment variable KIV_PIXEL_PATH
// is "plain" (read once, at first use) or KivPixSetSimd(false) was called. The
// ...Simd forms may only be called when KivPixSimdAvailable() is true.
//
// Threads: every kernel may run on any thread; two calls never share state
// (the blur's work buffers are per call).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- path selection -------------------------------------------------------

// True when the processor can run the SIMD forms (AVX2).
bool KivPixSimdAvailable();
// True when the dispatching kernels currently take the SIMD forms.
bool KivPixUseSimd();
// Chooses the path for the dispatching kernels; true is ignored when the
// processor lacks AVX2. Returns the path now in use. Any thread; takes effect
// for calls that start afterwards.
bool KivPixSetSimd(bool on);
// Forgets the choice: the next kernel call reads KIV_PIXEL_PATH again.
void KivPixResetPathForTests();

// ---- tables ---------------------------------------------------------------

// round(65536 * sin(2 pi i / 512)), i = 0..511.
extern const int32_t* const KivSineFixedTable;
// sin(2 pi i / 512) as float, i = 0..511 (cos(i) = KivSineTable[(i + 128) & 511]).
extern const float* const KivSineTable;
// Blur weights: 8 levels x 16 taps at offsets -8 .. +7.
extern const uint8_t KivBlurWeights[8][16];

// A rectangle: columns left .. right - 1, rows top .. bottom - 1.
struct KivPixRect {
  int32_t left, top, right, bottom;
};

// ---- kernels (dispatching) ------------------------------------------------

// Raster wave copy from src (sw x sh, pitch sw) into dst (pitch dw): min(rows, sh)
// rows of min(dw, sw) pixels. Destination (j, i) takes source (j + dx(i), i + dy(j))
// when inside, else keeps its value. dst and src must not overlap.
void KivPixWaveWarp(uint32_t* dst, int dw, int rows, const uint32_t* src, int sw, int sh,
                    float phase, float ux, float uy);
// Sets only the alpha byte of w x h contiguous pixels from the mask's byte 0.
void KivPixAlphaFromLuma(uint32_t* dst, const uint32_t* mask, int w, int h, uint8_t level);
// Grey (table null) or table-mapped tone of w x h contiguous pixels; table has 256 entries.
void KivPixToneLut(uint32_t* px, int w, int h, const uint32_t* table);
// XOR 0xFFFFFF on every pixel whose alpha is not 0.
void KivPixNegate(uint32_t* px, int w, int h, int pitch);
// 16-tap separable blur of src into dst (same pitch; dst may equal src). Level is
// clamped to 0..7. Returns false (dst untouched) only when the work buffer cannot
// be allocated.
bool KivPixBlur(uint32_t* dst, const uint32_t* src, int w, int h, int pitch, int level);
// 3 x 3 smoothing of the interior, then the border ring copied from inside. When
// dst == src the left and upper neighbours are the already smoothed values.
void KivPixSoften(uint32_t* dst, const uint32_t* src, int w, int h, int pitch);
// Bilinear scale in 1/128 steps: output min(dw, int(sw fx)) x min(dh, int(sh fy))
// pixels at pitch dw; the remaining destination pixels are not touched.
void KivPixScaleBilinear(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                         float fx, float fy);
// Nearest-neighbour scale, same steps and output size as the bilinear scale.
void KivPixScaleNearest(uint32_t* dst, int dw, int dh, const uint32_t* src, int sw, int sh,
                        float fx, float fy);
// Bilinear scale of an 8-bit plane in 1/256 steps; neighbours past the edge count 0.
void KivPixScalePlane(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh,
                      float fx, float fy);
// Fills the rectangle (already clipped by the caller) with the colour.
void KivPixFillRect(uint32_t* px, KivPixRect rect, int pitch, uint32_t colour);
// Copies w x h pixels from src (sx, sy) when w < dw, else dw x dh pixels, to dst's start.
void KivPixCopyRect(uint32_t* dst, int dw, int dh, int dpitch, const uint32_t* src, int sx,
                    int sy, int w, int h, int spitch);
// Copies w x h contiguous pixels.
void KivPixCopyBlock(uint32_t* dst, const uint32_t* src, int w, int h);
// Absolute value by clearing the sign bit (also for NaN and -0).
float KivFabsf(float v);

// ---- explicit forms ------------------------------------------------------
#define KIV_PIX_FORMS(X)                                                                          \
  X(void, WaveWarp, (uint32_t * dst, int dw, int rows, const uint32_t* src, int sw, int sh,       \
                     float phase, float ux, float uy))                                            \
  X(void, AlphaFromLuma, (uint32_t * dst, const uint32_t* mask, int w, int h, uint8_t level))     \
  X(void, ToneLut, (uint32_t * px, int w, int h, const uint32_t* table))                          \
  X(void, Negate, (uint32_t * px, int w, int h, int pitch))                                       \
  X(bool, Blur, (uint32_t * dst, const uint32_t* src, int w, int h, int pitch, int level))        \
  X(void, Soften, (uint32_t * dst, const uint32_t* src, int w, int h, int pitch))                 \
  X(void, ScaleBilinear, (uint32_t * dst, int dw, int dh, const uint32_t* src, int sw, int sh,    \
                          float fx, float fy))                                                    \
  X(void, ScaleNearest, (uint32_t * dst, int dw, int dh, const uint32_t* src, int sw, int sh,     \
                         float fx, float fy))                                                     \
  X(void, ScalePlane, (uint8_t * dst, int dw, int dh, const uint8_t* src, int sw, int sh,         \
                       float fx, float fy))                                                       \
  X(void, FillRect, (uint32_t * px, KivPixRect rect, int pitch, uint32_t colour))                 \
  X(void, CopyRect, (uint32_t * dst, int dw, int dh, int dpitch, const uint32_t* src, int sx,     \
                     int sy, int w, int h, int spitch))                                           \
  X(void, CopyBlock, (uint32_t * dst, const uint32_t* src, int w, int h))

#define KIV_PIX_DECLARE_FORMS(ret, name, args) \
  ret KivPix##name##Plain args;                \
  ret KivPix##name##Simd args;
KIV_PIX_FORMS(KIV_PIX_DECLARE_FORMS)
#undef KIV_PIX_DECLARE_FORMS

// ---- shared helpers of the two forms (internal) ---------------------------

// The derived parameters of the wave warp and the scalers, computed once so that
// both forms agree exactly.
struct KivPixWaveParams {
  int g, v, p, rows, cols;
};
KivPixWaveParams KivPixWaveSetup(int dw, int rows, int sw, int sh, float phase, float ux, float uy);
struct KivPixScaleParams {
  int outW, outH;  // pixels written per row, rows written
  int stepX, stepY;  // source step per destination pixel, in 1/128 (or 1/256) pixels
};
// Pixel scalers (1/128 steps). outW/outH are 0 when nothing is written.
KivPixScaleParams KivPixScaleSetup(int dw, int dh, int sw, int sh, float fx, float fy);
// Plane scaler (1/256 steps).
KivPixScaleParams KivPixScalePlaneSetup(int dw, int dh, int sw, int sh, float fx, float fy);
// The soften kernel's border ring, copied from inside (w, h >= 2).
void KivPixSoftenRing(uint32_t* dst, int w, int h, int pitch);
