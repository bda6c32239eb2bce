// Slot queries of group 0x0A: a slot's title, texts, stamps and user memory, read from its file
// and written into temporary cells or string variables or drawn into a layer in the slot-text
// font.
#include "ostrel/engine/handlers.h"
#include "ostrel/save/save_commands.h"
#include "ostrel/save/save_commands_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sysdata.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"


using namespace advsave;

// ---- texts of the slot queries -------------------------------------------------------------

bool AdvSaveSlotTimeText(int32_t slot, int32_t format, std::string* out) {
  // The index is the format number: 9:05:07 reads 09:05:07 in format 0 and 09:05 in format 2. The
  // two short formats ignore the seconds, which printf allows for surplus arguments.
  static const char* const kFormats[4] = {"%02d:%02d:%02d", UTF8("%02d時%02d分%02d秒"), "%02d:%02d", UTF8("%02d時%02d分")};
  struct tm tm;
  // The range test comes first because format indexes kFormats below. On false, out is left
  // untouched, so a caller must not use it.
  if (format < 0 || format > 3 || !SlotTime(AdvSaveSlotPath(slot), &tm)) return false;
  char buf[64];
  // The text is put together in UTF-8, the encoding of the format strings, and converted to
  // Shift-JIS as the last step.
  std::snprintf(buf, sizeof buf, kFormats[format], tm.tm_hour, tm.tm_min, tm.tm_sec);
  *out = plat::sjis::FromUtf8Lossy(buf);
  return true;
}

// Turns the slot's stamp into a date text. struct tm counts years from 1900 and months from 0, so
// tm_year 99 and tm_mon 0 come out as 1999 and 01. Format 1 adds the weekday in brackets, with
// kDays starting at Sunday as tm_wday does. On false, out is not written.
bool AdvSaveSlotDateText(int32_t slot, int32_t format, std::string* out) {
  static const char* const kDays[7] = {UTF8("日"), UTF8("月"), UTF8("火"), UTF8("水"), UTF8("木"), UTF8("金"), UTF8("土")};
  struct tm tm;
  if (format < 0 || format > 1 || !SlotTime(AdvSaveSlotPath(slot), &tm)) return false;
  char buf[64];
  if (format == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d (%s)", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  kDays[tm.tm_wday % 7]);
  *out = plat::sjis::FromUtf8Lossy(buf);
  return true;
}

// The last three arguments are numbers of temporary cells, not values. A slot without a readable
// stamp leaves all three cells as they were, so a script that must tell the cases apart has to
// preset them.
int AdvCmd_save_get_time_values(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], h = args[1], m = args[2], sec = args[3];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  struct tm tm;
  if (path.empty()) return 1;
  if (!SlotTime(path, &tm)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  AdvSetTemp(s, h, tm.tm_hour, "save_get_time_values : temp variable out of range %d");
  AdvSetTemp(s, m, tm.tm_min, "save_get_time_values : temp variable out of range %d");
  AdvSetTemp(s, sec, tm.tm_sec, "save_get_time_values : temp variable out of range %d");
  return 1;
}

namespace {

// The platform font as the script left it, put back after a slot text is drawn.
struct FontKeep {
  // What the constructor read from the platform; the destructor hands exactly these values back.
  int type = 0, effect = 0, size = 0;
  uint32_t colour = 0, edge = 0;
  FontKeep() {
    type = gKiv.KivFontGetType();
    effect = gKiv.KivFontGetEffect();
    size = gKiv.KivFontGetFontSize();
    gKiv.KivFontGetColor(&colour, &edge);
  }
  // Runs on every way out of ShowSlotText, also when the text could not be built, so the script's
  // own font settings survive a slot query.
  ~FontKeep() {
    gKiv.KivFontSetType(type);
    gKiv.KivFontSetEffect(effect);
    gKiv.KivFontSetFontSize(size);
    gKiv.KivFontSetColor(colour, edge);
  }
};

// The slot-text font: all of it, or (the title) only its size.
void UseSlotFont(const AdvSaveState& sv, bool sizeOnly) {
  // The size is set before the early return: a title takes the slot size but keeps the script's
  // type, effect and colours.
  gKiv.KivFontSetFontSize(sv.fontSize);
  if (sizeOnly) return;
  gKiv.KivFontSetType(sv.fontType);
  gKiv.KivFontSetEffect(sv.fontEffect);
  gKiv.KivFontSetColor(uint32_t(sv.fontColor), uint32_t(sv.fontColor2));
}

// Draws a text built with the slot-text font into layer `layer`: into the sprite of its graphic
// at (x, y), or as a new text sprite placed at (x, y); the layer is shown at the next run.
void DrawSlotText(AdvContext* ctx, uint32_t code, int32_t layer, int32_t x, int32_t y, const char* text) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvLayer& l = ctx->layers[layer];
  if (l.lpImage) {
    // A failure here is only logged and the layer is still queued below, since it keeps the
    // graphic it already had.
    if (!gKiv.KivSpriteCreateTextEx(l.lpImage->hSprite, text, x, y, 0xFFFFFFFFu))
      AdvLogError(s, "slot text create error[%s]", text);
  } else {
    KivSprite* sprite =
        gKiv.KivSpriteCreateText(gKiv.KivRenderGetActive(), text, AdvLayerPriority(ctx, layer), 0xFFFFFFFFu);
    // Without a sprite the layer has nothing to show, so this failure returns before the layer is
    // queued.
    if (!AdoptLayerSprite(ctx, layer, sprite, x, y)) {
      AdvLogError(s, "slot text create error[%s]", text);
      return;
    }
  }
  AdvQueuePushLayer(code, layer);
}

// The slot-text commands: the slot font in place while the text is built and drawn.
template <typename Build>
void ShowSlotText(AdvContext* ctx, uint32_t code, const char* command, int32_t layer, int32_t x, int32_t y,
                  bool sizeOnly, Build build) {
  AdvScript* s = AdvScriptOf(ctx);
  // The layer number is checked before anything else, because DrawSlotText uses it as an index
  // into ctx->layers.
  if (!SlotLayer(s, command, layer)) return;
  // Must be constructed before UseSlotFont; afterwards it would record the slot font and put that
  // back instead of the script's.
  FontKeep keep;
  UseSlotFont(ctx->save, sizeOnly);
  std::string text;
  // The builder runs with the slot font already in place. When it returns false nothing is drawn,
  // and keep restores the font.
  if (!build(&text)) return;
  ADV_TRACE(s, "%s layer %d: %s", command, layer, text.c_str());
  DrawSlotText(ctx, code, layer, x, y, text.c_str());
}

}  // namespace

