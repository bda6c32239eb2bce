// Raw pixel memory of layer sprites (sp_lock_memory, peeks, pokes, copies).
//
// A script sees a locked sprite's pixels through a 32-bit address. The address is a token: each
// layer's lock has its own base, and every access translates address + offset back into a byte
// position of that layer's pixels and checks it against the locked span (pitch x 4 x height).
// An access outside the span, after sp_unlock_memory, after the layer changed its sprite, or with
// an address that no lock gave out does nothing. The sprite itself is locked only for the length
// of each access, so a frame drawn between two script instructions never waits on it. The locks
// are kept in the context (pixelMemory); the game reset forgets them.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

uint32_t Base(int32_t L) { return 0x10000000u | (static_cast<uint32_t>(L) << 20); }

// The byte position of address + offset inside layer L's locked pixels for an access of n
// bytes, or -1.
int64_t Position(AdvContext* ctx, int32_t L, int32_t address, int32_t offset, int64_t n) {
  const AdvPixelLock& m = ctx->pixelMemory.locks[L];
  if (!m.sprite || m.sprite != AdvLayerSprite(ctx, L) || address == 0 || offset < 0 || n < 0) return -1;
  const int64_t span = int64_t(m.pitch) * 4 * m.height;
  const int64_t pos = int64_t(static_cast<uint32_t>(address)) - Base(L) + offset;
  return pos >= 0 && pos + n <= span ? pos : -1;
}

// Runs `fn` on the pixels of a lock's sprite while it is locked; false when it cannot lock or
// its size changed since sp_lock_memory.
template <typename Fn>
bool WithPixels(const AdvPixelLock& m, Fn fn) {
  int32_t w = 0, h = 0;
  uint32_t* p = gKiv.KivSpriteLock(m.sprite, &w, &h);
  const bool ok = p && w == m.pitch && h == m.height;
  if (ok) fn(reinterpret_cast<uint8_t*>(p));
  if (p) gKiv.KivSpriteUnlock(m.sprite);
  return ok;
}

// L, address, offset.
int Peek(AdvContext* ctx, const AdvArgs& args, int bytes) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  AdvSetResult(s, 0);
  if (!args.Layer(0)) return 0;
  const int64_t pos = Position(ctx, L, args[1], args[2], bytes);
  if (pos < 0) return 1;
  uint32_t v = 0;
  WithPixels(ctx->pixelMemory.locks[L], [&](uint8_t* p) { std::memcpy(&v, p + pos, size_t(bytes)); });
  AdvSetResult(s, static_cast<int32_t>(v));
  return 1;
}

// L, address, offset, value.
int Poke(AdvContext* ctx, const AdvArgs& args, int bytes) {
  const int32_t L = args[0];
  const uint32_t value = args.u(3);
  if (!args.Layer(0)) return 0;
  const int64_t pos = Position(ctx, L, args[1], args[2], bytes);
  if (pos < 0) return 1;
  WithPixels(ctx->pixelMemory.locks[L], [&](uint8_t* p) { std::memcpy(p + pos, &value, size_t(bytes)); });
  return 1;
}

}  // namespace

int AdvCmd_sp_peek_byte(AdvContext* ctx, const AdvArgs& args) { return Peek(ctx, args, 1); }
int AdvCmd_sp_peek_dword(AdvContext* ctx, const AdvArgs& args) { return Peek(ctx, args, 4); }
int AdvCmd_sp_poke_byte(AdvContext* ctx, const AdvArgs& args) { return Poke(ctx, args, 1); }
int AdvCmd_sp_poke_dword(AdvContext* ctx, const AdvArgs& args) { return Poke(ctx, args, 4); }

// L, address, offset, S, source address, source offset, count.
int AdvCmd_sp_copy_memory(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0], S = args[3], count = args[6];
  if (!args.Layer(0) || !args.Layer(3)) return 0;
  const int64_t to = Position(ctx, L, args[1], args[2], count);
  const int64_t from = Position(ctx, S, args[4], args[5], count);
  if (to < 0 || from < 0 || count == 0) return 1;
  const AdvPixelLock& dst = ctx->pixelMemory.locks[L];
  const AdvPixelLock& src = ctx->pixelMemory.locks[S];
  if (dst.sprite == src.sprite) {
    WithPixels(dst, [&](uint8_t* p) { std::memmove(p + to, p + from, size_t(count)); });
    return 1;
  }
  WithPixels(src, [&](uint8_t* q) {
    WithPixels(dst, [&](uint8_t* p) { std::memcpy(p + to, q + from, size_t(count)); });
  });
  return 1;
}

