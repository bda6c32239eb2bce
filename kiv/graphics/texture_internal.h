// Textures: every texture keeps its pixels in CPU memory (the master copy), so
// any thread may create, lock, fill and release one with no graphics-device
// call. A back end that needs its own copy (a GPU texture) uploads lazily on
// the game thread when the texture's generation has changed since its upload.
//
// Pixels: 32-bit words, bytes blue, green, red, alpha; rows of `width` pixels
// (the allocated size equals the picture size; no row padding).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// The largest side of a texture.
constexpr int32_t kKivTextureMaxSide = 16384;

struct KivTextureSlot {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;  // allocated size
  int32_t useCount = 0;
  char name[32] = {};
  // Raised by every unlock; a back end's copy is current when it saw this value.
  std::atomic<uint32_t> generation{0};
};

struct KivTexture {
  int32_t width, height;  // picture size
  KivTextureSlot* slot;
};

// Start-up (main thread): the slot pool with `count` slots (at least 1). 1, or
// 0 when memory runs out. Without this call the pool is made on first use with
// 256 slots.
int KivTextureSlotsCreate(int32_t count);
// Shut-down: frees every slot still in use and the pool.
void KivTextureSlotsRelease();
// Slots in use (tests, diagnostics). Any thread.
int KivTextureSlotsInUse();

// Any thread. A texture of width x height zero pixels in a free slot named by
// the first 31 bytes of `name` (null: unnamed). Null when the size is outside
// 1..kKivTextureMaxSide, the picture exceeds kKivPictureMaxPixels, no slot is
// free or memory runs out (nothing is left allocated).
KivTexture* KivTextureCreate(int32_t width, int32_t height, const char* name);
// The same, taking over `pixels` (width * height words).
KivTexture* KivTextureAdopt(std::vector<uint32_t>&& pixels, int32_t width, int32_t height, const char* name);
// Any thread. Gives the slot back (use count) and frees the texture; null is ignored.
void KivTextureRelease(KivTexture* texture);
// The pixels (rows of slot->width pixels).
inline uint32_t* KivTexturePixels(KivTexture* t) { return t->slot->pixels.data(); }
// Marks the pixels changed (after an unlock).
inline void KivTextureTouch(KivTexture* t) { t->slot->generation.fetch_add(1, std::memory_order_release); }
