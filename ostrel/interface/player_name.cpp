// Group 0x12's player-name commands and the name entry's field.
#include "ostrel/engine/handlers.h"
#include "ostrel/interface/player_name.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/dialogs.h"
#include "ostrel/interface/text_window.h"
#include "platform/sjis.h"

namespace {

// The stored name may fill this array completely and then has no terminating zero. For that reason
// the code measures it with a bounded length and never treats the array as a plain C string.
constexpr size_t kNameBytes = sizeof(AdvPlayerName::name);
// The field's text is read with room for this many bytes (a longer text is cut).
constexpr int32_t kFieldRead = 259;

// Null when no entry is open. The commands and the frame test for it, as a script may call them at
// any time.
AdvPlayerNameEdit* Entry(AdvContext* ctx) { return static_cast<AdvPlayerNameEdit*>(ctx->playerName.editWindow); }

void Warn(const char* textSjis, const char* caption) {
  AdvUi()->MessageBox(textSjis, caption, AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
}

// The field's text, at most kFieldRead bytes.
std::string FieldText() {
  // One byte over kFieldRead for the terminator, 260 in all. This is far more than the name can
  // hold, so a text that is too long is seen as such by the check.
  char buffer[kFieldRead + 1];
  gKiv.KivTextFieldGetText(buffer, sizeof buffer);
  return buffer;
}

size_t StoredLength(const AdvContext* ctx) { return strnlen(ctx->playerName.name, kNameBytes); }

// The player's beep on a refused name.
void Beep(AdvScript* s) { ADV_TRACE(s, "player_name : beep"); }

// Takes the window's current size and mode for the layout. The picture's position is asked for in
// full screen only; in a window it stays 0 and the layout does not use it.
AdvPlayerNameWindow WindowNow() {
  AdvPlayerNameWindow w{};
  gKiv.KivGetWindowSize(&w.width, &w.height);
  w.fullScreen = gKiv.KivCheckWindowMode();
  if (w.fullScreen) gKiv.KivWindowGetPos(&w.posX, &w.posY);
  w.virtualWidth = AdvBoot().screenWidth;
  w.virtualHeight = AdvBoot().screenHeight;
  return w;
}

// Where the text stands in the field's sprite, and its font.
constexpr int32_t kTextLeft = 2;
// At least 8 and at most two less than the field's height, for the frame's rows: a font of 30 in a
// field 24 high becomes 22. The inner max keeps the upper bound from falling below 8 in a very low
// field, as std::clamp needs ordered bounds.
int32_t FontHeight(const AdvPlayerNameEdit* e, int32_t h) { return std::clamp(e->fontHeight, 8, std::max(8, h - 2)); }
// Centres the text: height 32 and font 20 give (32 - 20) / 2 = 6. A font taller than the field
// starts at row 0.
int32_t TextTop(const AdvPlayerNameEdit* e, int32_t h) { return std::max(0, (h - e->fontHeight) / 2); }

// Clearing the pointer makes a second call harmless, and AdvPlayerNameFrame takes a null sprite as
// the sign to create a new one.
void ReleaseSprite(AdvPlayerNameEdit* e) {
  if (e->sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), e->sprite);
  e->sprite = nullptr;
}

}  // namespace

bool AdvPlayerNameLayout(AdvPlayerNameEdit* e, const AdvPlayerNameWindow& w) {
  if (w.width == e->widthSeen && w.height == e->heightSeen && w.fullScreen == e->modeSeen) return false;
  e->widthSeen = w.width;
  e->heightSeen = w.height;
  e->modeSeen = w.fullScreen;
  // The virtual size is raised to at least 1 so that the division is defined. With a virtual width
  // of 800 in a window of 1600, sx is 2 and an x of 100 becomes 200; fractions are dropped by the
  // conversion.
  const float sx = float(w.width) / float(std::max(1, w.virtualWidth));
  const float sy = float(w.height) / float(std::max(1, w.virtualHeight));
  e->windowX = int32_t(float(e->x) * sx);
  e->windowY = int32_t(float(e->y) * sy);
  if (w.fullScreen) {
    e->windowX += w.posX;
    e->windowY += w.posY;
  }
  e->windowWidth = int32_t(float(e->width) * sx);
  e->windowHeight = int32_t(float(e->height) * sy);
  e->windowFontHeight = int32_t(float(e->fontHeight) * sx);
  return true;
}

