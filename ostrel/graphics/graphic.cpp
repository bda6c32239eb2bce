// The graphic pool, its channels and the per-frame push.
#include "ostrel/graphics/graphic.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/context.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/util.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/queue.h"
#include "platform/bytes.h"

namespace {

// Process-wide: the pool outlives game resets (its owners release their graphics), and the
// presets last from the engine start to its end.
struct GraphicStatics {
  // Records stay at fixed places, so a pointer to one stays valid as an address. Whether it is in
  // use is told by lpPrev: live records have it set, free ones have null.
  AdvGraphic pool[kAdvGraphicPoolSize];
  AdvGraphic head;  // pseudo-record: head.lpNext is the newest live record
  int direct3D = 0;
  int aspectFlag = 1;
  // Points into the caller's buffer and is not copied, so that buffer must stay in memory until
  // another call replaces or clears it.
  const uint8_t* presets = nullptr;
  size_t presetSize = 0;
};
GraphicStatics gG;

// First pool index of each kind: kind 0 takes 0-15, kind 1 takes 16-143 and kind 2 takes 144-2191,
// as 16 groups of 128. These must match kCount, or the ranges would overlap.
constexpr int kBase[3] = {0, 16, 144};
constexpr int kCount[3] = {16, 128, 16 * 128};
constexpr size_t kPresetIndexAt = 16;
// The 8-byte index entries start at 16 and the records follow at 2056, which leaves room for 255
// entries: 16 + 255 * 8 = 2056.
constexpr size_t kPresetRecordsAt = 2056;

template <typename... A>
void LogError(const char* fmt, A... args) {
  AdvLogError(AdvScriptOf(nullptr), fmt, args...);
}

// Colour sums are kept in 16 signed bits and wrap there, so 32767 + 1 gives -32768. The cast
// through uint16_t drops the upper bits.
inline int16_t Add16(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

uint8_t ClampByte(int16_t v) { return v > 255 ? 255 : v < 0 ? 0 : static_cast<uint8_t>(v); }

// Channel c (0 A, 1 R, 2 G, 3 B) of the summed colour.
uint8_t SumChannel(const AdvGraphic* g, int c) {
  const int shift = c == 0 ? 24 : c == 1 ? 16 : c == 2 ? 8 : 0;
  int16_t v = static_cast<int16_t>((g->base.colour >> shift) & 0xFF);
  // The terms are added unclamped and limited only at the end, so opposite changes cancel: 200 +
  // 100 - 80 gives 220, where clamping after each step would give 175.
  v = Add16(v, g->base.delta[c]);
  v = Add16(v, g->frame.actCol[c]);
  v = Add16(v, g->frame.animCol[c]);
  v = Add16(v, g->finished.col[c]);
  v = Add16(v, g->anim.col[c]);
  return ClampByte(v);
}

// Adds six sources: the base angle, the child correction, two per-frame terms, finished animation
// and running animation. The sum is made in 64 bits and then wrapped, since overflow in 32-bit
// signed arithmetic is undefined.
int32_t SumRot(const AdvGraphic* g, int a) {
  return AdvWrap(int64_t(g->base.rot[a]) + g->base.rot2[a] + g->frame.actRot[a] + g->frame.animRot[a] +
                 g->finished.rot[a] + g->anim.rot[a]);
}
// Float values are kept as their own channel rather than converted from the integers, so fractions
// gathered by animations are not lost.
float SumFRot(const AdvGraphic* g, int a) {
  return g->base.frot[a] + g->base.frot2[a] + g->frame.actFRot[a] + g->frame.animFRot[a] + g->finished.frot[a] +
         g->anim.frot[a];
}
float SumFPos(const AdvGraphic* g, int a) {
  return g->base.fpos[a] + g->base.foff[a] + g->frame.actFPos[a] + g->frame.animFPos[a] + g->finished.fpos[a] +
         g->anim.fpos[a];
}
int32_t SumPos(const AdvGraphic* g, int a) {
  return AdvWrap(int64_t(g->base.pos[a]) + g->base.off[a] + g->frame.actPos[a] + g->frame.animPos[a] +
                 g->finished.pos[a] + g->anim.pos[a]);
}
// Scale changes are added to the base factor: 1.0 with an animation term of 0.5 gives 1.5, and a
// base of 2.0 with the same term gives 2.5, not 3.0.
float SumScale(const AdvGraphic* g, int a) {
  return g->base.scale[a] + g->base.scale2[a] + g->frame.actScale[a] + g->frame.animScale[a] +
         g->finished.scale[a] + g->anim.scale[a];
}

int32_t TruncSat(float f) { return AdvTruncSat(f); }

// Number 0 means no animation, and a number above 128 is logged and left alone. The field itself
// is not cleared here; both callers wipe the whole record afterwards.
void FreeAnimation(AdvGraphic* g) {
  if (g->dwAnimeNo == 0) return;
  if (g->dwAnimeNo > 128) {
    LogError("*** ERROR AdvAnimUnload %d (1-128)", static_cast<int>(g->dwAnimeNo));
    return;
  }
  AdvAnimSlotFree(g->dwAnimeNo);
}

}  // namespace

int32_t AdvTruncSat(float f) {
  if (std::isnan(f)) return INT32_MIN;
  // The float literal rounds up to 2147483648, so this test catches every value too large for the
  // cast, which would otherwise be undefined. In range, the fraction is cut towards zero: -1.9
  // gives -1.
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Only the kind is checked. The caller must keep n within that kind's count, since kind 0 with n =
// 20 would give 20, a record belonging to kind 1.
int AdvGraphicIndex(int kind, int n) { return kind >= 0 && kind < 3 ? kBase[kind] + n : -1; }

// Returns the record whether or not it is in use, so a caller that needs a live graphic must also
// test lpPrev, as Image does.
AdvGraphic* AdvGraphicAt(int index) {
  if (index < 0 || index >= kAdvGraphicPoolSize) return nullptr;
  return &gG.pool[index];
}

// Packs group and number in the form that AdvImageNoToIndex unpacks. Group 3, number 5 gives
// 0x02300005, which leads back to index 144 + 3 * 128 + 5 = 533.
int32_t AdvButtonImageNo(uint32_t g, uint32_t n) {
  if (g > 15 || n > 127) return -1;
  return static_cast<int32_t>(0x02000000u + (g << 20) + n);
}

int AdvImageNoToIndex(uint32_t imageNo) {
  // The low four bits of the top byte choose the form: 0 and 1 name the first two kinds directly,
  // and 2 is the button form with a group in bits 20-23. Higher forms are logged, so -1 as an
  // image number writes an error.
  const uint32_t form = (imageNo >> 24) & 0xF;
  const uint32_t n = imageNo & 0xFFFF;
  if (form > 2) {
    LogError("fail original image no : 0x%08X", imageNo);
    return -1;
  }
  if (form == 2) {
    const uint32_t group = (imageNo >> 20) & 0xF;
    if (n > 127) return -1;
    return kBase[2] + static_cast<int>(group * 128 + n);
  }
  const int kind = form == 0 ? kAdvGraphicLayer : kAdvGraphicSystem;
  // A number beyond its kind's count gives -1 without a log entry, which lets callers probe for an
  // image quietly.
  if (n >= static_cast<uint32_t>(kCount[kind])) return -1;
  return kBase[kind] + static_cast<int>(n);
}

AdvGraphic* AdvGraphicAlloc(int kind, int n) {
  const int index = AdvGraphicIndex(kind, n);
  AdvGraphic* g = AdvGraphicAt(index);
  if (!g) return nullptr;
  if (g->lpPrev) AdvGraphicUnlink(g);  // never link a record twice
  // Everything is wiped, including the sprite pointer and animation number, so whatever the record
  // owned must have been released before.
  std::memset(g, 0, sizeof *g);
  g->lIndex = index;
  // All other terms start at zero and are added to these, so a fresh graphic shows at its natural
  // size in opaque white, which is the neutral colour.
  g->base.scale[0] = 1.0f;
  g->base.scale[1] = 1.0f;
  g->base.colour = 0xFFFFFFFFu;
  // Inserted directly behind the head, so walks meet the newest graphic first. Pointing lpPrev at
  // the head gives even the first record a non-null lpPrev, which is what marks it as live.
  g->lpNext = gG.head.lpNext;
  g->lpPrev = &gG.head;
  if (gG.head.lpNext) gG.head.lpNext->lpPrev = g;
  gG.head.lpNext = g;
  return g;
}

void AdvGraphicUnlink(AdvGraphic* g) {
  if (!g) return;
  if (g->lpPrev) g->lpPrev->lpNext = g->lpNext;
  if (g->lpNext) g->lpNext->lpPrev = g->lpPrev;
  // Clearing the links marks the record as free and makes a second unlink harmless.
  g->lpPrev = nullptr;
  g->lpNext = nullptr;
}

void AdvGraphicRelease(AdvGraphic* g) {
  if (!g) return;
  FreeAnimation(g);
  if (g->hSprite) {
    // Queued requests for this sprite are dropped before it is released; otherwise the queue would
    // later use a dead handle.
    AdvQueueForgetSprite(g->hSprite);
    gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), g->hSprite);
  }
  AdvGraphicUnlink(g);
  std::memset(g, 0, sizeof *g);
}

