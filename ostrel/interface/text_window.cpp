// The message window's record, the drawing of a message, the click wait (reveal, wait, auto,
// skip) and read marks.
#include "ostrel/interface/text_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/sound/sound.h"
#include "ostrel/sound/voice_internal.h"

namespace {

// This one record ties the calls together. Drawing leaves the reveal length and the text's end
// here, the reveal step turns that length and the clock into progress, and the click wait derives
// its auto time from it. WaitStep picks the phase from the low bits of the script's mode word, 0x1
// for the reveal and 0x2 or 0x4 for the wait, and AdvTextEndWait clears that word.
AdvTextWindowState gWindow{};
AdvTextWindowSettings gSettings;
AdvRevealBuffer gReveal;
std::vector<AdvGlyphRect> gShown;
std::vector<AdvGlyphRect> gCurrent;

AdvSystemData* System() { return AdvTextSystem(); }

// Falls back to 50 while there is no system data. A speed of 0 means no timed reveal: unless the
// message has a given time, the text appears whole.
int32_t TextSpeed() {
  AdvSystemData* d = System();
  return d ? d->textSpeed : 50;
}

int32_t AutoSpeed() {
  AdvSystemData* d = System();
  return d ? d->autoSpeed : 50;
}

void Paint(KivSprite* sprite) {
  if (sprite) gKiv.KivSpritePaint(sprite, nullptr, gSettings.paintColour);
}

// Draws `text` into the sprite; returns the reveal length (0 without reveal).
int32_t DrawInto(AdvScript* s, KivSprite* sprite, const char* text, int32_t* endX, int32_t* endY, int32_t boxWidth,
                 int32_t boxHeight, int32_t rubyHeight, bool reveal) {
  AdvTextWindowState& w = gWindow;
  AdvTextDrawArgs a;
  a.endX = endX;
  a.endY = endY;
  a.boxWidth = boxWidth;
  a.boxHeight = boxHeight;
  a.fontSize = w.fontSize;
  a.rubyHeight = rubyHeight;
  a.colour = w.colour[0];
  a.edge = w.colour[1];
  int32_t used = 0;
  a.usedHeight = &used;
  // Without these three the layout returns 0 and records no glyphs, so drawing a name leaves the
  // message's reveal data untouched.
  if (reveal) {
    a.reveal = &gReveal;
    a.current = &gCurrent;
    a.shown = &gShown;
  }
  int32_t length = 0;
  if (!AdvTextDrawSprite(s, sprite, text, a, &length)) return 0;
  const AdvTextLayoutSettings& L = AdvTextLayoutOf();
  // Limits the visible part to what the layout used, with one character's width beyond the box. A
  // 600 wide box at size 24 with no offsets shows 624 columns, though the sprite itself is rounded
  // up to a power of two.
  KivRect r{0, 0, boxWidth + L.widthOffset + w.fontSize, used + L.heightOffset};
  if (!AdvVmSkipping(s)) gKiv.KivSpriteSetRect(sprite, &r);
  return length;
}

bool ReadNumberValid(AdvScript* s, uint32_t number) {
  // With no bit set there is nothing to test or mark, so the number is refused without a log
  // entry.
  if (!s->bits.readText) return false;
  const uint32_t count = AdvTableCount(s->tables.text, s->tables.textSize);
  // A table count of 0 skips the first test, but the bit's byte must still lie inside the set.
  // With 1000 bytes, number 7999 falls in byte 999 and passes, while 8000 would need byte 1000 and
  // is refused.
  if ((count != 0 && number >= count) || number / 8 >= s->bits.readTextBytes) {
    AdvLogError(s, "read text number out of range : %u", number);
    return false;
  }
  return true;
}

}  // namespace

bool AdvTextDrawSprite(AdvScript* s, KivSprite* sprite, const char* text, AdvTextDrawArgs& a, int32_t* length) {
  if (!sprite) return false;
  int32_t sw = 0, sh = 0;
  uint32_t* px = gKiv.KivSpriteLock(sprite, &sw, &sh);
  if (!px) return false;
  a.pixels = px;
  a.surfaceWidth = sw;
  a.surfaceHeight = sh;
  const int32_t n = AdvTextDrawPixels(s, text, a);
  gKiv.KivSpriteUnlock(sprite);
  // The pixel pointer is good only while the sprite is locked, so it must not stay in the caller's
  // arguments after the unlock.
  a.pixels = nullptr;
  if (length) *length = n;
  return true;
}

