// Tips words in messages: "<dN>word</d>" marks a glossary word. The layout records each word's
// number, place and text in a table of 32 entries; while a message with such words reveals or
// waits, a "begin" subroutine runs once (scripts put buttons over the words), and at its end an
// "end" subroutine. The table and its switches are engine-wide (not saved).
#include <algorithm>
#include <cstring>
#include <memory>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/util.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"

namespace {

// Keeps the table of glossary words and runs the script subroutines tied to it. A layout pass goes
// through AdvTipsLayoutStart, then AdvTipsOpen, an optional AdvTipsBreak and AdvTipsClose for a
// word; the entry being filled is the one at count, and only the close advances count and arms the
// two subroutines. AdvTipsCallBegin and AdvTipsCallEnd act on those switches by redirecting the
// script's program counter. The commands read the table or change the switches, and callActive
// keeps the begin subroutine from being entered twice.
std::unique_ptr<AdvTipsBlock> gTips(new AdvTipsBlock{});

// The word being laid out: its start in the text and where its line broke (null: none).
const char* gWordStart = nullptr;
const char* gBreakAt = nullptr;
// Guards the break and close steps, which would otherwise write to an entry that no open tag has
// started.
bool gOpen = false;

// Copies [from, to) into a field, cut on a character boundary to fit.
void CopyPart(char* dst, const char* from, const char* to) {
  // The whole field is zeroed and at most kAdvTipsText - 1 bytes are copied, so the result is
  // terminated. Null or reversed bounds leave it empty.
  std::memset(dst, 0, kAdvTipsText);
  if (!from || !to || to <= from) return;
  size_t n = size_t(to - from);
  if (n > kAdvTipsText - 1) {
    // Walks from the start, because a trail byte cannot be told from a single-byte character by
    // itself. With room for 63 bytes and only two-byte characters, the cut falls at 62.
    size_t i = 0;
    while (i < n) {
      const size_t step = AdvSjisIsLead(uint8_t(from[i])) ? 2 : 1;
      if (i + step > kAdvTipsText - 1) break;
      i += step;
    }
    n = i;
  }
  std::memcpy(dst, from, n);
}

int32_t Spacing() { return AdvTextLayoutOf().charSpace; }

void ClearEntry(AdvTipsEntry& e) { std::memset(&e, 0, sizeof e); }

// Pushes a return entry and jumps to a label offset (the routine's `ret` comes back here).
void Call(AdvContext* ctx, uint32_t label) {
  AdvScript* s = AdvScriptOf(ctx);
  // The current pc must be pushed before it is overwritten, as it is the place where the script
  // resumes.
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_CONTINUE);
  s->vm.pc = s->vm.labelOrigin + label;
}

// Gives 0 for a number that is not positive or has no usable offset. The call functions take 0 as
// "no subroutine".
uint32_t Label(AdvScript* s, int32_t n) {
  if (n <= 0) return 0;
  const int64_t off = AdvLabelOffset(s, uint32_t(n));
  return off > 0 ? uint32_t(off) : 0;
}

}  // namespace

AdvTipsBlock& AdvTipsOf() { return *gTips; }

void AdvTipsLayoutStart() {
  // Only the begin switch is dropped. Earlier entries, count and the end switch carry over from
  // one layout to the next.
  AdvTipsOf().beginArmed = 0;
  gOpen = false;
  gWordStart = gBreakAt = nullptr;
}

void AdvTipsOpen(const char* tag, const char* wordStart, int32_t x, int32_t y) {
  AdvTipsBlock& t = AdvTipsOf();
  // Entries 0 to 30 are filled in turn; the next word starts over at entry 0 and replaces the
  // oldest.
  if (t.count >= 31 || t.count < 0) t.count = 0;
  AdvTipsEntry& e = t.entries[t.count];
  // The number follows "<d": "<d12>" gives 12, while "<d>" has no digit there and gives -1.
  e.number = (tag[2] >= '0' && tag[2] <= '9') || tag[2] == '-' ? AdvParseInt(tag + 2, nullptr) : -1;
  e.startX = x;
  e.startY = y;
  e.wrapped = 0;
  if (t.colouring) gKiv.KivFontSetColor(t.colour, t.edge);
  e.fontType = gKiv.KivFontGetType();
  e.fontSize = gKiv.KivFontGetFontSize();
  e.fontEffect = gKiv.KivFontGetEffect();
  gWordStart = wordStart;
  gBreakAt = nullptr;
  gOpen = true;
}

