// Frame present through an SDL renderer and a streaming texture.
#include <SDL.h>

#include "platform/log.h"
#include "platform/present.h"

namespace plat {
namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int32_t g_texW = 0, g_texH = 0;
bool g_smooth = false;

void DropTexture() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  g_texture = nullptr;
  g_texW = g_texH = 0;
}

}  // namespace

void PresentRelease() {
  DropTexture();
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_renderer = nullptr;
  g_window = nullptr;
}

bool PresentFrame(void* window, const uint32_t* px, int32_t w, int32_t h, bool smooth, bool fullScreen) {
  auto* win = static_cast<SDL_Window*>(window);
  if (!win || !px || w <= 0 || h <= 0) return false;
  if (win != g_window) {
    PresentRelease();
    g_renderer = SDL_CreateRenderer(win, -1, 0);
    if (!g_renderer) {
      Log(LogLevel::Error, "present: no renderer: %s", SDL_GetError());
      return false;
    }
    g_window = win;
  }
  if (!g_texture || g_texW != w || g_texH != h || g_smooth != smooth) {
    DropTexture();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, smooth ? "linear" : "nearest");
    g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!g_texture) {
      Log(LogLevel::Error, "present: no texture: %s", SDL_GetError());
      return false;
    }
    g_texW = w;
    g_texH = h;
    g_smooth = smooth;
  }
  if (SDL_UpdateTexture(g_texture, nullptr, px, w * 4) != 0) return false;
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(g_renderer, &ow, &oh) != 0) return false;
  SDL_Rect dst{0, 0, ow, oh};
  if (fullScreen && ow > 0 && oh > 0) {
    // The largest rectangle of the frame's aspect, centred.
    if (static_cast<int64_t>(ow) * h > static_cast<int64_t>(oh) * w) {
      dst.w = static_cast<int>(static_cast<int64_t>(oh) * w / h);
      dst.x = (ow - dst.w) / 2;
    } else {
      dst.h = static_cast<int>(static_cast<int64_t>(ow) * h / w);
      dst.y = (oh - dst.h) / 2;
    }
  }
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  if (SDL_RenderClear(g_renderer) != 0) return false;
  if (SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst) != 0) return false;
  SDL_RenderPresent(g_renderer);
  return true;
}

}  // namespace plat
