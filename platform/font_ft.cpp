#include "platform/font_ft.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/log.h"
#include "platform/sjis.h"

namespace plat::font {
namespace {

// The face names the game data uses and the IPA family that stands in for each.
struct Alias {
  const char* name;
  const char* family;
};
constexpr Alias kAliases[] = {
    {UTF8("ＭＳ ゴシック"), "IPAGothic"},
    {UTF8("ＭＳ 明朝"), "IPAMincho"},
    {UTF8("ＭＳ Ｐゴシック"), "IPAPGothic"},
    {UTF8("ＭＳ Ｐ明朝"), "IPAPMincho"},
};
constexpr char kFallbackFamily[] = "IPAGothic";

struct Face {
  std::string request;  // the name it was asked for
  std::string file;
  FT_Face face = nullptr;
  int32_t cell = 0;    // the design box: typographic ascent + descent, in font units
  int32_t ascent = 0;  // font units
  int32_t size = 0;       // the size the face is set to now
};

struct Library {
  std::mutex mutex;
  FT_Library ft = nullptr;
  bool ftTried = false;
  std::vector<std::unique_ptr<Face>> faces;
};

Library& Lib() {
  static Library* lib = new Library();  // process lifetime: faces outlive every caller
  return *lib;
}

// The file fontconfig picks for a family with the Japanese language; the
// matched family through *family. False when nothing matches.
bool MatchFile(const char* family, std::string* file, int* index, std::string* matched) {
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  // The match is destroyed however this ends (the strings below may throw).
  std::unique_ptr<FcPattern, void (*)(FcPattern*)> match(FcFontMatch(nullptr, pat, &res), &FcPatternDestroy);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcPattern* m = match.get();
  FcChar8* f = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f;
  if (ok) {
    *file = reinterpret_cast<const char*>(f);
    int idx = 0;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
    *index = idx;
    matched->clear();
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
      matched->append(reinterpret_cast<const char*>(fam));
      matched->push_back('\n');
    }
  }
  return ok;
}

bool FamilyListed(const std::string& list, const char* family) {
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t n = rest.find('\n');
    std::string_view one = rest.substr(0, n);
    if (one.size() == std::strlen(family) && strncasecmp(one.data(), family, one.size()) == 0) return true;
    if (n == std::string_view::npos) break;
    rest.remove_prefix(n + 1);
  }
  return false;
}

// The file for a requested face name: the alias family, the name itself when
// fontconfig knows that family, else IPA Gothic, else the best Japanese sans.
bool FindFile(const char* name, std::string* file, int* index) {
  const char* family = name;
  for (const Alias& a : kAliases)
    if (std::strcmp(a.name, name) == 0) family = a.family;
  std::string matched;
  if (MatchFile(family, file, index, &matched) && FamilyListed(matched, family)) return true;
  if (MatchFile(kFallbackFamily, file, index, &matched) && FamilyListed(matched, kFallbackFamily)) {
    plat::Log(LogLevel::Warning, "font: no face \"%s\", using %s", name, kFallbackFamily);
    return true;
  }
  plat::Log(LogLevel::Warning, "font: no face \"%s\" and no IPA font, using the Japanese sans face", name);
  return MatchFile("sans-serif", file, index, &matched);
}

Face* OpenLocked(Library& lib, const char* name) {
  for (auto& f : lib.faces)
    if (f->request == name) return f->face ? f.get() : nullptr;
  auto rec = std::make_unique<Face>();
  rec->request = name;
  if (!lib.ftTried) {
    lib.ftTried = true;
    if (FT_Init_FreeType(&lib.ft) != 0) {
      lib.ft = nullptr;
      plat::Log(LogLevel::Error, "font: FreeType cannot start");
    }
  }
  // fontconfig is started for the look-up and shut down after it: faces are
  // opened a handful of times per run, and a library left started keeps
  // allocations that it never frees.
  int index = 0;
  bool found = false;
  if (lib.ft) {
    FcInit();
    struct Fini {  // however the look-up ends (its strings may throw)
      ~Fini() { FcFini(); }
    } fini;
    found = FindFile(name, &rec->file, &index);
  }
  if (found) {
    if (FT_New_Face(lib.ft, rec->file.c_str(), index, &rec->face) != 0) {
      plat::Log(LogLevel::Error, "font: cannot open %s", rec->file.c_str());
      rec->face = nullptr;
    } else {
      FT_Select_Charmap(rec->face, FT_ENCODING_UNICODE);
      // The cell is the face's design box (typographic ascent + descent), which
      // for the Japanese faces is the em: full-width glyphs then advance by the
      // size, as the game data's layouts expect.
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(rec->face, FT_SFNT_OS2));
      if (os2 && os2->version != 0xFFFF && os2->sTypoAscender - os2->sTypoDescender > 0) {
        rec->ascent = os2->sTypoAscender;
        rec->cell = os2->sTypoAscender - os2->sTypoDescender;
      } else {
        rec->ascent = rec->face->ascender;
        rec->cell = rec->face->ascender - rec->face->descender;
      }
      if (rec->cell <= 0) rec->cell = rec->face->units_per_EM > 0 ? rec->face->units_per_EM : 1;
    }
  }
  lib.faces.push_back(std::move(rec));
  Face* f = lib.faces.back().get();
  return f->face ? f : nullptr;
}

