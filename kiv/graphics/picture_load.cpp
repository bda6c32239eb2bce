// Picture loading into sprites, header-only geometry and the sprite
// information cache.
//
// Every load reads the file into its own buffer (no shared scratch block), so
// loads on the game thread and the work thread may overlap. Only the head of
// the last picture file read is copied to the scratch block, for the game
// program's error line.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/runtime/file_internal.h"
#include "kiv_debug.h"
#include "kiv_file.h"
#include "kiv_memory.h"
#include "kiv/runtime/memory_internal.h"
#include "picture_formats.h"
#include "platform/bytes.h"
#include "platform/picture.h"
#include "sprite_internal.h"

namespace {

// The largest picture file read (the size of the scratch block files were
// once read into).
constexpr uint32_t kMaxPictureFile = 128u << 20;
// Bytes read for header-only geometry.
constexpr uint32_t kHeaderBytes = 2052;

std::mutex g_cacheMutex;
std::unordered_map<std::string, std::array<int16_t, 6>> g_cache;

std::mutex g_lastReadMutex;

// The game program reads the start of the scratch block after a picture failed
// to load: it begins as the last picture file read (so "WQD3" and a base name
// there mean a difference file whose base could not be read).
void NoteLastRead(const std::vector<uint8_t>& bytes) {
  auto* scratch = static_cast<uint8_t*>(KivGetlpPool());
  if (!scratch) return;
  std::lock_guard<std::mutex> g(g_lastReadMutex);
  std::memset(scratch, 0, 4);
  if (!bytes.empty()) std::memcpy(scratch, bytes.data(), std::min(bytes.size(), kKivWqdHeaderSize));
}

std::string CacheKey(const char* name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

bool Cacheable(const char* name) { return name && name[0] != '\0' && name[0] != '#'; }

void CopyName(KivSprite* s, const char* name) {
  std::memset(s->name, 0, sizeof s->name);
  if (name) std::memcpy(s->name, name, strnlen(name, sizeof s->name - 1));
}

void SetGeometry(KivSprite* s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch) {
  s->posX = static_cast<float>(x);
  s->posY = static_cast<float>(y);
  s->imageWidth = w;
  s->imageHeight = h;
  s->cellWidth = cw;
  s->cellHeight = ch;
  s->rect = KivRect{0, 0, cw, ch};
}

int32_t TruncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Decodes picture bytes into a texture; GE fills the header geometry.
KivTexture* Decode(const char* name, const uint8_t* data, size_t size, KivGeHeader* ge, bool* isGe) {
  char slotName[33] = {};
  if (name) std::memcpy(slotName, name, strnlen(name, 32));
  *isGe = false;
  if (KivGeIsGe(data, size)) {
    *isGe = true;
    if (!KivGeReadHeader(data, size, ge)) return nullptr;
    KivTexture* t = KivTextureCreate(ge->width, ge->height, slotName);
    if (!t) {
      KivDebuggerOutput("error LoadMemory : memory allocate \n");
      return nullptr;
    }
    if (!KivGeDecodeInto(data, size, KivTexturePixels(t), t->slot->width, ge)) {
      KivTextureRelease(t);
      return nullptr;
    }
    KivTextureTouch(t);
    return t;
  }
  plat::Image img;
  plat::PictureError err = plat::PictureError::None;
  if (!plat::PictureDecode(data, size, &img, &err)) {
    if (err == plat::PictureError::IndexColour) KivDebuggerOutput("err : match / tga index color\n");
    if (err == plat::PictureError::BadDepth) KivDebuggerOutput("err : load memory / bloken?\n");
    return nullptr;
  }
  KivTexture* t = KivTextureAdopt(std::move(img.pixels), img.width, img.height, slotName);
  if (!t) KivDebuggerOutput("error LoadMemory : memory allocate \n");
  return t;
}

KivSprite* LoadDiff(KivRenderList* list, const uint8_t* data, size_t size, int32_t priority) {
  KivWqdHeader h;
  if (!KivWqdReadHeader(data, size, &h)) return nullptr;
  std::vector<uint8_t> base;
  if (!KivFileReadAll(h.baseName.c_str(), &base, kMaxPictureFile)) return nullptr;
  NoteLastRead(base);
  KivSprite* s = KivSpriteLoadMemory(list, "", base.data(), static_cast<uint32_t>(base.size()), priority);
  if (!s) return nullptr;
  int32_t w = 0, ht = 0;
  uint32_t* px = KivSpriteLock(s, &w, &ht);
  const bool ok = px && KivWqdApply(data, size, px, s->texture->width, s->texture->height, w);
  KivSpriteUnlock(s);
  if (!ok) {
    KivSpriteRelease(list, s);
    return nullptr;
  }
  return s;
}

// Reads up to `max` bytes of the named file's start. False when it cannot be opened.
bool ReadHead(const char* name, std::vector<uint8_t>* out, uint32_t max) {
  KivFileRegion region{};
  KivFileHandle fh = KivFileCreate(name, &region);
  if (fh == KIV_INVALID_HANDLE) return false;
  const uint32_t n = std::min(region.size, max);
  out->assign(n, 0);
  const bool ok = n == 0 || KivFileReadExact(fh, out->data(), n);
  KivFileClose(fh);
  return ok;
}

bool GeHeaderGeometry(const std::vector<uint8_t>& d, int32_t g[6]) {
  plat::ByteReader r(d);
  r.seek(4);
  for (int i = 0; i < 6; ++i) g[i] = r.s32();
  return r.ok() && d.size() >= 2 && d[0] == 'G' && d[1] == 'E';
}

}  // namespace

void KivSpriteInfoCacheStore(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch) {
  if (!Cacheable(name)) return;
  std::array<int16_t, 6> v{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                           static_cast<int16_t>(h), static_cast<int16_t>(cw), static_cast<int16_t>(ch)};
  std::lock_guard<std::mutex> g(g_cacheMutex);
  g_cache[CacheKey(name)] = v;
}

bool KivSpriteInfoCacheFind(const char* name, int32_t out[6]) {
  if (!Cacheable(name)) return false;
  std::lock_guard<std::mutex> g(g_cacheMutex);
  auto it = g_cache.find(CacheKey(name));
  if (it == g_cache.end()) return false;
  for (int i = 0; i < 6; ++i) out[i] = it->second[i];
  return true;
}

void KivSpriteInfoCacheDestroy() {
  std::lock_guard<std::mutex> g(g_cacheMutex);
  g_cache.clear();
}

KivSprite* KivSpriteLoadMemory(KivRenderList* list, const char* name, const void* data, uint32_t size,
                               int32_t priority) {
  if (!list || !data) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  KivGeHeader ge;
  bool isGe = false;
  KivTexture* t = Decode(name, static_cast<const uint8_t*>(data), size, &ge, &isGe);
  if (!t) {
    KivDebuggerOutput("error LoadMemory \n");
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  if (isGe) {
    KivSpriteAttachTexture(s, t, ge.cellWidth, ge.cellHeight);
    s->posX = static_cast<float>(ge.x);
    s->posY = static_cast<float>(ge.y);
  } else {
    KivSpriteAttachTexture(s, t, 0, 0);
  }
  return KivSpriteInsertNode(list, s);
}

KivSprite* KivSpriteLoad(KivRenderList* list, const char* name, int32_t priority) {
  if (!list || !name) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  // A missing file is not logged here: the game program asks for a picture under each of its
  // extensions in turn and logs its own error when none of them loads.
  if (!KivFileReadAll(name, &bytes, kMaxPictureFile, true)) return nullptr;
  NoteLastRead(bytes);
  KivSprite* s = nullptr;
  if (KivWqdIsWqd(bytes.data(), bytes.size()))
    s = LoadDiff(list, bytes.data(), bytes.size(), priority);
  else
    s = KivSpriteLoadMemory(list, name, bytes.data(), static_cast<uint32_t>(bytes.size()), priority);
  if (s)
    KivSpriteInfoCacheStore(name, TruncToInt(s->posX), TruncToInt(s->posY), s->imageWidth, s->imageHeight,
                            s->cellWidth, s->cellHeight);
  return s;
}

KivSprite* KivSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority) {
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  if (!name) {
    SetGeometry(s, 0, 0, width, height, width, height);
    return s;
  }
  std::vector<uint8_t> head;
  if (!ReadHead(name, &head, kHeaderBytes)) {
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  NoteLastRead(head);
  CopyName(s, name);
  int32_t g[6] = {};
  int32_t w = 0, h = 0;
  const uint8_t* d = head.data();
  const size_t n = head.size();
  bool ok = false;
  if (n >= 2 && d[0] == 'G' && d[1] == 'E') {
    ok = GeHeaderGeometry(head, g);
  } else if (KivWqdIsWqd(d, n)) {
    KivWqdHeader wh;
    std::vector<uint8_t> base;
    ok = KivWqdReadHeader(d, n, &wh) && ReadHead(wh.baseName.c_str(), &base, 28);
    if (ok) NoteLastRead(base);
    ok = ok && GeHeaderGeometry(base, g);
  } else {
    switch (plat::PictureDetect(d, n)) {
      case plat::PictureKind::Png: ok = plat::PngSize(d, n, &w, &h); break;
      case plat::PictureKind::Jpeg:
        ok = plat::JpegSize(d, n, &w, &h);
        if (!ok) KivDebugPrintf(0, nullptr, "JPEG header analyze fail: %s", name);
        break;
      case plat::PictureKind::Bmp: ok = plat::BmpSize(d, n, &w, &h); break;
      case plat::PictureKind::Tga: ok = plat::TgaSize(d, n, &w, &h); break;
      default: break;
    }
    g[0] = g[1] = 0;
    g[2] = g[4] = w;
    g[3] = g[5] = h;
  }
  if (!ok) {
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  SetGeometry(s, g[0], g[1], g[2], g[3], g[4], g[5]);
  KivSpriteInfoCacheStore(name, g[0], g[1], g[2], g[3], g[4], g[5]);
  return s;
}

KivSprite* KivSpriteInfoCreateFromCache(const char* name, int32_t, int32_t, int32_t priority) {
  if (!name) return nullptr;
  int32_t g[6];
  if (!KivSpriteInfoCacheFind(name, g)) return nullptr;
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  SetGeometry(s, g[0], g[1], g[2], g[3], g[4], g[5]);
  return s;
}

int KivSpriteIsUseSpriteInfoCache(void) { return 1; }