void AdvGraphicReleaseDeferred(AdvGraphic* g) {
  if (!g) return;
  FreeAnimation(g);
  // The sprite is handed to the queue instead of being released now, so requests queued earlier
  // can still use it. The record is free at once and can be given to a new picture while the old
  // sprite waits.
  if (g->hSprite) AdvQueuePushSprite(0x30005, g->hSprite);
  AdvGraphicUnlink(g);
  std::memset(g, 0, sizeof *g);
}

AdvGraphic* AdvGraphicFirst() { return gG.head.lpNext; }

int AdvGraphicLiveCountForTests() {
  int n = 0;
  for (AdvGraphic* g = gG.head.lpNext; g; g = g->lpNext) n++;
  return n;
}

int32_t AdvGraphicSumX(const AdvGraphic* g, bool shake) {
  // The shake is added only on request: AdvGraphicApply wants it for the screen, while sp_get_pos
  // leaves it out.
  return AdvAddWrap(SumPos(g, 0), shake ? g->frame.shake[0] : 0);
}
int32_t AdvGraphicSumY(const AdvGraphic* g, bool shake) {
  return AdvAddWrap(SumPos(g, 1), shake ? g->frame.shake[1] : 0);
}
int32_t AdvGraphicSumZ(const AdvGraphic* g) { return SumPos(g, 2); }
float AdvGraphicSumScaleX(const AdvGraphic* g) { return SumScale(g, 0); }
float AdvGraphicSumScaleY(const AdvGraphic* g) { return SumScale(g, 1); }