void AdvTipsBreak(const char* at, int32_t x, int32_t y, int32_t advance, int32_t newY) {
  if (!gOpen) return;
  AdvTipsBlock& t = AdvTipsOf();
  AdvTipsEntry& e = t.entries[t.count];
  if (e.wrapped) return;  // only the first break of a word is described
  e.wrapped = 1;
  const int32_t sp = Spacing();
  // The start moves past the character spacing, except at the left edge: with a spacing of 2, 100
  // becomes 102 and 0 stays 0. A wrapped word is shifted here and an unwrapped one at its close,
  // so the shift happens once.
  if (e.startX > 0) e.startX += sp;
  e.endX = x + sp;
  e.endY = y + advance;
  gBreakAt = at;
  e.secondX = 0;
  e.secondY = newY;
}

void AdvTipsClose(const char* at, int32_t x, int32_t y, int32_t advance, int32_t size, uint32_t colour,
                  uint32_t edge) {
  if (!gOpen) return;
  AdvTipsBlock& t = AdvTipsOf();
  AdvTipsEntry& e = t.entries[t.count];
  const int32_t sp = Spacing();
  CopyPart(e.word, gWordStart, at);
  // Empties both parts first, since a reused entry may still hold those of an earlier word.
  CopyPart(e.first, nullptr, nullptr);
  CopyPart(e.second, nullptr, nullptr);
  // The end of the first line was set at the break, so a wrapped word only needs the end of its
  // second line. The second-line fields are not written for an unwrapped word and mean something
  // only when wrapped is set.
  if (e.wrapped) {
    e.secondEndX = x + sp;
    e.secondEndY = y + advance;
    CopyPart(e.first, gWordStart, gBreakAt);
    CopyPart(e.second, gBreakAt, at);
  } else {
    e.endY = y + advance;
    if (e.startX > 0) e.startX += sp;
    e.endX = x + sp;
  }
  e.endSize = size;
  e.endAdvance = advance;
  // The entry counts from here on. A word left unclosed is overwritten by the next open tag.
  t.count++;
  if (t.count >= kAdvTipsEntries) t.count = 1;
  t.beginArmed = t.endArmed = 1;
  // Puts back the colours handed in by the caller, undoing the change made at the open tag.
  if (t.colouring) gKiv.KivFontSetColor(colour, edge);
  gOpen = false;
  gWordStart = gBreakAt = nullptr;
}

void AdvTipsCallBegin(AdvContext* ctx) {
  AdvTipsBlock& t = *gTips;
  // callActive stays set until the end call or tips_pause clears it, so repeated calls during one
  // message enter the subroutine once.
  if (t.callActive || !t.beginArmed || t.beginLabel == 0) return;
  Call(ctx, t.beginLabel);
  t.callActive = 1;
}

void AdvTipsCallEnd(AdvContext* ctx) {
  AdvTipsBlock& t = *gTips;
  // Does not look at callActive, so the end subroutine can run even when no begin did.
  if (!t.endArmed || t.endLabel == 0) return;
  Call(ctx, t.endLabel);
  t.callActive = 0;
}

// ---- commands --------------------------------------------------------------------------------

int AdvCmd_tips_set_label(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t begin = args[0];
  const int32_t end = args[1];
  AdvTipsBlock& t = *gTips;
  t.beginLabel = Label(s, begin);
  t.endLabel = Label(s, end);
  for (AdvTipsEntry& e : t.entries) ClearEntry(e);
  return 1;
}

int AdvCmd_tips_get_count(AdvContext* ctx, const AdvArgs&) {
  const int32_t n = gTips->count;
  // The index of the last closed word rather than a total: three words give 2, and one word gives
  // 0, as an empty table does.
  return AdvResult(AdvScriptOf(ctx), n > 0 ? n - 1 : 0);
}

int AdvCmd_tips_get_str(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t entry = args[0];
  const uint32_t var = uint32_t(args[1]);
  const int32_t part = args[2];
  if (!args.Index(0, kAdvTipsEntries, "tips_get_str : entry %d")) {
    AdvSetResult(s, 0);
    return 0;
  }
  if (part < 0 || part > 2) {
    AdvLogError(s, SJIS("tips_get_str : [%d]バッファ指定ミス"), part);
    AdvSetResult(s, 0);
    return 0;
  }
  if (!args.IsStringVariable(1)) {
    AdvLogError(s, SJIS("tips_get_str : string型以外の型を指定しました。"));
    AdvSetResult(s, 0);
    return 0;
  }
  const AdvTipsEntry& e = gTips->entries[entry];
  // Parts 1 and 2 are the pieces before and after the line break, and both are empty for a word
  // that did not wrap.
  const char* text = part == 0 ? e.word : part == 1 ? e.first : e.second;
  // The mask drops the type bits of the argument and leaves the variable's index.
  AdvStoreString(s, var & 0x0FFFFFFFu, text, strnlen(text, kAdvTipsText));
  ADV_TRACE(s, "tips_get_str %.2047s", text);
  return AdvResult(s, e.number);
}

