// Raw pixel memory of layer sprites (sp_lock_memory, peeks, pokes, copies).
//
// A script sees a locked sprite's pixels through a 32-bit address. The address is a token: each
// layer's lock has its own base, and every access translates address + offset back into a byte
// position of that layer's pixels and checks it against the locked span (pitch x 4 x height).
// An access outside the span, after sp_unlock_memory, after the layer changed its sprite, or with
// an address that no lock gave out does nothing. The sprite itself is locked only for the length
// of each access, so a frame drawn between two script instructions never waits on it.
#include <cstring>
#include <initializer_list>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"

using namespace advgraph;

namespace {

struct MemoryLock {
  KivSprite* sprite;  // the layer's sprite when it was locked; null = not locked
  int32_t pitch, height;
};
MemoryLock gLocks[kAdvLayerCount];

uint32_t Base(int32_t L) { return 0x10000000u | (static_cast<uint32_t>(L) << 20); }

KivSprite* LayerSprite(AdvContext* ctx, int32_t L) {
  AdvGraphic* g = ctx->layers[L].lpImage;
  return g ? g->hSprite : nullptr;
}

// The byte position of address + offset inside layer L's locked pixels for an access of n
// bytes, or -1.
int64_t Position(AdvContext* ctx, int32_t L, int32_t address, int32_t offset, int64_t n) {
  const MemoryLock& m = gLocks[L];
  if (!m.sprite || m.sprite != LayerSprite(ctx, L) || address == 0 || offset < 0 || n < 0) return -1;
  const int64_t span = int64_t(m.pitch) * 4 * m.height;
  const int64_t pos = int64_t(static_cast<uint32_t>(address)) - Base(L) + offset;
  return pos >= 0 && pos + n <= span ? pos : -1;
}

// Runs `fn` on the pixels of layer L's sprite while it is locked; false when it cannot lock or
// its size changed since sp_lock_memory.
template <typename Fn>
bool WithPixels(int32_t L, Fn fn) {
  const MemoryLock& m = gLocks[L];
  int32_t w = 0, h = 0;
  uint32_t* p = gKiv.KivSpriteLock(m.sprite, &w, &h);
  const bool ok = p && w == m.pitch && h == m.height;
  if (ok) fn(reinterpret_cast<uint8_t*>(p));
  if (p) gKiv.KivSpriteUnlock(m.sprite);
  return ok;
}

bool TempIndex(AdvScript* s, int32_t v) {
  if (v >= 0 && v < int32_t(ADV_TEMP_MEMORY_CELLS)) return true;
  AdvLogError(s, "graph error : 範囲外の値を指定しています。no = %d", v);
  return false;
}

// The pops of the two copies: L, address, offset, S, source address, source offset, count.
struct CopyArgs {
  int32_t L, address, offset, S, srcAddress, srcOffset, count;
};
CopyArgs PopCopy(AdvScript* s) {
  CopyArgs a{};
  for (int32_t* p : {&a.L, &a.address, &a.offset, &a.S, &a.srcAddress, &a.srcOffset, &a.count}) *p = AdvStackPop(s);
  return a;
}

int Peek(AdvContext* ctx, int bytes) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t address = AdvStackPop(s);
  const int32_t offset = AdvStackPop(s);
  AdvSetResult(s, 0);
  if (!Layer(s, L)) return 0;
  const int64_t pos = Position(ctx, L, address, offset, bytes);
  if (pos < 0) return 1;
  uint32_t v = 0;
  WithPixels(L, [&](uint8_t* p) { std::memcpy(&v, p + pos, size_t(bytes)); });
  AdvSetResult(s, static_cast<int32_t>(v));
  return 1;
}

int Poke(AdvContext* ctx, int bytes) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = AdvStackPop(s);
  const int32_t address = AdvStackPop(s);
  const int32_t offset = AdvStackPop(s);
  const uint32_t value = static_cast<uint32_t>(AdvStackPop(s));
  if (!Layer(s, L)) return 0;
  const int64_t pos = Position(ctx, L, address, offset, bytes);
  if (pos < 0) return 1;
  WithPixels(L, [&](uint8_t* p) { std::memcpy(p + pos, &value, size_t(bytes)); });
  return 1;
}

}  // namespace


int AdvCmd_sp_peek_byte(AdvContext* ctx, const AdvArgs&) { return Peek(ctx, 1); }
int AdvCmd_sp_peek_dword(AdvContext* ctx, const AdvArgs&) { return Peek(ctx, 4); }
int AdvCmd_sp_poke_byte(AdvContext* ctx, const AdvArgs&) { return Poke(ctx, 1); }
int AdvCmd_sp_poke_dword(AdvContext* ctx, const AdvArgs&) { return Poke(ctx, 4); }

