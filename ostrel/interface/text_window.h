// The message window: the speaker's name and the message drawn into two sprites, revealed on
// the frame clock, held by a click wait, passed by auto and skip modes.
//
// The window's record lives here, process-wide (one engine per process); the engine context
// keeps only what the script machine and other subsystems read (the mode word and the click
// limit in AdvScript::window, visibility, auto-once and the already-read flag in
// AdvContext::textWindow). The record is never written raw: the save block writes it field by
// field (text_save.cpp).
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiv_render.h"

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"
#include "ostrel/graphics/graphic.h"

// ---- glyph rectangles and the reveal ----------------------------------------------------

struct AdvGlyphRect {
  int32_t left, top, right, bottom;
};

// Saved alpha and reveal keys of the text sprite's pixels: pixel (i, j) is entry
// i x columns + j. Only min(columns, surface width) x min(rows, surface height) pixels of a
// locked surface are ever touched.
struct AdvRevealBuffer {
  int32_t prepared = 0;
  std::vector<uint8_t> saved;
  std::vector<uint16_t> keys;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t bandHeight = 0;
  int32_t baseBandHeight = 0;
  int32_t pixelCount = 0;
  // The last apply's E and t (-1: none since the last prepare): a later apply with a larger t
  // only touches the keys from that E on in the whole-sprite mode.
  int32_t lastE = -1;
  int32_t lastT = -1;
  int32_t wholeSprite = 1;  // keys of the whole-sprite mode (column + band x columns)
  // Whole-sprite mode: the key base of every row (band index x columns); its keys are computed
  // from it and `keys` stays empty. The glyph modes store a key per pixel in `keys`.
  std::vector<int32_t> bandOfRow;
};

// Reveal settings (text_animation_set_mode), engine-wide.
struct AdvRevealSettings {
  int32_t type = 0;
  int32_t fade = 1;
  int32_t spaceskip = 0;
};
AdvRevealSettings& AdvRevealSettingsOf();
// 1 when the keys are those of the whole sprite (type 0, fade on, spaceskip off).
int AdvRevealWholeSprite();

// Sizes the buffers for a width x height surface with the given band height.
void AdvRevealAlloc(AdvRevealBuffer& b, int32_t width, int32_t height, int32_t bandHeight);
// Saves and zeroes the alpha of the pixels and gives them their keys. `shown` and `current`
// are the glyph lists of the glyph modes; `effect` the font effect (their margins).
void AdvRevealPrepareSurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height,
                             const std::vector<AdvGlyphRect>& shown, const std::vector<AdvGlyphRect>& current,
                             int effect);
// Gives the pixels with keys below t their alpha (a 64-key soft edge with fade on). `full`
// forces a pass over every pixel; otherwise only the keys that can change are visited.
void AdvRevealApplySurface(AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height, int32_t t,
                           int fade, bool full = false);
// The same pass in its plain form (vector false: pixel by pixel) or its vector form (true, when
// the processor has one; AdvRevealApplySurface takes it). Both give the same bytes.
void AdvRevealApplySurfaceWith(bool vector, AdvRevealBuffer& b, uint32_t* pixels, int32_t width, int32_t height,
                               int32_t t, int fade, bool full = false);
bool AdvRevealVectorAvailable();
// The key of entry (row i, column j) of a prepared buffer.
uint16_t AdvRevealKey(const AdvRevealBuffer& b, int32_t i, int32_t j);
// Through the sprite lock; 0 when the sprite cannot be locked.
int AdvRevealPrepare(KivSprite* sprite, AdvRevealBuffer& b);
int AdvRevealApply(KivSprite* sprite, AdvRevealBuffer& b, int32_t t);
// The progress value t of a timed reveal after `elapsed` ms of `waitLength` ms.
int32_t AdvRevealProgress(int32_t revealLength, uint32_t elapsed, int32_t waitLength);

// ---- expansion and layout --------------------------------------------------------------------

inline constexpr size_t kAdvTextBytes = 4096;
inline constexpr size_t kAdvNameBytes = 260;