// L, the temporary cell for the address, the temporary cell for the pitch.
int AdvCmd_sp_lock_memory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (!args.TempCells(1, 1, AdvArgs::kGraphRangeError) || !args.TempCells(2, 1, AdvArgs::kGraphRangeError)) return 0;
  AdvSetTemp(s, args[1], 0);
  AdvSetTemp(s, args[2], 0);
  if (AdvVmSkipping(s)) return 1;
  if (!args.Layer(0)) return 0;
  KivSprite* sp = AdvLayerSprite(ctx, L);
  if (!sp) return 1;
  int32_t w = 0, h = 0;
  if (!gKiv.KivSpriteLock(sp, &w, &h)) return 1;
  gKiv.KivSpriteUnlock(sp);
  ctx->pixelMemory.locks[L] = AdvPixelLock{sp, w, h};
  AdvSetTemp(s, args[1], static_cast<int32_t>(Base(L)));
  AdvSetTemp(s, args[2], w);
  return 1;
}

int AdvCmd_sp_unlock_memory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (AdvVmSkipping(s)) return 1;
  if (!args.Layer(0)) return 0;
  ctx->pixelMemory.locks[args[0]] = AdvPixelLock{};
  return 1;
}

namespace {

// The byte area of layer L's locked pixels that a channel copy wraps in: the cell (width x
// height x 4), never more than the locked span. 0 when the layer's lock is not current.
int64_t ChannelArea(AdvContext* ctx, int32_t L) {
  const AdvPixelLock& m = ctx->pixelMemory.locks[L];
  if (!m.sprite || m.sprite != AdvLayerSprite(ctx, L)) return 0;
  KivSpriteInfo info{};
  if (!gKiv.KivSpriteGetInfo(m.sprite, &info) || info.cellWidth <= 0 || info.cellHeight <= 0) return 0;
  const int64_t cell = int64_t(info.cellWidth) * info.cellHeight * 4;
  const int64_t span = int64_t(m.pitch) * 4 * m.height;
  return cell < span ? cell : span;
}

// address + offset as a byte position wrapped into [0, area), or -1 for an address that is not
// inside layer L's lock.
int64_t Wrapped(AdvContext* ctx, int32_t L, int32_t address, int32_t offset, int64_t area) {
  const AdvPixelLock& m = ctx->pixelMemory.locks[L];
  const int64_t rel = int64_t(static_cast<uint32_t>(address)) - Base(L);
  if (area <= 0 || rel < 0 || rel >= int64_t(m.pitch) * 4 * m.height) return -1;
  const int64_t v = (rel + offset) % area;
  return v < 0 ? v + area : v;
}

}  // namespace

// L, address, offset, S, source address, source offset, count. Copies one byte lane, 4 bytes
// apart, from S's locked pixels to L's. Offsets wrap into their areas; the count is cut to what
// is left of the destination; a source that runs out goes on from the start of its area at the
// same lane.
int AdvCmd_sp_copy_channel_memory(AdvContext* ctx, const AdvArgs& args) {
  const int32_t L = args[0], address = args[1], S = args[3], srcAddress = args[4], count = args[6];
  if (!args.Layer(0) || !args.Layer(3)) return 0;
  if (!AdvLayerSprite(ctx, L) || !AdvLayerSprite(ctx, S) || address == 0 || srcAddress == 0 || count <= 0) return 1;
  const int64_t D = ChannelArea(ctx, L), R = ChannelArea(ctx, S);
  const int64_t to = Wrapped(ctx, L, address, args[2], D);
  const int64_t from = Wrapped(ctx, S, srcAddress, args[5], R);
  if (to < 0 || from < 0) return 1;
  int64_t n = count;
  if (D - to < n * 4) n = (D - to) / 4;
  if (n < 1) return 1;
  const int64_t first = (R - from) / 4;  // copies taken from the offset on
  const int64_t lane = from & 3;
  const int64_t pixels = R / 4;
  auto copy = [&](uint8_t* dst, const uint8_t* src) {
    for (int64_t i = 0; i < n; i++) {
      const int64_t j = i < first ? from + 4 * i : lane + 4 * ((i - first) % pixels);
      dst[to + 4 * i] = src[j];
    }
  };
  const AdvPixelLock& dst = ctx->pixelMemory.locks[L];
  const AdvPixelLock& src = ctx->pixelMemory.locks[S];
  if (dst.sprite == src.sprite) {
    WithPixels(dst, [&](uint8_t* p) { copy(p, p); });
    return 1;
  }
  WithPixels(src, [&](uint8_t* q) { WithPixels(dst, [&](uint8_t* p) { copy(p, q); }); });
  return 1;
}
