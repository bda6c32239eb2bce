// The font state, the opening of the current font, glyph lookup with its
// cache, pre-rendered fonts and the glyph sheet.
//
// The state is one process-wide record (the font part of the library's global
// state): the program sets it once and keeps it across frames. Like the
// original design it is unlocked; every font call belongs on one thread.
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/frame_hooks.h"
#include "kiv_debug.h"
#include "pixel_kernels.h"
#include "pixel_ops.h"
#include "rows.h"
#include "platform/bytes.h"
#include "platform/font_ft.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

// The largest pre-rendered font or sheet file read.
constexpr uint32_t kMaxFontFile = 64u << 20;
// The largest glyph side drawn (larger scaled glyphs and sheet squares are empty).
constexpr uint32_t kMaxGlyphSide = 2048;
// Glyphs kept by the cache; past that the least recently used goes.
constexpr size_t kCacheLimit = kKivFontCacheLimit;

// Faces of the system font types (UTF-8; the Shift-JIS names of the game data).
constexpr const char* kFaces[4] = {UTF8("ＭＳ ゴシック"), UTF8("ＭＳ 明朝"), UTF8("ＭＳ Ｐゴシック"), UTF8("ＭＳ Ｐ明朝")};

// A loaded pre-rendered font. Its bytes stay as they were read, and glyph views of an unscaled
// font point straight into them. The scale belongs to the last opening and is set again by each
// Open that picks this font.
struct OrgFont {
  std::vector<uint8_t> data;
  float scale = 1.0f;
  int32_t scaledAscent = 0;
  int32_t height = 0;  // tmHeight of the trailing metrics
  std::string name;
};

struct FontState {
  uint32_t textColour = 0x00FFFFFFu;
  uint32_t edgeColour = 0;
  uint16_t effect = 0, size = 24, type = 0;

  bool begun = false;
  // Open fills this group from the type and size set above and Close empties most of it, so setter
  // calls between begin and end do not change the font that is already open.
  KivFontOpen open;
  int32_t openType = 0;
  plat::font::FaceSize face;  // types 0-3
  bool bold = false;

  // Held by pointer, so `selected` stays valid when another load makes the vector grow.
  std::vector<std::unique_ptr<OrgFont>> fonts;  // load order
  int32_t current = -1;                         // the current pre-rendered font
  OrgFont* selected = nullptr;                  // the one opened for type 4

  std::vector<uint8_t> sheet;  // top-down
  int32_t sheetBytes = 0, sheetW = 0, sheetH = 0, cell = 0;

  bool cacheOn = true;
  struct Cached {
    plat::font::Glyph glyph;
    // List iterators survive splices and the removal of other entries, so this one holds for as
    // long as the entry is cached.
    std::list<uint64_t>::iterator use;  // its place in `recent`
  };
  // The map and `recent` hold the same keys; whatever adds to or removes from one must do the same
  // to the other.
  std::unordered_map<uint64_t, Cached> cache;
  std::list<uint64_t> recent;  // keys, most recently used first
  plat::font::Glyph uncached;
  // Shared by DatGlyph and KivFontSheetGlyph, so a scaled glyph's view is overwritten by the next
  // scaled glyph or sheet square.
  std::vector<uint8_t> work;  // scaled glyphs and sheet squares
  std::vector<uint8_t> work2;
};

// The record is never deleted, so a font call made while other statics are being destroyed still
// finds it.
FontState& S() {
  static FontState* s = new FontState();  // process lifetime (see the file comment)
  return *s;
}

int32_t ReadI32(const std::vector<uint8_t>& d, size_t at) {
  plat::ByteReader r(d.data(), d.size());
  r.seek(at);
  return r.s32();
}

