// The graphics device: a narrow interface over a GPU, shaped after what the
// hardware back end does with it (textures, render targets, clear, read-back,
// textured quads and grids with blend states, samplers, pre-transformed
// vertices, the named effect programs, present). Two implementations: OpenGL
// 3.3 core (gfx_gl.cpp, shaders kept ES 3.0 compatible) and a recording device
// (gfx_record.cpp) that logs every call for exact tests.
//
// Conventions every implementation keeps:
// - Pixels are 32-bit words 0xAARRGGBB (bytes blue, green, red, alpha), rows
//   top-down; render targets are top-down too (row 0 is the top row).
// - Transformed vertices are in a clip space with y up and z in 0..1, and a
//   pixel's centre lies at integer screen coordinates: a vertex landing on
//   screen x = 9.5 lies on the edge between pixels 9 and 10.
// - Pre-transformed vertices are in pixels of the target, same centres.
// - Vertex colours are 0xAARRGGBB words.
// - A texture may be "opaque": it is sampled and read back with alpha 1.
// - The alpha test (when on) drops fragments whose alpha is below 1/255.
//
// Threads: a device is used by one thread only (the game thread, which owns
// the GL context), and deleted there too: a GL device deleted on another
// thread leaves its objects and context to the process's end. Nothing here
// locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class GfxFilter : int32_t { None = 0, Point = 1, Linear = 2 };
enum class GfxAddress : int32_t { Clamp = 0, Wrap = 1 };
enum class GfxBlendOp : int32_t { Add, Min, Max, RevSubtract };
enum class GfxFactor : int32_t { Zero, One, SrcColour, SrcAlpha, InvSrcAlpha, DestColour, InvDestColour };
// The fragment colour: texture times vertex colour, or the texture's colour
// with alpha still texture alpha times vertex alpha.
enum class GfxStage : int32_t { Modulate = 0, SelectTexture = 1 };
// The programs a draw runs. Fixed is the plain textured draw; the others are
// the effects (their parameters are set by name, see GfxEffectParam).
// CrossFade samples two textures at the same coordinates: s = texture times
// colour, t = the second texture; colour t * t.a + s * (1 - t.a), alpha
// t.a + s.a (a cross-fade's two parts composed in one draw).
enum class GfxProgram : int32_t { Fixed = 0, Plain, Raster, RadialBlur, Bicubic, CrossFade };

struct GfxBlend {
  bool enable = true;
  GfxBlendOp op = GfxBlendOp::Add;
  GfxFactor src = GfxFactor::SrcAlpha, dst = GfxFactor::InvSrcAlpha;
};

// A named effect parameter: a float (n 1) or a 4-vector (n 4).
struct GfxEffectParam {
  const char* name;
  int32_t n;
  float v[4];
};

// Texture handle; 0 is "none" (the back buffer as a target).
using GfxTex = uint32_t;

// Everything a draw needs besides its vertices.
struct GfxState {
  GfxBlend blend;
  GfxStage stage = GfxStage::Modulate;
  GfxFilter filter = GfxFilter::Point;
  GfxAddress address = GfxAddress::Clamp;
  bool alphaTest = true;
  GfxProgram program = GfxProgram::Fixed;
  const GfxEffectParam* params = nullptr;
  int32_t paramCount = 0;
  GfxTex texture2 = 0;  // the second texture of CrossFade
};

// 24-byte vertex: position, colour, one texture coordinate.
struct GfxVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(GfxVertex) == 24);

// Pre-transformed vertex (pixels of the target).
struct GfxTVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

// Row-vector 4x4 matrix: a point p becomes p * m.
struct GfxMatrix {
  float m[4][4];
};