bool AdvTextDrawOnLayer(AdvContext* ctx, KivSprite* sprite, const char* text, int32_t* x, int32_t* y) {
  if (!sprite) return false;
  const AdvTextWindowState& w = gWindow;
  AdvTextDrawArgs a;
  a.endX = x;
  a.endY = y;
  a.boxWidth = gKiv.KivSpriteGetWidth(sprite);
  a.boxHeight = gKiv.KivSpriteGetHeight(sprite);
  // Before text_init the window has no font size: the platform font's size, without ruby.
  a.fontSize = w.initialised && w.fontSize > 0 ? w.fontSize : int32_t(gKiv.KivFontGetFontSize());
  a.rubyHeight = w.initialised && w.fontSize > 0 ? w.rubyHeight : 0;
  // Takes the platform font's current colours, not the window's, so a speaker or read colour held
  // in the record does not apply by itself.
  gKiv.KivFontGetColor(&a.colour, &a.edge);
  return AdvTextDrawSprite(AdvScriptOf(ctx), sprite, text, a, nullptr);
}

AdvSystemData* AdvTextSystem() {
  AdvTaskData* td = AdvGetTaskData();
  return td ? &td->system : nullptr;
}

int AdvTextRefuse(AdvScript* s, const char* name) {
  AdvLogError(s, "text initialize error : %s", name);
  return 0;
}

AdvTextWindowState& AdvTextWindowOf() { return gWindow; }
AdvTextWindowSettings& AdvTextSettingsOf() { return gSettings; }
AdvRevealBuffer& AdvTextRevealOf() { return gReveal; }
std::vector<AdvGlyphRect>& AdvGlyphsShown() { return gShown; }
std::vector<AdvGlyphRect>& AdvGlyphsCurrent() { return gCurrent; }

namespace {

// The read number at the head of a text record read for textId.
uint32_t RecordNumber(uint32_t textId, const uint8_t* record) {
  // An id with any of its top four bits set is not a table text and has no number of its own. For
  // the others the number is stored low byte first: 34 12 00 00 gives 0x1234.
  if (textId & 0xF0000000u) return 0;
  return uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24;
}

}  // namespace

bool AdvTextSpeakerColour(const char* name, uint32_t* colour, uint32_t* edge) {
  const AdvSystemData* sys = System();
  if (!sys || !name[0]) return false;
  const size_t len = std::strlen(name);
  for (const AdvSpeakerColor& c : sys->speakerColors) {
    // Names are matched by stored length and bytes, so an entry needs no terminating NUL and a
    // mere prefix does not match. The size test keeps memcmp inside the entry's array.
    if (c.used && c.nameLength == int32_t(len) && len <= sizeof c.name && std::memcmp(c.name, name, len) == 0) {
      *colour = uint32_t(c.textColor);
      *edge = uint32_t(c.edgeColor);
      return true;
    }
  }
  return false;
}

uint32_t AdvTextReadNumber(AdvScript* s, uint32_t textId) {
  // The number sits in the first four bytes, so a short buffer is enough and the text itself need
  // not be fetched whole.
  uint8_t record[16] = {};
  AdvGetArgText(s, record, textId, sizeof record);
  return RecordNumber(textId, record);
}

// A number outside the read set counts as unread.
int AdvTextIsRead(AdvScript* s, uint32_t number) {
  return ReadNumberValid(s, number) ? AdvIsTextRead(s, number) : 0;
}

void AdvTextMarkRead(AdvScript* s, uint32_t number) {
  if (ReadNumberValid(s, number)) AdvSetTextRead(s, number);
}

// Counts the characters' worth of reveal length, allows autoSpeed for each and adds a fixed 500. A
// length of 480 at size 24 with no spacing and speed 50 gives 20 x 50 + 500 = 1500. Spacing may be
// negative, so the divisor is held at 1 or more.
int32_t AdvTextAutoWaitLength(int32_t revealLength, int32_t fontSize, int32_t spacing, int32_t autoSpeed) {
  int32_t d = fontSize + spacing;
  if (d <= 0) d = 1;
  return (revealLength / d) * autoSpeed + 500;
}