// The save file holds the title as a script argument word, not as finished text, so
// AdvGetArgTextString resolves it at the time of the query. The text is then drawn with only the
// font size changed.
int AdvCmd_save_get_title(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t layer = args[0], slot = args[1], x = args[2], y = args[3];
  if (!InEngine(ctx, s)) return 1;
  ADV_TRACE(s, "save_get_title  %d, %d, %d, %d", layer, slot, x, y);
  std::vector<uint8_t> f;
  if (!ReadQueriedSlot(s, slot, &f) || f.size() < 8) return 1;
  ShowSlotText(ctx, 0xA0006, "save_get_title", layer, x, y, true, [&](std::string* text) {
    // Working space for the resolved text. The result is copied into *text while this buffer is
    // still alive, so the pointer returned by the call does not have to outlive the lambda.
    uint8_t buf[264];
    *text = AdvGetArgTextString(s, buf, Le32(f.data() + kAdvSaveOffTitle), 260);
    return true;
  });
  return 1;
}

namespace {

// save_set_font_size, _type and _effect: one field of the slot-text font.
int SetFontField(AdvContext* ctx, const AdvArgs& args, int16_t AdvSaveState::*field, const char* trace) {
  // The caller picks the field through a member pointer. The value is cut to 16 bits, so 70000 is
  // stored as 4464. The platform font is not touched here; the field counts from the next slot
  // text on.
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  ctx->save.*field = int16_t(args[0]);
  ADV_TRACE(s, trace, args[0]);
  return 1;
}

}  // namespace

int AdvCmd_save_set_font_size(AdvContext* ctx, const AdvArgs& args) {
  return SetFontField(ctx, args, &AdvSaveState::fontSize, "save_set_font_size %d");
}

// Works like save_get_time_values, with the struct tm offsets removed: the year is complete and
// the month starts at 1. The weekday is passed on as it is, 0 for Sunday to 6 for Saturday.
int AdvCmd_save_get_date_values(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], y = args[1], m = args[2], d = args[3], w = args[4];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  struct tm tm;
  if (path.empty()) return 1;
  if (!SlotTime(path, &tm)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  AdvSetTemp(s, y, tm.tm_year + 1900, "save_get_date_values : temp variable out of range %d");
  AdvSetTemp(s, m, tm.tm_mon + 1, "save_get_date_values : temp variable out of range %d");
  AdvSetTemp(s, d, tm.tm_mday, "save_get_date_values : temp variable out of range %d");
  AdvSetTemp(s, w, tm.tm_wday, "save_get_date_values : temp variable out of range %d");
  return 1;
}

// The script result is set only when the cell was found. Each failure returns earlier and leaves
// the previous result standing.
int AdvCmd_save_get_usermemory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], index = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::vector<uint8_t> f;
  int32_t v = 0;
  if (!ReadQueriedSlot(s, slot, &f)) return 1;
  if (!StoredUserCell(f, index, &v)) {
    AdvLogError(s, "save_get_usermemory %d, %d: no such cell", slot, index);
    return 1;
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] save_get_usermemory", v);
  return 1;
}

