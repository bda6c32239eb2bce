// The texture slot pool.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "picture_formats.h"
#include "texture_internal.h"

namespace {

std::mutex g_poolMutex;
std::unique_ptr<KivTextureSlot[]> g_slots;
int32_t g_capacity = 0;
int32_t g_inUse = 0;
// Pixel buffers of released textures (large ones, up to a bound), kept for the next texture of
// the same size: a page of sprites closed and opened again (the back-log) reuses its memory
// instead of having the system fault fresh pages in and hand them back on every close.
std::vector<std::vector<uint32_t>> g_spare;
size_t g_spareBytes = 0;
constexpr size_t kSpareBytesMin = size_t(64) << 10;
constexpr size_t kSpareBytesMax = size_t(128) << 20;

bool EnsurePool() {
  if (g_slots) return true;
  g_slots.reset(new (std::nothrow) KivTextureSlot[256]);
  if (!g_slots) return false;
  g_capacity = 256;
  return true;
}

KivTextureSlot* TakeSlot(const char* name) {
  std::lock_guard<std::mutex> g(g_poolMutex);
  if (!EnsurePool()) return nullptr;
  for (int32_t i = 0; i < g_capacity; ++i) {
    KivTextureSlot& s = g_slots[i];
    if (s.useCount != 0) continue;
    s.useCount = 1;
    std::memset(s.name, 0, sizeof s.name);
    if (name) std::strncpy(s.name, name, sizeof s.name - 1);
    ++g_inUse;
    return &s;
  }
  return nullptr;
}

void GiveSlot(KivTextureSlot* s) {
  std::vector<uint32_t> old;
  {
    std::lock_guard<std::mutex> g(g_poolMutex);
    if (--s->useCount > 0) return;
    s->useCount = 0;
    std::memset(s->name, 0, sizeof s->name);
    old.swap(s->pixels);
    s->width = s->height = 0;
    --g_inUse;
    const size_t bytes = old.size() * sizeof(uint32_t);
    if (bytes >= kSpareBytesMin && bytes <= kSpareBytesMax) {
      // The oldest kept buffers make room.
      size_t drop = 0;
      while (g_spareBytes + bytes > kSpareBytesMax) g_spareBytes -= g_spare[drop++].size() * sizeof(uint32_t);
      g_spare.erase(g_spare.begin(), g_spare.begin() + static_cast<std::ptrdiff_t>(drop));
      try {
        g_spare.push_back(std::move(old));  // on failure `old` is kept, and freed below
        g_spareBytes += bytes;
      } catch (const std::bad_alloc&) {
      }
    }
  }
}

// A kept buffer of exactly n pixels, or an empty one.
std::vector<uint32_t> TakeSpare(size_t n) {
  std::lock_guard<std::mutex> g(g_poolMutex);
  for (size_t i = g_spare.size(); i-- > 0;) {
    if (g_spare[i].size() != n) continue;
    std::vector<uint32_t> v = std::move(g_spare[i]);
    g_spare.erase(g_spare.begin() + static_cast<std::ptrdiff_t>(i));
    g_spareBytes -= n * sizeof(uint32_t);
    return v;
  }
  return {};
}

bool SizeOk(int32_t w, int32_t h) {
  return w > 0 && h > 0 && w <= kKivTextureMaxSide && h <= kKivTextureMaxSide &&
         static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kKivPictureMaxPixels;
}

}  // namespace

int KivTextureSlotsCreate(int32_t count) {
  if (count < 1) count = 1;
  std::lock_guard<std::mutex> g(g_poolMutex);
  if (g_slots && g_inUse != 0) return 1;  // keep a pool in use
  g_slots.reset(new (std::nothrow) KivTextureSlot[count]);
  if (!g_slots) {
    g_capacity = 0;
    return 0;
  }
  g_capacity = count;
  g_inUse = 0;
  return 1;
}

void KivTextureSlotsRelease() {
  std::lock_guard<std::mutex> g(g_poolMutex);
  if (g_inUse != 0) return;  // textures still live keep their slots
  g_slots.reset();
  g_capacity = 0;
  g_inUse = 0;
  g_spare.clear();
  g_spare.shrink_to_fit();
  g_spareBytes = 0;
}

int KivTextureSlotsInUse() {
  std::lock_guard<std::mutex> g(g_poolMutex);
  return g_inUse;
}

KivTexture* KivTextureAdopt(std::vector<uint32_t>&& pixels, int32_t width, int32_t height, const char* name) {
  if (!SizeOk(width, height) || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return nullptr;
  auto* t = new (std::nothrow) KivTexture{width, height, nullptr};
  if (!t) return nullptr;
  KivTextureSlot* s = TakeSlot(name);
  if (!s) {
    delete t;
    return nullptr;
  }
  s->pixels = std::move(pixels);
  s->width = width;
  s->height = height;
  s->generation.fetch_add(1, std::memory_order_release);
  t->slot = s;
  return t;
}

KivTexture* KivTextureCreate(int32_t width, int32_t height, const char* name) {
  if (!SizeOk(width, height)) return nullptr;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> px = TakeSpare(n);
  if (px.size() == n) {
    std::fill(px.begin(), px.end(), 0u);
    return KivTextureAdopt(std::move(px), width, height, name);
  }
  try {
    px.assign(n, 0u);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return KivTextureAdopt(std::move(px), width, height, name);
}

void KivTextureRelease(KivTexture* texture) {
  if (!texture) return;
  if (texture->slot) GiveSlot(texture->slot);
  delete texture;
}
