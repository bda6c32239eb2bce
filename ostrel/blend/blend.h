// Software compositor: draws a rectangle of one 32-bit ARGB surface into another,
// straight or rotated/scaled/mirrored, tinted, greyed, filled or HSV-adjusted,
// in one of fourteen blend modes.
//
// Every function here is pure: no state, no allocation, no lock (apart from the two
// process-wide switches below and lookup tables built once). The callers (the
// layer blit commands) hold the pixel locks of both surfaces for the whole call and
// run on the thread that executes the script command.
//
// Two implementations live side by side:
//  - the reference (blend_reference.cpp): one plain per-pixel function with runtime
//    flags, written straight from the formulas; it is the definition and the oracle;
//  - the fast one (blend_fast.cpp): 14 x 12 specialised routines with SSE2 or AVX2
//    vectors where they pay; bit-identical to the reference.
// AdvBlendUseReference(true), or the environment setting OSTREL_BLEND_REFERENCE=1 read
// at the first blit, makes AdvBlendBlit run the reference.
#pragma once
#include <cstdint>

// A locked picture. Each word is 0xAARRGGBB (bytes B, G, R, A in memory).
struct AdvBlitSurface {
  uint32_t* pixels = nullptr;  // first pixel of the top row
  int32_t width = 0;           // pixels per row that belong to the picture
  int32_t height = 0;          // rows
  int32_t pitch = 0;           // pixels from one row start to the next (>= width)
};

enum AdvBlendMode : int32_t {
  kAdvBlendCopy = 0,
  kAdvBlendAlpha = 1,
  kAdvBlendAdd = 2,
  kAdvBlendSubtract = 3,
  kAdvBlendMultiply = 4,
  kAdvBlendScreen = 5,
  kAdvBlendLighten = 6,
  kAdvBlendDarken = 7,
  kAdvBlendColourDodge = 8,
  kAdvBlendOverlay = 9,
  kAdvBlendColourBurn = 10,
  kAdvBlendLinearBurn = 11,
  kAdvBlendDarkerColour = 12,
  kAdvBlendLighterColour = 13,
};
constexpr int kAdvBlendModeCount = 14;
constexpr int kAdvBlitVariantCount = 12;

// Parameters of one blit; a new record holds the defaults.
struct AdvBlitParams {
  int32_t srcX = 0;       // source rectangle, in source pixels
  int32_t srcY = 0;
  int32_t width = 0;      // 0: up to the source's right edge (source width - srcX)
  int32_t height = 0;     // 0: up to the source's bottom edge
  float angle = 0.0f;     // radians, positive turns clockwise on screen
  float scaleX = 1.0f;    // 0 is taken as 0.0001
  float scaleY = 1.0f;
  float centerX = 0.0f;   // pivot, from the rectangle's top-left; lands at (dx + centerX, dy + centerY)
  float centerY = 0.0f;
  uint32_t tint = 0xFFFFFF;  // 0x00RRGGBB, white = no tint
  uint8_t opacity = 255;     // 0 draws nothing
  int32_t mode = kAdvBlendAlpha;  // AdvBlendMode; any other value draws nothing
  uint8_t useSrcAlpha = 1;   // coverage = source alpha x opacity; 0: coverage = opacity
  uint8_t bilinear = 0;      // transformed blits sample bilinearly
  uint8_t flipX = 0;
  uint8_t flipY = 0;
  uint8_t grey = 0;          // colour = luma x tint
  uint8_t fill = 0;          // colour = tint
  int32_t hue = 0;           // hue shift, degrees
  int32_t saturation = 255;  // 255 = unchanged
  int32_t value = 255;       // 255 = unchanged
};

// How the two layer blit commands fill the record. In both, the low byte of `flags`
// is the mode, 0x100 clears useSrcAlpha, 0x200 clears bilinear (otherwise on), and
// `colour` 0xAARRGGBB gives opacity AA and tint RRGGBB.
// The straight command: width/height are the absolute values of w/h, a negative w/h
// mirrors. (|INT32_MIN| saturates to INT32_MAX; such a width is clipped anyway.)
AdvBlitParams AdvBlitParamsForBitblt(int32_t sx, int32_t sy, int32_t w, int32_t h, uint32_t flags,
                                     uint32_t colour);
