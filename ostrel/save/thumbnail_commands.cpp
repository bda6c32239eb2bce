// Thumbnail commands of group 0x0A: the capture size and form, taking it again, and a slot's
// thumbnail loaded into a layer.
#include "ostrel/engine/handlers.h"
#include "ostrel/save/save_commands.h"
#include "ostrel/save/save_commands_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sysdata.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"


using namespace advsave;

// Manages the thumbnail buffer in the save state and draws the thumbnail stored in a slot's file
// into a layer. The size command allocates the buffer that the others fill, so it has to succeed
// before a renewal or a loaded picture has any effect. thumbnailMode decides the source: 1 lets
// thumbnail_renew capture again, 0 protects a picture set by load_thumbnail. The mosaic setting is
// consulted each time the buffer is filled, so changing it does not alter pixels already there.
int AdvCmd_save_set_thumbnail_size(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t w = args[0], h = args[1];
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  ADV_TRACE(s, "save_set_thumbnail_size  %d, %d", w, h);
  int64_t t = int64_t(w) * h * 4;
  // Besides the side limits, header, pixels and user memory together must fit the save buffer.
  // Each pixel takes 4 bytes, so 160 x 90 needs 57600 bytes for the pixels alone.
  if (w <= 0 || h <= 0 || w > kAdvThumbnailMaxSide || h > kAdvThumbnailMaxSide ||
      kAdvSaveOffThumbPixels + t + 4 * ADV_USER_MEMORY_CELLS > int64_t(kAdvSaveBufferBytes)) {
    AdvLogError(s, "save_set_thumbnail_size %d, %d: size out of range", w, h);
    return 1;
  }
  // The new buffer is obtained before the old one is freed, so running out of memory leaves the
  // previous thumbnail and its size usable. It starts zeroed; earlier pixels are not carried over.
  auto* pixels = static_cast<uint8_t*>(gKiv.KivMemoryAlloc(size_t(t), KIV_MEM_ZERO));
  if (!pixels) {
    AdvLogError(s, "save_set_thumbnail_size %d, %d: no memory", w, h);
    return 1;
  }
  if (sv.thumbnail) gKiv.KivMemoryFree(sv.thumbnail);
  sv.thumbnail = pixels;
  sv.thumbnailWidth = w;
  sv.thumbnailHeight = h;
  sv.thumbnailBytes = int32_t(t);
  return 1;
}

int AdvCmd_thumbnail_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t layer = args[0], slot = args[1], x = args[2], y = args[3];
  if (!InEngine(ctx, s)) return 1;
  ADV_TRACE(s, "thumbnail_set  %d, %d, %d, %d", layer, slot, x, y);
  std::string path;
  std::vector<uint8_t> f;
  if (!ReadQueriedSlot(s, slot, &f, &path)) return 1;
  uint32_t t = 0;
  // The header is checked before the width and height are read from it. t stays 0 unless the check
  // fills it in, and with 0 no pixels are copied below.
  if (!AdvSaveHeaderValid(f.data(), f.size(), &t)) {
    AdvLogError(s, "load error [%s]", path.c_str());
    return 1;
  }
  if (!SlotLayer(s, "thumbnail_set", layer)) return 1;
  const int32_t w = int32_t(Le32(f.data() + kAdvSaveOffThumbWidth));
  const int32_t h = int32_t(Le32(f.data() + kAdvSaveOffThumbHeight));
  const uint8_t* pixels = f.data() + kAdvSaveOffThumbPixels;
  AdvLayer& l = ctx->layers[layer];
  KivSprite* sprite = nullptr;
  int32_t atX = x, atY = y;
  if (!l.lpImage) {
    sprite = w > 0 && h > 0 ? gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), w, h, AdvLayerPriority(ctx, layer))
                            : nullptr;
    if (!AdoptLayerSprite(ctx, layer, sprite, x, y)) {
      AdvLogError(s, "thumbnail_set: no sprite of %d x %d", w, h);
      return 1;
    }
    // The new sprite is exactly the thumbnail's size and the layer itself sits at (x, y), so the
    // pixels start at its corner. In an existing sprite x and y are offsets inside it instead.
    atX = atY = 0;
  } else {
    sprite = l.lpImage->hSprite;
  }
  // The pixels go in clipped to the sprite.
  int32_t sw = 0, sh = 0;
  if (uint32_t* dst = sprite && t ? gKiv.KivSpriteLock(sprite, &sw, &sh) : nullptr) {
    // Clips the picture to the sprite in 64 bits, so adding the position to the size cannot
    // overflow. With x = -10, a width of 160 and a sprite 100 wide, x0 is 0 and x1 is 100: each
    // row copies 100 pixels, starting at source column 10.
    const int64_t x0 = std::max<int64_t>(atX, 0), y0 = std::max<int64_t>(atY, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(atX) + w, sw), y1 = std::min<int64_t>(int64_t(atY) + h, sh);
    // When the picture lies wholly beside the sprite, x0 is not below x1 and no row is copied; the
    // width passed to memcpy would otherwise be negative.
    for (int64_t row = y0; row < y1 && x0 < x1; ++row) {
      const uint8_t* from = pixels + (size_t(row - atY) * size_t(w) + size_t(x0 - atX)) * 4;
      std::memcpy(dst + size_t(row) * size_t(sw) + size_t(x0), from, size_t(x1 - x0) * 4);
    }
    gKiv.KivSpriteUnlock(sprite);
  }
  AdvQueuePushLayer(0xA0005, layer);
  return 1;
}

