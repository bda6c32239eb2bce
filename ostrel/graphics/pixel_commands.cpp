// One-shot pixel commands of the graph group that work on a layer sprite's pixels directly.
#include <algorithm>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

// Multiplies each byte lane of a rectangle by the matching byte of the colour, (v x f x 257) >> 16.
// The rectangle is clipped to the sprite.
int AdvCmd_sp_update_argb(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  const int32_t w = args[3];
  const int32_t h = args[4];
  const uint32_t colour = static_cast<uint32_t>(args[5]);
  // The range test comes before L indexes ctx->layers. Unlike the two pixel commands below, this
  // one has no skip test, so the multiply also runs while the script is skipping.
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = ctx->layers[L].lpImage;
  KivSprite* sp = g ? g->hSprite : nullptr;
  if (!sp) {
    AdvLogError(s, "not image... sp_update_argb %d", L);
    return 0;
  }
  int32_t pw = 0, ph = 0;
  uint32_t* p = gKiv.KivSpriteLock(sp, &pw, &ph);
  if (p) {
    // The edges are summed in 64 bits so that x + w cannot overflow. A negative w or h counts as 0
    // and leaves the loops empty; x = -5 with w = 20 covers columns 0 to 14.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + std::max(w, 0), pw);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + std::max(h, 0), ph);
    // The factor 257 spreads a byte over 16 bits, 255 becoming 65535. A colour byte of 128 turns
    // 200 into 100; 255 turns 200 into 199, and 0 stays 0.
    const uint32_t f[4] = {(colour & 0xFFu) * 257u, (colour >> 8 & 0xFFu) * 257u, (colour >> 16 & 0xFFu) * 257u,
                           (colour >> 24) * 257u};
    for (int64_t row = y0; row < y1; row++) {
      // Rows are pw pixels apart, the width the lock reported.
      uint32_t* q = p + row * pw;
      for (int64_t col = x0; col < x1; col++) {
        const uint32_t v = q[col];
        q[col] = ((v & 0xFFu) * f[0] >> 16) | ((v >> 8 & 0xFFu) * f[1] >> 16) << 8 |
                 ((v >> 16 & 0xFFu) * f[2] >> 16) << 16 | ((v >> 24) * f[3] >> 16) << 24;
      }
    }
    gKiv.KivSpriteUnlock(sp);
  }
  // A lock that gives no pixels still ends here and returns 1.
  ADV_TRACE(s, "sp_update_argb  %d, (%d,%d),(%d,%d),%X", L, x, y, w, h, colour);
  return 1;
}

int AdvCmd_sp_get_pixel(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  // Cleared first, so that a failed test or a skipped call leaves 0 as the result.
  AdvSetResult(s, 0);
  if (!args.LayerOrAll(0)) return 0;
  if (AdvVmSkipping(s)) return 1;
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(L)));
  if (!g || !g->hSprite) {
    AdvLogError(s, "error, sp_get_pixel  %d, %d, %d", L, x, y);
    return 0;
  }
  AdvSetResult(s, static_cast<int32_t>(gKiv.KivGetPixel(g->hSprite, x, y)));
  ADV_TRACE(s, "sp_get_pixel  %d, %d, %d", L, x, y);
  return 1;
}

int AdvCmd_sp_set_pixel(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  const uint32_t colour = static_cast<uint32_t>(args[3]);
  if (!args.LayerOrAll(0)) return 0;
  // Tested before the lookup, so a missing image is not logged while skipping.
  if (AdvVmSkipping(s)) return 1;
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(static_cast<uint32_t>(L)));
  if (!g || !g->hSprite) {
    AdvLogError(s, "error, sp_set_pixel  %d, %d, %d, (hex)%08X", L, x, y, colour);
    return 0;
  }
  gKiv.KivSetPixel(g->hSprite, x, y, colour);
  ADV_TRACE(s, "sp_set_pixel  %d, %d, %d, (hex)%08X", L, x, y, colour);
  return 1;
}

int AdvCmd_sp_get_show(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.Layer(0)) return 0;
  AdvGraphic* g = ctx->layers[L].lpImage;
  KivSpriteInfo info{};
  // A layer without a graphic, or a failed info query, answers 0 and is no error.
  const int32_t shown = g && gKiv.KivSpriteGetInfo(g->hSprite, &info) ? info.visible : 0;
  AdvSetResult(s, shown);
  ADV_TRACE(s, "sp_get_show %d => %d", L, shown);
  return 1;
}