// Opens the font of the current type and size (the body of KivFontBegin).
void Open(FontState& s) {
  // Everything left from an earlier opening is dropped first, which lets begin be called twice
  // without an end between. If no font can be opened, the line height is still the requested size
  // and glyph lookups come back empty.
  s.open = KivFontOpen{};
  s.selected = nullptr;
  s.face = plat::font::FaceSize{};
  s.openType = s.type;
  s.open.lineHeight = s.size;
  if (s.type == 4) {
    if (s.fonts.empty()) {
      KivDebugPrintf(0, SJIS("フォント選択エラー"), "font size=%d / mOrgFontListCount == 0", s.size);
      return;
    }
    OrgFont* pick = nullptr;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (auto& f : s.fonts) {
      // An exact height wins, and among equal heights the font loaded first.
      if (!pick && f->height == s.size) pick = f.get();
      lo = std::min(lo, f->height);
      hi = std::max(hi, f->height);
    }
    if (!pick) {
      // Without an exact match, a size below the smallest font takes the smallest and any other
      // size takes the largest. With heights 16 and 32, size 12 uses 16 at scale 0.75, size 24
      // uses 32 at 0.75 and size 40 uses 32 at 1.25.
      const int32_t want = s.size < lo ? lo : hi;
      for (auto& f : s.fonts)
        if (!pick && f->height == want) pick = f.get();
    }
    const std::vector<uint8_t>& d = pick->data;
    // This cannot go below zero, nor can the height be 0 in the division further down: KivDatCheck
    // passed these bytes before the font was stored.
    const size_t m = d.size() - kKivDatMetricsBytes;
    const int32_t height = ReadI32(d, m), ascent = ReadI32(d, m + 4);
    if (s.size == height) {
      // Set again even for an exact match, because an earlier opening at another size may have
      // left its own scale here. DatGlyph compares with exactly 1.0 to choose the unscaled path.
      pick->scale = 1.0f;
      s.open.lineHeight = height;
      s.open.ascent = ascent;
    } else {
      pick->scale = static_cast<float>(s.size) / static_cast<float>(height);
      s.open.lineHeight = KivTruncSat(static_cast<float>(height) * pick->scale);
      s.open.ascent = KivTruncSat(static_cast<float>(ascent) * pick->scale);
      pick->scaledAscent = s.open.ascent;
    }
    s.selected = pick;
    return;
  }
  // Types above 4 have no face of their own; they draw with the fixed Gothic face.
  const int32_t t = s.type < 4 ? s.type : 0;
  // Type 1 is drawn bold; KivDatFromFace follows the same rule, so both give the same glyphs.
  s.bold = t == 1;
  if (plat::font::OpenFace(kFaces[t], s.size, &s.face)) s.open.ascent = s.face.ascent;
}

// openType is left as it is: with no selected font and no face, either lookup path reports an
// empty glyph.
void Close(FontState& s) {
  s.begun = false;
  s.open = KivFontOpen{};
  s.selected = nullptr;
  s.face = plat::font::FaceSize{};
}

