// The hardware back end: every frame is drawn into a square off-screen scene
// target with the logical screen centred in it, then composed onto the back
// buffer through the present quad placed by the aspect rules, and presented.
// It runs over a plat::GfxDevice (OpenGL, or the recorder in tests).
//
// Threads: every function that reaches the device runs on the thread that
// owns the device (the game thread). Textures keep their pixels in CPU memory
// (texture_internal.h) and are uploaded here, lazily, when first drawn or
// changed. Window-thread changes (size, aspect, mode) are noticed by the game
// thread at the start of a frame and carried out there (KivD3DRequestReset).
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "gpu_math.h"
#include "texture_internal.h"

// The device's copy of one texture slot.
struct KivD3DSlotCopy {
  plat::GfxTex tex = 0;
  uint32_t generation = 0;
  int32_t width = 0, height = 0;  // allocated (power-of-two when flagged)
  const uint32_t* pixels = nullptr;
  uint32_t lastFrame = 0;  // the frame that last drew it
};

// Device copies not drawn for this many frames are dropped (the texture may
// have been freed; a later draw uploads it again from its pixels).
constexpr uint32_t kKivD3DCopyIdleFrames = 120;

// The effect record: loaded bits (1 plain, 2 raster, 4 radial blur), the
// distortion grid and the shader level bits.
struct KivFxEffect {
  uint32_t loaded = 0;
  KivFxGrid grid;
  uint32_t vsLevel = 0, psLevel = 0;
};

struct KivD3DCreateParams {
  int32_t windowW = 0, windowH = 0;
  int32_t screenW = 0, screenH = 0;  // logical screen
  uint32_t presentFlags = 0;         // bit 0 smooth, bit 1 vsync, bit 2 shader effects
  int32_t adapter = 0;
  int32_t aspectMode = 0;
  int32_t presentFilter = 2;  // 0 none, 1 point, 2 linear, 3 bicubic
  int32_t spriteFilter = 2;   // 0 none, 1 point, 2 linear when scaled
  bool windowed = true;
  KivRect monitor{};  // full screen: the monitor's rectangle
  bool pow2 = false;
};

struct KivD3DDevice {
  plat::GfxDevice* dev = nullptr;
  plat::GfxTex scene = 0, temp = 0, effect[2] = {0, 0};
  // (No system-memory copy of the scene: read-back goes straight from the
  // scene target into the caller's buffer.)
  bool bicubic = false;          // BICUBIC effect available
  int32_t sceneW = 0, sceneH = 0, tempSide = 0;
  struct {
    int32_t x, y, w, h;
    float minZ, maxZ;
  } viewport{};
  plat::GfxTVertex presentQuad[4]{};
  int32_t adapter = 0;
  int32_t backW = 0, backH = 0;
  int32_t maxTexture = 0;
  int64_t textureMemory = -1;  // bytes the driver says are free (-1 unknown); atomic access
  KivMatrix projection{}, view{};  // view: the camera's, which every sprite draw goes through
  KivCamera camera;
  float fov = 0, aspect = 0, zNear = 0, zFar = 0;
  int32_t windowW = 0, windowH = 0, screenW = 0, screenH = 0;
  bool lost = false, windowed = true;
  uint32_t presentFlags = 0;
  int32_t aspectMode = 0, presentFilter = 0, spriteFilter = 0, presentSamplerFilter = 0;
  KivRect displayRect{}, monitorRect{};
  bool pow2 = false, drawingIntoTarget = false;
  KivFxEffect* fx = nullptr;
  // The sprite states a draw starts from (restored after every draw).
  plat::GfxState state;
  std::unordered_map<const KivTextureSlot*, KivD3DSlotCopy> copies;
  uint32_t frame = 0;  // frames begun
  // Window-thread requests for the game thread (bit 0: reset).
  std::atomic<uint32_t> pending{0};
  // Tests: the next n resets fail (1 lost, 2 other error).
  int32_t failResets = 0, failKind = 1;
};