int AdvCmd_sp_copy_memory(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  const CopyArgs a = PopCopy(s);
  const int32_t L = a.L, address = a.address, offset = a.offset, S = a.S, srcAddress = a.srcAddress,
                srcOffset = a.srcOffset, count = a.count;
  if (!Layer(s, L) || !Layer(s, S)) return 0;
  const int64_t to = Position(ctx, L, address, offset, count);
  const int64_t from = Position(ctx, S, srcAddress, srcOffset, count);
  if (to < 0 || from < 0 || count == 0) return 1;
  if (gLocks[L].sprite == gLocks[S].sprite) {
    WithPixels(L, [&](uint8_t* p) { std::memmove(p + to, p + from, size_t(count)); });
    return 1;
  }
  WithPixels(S, [&](uint8_t* src) {
    WithPixels(L, [&](uint8_t* dst) { std::memcpy(dst + to, src + from, size_t(count)); });
  });
  return 1;
}

int AdvCmd_sp_lock_memory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t addressVar = args[1];
  const int32_t pitchVar = args[2];
  if (!TempIndex(s, addressVar) || !TempIndex(s, pitchVar)) return 0;
  s->temp[addressVar] = 0;
  s->temp[pitchVar] = 0;
  if (Skipping(s)) return 1;
  if (!Layer(s, L)) return 0;
  KivSprite* sp = LayerSprite(ctx, L);
  if (!sp) return 1;
  int32_t w = 0, h = 0;
  if (!gKiv.KivSpriteLock(sp, &w, &h)) return 1;
  gKiv.KivSpriteUnlock(sp);
  gLocks[L] = MemoryLock{sp, w, h};
  s->temp[addressVar] = static_cast<int32_t>(Base(L));
  s->temp[pitchVar] = w;
  return 1;
}

int AdvCmd_sp_unlock_memory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  if (Skipping(s)) return 1;
  if (!Layer(s, L)) return 0;
  gLocks[L] = MemoryLock{};
  return 1;
}

namespace {

// The byte area of layer L's locked pixels that a channel copy wraps in: the cell (width x
// height x 4), never more than the locked span. 0 when the layer's lock is not current.
int64_t ChannelArea(AdvContext* ctx, int32_t L) {
  const MemoryLock& m = gLocks[L];
  if (!m.sprite || m.sprite != LayerSprite(ctx, L)) return 0;
  KivSpriteInfo info{};
  if (!gKiv.KivSpriteGetInfo(m.sprite, &info) || info.cellWidth <= 0 || info.cellHeight <= 0) return 0;
  const int64_t cell = int64_t(info.cellWidth) * info.cellHeight * 4;
  const int64_t span = int64_t(m.pitch) * 4 * m.height;
  return cell < span ? cell : span;
}

// address + offset as a byte position wrapped into [0, area), or -1 for an address that is not
// inside layer L's lock.
int64_t Wrapped(int32_t L, int32_t address, int32_t offset, int64_t area) {
  const MemoryLock& m = gLocks[L];
  const int64_t rel = int64_t(static_cast<uint32_t>(address)) - Base(L);
  if (area <= 0 || rel < 0 || rel >= int64_t(m.pitch) * 4 * m.height) return -1;
  const int64_t v = (rel + offset) % area;
  return v < 0 ? v + area : v;
}

}  // namespace


// Copies one byte lane, 4 bytes apart, from S's locked pixels to L's. Offsets wrap into their
// areas; the count is cut to what is left of the destination; a source that runs out goes on
// from the start of its area at the same lane.
int AdvCmd_sp_copy_channel_memory(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  const CopyArgs a = PopCopy(s);
  const int32_t L = a.L, address = a.address, offset = a.offset, S = a.S, srcAddress = a.srcAddress,
                srcOffset = a.srcOffset, count = a.count;
  if (!Layer(s, L) || !Layer(s, S)) return 0;
  if (!LayerSprite(ctx, L) || !LayerSprite(ctx, S) || address == 0 || srcAddress == 0 || count <= 0) return 1;
  const int64_t D = ChannelArea(ctx, L), R = ChannelArea(ctx, S);
  const int64_t to = Wrapped(L, address, offset, D);
  const int64_t from = Wrapped(S, srcAddress, srcOffset, R);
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
  if (gLocks[L].sprite == gLocks[S].sprite) {
    WithPixels(L, [&](uint8_t* p) { copy(p, p); });
    return 1;
  }
  WithPixels(S, [&](uint8_t* src) { WithPixels(L, [&](uint8_t* dst) { copy(dst, src); }); });
  return 1;
}
