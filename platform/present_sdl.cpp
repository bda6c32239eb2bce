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

void PresentDest(int32_t ow, int32_t oh, const PresentPlace* place, int32_t out[4]) {
  out[0] = 0;
  out[1] = 0;
  out[2] = ow;
  out[3] = oh;
  if (!place || place->clientW <= 0 || place->clientH <= 0) return;
  auto scale = [](int32_t v, int32_t to, int32_t from) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * to / from);
  };
  out[0] = scale(place->x, ow, place->clientW);
  out[1] = scale(place->y, oh, place->clientH);
  out[2] = scale(place->w, ow, place->clientW);
  out[3] = scale(place->h, oh, place->clientH);
}

bool PresentFrame(void* window, const uint32_t* px, int32_t w, int32_t h, bool smooth, const PresentPlace* place) {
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
  int32_t d[4];
  PresentDest(ow, oh, place, d);
  const SDL_Rect dst{d[0], d[1], d[2], d[3]};
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  if (SDL_RenderClear(g_renderer) != 0) return false;
  if (SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst) != 0) return false;
  SDL_RenderPresent(g_renderer);
  return true;
}

}  // namespace plat