namespace {

// save_get_time and save_get_date: a slot's stamp in one of its formats, drawn into a layer.
int SlotStampCommand(AdvContext* ctx, const AdvArgs& args, uint32_t code, const char* name, int32_t maxFormat,
                     bool (*build)(int32_t slot, int32_t format, std::string* out)) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t layer = args[0], slot = args[1], x = args[2], y = args[3], format = args[4];
  if (!InEngine(ctx, s)) return 1;
  std::string text;
  // The path is used only as a check of the slot; build works out the path again from the slot
  // number.
  if (QueryPath(s, slot).empty()) return 1;
  if (format < 0 || format > maxFormat) {
    AdvLogError(s, "%s format %d out of range", name, format);
    return 1;
  }
  // The text is built before ShowSlotText is entered, so a slot without a stamp ends here with its
  // own trace and the font is never changed.
  if (!build(slot, format, &text)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  ShowSlotText(ctx, code, name, layer, x, y, false, [&](std::string* out) {
    *out = text;
    return true;
  });
  return 1;
}

}  // namespace

// The limit 3 has to match the last index of kFormats in AdvSaveSlotTimeText, which repeats the
// check for its other callers.
int AdvCmd_save_get_time(AdvContext* ctx, const AdvArgs& args) {
  return SlotStampCommand(ctx, args, 0xA000D, "save_get_time", 3, &AdvSaveSlotTimeText);
}

int AdvCmd_save_get_date(AdvContext* ctx, const AdvArgs& args) {
  return SlotStampCommand(ctx, args, 0xA000E, "save_get_date", 1, &AdvSaveSlotDateText);
}

// The box is only remembered here. get_save_text reads it when it draws, so a change affects later
// drawings and not text already on a layer.
int AdvCmd_save_set_text_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t w = args[0], h = args[1];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.textRectWidth = w;
  ctx->save.textRectHeight = h;
  ADV_TRACE(s, "save_set_text_rect  %d, %d", w, h);
  return 1;
}

int AdvCmd_get_save_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t layer = args[0], slot = args[1], x = args[2], y = args[3];
  if (!InEngine(ctx, s)) return 1;
  ADV_TRACE(s, "get_save_text  %d, %d, %d, %d", layer, slot, x, y);
  std::vector<uint8_t> f;
  if (!ReadQueriedSlot(s, slot, &f)) return 1;
  // A file that ends before the text field is complete is passed over without a message.
  if (f.size() < kAdvSaveOffText + kAdvSaveTextBytes) return 1;
  // A text that fills the whole field has no terminating zero, so the length is bounded by the
  // field size.
  const std::string stored(reinterpret_cast<const char*>(f.data() + kAdvSaveOffText),
                           strnlen(reinterpret_cast<const char*>(f.data() + kAdvSaveOffText), kAdvSaveTextBytes));
  const AdvSaveState& sv = ctx->save;
  ShowSlotText(ctx, 0xA0010, "get_save_text", layer, x, y, false, [&](std::string* out) {
    std::vector<char> fitted(kAdvTextBytes);
    // Fitting uses the same font size that UseSlotFont has just set, so the text is measured as it
    // will be drawn.
    AdvTextFitToBox(fitted.data(), fitted.size(), stored.c_str(), sv.textRectWidth, sv.textRectHeight, sv.fontSize);
    *out = fitted.data();
    return true;
  });
  return 1;
}

// Keeps a text in the save state after expanding it. The argument is resolved into a local buffer
// first, and only then is the old text cleared.
int AdvCmd_save_set_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t arg = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  uint8_t buf[4 + kAdvSaveTextBytes];
  const char* text = AdvGetArgTextString(s, buf, arg, sizeof buf);
  // Clearing the whole field keeps the tail of a longer earlier text from remaining behind a
  // shorter new one.
  std::memset(ctx->save.text, 0, sizeof ctx->save.text);
  AdvTextExpand(ctx, ctx->save.text, kAdvSaveTextBytes, text);
  ADV_TRACE(s, "save_set_text %s", ctx->save.text);
  return 1;
}

int AdvCmd_save_set_font_type(AdvContext* ctx, const AdvArgs& args) {
  return SetFontField(ctx, args, &AdvSaveState::fontType, "save_set_font_type %d");
}

int AdvCmd_save_set_font_effect(AdvContext* ctx, const AdvArgs& args) {
  return SetFontField(ctx, args, &AdvSaveState::fontEffect, "save_set_font_effect %d");
}

int AdvCmd_save_set_font_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0], b = args[1];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.fontColor = a;
  ctx->save.fontColor2 = b;
  ADV_TRACE(s, "save_set_font_color 0x%06X, 0x%06X", a, b);
  return 1;
}