int32_t AdvTextRevealWaitLength(int32_t revealLength, int32_t fontSize, int32_t textSpeed) {
  return (revealLength / std::max(fontSize, 1)) * textSpeed;
}

void AdvTextSetSlotText(AdvContext* ctx, const char* text, size_t cap) {
  const size_t len = strnlen(text, cap);
  // The length must leave room for the NUL, which the memset below supplies. A text that does not
  // fit leaves the earlier slot text in place instead of being cut.
  if (len >= sizeof ctx->save.text) return;
  std::memset(ctx->save.text, 0, sizeof ctx->save.text);
  std::memcpy(ctx->save.text, text, len);
}

AdvGraphic* AdvTextGraphicCreate(int index, int32_t width, int32_t height, int32_t x, int32_t y) {
  // The old record of this index has to go before AdvGraphicAlloc asks for the same index again.
  if (AdvGraphic* old = AdvGraphicAt(AdvGraphicIndex(kAdvGraphicSystem, index)); old && old->lIndex)
    AdvGraphicReleaseDeferred(old);
  KivSprite* sp = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), width, height, gSettings.priority);
  if (!sp) return nullptr;
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicSystem, index);
  if (!g) {
    // No graphic has taken the sprite over yet, so it must be released here or it would leak.
    gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sp);
    return nullptr;
  }
  g->hSprite = sp;
  Paint(sp);
  // A new graphic starts hidden; AdvTextShow makes the text and name sprites visible.
  gKiv.KivSpriteViewCtrl(sp, 0);
  AdvTextGraphicMove(g, x, y);
  return g;
}

void AdvTextGraphicMove(AdvGraphic* g, int32_t x, int32_t y) {
  if (!g) return;
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.fpos[0] = float(x);
  g->base.fpos[1] = float(y);
  AdvGraphicApply(g);
}

void AdvTextReset(AdvContext* ctx) {
  AdvHookNote("AdvTextReset");
  // The releases come before the record is cleared, because the clearing drops the graphic
  // pointers. A null ctx is allowed and resets just the process-wide state.
  AdvTextPicturesRelease(false);
  AdvTextTimeCheckStop();
  if (gWindow.textGraphic) AdvGraphicRelease(gWindow.textGraphic);
  if (gWindow.nameGraphic) AdvGraphicRelease(gWindow.nameGraphic);
  gWindow = AdvTextWindowState{};
  // Zero would be a valid group number, so 0xFFFF stands for no bound group; AdvTextShow tests the
  // range before it uses the value.
  gWindow.boundGroup = 0xFFFF;
  gReveal = AdvRevealBuffer{};
  gShown.clear();
  gCurrent.clear();
  if (ctx) {
    ctx->textWindow.boundGroup = 0xFFFF;
    ctx->textWindow.visible = 0;
    ctx->textWindow.autoOnce = 0;
    ctx->textWindow.alreadyRead = 0;
    ctx->script.window.mode = 0;
    ctx->script.window.waitLimit = 0;
    ctx->script.window.waitStart = 0;
  }
}

