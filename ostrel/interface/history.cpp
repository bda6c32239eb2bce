// The backlog ring, its Shift-JIS cut, the page (measure, build, hover and replay, close), the
// page buttons and the backlog block of the save state.
#include "ostrel/interface/history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "ostrel/sound/sound.h"

namespace {

// Messages enter a ring of fixed-size byte entries, index 0 newest, and come back out as a page of
// sprites. AdvHistoryAdd builds entry 0 step by step; kind New must come first, because it shifts
// the ring, and a Close kind last, because it raises the count. AdvHistoryOpen measures the
// entries for the scroll limit and hands over to AdvHistoryBuildPage, which fills per-line tables
// of sprites, buttons and voices. AdvHistoryUpdate works from those tables rather than the ring,
// and AdvHistoryClose empties them. All of this state sits in ctx->history, so the steps share it
// without passing it on.
constexpr int kLines = kAdvBacklogEntries;
constexpr uint32_t kHighlightColour = 0xFF4E4E4E;

// Little-endian, built from unsigned bytes so that the top shift is well defined and p needs no
// alignment. FF FF FF FF reads back as -1, the id of an entry without a snapshot.
int32_t GetS32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PutS32(uint8_t* p, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int k = 0; k < 4; k++) p[k] = uint8_t(u >> (8 * k));
}