// The rotating/stretching command: scale = |dw| / |sw| (a zero source size gives a
// non-finite scale, which draws nothing), mirrored when exactly one of dw, sw (dh, sh)
// is negative; pivot at the rectangle's centre, or (cx, cy) with flag 0x400; 0x800
// grey, 0x1000 fill; angle in 65536ths of a turn (low 16 bits).
AdvBlitParams AdvBlitParamsForRotStretch(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dw,
                                         int32_t dh, uint32_t flags, uint32_t colour, int32_t angle,
                                         int32_t cx, int32_t cy, int32_t hue, int32_t saturation,
                                         int32_t value);

// Draws the source rectangle of `params` into `dst` with its top-left at (dx, dy).
// Any thread; writes only pixels inside `dst` (width x height rows of its pitch);
// dst and src may be the same memory. Draws nothing for opacity 0, a mode outside
// 0..13, a surface with a null pointer, a width or height <= 0 or a pitch < width,
// or a transformed set-up whose numbers are not finite or do not fit 32 bits.
void AdvBlendBlit(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx, int32_t dy,
                  const AdvBlitParams& params);

// Makes AdvBlendBlit run the reference implementation (true) or the fast one (false).
// Returns the previous choice. Any thread (an atomic flag).
bool AdvBlendUseReference(bool on);

// Makes the fast routines use 256-bit AVX2 vectors (only when the processor has
// them) or 128-bit SSE2 ones. Returns the previous choice. The first blit decides by
// the processor, unless the environment setting OSTREL_BLEND_SIMD=sse2 is present.
// Any thread (an atomic flag). Both give the same pixels.
bool AdvBlendUseWideVectors(bool on);

// ---- Shared pieces (exact integer formulas) ------------------------------------

