// The sprite record and what the loaders and back ends use of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiv_sprite.h"
#include "render_internal.h"
#include "soft_internal.h"
#include "texture_internal.h"

// A field that the frame reads while another thread may set it: plain loads
// and stores, made relaxed atomics so that a setter called outside the render
// lock gives a stale or a fresh value, never a torn one or a data race.
template <class T>
struct KivRelaxed {
  T v{};
  operator T() const { return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_relaxed); }
  KivRelaxed& operator=(T x) {
    std::atomic_ref<T>(v).store(x, std::memory_order_relaxed);
    return *this;
  }
  KivRelaxed& operator+=(T x) { return *this = static_cast<T>(*this) + x; }
  KivRelaxed& operator-=(T x) { return *this = static_cast<T>(*this) - x; }
};
template <>
struct KivRelaxed<KivRect> {
  KivRelaxed<int32_t> left, top, right, bottom;
  operator KivRect() const { return KivRect{left, top, right, bottom}; }
  KivRelaxed& operator=(const KivRect& r) {
    left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    return *this;
  }
};

// A sprite's FX slot (effect_internal.h); made on first use.
struct KivSpriteFx;

struct KivSprite {
  KivTexture* texture;
  struct {
    uint32_t* pixels;
    uint32_t size;
    int32_t width, height;
  } backup;
  void* movie;
  KivRelaxed<int32_t> transitionMark;
  KivSpriteFx* fx;
  KivRenderNode* node;
  std::atomic<int32_t> busy;
  std::atomic<int32_t> drawing;  // 1 while the frame reads the pixels
  KivRelaxed<int32_t> visible;
  KivRelaxed<KivRect> rect;
  KivRelaxed<uint32_t> colour;
  KivRelaxed<float> posX, posY, posZ;
  KivRelaxed<int32_t> offsetX, offsetY;
  int32_t imageWidth, imageHeight;
  int32_t cellWidth, cellHeight;
  int32_t centreX, centreY;  // negated
  int32_t priority;
  KivRelaxed<float> scaleX, scaleY;
  KivRelaxed<float> rotX, rotY, rotZ;
  KivRelaxed<int32_t> blend;
  int32_t lastOption;
  int32_t addressMode;
  float shearX, shearY;
  uint32_t perspective;
  float rotResolution;
  int32_t layer;
  char name[260];
};

// Pixel access from any thread: marks the sprite busy and waits for a draw
// already reading it to finish (the frame waits while busy is set).
void KivSpriteBeginPixels(KivSprite* s);
void KivSpriteEndPixels(KivSprite* s);
// The draw callback of every picture sprite's node.
int KivSpriteDraw(void* renderer, void* sprite);
// True for a node that draws a sprite (picture, text or movie sprite).
bool KivSpriteNodeIs(const KivRenderNode* n);
// The software draw record of a sprite: position plus offset, rotation, scale,
// source rectangle, colour and blend.
void KivSoftSpriteParams(const KivSprite* s, KivSoftSpriteDrawParams* p);
// A record with the creation defaults (invisible, colour 0xFFFFFFFF, scale 1,
// resolution 512, blend 1) and the priority; no texture, no node. Null when
// memory runs out (last error set).
KivSprite* KivSpriteNewRecord(int32_t priority);
// Frees a record made by KivSpriteNewRecord that owns nothing else yet.
void KivSpriteFreeRecord(KivSprite* s);
// Gives the sprite a texture of the picture's size and sets image, cell and
// source rectangle to it (cell from the arguments when > 0).
void KivSpriteAttachTexture(KivSprite* s, KivTexture* t, int32_t cellW, int32_t cellH);
// Inserts the sprite's node at its priority and returns the sprite; when that
// fails, frees the texture and the record and returns null.
KivSprite* KivSpriteInsertNode(KivRenderList* list, KivSprite* s);
// The aspect correction with explicit rectangles (monitor M, display R) and
// logical screen size.
void KivSpriteAspectConvert(KivSprite* s, int32_t type, const KivRect& monitor, const KivRect& display,
                            int32_t screenW, int32_t screenH);
// The information cache: geometry by upper-cased name, six values truncated
// to 16 bits. Names that are empty or start with '#' are never stored.
void KivSpriteInfoCacheStore(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch);
bool KivSpriteInfoCacheFind(const char* name, int32_t out[6]);
void KivSpriteInfoCacheDestroy();
