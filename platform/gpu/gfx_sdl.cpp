// An OpenGL 3.3 core context on an SDL window (made with SDL_WINDOW_OPENGL)
// and a device over it. The context belongs to the thread that creates it
// (the game thread); the window stays the window thread's.
#include <SDL.h>

#include "platform/gpu/gfx.h"
#include "platform/log.h"

namespace plat {

void GfxGlAdoptContext(GfxDevice* dev, void (*destroy)(void*), void* ctx);
void GfxGlSetSizeQuery(GfxDevice* dev, void (*query)(void* swapCtx, int32_t* w, int32_t* h));

namespace {

void* GetProc(const char* name) { return SDL_GL_GetProcAddress(name); }
void Swap(void* window) { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window)); }
// The window's drawable size as it is now (the window thread resizes it).
void Size(void* window, int32_t* w, int32_t* h) {
  int iw = 0, ih = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window), &iw, &ih);
  if (iw > 0 && ih > 0) {
    *w = iw;
    *h = ih;
  }
}

void Destroy(void* ctx) {
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx));
}

}  // namespace

GfxDevice* GfxCreateSdlGl(void* sdlWindow, bool vsync) {
  auto* win = static_cast<SDL_Window*>(sdlWindow);
  if (!win || !(SDL_GetWindowFlags(win) & SDL_WINDOW_OPENGL)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    Log(LogLevel::Info, "gl: no OpenGL 3.3 core context: %s", SDL_GetError());
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(win, ctx) != 0) {
    SDL_GL_DeleteContext(ctx);
    return nullptr;
  }
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(win, &w, &h);
  GfxDevice* dev = GfxCreateGl(GetProc, Swap, win, w, h);
  if (!dev) {
    Destroy(ctx);
    return nullptr;
  }
  GfxGlAdoptContext(dev, Destroy, ctx);
  GfxGlSetSizeQuery(dev, Size);
  return dev;
}

}  // namespace plat