class GfxDevice {
 public:
  virtual ~GfxDevice() = default;
  // Short name for logs ("gl", "record").
  virtual const char* Name() const = 0;
  // Largest texture side.
  virtual int32_t MaxTextureSize() const = 0;
  // Texture memory available in bytes as the driver tells it; -1 when it cannot tell.
  virtual int64_t AvailableTextureMemory() { return -1; }
  // The driver's renderer name (OpenGL's GL_RENDERER); "" when there is none.
  virtual const char* Renderer() const { return ""; }
  // A w x h texture (contents undefined until uploaded or drawn). `target`:
  // usable as a render target. `opaque`: alpha reads as 1. 0 on failure
  // (size 0 or over MaxTextureSize, out of memory).
  virtual GfxTex CreateTexture(int32_t w, int32_t h, bool target, bool opaque) = 0;
  virtual void ReleaseTexture(GfxTex t) = 0;
  // Replaces the texture's pixels with w x h words from px, `pitch` words a row.
  virtual bool Upload(GfxTex t, const uint32_t* px, int32_t pitch) = 0;
  // The back buffer's size (the composition target; a window's client area
  // when there is one). Its contents are kept until Present.
  virtual bool ResizeBackBuffer(int32_t w, int32_t h) = 0;
  // Draws go into this target (0: the back buffer); the viewport becomes the
  // whole target.
  virtual bool SetTarget(GfxTex t) = 0;
  virtual void Clear(uint32_t argb) = 0;
  // Copies w x h pixels at (x, y) of the target t (0: back buffer) into dst
  // (pitch `pitch` words), top row first. False when out of range.
  virtual bool ReadBack(GfxTex t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* dst, int32_t pitch) = 0;
  // Triangle strip of 4 vertices transformed by wvp.
  virtual void DrawStrip(const GfxVertex v[4], const GfxMatrix& wvp, GfxTex tex, const GfxState& s) = 0;
  // Triangle fan of 4 pre-transformed vertices.
  virtual void DrawPretransformed(const GfxTVertex v[4], GfxTex tex, const GfxState& s) = 0;
  // Indexed triangle list.
  virtual void DrawGrid(const GfxVertex* v, int32_t vertexCount, const uint32_t* idx, int32_t indexCount,
                        const GfxMatrix& wvp, GfxTex tex, const GfxState& s) = 0;
  // Whether the program can run (effects may be missing).
  virtual bool HasProgram(GfxProgram p) const = 0;
  // Shows the back buffer (a window) and waits as configured; with no window
  // it only finishes the queued work. False on failure.
  virtual bool Present(int32_t srcW, int32_t srcH) = 0;
  // Waits until every queued draw is done (benchmarks).
  virtual void Finish() = 0;
};

// Whether a renderer name is one of Mesa's processor rasterisers (llvmpipe,
// softpipe, swrast), which draw slower than the library's own software back end.
bool GfxIsSoftwareRenderer(const char* renderer);

// The OpenGL device. `getProc` resolves GL entry points (SDL_GL_GetProcAddress
// or eglGetProcAddress); the context must be current on the calling thread.
// `swap` (may be null) shows the default framebuffer. Null when the context
// lacks GL 3.3 or a shader does not build (the reason is logged).
GfxDevice* GfxCreateGl(void* (*getProc)(const char*), void (*swap)(void* ctx), void* swapCtx, int32_t winW,
                       int32_t winH);
// A headless GL context made current on the calling thread (EGL surfaceless
// through Mesa) and a device over it. Null when EGL or the context is missing.
GfxDevice* GfxCreateHeadlessGl();
// An OpenGL context on an SDL window made with SDL_WINDOW_OPENGL, current on
// the calling thread, and a device over it presenting by swapping the window.
// Null when the window or the context is missing.
GfxDevice* GfxCreateSdlGl(void* sdlWindow, bool vsync);
// Builds every program of the GL device as GLSL ES 3.00 in a headless OpenGL
// ES 3.0 context (made and dropped here): the number that failed, or -1 when
// no such context can be made. The programs keep to what both languages have.
int GfxHeadlessEsProgramCheck();
// The recording device.
GfxDevice* GfxCreateRecorder();
// The recording device's log: one line per call, numbers printed with %.9g.
const std::vector<std::string>& GfxRecorderLog(GfxDevice* dev);
void GfxRecorderClear(GfxDevice* dev);
// The vertices and matrix of the last draw of the recorder (tests).
struct GfxRecordedDraw {
  std::vector<GfxVertex> v;
  std::vector<GfxTVertex> tv;
  std::vector<uint32_t> idx;
  GfxMatrix wvp;
  GfxState state;
  GfxTex tex;
  GfxTex target;
  std::vector<std::pair<std::string, std::vector<float>>> params;
};
const std::vector<GfxRecordedDraw>& GfxRecorderDraws(GfxDevice* dev);
// Makes the recorder's n-th CreateTexture from now fail (fault injection;
// 0 turns it off).
void GfxRecorderFailCreate(GfxDevice* dev, int32_t n);

}  // namespace plat