int AdvTextInit(AdvContext* ctx, int32_t fontSize, int32_t textX, int32_t textY, int32_t boxWidth,
                int32_t boxHeight, int32_t nameX, int32_t nameY, int32_t rubyHeight) {
  AdvScript* s = AdvScriptOf(ctx);
  // All sizes are checked before anything changes, so a refused call leaves the existing window as
  // it was.
  if (fontSize <= 0 || fontSize > 1024 || boxWidth <= 0 || boxWidth > 8192 || boxHeight <= 0 || boxHeight > 8192 ||
      rubyHeight < 0 || rubyHeight > 1024) {
    AdvLogError(s, "text_init : bad size %d, %d, %d, %d", fontSize, boxWidth, boxHeight, rubyHeight);
    return 0;
  }
  AdvTextWindowState& w = gWindow;
  // The kind, the icon placement, the novel page and the pictures stay; the message goes.
  static AdvTextWindowState keep;
  keep = w;
  // Clears the whole record, so a field that must outlive text_init has to be copied back from
  // keep below. The pointers copied back still refer to the same live graphics and tasks.
  w = AdvTextWindowState{};
  w.kind = keep.kind;
  w.iconPlacement = keep.iconPlacement;
  w.pageX = keep.pageX;
  w.pageY = keep.pageY;
  w.pageThird = keep.pageThird;
  w.pageBottom = keep.pageBottom;
  w.pageHasName = keep.pageHasName;
  w.pageTextX = keep.pageTextX;
  w.pageCursor = keep.pageCursor;
  w.iconAnchorX = keep.iconAnchorX;
  w.iconAnchorY = keep.iconAnchorY;
  std::memcpy(w.pageText, keep.pageText, sizeof w.pageText);
  w.pageGraphic = keep.pageGraphic;
  w.base = keep.base;
  w.baseInfo = keep.baseInfo;
  for (int i = 0; i < 3; i++) {
    w.icon[i] = keep.icon[i];
    w.iconAnim[i] = keep.iconAnim[i];
    w.iconInfo[i] = keep.iconInfo[i];
    w.iconInterval[i] = keep.iconInterval[i];
  }
  w.fontSize = fontSize;
  w.textX = textX;
  w.textY = textY;
  // Rounds the width up to a multiple of 4: 601 becomes 604 and 600 stays.
  w.boxWidth = (boxWidth + 3) & ~3;
  w.boxHeight = boxHeight;
  w.nameX = nameX;
  w.nameY = nameY;
  w.rubyHeight = rubyHeight;
  w.boundGroup = 0xFFFF;
  w.endX = textX;
  w.endY = textY;
  w.initialised = 1;
  w.baseColour[0] = 0xFFFFFFFF;
  w.baseColour[1] = 0xFF000000;
  AdvTextTakeFontColors(ctx);
  ctx->textWindow.boundGroup = 0xFFFF;
  ctx->textWindow.alreadyRead = 0;
  gKiv.KivFontSetFontSize(fontSize);
  const int32_t spacing = AdvTextLayoutOf().charSpace;
  // Leaves room for one more character and its spacing beyond the box. A 600 box at size 24
  // without spacing needs 624 columns, for which AdvTextPow2 gives a 1024 wide sprite. The reveal
  // buffer keeps the unrounded width.
  const int32_t width = w.boxWidth + fontSize + std::max(spacing, 0);
  AdvRevealAlloc(gReveal, width, boxHeight, AdvTextLineHeight(fontSize, rubyHeight));
  // The old text and name graphics were not copied back from keep; AdvTextGraphicCreate finds them
  // by their pool index and releases them.
  w.textGraphic = AdvTextGraphicCreate(4, AdvTextPow2(width), AdvTextPow2(boxHeight), textX, textY);
  w.nameGraphic = AdvTextGraphicCreate(5, 1024, 64, nameX, nameY);
  ADV_TRACE(s, "text_init %d, %d, %d, %d, %d, %d, %d, %d", fontSize, textX, textY, boxWidth, boxHeight, nameX, nameY,
            rubyHeight);
  return 1;
}

void AdvTextShow(AdvContext* ctx, int show) {
  AdvTextWindowState& w = gWindow;
  // This flag also gates the wait: WaitStep returns early while it is 0, so hiding the window
  // holds the message where it is.
  ctx->textWindow.visible = show;
  if (w.boundGroup < kAdvButtonGroups) AdvButtonShow(ctx, w.boundGroup, -1, show);
  if (KivSprite* sp = AdvTextSprite(w.textGraphic)) gKiv.KivSpriteViewCtrl(sp, show);
  // Kind 2 has no name display, so its name sprite stays hidden even when the window is shown.
  if (KivSprite* sp = AdvTextSprite(w.nameGraphic)) gKiv.KivSpriteViewCtrl(sp, w.kind == 2 ? 0 : show);
  AdvFaceShowAll(ctx, show);
  AdvTextPicturesShow(ctx, show);
  if (show) AdvTextUpdateButtons(ctx);
}