int AdvPlayerNameAcceptable(const char* text, size_t length) {
  // 32 bytes hold 16 full-width characters of two bytes each.
  if (length == 0 || length > kNameBytes) return 0;
  bool onlySpaces = true;
  size_t i = 0;
  while (i < length) {
    const auto b = uint8_t(text[i]);
    uint32_t code = b;
    if (AdvSjisIsLead(b)) {
      // A lead byte and its trail form one code, and i moves past both so that a trail byte is
      // never judged as a character of its own. If the lead byte is the last one, 0 is taken for
      // the trail and nothing beyond the length is read.
      code = uint32_t(b) << 8 | (i + 1 < length ? uint8_t(text[i + 1]) : 0);
      i += 2;
    } else {
      i += 1;
    }
    // Every code below 0x100 is a single-byte character, which covers ASCII and half-width
    // katakana; a single one refuses the whole name.
    if (code < 0x100) return 0;
    // 0x8140 is the full-width space in Shift-JIS. One other full-width character is enough to
    // make the name acceptable.
    if (code != 0x8140) onlySpaces = false;
  }
  return onlySpaces ? 0 : 1;
}

// Drops the entry without touching the stored name. Whoever wants the typed text must read it
// before this call, as player_name_set_end does. The pointer goes back to null at the end, which
// is how the other functions know that no entry is open.
void AdvPlayerNameClose(AdvContext* ctx) {
  AdvHookNote("AdvPlayerNameClose");
  AdvPlayerNameEdit* e = Entry(ctx);
  if (!e) return;
  gKiv.KivTextFieldClose();
  ReleaseSprite(e);
  delete e;
  ctx->playerName.editWindow = nullptr;
}

void AdvPlayerNameFrame(AdvContext* ctx) {
  AdvPlayerNameEdit* e = Entry(ctx);
  // The script's sizes are not checked when the entry opens. Outside 1 to 4096 the frame neither
  // takes pointer events nor draws, so no sprite of such a size is requested.
  if (!e || e->width <= 0 || e->height <= 0 || e->width > 4096 || e->height > 4096) return;
  // The pointer: a press in the field puts the caret there, a drag selects (the press still
  // reaches the game's buttons).
  KivTextFieldPointer p;
  // Takes all waiting pointer events in one frame. The text is read again for each, and font
  // height and text origin come from the same helpers as the drawing, so that a press is matched
  // to the characters where they appear.
  while (gKiv.KivTextFieldTakePointer(&p)) {
    char text[kFieldRead + 1];
    gKiv.KivTextFieldGetText(text, sizeof text);
    const AdvFieldFont font(FontHeight(e, e->height));
    const bool inside = p.x >= e->x && p.x < e->x + e->width && p.y >= e->y && p.y < e->y + e->height;
    // The position is given relative to the text's start, not the field's: a press at x 110 in a
    // field at 100 is 8, after kTextLeft is taken off.
    AdvFieldPointer(text, p, p.x - e->x - kTextLeft, p.y - e->y - TextTop(e, e->height), inside, &e->dragging);
  }
  // Read after the pointer events, so that a change they cause is drawn in this same frame.
  const uint32_t changes = gKiv.KivTextFieldChangeCount();
  // The sprite keeps its picture between frames and is painted again only when the field's count
  // has moved. Without a sprite the code goes on, so a failed creation is tried again next frame.
  if (e->sprite && changes == e->drawnChanges) return;
  e->drawnChanges = changes;
  if (!e->sprite) {
    // In front of the game's pictures, buttons and message window.
    e->sprite = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), e->width, e->height, ctx->engine.layerPriorityBase + 4700);
    if (!e->sprite) return;
    gKiv.KivSpriteSetPos(e->sprite, float(e->x), float(e->y), 0);
    gKiv.KivSpriteViewCtrl(e->sprite, 1);
  }
  int32_t w = 0, h = 0;
  uint32_t* px = gKiv.KivSpriteLock(e->sprite, &w, &h);
  if (!px) return;
  // A white box with a grey frame, the selection behind the text in black, the composition after
  // the caret underlined, the caret a black bar.
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      px[size_t(y) * size_t(w) + size_t(x)] = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFF808080u : 0xFFFFFFFFu;
  char text[kFieldRead + 1], comp[kFieldRead + 1];
  gKiv.KivTextFieldGetText(text, sizeof text);
  int32_t compCaret = 0;
  gKiv.KivTextFieldGetComposition(comp, sizeof comp, &compCaret);
  const size_t length = std::strlen(text);
  // Caret and anchor are limited to the length of the text read above, because both are used as
  // offsets into it.
  const size_t caret = std::min<size_t>(size_t(gKiv.KivTextFieldGetCaret()), length);
  const size_t anchor = std::min<size_t>(size_t(gKiv.KivTextFieldGetAnchor()), length);
  const std::string before(text, caret);
  // The composition is not yet part of the field's text; it is set in at the caret for display:
  // "AB" and "C" around a composition "x" show as "ABxC".
  const std::string shown = before + comp + std::string(text + caret);
  const AdvFieldFont font(FontHeight(e, h));
  gKiv.KivFontSetColor(0xFF000000u, 0xFF000000u);
  const int32_t top = TextTop(e, h);
  // The anchor may lie on either side of the caret, depending on the direction of the drag, so the
  // two are put in order first.
  AdvFieldDrawSelection(px, w, h, text, std::min(caret, anchor), std::max(caret, anchor), kTextLeft, top);
  gKiv.KivFontDrawText(px, AdvDialogPlainText(shown).c_str(), kTextLeft, top, w, h);
  KivTextSize at{};
  gKiv.KivFontGetSize(AdvDialogPlainText(before).c_str(), &at);
  // The caret stands at the measured width of the text before it, less 1: a width of 40 gives 39.
  // The clamp keeps it between the frame's left and right columns.
  const int32_t caretX = std::clamp(before.empty() ? 2 : at.width - 1, 1, w - 2);
  if (comp[0]) {
    KivTextSize cs{};
    gKiv.KivFontGetSize(AdvDialogPlainText(comp).c_str(), &cs);
    // One pixel below the text, or the last row inside the frame if the text reaches that far
    // down.
    const int32_t uy = std::min(h - 2, top + e->fontHeight + 1);
    for (int32_t x = caretX; x < std::min(w - 1, caretX + cs.width - 3); x++) px[size_t(uy) * size_t(w) + size_t(x)] = 0xFF000000u;
  } else {
    // The rows are limited to the inside of the frame, since top may be 0 and the font may be
    // taller than the field. The bar is drawn only while there is no composition, whose underline
    // takes its place.
    for (int32_t y = std::max(1, top); y < std::min(h - 1, top + e->fontHeight); y++)
      px[size_t(y) * size_t(w) + size_t(caretX)] = 0xFF000000u;
  }
  gKiv.KivSpriteUnlock(e->sprite);
}

