// Fonts, text drawing and text sprites.
//
// One current font: a type, a size in pixels, a text and an edge colour and an
// edge effect. Types 0-3 are system faces (0 fixed Gothic, 1 fixed Mincho
// drawn bold, 2 proportional Gothic, 3 proportional Mincho); type 4 is a
// pre-rendered ".dat" font loaded with KivFontLoad. Effects: 0 plain, 1
// outline, 2 shadow, 3 thick outline. Texts are NUL-terminated Shift-JIS with
// these codes: "\" draws the next character as it is; CR and LF break the
// line; "<br>" and "<BR>" break the line and any other tag is dropped; "%N"
// draws glyph N of the glyph sheet (KivExFontLoad).
//
// Pixels are 32-bit words (bytes blue, green, red, alpha), rows of the
// buffer's width. Glyph coverage g (0..64) is drawn with alpha 4g - 1.
//
// Threads: the font state is global and unlocked; keep every font call on one
// thread (the game thread).
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_render.h"

#ifdef __cplusplus
extern "C" {
#endif

// The rectangle and advance of the last character drawn.
typedef struct KivTextRect {
  int32_t left, top, right, bottom;
  int32_t advance;
} KivTextRect;

typedef struct KivTextSize {
  int32_t width, height;
} KivTextSize;

// ---- font state ----------------------------------------------------------------

// 1 and the type stored; 0 (type unchanged) for type 4 when no pre-rendered
// font is current.
KIV_API int KivFontSetType(int type);
KIV_API uint16_t KivFontGetType(void);
KIV_API int KivFontSetFontSize(int size);
KIV_API uint16_t KivFontGetFontSize(void);
KIV_API int KivFontSetEffect(int effect);
KIV_API uint16_t KivFontGetEffect(void);
// Text and edge colours (ARGB). Get writes the outputs that are not null.
KIV_API int KivFontSetColor(uint32_t text, uint32_t edge);
KIV_API int KivFontGetColor(uint32_t* text, uint32_t* edge);
// Opens the current font (a type or size change takes effect at the next
// Begin); 1. End closes it. Drawing and measuring open and close the font
// around themselves when it is not open.
KIV_API int KivFontBegin(void);
KIV_API int KivFontEnd(void);

// ---- drawing and measuring ---------------------------------------------------------

// Draws the text into the width x height buffer with its top-left at (x, y);
// nothing is written outside the buffer. 1 (0 for a null buffer or text).
KIV_API int KivFontDrawText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// The width and height drawing the text needs: the widest line + 3, and the
// line height times the lines + 2. 1 (0 for a null text or output).
KIV_API int KivFontGetSize(const char* text, KivTextSize* size);
// Whether the last draw recorded a character; its rectangle and advance.
KIV_API int KivFontHasDrawTextRect(void);
KIV_API int32_t KivFontGetDrawTextRect(KivTextRect* out);
// Pixels an effect adds on each side: 1 for effects 0-2, 2 for 3, else 0.
KIV_API int32_t KivDrawTextStepX(int effect);

// ---- pre-rendered fonts and the glyph sheet ---------------------------------------------

// Loads the pre-rendered font file `name` (search folders and archives) and
// makes it current; a name already loaded returns 1 and changes nothing. 0
// when the file cannot be opened or is not a valid font file (logged).
KIV_API int KivFontOrgSetLoad(const char* name);
KIV_API int KivFontLoad(const char* name);
// Frees every pre-rendered font; type 4 is refused until one is loaded again.
KIV_API int KivFontUnload(void);
// Loads the glyph sheet (an 8-bit grey TGA whose height is the cell size). 0
// when the file cannot be opened or is not a valid sheet (logged).
KIV_API int KivExFontLoad(const char* name);
KIV_API int KivExFontUnload(void);

// ---- text sprites --------------------------------------------------------------------

// A hidden sprite made to fit the text in the current font, with the colour as
// its modulation colour. The text may start with options in angle brackets:
// "bkcolor=" hex digits (background ARGB) and "size=" decimal digits (the font
// size for this call only). Null for a null list, an empty text or a failure.
KIV_API KivSprite* KivSpriteCreateText(KivRenderList* list, const char* text, int32_t priority, uint32_t colour);
// Draws the text (options as above; bkcolor ignored) into the sprite at (x, y)
// and sets the sprite's colour. 1, or 0 for a null sprite or an empty text.
KIV_API int KivSpriteCreateTextEx(KivSprite* sprite, const char* text, int32_t x, int32_t y, uint32_t colour);

#ifdef __cplusplus
}
#endif