// A glyph of the pre-rendered font, scaled when the font is. False for an empty one.
bool DatGlyph(FontState& s, uint32_t code, KivGlyphView* out) {
  const OrgFont* f = s.selected;
  if (!f) return false;
  const std::vector<uint8_t>& d = f->data;
  const uint32_t index = KivDatIndex(code);
  // A two-byte code with a lead below 128 wraps to a huge unsigned index and is refused here. Code
  // 0x8140 gives 255 * 1 + 64 = 319, and the highest, 0xFFFF, gives 32640, the last entry of the
  // table.
  if (index >= kKivDatIndexCount) return false;
  const int32_t offset = ReadI32(d, 4u * index);
  // Offsets into the table itself name no glyph; a record must end before the metrics.
  const size_t end = d.size() - kKivDatMetricsBytes;
  if (offset < static_cast<int32_t>(kKivDatTableBytes) || static_cast<size_t>(offset) + kKivDatGlyphHeader > end)
    return false;
  // The reader ends before the metrics, so a header cannot run into them.
  plat::ByteReader r(d.data(), end);
  r.seek(static_cast<size_t>(offset));
  const uint32_t bw = r.u32(), bh = r.u32();
  const int32_t ox = r.s32(), oy = r.s32();
  const int16_t incX = static_cast<int16_t>(r.u16());
  // The vertical advance is not used, but it must be read to reach the byte count behind it.
  r.u16();
  const uint32_t bytes = r.u32();
  if (!r.ok()) return false;
  const size_t avail = end - (static_cast<size_t>(offset) + kKivDatGlyphHeader);
  const uint8_t* bits = d.data() + offset + kKivDatGlyphHeader;
  // The sides are limited before they are cast to signed values, and the byte count is checked
  // against what is left of the file before any bitmap byte is used.
  if (bw > kMaxGlyphSide || bh > kMaxGlyphSide || bytes > avail) {
    out->cellIncX = incX;
    return false;  // a record that does not fit its file is taken as empty
  }
  if (f->scale == 1.0f) {
    out->boxW = static_cast<int32_t>(bw);
    // Rows are padded to four bytes: a box 10 wide has a pitch of 12. If its height is 10 but only
    // 96 bytes are stored, 8 rows are drawn.
    out->pitch = (out->boxW + 3) & ~3;
    // Only the rows the bitmap really holds are read.
    out->rows = out->pitch > 0 ? std::min<int32_t>(static_cast<int32_t>(bh), static_cast<int32_t>(bytes) / out->pitch) : 0;
    out->originX = ox;
    out->originY = oy;
    out->cellIncX = incX;
    out->bits = bits;
    // An empty glyph such as a space returns false with its advance already filled in, so
    // measuring still works.
    return bytes != 0 && out->rows > 0;
  }
  const float sc = f->scale;
  // Truncates, but turns a result of 0 into 1, so a small box side or advance does not vanish. An
  // origin of 0 becomes 1 as well.
  auto scaled = [sc](int32_t v) {
    const int32_t r2 = KivTruncSat(static_cast<float>(v) * sc);
    return r2 == 0 ? 1 : r2;
  };
  out->cellIncX = scaled(incX);
  out->originX = scaled(ox);
  out->originY = scaled(oy);
  if (bytes == 0 || bh == 0) return false;
  // The source width is taken from the stored bytes, padding included, not from the box: 240 bytes
  // in 10 rows give 24. The division needs the test for zero rows above.
  const int32_t p = static_cast<int32_t>((bytes / bh) & ~3u);
  if (p <= 0) return false;
  const int32_t nw = scaled(p), nh = scaled(static_cast<int32_t>(bh));
  if (nw > static_cast<int32_t>(kMaxGlyphSide) || nh > static_cast<int32_t>(kMaxGlyphSide)) return false;
  const int32_t npitch = (nw + 3) & ~3;
  s.work.assign(static_cast<size_t>(npitch) * static_cast<size_t>(nh), 0);
  KivPixScalePlane(s.work.data(), nw, nh, bits, p, static_cast<int32_t>(bh), sc, sc);
  // The scaler leaves its rows packed at nw bytes, while the view promises rows padded to four.
  // For nw = 18 each row is moved to a pitch of 20, through the second buffer so that no row
  // overwrites one still to be copied.
  if (nw != npitch) {
    s.work2.assign(s.work.size(), 0);
    for (int32_t y = nh - 1; y >= 0; --y)
      std::memcpy(s.work2.data() + static_cast<size_t>(y) * npitch, s.work.data() + static_cast<size_t>(y) * nw,
                  static_cast<size_t>(nw));
    s.work.swap(s.work2);
  }
  // The source padding was scaled along with the glyph, so the advance is raised to the bitmap's
  // width where it would be smaller.
  if (out->cellIncX < nw) out->cellIncX = nw;
  out->boxW = nw;
  out->rows = nh;
  out->pitch = npitch;
  out->bits = s.work.data();
  return true;
}

// Looks up or renders a glyph of the system face. The view points into the cache entry or into
// `uncached`, so a later call may evict or overwrite its bits.
bool FaceGlyph(FontState& s, uint32_t code, KivGlyphView* out) {
  if (s.face.face < 0) return false;
  const uint32_t cp = plat::sjis::CodeToUnicode(code);
  const plat::font::Glyph* g = nullptr;
  if (s.cacheOn) {
    // Face, size and boldness are part of the key, so glyphs of several fonts share the cache and
    // opening another font does not require clearing it. The code must stay below bit 31, where
    // the bold flag sits.
    const uint64_t key = static_cast<uint64_t>(s.face.face) << 48 | static_cast<uint64_t>(s.face.size) << 32 |
                         static_cast<uint64_t>(s.bold) << 31 | code;
    auto it = s.cache.find(key);
    if (it != s.cache.end()) {
      // A hit moves the key to the front without copying it, and the stored iterator stays valid.
      s.recent.splice(s.recent.begin(), s.recent, it->second.use);
    } else {
      if (s.cache.size() >= kCacheLimit) {
        // The map entry goes first, because its key is read from the list node that the next line
        // destroys.
        s.cache.erase(s.recent.back());
        s.recent.pop_back();
      }
      // The key must be in the list before the entry is made, since the entry stores its position.
      s.recent.push_front(key);
      it = s.cache.emplace(key, FontState::Cached{plat::font::Glyph{}, s.recent.begin()}).first;
      plat::font::RenderGlyph(s.face, cp, s.bold, &it->second.glyph);
    }
    g = &it->second.glyph;
  } else {
    plat::font::RenderGlyph(s.face, cp, s.bold, &s.uncached);
    g = &s.uncached;
  }
  out->cellIncX = g->cellIncX;
  out->boxW = g->boxW;
  out->rows = g->boxH;
  out->pitch = g->pitch;
  out->originX = g->originX;
  out->originY = g->originY;
  out->bits = g->bits.empty() ? nullptr : g->bits.data();
  return out->bits != nullptr && out->rows > 0;
}