// ---- commands ---------------------------------------------------------------------------------

int AdvCmd_player_name_set_begin(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t nameArg = args[0], count = args[1], x = args[2], y = args[3],
                width = args[4], height = args[5], font = args[6];
  AdvArgText t;
  const char* initial = t.Decode(s, uint32_t(nameArg), 4 + 260);
  const size_t len = std::strlen(initial);
  // A name that is too long is refused before anything changes: an entry already open stays open
  // and the stored name is kept.
  if (len > kNameBytes) {
    Warn(SJIS("バッファオーバー"), "player_name_set_begin");
    return 0;
  }
  // Only one entry exists at a time. Closing the old one first frees its sprite and record, which
  // would be lost once editWindow is overwritten.
  if (Entry(ctx)) AdvPlayerNameClose(ctx);
  auto* e = new AdvPlayerNameEdit{};
  const AdvPlayerNameWindow win = WindowNow();
  // The "seen" size starts as the virtual size. If the window has just that size, the layout finds
  // nothing to do and returns false, and the script's values are then used unscaled; in other
  // cases it computes them.
  e->widthSeen = win.virtualWidth;
  e->heightSeen = win.virtualHeight;
  e->modeSeen = win.fullScreen;
  e->x = x;
  e->y = y;
  e->width = width;
  e->height = height;
  e->fontHeight = font;
  if (!AdvPlayerNameLayout(e, win)) {
    e->windowX = x;
    e->windowY = y;
    e->windowWidth = width;
    e->windowHeight = height;
    e->windowFontHeight = font;
  }
  // The stored name: the initial name cut to the count's characters (16 at most, so that it fits
  // the field); the length stays until a name is accepted.
  const size_t keep = plat::sjis::BoundaryAtOrBefore(std::string_view(initial, len), size_t(std::clamp(count, 0, 16)) * 2);
  // Clearing first leaves no bytes of a longer old name behind the new one. A count of 5 keeps up
  // to 10 bytes, a count of 20 is held to 16 and so to 32 bytes, and the cut falls on a character
  // boundary.
  std::memset(ctx->playerName.name, 0, kNameBytes);
  std::memcpy(ctx->playerName.name, initial, keep);
  ctx->playerName.editWindow = e;
  gKiv.KivTextFieldOpen(e->windowX, e->windowY, e->windowWidth, e->windowHeight, 0);
  ADV_TRACE(s, "player_name_set_begin %s, %d, %d, %d, %d, %d, %d", initial, count, x, y, width, height, font);
  // The field gets the whole initial text, while the stored name is the cut one. player_name_reset
  // and a refused check put the stored name into the field.
  gKiv.KivTextFieldSetText(initial);
  e->state = 1;
  return 1;
}