// Creates the back end over `dev` (which it then owns). Null on failure, with
// the reason logged; `dev` is released then.
KivD3DDevice* KivD3DDeviceCreateOn(const KivD3DCreateParams& p, plat::GfxDevice* dev);
// Releases the back end and its device. 1, or 0 for null.
int KivD3DRelease(KivD3DDevice* d);
// The capabilities and back-buffer size for the current mode. 0 success.
int SelectD3DDevice(KivD3DDevice* d);
// Recomputes the display rectangle from the mode and sizes.
void SetAspectRect(KivD3DDevice* d);
// 0 while lost, else 1 (the scene target becomes the draw target).
int KivD3DBeginScene(KivD3DDevice* d);
// Composes the scene target onto the back buffer.
void KivD3DPresentBicubic(KivD3DDevice* d);
// Shows the back buffer. 1 shown, 0 failed.
int KivD3DPresent(KivD3DDevice* d);
// The frame around the render list: pending resets, begin scene, clear the
// scene target to 0xFF000000. 0 when the frame cannot be drawn.
int KivD3DFrameBegin(KivD3DDevice* d);
// Composition and present. 1, or 0 on failure.
int KivD3DFrameEnd(KivD3DDevice* d);
// 0 usable, 4 lost and ready to reset.
int KivD3DTestCooperativeLevelForTests(KivD3DDevice* d);
// Rebuilds the targets and effects for the current sizes and mode. 4 success,
// 2 lost or a target failed, 5 another error.
int Kiv3DDeviceReset(KivD3DDevice* d);
// Up to 10 resets 100 ms apart; 0 once one succeeds, else the last result.
int KivD3DWaitUsableForTests(KivD3DDevice* d);
// Device thread: asks for a rebuild for a new window size, mode, aspect or
// monitor (the values are taken at once, the work happens at the next
// KivD3DFrameBegin). The frame's display check (KivGpuSyncDisplay) calls it
// with what the window thread has changed.
void KivD3DRequestReset(KivD3DDevice* d, int32_t windowW, int32_t windowH, bool windowed, int32_t aspectMode,
                        const KivRect& monitor);

// A texture of w x h named "&Texture" when the device can hold it (sides
// enlarged to powers of two when flagged, within the device maximum). Null on
// failure. Any thread.
KivTexture* KivD3DTextureSpriteCreate(KivD3DDevice* d, int32_t w, int32_t h);
// The device copy of a texture, uploaded from its pixels when they changed.
// 0 when it cannot be made.
plat::GfxTex KivD3DTextureUse(KivD3DDevice* d, KivTexture* t, int32_t* allocW, int32_t* allocH);

// Copies the logical screen of the last frame into dst (rows of `w` pixels,
// alpha 255). 0 when w or h is smaller than the logical screen.
int GetBackBuffer(KivD3DDevice* d, uint32_t* dst, int32_t w, int32_t h);
// Copies the w x h centre of the temporary target into dst (alpha kept).
int GetRenderBuffer(KivD3DDevice* d, uint32_t* dst, int32_t w, int32_t h);
// The target list: draws go into the cleared temporary target until End.
void KivD3DTargetBegin(KivD3DDevice* d);
void KivD3DTargetEnd(KivD3DDevice* d);

// ---- sprite drawing and effects ----
// Draws one sprite. 0 without a texture (or one the device cannot hold),
// else 1; p->x and p->y are left decreased by 0.5.
int KivD3DSpriteDraw(KivD3DDevice* d, KivTexture* t, KivSpriteDrawParams* p);
// A texture drawn like a sprite with blend 1 and no extras (screen transitions).
int KivD3DEffectDraw(KivD3DDevice* d, KivTexture* t, const float pos[3], const KivRect& src, const float scale[2],
                     const float rot[3], uint32_t colour);
// The default sprite states.
void KivD3DTargetStates(KivD3DDevice* d);
// Sets the blend states of a mode into the back end's current states.
void KivD3DSetBlendMode(KivD3DDevice* d, int32_t mode);
// Builds the effect record (grid; effects when present flag bit 2 is set). 0.
int KivFxEffectLoad(KivD3DDevice* d);
// Draws the quad through effect `kind` (0 plain, 1 raster, 2 radial blur).
// 1 drawn (other kinds: nothing, 1), 0 the effect is not available.
int KivFxEffectApply(KivD3DDevice* d, const plat::GfxVertex q[4], const KivMatrix& wvp, plat::GfxTex tex,
                     int32_t w, int32_t h, int32_t kind, const float* params);
// The quad over the logical screen's area of a scene-sized target, drawn with
// identity transforms (texture coordinates of the same area).
void KivD3DScreenQuad(const KivD3DDevice* d, uint32_t colour, plat::GfxVertex q[4]);
// An effect over the whole logical screen (the result replaces the scene).
void KivFxEffectDraw(KivD3DDevice* d, int32_t kind, const float* params);
void KivFxEffectRelease(KivD3DDevice* d);