// Rounded byte product: t = x*y, (t + (t >> 8) + 128) >> 8, low 8 bits.
constexpr int32_t AdvMul255(int32_t x, int32_t y) {
  const uint32_t t = static_cast<uint32_t>(x) * static_cast<uint32_t>(y);
  return static_cast<int32_t>(((t + (t >> 8) + 128u) >> 8) & 255u);
}
constexpr int32_t AdvClampByte(int32_t x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

// Folds c into 0..n-1 by mirroring: -1 -> 0, -2 -> 1, n -> n-1, n+1 -> n-2. n must be > 0.
int32_t AdvBlitMirrorIndex(int32_t c, int32_t n);

// Overlay value of one channel (source s, destination d, both 0..255).
int32_t AdvBlendOverlayChannel(int32_t s, int32_t d);

// Bilinear sample at the 16.16 position (u, v) whose four neighbours (u>>16 .. +1,
// v>>16 .. +1) lie inside `src`; returns 0xAARRGGBB.
uint32_t AdvBlitSampleBilinear(const AdvBlitSurface& src, int32_t u, int32_t v);
// The same near and just outside the edges, neighbours folded by AdvBlitMirrorIndex.
uint32_t AdvBlitSampleBilinearEdge(const AdvBlitSurface& src, int32_t u, int32_t v);

// The hue/saturation/value step on (r, g, b) in place (truncating integer HSV).
void AdvBlendHsv(int32_t& r, int32_t& g, int32_t& b, int32_t hue, int32_t saturation, int32_t value);

// ---- Transformed set-up ---------------------------------------------------------

// The 16.16 mapping of a transformed blit: destination pixel (x, y) of the box
// reads source position u = uStart + (x - x0)*dudx + (y - y0)*dudy (wrapping 32-bit),
// v likewise.
struct AdvBlitSetup {
  int32_t x0 = 0, y0 = 0;          // box top-left
  int32_t boxW = 0, boxH = 0;      // box size
  int32_t uStart = 0, vStart = 0;  // source position of the centre of pixel (x0, y0)
  int32_t dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
};

// Computes the set-up of a transformed blit of `params` at (dx, dy) with the resolved
// rectangle size (w, h). Returns false when any number is not finite or does not fit
// 32 bits (the blit then draws nothing). The box is NOT clipped here.
bool AdvBlitComputeSetup(const AdvBlitParams& params, int32_t dx, int32_t dy, int64_t w, int64_t h,
                         AdvBlitSetup* out);

// Resolved geometry and variant of a blit, as the dispatcher chooses them:
// AdvBlendBlit is this plan followed by one routine call. Pure; any thread.
struct AdvBlitPlan {
  bool draws = false;     // false: nothing to draw
  bool straight = false;
  int32_t mode = 0;
  int32_t k = 0;          // variant 0..11
  // Straight: the clipped rectangle (all inside both surfaces when draws).
  int32_t dx = 0, dy = 0, sx = 0, sy = 0, w = 0, h = 0;
  // Transformed: the set-up with its box already clipped to the destination.
  AdvBlitSetup setup;
  int32_t tR = 255, tG = 255, tB = 255;
};
AdvBlitPlan AdvBlitMakePlan(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx,
                            int32_t dy, const AdvBlitParams& params);

// ---- Pixel routines ---------------------------------------------------------------
// The 14 x 12 routines. They clip themselves (in 64-bit sums) and write only inside
// the destination; a surface with a null pointer, width or height <= 0 or pitch <
// width draws nothing. Variants 0..3 take the straight argument list, 4..11 the
// transformed one; in the untinted variants the tint arguments are 255. The byte
// arguments (tint channels, opacity) are taken modulo 256.

using AdvBlitStraightFn = void (*)(const AdvBlitSurface& dst, const AdvBlitSurface& src, int32_t dx,
                                   int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                                   int32_t tR, int32_t tG, int32_t tB, int32_t opacity, uint8_t grey,
                                   uint8_t fill, int32_t hue, int32_t saturation, int32_t value);
using AdvBlitTransformedFn = void (*)(const AdvBlitSurface& dst, const AdvBlitSurface& src,
                                      int32_t x0, int32_t y0, int32_t uStart, int32_t vStart,
                                      int32_t dudx, int32_t dvdx, int32_t dudy, int32_t dvdy,
                                      int32_t boxW, int32_t boxH, int32_t tR, int32_t tG, int32_t tB,
                                      int32_t opacity, uint8_t grey, uint8_t fill, int32_t hue,
                                      int32_t saturation, int32_t value);

// Fast routine of (mode, k): straight for k 0..3, transformed for k 4..11; null
// for the other shape or an index out of range.
AdvBlitStraightFn AdvBlitStraightRoutine(int32_t mode, int32_t k);
AdvBlitTransformedFn AdvBlitTransformedRoutine(int32_t mode, int32_t k);

// The reference: the same routines as one function with the mode and variant as arguments.
void AdvBlendReferenceStraight(int32_t mode, int32_t k, const AdvBlitSurface& dst,
                               const AdvBlitSurface& src, int32_t dx, int32_t dy, int32_t sx,
                               int32_t sy, int32_t w, int32_t h, int32_t tR, int32_t tG, int32_t tB,
                               int32_t opacity, uint8_t grey, uint8_t fill, int32_t hue,
                               int32_t saturation, int32_t value);
void AdvBlendReferenceTransformed(int32_t mode, int32_t k, const AdvBlitSurface& dst,
                                  const AdvBlitSurface& src, int32_t x0, int32_t y0, int32_t uStart,
                                  int32_t vStart, int32_t dudx, int32_t dvdx, int32_t dudy,
                                  int32_t dvdy, int32_t boxW, int32_t boxH, int32_t tR, int32_t tG,
                                  int32_t tB, int32_t opacity, uint8_t grey, uint8_t fill,
                                  int32_t hue, int32_t saturation, int32_t value);

// Internal helper shared by both implementations: true when the surface can be used.
inline bool AdvBlitSurfaceUsable(const AdvBlitSurface& s) {
  return s.pixels != nullptr && s.width > 0 && s.height > 0 && s.pitch >= s.width;
}