bool SizeLocked(Face* f, int32_t size) {
  if (f->size == size) return true;
  // The em that makes the design box `size` pixels, in 26.6.
  const int64_t upem = f->face->units_per_EM > 0 ? f->face->units_per_EM : f->cell;
  const int64_t em = (static_cast<int64_t>(size) * 64 * upem + f->cell / 2) / f->cell;
  if (FT_Set_Char_Size(f->face, 0, static_cast<FT_F26Dot6>(em), 72, 72) != 0) return false;
  f->size = size;
  return true;
}

Face* Get(Library& lib, const FaceSize& fs) {
  if (fs.face < 0 || static_cast<size_t>(fs.face) >= lib.faces.size()) return nullptr;
  Face* f = lib.faces[static_cast<size_t>(fs.face)].get();
  if (!f->face || !SizeLocked(f, fs.size)) return nullptr;
  return f;
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

}  // namespace

bool OpenFace(const char* nameUtf8, int32_t size, FaceSize* out) {
  *out = FaceSize{};
  if (!nameUtf8 || size < 1 || size > 1024) return false;
  Library& lib = Lib();
  std::lock_guard<std::mutex> g(lib.mutex);
  Face* f = OpenLocked(lib, nameUtf8);
  if (!f || !SizeLocked(f, size)) return false;
  for (size_t i = 0; i < lib.faces.size(); ++i)
    if (lib.faces[i].get() == f) out->face = static_cast<int32_t>(i);
  out->size = size;
  out->ascent = static_cast<int32_t>((static_cast<int64_t>(f->ascent) * size + f->cell / 2) / f->cell);
  return true;
}

std::string FaceFile(int32_t face) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> g(lib.mutex);
  if (face < 0 || static_cast<size_t>(face) >= lib.faces.size()) return std::string();
  return lib.faces[static_cast<size_t>(face)]->file;
}

bool RenderGlyph(const FaceSize& fs, uint32_t cp, bool bold, Glyph* out) {
  *out = Glyph{};
  Library& lib = Lib();
  std::lock_guard<std::mutex> g(lib.mutex);
  Face* f = Get(lib, fs);
  if (!f || cp == 0) return false;
  const FT_UInt index = FT_Get_Char_Index(f->face, cp);
  if (index == 0) return false;
  if (FT_Load_Glyph(f->face, index, kLoadFlags) != 0) return false;
  FT_GlyphSlot slot = f->face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  if (bold && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
    if (FT_GlyphSlot_Own_Bitmap(slot) == 0) FT_Bitmap_Embolden(lib.ft, &slot->bitmap, 64, 0);
  }
  const FT_Bitmap& bm = slot->bitmap;
  out->cellIncX = static_cast<int32_t>((slot->advance.x + 32) >> 6) + (bold ? 1 : 0);
  out->cellIncY = static_cast<int32_t>((slot->advance.y + 32) >> 6);
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true;
  out->boxW = static_cast<int32_t>(bm.width);
  out->boxH = static_cast<int32_t>(bm.rows);
  out->originX = slot->bitmap_left;
  out->originY = slot->bitmap_top;
  out->pitch = (out->boxW + 3) & ~3;
  out->bits.assign(static_cast<size_t>(out->pitch) * static_cast<size_t>(out->boxH), 0);
  const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
  for (int32_t y = 0; y < out->boxH; ++y) {
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    uint8_t* dst = out->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(out->pitch);
    for (int32_t x = 0; x < out->boxW; ++x) dst[x] = static_cast<uint8_t>((src[x] * 64 + levels / 2) / levels);
  }
  return true;
}

int32_t GlyphAdvance(const FaceSize& fs, uint32_t cp, bool bold) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> g(lib.mutex);
  Face* f = Get(lib, fs);
  if (!f || cp == 0) return 0;
  const FT_UInt index = FT_Get_Char_Index(f->face, cp);
  if (index == 0) return 0;
  if (FT_Load_Glyph(f->face, index, kLoadFlags) != 0) return 0;
  return static_cast<int32_t>((f->face->glyph->advance.x + 32) >> 6) + (bold ? 1 : 0);
}

}  // namespace plat::font
