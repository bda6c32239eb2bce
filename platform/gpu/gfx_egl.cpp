// A headless OpenGL 3.3 core context: EGL on Mesa's surfaceless platform (no
// display server, no window). libEGL is opened at run time, so a machine
// without it simply has no headless GL.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <new>

#include "platform/gpu/gfx.h"
#include "platform/log.h"

namespace plat {

// Defined beside the GL device, which then calls destroy(ctx) as the last step of its destructor.
void GfxGlAdoptContext(GfxDevice* dev, void (*destroy)(void*), void* ctx);

namespace {

struct EglApi {
  // Set last by LoadEgl, so non-null means that the pointers LoadEgl checks were resolved.
  void* lib = nullptr;
  PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
  PFNEGLINITIALIZEPROC Initialize = nullptr;
  PFNEGLTERMINATEPROC Terminate = nullptr;
  PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
  PFNEGLBINDAPIPROC BindAPI = nullptr;
  PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
  PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
  PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
  // An extension entry point, so it is fetched through eglGetProcAddress and not with dlsym.
  PFNEGLGETPLATFORMDISPLAYEXTPROC GetPlatformDisplay = nullptr;
};

EglApi* g_egl = nullptr;  // loaded once, never unloaded

// Heap-held pair, because the device's destroy callback carries a single void*.
struct EglContext {
  EGLDisplay dpy;
  EGLContext ctx;
};

// The first call decides for the whole process: g_egl is set before anything can fail, so after a
// failure later calls find lib null and return false without trying again.
bool LoadEgl() {
  if (g_egl) return g_egl->lib != nullptr;
  g_egl = new EglApi;
  void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto sym = [lib](const char* n) { return dlsym(lib, n); };
  g_egl->GetProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(sym("eglGetProcAddress"));
  g_egl->Initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(sym("eglInitialize"));
  g_egl->Terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(sym("eglTerminate"));
  g_egl->ChooseConfig = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(sym("eglChooseConfig"));
  g_egl->BindAPI = reinterpret_cast<PFNEGLBINDAPIPROC>(sym("eglBindAPI"));
  g_egl->CreateContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(sym("eglCreateContext"));
  g_egl->DestroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(sym("eglDestroyContext"));
  g_egl->MakeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(sym("eglMakeCurrent"));
  if (!g_egl->GetProcAddress || !g_egl->Initialize || !g_egl->ChooseConfig || !g_egl->BindAPI ||
      !g_egl->CreateContext || !g_egl->DestroyContext || !g_egl->MakeCurrent)
    return false;
  g_egl->GetPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(g_egl->GetProcAddress("eglGetPlatformDisplayEXT"));
  if (!g_egl->GetPlatformDisplay) return false;
  g_egl->lib = lib;
  return true;
}

// Gives eglGetProcAddress the void* signature that the GL loader takes. It reads g_egl, so LoadEgl
// must have succeeded first.
void* GetProc(const char* name) { return reinterpret_cast<void*>(g_egl->GetProcAddress(name)); }

// Unbinds before destroying, because EGL puts off the destruction of a context that is still
// current. The display stays initialised, as further headless devices get the same one.
void Destroy(void* p) {
  auto* c = static_cast<EglContext*>(p);
  g_egl->MakeCurrent(c->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  g_egl->DestroyContext(c->dpy, c->ctx);
  delete c;
}

}  // namespace

// Returns how many programs failed to build, 0 when all did; needs an ES context current.
int GfxGlBuildProgramsEs(void* (*getProc)(const char*));

int GfxHeadlessEsProgramCheck() {
  if (!LoadEgl()) return -1;
  EGLDisplay dpy = g_egl->GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  // Initialising a display that is already initialised simply succeeds, so repeated calls are
  // fine.
  if (dpy == EGL_NO_DISPLAY || !g_egl->Initialize(dpy, &major, &minor)) return -1;
  // Surface type 0 asks for no surface support; left out, EGL would default to window-capable
  // configurations.
  const EGLint cfgAttr[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig cfg = nullptr;
  EGLint n = 0;
  // eglChooseConfig can succeed with zero matches, hence the test of n. The bound API decides
  // which kind of context eglCreateContext makes.
  if (!g_egl->ChooseConfig(dpy, cfgAttr, &cfg, 1, &n) || n < 1 || !g_egl->BindAPI(EGL_OPENGL_ES_API)) return -1;
  const EGLint ctxAttr[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext ctx = g_egl->CreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttr);
  if (ctx == EGL_NO_CONTEXT) return -1;
  // Stays -1 when the context cannot be made current, which keeps that case apart from 0 failures.
  int failed = -1;
  // The temporary device inside deletes its programs before returning, while the context is still
  // current.
  if (g_egl->MakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) failed = GfxGlBuildProgramsEs(GetProc);
  g_egl->MakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  g_egl->DestroyContext(dpy, ctx);
  // The bound API is per-thread state, so this thread is put back on desktop OpenGL.
  g_egl->BindAPI(EGL_OPENGL_API);
  return failed;
}

GfxDevice* GfxCreateHeadlessGl() {
  if (!LoadEgl()) {
    Log(LogLevel::Info, "gl: no EGL library for a headless context");
    return nullptr;
  }
  EGLDisplay dpy = g_egl->GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !g_egl->Initialize(dpy, &major, &minor)) {
    Log(LogLevel::Info, "gl: EGL surfaceless display unavailable");
    return nullptr;
  }
  // The colour sizes are minimums, at least 8 bits per channel.
  const EGLint cfgAttr[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig cfg = nullptr;
  EGLint n = 0;
  if (!g_egl->ChooseConfig(dpy, cfgAttr, &cfg, 1, &n) || n < 1 || !g_egl->BindAPI(EGL_OPENGL_API)) {
    Log(LogLevel::Info, "gl: no EGL configuration for OpenGL");
    return nullptr;
  }
  // Matches the device's own check, which refuses anything below 3.3 (3 * 10 + 3 = 33).
  const EGLint ctxAttr[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = g_egl->CreateContext(dpy, cfg, EGL_NO_CONTEXT, ctxAttr);
  if (ctx == EGL_NO_CONTEXT) {
    Log(LogLevel::Info, "gl: EGL context creation failed");
    return nullptr;
  }
  if (!g_egl->MakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    g_egl->DestroyContext(dpy, ctx);
    return nullptr;
  }
  auto* holder = new (std::nothrow) EglContext{dpy, ctx};
  // No swap function and a 0 x 0 window: Present only flushes, and drawing needs a texture target
  // or a back buffer sized by ResizeBackBuffer.
  GfxDevice* dev = holder ? GfxCreateGl(GetProc, nullptr, nullptr, 0, 0) : nullptr;
  // On failure GfxCreateGl has already deleted its device, which had not adopted the context, so
  // freeing it here happens once.
  if (!dev) {
    if (holder) Destroy(holder);
    else g_egl->DestroyContext(dpy, ctx);
    return nullptr;
  }
  // From here the device owns holder. Its destructor deletes the GL objects first and calls
  // Destroy last, and only on the thread that created it.
  GfxGlAdoptContext(dev, Destroy, holder);
  return dev;
}

}  // namespace plat
