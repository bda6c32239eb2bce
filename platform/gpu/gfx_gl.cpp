// The OpenGL 3.3 core graphics device. Entry points are resolved at run time
// through the caller's getProc (no GL library is linked for them); the Khronos
// header supplies only constants and pointer types.
//
// Pixel conventions (see gfx.h) translated to GL:
// - Render targets are stored top-down: clip-space y is negated for
//   transformed vertices and pre-transformed pixel rows map straight to GL
//   rows, so glReadPixels returns the top row first. The window's default
//   framebuffer is bottom-up; Present flips once while blitting.
// - Pixel centres: the interface puts them at integer coordinates, GL at +0.5,
//   so every position moves half a pixel right and down.
// - Clip-space z 0..1 becomes -1..1 (z' = 2z - w).
// - Opaque textures sample alpha as 1 (texture swizzle) and read back alpha 255.
// - Texels are uploaded as BGRA words; vertex colours arrive as four bytes
//   B, G, R, A and are swizzled in the vertex shader.
// - The alpha test is a discard in every fragment program.
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/gfx.h"
#include "platform/log.h"

namespace plat {
namespace {

#define KIV_GL_FUNCS(X)                                                   \
  X(PFNGLGETSTRINGPROC, GetString)                                        \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                      \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                    \
  X(PFNGLGETERRORPROC, GetError)                                          \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                    \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                              \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                    \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                      \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                    \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                            \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                      \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                            \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                  \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)              \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                            \
  X(PFNGLVIEWPORTPROC, Viewport)                                          \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                      \
  X(PFNGLCLEARPROC, Clear)                                                \
  X(PFNGLENABLEPROC, Enable)                                              \
  X(PFNGLDISABLEPROC, Disable)                                            \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                        \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                      \
  X(PFNGLCREATESHADERPROC, CreateShader)                                  \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                  \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                    \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                          \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                  \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                  \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                      \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                    \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                  \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                        \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                      \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                      \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                        \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                        \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                        \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                        \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                          \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                            \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                      \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                            \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                      \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                      \
  X(PFNGLBUFFERDATAPROC, BufferData)                                      \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                    \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)            \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                      \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                                  \
  X(PFNGLFINISHPROC, Finish)                                              \
  X(PFNGLFLUSHPROC, Flush)

struct GlFuncs {
#define KIV_GL_DECL(type, name) type name = nullptr;
  KIV_GL_FUNCS(KIV_GL_DECL)
#undef KIV_GL_DECL
};

// ---- shaders: GLSL 3.30 core, written within what GLSL ES 3.00 also has
// (explicit locations, texelFetch, no fixed-function built-ins); for ES they
// get "#version 300 es" and precision lines (GfxHeadlessEsProgramCheck). ----

const char* kVertexSrc = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aCol;
layout(location = 2) in vec2 aUv;
uniform mat4 uWvp;
uniform vec2 uTarget;   // target size in pixels
uniform int uPre;       // 1: aPos is in target pixels
out vec4 vCol;
out vec2 vUv;
void main() {
  vCol = aCol.zyxw;
  vUv = aUv;
  if (uPre != 0) {
    gl_Position = vec4((aPos.x + 0.5) * 2.0 / uTarget.x - 1.0, (aPos.y + 0.5) * 2.0 / uTarget.y - 1.0,
                       aPos.z * 2.0 - 1.0, 1.0);
  } else {
    vec4 p = uWvp * vec4(aPos, 1.0);
    gl_Position = vec4(p.x + p.w / uTarget.x, -p.y + p.w / uTarget.y, 2.0 * p.z - p.w, p.w);
  }
}
)";

// Shared head of every fragment program: the alpha test and the output.
const char* kFragHead = R"(
in vec4 vCol;
in vec2 vUv;
uniform sampler2D g_Texture;
uniform int uAlphaTest;
out vec4 oColour;
void Emit(vec4 c) {
  if (uAlphaTest != 0 && c.a * 255.0 < 0.5) discard;
  oColour = c;
}
)";