// Reads a whole font or sheet file; false (nothing logged here) when it cannot be read.
bool ReadFile(const char* name, std::vector<uint8_t>* out) {
  if (!name || !name[0]) return false;
  return KivFileReadAll(name, out, kMaxFontFile);
}

}  // namespace

// ---- internal -------------------------------------------------------------------

bool KivDatCheck(const uint8_t* data, size_t size) {
  if (!data || size < kKivDatTableBytes + kKivDatMetricsBytes) return false;
  plat::ByteReader r(data, size);
  r.seek(size - kKivDatMetricsBytes);
  const int32_t height = r.s32();
  // A height of at least 1 matters beyond plausibility: Open divides by it. The smallest file
  // accepted is 130564 + 56 = 130620 bytes.
  return r.ok() && height >= 1 && height <= 1024;
}

// Writes a zeroed offset table, then the glyph records and the metrics, and fills in the offsets
// last, once they are known. If a code appears twice, the later record is the one found; the
// earlier bytes stay in the file unused.
std::vector<uint8_t> KivDatBuild(const std::vector<KivDatGlyph>& glyphs, int32_t height, int32_t ascent) {
  plat::ByteWriter w;
  for (uint32_t i = 0; i < kKivDatIndexCount; ++i) w.s32(0);
  std::vector<int32_t> offsets(kKivDatIndexCount, 0);
  for (const KivDatGlyph& g : glyphs) {
    const uint32_t index = KivDatIndex(g.code);
    if (index >= kKivDatIndexCount) continue;
    offsets[index] = static_cast<int32_t>(w.size());
    w.u32(static_cast<uint32_t>(g.boxW));
    w.u32(static_cast<uint32_t>(g.boxH));
    w.s32(g.originX);
    w.s32(g.originY);
    w.s16(g.cellIncX);
    w.s16(g.cellIncY);
    w.u32(static_cast<uint32_t>(g.bits.size()));
    w.put(g.bits.data(), g.bits.size());
  }
  w.s32(height);
  w.s32(ascent);
  w.zeros(kKivDatMetricsBytes - 8);
  std::vector<uint8_t> out = w.take();
  for (uint32_t i = 0; i < kKivDatIndexCount; ++i) {
    const uint32_t v = static_cast<uint32_t>(offsets[i]);
    // Patched byte by byte, lowest first, so the result does not depend on the machine's byte
    // order.
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return out;
}

// The requested size becomes the font's height, so opening the result at that size finds an exact
// match and draws it unscaled.
bool KivDatFromFace(int32_t type, int32_t size, const std::vector<uint32_t>& codes, std::vector<uint8_t>* out) {
  if (type < 0 || type > 3) return false;
  plat::font::FaceSize fs;
  if (!plat::font::OpenFace(kFaces[type], size, &fs)) return false;
  std::vector<KivDatGlyph> glyphs;
  for (uint32_t code : codes) {
    plat::font::Glyph g;
    plat::font::RenderGlyph(fs, plat::sjis::CodeToUnicode(code), type == 1, &g);
    KivDatGlyph d;
    d.code = code;
    d.boxW = g.boxW;
    d.boxH = g.boxH;
    d.originX = g.originX;
    d.originY = g.originY;
    d.cellIncX = static_cast<int16_t>(g.cellIncX);
    d.cellIncY = static_cast<int16_t>(g.cellIncY);
    d.bits = std::move(g.bits);
    glyphs.push_back(std::move(d));
  }
  *out = KivDatBuild(glyphs, size, fs.ascent);
  return true;
}

const KivFontOpen& KivFontOpened() { return S().open; }

bool KivFontGlyph(uint32_t code, KivGlyphView* out) {
  *out = KivGlyphView{};
  FontState& s = S();
  // Goes by the type that was opened, not the one set since, so KivFontSetType takes effect at the
  // next begin.
  if (s.openType == 4) return DatGlyph(s, code, out);
  return FaceGlyph(s, code, out);
}

// Switching off keeps the stored glyphs; they are used again when it is switched back on.
void KivFontCacheEnable(bool on) { S().cacheOn = on; }
void KivFontCacheClear() {
  S().cache.clear();
  S().recent.clear();
}
size_t KivFontCacheSize() { return S().cache.size(); }

int32_t KivFontSheetSide() {
  const FontState& s = S();
  if (s.cell <= 0) return s.size;
  const float factor = static_cast<float>(s.size) / static_cast<float>(s.cell);
  // Truncated in the same way as the scaling of the square itself. A cell of 32 at font size 24
  // has factor 0.75 and side 24.
  return static_cast<int32_t>(static_cast<float>(s.cell) * factor);
}

int32_t KivFontSheetGlyph(int32_t n, const uint8_t** bits) {
  FontState& s = S();
  const int32_t side = KivFontSheetSide();
  *bits = nullptr;
  if (side <= 0 || side > static_cast<int32_t>(kMaxGlyphSide)) return 0;
  const int32_t cell = s.cell;
  // The sheet is one row of squares whose side is the sheet's height: 320 x 32 pixels hold numbers
  // 0 to 9.
  const bool inside = cell > 0 && n >= 0 && n < s.sheetW / cell;
  if (!inside) KivDebugPrintf(0, nullptr, "overflow %%Value TEXT [%d]", n);
  if (cell <= 0) {
    // No sheet: the solid square at the font size.
    s.work.assign(static_cast<size_t>(side) * static_cast<size_t>(side), uint8_t{64});
    *bits = s.work.data();
    return side;
  }
  // The cell's bytes v become coverage (v + 1) >> 2; outside the sheet every byte is 255.
  std::vector<uint8_t>& sq = s.work2;
  // Starts solid, so a number outside the sheet needs no case of its own and is scaled like a real
  // square.
  sq.assign(static_cast<size_t>(cell) * static_cast<size_t>(cell), uint8_t{64});
  if (inside) {
    for (int32_t y = 0; y < cell; ++y) {
      const uint8_t* src = s.sheet.data() + static_cast<size_t>(y) * s.sheetW + static_cast<size_t>(n) * cell;
      // Maps 0..255 to 0..64: 0 gives 0, 128 gives 32 and 255 gives 64.
      for (int32_t x = 0; x < cell; ++x) sq[static_cast<size_t>(y) * cell + x] = static_cast<uint8_t>((src[x] + 1) >> 2);
    }
  }
  s.work.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0);
  const float factor = static_cast<float>(s.size) / static_cast<float>(cell);
  KivPixScalePlane(s.work.data(), side, side, sq.data(), cell, cell, factor, factor);
  *bits = s.work.data();
  return side;
}