uint32_t AdvGraphicSumColour(const AdvGraphic* g) {
  return uint32_t(SumChannel(g, 0)) << 24 | uint32_t(SumChannel(g, 1)) << 16 | uint32_t(SumChannel(g, 2)) << 8 |
         SumChannel(g, 3);
}

void AdvGraphicSetDirect3D(int on) { gG.direct3D = on; }
void AdvGraphicSetAspectFlag(int on) { gG.aspectFlag = on; }

void AdvGraphicApply(AdvGraphic* g) {
  if (!g || !g->hSprite) return;
  KivSprite* sp = g->hSprite;
  // The position comes from the integer sums, including the shake; the float position channel is
  // not used here.
  gKiv.KivSpriteSetPos(sp, static_cast<float>(AdvGraphicSumX(g, true)), static_cast<float>(AdvGraphicSumY(g, true)),
                       static_cast<float>(AdvGraphicSumZ(g)));
  // The conversion is given no coordinates, so it has to follow the call that sets them.
  if (gG.aspectFlag) gKiv.KivSpriteConvertAspectPosition(sp, g->base.aspect);
  if (gG.direct3D) {
    gKiv.KivSpriteSetRotateExFloat(sp, SumFRot(g, 0), SumFRot(g, 1), SumFRot(g, 2));
  } else {
    gKiv.KivSpriteSetRotateEx(sp, SumRot(g, 0), SumRot(g, 1), SumRot(g, 2));
  }
  gKiv.KivSpriteSetScale(sp, SumScale(g, 0), SumScale(g, 1));
  gKiv.KivSpriteSetColor(sp, AdvGraphicSumColour(g));
  // Rectangle terms are sent only when a base rectangle has been set. Otherwise the sprite keeps
  // the one it already has.
  if (g->base.rectFlag) {
    KivRect r;
    int32_t v[4];
    for (int k = 0; k < 4; k++) {
      v[k] = AdvWrap(int64_t(g->base.rect[k]) + g->frame.rect[k] + g->finished.rect[k] + g->anim.rect[k]);
    }
    r.left = v[0];
    r.top = v[1];
    r.right = v[2];
    r.bottom = v[3];
    gKiv.KivSpriteSetRect(sp, &r);
  }
}