// The plain textured draw: texture times colour, or the texture's colour.
const char* kFragFixed = R"(
uniform int uStage;
uniform int uHasTex;
void main() {
  vec4 t = uHasTex != 0 ? texture(g_Texture, vUv) : vec4(1.0);
  vec4 c = t * vCol;
  if (uStage == 1) c.rgb = t.rgb;
  Emit(c);
}
)";

// Raster wave: the continuous form of the distortion grid. With the grid's
// C x R vertices, s = trunc(511 offset), f = floor(511 / R), g = floor(511 / C)
// and the fractional grid position i = v (R - 1), j = u (C - 1), the picture
// moves by dx = 0.1 undulate_x sin(2 pi (s + (i + 1) f) / 512) and
// dy = 0.1 undulate_y sin(2 pi (s + (i C + j + 1) g) / 512) in clip units
// (y up); at grid vertices this is exactly the grid's displacement.
const char* kFragRaster = R"(
uniform float offset;
uniform float undulate_x;
uniform float undulate_y;
uniform float grid_columns;  // C
uniform float grid_rows;     // R
void main() {
  float C = max(grid_columns, 2.0), R = max(grid_rows, 2.0);
  float s = floor(511.0 * offset);
  float f = floor(511.0 / R), g = floor(511.0 / C);
  float i = vUv.y * (R - 1.0), j = vUv.x * (C - 1.0);
  const float k = 6.28318530718 / 512.0;
  float dx = 0.1 * undulate_x * sin(k * mod(s + (i + 1.0) * f, 512.0));
  float dy = 0.1 * undulate_y * sin(k * mod(s + (i * C + j + 1.0) * g, 512.0));
  vec2 uv = vUv - vec2(dx * 0.5, -dy * 0.5);
  Emit(texture(g_Texture, uv) * vCol);
}
)";

// Radial blur: 16 taps along the ray from the pixel toward the centre
// (offset_x, offset_y) in texture coordinates, spanning `level` of the
// distance; taps outside the texture are clamped to its edge texels.
const char* kFragRadial = R"(
uniform float g_TextureWidth;
uniform float g_TextureHeight;
uniform float offset_x;
uniform float offset_y;
uniform float level;
void main() {
  vec2 centre = vec2(offset_x, offset_y);
  vec2 step = (centre - vUv) * level / 16.0;
  vec2 lo = vec2(0.5 / g_TextureWidth, 0.5 / g_TextureHeight);
  vec4 sum = vec4(0.0);
  for (int n = 0; n < 16; ++n) sum += texture(g_Texture, clamp(vUv + step * float(n), lo, vec2(1.0) - lo));
  Emit(sum / 16.0 * vCol);
}
)";

// Bicubic (Catmull-Rom) reconstruction from 4 x 4 texels fetched directly.
const char* kFragBicubic = R"(
uniform vec4 TexSize;
uniform vec4 TexDiffU;
vec4 W(float t) {
  float t2 = t * t, t3 = t2 * t;
  return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);
}
void main() {
  vec2 size = TexSize.xy;
  vec2 p = vUv * size - 0.5;
  vec2 b = floor(p);
  vec2 f = p - b;
  vec4 wx = W(f.x), wy = W(f.y);
  ivec2 hi = ivec2(size) - 1;
  vec4 c = vec4(0.0);
  for (int y = 0; y < 4; ++y) {
    vec4 row = vec4(0.0);
    for (int x = 0; x < 4; ++x) {
      ivec2 q = clamp(ivec2(b) + ivec2(x - 1, y - 1), ivec2(0), hi);
      row += texelFetch(g_Texture, q, 0) * wx[x];
    }
    c += row * wy[y];
  }
  c = clamp(c, 0.0, 1.0);
  Emit(vec4(c.rgb, 1.0) * vCol);
}
)";

// Two parts of a cross-fade composed: the first texture modulated by the
// colour, the second laid over it by its own alpha; the alphas add up.
const char* kFragCrossFade = R"(
uniform sampler2D g_Texture2;
void main() {
  vec4 s = texture(g_Texture, vUv) * vCol;
  vec4 t = texture(g_Texture2, vUv);
  Emit(vec4(t.rgb * t.a + s.rgb * (1.0 - t.a), clamp(t.a + s.a, 0.0, 1.0)));
}
)";