int AdvCmd_tips_get_param(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t entry = args[0];
  const int32_t param = args[1];
  if (!args.Index(0, kAdvTipsEntries, "tips_get_param : entry %d")) return AdvResult(s, 0);
  const AdvTipsEntry& e = gTips->entries[entry];
  const AdvTextWindowState& w = AdvTextWindowOf();
  const int effect = gKiv.KivFontGetEffect();
  // Depends on the font effect in force at the time of the query, not the one stored with the
  // word. Effect 3 turns a stored size of 24 into 28.
  const int32_t extra = effect == 0 ? 0 : (effect == 1 || effect == 2) ? 2 : effect == 3 ? 4 : 0;
  int32_t v = 0;
  switch (param) {
    case 0: v = e.number; break;
    case 1: v = e.startX; break;
    case 2: v = e.startY; break;
    case 3: v = e.endX; break;
    case 4: v = e.endY; break;
    case 5: v = e.secondX; break;
    case 6: v = e.secondY; break;
    case 7: v = e.secondEndX; break;
    case 8: v = e.secondEndY; break;
    case 9: v = e.wrapped ? 1 : 0; break;
    case 10: v = e.endSize + extra; break;
    case 11: v = e.endAdvance + extra; break;
    case 12: v = w.fontSize; break;
    case 13: v = w.textX; break;
    case 14: v = w.textY; break;
    case 15: v = w.nameX; break;
    case 16: v = w.nameY; break;
    case 17: v = w.rubyHeight; break;
    case 18: v = e.fontType; break;
    case 19: v = e.fontSize; break;
    case 20: v = e.fontEffect; break;
    default: v = 0; break;
  }
  ADV_TRACE(s, "tips_get_param %d %d", entry, param);
  return AdvResult(s, v);
}

int AdvCmd_tips_reset(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTipsBlock& t = *gTips;
  // Clears the slot that a word still open may have partly filled. The range check matters because
  // count is used as an index.
  if (t.count >= 0 && t.count < kAdvTipsEntries) ClearEntry(t.entries[t.count]);
  ClearEntry(t.entries[0]);
  t.count = 0;
  t.beginArmed = 1;
  t.endArmed = 0;
  ADV_TRACE(s, "tips_reset %d", t.count);
  return 1;
}

int AdvCmd_tips_search(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t var = uint32_t(args[0]);
  if (!args.IsStringVariable(0)) {
    AdvLogError(s, SJIS("tips_search : string型以外の型を指定しました。"));
    return AdvResult(s, -1);
  }
  const char* word = s->strings.text[var & 0x0FFFFFFFu];
  const AdvTipsBlock& t = *gTips;
  int32_t found = -1;
  // Runs to the end, so the highest matching index wins among duplicates. A word that was cut to
  // fit its field does not match its full text, because the terminator falls within the compared
  // length.
  for (int32_t i = 0; i < std::min(t.count, kAdvTipsEntries); i++)
    if (std::strncmp(t.entries[i].word, word, kAdvTipsText) == 0) found = i;
  ADV_TRACE(s, "tips_search [%s] %d", word, found);
  return AdvResult(s, found);
}

int AdvCmd_tips_set_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t colour = args[0];
  const int32_t edge = args[1];
  AdvTipsBlock& t = *gTips;
  // -1 switches the colouring off and keeps the stored colours. It has the same bits as
  // 0xFFFFFFFF, so that value cannot be chosen as a word colour.
  if (colour == -1) {
    t.colouring = 0;
  } else {
    t.colouring = 1;
    t.colour = uint32_t(colour);
    t.edge = uint32_t(edge);
  }
  ADV_TRACE(s, "tips_set_color [%d] [%x][%x]", t.colouring, uint32_t(colour), uint32_t(edge));
  return 1;
}

int AdvCmd_tips_stop(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // Blocks further begin calls and lets the end subroutine run even if no word was closed.
  gTips->beginArmed = 0;
  gTips->endArmed = 1;
  ADV_TRACE(s, "tips_stop %d", gTips->count);
  return 1;
}

int AdvCmd_tips_get_flag(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "[%d]tips_get_flag", gTips->callActive);
  return AdvResult(s, gTips->callActive);
}

int AdvCmd_tips_init(AdvContext* ctx, const AdvArgs&) {
  *gTips = AdvTipsBlock{};
  // The open word's pointers live outside the block, so replacing the block alone would leave them
  // set.
  AdvTipsLayoutStart();
  ADV_TRACE(AdvScriptOf(ctx), "tips_init");
  return 1;
}

int AdvCmd_tips_pause(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t before = gTips->callActive;
  // A toggle: setting the flag holds back the begin subroutine, and clearing it lets an armed one
  // run again. The result is the state before the change.
  gTips->callActive = before ? 0 : 1;
  ADV_TRACE(s, "[%d]tips_pause", before);
  return AdvResult(s, before);
}