namespace {

void DrawName(AdvContext* ctx, uint32_t nameId) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  if (!AdvVmSkipping(s)) Paint(AdvTextSprite(w.nameGraphic));
  std::memset(w.name, 0, sizeof w.name);
  uint8_t buffer[256];
  const char* name = AdvGetArgTextString(s, buffer, nameId, sizeof buffer);
  if (name[0]) {
    // The speaker's colours stay in the record after this function, so the message body drawn next
    // takes them too.
    if (AdvTextSpeakerColour(name, &w.colour[0], &w.colour[1])) gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
    AdvTextExpand(ctx, w.name, sizeof w.name, name);
    // On a novel page the name of a text read before takes the read colours, as the page does.
    const uint32_t keep[2] = {w.colour[0], w.colour[1]};
    // This tests the record's textId, which the caller must have set before the name is drawn. The
    // read colours last for this one draw; the pair saved above, speaker colours included, is put
    // back after it.
    if (w.kind == 1 && gSettings.readColouring && AdvTextIsRead(s, AdvTextReadNumber(s, w.textId))) {
      w.colour[0] = gSettings.readColour;
      w.colour[1] = gSettings.readEdge;
    }
    int32_t ex = 0, ey = w.kind == 1 ? 0 : 2;
    DrawInto(s, AdvTextSprite(w.nameGraphic), w.name, &ex, &ey, 1024, 64, 0, false);
    w.colour[0] = keep[0];
    w.colour[1] = keep[1];
    w.messageFlags |= 1;
  }
}

// Reads a text record, marks it read and expands it into out; the read colours are set when
// they apply (the caller puts the current colours back).
void ReadBody(AdvContext* ctx, uint32_t textId, char* out, size_t cap) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  std::vector<uint8_t> record(kAdvTextBytes);
  AdvGetArgText(s, record.data(), textId, record.size());
  const uint32_t number = RecordNumber(textId, record.data());
  // The flag must be taken before the text is marked below, or a first showing would already count
  // as read and take the read colours.
  ctx->textWindow.alreadyRead = AdvTextIsRead(s, number);
  if (!ctx->textWindow.alreadyRead) {
    AdvTextMarkRead(s, number);
    AdvSystemData* sys = System();
    // When skipping is limited to read text, reaching an unread one clears the one-time auto
    // advance and posts a message to the script.
    if (sys && sys->skipUnread == 0 && s->skip.skipMode) {
      ctx->textWindow.autoOnce = 0;
      AdvMessagePost(s, 1, 0);
    }
  }
  if (gSettings.readColouring && ctx->textWindow.alreadyRead) {
    w.colour[0] = gSettings.readColour;
    w.colour[1] = gSettings.readEdge;
  }
  // The text follows the four-byte read number at the head of the record.
  AdvTextExpand(ctx, out, cap, reinterpret_cast<const char*>(record.data() + 4));
}

}  // namespace

void AdvTextDrawMessage(AdvContext* ctx, uint32_t nameId, uint32_t textId, int reveal) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  // The name comes first because it may set the speaker's colours; keep then saves those, so that
  // undoing the read colours returns to them and not to the base colours.
  DrawName(ctx, nameId);
  if (!AdvVmSkipping(s)) Paint(AdvTextSprite(w.textGraphic));
  // The alpha saved for the previous message no longer matches the sprite, so the buffer counts as
  // unprepared until the new text is drawn.
  gReveal.prepared = 0;
  gReveal.bandHeight = gReveal.baseBandHeight;
  const uint32_t keep[2] = {w.colour[0], w.colour[1]};
  ReadBody(ctx, textId, w.text, sizeof w.text);
  // The layout takes its start from these fields and writes the end back into them. A new message
  // starts at the sprite's origin, while AdvTextAppendMessage keeps the values to go on from
  // there.
  w.endX = w.endY = 0;
  w.elapsedOffset = 0;
  w.revealLength = DrawInto(s, AdvTextSprite(w.textGraphic), w.text, &w.endX, &w.endY, w.boxWidth, w.boxHeight, w.rubyHeight, true);
  w.colour[0] = keep[0];
  w.colour[1] = keep[1];
  if (AdvRevealSettingsOf().spaceskip) w.revealLength += 64;
  // A skipped message is never shown revealing: its reveal is not prepared.
  if (reveal && (w.givenTime != 0 || TextSpeed() != 0) && !AdvVmSkipping(s))
    AdvRevealPrepare(AdvTextSprite(w.textGraphic), gReveal);
}

