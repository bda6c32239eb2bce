// System fonts: faces found by name through fontconfig and rendered by
// FreeType into 65-level grey glyph bitmaps.
//
// A face is asked for by its name (UTF-8). The face names of the library's font
// types map to the IPA families (fixed and proportional, Gothic and
// Mincho); any other name is looked up as it stands, with the Japanese
// language added, and a face that fontconfig cannot find under that family
// falls back to IPA Gothic (then to whatever serves "sans-serif:lang=ja").
//
// Sizes are cell heights: the face is scaled so that its design box
// (typographic ascent plus descent) is the size in pixels; for the IPA faces
// that box is the em, so full-width glyphs advance by the size. Glyphs are
// rendered unhinted, so that the same font
// file gives the same coverage on every run and machine.
//
// Threads: every function may be called from any thread; one lock guards the
// FreeType library and the faces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::font {

// One glyph as a bitmap of coverage values 0..64, rows top-down, each row
// padded with zeros to `pitch` = (boxW + 3) & ~3 bytes.
struct Glyph {
  int32_t boxW = 0, boxH = 0;        // the black box
  int32_t originX = 0, originY = 0;  // box left from the pen; box top above the baseline
  int32_t cellIncX = 0, cellIncY = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> bits;         // pitch * boxH bytes
};

// A face opened at one size.
struct FaceSize {
  int32_t face = -1;  // index of the opened face, -1 when none
  int32_t size = 0;
  int32_t ascent = 0;  // pixels above the baseline in the cell
};

// Opens the face for `nameUtf8` (cached by name) and sizes it to `size` pixels
// (1..1024). False when no face at all can be found.
bool OpenFace(const char* nameUtf8, int32_t size, FaceSize* out);
// The file behind an opened face ("" for none).
std::string FaceFile(int32_t face);
// Renders code point `cp`. `bold` emboldens by one pixel to the right and adds
// one to the advance. False when the face has no glyph for it (out is then an
// empty glyph with no advance).
bool RenderGlyph(const FaceSize& fs, uint32_t cp, bool bold, Glyph* out);
// The advance of code point `cp` in pixels (what RenderGlyph would give as
// cellIncX) without rendering; 0 when there is no glyph.
int32_t GlyphAdvance(const FaceSize& fs, uint32_t cp, bool bold);

}  // namespace plat::font