// Shift-JIS lead byte of the layout (0x81-0x9F, 0xE0-0xFC).
inline bool AdvSjisIsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// 1 for the characters that may not start a line.
int AdvTextIsKinsoku(uint16_t code);

// Expands "/n" (the player name) and "&X[n]" fields (full-width digits of script memory) of
// `in` into `out` (capacity `cap`, at most cap - 1 bytes and a NUL, cut on a unit boundary).
// Returns the length written.
size_t AdvTextExpand(AdvContext* ctx, char* out, size_t cap, const char* in);

// Lays a slot text out for a width x height box at the given font size: tags dropped, a line
// feed where the next unit of the same width would pass the width, and the ellipsis (0x81 0x63)
// in place of the last unit(s) when the next line would pass the height. At most cap - 1 bytes
// and a NUL; other bytes are measured with the current platform font. Returns 1.
int AdvTextFitToBox(char* out, size_t cap, const char* text, int32_t width, int32_t height, int32_t size);

// Layout settings, engine-wide (not saved).
struct AdvTextLayoutSettings {
  int32_t charSpace = 0;
  int32_t lineInterval = 0;
  int32_t widthOffset = 0;
  int32_t heightOffset = 0;
  int32_t measuredWrap = 0;
  int32_t noRubySpacing = 0;  // the " -RUBY" build flag
};
AdvTextLayoutSettings& AdvTextLayoutOf();

int32_t AdvTextRubyOffset(int32_t rubyHeight);
// Nominal width of `length` bytes of text at `size`: with font type 0, size + spacing for each
// Shift-JIS character and size / 2 + spacing for every other byte; with the other types,
// (size + spacing) x (length / 2).
int32_t AdvTextMeasure(const char* text, size_t length, int32_t size);
// The width and height of the text a "<center>" centres: units of the rest of the text up to
// the first that passes `limit` (a line-start-forbidden character may pass it by one size),
// size tags changing the size and raising the height.
void AdvTextCenterMeasure(AdvScript* s, const char* text, int32_t size, int32_t limit, int32_t* width,
                          int32_t* height);
int32_t AdvTextLineHeight(int32_t fontSize, int32_t rubyHeight);

// The layout of `text` into a width x height pixel surface. With `current` given, the drawn
// glyph rectangles are appended to it and the reveal length is returned (0 otherwise).
// `endX`/`endY` (may be null) give the start position and receive the end position.
struct AdvTextDrawArgs {
  uint32_t* pixels = nullptr;
  int32_t surfaceWidth = 0;
  int32_t surfaceHeight = 0;
  int32_t* endX = nullptr;
  int32_t* endY = nullptr;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  int32_t fontSize = 24;
  int32_t rubyHeight = 0;
  uint32_t colour = 0xFFFFFFFF;
  uint32_t edge = 0xFF000000;
  AdvRevealBuffer* reveal = nullptr;
  std::vector<AdvGlyphRect>* current = nullptr;
  const std::vector<AdvGlyphRect>* shown = nullptr;
  int32_t* usedHeight = nullptr;  // receives y + line advance (the visible part's bottom)
  // Record "<dN>" words in the tips table: every layout does (message, name, novel page, a loaded
  // text, the time-check text, draw_text) but the backlog page's, which skips the tags. Every
  // layout disarms the tips begin call first.
  bool tips = true;
};
int32_t AdvTextDrawPixels(AdvScript* s, const char* text, const AdvTextDrawArgs& a);
// The same into a sprite's pixels through its lock (the surface fields of `a` are filled); false
// when the sprite cannot be locked.
bool AdvTextDrawSprite(AdvScript* s, KivSprite* sprite, const char* text, AdvTextDrawArgs& a, int32_t* length);
// draw_text: lays `text` out into a layer's sprite with the message window's layout, from
// (*x, *y) inside the whole sprite, at the window's font size and ruby height (before text_init:
// the platform font's size, no ruby) in the platform font's colours; *x and *y receive where the
// layout stopped. The sprite's source rectangle stays as it was. False when the sprite cannot be
// locked.
bool AdvTextDrawOnLayer(AdvContext* ctx, KivSprite* sprite, const char* text, int32_t* x, int32_t* y);