// Bytes 0xA1-0xDF (half-width katakana) and 0xF0 upward are not leads here and pass as single
// characters.
bool CutLead(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool CutTrail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Copies at most limit bytes of str into a zeroed field, then the Shift-JIS cut.
void Store(uint8_t* field, size_t size, const char* str, size_t limit) {
  // The whole field is cleared first, so nothing of a longer earlier string remains behind the new
  // one. Callers pass size - 1 as the limit, which keeps the last byte NUL.
  std::memset(field, 0, size);
  const size_t n = strnlen(str, limit);
  std::memcpy(field, str, n);
  // A name of 32 double-byte characters is 64 bytes; 63 are copied, the lone lead byte at index 62
  // becomes NUL and 31 whole characters remain.
  AdvSjisCut(reinterpret_cast<char*>(field), n);
}

// Smallest power of two not below v, held between 1 and 16,384: 632 gives 1,024, zero or a
// negative value gives 1.
int32_t Pow2(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}

int32_t Base(AdvContext* ctx) { return ctx->engine.layerPriorityBase; }

// Takes the pointer by reference and nulls it, so the line table forgets the sprite too and a
// later ClearLines does not release it twice.
void Release(KivSprite*& sprite) {
  if (sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sprite);
  sprite = nullptr;
}

void Show(KivSprite* sprite) {
  if (sprite) gKiv.KivSpriteViewCtrl(sprite, 1);
}

// Lays text out with the message window's layout into a sw x sh surface (from its top left);
// returns the height it uses.
int32_t DrawLayout(AdvScript* s, uint32_t* px, int32_t sw, int32_t sh, const char* text, int32_t boxWidth,
                   int32_t boxHeight, int32_t rubyHeight, uint32_t colour, uint32_t edge) {
  const AdvTextWindowState& w = AdvTextWindowOf();
  AdvTextDrawArgs a;
  a.pixels = px;
  a.surfaceWidth = sw;
  a.surfaceHeight = sh;
  a.boxWidth = boxWidth;
  a.boxHeight = boxHeight;
  // The same fallback of 24 is used wherever the page computes a width, so surface and rectangle
  // sizes agree when no font size is set.
  a.fontSize = w.fontSize > 0 ? w.fontSize : 24;
  a.rubyHeight = rubyHeight;
  a.colour = colour;
  a.edge = edge;
  int32_t used = 0;
  a.usedHeight = &used;
  a.tips = false;
  AdvTextDrawPixels(s, text, a);
  return used;
}

// Gives the sprite the rectangle of text laid out over `used` rows; returns its bottom.
int32_t SetDrawnRect(KivSprite* sprite, int32_t boxWidth, int32_t used) {
  const AdvTextWindowState& w = AdvTextWindowOf();
  const AdvTextLayoutSettings& L = AdvTextLayoutOf();
  KivRect r{0, 0, boxWidth + L.widthOffset + (w.fontSize > 0 ? w.fontSize : 24), used + L.heightOffset};
  gKiv.KivSpriteSetRect(sprite, &r);
  // The rectangle is read back, so the height the callers stack by is the one the sprite really
  // holds.
  KivRect got{};
  gKiv.KivSpriteGetRect(sprite, &got);
  return got.bottom;
}

// Draws text with the message window's layout into the sprite (from its top left) and gives the
// sprite the drawn rectangle; returns its bottom.
int32_t DrawText(AdvScript* s, KivSprite* sprite, const char* text, int32_t boxWidth, int32_t boxHeight,
                 int32_t rubyHeight, uint32_t colour, uint32_t edge) {
  // A missing sprite, like a failed lock below, counts as height 0, so measuring goes on without
  // it.
  if (!sprite) return 0;
  int32_t sw = 0, sh = 0;
  uint32_t* px = gKiv.KivSpriteLock(sprite, &sw, &sh);
  if (!px) return 0;
  const int32_t used = DrawLayout(s, px, sw, sh, text, boxWidth, boxHeight, rubyHeight, colour, edge);
  gKiv.KivSpriteUnlock(sprite);
  return SetDrawnRect(sprite, boxWidth, used);
}

// An entry's text or name: laid out in `scratch` (width x height, all zero, left so again), then
// a sprite only as tall as the rows its rectangle shows (the rows below are never drawn) takes
// those rows. The page shows the same pixels as from a sprite of the whole surface.
int32_t DrawEntryText(AdvScript* s, KivRenderList* list, int32_t priority, KivSprite*& sprite,
                      std::vector<uint32_t>& scratch, int32_t width, int32_t height, const char* text,
                      int32_t boxWidth, int32_t boxHeight, int32_t rubyHeight, uint32_t colour, uint32_t edge) {
  // Allocated on the first entry and reused for the rest of the page. The size is fixed by that
  // first call, so each scratch must serve one width and height only; text and names therefore
  // have their own.
  if (scratch.empty()) scratch.assign(size_t(width) * size_t(height), 0u);
  const int32_t used = DrawLayout(s, scratch.data(), width, height, text, boxWidth, boxHeight, rubyHeight, colour, edge);
  // With 60 rows used and an offset of 4 the sprite gets 64 rows. The lower bound of 1 keeps an
  // empty text from asking for a sprite without rows.
  const int32_t rows = std::clamp(used + AdvTextLayoutOf().heightOffset, 1, height);
  sprite = gKiv.KivSpriteCreate(list, width, rows, priority);
  int32_t bottom = 0;
  int32_t sw = 0, sh = 0;
  uint32_t* px = sprite ? gKiv.KivSpriteLock(sprite, &sw, &sh) : nullptr;
  if (px) {
    // One block copy is right only when both surfaces have the same row length; the row count is
    // limited by the sprite's surface as well as by the rows asked for.
    if (sw == width)
      std::memcpy(px, scratch.data(), size_t(width) * size_t(std::min(sh, rows)) * sizeof(uint32_t));
    gKiv.KivSpriteUnlock(sprite);
    bottom = SetDrawnRect(sprite, boxWidth, used);
  }
  // Done even when no sprite could be made, since the next entry is laid out in the same buffer
  // and would otherwise carry this one's pixels.
  std::fill(scratch.begin(), scratch.end(), 0u);
  return bottom;
}

// A null sprite is accepted, so the page can place an icon or name that was never created.
// Coordinates stay 64-bit until this conversion.
void SetPos(KivSprite* sprite, int64_t x, int64_t y) {
  if (sprite) gKiv.KivSpriteSetPos(sprite, float(x), float(y), 0.0f);
}

// Makes a page button (kind 0 face, 1 jump) in slot `line` of the group, as btn_set makes one
// but without the display queue. The sprite goes into the line's table.
void CreateButton(AdvContext* ctx, int32_t group, int line, const char* picture, int64_t x, int64_t y,
                  int32_t clickLabel, int32_t hoverLabel, int kind) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvHistory& h = ctx->history;
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp || !grp->initialised) {
    AdvLogError(s, "history button group error : %d", group);
    return;
  }
  // The slot number is the line number, so a picture left in that slot has to go before the new
  // one is made.
  AdvButtonRemovePicture(ctx, group, line);
  char name[32] = {};
  std::memcpy(name, picture, strnlen(picture, sizeof name));
  AdvGraphicPreset preset{};
  AdvGraphic* gr = AdvButtonPictureCreate(ctx, group, line, name, &preset);
  if (!gr) return;
  KivSprite* sp = gr->hSprite;
  (kind == 0 ? h.faceButtons : h.jumpButtons)[line] = sp;
  gKiv.KivButtonEntryEx(grp->handle, sp, 1);
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sp, &info);
  // The page position goes into the info before the button's base is taken from it, so the base
  // starts from the line's place.
  info.posX = float(x);
  info.posY = float(y);
  AdvButtonBaseFromSprite(gr, info, preset);
  AdvGraphicApplyPreset(gr, &preset, 0xFFFFFFFFu);
  AdvButton& e = grp->buttons[line];
  e.graphic = gr;
  // Label 0 means no label. A lookup that does not give a positive offset is stored as 0 as well,
  // so both cases look the same to the button.
  const int64_t click = clickLabel ? AdvLabelOffset(s, uint32_t(clickLabel)) : 0;
  const int64_t hover = hoverLabel ? AdvLabelOffset(s, uint32_t(hoverLabel)) : 0;
  e.clickLabel = click > 0 ? uint32_t(click) : 0;
  e.hoverLabel = hover > 0 ? uint32_t(hover) : 0;
  e.leaveLabel = 0;
  e.link = 0;
  AdvGraphicApply(gr);
  gKiv.KivSpriteViewCtrl(sp, 1);
  if (gr->dwAnimeNo) AdvAnimStart(gr->dwAnimeNo);
  // Set last, so the sprite ends at the page's coordinates whatever applying the preset or
  // starting the animation did to its position.
  SetPos(sp, x, y);
}