void KivFontReset() {
  FontState& s = S();
  // Closed before the fonts are freed, so that `selected` is not left pointing at one of them.
  Close(s);
  s.fonts.clear();
  s.current = -1;
  s.sheet.clear();
  s.sheetBytes = s.sheetW = s.sheetH = s.cell = 0;
  s.textColour = 0x00FFFFFFu;
  s.edgeColour = 0;
  s.effect = 0;
  s.size = 24;
  s.type = 0;
  s.openType = 0;
  s.cache.clear();
  s.recent.clear();
  s.cacheOn = true;
}

// Shut-down: fonts and the sheet are freed and the state starts again from its defaults.
void KivHookFontUnload() { KivFontReset(); }

// ---- exports ----------------------------------------------------------------------

int KivFontSetType(int type) {
  FontState& s = S();
  // Type 4 is refused until a pre-rendered font is loaded. Unloading does not change the type
  // back, so Open still has to handle an empty list.
  if (type == 4 && s.current < 0) return 0;
  s.type = static_cast<uint16_t>(type);
  return 1;
}
uint16_t KivFontGetType(void) { return S().type; }
int KivFontSetFontSize(int size) {
  S().size = static_cast<uint16_t>(size);
  return 1;
}
uint16_t KivFontGetFontSize(void) { return S().size; }
int KivFontSetEffect(int effect) {
  S().effect = static_cast<uint16_t>(effect);
  return 1;
}
uint16_t KivFontGetEffect(void) { return S().effect; }
int KivFontSetColor(uint32_t text, uint32_t edge) {
  S().textColour = text;
  S().edgeColour = edge;
  return 1;
}
int KivFontGetColor(uint32_t* text, uint32_t* edge) {
  if (text) *text = S().textColour;
  if (edge) *edge = S().edgeColour;
  return 1;
}