// ---- small helpers of the window's files -------------------------------------------------

// A sprite side rounded up to a power of two (at most 16384).
inline int32_t AdvTextPow2(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}
// The engine's system data, or null before the engine task exists.
AdvSystemData* AdvTextSystem();
// "text initialize error : %s": the refusal of a command on an uninitialised window (0).
int AdvTextRefuse(AdvScript* s, const char* name);

// ---- the window record ---------------------------------------------------------------------

struct AdvTextWindowState {
  int32_t initialised;
  int32_t kind;            // 0 normal, 1 novel page, 2 normal without name
  int32_t iconPlacement;
  int32_t fontSize;
  int32_t rubyHeight;
  int32_t textX, textY;
  int32_t boxWidth, boxHeight;
  int32_t nameX, nameY;
  uint16_t boundGroup;
  int32_t pageX, pageY, pageThird, pageBottom, pageHasName, pageTextX, pageCursor;
  int32_t iconAnchorX, iconAnchorY;
  char pageText[kAdvTextBytes];
  int32_t givenTime;
  int32_t external;
  uint32_t messageFlags;   // 1 name drawn, 2 voice set
  int32_t waitLength;
  int32_t elapsedOffset;
  int32_t revealLength;
  uint32_t voiceId, nameId, textId, historyTextId;
  int32_t endX, endY;
  KivTask* timeCheckTask;
  // The text, name and novel page pictures: system graphics 4, 5 and 6 of the graphic pool
  // (image numbers 0x01000004-0x01000006), positioned through their base channels.
  AdvGraphic* textGraphic;
  AdvGraphic* nameGraphic;
  AdvGraphic* pageGraphic;
  int32_t currentIcon;
  uint32_t colour[2];
  uint32_t baseColour[2];
  char name[kAdvNameBytes];
  char text[kAdvTextBytes];
  char voice[32];
  // The base picture (system graphic 0), the click-wait icons (system graphics 1-3) with their
  // cell animations, and the sprite infos and intervals they were last given (a picture whose
  // sprite could not be made keeps its record for the save block).
  AdvGraphic* base;
  AdvGraphic* icon[3];
  KivTask* iconAnim[3];
  KivSpriteInfo baseInfo;
  KivSpriteInfo iconInfo[3];
  int32_t iconInterval[3];
};

// Engine-wide switches of the window (not saved).
struct AdvTextWindowSettings {
  uint32_t paintColour = 0;
  int32_t clickAdvance = 0;
  int32_t wTextCompleted = 0;
  int32_t priority = 4867;
  int32_t readColouring = 0;
  uint32_t readColour = 0xFFA8A8A8;
  uint32_t readEdge = 0;
  int32_t asyncVoice = 0;
};

AdvTextWindowState& AdvTextWindowOf();
AdvTextWindowSettings& AdvTextSettingsOf();
AdvRevealBuffer& AdvTextRevealOf();
std::vector<AdvGlyphRect>& AdvGlyphsShown();
std::vector<AdvGlyphRect>& AdvGlyphsCurrent();