// Deletes the page buttons of one line.
void DeleteLineButtons(AdvContext* ctx, int line) {
  // A non-null table entry tells that this line has a button; the deletion itself goes through the
  // group's slot of the same number. The tables are then nulled because the sprites belonged to
  // those buttons.
  AdvHistory& h = ctx->history;
  if (h.faceButtons[line]) AdvHistoryDeleteButtons(ctx, h.faceGroup, line);
  if (h.jumpButtons[line]) AdvHistoryDeleteButtons(ctx, h.jumpGroup, line);
  h.faceButtons[line] = nullptr;
  h.jumpButtons[line] = nullptr;
}

// Releases every line's sprites and buttons and zeroes the line tables.
void ClearLines(AdvContext* ctx) {
  AdvHistory& h = ctx->history;
  KivRenderList* list = gKiv.KivRenderGetActive();
  gKiv.KivSpriteReleaseArray(list, h.nameSprites, kLines);
  gKiv.KivSpriteReleaseArray(list, h.textSprites, kLines);
  gKiv.KivSpriteReleaseArray(list, h.iconSprites, kLines);
  gKiv.KivSpriteReleaseArray(list, h.separators, kLines);
  for (int line = kLines - 1; line >= 0; line--) DeleteLineButtons(ctx, line);
  // The tables must be zeroed after the release, or the next call would release the same sprites
  // again. linesOnPage is left to the callers.
  std::memset(h.nameSprites, 0, sizeof h.nameSprites);
  std::memset(h.textSprites, 0, sizeof h.textSprites);
  std::memset(h.iconSprites, 0, sizeof h.iconSprites);
  std::memset(h.separators, 0, sizeof h.separators);
  std::memset(h.lineVoice, 0, sizeof h.lineVoice);
}

// The second character is read only when the first matched, so an empty voice is never read past
// its NUL.
bool StartsWithVo(const char* v) { return (v[0] == 'V' || v[0] == 'v') && (v[1] == 'O' || v[1] == 'o'); }

}  // namespace