constexpr int kProgramCount = 6;

struct Program {
  GLuint id = 0;
  GLint wvp = -1, target = -1, pre = -1, alphaTest = -1, stage = -1, hasTex = -1, tex = -1, tex2 = -1;
};

struct GlTexture {
  GLuint tex = 0, fbo = 0;
  int32_t w = 0, h = 0;
  bool opaque = false, target = false, live = false;
};

class GlDevice final : public GfxDevice {
 public:
  GlFuncs gl;
  void (*swap_)(void*) = nullptr;
  void* swapCtx_ = nullptr;
  int32_t winW_ = 0, winH_ = 0;
  GLint maxTex_ = 0;
  using QueryRendererFn = int (*)(int attribute, unsigned* value);
  bool nvxMemoryInfo_ = false, atiMemInfo_ = false;
  QueryRendererFn queryRenderer_ = nullptr;
  std::string renderer_;
  Program programs_[kProgramCount];
  GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
  std::vector<GlTexture> textures_;  // index = handle - 1
  GlTexture back_;                   // the back buffer (a top-down FBO)
  GfxTex current_ = 0;
  int32_t curW_ = 0, curH_ = 0;
  void (*destroyCtx_)(void*) = nullptr;
  void (*sizeQuery_)(void*, int32_t*, int32_t*) = nullptr;
  bool es_ = false;  // shaders for an OpenGL ES 3.0 context
  void* ctx_ = nullptr;

  std::thread::id owner_ = std::this_thread::get_id();

  ~GlDevice() override {
    // The context is current only on the thread that made it.
    if (std::this_thread::get_id() != owner_) return;
    if (gl.DeleteTextures) {
      for (auto& t : textures_) FreeTex(&t);
      FreeTex(&back_);
      for (auto& p : programs_)
        if (p.id) gl.DeleteProgram(p.id);
      if (vbo_) gl.DeleteBuffers(1, &vbo_);
      if (ibo_) gl.DeleteBuffers(1, &ibo_);
      if (vao_) gl.DeleteVertexArrays(1, &vao_);
    }
    if (destroyCtx_) destroyCtx_(ctx_);
  }

  void FreeTex(GlTexture* t) {
    if (t->fbo) gl.DeleteFramebuffers(1, &t->fbo);
    if (t->tex) gl.DeleteTextures(1, &t->tex);
    *t = GlTexture{};
  }

  const char* Name() const override { return "gl"; }
  int32_t MaxTextureSize() const override { return maxTex_; }
  const char* Renderer() const override { return renderer_.c_str(); }

  // The vendor memory-info extensions tell what is free now; the window system's renderer
  // query tells the video memory (on a GLX context). -1 when the driver tells nothing.
  int64_t AvailableTextureMemory() override {
    while (gl.GetError() != GL_NO_ERROR) {
    }
    if (nvxMemoryInfo_) {
      GLint kib = 0;
      gl.GetIntegerv(0x9049, &kib);  // current available video memory, KiB
      if (gl.GetError() == GL_NO_ERROR && kib > 0) return int64_t(kib) * 1024;
    }
    if (atiMemInfo_) {
      GLint free[4] = {0, 0, 0, 0};
      gl.GetIntegerv(0x87FC, free);  // texture pool: total free KiB first
      if (gl.GetError() == GL_NO_ERROR && free[0] > 0) return int64_t(free[0]) * 1024;
    }
    if (queryRenderer_) {
      unsigned mib = 0;
      if (queryRenderer_(0x8187, &mib) && mib > 0) return int64_t(mib) << 20;  // video memory, MiB
    }
    return -1;
  }