void AdvGraphicApplyAll(AdvContext* ctx) {
  AdvHookNote("AdvGraphicApplyAll");
  // The setting is taken again on each call that has a task, so a value from
  // AdvGraphicSetAspectFlag lasts only until then.
  if (ctx && ctx->task) gG.aspectFlag = ctx->task->system.aspectPosition;
  for (AdvGraphic* g = gG.head.lpNext; g; g = g->lpNext) AdvGraphicApply(g);
}

void AdvGraphicCommitDeltas() {
  for (AdvGraphic* g = gG.head.lpNext; g; g = g->lpNext) {
    // Finished animations leave their total in this channel. Their effect becomes part of the base
    // here, so later animations start from where the earlier ones ended.
    AdvGraphicDelta& f = g->finished;
    AdvGraphicBase& b = g->base;
    b.pos[0] = AdvAddWrap(b.pos[0], f.pos[0]);
    b.pos[1] = AdvAddWrap(b.pos[1], f.pos[1]);
    for (int a = 0; a < 3; a++) b.rot[a] = AdvAddWrap(b.rot[a], f.rot[a]);
    b.scale[0] += f.scale[0];
    b.scale[1] += f.scale[1];
    b.fpos[0] += f.fpos[0];
    b.fpos[1] += f.fpos[1];
    for (int a = 0; a < 3; a++) b.frot[a] += f.frot[a];
    uint32_t colour = 0;
    for (int c = 0; c < 4; c++) {
      const int shift = c == 0 ? 24 : c == 1 ? 16 : c == 2 ? 8 : 0;
      const int16_t v = Add16(static_cast<int16_t>((b.colour >> shift) & 0xFF), f.col[c]);
      // The colour is clamped when it is stored, so any excess is lost: 250 + 10 becomes 255, and
      // a later -10 gives 245 instead of 250.
      colour |= uint32_t(ClampByte(v)) << shift;
    }
    b.colour = colour;
    if (b.rectFlag) {
      for (int k = 0; k < 4; k++) b.rect[k] = AdvAddWrap(b.rect[k], f.rect[k]);
    }
    // Without this the same change would be added again at the next commit, and SumPos and the
    // others would count it twice.
    std::memset(&f, 0, sizeof f);
  }
}

void AdvGraphicClearAnimDeltas() {
  // The frame terms hold one frame's values, shake included, so they have to be filled again after
  // this. The finished and running channels are kept.
  for (AdvGraphic* g = gG.head.lpNext; g; g = g->lpNext) std::memset(&g->frame, 0, sizeof g->frame);
}