void AdvTextAppendMessage(AdvContext* ctx, uint32_t nameId, uint32_t textId) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  DrawName(ctx, nameId);
  const uint32_t keep[2] = {w.colour[0], w.colour[1]};
  std::vector<char> more(kAdvTextBytes);
  ReadBody(ctx, textId, more.data(), more.size());
  // Credits the time the earlier text took, so the reveal resumes after it and does not replay it.
  // A length of 480 at size 24 and speed 50 gives 1000 ms. It must be computed before revealLength
  // grows by the new part.
  w.elapsedOffset = AdvTextRevealWaitLength(w.revealLength, w.fontSize, TextSpeed());
  w.revealLength +=
      DrawInto(s, AdvTextSprite(w.textGraphic), more.data(), &w.endX, &w.endY, w.boxWidth, w.boxHeight, w.rubyHeight, true);
  w.colour[0] = keep[0];
  w.colour[1] = keep[1];
  if (AdvVmSkipping(s))
    gReveal.prepared = 0;  // skipped: the whole text stays as drawn
  else
    AdvRevealPrepare(AdvTextSprite(w.textGraphic), gReveal);
  const size_t used = strnlen(w.text, sizeof w.text);
  // Keeps the joined text inside w.text, which must already hold its NUL. With 4000 bytes used and
  // 200 to add, 95 are copied and the NUL lands in the last byte, 4095.
  const size_t add = std::min(strnlen(more.data(), more.size()), sizeof w.text - 1 - used);
  std::memcpy(w.text + used, more.data(), add);
  w.text[used + add] = 0;
}

void AdvTextDrawLoaded(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  if (w.name[0]) {
    int32_t ex = 0, ey = 0;
    DrawInto(s, AdvTextSprite(w.nameGraphic), w.name, &ex, &ey, 1024, 64, 0, false);
    w.messageFlags |= 1;
  }
  if (w.text[0]) {
    const uint32_t keep[2] = {w.colour[0], w.colour[1]};
    if (gSettings.readColouring) {
      w.colour[0] = gSettings.readColour;
      w.colour[1] = gSettings.readEdge;
    }
    w.endX = w.endY = 0;
    // Unprepared, the reveal leaves the text as drawn, which shows a loaded message whole at once.
    gReveal.prepared = 0;
    w.revealLength = DrawInto(s, AdvTextSprite(w.textGraphic), w.text, &w.endX, &w.endY, w.boxWidth, w.boxHeight, w.rubyHeight, true);
    w.colour[0] = keep[0];
    w.colour[1] = keep[1];
    // Must follow the drawing, since the icon is placed after the text's end.
    AdvTextPlaceIcon(ctx);
  }
  if (w.voice[0]) w.messageFlags |= 2;
  // The restored colours served the draws above; the next message starts from the base colours, in
  // the record and in the platform font alike.
  w.colour[0] = w.baseColour[0];
  w.colour[1] = w.baseColour[1];
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
}

void AdvTextTakeFontColors(AdvContext*) {
  AdvTextWindowState& w = gWindow;
  gKiv.KivFontGetColor(&w.baseColour[0], &w.baseColour[1]);
  w.colour[0] = w.baseColour[0];
  w.colour[1] = w.baseColour[1];
}

int AdvTextRevealStep(AdvContext* ctx, uint32_t force) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  // A click latched by the script machine completes the reveal even when the caller passed a force
  // of 0.
  if (AdvVmGetRunContext() == ADV_RUN_MAIN && s->latch.armed && (s->latch.latched & ADV_SKIP_CLICK)) force = 1;
  int32_t t;
  int done;
  if (force == 0 && (w.givenTime != 0 || TextSpeed() != 0)) {
    // Unsigned arithmetic keeps the difference right when the clock wraps. With the clock at 5000,
    // a start of 4800 and an offset of 1000 for earlier text, 1200 ms have elapsed.
    const uint32_t elapsed = AdvNow(s) + uint32_t(w.elapsedOffset) - ctx->textWindow.waitStart;
    // A negative length is finished at once. Otherwise the time must be passed, not just reached:
    // with a length of 1000, 1000 ms is not done and 1001 is.
    done = w.waitLength < 0 || uint32_t(w.waitLength) < elapsed ? 1 : 0;
    t = AdvRevealProgress(w.revealLength, elapsed, w.waitLength);
  } else {
    // The soft edge spans 64 keys, so going 64 past the length brings the last pixels to their
    // full alpha.
    t = w.revealLength + 64;
    done = 1;
  }
  AdvRevealApply(AdvTextSprite(w.textGraphic), gReveal, t);
  AdvVoiceHookEnd(ctx);
  return done;
}