// The sprite of one of the window's graphics (null for none).
inline KivSprite* AdvTextSprite(const AdvGraphic* g) { return g ? g->hSprite : nullptr; }
// A window graphic (system graphic `index`) with a new width x height sprite at the window
// priority, painted with the paint colour and hidden, its base position at (x, y); the old
// record of that index is released (deferred) first. Null when the sprite cannot be made.
AdvGraphic* AdvTextGraphicCreate(int index, int32_t width, int32_t height, int32_t x, int32_t y);
// The novel page's graphic (system graphic 6, the screen's size) at (x, y).
AdvGraphic* AdvTextPageCreate(int32_t x, int32_t y);
// Moves a window graphic's base position (integer and float copies) and pushes it to the sprite.
void AdvTextGraphicMove(AdvGraphic* g, int32_t x, int32_t y);
// Releases the base picture, the icons and the page (now, or deferred through the display
// queue).
void AdvTextPicturesRelease(bool deferred);
// Shows or hides the base picture and the page sprite; the current icon is hidden, or shown while
// the window waits for a click.
void AdvTextPicturesShow(AdvContext* ctx, int show);
// The click-wait icons: selection (skip, auto, normal), placement after the text's end, and the
// show/hide of the wait's start and end.
void AdvTextSelectIcon(AdvContext* ctx, int icon);
void AdvTextPlaceIcon(AdvContext* ctx);
void AdvTextIconShow(AdvContext* ctx, bool restart);
void AdvTextIconHide(AdvContext* ctx);
// The sprite of a picture file argument (a graphic.dat preset's picture when the name is a
// preset; `preset` receives it, zero otherwise) in the screen's size at `priority`; `name`
// receives the decoded name. Null when nothing loads.
KivSprite* AdvTextPictureSprite(AdvContext* ctx, uint32_t file, int32_t priority, char name[32],
                                AdvGraphicPreset* preset);
// Base picture and icon loading for text_set_base / text_set_icon: a graphic
// of system graphic `index` from picture file argument `file` at (x, y) (both 0x0FFFFFFF: the
// picture's own position). Null when no sprite could be made.
AdvGraphic* AdvTextPictureLoad(AdvContext* ctx, int index, uint32_t file, int32_t priority, int32_t x, int32_t y);
// The bound button group follows the window: NAME, VOICE, VOICE2 and REC roles.
void AdvTextUpdateButtons(AdvContext* ctx);
// The novel page: appends the message just drawn and moves the name and text under the page.
void AdvTextNovelAppend(AdvContext* ctx);
// Draws the page text into the page sprite; returns the end y.
int32_t AdvTextDrawPage(AdvContext* ctx);
// Line step of the novel page.
int32_t AdvTextNovelLineStep();
// The asynchronous voice path of text, text_w and text_n (the arguments already popped).
int AdvTextAsync(AdvContext* ctx, uint32_t voiceId, uint32_t nameId, uint32_t textId, int32_t time, uint32_t mode);
// Pushes the text, name and page graphics' positions to their sprites.
void AdvTextPlaceSprites();

// ---- debug traces ---------------------------------------------------------------------------

// "script_point %08x(%08x)" and the return entries (AdvDumpReturnStack); the window's message
// line is AdvDumpMessage (ostrel/engine/hooks.h).
void AdvDumpScriptPoint(AdvContext* ctx);

// ---- the text time-check task -------------------------------------------------------------

// A task (first child of the current task) that reveals `text` on a sprite of its own at (x, y)
// over and over at the text speed, pausing for the auto time between the rounds. Null on failure.
KivTask* AdvTextTimeCheckTask(AdvContext* ctx, const char* text, int32_t x, int32_t y, int32_t width,
                              int32_t height);
// Ends the window's time-check task at once.
void AdvTextTimeCheckStop();

// ---- tips words -----------------------------------------------------------------------------