// Walks from the start, because a byte such as 0x82 can be a lead or a trail and only the pairs
// before it tell which. Bytes 82 A0 82 with length 3 get a NUL at index 2. A string with no broken
// pair is not written to, so its terminator must come from the caller.
void AdvSjisCut(char* str, size_t length) {
  bool inPair = false;
  size_t leadAt = 0;
  for (size_t i = 0; i < length; i++) {
    const uint8_t c = uint8_t(str[i]);
    if (c == 0) break;
    if (!inPair) {
      if (CutLead(c)) {
        inPair = true;
        leadAt = i;
      }
    } else if (CutTrail(c)) {
      inPair = false;
    } else {
      // A bad trail byte in the middle also ends the string at its lead, dropping everything
      // behind it.
      str[leadAt] = 0;
      return;
    }
  }
  if (inPair) str[leadAt] = 0;
}

void AdvHistoryAdd(AdvContext* ctx, const char* str, int kind) {
  AdvHistory& h = ctx->history;
  if (h.recordingOff) return;
  AdvScript* s = AdvScriptOf(ctx);
  // Points at slot 0, not at a message: after the New step moves the ring, the same pointer
  // addresses the fresh entry.
  uint8_t* e = h.entries[0];
  switch (kind) {
    case kAdvHistoryName:
      if (!str) {
        // The mark is a NUL followed by 0x81. A stored empty string leaves both bytes zero, so the
        // two can be told apart although both read as "".
        std::memset(e + kAdvHistoryNameAt, 0, kAdvHistoryNameBytes);
        e[kAdvHistoryNameAt + 1] = 0x81;
      } else {
        Store(e + kAdvHistoryNameAt, kAdvHistoryNameBytes, str, kAdvHistoryNameBytes - 1);
      }
      break;
    case kAdvHistoryText:
      if (str) Store(e + kAdvHistoryTextAt, kAdvHistoryTextBytes, str, kAdvHistoryTextBytes - 1);
      break;
    case kAdvHistoryVoice:
      if (str) Store(e + kAdvHistoryVoiceAt, kAdvHistoryVoiceBytes, str, kAdvHistoryVoiceBytes - 1);
      break;
    case kAdvHistoryNew:
      // Moves 127 entries (62,484 bytes) one slot towards the old end; source and destination
      // overlap, hence memmove.
      std::memmove(h.entries[1], h.entries[0], sizeof h.entries - sizeof h.entries[0]);
      // Without this, a message that has no voice would keep the voice of the one before it.
      std::memset(h.entries[0], 0, sizeof h.entries[0]);
      // The flag is fixed when the entry is made, so changing the setting later affects new
      // messages only.
      PutS32(e + kAdvHistoryFaceAt, h.faceFlagNew);
      break;
    case kAdvHistoryClose:
    case kAdvHistoryCloseResume: {
      const bool resume = kind == kAdvHistoryCloseResume;
      PutS32(e + kAdvHistoryPcAt, resume ? ctx->save.resumePc : int32_t(s->lastPc));
      // -1 keeps the page from offering a jump for this entry.
      PutS32(e + kAdvHistoryIdAt, (resume || h.snapshotSwitch) ? s->system[509] : -1);
      // Counted here and not at New, so an entry still being filled is not in the count. At 128
      // the count stays put while the ring goes on shifting.
      h.count = std::min(h.count + 1, kAdvBacklogEntries);
      break;
    }
    default:
      break;
  }
}

void AdvHistoryRecordMessage(AdvContext* ctx, const char* name, const char* text, const char* voice) {
  if (ctx->history.recordingOff) return;
  AdvHistoryAdd(ctx, nullptr, kAdvHistoryNew);
  // An empty name is turned into null, since passing "" would store a named entry whose name is
  // empty.
  AdvHistoryAdd(ctx, name && name[0] ? name : nullptr, kAdvHistoryName);
  AdvHistoryAdd(ctx, text ? text : "", kAdvHistoryText);
  if (voice && voice[0]) AdvHistoryAdd(ctx, voice, kAdvHistoryVoice);
  AdvHistoryAdd(ctx, nullptr, kAdvHistoryClose);
}