void AdvTextBeginWait(AdvContext* ctx) {
  AdvHookNote("AdvTextBeginWait");
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  AdvTextIconShow(ctx, AdvSkipAny(s, ADV_SKIP_CLICK));
  // Replaces the phase in the low half of the mode word with the click wait and keeps the flags in
  // the high half.
  s->window.mode = int32_t((uint32_t(s->window.mode) & 0xFFFF0000u) | 0x2u);
  ctx->textWindow.autoOnce = 0;
  // waitLength and waitStart timed the reveal until now; from here they time the auto advance, so
  // both must be set together.
  w.waitLength = AdvTextAutoWaitLength(w.revealLength, w.fontSize, AdvTextLayoutOf().charSpace, AutoSpeed());
  ctx->textWindow.waitStart = AdvNow(s);
}

namespace {

// Stops voices 0-7 and resumes the background voices paused for a speaker.
void StopVoices(AdvContext* ctx) {
  AdvVoiceHookEnd(ctx);
  AdvVoiceRelease(ctx, -1);
}

}  // namespace

void AdvTextVoice(AdvContext* ctx, uint32_t voiceId) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = gWindow;
  // Both copies of the voice name are cleared first, so a message without a voice does not keep
  // the previous one's.
  std::memset(w.voice, 0, sizeof w.voice);
  std::memset(ctx->textWindow.voice, 0, sizeof ctx->textWindow.voice);
  bool voiced = false;
  char name[33] = {};
  if (voiceId != 0x0FFFFFFF) {
    AdvGetArgFileName(s, name, voiceId, 1);
    // A voice of the optional voice set while that set is not installed counts as none.
    if (name[0] && !advsound::OptionalSetAbsent(ctx->sound, name)) {
      // With the speaker's volume at 0 the name is still recorded below, but nothing is started
      // and voices already playing are left alone.
      if (AdvVoiceNameVolumeLookup(&ctx->sound, name) > 0) {
        StopVoices(ctx);
        voiced = AdvVoiceStart(ctx, 0, name, 0, 0, 1) != 0;
      } else {
        voiced = true;  // recorded, not played
      }
    }
  }
  // A voice that failed to start ends here too, like no voice at all, so its name is not recorded
  // and flag 2 is not set.
  if (!voiced) {
    if (ctx->sound.voiceCut) StopVoices(ctx);
    return;
  }
  std::memcpy(w.voice, name, sizeof w.voice);
  // The buffer is 33 bytes and the field 32, so a name keeps at most 31 characters and its NUL.
  w.voice[sizeof w.voice - 1] = 0;
  std::memcpy(ctx->textWindow.voice, w.voice, sizeof w.voice);
  AdvVoiceHookStart(ctx);
  ADV_TRACE(s, "text : voice %s", w.voice);
  w.messageFlags |= 2;
}

void AdvTextEndWait(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  // Reads the mode word before it is cleared below. With flag 0x20000 or 0x80000 set, the voice
  // plays on after the wait ends, even when voice cut is on.
  if (!(uint32_t(s->window.mode) & 0xA0000u) && ctx->sound.voiceCut) StopVoices(ctx);
  AdvTextIconHide(ctx);
  AdvVoiceHookEnd(ctx);
  s->window.mode = 0;
}

int AdvTextVoicePlaying(AdvContext* ctx) {
  return AdvVoiceIsPlaying(&ctx->sound) && !AdvVoiceIsAudible(&ctx->sound) ? 1 : 0;
}

int AdvTextAutoDue(AdvContext* ctx, uint32_t input) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t elapsed = AdvNow(s) - ctx->textWindow.waitStart;
  // A negative length is taken as 0; cast directly to unsigned, it would become a huge time that
  // is practically never reached.
  const bool due = elapsed >= uint32_t(std::max(gWindow.waitLength, 0));
  // With no voice playing, elapsed time alone is enough. Before that the input is passed through
  // unchanged, so a click or skip still ends the wait for callers that test for nonzero.
  if (!AdvVoiceIsPlaying(&ctx->sound)) return due ? 1 : int(input);
  if (due && AdvTextVoicePlaying(ctx)) return 1;
  if (AdvVmGetRunContext() == ADV_RUN_MAIN && s->latch.armed && (input & ADV_SKIP_CLICK)) return 1;
  return int(input);
}