  // Which memory queries the context offers (Init, with the context current).
  void FindMemoryQueries() {
    GLint n = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
      const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, GLuint(i)));
      if (!e) continue;
      if (std::strcmp(e, "GL_NVX_gpu_memory_info") == 0) nvxMemoryInfo_ = true;
      if (std::strcmp(e, "GL_ATI_meminfo") == 0) atiMemInfo_ = true;
    }
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // The renderer query belongs to GLX: asked only when a GLX context is the current one
    // (the GLX library is already loaded then; an EGL context leaves it alone).
    void* glx = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!glx) return;
    using CurrentFn = void* (*)();
    using ExtensionsFn = const char* (*)(void*, int);
    using ProcFn = void* (*)(const unsigned char*);
    auto current = reinterpret_cast<CurrentFn>(dlsym(glx, "glXGetCurrentContext"));
    auto display = reinterpret_cast<CurrentFn>(dlsym(glx, "glXGetCurrentDisplay"));
    auto extensions = reinterpret_cast<ExtensionsFn>(dlsym(glx, "glXQueryExtensionsString"));
    auto proc = reinterpret_cast<ProcFn>(dlsym(glx, "glXGetProcAddressARB"));
    void* dpy = current && display && current() ? display() : nullptr;
    const char* list = dpy && extensions ? extensions(dpy, 0) : nullptr;
    if (list && proc && std::strstr(list, "GLX_MESA_query_renderer"))
      queryRenderer_ = reinterpret_cast<QueryRendererFn>(
          proc(reinterpret_cast<const unsigned char*>("glXQueryCurrentRendererIntegerMESA")));
    dlclose(glx);
  }

  bool MakeTex(GlTexture* t, int32_t w, int32_t h, bool target, bool opaque) {
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.GenTextures(1, &t->tex);
    gl.BindTexture(GL_TEXTURE_2D, t->tex);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (opaque) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    t->w = w;
    t->h = h;
    t->opaque = opaque;
    t->target = target;
    t->live = true;
    if (gl.GetError() != GL_NO_ERROR) {
      FreeTex(t);
      return false;
    }
    if (target) {
      gl.GenFramebuffers(1, &t->fbo);
      gl.BindFramebuffer(GL_FRAMEBUFFER, t->fbo);
      gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
      bool ok = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      BindCurrent();
      if (!ok) {
        FreeTex(t);
        return false;
      }
    }
    return true;
  }

  GlTexture* Get(GfxTex t) {
    if (t == 0) return back_.live ? &back_ : nullptr;
    if (t > textures_.size() || !textures_[t - 1].live) return nullptr;
    return &textures_[t - 1];
  }

  GfxTex CreateTexture(int32_t w, int32_t h, bool target, bool opaque) override {
    if (w <= 0 || h <= 0 || w > maxTex_ || h > maxTex_) return 0;
    size_t i = 0;
    while (i < textures_.size() && textures_[i].live) ++i;
    if (i == textures_.size()) textures_.emplace_back();
    if (!MakeTex(&textures_[i], w, h, target, opaque)) return 0;
    return static_cast<GfxTex>(i + 1);
  }

  void ReleaseTexture(GfxTex t) override {
    if (t == 0 || t > textures_.size()) return;
    if (current_ == t) SetTarget(0);
    FreeTex(&textures_[t - 1]);
  }

  bool Upload(GfxTex t, const uint32_t* px, int32_t pitch) override {
    GlTexture* g = t ? Get(t) : nullptr;
    if (!g || !px || pitch < g->w) return false;
    gl.BindTexture(GL_TEXTURE_2D, g->tex);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->w, g->h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
  }

  bool ResizeBackBuffer(int32_t w, int32_t h) override {
    if (w <= 0 || h <= 0 || w > maxTex_ || h > maxTex_) return false;
    if (back_.live && back_.w == w && back_.h == h) return true;
    FreeTex(&back_);
    if (!MakeTex(&back_, w, h, true, false)) return false;
    if (current_ == 0) BindCurrent();
    return true;
  }

  void BindCurrent() {
    GlTexture* g = Get(current_);
    if (!g) {
      current_ = 0;
      g = back_.live ? &back_ : nullptr;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, g ? g->fbo : 0);
    curW_ = g ? g->w : winW_;
    curH_ = g ? g->h : winH_;
    gl.Viewport(0, 0, curW_, curH_);
  }

  bool SetTarget(GfxTex t) override {
    GlTexture* g = Get(t);
    if (t != 0 && (!g || !g->target)) return false;
    current_ = t;
    BindCurrent();
    return true;
  }

  void Clear(uint32_t argb) override {
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
                  (argb >> 24) / 255.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }

  bool ReadBack(GfxTex t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* dst, int32_t pitch) override {
    GlTexture* g = Get(t);
    if (!g || !g->target || !dst || w <= 0 || h <= 0 || pitch < w || x < 0 || y < 0 || x > g->w - w ||
        y > g->h - h)
      return false;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g->fbo);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, pitch);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, dst);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    BindCurrent();
    if (g->opaque)
      for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) dst[static_cast<size_t>(r) * pitch + c] |= 0xFF000000u;
    return true;
  }

  static GLenum Factor(GfxFactor f) {
    switch (f) {
      case GfxFactor::Zero: return GL_ZERO;
      case GfxFactor::One: return GL_ONE;
      case GfxFactor::SrcColour: return GL_SRC_COLOR;
      case GfxFactor::SrcAlpha: return GL_SRC_ALPHA;
      case GfxFactor::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
      case GfxFactor::DestColour: return GL_DST_COLOR;
      case GfxFactor::InvDestColour: return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
  }

  static GLenum Equation(GfxBlendOp op) {
    switch (op) {
      case GfxBlendOp::Add: return GL_FUNC_ADD;
      case GfxBlendOp::Min: return GL_MIN;
      case GfxBlendOp::Max: return GL_MAX;
      case GfxBlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    }
    return GL_FUNC_ADD;
  }

  // Binds program, texture, sampler and blend states for a draw. False when
  // the program is missing.
  bool Prepare(GfxTex tex, const GfxState& s, const GfxMatrix* wvp, bool pre) {
    Program& p = programs_[static_cast<int>(s.program)];
    if (!p.id) return false;
    gl.UseProgram(p.id);
    if (wvp) gl.UniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp->m[0][0]);
    gl.Uniform2f(p.target, static_cast<float>(curW_), static_cast<float>(curH_));
    gl.Uniform1i(p.pre, pre ? 1 : 0);
    gl.Uniform1i(p.alphaTest, s.alphaTest ? 1 : 0);
    if (p.stage >= 0) gl.Uniform1i(p.stage, static_cast<int>(s.stage));
    GlTexture* g = tex ? Get(tex) : nullptr;
    if (p.hasTex >= 0) gl.Uniform1i(p.hasTex, g ? 1 : 0);
    if (p.tex >= 0) gl.Uniform1i(p.tex, 0);
    for (int32_t i = 0; i < s.paramCount; ++i) {
      GLint loc = gl.GetUniformLocation(p.id, s.params[i].name);
      if (loc < 0) continue;
      const float* v = s.params[i].v;
      if (s.params[i].n == 4)
        gl.Uniform4f(loc, v[0], v[1], v[2], v[3]);
      else
        gl.Uniform1f(loc, v[0]);
    }
    if (p.tex2 >= 0) {
      // The second texture: unit 1, sampled point for point.
      GlTexture* g2 = s.texture2 ? Get(s.texture2) : nullptr;
      gl.Uniform1i(p.tex2, 1);
      gl.ActiveTexture(GL_TEXTURE1);
      gl.BindTexture(GL_TEXTURE_2D, g2 ? g2->tex : 0);
      if (g2) {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      }
    }
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, g ? g->tex : 0);
    if (g) {
      GLint f = s.filter == GfxFilter::Linear ? GL_LINEAR : GL_NEAREST;
      GLint a = s.address == GfxAddress::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, a);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, a);
    }
    if (s.blend.enable) {
      gl.Enable(GL_BLEND);
      gl.BlendEquation(Equation(s.blend.op));
      gl.BlendFunc(Factor(s.blend.src), Factor(s.blend.dst));
    } else {
      gl.Disable(GL_BLEND);
    }
    gl.BindVertexArray(vao_);
    return true;
  }

  void Stream(const GfxVertex* v, int32_t n) {
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * sizeof(GfxVertex), v, GL_STREAM_DRAW);
  }

  void DrawStrip(const GfxVertex v[4], const GfxMatrix& wvp, GfxTex tex, const GfxState& s) override {
    if (!Prepare(tex, s, &wvp, false)) return;
    Stream(v, 4);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  void DrawPretransformed(const GfxTVertex v[4], GfxTex tex, const GfxState& s) override {
    if (!Prepare(tex, s, nullptr, true)) return;
    GfxVertex q[4];
    for (int i = 0; i < 4; ++i) q[i] = GfxVertex{v[i].x, v[i].y, v[i].z, v[i].colour, v[i].u, v[i].v};
    Stream(q, 4);
    gl.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
  }

  void DrawGrid(const GfxVertex* v, int32_t vertexCount, const uint32_t* idx, int32_t indexCount,
                const GfxMatrix& wvp, GfxTex tex, const GfxState& s) override {
    if (vertexCount <= 0 || indexCount <= 0) return;
    if (!Prepare(tex, s, &wvp, false)) return;
    Stream(v, vertexCount);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 4, idx, GL_STREAM_DRAW);
    gl.DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
  }

  bool HasProgram(GfxProgram p) const override { return programs_[static_cast<int>(p)].id != 0; }

  bool Present(int32_t srcW, int32_t srcH) override {
    if (!swap_) {
      gl.Flush();
      return true;
    }
    if (!back_.live) return false;
    if (sizeQuery_) sizeQuery_(swapCtx_, &winW_, &winH_);
    int32_t w = srcW > 0 && srcW <= back_.w ? srcW : back_.w;
    int32_t h = srcH > 0 && srcH <= back_.h ? srcH : back_.h;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, back_.fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Row 0 of the back buffer is the top: flip into the bottom-up window.
    gl.BlitFramebuffer(0, 0, w, h, 0, winH_, w, winH_ - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    swap_(swapCtx_);
    BindCurrent();
    // A GL error is logged once and does not stop presenting (GL keeps its
    // device; a stale error flag must not read as a lost frame for ever).
    for (GLenum e = gl.GetError(); e != GL_NO_ERROR; e = gl.GetError())
      if (!errorLogged_) {
        errorLogged_ = true;
        Log(LogLevel::Warning, "gl: error 0x%X before present", e);
      }
    return true;
  }

  bool errorLogged_ = false;

  void Finish() override { gl.Finish(); }

  // ---- set-up ----
  GLuint Compile(GLenum type, const char* body, const char* head) {
    GLuint sh = gl.CreateShader(type);
    const char* version = es_ ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                              : "#version 330 core\n";
    const char* parts[3] = {version, head, body};
    gl.ShaderSource(sh, 3, parts, nullptr);
    gl.CompileShader(sh);
    GLint ok = 0;
    gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
      Log(LogLevel::Error, "gl: shader: %s", log);
      gl.DeleteShader(sh);
      return 0;
    }
    return sh;
  }

  bool Build(Program* p, const char* frag) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSrc, "");
    GLuint fs = Compile(GL_FRAGMENT_SHADER, frag, kFragHead);
    if (!vs || !fs) {
      if (vs) gl.DeleteShader(vs);
      if (fs) gl.DeleteShader(fs);
      return false;
    }
    GLuint id = gl.CreateProgram();
    gl.AttachShader(id, vs);
    gl.AttachShader(id, fs);
    gl.LinkProgram(id);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      gl.GetProgramInfoLog(id, sizeof log, nullptr, log);
      Log(LogLevel::Error, "gl: program: %s", log);
      gl.DeleteProgram(id);
      return false;
    }
    p->id = id;
    p->wvp = gl.GetUniformLocation(id, "uWvp");
    p->target = gl.GetUniformLocation(id, "uTarget");
    p->pre = gl.GetUniformLocation(id, "uPre");
    p->alphaTest = gl.GetUniformLocation(id, "uAlphaTest");
    p->stage = gl.GetUniformLocation(id, "uStage");
    p->hasTex = gl.GetUniformLocation(id, "uHasTex");
    p->tex = gl.GetUniformLocation(id, "g_Texture");
    p->tex2 = gl.GetUniformLocation(id, "g_Texture2");
    return true;
  }

  // Loads the entry points and builds every program; the number that failed.
  int BuildAll(void* (*getProc)(const char*)) {
#define KIV_GL_LOAD_SOME(type, name) gl.name = reinterpret_cast<type>(getProc("gl" #name));
    KIV_GL_FUNCS(KIV_GL_LOAD_SOME)
#undef KIV_GL_LOAD_SOME
    if (!gl.CreateShader || !gl.CreateProgram || !gl.GetUniformLocation) return kProgramCount;
    int failed = 0;
    const char* frags[kProgramCount] = {kFragFixed, kFragFixed, kFragRaster, kFragRadial, kFragBicubic, kFragCrossFade};
    for (int i = 0; i < kProgramCount; ++i) failed += Build(&programs_[i], frags[i]) ? 0 : 1;
    return failed;
  }

  bool Init(void* (*getProc)(const char*)) {
#define KIV_GL_LOAD(type, name)                                           \
  gl.name = reinterpret_cast<type>(getProc("gl" #name));                  \
  if (!gl.name) {                                                         \
    Log(LogLevel::Error, "gl: missing entry point gl" #name);             \
    return false;                                                         \
  }
    KIV_GL_FUNCS(KIV_GL_LOAD)
#undef KIV_GL_LOAD
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 33) {
      Log(LogLevel::Error, "gl: OpenGL 3.3 is needed, the context has %d.%d", major, minor);
      return false;
    }
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex_);
    FindMemoryQueries();
    if (const GLubyte* name = gl.GetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(name);
    if (!Build(&programs_[0], kFragFixed)) return false;
    // Effects: each one is optional (a failure only leaves it out).
    Build(&programs_[static_cast<int>(GfxProgram::Plain)], kFragFixed);
    Build(&programs_[static_cast<int>(GfxProgram::Raster)], kFragRaster);
    Build(&programs_[static_cast<int>(GfxProgram::RadialBlur)], kFragRadial);
    Build(&programs_[static_cast<int>(GfxProgram::Bicubic)], kFragBicubic);
    Build(&programs_[static_cast<int>(GfxProgram::CrossFade)], kFragCrossFade);
    gl.GenVertexArrays(1, &vao_);
    gl.BindVertexArray(vao_);
    gl.GenBuffers(1, &vbo_);
    gl.GenBuffers(1, &ibo_);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), reinterpret_cast<void*>(0));
    gl.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GfxVertex), reinterpret_cast<void*>(12));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), reinterpret_cast<void*>(16));
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_DITHER);
    BindCurrent();
    return gl.GetError() == GL_NO_ERROR;
  }
};

}  // namespace