void AdvGraphicComposeInfo(AdvGraphic* child, const AdvGraphic* parent, bool keepColour) {
  if (!child || !parent) return;
  AdvGraphicBase& c = child->base;
  // Takes the parent's summed colour as the new base, to which the child's own offsets are still
  // added. With keepColour the child keeps the base colour it had.
  if (!keepColour) c.colour = AdvGraphicSumColour(parent);
  c.scale[0] = SumScale(parent, 0);
  c.scale[1] = SumScale(parent, 1);
  for (int a = 0; a < 3; a++) {
    // The child's base is overwritten first, so the child sums used further down already contain
    // the parent's position plus the child's own offset and animation.
    c.pos[a] = SumPos(parent, a);
    c.rot[a] = SumRot(parent, a);
    c.frot[a] = SumFRot(parent, a);
    c.fpos[a] = SumFPos(parent, a);
  }
  c.aspect = parent->base.aspect;
  const float sx = SumScale(parent, 0);
  const float sy = SumScale(parent, 1);
  const int32_t pw = gKiv.KivSpriteGetWidth(parent->hSprite);
  const int32_t ph = gKiv.KivSpriteGetHeight(parent->hSprite);
  const int32_t cw = gKiv.KivSpriteGetWidth(child->hSprite);
  const int32_t ch = gKiv.KivSpriteGetHeight(child->hSprite);
  const int32_t dx = AdvWrap((int64_t(SumPos(parent, 0)) + (pw >> 1)) - (int64_t(SumPos(child, 0)) + (cw >> 1)));
  // Spreads the distance between the two centres by the parent's scale. With parent x 100 and
  // width 200, child offset 10 and width 50, dx is 200 - 135 = 65. At scale 2 the base becomes 100
  // + 65 - 130 = 35, putting the child's centre at 70, which is 130 from the parent's. At scale 1
  // nothing changes.
  c.pos[0] = AdvWrap(int64_t(c.pos[0]) + dx - TruncSat(static_cast<float>(dx) * sx));
  const int32_t dy = AdvWrap((int64_t(SumPos(parent, 1)) + (ph >> 1)) - (int64_t(SumPos(child, 1)) + (ch >> 1)));
  c.pos[1] = AdvWrap(int64_t(c.pos[1]) + dy - TruncSat(static_cast<float>(dy) * sy));
  const float dfx = (SumFPos(parent, 0) + static_cast<float>(pw / 2)) - (SumFPos(child, 0) + static_cast<float>(cw / 2));
  c.fpos[0] += dfx - dfx * sx;
  const float dfy = (SumFPos(parent, 1) + static_cast<float>(ph / 2)) - (SumFPos(child, 1) + static_cast<float>(ch / 2));
  c.fpos[1] += dfy - dfy * sy;
}

// Unlike AdvGraphicSumX, this leaves out the animation script's frame term, the running animation
// and the shake.
void AdvGraphicGetPos(const AdvGraphic* g, int32_t* x, int32_t* y) {
  *x = AdvWrap(int64_t(g->base.pos[0]) + g->base.off[0] + g->frame.actPos[0] + g->finished.pos[0]);
  *y = AdvWrap(int64_t(g->base.pos[1]) + g->base.off[1] + g->frame.actPos[1] + g->finished.pos[1]);
}

// ---- sprites from names ----------------------------------------------------------------------

namespace {

// The order is the order of trial, so the first format that loads wins. The load helpers recognise
// the movie format by its index 1, so moving an entry means changing them too.
constexpr const char* kExtensions[6] = {".wqd", ".mpg", ".tga", ".bmp", ".png", ".jpg"};

KivSprite* LoadByExtension(int i, const char* path, int32_t priority) {
  if (i == 1) return gKiv.KivMSpriteLoad(gKiv.KivRenderGetActive(), path, priority);
  return gKiv.KivSpriteLoad(gKiv.KivRenderGetActive(), path, priority);
}

KivSprite* InfoByExtension(int i, const char* path, int32_t priority) {
  if (i == 1) return gKiv.KivMSpriteInfoCreate(path, 0, 0, priority);
  return gKiv.KivSpriteInfoCreate(path, 0, 0, priority);
}

}  // namespace

