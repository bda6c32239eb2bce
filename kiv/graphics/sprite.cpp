// Sprites: creation, attributes, hit tests, pixel access and options, and the
// draw callback that hands a sprite to the back end.
#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "kiv_core.h"
#include "kiv_debug.h"
#include "kiv_memory.h"
#include "kiv_thread.h"
#include "kiv_time.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/window_internal.h"
#include "pixel_kernels.h"
#include "effect_internal.h"
#include "gpu_frame.h"
#include "movie_internal.h"
#include "soft_internal.h"
#include "sprite_internal.h"

namespace {

// Each sprite record ties a texture to a node in a render list, and the list's walk calls
// KivSpriteDraw, which hands the sprite to the GPU back end or, without one, to the software one.
// Creation goes record, texture, node, and a failure at any step undoes the earlier ones. Setters
// mostly change plain fields that the next draw reads; position and priority changes also move the
// node in its list. Pixel work goes between KivSpriteBeginPixels and KivSpriteEndPixels, whose
// busy flag, together with the drawing flag set in BeginDraw, keeps edits and draws of one sprite
// apart. A draw kept by the software back end holds its drawing flag beyond the callback, until
// the kept draws are made.
constexpr char kTextureSlotName[] = "&Texture";

// Float to int32 by truncation, saturating (NaN gives 0).
int32_t Trunc(float v) {
  // NaN is the one value unequal to itself. It has to go first, since it would fail both range
  // tests below and reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31, so whatever passes both limits converts inside
  // int32.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Screen positions and source corners beyond this are drawn as if there
// (nothing shows); sums and differences of two such values fit 32 bits.
constexpr int32_t kFarOff = (1 << 30) - 1;

// Each corner is held on its own, so a rectangle wholly beyond the limit collapses: left
// 2000000000 and right 2000000100 both become 1073741823, which is width 0.
KivRect ClampRect(const KivRect& r) {
  return KivRect{std::clamp(r.left, -kFarOff, kFarOff), std::clamp(r.top, -kFarOff, kFarOff),
                 std::clamp(r.right, -kFarOff, kFarOff), std::clamp(r.bottom, -kFarOff, kFarOff)};
}

// Adds in unsigned arithmetic because signed overflow is undefined; INT32_MAX + 1 comes out as
// INT32_MIN.
int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// True means the error is already set and the caller only has to return its failure value. A valid
// pointer leaves the last error as it was.
bool Bad(const void* p) {
  if (!p) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return true;
  }
  return false;
}

// The sepia tone by luma: entries hold red, green, blue in bytes 0, 1, 2.
struct SepiaTable {
  uint32_t e[256];
  SepiaTable() {
    for (uint32_t v = 0; v < 256; ++v) {
      // The 15 lifts every tone except black, which stays 0. Luma 128 gives red 120 + 15 = 135,
      // green 100 and blue 72; luma 255 gives exactly 255 for red.
      const uint32_t r = std::min(255u, v * 240 / 255 + 15 * (v > 0));
      const uint32_t g = v * 200 / 255;
      const uint32_t b = v * 145 / 255;
      e[v] = r | (g << 8) | (b << 16);
    }
  }
};
const SepiaTable kSepia;

// Marks the sprite as being drawn once no pixel user holds it. Busy and
// drawing are set and checked in opposite orders by the two sides (sequentially
// consistent), so a pixel user and a draw never overlap. While it waits, the
// software back end makes the frame's kept draws: a pixel user holding this
// sprite may be waiting for another sprite whose draw was kept.
void BeginDraw(KivSprite* s, KivSoftDevice* dev) {
  for (;;) {
    while (s->busy.load() != 0) {
      // The sprite's own earlier draw in this frame may be among the kept ones. Its drawing flag
      // then holds up the pixel user this loop waits for, and only settling the frame clears it.
      // On the GPU path dev is null and the loop just sleeps.
      if (dev) KivSoftFrameSettle(dev);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s->drawing.store(1);
    // Looks at busy again after drawing is published. A pixel user that set busy between the
    // loop's last look and the store is seen here, and drawing is withdrawn so that this user can
    // go on; keeping it set would leave both sides waiting for each other.
    if (s->busy.load() == 0) return;
    s->drawing.store(0);
  }
}

// Sheet cell start on one axis (see KivSpriteRectSetPos).
int32_t CellStart(int32_t index, int32_t whole, int32_t cell) {
  if (cell <= 0) return 0;   // no cell size: the one cell at 0
  if (index < 0) index = 0;  // negative cells are the first one
  const uint32_t W = static_cast<uint32_t>(std::max(whole, 0)), w = static_cast<uint32_t>(cell);
  const uint32_t n = W / w;
  // A start inside the sheet cannot overflow, because index < n keeps the product below the
  // sheet's width.
  if (static_cast<uint32_t>(index) < n) return index * cell;
  // One spare pixel beyond the whole cells is ignored: with a sheet of 257 and cells of 64, n is 4
  // and an index of 4 or more starts at 192, the last whole cell.
  if (W % w == 1) return static_cast<int32_t>((n - 1) * w);
  // Otherwise an index past the end gives the cell flush with the far edge: 300 with cells of 64
  // gives 236. A picture smaller than its cell gives a negative start, 40 with a cell of 64 giving
  // -24.
  return static_cast<int32_t>(W) - cell;
}

// Compares the address itself and never reads through it, so it can run on a pointer that leads
// nowhere. With 64-bit pointers the pattern is also matched when it fills both halves.
bool IsFillPattern(const void* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  for (uintptr_t f : {uintptr_t{0xCCCCCCCCu}, uintptr_t{0xDDDDDDDDu}, uintptr_t{0xEEEEEEEEu}}) {
    if (v == f) return true;
    if (sizeof(uintptr_t) == 8 && v == (f | (f << 32))) return true;
  }
  return false;
}

// The question and the running answer of one KivSpriteGetForeground call, passed through the list
// walk as its context; best stays null until something is hit.
struct ForegroundWalk {
  int32_t x, y;
  int pixel;
  KivSprite* best = nullptr;
};

void ForegroundVisit(KivRenderNode* n, void* ctx) {
  auto* w = static_cast<ForegroundWalk*>(ctx);
  if (!KivSpriteNodeIs(n)) return;
  auto* s = static_cast<KivSprite*>(n->data);
  if (!KivSpriteHit(s, w->x, w->y, w->pixel)) return;
  // The lowest priority value wins, and on a tie the sprite visited later replaces the earlier
  // one.
  if (!w->best || s->priority <= w->best->priority) w->best = s;
}

}  // namespace

// ---- internal ---------------------------------------------------------------

bool KivSpriteNodeIs(const KivRenderNode* n) {
  // The callback tells what data points to, so this test must come before any cast of a node's
  // data to KivSprite.
  return n && n->data && (n->callback == &KivSpriteDraw || KivMovieSpriteNodeIs(n));
}

// Raises busy first and then waits for drawing to fall, the reverse of BeginDraw. Busy is a flag
// and not a count, so uses of one sprite must not nest or overlap: the first end would release it
// for both.
void KivSpriteBeginPixels(KivSprite* s) {
  s->busy.store(1);
  while (s->drawing.load() != 0) std::this_thread::yield();
}

void KivSpriteEndPixels(KivSprite* s) {
  // Touched while busy is still set, so a draw that gets in afterwards finds the texture already
  // marked as changed.
  if (s->texture) KivTextureTouch(s->texture);
  s->busy.store(0);
}

// Builds the object in zeroed memory from KivMemoryAlloc, so it has to go back through
// KivSpriteFreeRecord and not through delete. The caller still has to give it a texture and a
// node.
KivSprite* KivSpriteNewRecord(int32_t priority) {
  void* mem = KivMemoryAlloc(sizeof(KivSprite), KIV_MEM_ZERO);
  if (!mem) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* s = new (mem) KivSprite();
  s->colour = 0xFFFFFFFFu;
  s->scaleX = s->scaleY = 1.0f;
  s->rotResolution = 512.0f;
  s->blend = 1;
  s->priority = priority;
  return s;
}

// Frees the record alone. Texture, node, effect, movie and pixel backup must be released or handed
// on before this, as KivSpriteRelease does.
void KivSpriteFreeRecord(KivSprite* s) {
  if (!s) return;
  s->~KivSprite();
  KivMemoryFree(s);
}

// The sprite takes over the texture and releases it with itself. A cell size of 0 or less means
// the whole picture, and the source rectangle starts on the first cell.
void KivSpriteAttachTexture(KivSprite* s, KivTexture* t, int32_t cellW, int32_t cellH) {
  s->texture = t;
  s->imageWidth = t->width;
  s->imageHeight = t->height;
  s->cellWidth = cellW > 0 ? cellW : t->width;
  s->cellHeight = cellH > 0 ? cellH : t->height;
  s->rect = KivRect{0, 0, s->cellWidth, s->cellHeight};
}

// Takes charge of the sprite: when the insert fails, texture and record are already freed here, so
// the caller must not touch s after a null result.
KivSprite* KivSpriteInsertNode(KivRenderList* list, KivSprite* s) {
  s->node = KivRenderInsert(list, s, &KivSpriteDraw, s->priority);
  if (s->node) return s;
  KivTextureRelease(s->texture);
  KivSpriteFreeRecord(s);
  return nullptr;
}

// Returns 0 only for null data; a sprite that is skipped still counts as success. The tests that
// skip come before BeginDraw, so those returns have no drawing flag to clear.
int KivSpriteDraw(void*, void* data) {
  auto* s = static_cast<KivSprite*>(data);
  if (!s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (s->transitionMark) return 1;
  KivFxProgress fx;
  KivD3DDevice* gpu = KivGpuActive();
  KivSoftDevice* dev = gpu ? nullptr : KivSoftDeviceGet();
  if (!gpu && !dev) return 1;
  // A hidden sprite is still drawn while the back end draws into its target surface.
  if (!s->visible && !(gpu ? gpu->drawingIntoTarget : dev->drawingIntoTarget)) return 1;
  const bool withFx = s->fx && KivFxEffectProgress(s->fx, gpu != nullptr, &fx) && fx.id != 0;
  BeginDraw(s, dev);
  if (gpu) {
    KivGpuSpriteDraw(gpu, s, withFx ? fx.id : 0, withFx ? fx.work : nullptr);
  } else {
    KivSoftSpriteDrawParams p;
    KivSoftSpriteParams(s, &p);
    if (withFx) {
      KivSoftSpriteDrawFx(dev, p, fx);
    } else {
      // Only the plain software draw offers its flag and so may be kept. The effect path leaves it
      // null and clears drawing itself at the end of this function.
      p.drawing = &s->drawing;
      // A draw kept for the frame's banded pass reads the pixels later; the
      // pass clears the drawing flag then.
      if (KivSoftSpriteDraw(dev, p) == 2) {
        KivSetLastError(KIV_ERROR_SUCCESS);
        return 1;
      }
    }
  }
  s->drawing.store(0);
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

// Leaves p->drawing alone; with its default of null the draw is made at once, and a caller that
// can leave the flag set fills it in afterwards.
void KivSoftSpriteParams(const KivSprite* s, KivSoftSpriteDrawParams* p) {
  p->texture = s->texture;
  // A place or a source corner that far off is off every screen and picture;
  // held there, the blitter's clipping arithmetic stays inside 32 bits.
  p->x = std::clamp(AddWrap(Trunc(s->posX), s->offsetX), -kFarOff, kFarOff);
  p->y = std::clamp(AddWrap(Trunc(s->posY), s->offsetY), -kFarOff, kFarOff);
  p->rotation = Trunc(s->rotZ);
  if (p->rotation == INT32_MIN) p->rotation += 512;  // the same turn, and it can be negated
  p->scaleX = s->scaleX;
  p->scaleY = s->scaleY;
  p->src = ClampRect(s->rect);
  p->colour = s->colour;
  p->blend = s->blend;
}

// ---- creation, copy, release --------------------------------------------------

KivSprite* KivSpriteCreate(KivRenderList* list, int32_t width, int32_t height, int32_t priority) {
  if (Bad(list)) return nullptr;
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  KivTexture* t = KivTextureCreate(width, height, kTextureSlotName);
  if (!t) {
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  KivSpriteAttachTexture(s, t, 0, 0);
  return KivSpriteInsertNode(list, s);
}

// Makes a new sprite from the src part of the source, stretched to the size of dst; where dst lies
// does not matter. Position and rotation resolution carry over, while colour, scale, blend and the
// rest start from the defaults of a new record.
KivSprite* KivSpriteCopy(KivRenderList* list, KivSprite* source, const KivRect* src, const KivRect* dst,
                         int32_t priority) {
  if (!list || !source || !src || !dst || !source->texture) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Widths in 64 bits (the corners may be anywhere); the source pixels must
  // fit the scratch block they were once copied through.
  const int64_t sw64 = int64_t{src->right} - src->left, sh64 = int64_t{src->bottom} - src->top;
  const int64_t dw64 = int64_t{dst->right} - dst->left, dh64 = int64_t{dst->bottom} - dst->top;
  // Each side is held to INT32_MAX before the area is formed, so the product stays below 2^62 and
  // cannot overflow.
  if (sw64 <= 0 || sh64 <= 0 || dw64 <= 0 || dh64 <= 0 || dw64 > INT32_MAX || dh64 > INT32_MAX ||
      sw64 > INT32_MAX || sh64 > INT32_MAX || sw64 * sh64 > static_cast<int64_t>(kKivScratchSize / 4)) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto sw = static_cast<int32_t>(sw64), sh = static_cast<int32_t>(sh64);
  const auto dw = static_cast<int32_t>(dw64), dh = static_cast<int32_t>(dh64);
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  s->posX = source->posX;
  s->posY = source->posY;
  s->posZ = source->posZ;
  s->rotResolution = source->rotResolution;
  const float fx = static_cast<float>(dw) / static_cast<float>(sw);
  const float fy = static_cast<float>(dh) / static_cast<float>(sh);
  KivTexture* t = KivTextureCreate(dw, dh, kTextureSlotName);
  if (!t) {
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  // The source rectangle's pixels (parts outside the source picture are 0).
  std::vector<uint32_t> tmp;
  try {
    tmp.assign(static_cast<size_t>(sw) * static_cast<size_t>(sh), 0u);
  } catch (const std::bad_alloc&) {
    KivTextureRelease(t);
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  {
    // The source is held only while its pixels are copied out. The slower scaling works from tmp,
    // so draws of the source need not wait for it.
    KivSpriteBeginPixels(source);
    KivTextureSlot* from = source->texture->slot;
    // Clips to the source picture, while the copy keeps its place in tmp: with src->left at -8, x0
    // is 0 and each row is written from column 8, leaving eight transparent columns.
    const int32_t x0 = std::max(src->left, 0), x1 = std::min(src->right, from->width);
    const int32_t y0 = std::max(src->top, 0), y1 = std::min(src->bottom, from->height);
    // The x0 < x1 test matters when the rectangle misses the picture sideways: a negative width
    // cast to size_t would become a huge copy.
    for (int32_t y = y0; y < y1 && x0 < x1; ++y)
      std::memcpy(tmp.data() + static_cast<size_t>(y - src->top) * sw + (x0 - src->left),
                  from->pixels.data() + static_cast<size_t>(y) * from->width + x0, static_cast<size_t>(x1 - x0) * 4);
    KivSpriteEndPixels(source);
  }
  uint32_t* px = KivTexturePixels(t);
  if (fx != 1.0f || fy != 1.0f)
    KivPixScaleBilinear(px, dw, dh, tmp.data(), sw, sh, fx, fy);
  else
    KivPixCopyBlock(px, tmp.data(), sw, sh);
  // The new sprite is in no list yet, so its pixels are written without the busy flag, and the
  // touch that KivSpriteEndPixels would make is made here.
  KivTextureTouch(t);
  s->texture = t;
  s->imageWidth = dw;
  s->imageHeight = dh;
  // The cell grows with the picture, so sheet indices go on working: a cell of 32 at a factor of
  // 1.5 becomes 48.
  s->cellWidth = Trunc(fx * static_cast<float>(source->cellWidth));
  s->cellHeight = Trunc(fy * static_cast<float>(source->cellHeight));
  s->rect = KivRect{0, 0, s->cellWidth, s->cellHeight};
  return KivSpriteInsertNode(list, s);
}

int KivSpriteRelease(KivRenderList*, KivSprite* sprite) {
  if (Bad(sprite)) return 0;
  // Held to the end, so that whoever takes this lock sees the sprite either whole or gone from its
  // list. The mutex is recursive, so a thread that already holds it can release a sprite.
  std::lock_guard<std::recursive_mutex> g(KivRenderIterationLock());
  if (sprite->movie) KivMovieSpriteReleaseMovie(sprite->movie);
  sprite->movie = nullptr;
  // The node is unlinked directly (it knows its list), so a sprite released
  // with the wrong list never leaves a node behind.
  if (sprite->node) KivRenderUnlinkNode(sprite->node);
  sprite->node = nullptr;
  KivFxEffectFree(sprite->fx);
  sprite->fx = nullptr;
  if (sprite->backup.pixels) KivMemoryFree(sprite->backup.pixels);
  sprite->backup.pixels = nullptr;
  KivTextureRelease(sprite->texture);
  sprite->texture = nullptr;
  KivSpriteFreeRecord(sprite);
  return 1;
}

// Releases from last to first and sets each slot to null, skipping empty ones. The result runs the
// other way from KivSpriteRelease: 0 means nothing failed.
int KivSpriteReleaseArray(KivRenderList* list, KivSprite** sprites, int32_t count) {
  if (!sprites || count <= 0) return 0;
  int failed = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (sprites[i] && !KivSpriteRelease(list, sprites[i])) failed = 1;
    sprites[i] = nullptr;
  }
  return failed;
}

// ---- attributes -----------------------------------------------------------------

namespace {

// The fields the information record and the sprite share, either way; the name
// is copied with its terminator kept.
template <class To, class From>
void CopyInfoFields(To& to, const From& from) {
  to.visible = from.visible;
  to.colour = from.colour;
  to.posX = from.posX;
  to.posY = from.posY;
  to.posZ = from.posZ;
  to.offsetX = from.offsetX;
  to.offsetY = from.offsetY;
  to.imageWidth = from.imageWidth;
  to.imageHeight = from.imageHeight;
  to.cellWidth = from.cellWidth;
  to.cellHeight = from.cellHeight;
  to.centreX = from.centreX;
  to.centreY = from.centreY;
  to.priority = from.priority;
  to.scaleX = from.scaleX;
  to.scaleY = from.scaleY;
  to.rotX = from.rotX;
  to.rotY = from.rotY;
  to.rotZ = from.rotZ;
  to.blend = from.blend;
  to.layer = from.layer;
  // Clearing first and copying at most size - 1 bytes leaves a terminator even when the source
  // name fills its whole array, and no remains of a longer old name.
  std::memset(to.name, 0, sizeof to.name);
  std::memcpy(to.name, from.name, strnlen(from.name, sizeof to.name - 1));
  to.addressMode = from.addressMode;
  to.shearX = from.shearX;
  to.shearY = from.shearY;
  to.perspective = from.perspective;
  to.rotResolution = from.rotResolution;
}

}  // namespace

int KivSpriteGetInfo(KivSprite* s, KivSpriteInfo* info) {
  // Tested before Bad, which only catches null; a patterned pointer would otherwise be read in
  // CopyInfoFields.
  if (IsFillPattern(s)) {
    KivDebugPrintf(0, nullptr, "error KivSpriteGetInfo hSprite is Bad Pointer");
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (Bad(s) || Bad(info)) return 0;
  CopyInfoFields(*info, *s);
  // Without a texture the two texture sizes in the caller's record keep their old values.
  if (s->texture && s->texture->slot) {
    info->textureWidth = s->texture->slot->width;
    info->textureHeight = s->texture->slot->height;
  }
  return 1;
}

// Writes all shared fields at once, so a record is best filled by KivSpriteGetInfo and then
// changed. The node is not moved here: a new priority or posZ reaches the drawing order with the
// next KivSpriteSetPos or KivSpriteMovePos.
int KivSpriteSetInfo(KivSprite* s, const KivSpriteInfo* info) {
  if (Bad(s) || Bad(info)) return 0;
  CopyInfoFields(*s, *info);
  return 1;
}

// Gives the cell's width, not the picture's or the source rectangle's. Null gives 0 without
// setting the error.
int32_t KivSpriteGetWidth(KivSprite* s) { return s ? s->cellWidth : 0; }
int32_t KivSpriteGetHeight(KivSprite* s) { return s ? s->cellHeight : 0; }

int KivSpriteViewIs(KivSprite* s) {
  if (Bad(s)) return 0;
  return s->visible;
}

// Expects the parameter to be called s. A body with a comma needs its own parentheses, or the
// preprocessor would split it into two arguments.
#define KIV_SETTER(body) \
  if (Bad(s)) return 0;  \
  body;                  \
  return 1;

int KivSpriteViewCtrl(KivSprite* s, int visible) { KIV_SETTER(s->visible = visible) }
// The program pushes every live graphic's attributes every frame: the setters it uses return at
// once when nothing changes.
int KivSpriteSetColor(KivSprite* s, uint32_t argb) {
  if (Bad(s)) return 0;
  if (s->colour != argb) s->colour = argb;
  return 1;
}
int KivSpriteSetRenderMode(KivSprite* s, int32_t mode) { KIV_SETTER(s->blend = mode) }
int KivSpriteSetLayer(KivSprite* s, int32_t layer) { KIV_SETTER(s->layer = layer) }
int KivSpriteSetScale(KivSprite* s, float x, float y) {
  if (Bad(s)) return 0;
  if (s->scaleX == x && s->scaleY == y) return 1;
  s->scaleX = x;
  s->scaleY = y;
  return 1;
}
int KivSpriteSetRotate(KivSprite* s, int32_t z) { KIV_SETTER(s->rotZ = static_cast<float>(z)) }
// The software back end cuts the angle to whole steps of 1/512 turn (Trunc in
// KivSoftSpriteParams), so there 10.9 draws as 10.
int KivSpriteSetRotateFloat(KivSprite* s, float z) { KIV_SETTER(s->rotZ = z) }
int KivSpriteSetRotateEx(KivSprite* s, int32_t x, int32_t y, int32_t z) {
  return KivSpriteSetRotateExFloat(s, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
int KivSpriteSetRotateExFloat(KivSprite* s, float x, float y, float z) {
  if (Bad(s)) return 0;
  if (s->rotX == x && s->rotY == y && s->rotZ == z) return 1;
  s->rotX = x;
  s->rotY = y;
  s->rotZ = z;
  return 1;
}
int KivSpriteSetOffsetPos(KivSprite* s, int32_t x, int32_t y) { KIV_SETTER((s->offsetX = x, s->offsetY = y)) }
int KivSpriteMoveOffsetPos(KivSprite* s, int32_t dx, int32_t dy) {
  KIV_SETTER((s->offsetX = AddWrap(s->offsetX, dx), s->offsetY = AddWrap(s->offsetY, dy)))
}
// Sets the cell size only. The source rectangle keeps its old size until KivSpriteRectSetPos or
// KivSpriteSetRect changes it.
int KivSpriteSetOffsetRect(KivSprite* s, int32_t w, int32_t h) { KIV_SETTER((s->cellWidth = w, s->cellHeight = h)) }

int KivSpriteSetPos(KivSprite* s, float x, float y, float z) {
  if (Bad(s)) return 0;
  // An equal position is not enough to return early. The node may sit at another priority, as
  // after KivSpriteChangePriority or KivSpriteCopy, and then it still has to be moved.
  if (s->posX == x && s->posY == y && s->posZ == z &&
      (!s->node || s->node->priority == AddWrap(Trunc(z), s->priority))) {
    return 1;
  }
  s->posX = x;
  s->posY = y;
  s->posZ = z;
  // Depth counts in whole steps added to the priority: z 5.8 with priority 10 puts the node at 15.
  KivRenderReposition(s->node, AddWrap(Trunc(z), s->priority));
  return 1;
}

// Works on the stored floats, so small steps add up: four moves of 0.25 in depth from 0 shift the
// node by one.
int KivSpriteMovePos(KivSprite* s, float dx, float dy, float dz) {
  if (Bad(s)) return 0;
  s->posX += dx;
  s->posY += dy;
  s->posZ += dz;
  KivRenderReposition(s->node, AddWrap(Trunc(s->posZ), s->priority));
  return 1;
}

int KivSpriteChangePriority(KivSprite* s, int32_t priority) {
  if (Bad(s)) return 0;
  s->priority = priority;
  // Places the node at the bare priority, without the depth. With z at 5, a change to 20 puts it
  // at 20, and the next KivSpriteSetPos, even to the same place, moves it to 25.
  KivRenderReposition(s->node, priority);
  return 1;
}

// Stores the centre negated, (20, 10) as (-20, -10). The unsigned subtraction lets INT32_MIN wrap
// to itself instead of overflowing.
int KivSpriteSetCenterOffset(KivSprite* s, int32_t x, int32_t y) {
  if (!s) return 0;
  s->centreX = static_cast<int32_t>(0u - static_cast<uint32_t>(x));
  s->centreY = static_cast<int32_t>(0u - static_cast<uint32_t>(y));
  return 1;
}

int KivSpriteSetRect(KivSprite* s, const KivRect* r) {
  if (Bad(s)) return 0;
  // A null rectangle selects the whole picture, not the first cell. A given one is stored
  // unclipped.
  const KivRect next = r ? *r : KivRect{0, 0, s->imageWidth, s->imageHeight};
  if (s->rect.left != next.left || s->rect.top != next.top || s->rect.right != next.right ||
      s->rect.bottom != next.bottom) {
    s->rect = next;
  }
  return 1;
}

int KivSpriteGetRect(KivSprite* s, KivRect* r) {
  if (Bad(s) || Bad(r)) return 0;
  *r = s->rect;
  return 1;
}

// Points the source rectangle at one cell of the sheet: column 2 with cells 64 wide in a picture
// of 256 gives 128 to 192. Indices outside the sheet are held to its cells by CellStart.
int KivSpriteRectSetPos(KivSprite* s, int32_t column, int32_t row) {
  if (Bad(s)) return 0;
  const int32_t left = CellStart(column, s->imageWidth, s->cellWidth);
  const int32_t top = CellStart(row, s->imageHeight, s->cellHeight);
  s->rect = KivRect{left, top, left + s->cellWidth, top + s->cellHeight};
  return 1;
}

// ---- pixels ---------------------------------------------------------------------

uint32_t* KivSpriteLock(KivSprite* s, int32_t* width, int32_t* height) {
  if (Bad(s)) return nullptr;
  if (!s->texture || !s->texture->slot) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Leaves busy set on return. Until KivSpriteUnlock is called, a draw of this sprite waits in
  // BeginDraw and holds up the render walk, so the lock should be short.
  KivSpriteBeginPixels(s);
  if (width) *width = s->texture->slot->width;
  if (height) *height = s->texture->slot->height;
  return KivTexturePixels(s->texture);
}

// The result is null in every case, so it can be assigned straight to the caller's pixel pointer.
void* KivSpriteUnlock(KivSprite* s) {
  if (!s) return nullptr;
  KivSpriteEndPixels(s);
  return nullptr;
}

int KivSpriteHit(KivSprite* s, int32_t x, int32_t y, int pixelFlag) {
  if (Bad(s)) return 0;
  if (!s->visible) return 0;
  // Taken in 64 bits so that a far-off position cannot overflow. Scale, rotation and centre play
  // no part: the box tested is the source rectangle's size at the sprite's position.
  const int64_t lx = static_cast<int64_t>(x) - (static_cast<int64_t>(Trunc(s->posX)) + s->offsetX);
  const int64_t ly = static_cast<int64_t>(y) - (static_cast<int64_t>(Trunc(s->posY)) + s->offsetY);
  if (lx < 0 || ly < 0) return 0;
  // The right and bottom edges lie outside: at position 100 with a rectangle 32 wide, x from 100
  // to 131 hits and 132 does not.
  if (lx >= static_cast<int64_t>(s->rect.right) - s->rect.left) return 0;
  if (ly >= static_cast<int64_t>(s->rect.bottom) - s->rect.top) return 0;
  if (!pixelFlag) return 1;
  if (!s->texture || !s->texture->slot) return 1;
  const int64_t px = lx + s->rect.left, py = ly + s->rect.top;
  const KivTextureSlot* slot = s->texture->slot;
  // A point inside the box but outside the texture has no pixel to test and counts as a hit.
  if (px < 0 || py < 0 || px >= s->texture->width || py >= s->texture->height) return 1;
  // Rows are slot->width apart, though the limits above are the texture's own. Any alpha above 0
  // counts as solid.
  return (slot->pixels[static_cast<size_t>(py) * slot->width + static_cast<size_t>(px)] >> 24) != 0 ? 1 : 0;
}

KivSprite* KivSpriteGetForeground(int32_t x, int32_t y, int pixelFlag) {
  KivRenderList* l = KivRenderGetActive();
  if (!l) return nullptr;
  ForegroundWalk w{x, y, pixelFlag};
  KivRenderForEach(l, &ForegroundVisit, &w);
  return w.best;
}

int KivSpritePaint(KivSprite* s, const KivRect* r, uint32_t argb) {
  if (Bad(s)) return 0;
  if (!s->texture || !s->texture->slot) return 0;
  KivTextureSlot* slot = s->texture->slot;
  KivPixRect pr{0, 0, s->texture->width, s->texture->height};
  if (r) {
    // Clipped to the texture.
    pr.left = std::max(r->left, 0);
    pr.top = std::max(r->top, 0);
    pr.right = std::min(r->right, s->texture->width);
    pr.bottom = std::min(r->bottom, s->texture->height);
  }
  KivSpriteBeginPixels(s);
  // An empty clip fills nothing, yet the call still succeeds and the texture is still touched.
  if (pr.right > pr.left && pr.bottom > pr.top) KivPixFillRect(slot->pixels.data(), pr, slot->width, argb);
  KivSpriteEndPixels(s);
  return 1;
}

// The first option other than 0 saves the pixels, and later ones work on the picture as it then
// stands. Option 1 followed by 4 negates the toned picture, and option 0 returns to the pixels
// from before the 1.
int KivSpriteSetOption(KivSprite* s, int32_t option) {
  if (Bad(s)) return 0;
  if (!s->texture || !s->texture->slot) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  s->lastOption = option;
  KivTextureSlot* slot = s->texture->slot;
  const int32_t w = slot->width, h = slot->height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (option == 0) {
    if (!s->backup.pixels) {
      KivSetLastError(KIV_ERROR_INVALID_HANDLE);
      return 1;
    }
    KivSpriteBeginPixels(s);
    // A backup of another size is not copied back, but it is dropped below all the same.
    if (s->backup.width == w && s->backup.height == h) std::memcpy(slot->pixels.data(), s->backup.pixels, n * 4);
    KivSpriteEndPixels(s);
    KivMemoryFree(s->backup.pixels);
    s->backup.pixels = nullptr;
    s->backup.size = 0;
    s->backup.width = s->backup.height = 0;
    return 1;
  }
  if (!s->backup.pixels) {
    KivSpriteBeginPixels(s);
    auto* b = static_cast<uint32_t*>(KivMemoryAlloc(n * 4, 0));
    if (b) {
      std::memcpy(b, slot->pixels.data(), n * 4);
      s->backup.pixels = b;
      s->backup.size = static_cast<uint32_t>(n * 4);
      s->backup.width = w;
      s->backup.height = h;
      KivSetLastError(KIV_ERROR_SUCCESS);
    } else {
      // The option is still applied without a backup; option 0 then has nothing to restore.
      KivSetLastError(KIV_ERROR_ACCESS_DENIED);
    }
    // Clears busy directly instead of calling KivSpriteEndPixels: the pixels were only read, so
    // the texture must not be marked as changed.
    s->busy.store(0);
  }
  // On the work thread the render lock is given up while the pixels change.
  const bool dropLock = KivIsWorkThreadId() && KivRenderLockHeldByMe();
  if (dropLock) KivRenderLockLeave();
  KivSpriteBeginPixels(s);
  uint32_t* px = slot->pixels.data();
  switch (option) {
    case 1: KivPixToneLut(px, w, h, kSepia.e); break;
    case 2: KivPixToneLut(px, w, h, nullptr); break;
    case 3: KivPixSoften(px, px, w, h, w); break;
    case 4: KivPixNegate(px, w, h, w); break;
    default:
      // Accepts low byte 5 with a second byte of 1 to 8, giving kinds 0 to 7: 0x305 is kind 2. Any
      // other value changes no pixels, though the backup has been taken.
      if ((option & 0xFF) == 5 && option >= 0x105 && option <= 0x805) {
        const int kind = (option >> 8) - 1;
        // Blurs at half size and scales back up, which leaves about a quarter of the pixels to
        // work on. The lower limit of 1 keeps a picture one pixel wide or high from getting an
        // empty buffer.
        const int hw = std::max(w / 2, 1), hh = std::max(h / 2, 1);
        std::vector<uint32_t> half;
        try {
          half.assign(static_cast<size_t>(hw) * hh, 0u);
        } catch (const std::bad_alloc&) {
          // Leaves the switch and not the function, so that busy is cleared and the render lock
          // taken again below.
          break;
        }
        KivPixScaleNearest(half.data(), hw, hh, px, w, h, 0.5f, 0.5f);
        KivPixBlur(half.data(), half.data(), hw, hh, hw, kind);
        KivPixScaleBilinear(px, w, h, half.data(), hw, hh, 2.0f, 2.0f);
      }
      break;
  }
  KivSpriteEndPixels(s);
  // Taken again only after busy has fallen. A draw may hold this lock while it waits in BeginDraw
  // for busy, and waiting for the lock with busy set would stop both.
  if (dropLock) KivRenderLockEnter();
  return 1;
}

int KivSpriteSetFxEffect(KivSprite* s, int32_t kind, int32_t command, int32_t duration, const float* params) {
  return KivFxSpriteSet(s, kind, command, static_cast<uint32_t>(duration), params);
}

int KivSpriteGetFxEffectState(KivSprite* s) {
  if (Bad(s)) return 0;
  return s->fx ? s->fx->state : 0;
}

// Moves a position by the ratio of monitor to display rectangle. Type 4 scales it about the
// screen's centre, types 1 and 2 shift x, and types 1 and 3 shift y.
void KivSpriteAspectConvert(KivSprite* s, int32_t type, const KivRect& monitor, const KivRect& display,
                            int32_t screenW, int32_t screenH) {
  const int32_t rw = display.right - display.left, rh = display.bottom - display.top;
  if (rw <= 0 || rh <= 0) return;
  const float sx = static_cast<float>(monitor.right - monitor.left) / static_cast<float>(rw);
  const float sy = static_cast<float>(monitor.bottom - monitor.top) / static_cast<float>(rh);
  const int32_t cx = screenW / 2, cy = screenH / 2;
  if (type == 4) {
    s->posX = (s->posX - static_cast<float>(cx)) * sx + static_cast<float>(cx);
    s->posY = (s->posY - static_cast<float>(cy)) * sy + static_cast<float>(cy);
    return;
  }
  if (type == 1 || type == 2) {
    // With a screen 640 wide, a monitor of 1440 and a display of 1920, sx is 0.75 and dx is 320 -
    // 240 = 80: x 600 becomes 520 and x 40 becomes 120, both towards the centre.
    const int32_t dx = cx - Trunc(static_cast<float>(cx) * sx);
    if (s->posX > static_cast<float>(cx)) s->posX -= static_cast<float>(dx);
    else s->posX += static_cast<float>(dx);
  }
  if (type == 1 || type == 3) {
    const int32_t dy = cy - Trunc(static_cast<float>(cy) * sy);
    s->posY -= static_cast<float>(dy);
  }
}

// Changes the stored position in place, so it should run once for each newly set position. A
// second call converts again: with type 4, a ratio of 0.75 and a centre of 240, y 0 becomes 60 and
// then 105. Cases that need no correction return 1 with the position unchanged.
int KivSpriteConvertAspectPosition(KivSprite* s, int32_t type) {
  if (Bad(s)) return 0;
  if (type < 1 || type > 4) return 1;
  if (!KivCheckWindowMode() || KivCheckAspectMode() != 3) return 1;
  KivSystemParameters p{};
  KivGetSystemParameters(&p);
  if (p.virtualWidth <= 0 || p.virtualHeight <= 0) return 1;
  // The monitor that holds the window against the rectangle the logical
  // screen fills on it (in full screen with aspect mode 3 it overhangs the
  // monitor and the edges are cut).
  const KivRect monitor = KivWindowMonitorRect();
  const KivRect display = KivWindowAspectRect();
  // Not yet on a monitor (the switch is still on its way): nothing to correct.
  if (monitor.right <= monitor.left || monitor.bottom <= monitor.top) return 1;
  KivSpriteAspectConvert(s, type, monitor, display, p.virtualWidth, p.virtualHeight);
  return 1;
}
