// Frame present: the frame is copied (or stretched) into the window's own
// pixel surface, which the window system shows as it is, with no renderer and
// no OpenGL in between (a machine without a graphics card would otherwise draw
// every frame again on the processor through a software OpenGL). A video
// driver without window surfaces (Wayland) gets an SDL renderer and a
// streaming texture instead.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "platform/present.h"

namespace plat {
namespace {

SDL_Window* g_window = nullptr;
bool g_onSurface = false;  // g_window is shown through its window surface
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int32_t g_texW = 0, g_texH = 0;
bool g_smooth = false;

// 32-bit pixels whose bytes are blue, green, red, then alpha or unused: the
// frame's own layout.
bool FrameLayout(Uint32 format) { return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888; }

// Shows the frame in the window surface. False when the surface cannot be had
// or drawn.
bool ShowOnSurface(SDL_Window* win, const uint32_t* px, int32_t w, int32_t h, bool smooth, const PresentPlace* place) {
  SDL_Surface* ws = SDL_GetWindowSurface(win);  // remade by SDL after a resize
  if (!ws || ws->w <= 0 || ws->h <= 0) return false;
  int32_t d[4];
  PresentDest(ws->w, ws->h, place, d);
  const SDL_Rect dst{d[0], d[1], d[2], d[3]};
  const bool whole = dst.x == 0 && dst.y == 0 && dst.w == ws->w && dst.h == ws->h;
  const bool same = FrameLayout(ws->format->format);
  if (whole && same && w == ws->w && h == ws->h) {
    // The usual window: one row copy each.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(ws->pixels) + static_cast<ptrdiff_t>(y) * ws->pitch,
                  px + static_cast<ptrdiff_t>(y) * w, static_cast<size_t>(w) * 4);
    return SDL_UpdateWindowSurface(win) == 0;
  }
  if (!whole && SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0)) != 0) return false;
  SDL_Rect vis;
  const SDL_Rect all{0, 0, ws->w, ws->h};
  if (dst.w > 0 && dst.h > 0 && SDL_IntersectRect(&dst, &all, &vis)) {
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(px), w, h, 32, w * 4,
                                                          same ? ws->format->format : static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888));
    if (!src) return false;
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    // The part of the frame that the visible part of the destination shows
    // (a cover placement reaches past the edges).
    auto map = [](int32_t v, int32_t from, int32_t to) {
      return static_cast<int32_t>(static_cast<int64_t>(v) * to / from);
    };
    SDL_Rect sr;
    sr.x = std::clamp(map(vis.x - dst.x, dst.w, w), 0, w - 1);
    sr.y = std::clamp(map(vis.y - dst.y, dst.h, h), 0, h - 1);
    sr.w = std::clamp(map(vis.x + vis.w - dst.x, dst.w, w), sr.x + 1, w) - sr.x;
    sr.h = std::clamp(map(vis.y + vis.h - dst.y, dst.h, h), sr.y + 1, h) - sr.y;
    const int rc = smooth && same ? SDL_SoftStretchLinear(src, &sr, ws, &vis) : SDL_BlitScaled(src, &sr, ws, &vis);
    SDL_FreeSurface(src);
    if (rc != 0) return false;
  }
  return SDL_UpdateWindowSurface(win) == 0;
}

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
  g_onSurface = false;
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
    // The window surface as plain memory the window system shows (SDL would
    // otherwise back it with an OpenGL texture).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(win)) {
      g_onSurface = true;
    } else {
      g_renderer = SDL_CreateRenderer(win, -1, 0);
      if (!g_renderer) {
        Log(LogLevel::Error, "present: no renderer: %s", SDL_GetError());
        return false;
      }
    }
    g_window = win;
  }
  if (g_onSurface) return ShowOnSurface(win, px, w, h, smooth, place);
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