namespace {

int EndMessage(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  // Clears the time limit, the wait and the latched click together, so that none of them can end
  // the next message early.
  s->window.waitLimit = 0;
  s->window.waitStart = 0;
  AdvTextEndWait(ctx);
  s->latch.armed = 0;
  s->latch.latched = 0;
  AdvScriptPointPop(s);
  AdvActionClearReserve(ctx);
  AdvTipsCallEnd(ctx);
  ADV_TRACE(s, "*action_clear_reserve()");
  return 1;
}

int WaitStep(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t mode = uint32_t(s->window.mode);
  if (mode == 0 || !ctx->textWindow.visible) return 0;
  uint32_t in = AdvSkipIs(s);
  // A click on a button belongs to the buttons, whether or not their poll took it this frame.
  if ((in & ADV_SKIP_CLICK) && AdvButtonClickOverGroup(ctx)) in &= ~uint32_t(ADV_SKIP_CLICK);
  AdvVoiceHookEnd(ctx);
  AdvSystemData* sys = System();
  // Skip mode may not pass an unread text unless skipping unread is enabled; a held ADV_SKIP_CTRL
  // lifts this limit.
  if ((in & ADV_SKIP_MODE) && !(in & ADV_SKIP_CTRL) && (!sys || sys->skipUnread == 0) && !ctx->textWindow.alreadyRead) in &= ~uint32_t(ADV_SKIP_MODE);
  if (ctx->textWindow.autoOnce) in |= 0x2u;
  if (mode & 0x10u) {
    if (!(mode & 0xA0000u)) AdvTipsCallBegin(ctx);
    return EndMessage(ctx);
  }
  if (mode & 0x1u) {
    uint32_t force = in;
    // Flag 0x40000 completes the reveal on this step. Flag 0x20000 makes it ignore the input
    // passed in, though a latched click can still force it inside AdvTextRevealStep.
    if (mode & 0x40000u) force |= 1;
    else if (mode & 0x20000u) force = 0;
    if (AdvTextRevealStep(ctx, force)) {
      if (mode & 0x8u) return EndMessage(ctx);
      if (mode & 0x20000u) {
        AdvTextEndWait(ctx);
        // The completion flags are set only when the reveal ended without a click in this step's
        // input.
        if (!(in & ADV_SKIP_CLICK)) {
          gSettings.wTextCompleted = 1;
          s->window.reveal[0] = s->window.reveal[1] = 1;
        }
      } else if (mode & 0x80000u) {
        AdvTextEndWait(ctx);
        AdvScriptPointPop(s);
      } else {
        AdvTextBeginWait(ctx);
        // With clickAdvance on, the click that completed the reveal also ends the message;
        // otherwise a second click is needed.
        if (gSettings.clickAdvance && (in & ADV_SKIP_CLICK)) {
          AdvTipsCallBegin(ctx);
          return EndMessage(ctx);
        }
      }
    }
    // Reads the live mode word, not the copy from the top: AdvTextEndWait has zeroed it if the
    // reveal finished, so this returns 0 only while a 0x20000 reveal is still running.
    if (uint32_t(s->window.mode) & 0x20000u) return 0;
    AdvTipsCallBegin(ctx);
    return 1;
  }
  if (mode & 0x4u) {
    AdvTipsCallBegin(ctx);
    uint32_t r = s->skip.autoMode ? uint32_t(AdvTextAutoDue(ctx, in)) : in;
    if (r) return EndMessage(ctx);
    // Without input, this phase must outlast the auto wait length even when auto mode is off, and
    // then the script's own waitLimit if one is set.
    if (AdvTextAutoDue(ctx, in) == 0) return 0;
    if (s->window.waitLimit != 0) {
      uint32_t elapsed = in ? uint32_t(s->window.waitLimit) : AdvNow(s) - s->window.waitStart;
      if (elapsed < uint32_t(s->window.waitLimit)) return 0;
    }
    return EndMessage(ctx);
  }
  if (mode & 0x2u) {
    AdvTipsCallBegin(ctx);
    // Auto mode turns elapsed time into input, so the one test below serves clicks, skips and auto
    // advance. With auto mode off, this wait has no time limit.
    if (s->skip.autoMode) in = uint32_t(AdvTextAutoDue(ctx, in));
    if (in == 0) return 0;
    return EndMessage(ctx);
  }
  return 0;
}

}  // namespace

void AdvTextWaitStep(AdvContext* ctx) {
  AdvHookNote("AdvTextWaitStep");
  WaitStep(ctx);
}