bool AdvHistoryEntryGet(const AdvContext* ctx, int32_t index, AdvHistoryEntryView* out) {
  // Checked against the ring's capacity, not the count, so callers that want recorded messages
  // only must limit the index themselves. On false, out is left untouched.
  if (index < 0 || index >= kAdvBacklogEntries) return false;
  const uint8_t* e = ctx->history.entries[index];
  auto copy = [](char* dst, const uint8_t* src, size_t n) {
    // Each view string is one byte longer than its field, so a field with no NUL at all still gets
    // its terminator.
    const size_t len = strnlen(reinterpret_cast<const char*>(src), n);
    std::memcpy(dst, src, len);
    dst[len] = 0;
  };
  copy(out->name, e + kAdvHistoryNameAt, kAdvHistoryNameBytes);
  copy(out->text, e + kAdvHistoryTextAt, kAdvHistoryTextBytes);
  copy(out->voice, e + kAdvHistoryVoiceAt, kAdvHistoryVoiceBytes);
  // Tested on the raw bytes, because the copied name is empty in both cases. A zeroed entry
  // therefore counts as named.
  out->named = !(e[kAdvHistoryNameAt] == 0 && e[kAdvHistoryNameAt + 1] == 0x81);
  out->pc = GetS32(e + kAdvHistoryPcAt);
  out->snapshotId = GetS32(e + kAdvHistoryIdAt);
  out->faceFlag = GetS32(e + kAdvHistoryFaceAt);
  return true;
}

// "VO12_003" gives "IC12" and "voA1" gives "IC99". Clearing all eight bytes first supplies the
// terminator.
int AdvHistoryFaceButtonName(const char* voice, char out[8]) {
  std::memset(out, 0, 8);
  if (!StartsWithVo(voice)) return 0;
  out[0] = 'I';
  out[1] = 'C';
  if (voice[2] >= '0' && voice[2] <= '9') {
    out[2] = voice[2];
    out[3] = voice[3];
  } else {
    out[2] = out[3] = '9';
  }
  return 1;
}

void AdvHistoryDeleteButtons(AdvContext* ctx, int32_t group, int32_t button) {
  if (group < 0 || group >= kAdvButtonGroups) return;
  if (button == -1) {
    for (int b = 0; b < kAdvButtonsPerGroup; b++) AdvButtonDelete(ctx, group, b);
  } else {
    AdvButtonDelete(ctx, group, button);
  }
}