inline constexpr int kAdvTipsEntries = 32;
inline constexpr size_t kAdvTipsText = 2047;
struct AdvTipsEntry {
  int32_t number;
  int32_t startX, startY;
  int32_t endX, endY;
  int32_t secondX, secondY;
  int32_t secondEndX, secondEndY;
  int32_t endSize;
  int32_t endAdvance;
  uint8_t wrapped;
  int32_t fontType, fontSize, fontEffect;
  char word[kAdvTipsText];
  char first[kAdvTipsText];
  char second[kAdvTipsText];
};
struct AdvTipsBlock {
  int32_t count;
  uint32_t beginLabel, endLabel;
  uint8_t beginArmed, endArmed;
  AdvTipsEntry entries[kAdvTipsEntries];
  uint8_t callActive;
  uint8_t colouring;
  uint32_t colour, edge;
};
AdvTipsBlock& AdvTipsOf();
// Layout hooks: the opening tag (after its ">"), a line break inside the word, the closing tag.
void AdvTipsLayoutStart();
void AdvTipsOpen(const char* tag, const char* wordStart, int32_t x, int32_t y);
void AdvTipsBreak(const char* at, int32_t x, int32_t y, int32_t advance, int32_t newY);
void AdvTipsClose(const char* at, int32_t x, int32_t y, int32_t advance, int32_t size, uint32_t colour, uint32_t edge);
// The begin and end subroutines of a message with tips words.
void AdvTipsCallBegin(AdvContext* ctx);
void AdvTipsCallEnd(AdvContext* ctx);
// Releases the sprites and buffers and zeroes the record (game reset, uninit).
void AdvTextReset(AdvContext* ctx);
void AdvTextShow(AdvContext* ctx, int show);
void AdvTextEndWait(AdvContext* ctx);
// The message's voice: stops the voices and starts this one in slot 0 (recorded only when its
// speaker's volume is off); a voiceless message stops them when voice cut is on.
void AdvTextVoice(AdvContext* ctx, uint32_t voiceId);
void AdvTextBeginWait(AdvContext* ctx);
int AdvTextAutoDue(AdvContext* ctx, uint32_t input);
int AdvTextRevealStep(AdvContext* ctx, uint32_t force);
// The message's colours, base and current, become the font's current colours (set_font_color).
void AdvTextTakeFontColors(AdvContext* ctx);
void AdvTextWaitStep(AdvContext* ctx);
int AdvTextVoicePlaying(AdvContext* ctx);
// Wait length of the click wait in auto mode for the given reveal length.
int32_t AdvTextAutoWaitLength(int32_t revealLength, int32_t fontSize, int32_t spacing, int32_t autoSpeed);
// Wait length of the reveal (time 0): reveal length / font size x text speed.
int32_t AdvTextRevealWaitLength(int32_t revealLength, int32_t fontSize, int32_t textSpeed);

// Creates the window (text_init): sprites hidden, buffers sized from the box.
int AdvTextInit(AdvContext* ctx, int32_t fontSize, int32_t textX, int32_t textY, int32_t boxWidth,
                int32_t boxHeight, int32_t nameX, int32_t nameY, int32_t rubyHeight);
// Draws the name and message of the given ids into the window's sprites (no reveal when
// `reveal` is 0).
void AdvTextDrawMessage(AdvContext* ctx, uint32_t nameId, uint32_t textId, int reveal);
// text_cat: draws the name again and the text of textId after the message's end; the glyphs
// already shown keep their place in the reveal.
void AdvTextAppendMessage(AdvContext* ctx, uint32_t nameId, uint32_t textId);

// After a load: draws the restored name and text at once (the read colours when read colouring
// is on), without a reveal, and places the icons.
void AdvTextDrawLoaded(AdvContext* ctx);

// The message text (at most `cap` bytes, NUL-terminated or not) becomes the save-slot text when
// it fits the slot's 4,096 bytes with its NUL.
void AdvTextSetSlotText(AdvContext* ctx, const char* text, size_t cap);

// Read marks in the read-text bit set (numbers past the set are logged and ignored).
// A speaker with colours of its own: the first used speaker-colour entry whose name is exactly
// `name` gives its text and edge colours (true); otherwise the colours are left (false).
bool AdvTextSpeakerColour(const char* name, uint32_t* colour, uint32_t* edge);

// The read-mark number of a message: the first word of its text record (0 for a string variable
// or another argument that is not a table text).
uint32_t AdvTextReadNumber(AdvScript* s, uint32_t textId);
int AdvTextIsRead(AdvScript* s, uint32_t number);
void AdvTextMarkRead(AdvScript* s, uint32_t number);

// The save-state block of the message window (ostrel/engine/save_io.h).
bool AdvTextBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvTextBlockRestore(AdvContext* ctx, AdvSaveReader& r);
// The font colours the window draws with (its base colours; the platform font's while it is not
// initialised), kept after the whole state: a load from a title that set other colours (or none)
// draws the message as it was saved. A file written before this block was kept ends without it
// and takes the platform font's colours, as the window block alone does.
bool AdvTextColourBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvTextColourBlockRestore(AdvContext* ctx, AdvSaveReader& r);