int KivFontBegin(void) {
  FontState& s = S();
  Open(s);
  s.begun = true;
  return 1;
}

int KivFontEnd(void) {
  FontState& s = S();
  if (s.begun) Close(s);
  return 1;
}

// Adds a font under its name. A name already loaded counts as success: the bytes are ignored and
// the existing font stays. The data is moved from only after it passes the check.
int KivFontLoadBytes(const char* name, std::vector<uint8_t>&& data) {
  FontState& s = S();
  if (!name) return 0;
  for (auto& f : s.fonts)
    if (f->name == name) return 1;
  if (!KivDatCheck(data.data(), data.size())) {
    plat::Log(plat::LogLevel::Error, "font: %s is not a pre-rendered font file (%zu bytes)", plat::sjis::ToUtf8Lossy(name).c_str(), data.size());
    return 0;
  }
  auto f = std::make_unique<OrgFont>();
  f->data = std::move(data);
  f->height = ReadI32(f->data, f->data.size() - kKivDatMetricsBytes);
  f->name = name;
  s.fonts.push_back(std::move(f));
  s.current = static_cast<int32_t>(s.fonts.size()) - 1;
  return 1;
}

int KivFontOrgSetLoad(const char* name) {
  FontState& s = S();
  if (!name) return 0;
  // Tested here as well as in KivFontLoadBytes, so a repeated load does not read the file again.
  for (auto& f : s.fonts)
    if (f->name == name) return 1;
  std::vector<uint8_t> d;
  if (!ReadFile(name, &d)) return 0;
  return KivFontLoadBytes(name, std::move(d));
}

int KivFontLoad(const char* name) { return KivFontOrgSetLoad(name); }

int KivFontUnload(void) {
  FontState& s = S();
  // The fonts are about to be freed. An open type 4 font then gives empty glyphs until the next
  // begin.
  if (s.openType == 4) s.selected = nullptr;
  s.fonts.clear();
  s.current = -1;
  return 1;
}

int KivExFontLoadBytes(const char* name, const uint8_t* data, size_t size) {
  FontState& s = S();
  plat::ByteReader r(data, size);
  r.seek(12);
  const int32_t w = r.u16(), h = r.u16();
  // Zero sides are refused and the pixels must all be present behind the 18 leading bytes. The old
  // sheet is untouched on failure, since nothing is stored before this test.
  if (!r.ok() || w <= 0 || h <= 0 || size < 18 + static_cast<size_t>(w) * static_cast<size_t>(h)) {
    plat::Log(plat::LogLevel::Error, "font: glyph sheet %s is damaged (%zu bytes)", plat::sjis::ToUtf8Lossy(name ? name : "").c_str(), size);
    return 0;
  }
  s.sheet.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // The file's rows are reversed once here, so KivFontSheetGlyph can index from the top.
  KivRowsFlip(s.sheet.data(), data + 18, w, h);
  s.sheetBytes = static_cast<int32_t>(size) - 44;
  s.sheetW = w;
  s.sheetH = h;
  s.cell = h;
  return 1;
}

int KivExFontLoad(const char* name) {
  std::vector<uint8_t> d;
  if (!ReadFile(name, &d)) return 0;
  return KivExFontLoadBytes(name, d.data(), d.size());
}

int KivExFontUnload(void) {
  FontState& s = S();
  s.sheet.clear();
  // Clearing alone would keep the memory allocated.
  s.sheet.shrink_to_fit();
  s.sheetBytes = s.sheetW = s.sheetH = s.cell = 0;
  return 1;
}

// A copy taken at the call. The size is the one last set, which may differ from the size of the
// open font.
KivFontDrawState KivFontDrawStateGet() {
  const FontState& s = S();
  return KivFontDrawState{s.textColour, s.edgeColour, s.effect, s.size, s.begun};
}