KivSprite* AdvSpriteCreateFromName(const char* name32, int32_t width, int32_t height, int32_t priority,
                                   bool skipping) {
  char name[33];
  // Exactly 32 bytes are copied, so the caller must supply that many readable bytes, even for a
  // short name. The 33rd byte ends a name that fills all 32.
  std::memcpy(name, name32, 32);
  name[32] = 0;
  // A name such as "#ff0000" is a colour, not a file, and makes a plain picture of the given size.
  // Width and height are used only here; for files the size comes from the file.
  if (name[0] == '#') {
    if (skipping) return gKiv.KivSpriteInfoCreate(nullptr, width, height, priority);
    const uint32_t colour = AdvParseColor(name + 1, nullptr);
    KivSprite* sp = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), width, height, priority);
    if (sp) gKiv.KivSpritePaint(sp, nullptr, colour);
    if (!sp) LogError("sprite load error [%s]", name);
    return sp;
  }
  char path[260];
  if (skipping) {
    // All six formats are looked up in the cache before anything is opened, so a cached entry is
    // used even if an earlier format exists only on disk.
    if (gKiv.KivSpriteIsUseSpriteInfoCache()) {
      for (const char* ext : kExtensions) {
        std::snprintf(path, sizeof path, "%s%s", name, ext);
        if (KivSprite* sp = gKiv.KivSpriteInfoCreateFromCache(path, 0, 0, priority)) return sp;
      }
    }
    for (int i = 0; i < 6; i++) {
      std::snprintf(path, sizeof path, "%s%s", name, kExtensions[i]);
      if (KivSprite* sp = InfoByExtension(i, path, priority)) return sp;
    }
  } else {
    for (int i = 0; i < 6; i++) {
      std::snprintf(path, sizeof path, "%s%s", name, kExtensions[i]);
      if (KivSprite* sp = LoadByExtension(i, path, priority)) return sp;
    }
  }
  const auto* scratch = static_cast<const uint8_t*>(gKiv.KivGetlpPool());
  // If the library's work memory begins with a WQD3 header, the name stored at byte 14 is reported
  // instead, because the picture refers to a base picture and that is the load that failed.
  if (scratch && std::memcmp(scratch, "WQD3", 4) == 0) {
    char base[33];
    std::memcpy(base, scratch + 14, 32);
    base[32] = 0;
    LogError("sprite base load error [%s]", base);
  } else {
    LogError("sprite load error [%s]", name);
  }
  AdvTellMissingOnce("picture", name);
  return nullptr;
}

KivSprite* AdvSpriteCreateFromNameOnWorker(const char* name, int32_t width, int32_t height, int32_t priority,
                                           bool skipping) {
  const bool worker = gKiv.KivIsWorkThreadId() != 0;
  // A worker thread gives up the render lock while it loads, so rendering need not wait for the
  // file. It must hold the lock on entry, and it takes it back even when loading fails. Other
  // threads leave the lock untouched.
  if (worker) gKiv.KivRenderLockLeave();
  KivSprite* sp = AdvSpriteCreateFromName(name, width, height, priority, skipping);
  if (worker) gKiv.KivRenderLockEnter();
  return sp;
}

// ---- graphic.dat presets --------------------------------------------------------------------

void AdvGraphicPresetUse(const uint8_t* data, size_t size) {
  // Null data, or data too short to hold the whole index, switches presets off;
  // AdvGraphicPresetFind then finds nothing.
  if (!data || size < kPresetRecordsAt) {
    gG.presets = nullptr;
    gG.presetSize = 0;
    return;
  }
  gG.presets = data;
  gG.presetSize = size;
}

int AdvGraphicPresetFind(const char name[32], AdvGraphicPreset* out) {
  // The output is cleared first, so after a miss its flags are 0, which AdvGraphicApplyPreset
  // takes as nothing to do.
  std::memset(out, 0, sizeof *out);
  if (!gG.presets) return 0;
  const uint8_t first = static_cast<uint8_t>(name[0]);
  if (first >= 0x80) return 0;  // names beginning with a lead byte never match
  // Entries are grouped by the first byte of the name. For 'A', 65, the entry lies at 16 + 65 * 8
  // = 536 and holds the record count and the group's offset within the records.
  plat::ByteReader index(gG.presets + kPresetIndexAt + size_t(first) * 8, 8);
  const uint16_t count = index.u16();
  index.skip(2);
  const uint32_t offset = index.u32();
  // The end of the group is computed in 64 bits, so a large offset cannot wrap round and pass the
  // size test below.
  const uint64_t end = uint64_t(kPresetRecordsAt) + offset + uint64_t(count) * sizeof(AdvGraphicPreset);
  if (end > gG.presetSize) {
    LogError("graphic.dat index entry 0x%02X lies outside the file", first);
    return 0;
  }
  const uint8_t* rec = gG.presets + kPresetRecordsAt + offset;
  for (uint32_t k = 0; k < count; k++, rec += sizeof(AdvGraphicPreset)) {
    // All 32 bytes must match, including the padding after a short name, so the caller has to pad
    // the same way as the file. The first match wins.
    if (std::memcmp(rec, name, 32) != 0) continue;
    plat::ByteReader r(rec, sizeof(AdvGraphicPreset));
    // The reader moves forward with each call, so the fields must be read in the order in which
    // the file stores them.
    r.get(out->alias, 32);
    out->flags = r.u32();
    r.get(out->picture, 32);
    r.get(out->anim, 32);
    out->depth = r.s32();
    out->renderMode = r.s32();
    out->moveX = r.s32();
    out->moveY = r.s32();
    out->scale = r.s32();
    out->colour = r.u32();
    out->centreX = r.s32();
    out->centreY = r.s32();
    return 1;
  }
  return 0;
}