int AdvHistoryBuildPage(AdvContext* ctx, int32_t position) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvHistory& h = ctx->history;
  const AdvTextWindowState& w = AdvTextWindowOf();
  // Comes before the position check, so a refused position leaves an empty page and not the old
  // one.
  ClearLines(ctx);
  // A position equal to the count is accepted: the loop then places nothing and the result is 1,
  // which is also what an empty backlog gives at position 0.
  if (position < 0 || position > h.count) {
    h.linesOnPage = 0;
    return 0;
  }
  h.position = position;
  // Positions in 64 bits: the script's rectangle and offsets may be anything.
  const int64_t top = h.pageRect[1], bottom = h.pageRect[3];
  const int64_t x0 = AdvBoot().rubyEnabled ? h.pageRect[0] : 0;
  const int32_t fontSize = w.fontSize > 0 ? w.fontSize : 24;
  // The text sprite is as wide as the drawn rectangle (or the box with a hanging glyph), not the
  // next power of two: the pixels a page shows are the same and half as many are made per entry.
  const int32_t rectW = w.boxWidth + AdvTextLayoutOf().widthOffset + fontSize;
  // A box of 600 with font 24 and no width offset gives max(632, 624) = 632, below the cap of
  // 1,024. A large width offset is cut at that cap.
  const int32_t textW = std::clamp(std::max(w.boxWidth + fontSize + 8, rectW), 1, Pow2(w.boxWidth + fontSize + 8));
  const int32_t textH = Pow2(w.boxHeight + 4);
  const bool skipping = AdvVmSkipping(s) != 0;
  const int32_t screenW = AdvBoot().screenWidth, screenH = AdvBoot().screenHeight;
  KivRenderList* list = gKiv.KivRenderGetActive();
  // Starts at the bottom edge and only moves up, so the newest entry of the page lies lowest.
  int64_t y = bottom;
  int line = 0;
  AdvHistoryEntryView ev;
  std::vector<uint32_t> textScratch, nameScratch;
  while (line < kLines && position + line < h.count) {
    AdvHistoryEntryGet(ctx, position + line, &ev);
    // The speaker's colours are set as the font's for this entry only; the saved pair is put back
    // further down, before the next entry reads it.
    uint32_t saved[2] = {0xFFFFFFFFu, 0xFF000000u};
    gKiv.KivFontGetColor(&saved[0], &saved[1]);
    uint32_t colour = saved[0], edge = saved[1];
    AdvTextSpeakerColour(ev.name, &colour, &edge);
    gKiv.KivFontSetColor(colour, edge);
    std::memcpy(h.lineVoice[line], ev.voice, sizeof h.lineVoice[line]);
    h.lineVoice[line][sizeof h.lineVoice[line] - 1] = 0;
    // References into the line tables, so creating or releasing through them keeps the tables
    // right for ClearLines.
    KivSprite*& text = h.textSprites[line];
    KivSprite*& name = h.nameSprites[line];
    KivSprite*& icon = h.iconSprites[line];
    KivSprite*& sep = h.separators[line];
    // y becomes the top of this text: from 700, a text 60 high leaves 640.
    y -= DrawEntryText(s, list, Base(ctx) + 4867, text, textScratch, textW, textH, ev.text, w.boxWidth,
                       w.boxHeight, w.rubyHeight, colour, edge);
    // A name-less entry keeps a blank name sprite of the whole box, as pages always had.
    const int32_t nameH = ev.named ? DrawEntryText(s, list, Base(ctx) + 4867, name, nameScratch, 1024, 64, ev.name,
                                                   1024, 64, 0, colour, edge)
                                   : 0;
    if (!ev.named) name = gKiv.KivSpriteCreate(list, 1024, 64, Base(ctx) + 4867);
    if (ev.named) {
      if (ev.voice[0] && h.iconOn) {
        icon = AdvSpriteCreateFromNameOnWorker(h.iconPicture, screenW, screenH, Base(ctx) + 4871, skipping);
        char face[8];
        // Made before y moves up by the name's height, so the face offset counts from the top of
        // the text, while the jump offset counts from the top of the whole entry.
        if (h.faceOn && ev.faceFlag && AdvHistoryFaceButtonName(ev.voice, face))
          CreateButton(ctx, h.faceGroup, line, face, h.facePos[0] + x0, h.facePos[1] + y, h.faceClickLabel, 0, 0);
      }
      // From here y is the top of the name, and the text offset of a named entry is measured from
      // there too. A nameless entry puts its text straight at y.
      y -= nameH;
      SetPos(name, h.namePos[0] + x0, h.namePos[1] + y);
      SetPos(text, h.textPos[0] + x0, h.textPos[1] + y);
      SetPos(icon, h.iconPos[0] + x0, h.iconPos[1] + y);
    } else {
      SetPos(text, h.textPos[0] + x0, y);
    }
    gKiv.KivFontSetColor(saved[0], saved[1]);
    // Only an entry whose snapshot is still there jumps: one that the folder's clean-up has
    // removed (an entry of a back-log that a jump or a load brought back) shows no jump.
    if (h.snapshotSwitch && h.jumpPicture[0] && ev.snapshotId != -1 && AdvHistorySnapshotExists(ev.snapshotId))
      CreateButton(ctx, h.jumpGroup, line, h.jumpPicture, h.jumpPos[0] + x0, h.jumpPos[1] + y, h.jumpClickLabel,
                   h.jumpHoverLabel, 1);
    if (h.separatorOn) {
      sep = AdvSpriteCreateFromNameOnWorker(h.separatorPicture, screenW, screenH, Base(ctx) + 4871, skipping);
      if (sep) {
        // The separator's own height is needed for its place, so it is created first. One that
        // would begin above the page is released alone; its entry may still fit.
        const int64_t ys = y - (int64_t(h.lineGap) - gKiv.KivSpriteGetHeight(sep)) / 2;
        if (ys < top) Release(sep);
        else SetPos(sep, h.separatorPos[0] + x0, h.separatorPos[1] + ys);
      }
    }
    // The height is known only after drawing, so an entry that sticks out at the top is built and
    // then undone completely. Pages never show part of an entry, and one taller than the page
    // gives no lines.
    if (y < top) {
      Release(sep);
      Release(name);
      Release(text);
      Release(icon);
      DeleteLineButtons(ctx, line);
      // The voice was copied before the fit was known; clearing it keeps a dropped line from
      // holding one.
      h.lineVoice[line][0] = 0;
      break;
    }
    Show(sep);
    Show(text);
    Show(name);
    Show(icon);
    if (h.faceOn && h.faceButtons[line]) Show(h.faceButtons[line]);
    if (h.snapshotSwitch && h.jumpButtons[line]) Show(h.jumpButtons[line]);
    // The gap separates this entry from the older one above: an entry top of 610 and a gap of 10
    // make 600 the next bottom edge.
    y -= h.lineGap;
    line++;
  }
  h.linesOnPage = line;
  return 1;
}

