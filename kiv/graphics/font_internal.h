// The font module's inside: the font state, glyph lookup, the pre-rendered
// font file and the glyph sheet, and the text option helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv_font.h"

// ---- pre-rendered font file -------------------------------------------------------

// The offset table: one int32 per character index.
constexpr uint32_t kKivDatIndexCount = 32641;
constexpr uint32_t kKivDatTableBytes = 4 * kKivDatIndexCount;
// GLYPHMETRICS (20 bytes) and the bitmap's byte count before each bitmap.
constexpr uint32_t kKivDatGlyphHeader = 24;
// The font's text metrics at the end of the file.
constexpr uint32_t kKivDatMetricsBytes = 56;

// The character index of a code: c below 256, else 255 * (lead - 128) + trail.
inline uint32_t KivDatIndex(uint32_t code) {
  if (code < 256) return code;
  return 255u * (((code >> 8) & 0xFF) - 128u) + (code & 0xFF);
}

// True when the bytes can be a pre-rendered font: large enough for the table
// and the metrics, and a font height of 1..1024.
bool KivDatCheck(const uint8_t* data, size_t size);

// One glyph to write: coverage 0..64, rows of (boxW + 3) & ~3 bytes.
struct KivDatGlyph {
  uint32_t code = 0;
  int32_t boxW = 0, boxH = 0, originX = 0, originY = 0;
  int16_t cellIncX = 0, cellIncY = 0;
  std::vector<uint8_t> bits;
};
// A pre-rendered font file of the glyphs (codes without a glyph get offset 0)
// and the metrics' height and ascent. Codes that have no character index are
// left out.
std::vector<uint8_t> KivDatBuild(const std::vector<KivDatGlyph>& glyphs, int32_t height, int32_t ascent);
// Renders the codes with the system face of `type` (0-3) at `size` pixels into
// a pre-rendered font file (empty glyphs keep their advance). False when the
// face cannot be opened.
bool KivDatFromFace(int32_t type, int32_t size, const std::vector<uint32_t>& codes, std::vector<uint8_t>* out);

// The loads from bytes in memory (what KivFontLoad and KivExFontLoad do after
// reading the file); the same results.
int KivFontLoadBytes(const char* name, std::vector<uint8_t>&& data);
int KivExFontLoadBytes(const char* name, const uint8_t* data, size_t size);

// ---- glyphs -----------------------------------------------------------------------------

// A glyph as the drawing code reads it: coverage 0..64 in rows of `pitch`
// bytes (`rows` of them), placed at (pen + originX, top + ascent - originY).
struct KivGlyphView {
  int32_t boxW = 0, rows = 0, pitch = 0;
  int32_t originX = 0, originY = 0;
  int32_t cellIncX = 0;
  const uint8_t* bits = nullptr;  // null for an empty glyph
};

// The open font (valid between KivFontBegin and KivFontEnd).
struct KivFontOpen {
  int32_t lineHeight = 0;  // L: the size (types 0-3) or the scaled height (type 4)
  int32_t ascent = 0;
};
const KivFontOpen& KivFontOpened();

// The glyph of a code in the open font; false for an empty glyph (nothing to
// draw; cellIncX may still be set for measuring). The view stays valid until
// the next call.
bool KivFontGlyph(uint32_t code, KivGlyphView* out);
// The glyph cache of the system faces (on by default; the 8192 most recently
// used glyphs); off, every glyph is rendered again (benchmarks). Clearing
// empties it.
void KivFontCacheEnable(bool on);
void KivFontCacheClear();
size_t KivFontCacheSize();
constexpr size_t kKivFontCacheLimit = 8192;

// The "%N" glyph of the sheet as a square of side x side coverage values
// (0..64), scaled to the font size; a number outside the sheet, or no sheet,
// gives a solid square (reported). Returns the side.
int32_t KivFontSheetGlyph(int32_t n, const uint8_t** bits);
// What measuring adds for a "%N" glyph before its 2 pixels of margin.
int32_t KivFontSheetSide();

// The font state the drawing code reads.
struct KivFontDrawState {
  uint32_t text, edge;
  int32_t effect, size;
  bool begun;
};
KivFontDrawState KivFontDrawStateGet();

// Resets the whole font state to its start-up values (shut-down and tests):
// closes the font, frees every pre-rendered font and the sheet.
void KivFontReset();

// ---- text options (text sprites) ----------------------------------------------------------

// The hexadecimal run at the text's start (0-9, a-f, A-F, x); *count = its
// length. The value is built from the run's end back to an "x".
uint32_t KivParseHex(const char* text, int32_t* count);
// An optional sign and decimal digits; *count = the digits (sign not counted).
int32_t KivParseDecimal(const char* text, int32_t* count);
// Copies the text up to the first ">" outside a two-byte character into dst
// (at most dstSize - 1 bytes, terminated); returns the bytes of the text up
// to the ">" + 1.
int32_t KivCopyUntilBracket(char* dst, size_t dstSize, const char* text);