int AdvCmd_player_name_set_end(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvPlayerNameEdit* e = Entry(ctx);
  if (!e) {
    ADV_TRACE(s, "player_name_set_end not run");
    return 1;
  }
  // Only an entry accepted by player_name_set_check is stored. Ending in state 1 closes the field
  // and leaves the stored name and its length as they were.
  if (e->state == 2) {
    // The accepted text, cut to the name's 32 bytes on a character boundary.
    const std::string text = FieldText();
    // The field is read anew and may give up to 259 bytes, so the text is cut again to fit,
    // without relying on the length seen at the check.
    const size_t n = plat::sjis::BoundaryAtOrBefore(text, kNameBytes);
    std::memset(ctx->playerName.name, 0, kNameBytes);
    std::memcpy(ctx->playerName.name, text.data(), n);
    ctx->playerName.length = int32_t(n);
  }
  AdvPlayerNameClose(ctx);
  ADV_TRACE(s, "player_name_set_end");
  return 1;
}

// Tests the typed text and gives 1 or 0 as the result. Acceptance moves the entry to state 2, in
// which check, reset and update do nothing more; the name is copied later, by player_name_set_end.
// A refusal puts the stored name back and leaves the entry in state 1 for another try.
int AdvCmd_player_name_set_check(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvPlayerNameEdit* e = Entry(ctx);
  if (!e || e->state != 1) {
    AdvSetResult(s, 0);
    ADV_TRACE(s, "player_name_set_check not run");
    return 1;
  }
  const std::string text = FieldText();
  int32_t result = 0;
  if (!AdvPlayerNameAcceptable(text.data(), text.size())) {
    gKiv.KivTextFieldSetText(std::string(ctx->playerName.name, StoredLength(ctx)).c_str());
    Beep(s);
  } else {
    const size_t stored = StoredLength(ctx);
    // entered tells whether the player changed the name: 1 if the text differs from the stored
    // one. The lengths are compared first, so memcmp runs only when both hold that many bytes.
    ctx->playerName.entered = (text.size() != stored || std::memcmp(text.data(), ctx->playerName.name, stored) != 0) ? 1 : 0;
    result = 1;
    e->state = 2;
  }
  AdvSetResult(s, result);
  ADV_TRACE(s, "[%d]player_name_set_check", result);
  return 1;
}

int AdvCmd_player_name_update(AdvContext* ctx, const AdvArgs&) {
  AdvPlayerNameEdit* e = Entry(ctx);
  if (!e || e->state != 1) return 1;
  // The field is moved only when the window's size or mode has changed since the last layout.
  if (AdvPlayerNameLayout(e, WindowNow()))
    gKiv.KivTextFieldMove(e->windowX, e->windowY, e->windowWidth, e->windowHeight);
  return 1;
}

int AdvCmd_player_name_reset(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvPlayerNameEdit* e = Entry(ctx);
  if (!e || e->state != 1) {
    ADV_TRACE(s, "player_name_reset not run");
    return 1;
  }
  // A string of the measured length is built because the stored name may have no terminator.
  gKiv.KivTextFieldSetText(std::string(ctx->playerName.name, StoredLength(ctx)).c_str());
  ADV_TRACE(s, "player_name_reset");
  return 1;
}

int AdvCmd_player_name_set_direct(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText t;
  const char* name = t.Decode(s, uint32_t(args[0]), 4 + 260);
  const size_t len = std::strlen(name);
  // Here the name is refused when it is over 32 bytes, not cut. Exactly 32 bytes fit and fill the
  // array with no zero at the end.
  if (len > kNameBytes) {
    Warn(SJIS("バッファオーバー"), "player_name_set_direct");
    return 0;
  }
  std::memset(ctx->playerName.name, 0, kNameBytes);
  std::memcpy(ctx->playerName.name, name, len);
  ctx->playerName.length = int32_t(len);
  ADV_TRACE(s, "player_name_set_direct %s", name);
  return 1;
}

int AdvCmd_is_playername(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // This is the finding of the last accepted check and outlasts the entry. player_name_set_direct
  // does not change it.
  AdvSetResult(s, ctx->playerName.entered);
  ADV_TRACE(s, "[%d]is_playername", ctx->playerName.entered);
  return 1;
}

int AdvCmd_player_name_get_str(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t dest = uint32_t(args[0]);
  // The all-ones "no argument" value is refused separately, because the test of the type bit alone
  // need not catch it. A refusal gives -1, success 0.
  if (!(dest & ADV_ARG_STRING_VARIABLE) || dest == 0x0FFFFFFFu) {
    AdvLogError(s, SJIS("player_name_get_str : string型以外の型を指定しました。"));
    AdvSetResult(s, -1);
    return 1;
  }
  const size_t len = strnlen(ctx->playerName.name, kNameBytes);
  // The length is passed along because a name of 32 bytes has no terminator.
  AdvStoreString(s, dest & 0x0FFFFFFFu, ctx->playerName.name, len);
  AdvSetResult(s, 0);
  return 1;
}