void AdvHistoryOpen(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvHistory& h = ctx->history;
  const AdvTextWindowState& w = AdvTextWindowOf();
  // Needed before the highlight pointer is overwritten below, since closing is what releases the
  // old bar.
  if (h.pageOpen) AdvHistoryClose(ctx);
  h.pageOpen = 1;
  std::memset(h.lineVoice, 0, sizeof h.lineVoice);
  std::memset(h.nameSprites, 0, sizeof h.nameSprites);
  std::memset(h.textSprites, 0, sizeof h.textSprites);
  uint32_t colour = 0xFFFFFFFFu, edge = 0xFF000000u;
  gKiv.KivFontGetColor(&colour, &edge);
  const int32_t fontSize = w.fontSize > 0 ? w.fontSize : 24;
  // Serves first as the surface for measuring, then as the hover bar. Texts drawn over each other
  // do no harm, as only their heights are used and the surface is painted afterwards.
  h.highlight = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), Pow2(w.boxWidth + fontSize), Pow2(w.boxHeight),
                                     Base(ctx) + 4867);
  h.scrollMax = 0;
  int64_t y = h.pageRect[1];
  AdvHistoryEntryView ev;
  // Runs from the oldest entry to find the furthest useful scroll position. With 10 entries, if 9,
  // 8 and 7 fit and 6 reaches the bottom edge, scrollMax is 7, the position that shows exactly
  // those three. It stays 0 when everything fits.
  for (int32_t i = h.count - 1; i >= 0; i--) {
    AdvHistoryEntryGet(ctx, i, &ev);
    y += DrawText(s, h.highlight, ev.text, w.boxWidth, w.boxHeight, w.rubyHeight, colour, edge);
    if (ev.named) y += DrawText(s, h.highlight, ev.name, w.boxWidth, w.boxHeight, w.rubyHeight, colour, edge);
    if (y >= h.pageRect[3]) {
      h.scrollMax = i + 1;
      break;
    }
    y += h.lineGap;
  }
  int64_t height = (h.scrollMax ? h.pageRect[3] : y) - h.pageRect[1];
  // The loop adds a gap after the last entry too. Heights of 60 and 40 with a gap of 10 sum to
  // 120, and the page height is 110.
  if (h.scrollMax == 0) height -= h.lineGap;
  h.pageHeight = int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  h.linesOnPage = 0;
  h.position = 0;
  AdvHistoryBuildPage(ctx, 0);
  if (h.highlight) {
    KivRect none{0, 0, 0, 0};
    // The measuring left a text rectangle on the sprite; it is emptied and the bar hidden until
    // the mouse is over a line with a voice.
    gKiv.KivSpriteSetRect(h.highlight, &none);
    gKiv.KivSpritePaint(h.highlight, nullptr, kHighlightColour);
    gKiv.KivSpriteSetRenderMode(h.highlight, 2);
    gKiv.KivSpriteViewCtrl(h.highlight, 0);
  }
}