void AdvGraphicTakeInfo(AdvGraphicBase* base, const KivSpriteInfo& info, const AdvGraphicPreset& preset) {
  base->rot[0] = AdvTruncSat(info.rotX);
  base->rot[1] = AdvTruncSat(info.rotY);
  base->rot[2] = AdvTruncSat(info.rotZ);
  base->frot[0] = info.rotX;
  base->frot[1] = info.rotY;
  base->frot[2] = info.rotZ;
  // The preset's percentage overrides the sprite's own scale, with 150 becoming 1.5. Storing it in
  // the base matters because AdvGraphicApply sends the base values each frame.
  if (preset.flags & kAdvPresetScale) {
    base->scale[0] = base->scale[1] = static_cast<float>(preset.scale / 100.0);
  } else {
    base->scale[0] = info.scaleX;
    base->scale[1] = info.scaleY;
  }
  base->colour = (preset.flags & kAdvPresetColour) ? preset.colour : info.colour;
}

void AdvGraphicApplyPreset(AdvGraphic* g, const AdvGraphicPreset* preset, uint32_t mask) {
  if (!g || !preset || preset->flags == 0) return;
  // The caller may pass the graphic's own stored preset to apply it again, in which case the copy
  // onto itself is left out.
  if (&g->tPreset != preset) g->tPreset = *preset;
  const AdvGraphicPreset& p = g->tPreset;
  // A value is applied only if the preset contains it and the caller asks for it, so the steps can
  // be split over several calls with different masks.
  const uint32_t f = mask & p.flags;
  if (f & kAdvPresetRenderMode) gKiv.KivSpriteSetRenderMode(g->hSprite, p.renderMode + 1);
  if (f & kAdvPresetAnim) {
    char anim[33];
    // The stored name may fill all 32 bytes, so it is copied and terminated before it is used as a
    // string.
    std::memcpy(anim, p.anim, 32);
    anim[32] = 0;
    AdvAnimLoad(anim, g);
  }
  if (f & kAdvPresetColour) gKiv.KivSpriteSetColor(g->hSprite, p.colour);
  if (f & kAdvPresetScale) {
    gKiv.KivSpriteSetScale(g->hSprite, static_cast<float>(p.scale / 100.0), static_cast<float>(p.scale / 100.0));
  }
  // Either flag moves both axes, since the library call takes them together. The centre offset
  // below works the same way.
  if (f & (kAdvPresetMoveX | kAdvPresetMoveY)) {
    gKiv.KivSpriteMovePos(g->hSprite, static_cast<float>(p.moveX), static_cast<float>(p.moveY), 0.0f);
  }
  if (f & (kAdvPresetCentreX | kAdvPresetCentreY)) gKiv.KivSpriteSetCenterOffset(g->hSprite, p.centreX, p.centreY);
}

void AdvGraphicPoolResetForTests() {
  // Wipes the records without releasing sprites or animations, so anything still held must have
  // been released before.
  std::memset(gG.pool, 0, sizeof gG.pool);
  std::memset(&gG.head, 0, sizeof gG.head);
  gG.direct3D = 0;
  gG.aspectFlag = 1;
  gG.presets = nullptr;
  gG.presetSize = 0;
}