bool GfxIsSoftwareRenderer(const char* renderer) {
  if (!renderer) return false;
  std::string lower(renderer);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

GfxDevice* GfxCreateGl(void* (*getProc)(const char*), void (*swap)(void* ctx), void* swapCtx, int32_t winW,
                       int32_t winH) {
  if (!getProc) return nullptr;
  auto* d = new (std::nothrow) GlDevice;
  if (!d) return nullptr;
  d->swap_ = swap;
  d->swapCtx_ = swapCtx;
  d->winW_ = winW;
  d->winH_ = winH;
  if (!d->Init(getProc)) {
    delete d;
    return nullptr;
  }
  return d;
}

// Used by the headless context code (gfx_egl.cpp): who frees the context.
int GfxGlBuildProgramsEs(void* (*getProc)(const char*)) {
  GlDevice d;
  d.es_ = true;
  return d.BuildAll(getProc);
}

void GfxGlSetSizeQuery(GfxDevice* dev, void (*query)(void* swapCtx, int32_t* w, int32_t* h)) {
  static_cast<GlDevice*>(dev)->sizeQuery_ = query;
}

void GfxGlAdoptContext(GfxDevice* dev, void (*destroy)(void*), void* ctx) {
  auto* d = static_cast<GlDevice*>(dev);
  d->destroyCtx_ = destroy;
  d->ctx_ = ctx;
}

}  // namespace plat
