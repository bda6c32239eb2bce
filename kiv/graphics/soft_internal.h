// The software back end: frames composed by the CPU into a 32-bit frame of the
// logical screen size, presented through the host window (on the window
// thread) and, when KIV_DUMP is set, written as PNG files.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gpu_math.h"
#include "kiv_sprite.h"
#include "texture_internal.h"

// A pixel surface: rows top-down, pitch = width.
struct KivSoftSurface {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Blend modes of a blit.
enum KivSoftBlend : int32_t { kKivSoftCopy = 0, kKivSoftAlpha = 1, kKivSoftAdd = 2, kKivSoftMultiply = 3 };

// One blit: destination position, scale, rotation (1/512 turn), colour, and
// the source rectangle of the source pixels.
struct KivSoftBlit {
  int32_t x = 0, y = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t rotation = 0;
  uint32_t colour = 0xFFFFFFFFu;
  KivRect src{};
};

// What the sprite draw hands over.
struct KivSoftSpriteDrawParams {
  KivTexture* texture = nullptr;
  int32_t x = 0, y = 0;
  int32_t rotation = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  KivRect src{};
  uint32_t colour = 0xFFFFFFFFu;
  int32_t blend = 1;
  // The sprite's drawing flag (set by the caller), or null. With it, an
  // untransformed draw into the frame may be kept for the banded pass and the
  // flag stays set until the pass has read the pixels (KivSoftSpriteDraw
  // returns 2 then); without it the draw is made at once.
  std::atomic<int32_t>* drawing = nullptr;
};

// An untransformed sprite draw into the frame, kept for the banded pass:
// `src` is the first source pixel of the clipped rectangle (pitch spitch),
// (x, y, w, h) the rectangle in the frame.
struct KivSoftPendingBlit {
  const uint32_t* src = nullptr;
  int32_t spitch = 0, x = 0, y = 0, w = 0, h = 0;
  uint32_t colour = 0xFFFFFFFFu;
  int32_t mode = 1;
  bool onClear = false;  // blended onto the clear colour (the first draw, covering the frame)
  std::atomic<int32_t>* drawing = nullptr;
  // The texture the pixels belong to and its generation when the draw was kept.
  const KivTextureSlot* slot = nullptr;
  uint32_t generation = 0;
};

struct KivSoftDevice {
  int32_t width = 0, height = 0;   // logical screen
  KivSoftSurface frame;            // the frame being composed
  KivSoftSurface target;           // the target list's surface
  KivSoftSurface* current = nullptr;  // where blits go
  std::vector<uint32_t> work;      // rotate-and-scale box
  uint32_t clearColour = 0xFF000000u;
  // The frame's clear is owed: the first draw that covers the whole frame
  // blends onto the clear colour instead, anything else clears first.
  bool clearPending = false;
  // While a frame is composed (KivSoftFrameBeginDeferred to KivSoftPresent),
  // untransformed sprite draws into it are kept in `pending` and drawn when
  // the frame is settled, band of rows by band of rows, so that a band stays
  // in the cache across every draw that touches it. Each pixel sees the same
  // draws in the same order as when drawn one by one.
  bool batching = false;
  std::vector<KivSoftPendingBlit> pending;
  uint32_t presentFlags = 0;       // bit 0: smooth stretching
  std::atomic<int> presentFailed{0};
  bool drawingIntoTarget = false;
  uint32_t presented = 0;          // frames presented so far
  // The camera (KivCameraLookAt). Away from its default, the settled frame is
  // shown as the hardware back end's camera shows the screen's plane.
  KivCamera camera;
  std::vector<uint32_t> cameraFrame;
  // Frame dumps (KIV_DUMP, KIV_DUMP_FRAMES), read at creation.
  std::string dumpDir;
  std::vector<std::pair<uint32_t, uint32_t>> dumpRanges;
  // Hand-over to the window thread.
  std::mutex presentMutex;
  std::vector<uint32_t> presentCopy;
  std::atomic<int> presentPending{0};
  // A game at rest draws the same frame again and again. When every draw of
  // a frame was kept for the banded pass and they equal the kept draws of the
  // frame before (the same places, colours and pixels of textures whose
  // generation did not move, the same clear), the frame already holds its
  // picture: the pass is skipped and the window, which shows it, is not given
  // it again unless it asks (repaint: uncovered, resized, moved to another mode).
  bool frameDirect = false;  // this frame, something drew into it other than a kept draw
  bool frameSame = false;    // this frame's picture is the last one's
  bool lastKept = false;     // `last` describes the picture now in `frame`
  bool lastClearPending = false;
  uint32_t lastClearColour = 0;
  std::vector<KivSoftPendingBlit> last;
  std::atomic<int> repaint{0};
};

// Creates the back end for a logical screen of width x height and makes it the
// active one. Null on failure. Main thread (start-up) or tests.
KivSoftDevice* KivSoftDeviceCreate(int32_t width, int32_t height);
// Releases the active back end (null: nothing).
void KivSoftDeviceRelease(KivSoftDevice* dev);
// The active back end, or null.
KivSoftDevice* KivSoftDeviceGet();

// Game thread, under the render lock. Fills the frame with the clear colour.
void KivSoftFrameBegin(KivSoftDevice* dev);
// The same, with the clear owed until the first draw: a sprite draw that
// covers the whole frame writes every pixel as if blended onto the clear
// colour; KivSoftFrameSettle pays the clear and makes the kept draws before
// anything else touches the frame (the render walk calls it before other
// nodes and at its end) and releases the kept sprites' drawing flags.
void KivSoftFrameBeginDeferred(KivSoftDevice* dev);
void KivSoftFrameSettle(KivSoftDevice* dev);
// The end of the render walk: settles the frame, or, when its kept draws are
// the last frame's (see KivSoftDevice), drops them and leaves the picture.
void KivSoftFrameFinish(KivSoftDevice* dev);
// Game thread. Counts the frame, writes it when it is listed for dumping and
// hands it to the window thread. 0 success, 1 failure (present-failed set).
int KivSoftPresent(KivSoftDevice* dev);
bool KivSoftPresentFailed(KivSoftDevice* dev);
// Window thread (device restore): clears the present-failed flag.
void KivSoftRestore(KivSoftDevice* dev);
// The target list's surface: cleared to 0, blits go there until End.
void KivSoftTargetBegin(KivSoftDevice* dev);
void KivSoftTargetEnd(KivSoftDevice* dev);

// Draws a sprite into the current surface (blend 2 and 3 kept, else alpha).
// 0 without texture, 2 when the draw is kept for the banded pass (p.drawing
// is cleared by it), else 1.
int KivSoftSpriteDraw(KivSoftDevice* dev, const KivSoftSpriteDrawParams& p);
// Clip, optional rotate-and-scale, blend-mode blit of src (sw x sh, pitch sw)
// into dst. `work` is the rotate-and-scale box buffer.
void KivSoftDraw(KivSoftSurface* dst, const uint32_t* src, int32_t sw, int32_t sh, const KivSoftBlit& b,
                 int32_t mode, std::vector<uint32_t>* work);
// Draws an untransformed blit that covers the whole of dst onto *below
// without reading dst (see KivSoftBlitRows). False, drawing nothing, when the
// blit is transformed or leaves some of dst uncovered.
bool KivSoftDrawCovering(KivSoftSurface* dst, const uint32_t* src, int32_t sw, int32_t sh, const KivSoftBlit& b,
                         int32_t mode, const uint32_t* below);
// The size of the rotate-and-scale box for a source of t x u pixels (0 when
// nothing is drawn).
void KivSoftTransformedBox(int32_t t, int32_t u, float scaleX, float scaleY, int32_t* c, int32_t* d);
// Rows of a blend-mode blit (pitches in pixels): the plain form defines the
// result, the SIMD form (AVX2, only when KivPixSimdAvailable) gives the same
// pixels, and the unsuffixed form picks one as the pixel kernels do. With
// `below` set, the target's old pixels are not read: every target pixel is
// taken to be *below (the clear colour of a frame whose clear is owed) and
// every pixel of the rectangle is written. The SIMD form skips runs of eight
// transparent pixels and blends runs of eight opaque ones at full colour in
// byte lanes.
void KivSoftBlitRows(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                     uint32_t col, int32_t mode, const uint32_t* below = nullptr);
void KivSoftBlitRowsPlain(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                          uint32_t col, int32_t mode, const uint32_t* below = nullptr);
void KivSoftBlitRowsSimd(uint32_t* dst, int32_t dpitch, const uint32_t* src, int32_t spitch, int32_t w, int32_t h,
                         uint32_t col, int32_t mode, const uint32_t* below = nullptr);
// One pixel of each blend formula: s source, d target, col the colour.
uint32_t KivSoftBlendPixel(uint32_t s, uint32_t d, uint32_t col, int32_t mode);

// The frame as `camera` sees it: every pixel of the w x h frame takes the
// pixel of the screen's plane the hardware back end's view and orthographic
// projection put there (the logical screen centred in a square of its larger
// side, as the hardware back end's scene target); what comes from outside the
// frame, or lies before the near or beyond the far plane, is `background`.
// `scratch` holds the new frame until it replaces the old.
void KivSoftCameraApply(KivSoftSurface* frame, const KivCamera& camera, uint32_t background,
                        std::vector<uint32_t>* scratch);

// The frame dumps asked for by KIV_DUMP (folder) and KIV_DUMP_FRAMES (list; every frame when
// unset): the folder is made when missing. An empty folder when no frames are to be written
// (unset, or a malformed list, which is logged).
void KivFrameDumpSettings(std::string* dir, std::vector<std::pair<uint32_t, uint32_t>>* ranges);
// Parses a frame list such as "0,10,20-25" into inclusive ranges; false on a
// malformed list (nothing dumped then).
bool KivSoftParseFrameList(const char* text, std::vector<std::pair<uint32_t, uint32_t>>* out);