int AdvCmd_save_thumbnail_mosaic_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.mosaic = v;
  ADV_TRACE(s, "save_thumbnail_mosaic_set %d", v);
  return 1;
}

// Captures again only in mode 1 and with a buffer present. After load_thumbnail has set a picture
// this does nothing but trace.
int AdvCmd_thumbnail_renew(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  if (sv.thumbnailMode && sv.thumbnail && sv.thumbnailBytes > 0) {
    if (AdvThumbnailIsMosaic(ctx))
      gKiv.KivThumbnailCreateMosaic(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight,
                                    kAdvMosaicLevel);
    else
      gKiv.KivThumbnailCreate(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight);
  }
  ADV_TRACE(s, "thumbnail_renew");
  return 1;
}

int AdvCmd_load_thumbnail(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t file = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  // Only the mode is switched back. The loaded picture stays in the buffer until the next capture
  // overwrites it.
  if (file == ADV_ARG_NONE) {
    sv.thumbnailMode = 1;
    ADV_TRACE(s, "load_thumbnail none");
    return 1;
  }
  char name[33] = {};
  AdvGetArgFileName(s, name, file, 1);
  // The mode changes before the picture is loaded, so captures stay off even when there is no
  // buffer or loading fails.
  sv.thumbnailMode = 0;
  ADV_TRACE(s, "load_thumbnail %s", name);
  if (!sv.thumbnail || sv.thumbnailBytes <= 0) return 1;
  // The picture as a sprite; its pixels, copied out, make the thumbnail.
  KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight, 0, false);
  int32_t pw = 0, ph = 0, stride = 0, rows = 0;
  std::vector<uint32_t> copy;
  if (const uint32_t* p = sprite ? gKiv.KivSpriteLock(sprite, &stride, &rows) : nullptr) {
    // The picture's own size inside its texture.
    KivSpriteInfo info{};
    gKiv.KivSpriteGetInfo(sprite, &info);
    // The texture may be larger than the picture, so only the part both share is used.
    pw = std::min(info.imageWidth, stride);
    ph = std::min(info.imageHeight, rows);
    if (pw > 0 && ph > 0) {
      // Packs the rows without the texture's padding. For a picture 800 wide in a texture 1024
      // wide, row 1 is read from pixel 1024 and written at pixel 800.
      copy.resize(size_t(pw) * size_t(ph));
      for (int32_t row = 0; row < ph; ++row)
        std::memcpy(copy.data() + size_t(row) * size_t(pw), p + size_t(row) * size_t(stride), size_t(pw) * 4);
    }
    gKiv.KivSpriteUnlock(sprite);
  }
  // The sprite can go before the scaling, which works from the copy.
  if (sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sprite);
  // No sprite, no lock or an empty picture all end here, and the thumbnail is blanked rather than
  // left showing the earlier image.
  if (copy.empty()) {
    std::memset(sv.thumbnail, 0, size_t(sv.thumbnailBytes));
    return 1;
  }
  if (AdvThumbnailIsMosaic(ctx))
    gKiv.KivThumbnailCreateMosaicEx(sv.thumbnail, sv.thumbnailWidth, sv.thumbnailHeight, copy.data(), pw, ph,
                                    kAdvMosaicLevel);
  else
    gKiv.KivThumbnailCreateEx(sv.thumbnail, sv.thumbnailWidth, sv.thumbnailHeight, copy.data(), pw, ph);
  return 1;
}