void AdvHistoryUpdate(AdvContext* ctx) {
  AdvHistory& h = ctx->history;
  if (!h.pageOpen) return;
  KivRect none{0, 0, 0, 0};
  // Hidden anew in every update and shown again only by a hovered line, so the bar goes away by
  // itself when the mouse leaves.
  if (h.highlight) {
    gKiv.KivSpriteViewCtrl(h.highlight, 0);
    gKiv.KivSpriteSetRect(h.highlight, &none);
  }
  KivSprite* front = gKiv.KivSpriteGetForeground(gKiv.KivInputGetMouseX(), gKiv.KivInputGetMouseY(), 0);
  for (int line = 0; line < h.linesOnPage && line < kLines; line++) {
    KivSprite* text = h.textSprites[line];
    KivSprite* name = h.nameSprites[line];
    // Every line returns to the normal colour before the hover test, so no line keeps the hover
    // colour from an earlier update.
    if (name) gKiv.KivSpriteSetColor(name, h.normalColour);
    if (text) gKiv.KivSpriteSetColor(text, h.normalColour);
    // Only the text sprite reacts, not the name, and only on lines with a voice; a sprite lying in
    // front of the text blocks the hover.
    if (!h.lineVoice[line][0] || !text || front != text) continue;
    if (name) gKiv.KivSpriteSetColor(name, h.hoverColour);
    gKiv.KivSpriteSetColor(text, h.hoverColour);
    if (h.highlight) {
      KivSpriteInfo info{};
      gKiv.KivSpriteGetInfo(text, &info);
      KivRect r{};
      // Taking the text's own position and rectangle makes the bar cover just the laid-out area,
      // whatever the entry's height.
      gKiv.KivSpriteGetRect(text, &r);
      gKiv.KivSpriteSetPos(h.highlight, info.posX, info.posY, 0.0f);
      gKiv.KivSpriteSetRect(h.highlight, &r);
      gKiv.KivSpriteViewCtrl(h.highlight, 1);
    }
    if (AdvButtonClickKeys(ctx) & 0x800000u) {
      char voice[33] = {};
      std::memcpy(voice, h.lineVoice[line], sizeof h.lineVoice[line]);
      AdvVoiceRelease(ctx, -1);
      AdvVoiceStart(ctx, 0, voice, 0x80, 0, 0);
    }
  }
}

// Also works with no page open, as the tables and the highlight are then null. Position and page
// settings are kept.
void AdvHistoryClose(AdvContext* ctx) {
  AdvHistory& h = ctx->history;
  h.pageOpen = 0;
  ClearLines(ctx);
  h.linesOnPage = 0;
  Release(h.highlight);
}

// Touches the ring only: an open page keeps its sprites and voices until it is rebuilt or closed.
void AdvHistoryReset(AdvContext* ctx) {
  std::memset(ctx->history.entries, 0, sizeof ctx->history.entries);
  ctx->history.count = 0;
  ctx->history.recordingOff = 0;
}

bool AdvHistoryBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  const AdvHistory& h = ctx->history;
  // The count goes before the raw ring, and AdvHistoryBlockRestore must read them in that order.
  w.s32(h.count);
  w.put(h.entries, sizeof h.entries);
  return w.ok();
}

bool AdvHistoryBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  if (!ctx) return false;
  const int32_t count = r.s32();
  // Everything is checked before the first write, so a refused block leaves the present backlog as
  // it was. The bound on the count matters because the page loops index entries by it without
  // testing the result: 128 passes, 129 is refused.
  if (!r.ok() || count < 0 || count > kAdvBacklogEntries || !r.fits(sizeof ctx->history.entries)) {
    AdvLogError(AdvScriptOf(ctx), "load error : backlog (count %d)", count);
    return false;
  }
  ctx->history.count = count;
  r.get(ctx->history.entries, sizeof ctx->history.entries);
  return r.ok();
}
