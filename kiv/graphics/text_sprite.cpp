// Text sprites: a sprite made to fit a text, or a text drawn into a sprite,
// with the option prefix "<bkcolor=AARRGGBB size=N>".
#include <algorithm>
#include <cstring>

#include "font_internal.h"
#include "kiv_sprite.h"
#include "platform/sjis.h"
#include "sprite_internal.h"

namespace {

constexpr char kTextureName[] = "&Text";

struct Options {
  uint32_t background = 0;
  const char* text = nullptr;  // the text proper; null when nothing follows the options
};

bool StartsWith(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// Reads the option prefix; "size=" goes straight into the font size.
Options ReadOptions(const char* text) {
  // The background stays 0 and the whole text is drawn when it doesn't open with '<'; otherwise
  // everything up to the first '>' counts as options, and words it doesn't know are stepped over.
  Options o;
  o.text = text;
  if (text[0] != '<') return o;
  const char* p = text + 1;
  while (*p != 0 && *p != '>') {
    int32_t n = 0;
    if (StartsWith(p, "bkcolor=")) {
      p += 8;
      o.background = KivParseHex(p, &n);
      p += n;
    } else if (StartsWith(p, "size=")) {
      p += 5;
      KivFontSetFontSize(KivParseDecimal(p, &n));
      p += n;
    } else {
      // A two-byte character is skipped whole, so its second byte can't be taken for the start of
      // an option word.
      p += (plat::sjis::IsLead(static_cast<uint8_t>(*p)) && p[1] != 0) ? 2 : 1;
    }
  }
  // Also null when no '>' closes the prefix; both callers then stop without drawing.
  o.text = (*p == '>' && p[1] != 0) ? p + 1 : nullptr;  // nothing after the options
  return o;
}

// Restores the font size on every way out.
struct SizeKeeper {
  // Must be constructed before ReadOptions runs, since a "size=" option changes the font size at
  // once.
  uint16_t size = KivFontGetFontSize();
  ~SizeKeeper() { KivFontSetFontSize(size); }
};

}  // namespace

// Counts the run of hex digits and 'x' first, then adds up digits from its end back to the nearest
// 'x'. "0x1F" gives count 4 and 15 + 16 = 31.
uint32_t KivParseHex(const char* text, int32_t* count) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  int32_t n = 0;
  for (;; ++n) {
    const char c = lower(text[n]);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x')) break;
  }
  if (count) *count = n;
  uint32_t v = 0;
  int shift = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const char c = lower(text[i]);
    if (c == 'x') break;
    const uint32_t d = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'a' + 10);
    // Past eight digits only the lowest eight count; a shift by 32 or more would be undefined.
    if (shift < 32) v |= d << shift;
    shift += 4;
  }
  return v;
}

int32_t KivParseDecimal(const char* text, int32_t* count) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned, so a long number wraps modulo 2^32 instead of overflowing a signed type.
  uint32_t v = 0;
  int32_t n = 0;
  while (p[n] >= '0' && p[n] <= '9') v = v * 10u + static_cast<uint32_t>(p[n++] - '0');
  if (count) *count = n;
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// Returns the bytes up to and including '>', even if the copy is cut short or dst is null: "ab>cd"
// copies "ab" and returns 3.
int32_t KivCopyUntilBracket(char* dst, size_t dstSize, const char* text) {
  size_t i = 0;
  while (text[i] != 0 && text[i] != '>') i += (plat::sjis::IsLead(static_cast<uint8_t>(text[i])) && text[i + 1] != 0) ? 2 : 1;
  if (dst && dstSize > 0) {
    const size_t n = i < dstSize - 1 ? i : plat::sjis::BoundaryAtOrBefore(std::string_view(text, i), dstSize - 1);
    std::memcpy(dst, text, n);
    dst[n] = 0;
  }
  return static_cast<int32_t>(i) + 1;
}

KivSprite* KivSpriteCreateText(KivRenderList* list, const char* text, int32_t priority, uint32_t colour) {
  SizeKeeper keep;
  if (!list || !text) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const Options o = ReadOptions(text);
  if (!o.text) return nullptr;
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) return nullptr;
  s->colour = colour;
  KivFontBegin();
  // Closes the font on the texture failure path too, and before keep restores the size.
  struct Ender {
    ~Ender() { KivFontEnd(); }
  } ender;
  KivTextSize size{};
  KivFontGetSize(o.text, &size);
  const uint16_t type = KivFontGetType();
  if (type == 1 || type == 3 || type == 5) size.width += 1;
  // Effect 3 starts one pixel further in and its outline reaches one pixel further out than effect
  // 1, hence two more each way.
  if (KivFontGetEffect() == 3) {
    size.width += 2;
    size.height += 2;
  }
  KivTexture* t = KivTextureCreate(size.width, size.height, kTextureName);
  if (!t) {
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  KivSpriteAttachTexture(s, t, 0, 0);
  KivSpriteBeginPixels(s);
  uint32_t* px = KivTexturePixels(t);
  // Filled before drawing, because glyph edges blend with the pixels already there.
  if (o.background != 0) std::fill(px, px + static_cast<size_t>(t->slot->width) * t->slot->height, o.background);
  KivFontDrawText(px, o.text, 0, 0, t->slot->width, t->slot->height);
  KivSpriteEndPixels(s);
  return KivSpriteInsertNode(list, s);
}

// Draws over the sprite's present pixels without resizing; text beyond the slot's edges is
// clipped.
int KivSpriteCreateTextEx(KivSprite* s, const char* text, int32_t x, int32_t y, uint32_t colour) {
  SizeKeeper keep;
  if (!s || !s->texture || !s->texture->slot || !text) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  const Options o = ReadOptions(text);
  if (!o.text) return 0;
  s->colour = colour;
  KivFontBegin();
  KivSpriteBeginPixels(s);
  KivTextureSlot* slot = s->texture->slot;
  KivFontDrawText(slot->pixels.data(), o.text, x, y, slot->width, slot->height);
  KivSpriteEndPixels(s);
  KivFontEnd();
  return 1;
}
