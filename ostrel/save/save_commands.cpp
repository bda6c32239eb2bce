// Command group 0x0A (saves and loads, slot queries, slot files, backlog snapshots), and the
// commands of other groups that capture or restore the state: scene and history skips,
// set_window_text and set_history_point.
#include "ostrel/engine/handlers.h"
#include "ostrel/save/save_commands.h"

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

namespace {

// True when the script machine runs inside an engine context. A bare machine (tools and tests
// bind one without the engine around it) only has its arguments popped by these commands.
bool InEngine(AdvContext* ctx, AdvScript* s) { return &ctx->script == s; }

// Shared fallback for Sys when the context has no task. Commands can then read and write system
// fields without a null check. What they write here stays for later calls without a task, but
// belongs to no task's data.
AdvSystemData gNoSystem{};
AdvSystemData& Sys(AdvContext* ctx) { return ctx->task ? ctx->task->system : gNoSystem; }

// An empty string stands for a path that cannot be mapped to the host; SlotTime tests for it
// before calling stat.
std::string HostPath(const std::string& sysPath) {
  std::string host;
  if (!plat::fs::ToHostPath(sysPath, &host)) return {};
  return host;
}

// A slot file's last-write local time; false when it cannot be had.
bool SlotTime(const std::string& path, struct tm* out) {
  std::string host = HostPath(path);
  struct stat st;
  // Only a regular file counts, so a directory under a slot's name gives no time.
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  time_t t = st.st_mtim.tv_sec;
  // localtime_r fills the caller's struct instead of a static one, and its null return, for a time
  // it cannot convert, becomes false here.
  return localtime_r(&t, out) != nullptr;
}

// A slot (-1 or 0-999) whose file the query commands may read; logs and returns empty otherwise.
std::string QueryPath(AdvScript* s, int32_t slot) {
  // AdvSaveSlotPath marks a slot it does not accept by an empty path. Callers test the returned
  // path the same way and stop, so the log line comes once, from here.
  std::string path = AdvSaveSlotPath(slot);
  if (path.empty()) AdvLogError(s, "error : save file no [%d]", slot);
  return path;
}

// A whole slot file. Logs "No SaveData. Therefore disregards" for a missing one and "open error"
// for one that cannot be read.
bool ReadSlotFile(AdvScript* s, int32_t slot, const std::string& path, std::vector<uint8_t>* out) {
  if (!plat::fs::FileExists(path)) {
    AdvTrace(s, 10, "No SaveData. Therefore disregards");
    return false;
  }
  if (!plat::fs::ReadFile(path, out, kAdvSaveBufferBytes)) {
    AdvLogError(s, "open error SaveFileNo(%d)", slot);
    return false;
  }
  return true;
}

// Builds a little-endian word byte by byte, so neither the alignment of p nor the host's byte
// order matters. Each byte is widened before its shift, which keeps p[3] << 24 out of signed int.
// Example: 10 27 00 00 gives 0x2710, that is 10000. The caller must have four bytes at p.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A stored user-memory cell of a state file: the file's own thumbnail size places it.
bool StoredUserCell(const std::vector<uint8_t>& f, int32_t index, int32_t* value) {
  uint32_t t = 0;
  if (index < 0 || index >= int32_t(ADV_USER_MEMORY_CELLS)) return false;
  // The header check must run before the read because it also delivers t, the size of the
  // thumbnail pixels. The user cells follow the pixels directly: with t = 76800, cell 3 lies 76812
  // bytes after kAdvSaveOffThumbPixels. The thumbnail size set in the running game plays no part,
  // so files saved with another size still read correctly.
  if (!AdvSaveHeaderValid(f.data(), f.size(), &t)) return false;
  *value = int32_t(Le32(f.data() + kAdvSaveOffThumbPixels + t + 4 * uint32_t(index)));
  return true;
}

// Temporary cell n = v, for the out-parameters of the query commands (-1 skips the cell).
void SetTemp(AdvScript* s, int32_t n, int32_t v) {
  // Tested before the range check, so that a script can leave out a value without causing an error
  // line.
  if (n == -1) return;
  // Other numbers outside the array are logged and dropped; the remaining out-parameters of the
  // same command are still written.
  if (n < 0 || n >= int32_t(ADV_TEMP_MEMORY_CELLS)) {
    AdvLogError(s, "[%d]temp variable out of range %d", s->vm.pc, n);
    return;
  }
  s->temp[n] = v;
}

// The state after a load (slot files, the snapshot, backlog snapshots): actions 7 and 8
// cleared, the click latch reset, the snapshot dropped, the capture, the dead time.
void AfterLoad(AdvContext* ctx) {
  // AdvCmd_load and AdvCmd_history_load both come here, and only once AdvSaveStateLoad has
  // succeeded. A refused load therefore leaves the action slots, the click latch and the snapshot
  // as they were.
  ctx->actions.slots[7] = AdvActionSlot{};
  ctx->actions.slots[8] = AdvActionSlot{};
  AdvClickLatchReset(ctx);
  // With the size at 0, is_prev_data answers 0 and a load of the snapshot slot is refused until a
  // new snapshot is packed. Loading the snapshot itself also ends here; that works because
  // AdvCmd_load has already unpacked it into its own buffer.
  ctx->save.snapshotSize = 0;
  ctx->save.snapshotPacked = 0;
  // Runs after the resets above, so the capture takes the state they leave and not the one before
  // them.
  AdvSaveStateCapture(ctx);
  AdvSaveDeadTime(ctx);
}

// A layer number 0-127 for the commands that show something; logged otherwise.
bool SlotLayer(AdvScript* s, const char* command, int32_t layer) {
  // Callers index ctx->layers with the number right after this check, so it has to come before any
  // such access.
  if (layer >= 0 && layer < kAdvLayerCount) return true;
  AdvLogError(s, "%s: layer %d out of range", command, layer);
  return false;
}

// Layer `layer` (empty) gets a new graphic for the sprite, placed at (x, y). False for no sprite.
bool AdoptLayerSprite(AdvContext* ctx, int32_t layer, KivSprite* sprite, int32_t x, int32_t y) {
  // Checked before the allocation, so a failed sprite leaves the layer empty and no graphic
  // behind.
  if (!sprite) return false;
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, layer);
  // From here the graphic holds the sprite, and the layer holds the graphic through lpImage below.
  // The layer must be empty on entry, since lpImage is overwritten without a look at its old
  // value.
  g->hSprite = sprite;
  // The position is kept twice, as integers and as floats; both are set so that they agree before
  // AdvGraphicApply reads the graphic.
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.fpos[0] = float(x);
  g->base.fpos[1] = float(y);
  ctx->layers[layer].lpImage = g;
  AdvGraphicApply(g);
  return true;
}

// Resumes at the current position after a cancelled skip: capture (unless locked), restore.
void ResumeHere(AdvContext* ctx) {
  // The capture has to come first: the restore goes back to the captured state, which would
  // otherwise be an older one. Both cancel commands clear their skip flag before they call this.
  AdvSaveStateCapture(ctx);
  AdvSaveStateRestore(ctx);
}

}  // namespace

// AdvCmd_history_load raises the flag just around its AdvSaveStateLoad call and clears it whether
// or not the load succeeds. Code running under that call can thus tell a backlog snapshot from a
// slot file.
bool AdvHistoryLoadActive(const AdvContext* ctx) { return ctx->save.historyLoad != 0; }

namespace {
// A copy of the last caption set, since the platform call only takes the text;
// AdvWindowCaptionForTests reads it back.
std::string gCaption;
}
void AdvSetWindowCaption(const std::string& caption) {
  gCaption = caption;
  gKiv.KivWindowSetCaption(caption.c_str());
}
const std::string& AdvWindowCaptionForTests() { return gCaption; }

// ---- texts of the slot queries -------------------------------------------------------------

bool AdvSaveSlotTimeText(int32_t slot, int32_t format, std::string* out) {
  // Formats 2 and 3 leave out the seconds. The call below passes all three values to every format,
  // and snprintf ignores surplus arguments. For 9:05:07, format 0 gives 09:05:07 and format 2
  // gives 09:05.
  static const char* const kFormats[4] = {"%02d:%02d:%02d", "%02d時%02d分%02d秒", "%02d:%02d", "%02d時%02d分"};
  struct tm tm;
  // The format is checked before it indexes the table. On false, *out is left as it was.
  if (format < 0 || format > 3 || !SlotTime(AdvSaveSlotPath(slot), &tm)) return false;
  char buf[64];
  // The table's texts are UTF-8; the result is converted to Shift-JIS afterwards, so the buffer
  // must hold the UTF-8 form, where each of the Japanese signs takes three bytes.
  std::snprintf(buf, sizeof buf, kFormats[format], tm.tm_hour, tm.tm_min, tm.tm_sec);
  *out = plat::sjis::FromUtf8Lossy(buf);
  return true;
}

bool AdvSaveSlotDateText(int32_t slot, int32_t format, std::string* out) {
  // Indexed by tm_wday, which counts from Sunday as 0.
  static const char* const kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
  struct tm tm;
  if (format < 0 || format > 1 || !SlotTime(AdvSaveSlotPath(slot), &tm)) return false;
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions: 99 and 11 print as 1999 and
  // 12. Format 1 adds the weekday in brackets.
  if (format == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d (%s)", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  kDays[tm.tm_wday % 7]);
  *out = plat::sjis::FromUtf8Lossy(buf);
  return true;
}

// ---- group 0x0A ----------------------------------------------------------------------------

int AdvCmd_save(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  int32_t mark = args[1];
  if (!InEngine(ctx, s)) return 1;
  // Without a capture the command does nothing and logs nothing. save_point_clear brings this
  // state about, and the next capture ends it.
  if (!ctx->save.captured) return 1;
  // The unsigned compare rejects negative numbers too: -1 becomes 4294967295. Slot -1, which the
  // query commands accept, therefore cannot be written by this command.
  if (uint32_t(slot) > 999) {
    AdvLogError(s, "error : save file no [%d]", slot);
    return 1;
  }
  std::string path = AdvSaveSlotPath(slot);
  if (!AdvSaveFileWrite(ctx, path)) return 1;
  // Set only after the file has been written, so a failed save never becomes the newest slot.
  if (mark) Sys(ctx).newestSaveSlot = slot;
  ADV_TRACE(s, "save  %s", path.c_str());
  return 1;
}

// Gets a whole state image first, from the snapshot or a slot file, then hands it to
// AdvSaveStateLoad, and only after success does the follow-up work. Each failure returns before
// AfterLoad and before the load-after label is entered.
int AdvCmd_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  std::vector<uint8_t> image;
  // The snapshot slot is tested before the range 0-999, as it names memory and not a file.
  if (slot == kAdvSnapshotSlot) {
    if (sv.snapshotSize <= 0) {
      AdvLogError(s, "load error");
      return 1;
    }
    // snapshotSize is the unpacked length and sets the buffer's size; snapshotPacked is the length
    // of the packed bytes given to AdvSaveUnpack. Mixing up the two would break the unpacking.
    image.resize(size_t(sv.snapshotSize));
    if (!AdvSaveUnpack(sv.snapshot, sv.snapshotPacked, image.data(), image.size())) {
      AdvLogError(s, "load error");
      return 1;
    }
    ADV_TRACE(s, "load prev");
  } else if (slot >= 0 && slot <= 999) {
    std::string path = AdvSaveSlotPath(slot);
    if (!AdvSaveFileRead(ctx, path, &image)) return 1;
    ADV_TRACE(s, "load %s", path.c_str());
  } else {
    AdvLogError(s, "error : load file no [%d]", slot);
    return 1;
  }
  if (!AdvSaveStateLoad(ctx, image.data(), image.size())) return 1;
  // Written after the load, so the marker stands whatever the load left in this cell. history_load
  // puts a different value here.
  s->system[509] = ctx->engine.loadedMarker509;
  AfterLoad(ctx);
  // Comes last, so that AfterLoad has captured the loaded state before the script is sent to the
  // label. The value is the offset stored by set_load_after_process, or -1 when that command
  // switched it off.
  AdvSaveEnterLabel(s, s->skip.loadAfterLabel);
  return 1;
}

int AdvCmd_save_set_title(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t text = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // Only the text's id is kept, not its words. save_get_title reads the id from the file and looks
  // the words up in the script at that moment.
  ctx->save.titleTextId = int32_t(text);
  // The text is looked up for the trace alone, so this is skipped when tracing is off.
  if (AdvTraceOn(s)) {
    uint8_t buf[264];
    AdvTrace(s, 10, "save_set_title %s", AdvGetArgTextString(s, buf, text, sizeof buf));
  }
  return 1;
}

int AdvCmd_save_get_time_values(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // The last three arguments are numbers of temporary cells, not values; -1 leaves one out. When
  // the slot has no file, no cell is written, so the script sees their earlier contents.
  int32_t slot = args[0], h = args[1], m = args[2], sec = args[3];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  struct tm tm;
  if (path.empty()) return 1;
  if (!SlotTime(path, &tm)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  SetTemp(s, h, tm.tm_hour);
  SetTemp(s, m, tm.tm_min);
  SetTemp(s, sec, tm.tm_sec);
  return 1;
}

int AdvCmd_save_set_thumbnail_size(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t w = args[0], h = args[1];
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  ADV_TRACE(s, "save_set_thumbnail_size  %d, %d", w, h);
  // Widened before the multiplication, because the size can pass 32 bits: 100000 x 100000 needs
  // 40000000000 bytes. 160 x 120 needs 76800.
  int64_t t = int64_t(w) * h * 4;
  // Besides the limit for each side, the pixels must leave room in the save buffer for what lies
  // before them and for the user memory cells behind them. A size that fails leaves the present
  // thumbnail in use.
  if (w <= 0 || h <= 0 || w > kAdvThumbnailMaxSide || h > kAdvThumbnailMaxSide ||
      kAdvSaveOffThumbPixels + t + 4 * ADV_USER_MEMORY_CELLS > int64_t(kAdvSaveBufferBytes)) {
    AdvLogError(s, "save_set_thumbnail_size %d, %d: size out of range", w, h);
    return 1;
  }
  // The new buffer is obtained before the old one is freed, so a failed allocation keeps the old
  // thumbnail and its size. The new one starts zeroed and stays so until thumbnail_renew or
  // load_thumbnail fills it.
  auto* pixels = static_cast<uint8_t*>(gKiv.KivMemoryAlloc(size_t(t), KIV_MEM_ZERO));
  if (!pixels) {
    AdvLogError(s, "save_set_thumbnail_size %d, %d: no memory", w, h);
    return 1;
  }
  if (sv.thumbnail) gKiv.KivMemoryFree(sv.thumbnail);
  // Pointer, width, height and byte count must change together; thumbnail_renew and load_thumbnail
  // pass them on as one description of the buffer.
  sv.thumbnail = pixels;
  sv.thumbnailWidth = w;
  sv.thumbnailHeight = h;
  sv.thumbnailBytes = int32_t(t);
  return 1;
}

int AdvCmd_thumbnail_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t layer = args[0], slot = args[1], x = args[2], y = args[3];
  if (!InEngine(ctx, s)) return 1;
  ADV_TRACE(s, "thumbnail_set  %d, %d, %d, %d", layer, slot, x, y);
  std::string path = QueryPath(s, slot);
  std::vector<uint8_t> f;
  if (path.empty() || !ReadSlotFile(s, slot, path, &f)) return 1;
  uint32_t t = 0;
  // Must succeed before the width, height and pixels are read below; it also gives t, the stored
  // size of the pixels.
  if (!AdvSaveHeaderValid(f.data(), f.size(), &t)) {
    AdvLogError(s, "load error [%s]", path.c_str());
    return 1;
  }
  if (!SlotLayer(s, "thumbnail_set", layer)) return 1;
  const int32_t w = int32_t(Le32(f.data() + kAdvSaveOffThumbWidth));
  const int32_t h = int32_t(Le32(f.data() + kAdvSaveOffThumbHeight));
  const uint8_t* pixels = f.data() + kAdvSaveOffThumbPixels;
  AdvLayer& l = ctx->layers[layer];
  KivSprite* sprite = nullptr;
  // (x, y) means two things. On an empty layer it places the new graphic, and the pixels then
  // start at (0, 0) of a sprite made to their size. On a layer with a graphic it is the spot
  // inside that sprite where they are drawn.
  int32_t atX = x, atY = y;
  if (!l.lpImage) {
    // A file without a thumbnail has no size to make a sprite from; the null then makes
    // AdoptLayerSprite fail, and the layer stays empty.
    sprite = w > 0 && h > 0 ? gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), w, h, AdvLayerPriority(ctx, layer))
                            : nullptr;
    if (!AdoptLayerSprite(ctx, layer, sprite, x, y)) {
      AdvLogError(s, "thumbnail_set: no sprite of %d x %d", w, h);
      return 1;
    }
    atX = atY = 0;
  } else {
    sprite = l.lpImage->hSprite;
  }
  // The pixels go in clipped to the sprite.
  int32_t sw = 0, sh = 0;
  // With no stored pixels (t is 0) the sprite is left alone, yet the layer is still queued below.
  if (uint32_t* dst = sprite && t ? gKiv.KivSpriteLock(sprite, &sw, &sh) : nullptr) {
    // x0 to x1 and y0 to y1 are the part of the picture inside the sprite, in sprite coordinates.
    // With atX = -10, w = 160 and a sprite 100 wide, x0 is 0 and x1 is min(150, 100) = 100, so
    // each row copies 100 pixels starting at picture column 10. The sums are 64-bit because a
    // script may pass positions near the 32-bit limits.
    const int64_t x0 = std::max<int64_t>(atX, 0), y0 = std::max<int64_t>(atY, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(atX) + w, sw), y1 = std::min<int64_t>(int64_t(atY) + h, sh);
    // x0 < x1 is needed for a picture wholly left or right of the sprite: x1 - x0 would be
    // negative and, cast to size_t, a huge length.
    for (int64_t row = y0; row < y1 && x0 < x1; ++row) {
      const uint8_t* from = pixels + (size_t(row - atY) * size_t(w) + size_t(x0 - atX)) * 4;
      // sw serves as the length of a sprite row in pixels, and w as that of a picture row, so the
      // two offsets advance at different rates.
      std::memcpy(dst + size_t(row) * size_t(sw) + size_t(x0), from, size_t(x1 - x0) * 4);
    }
    gKiv.KivSpriteUnlock(sprite);
  }
  AdvQueuePushLayer(0xA0005, layer);
  return 1;
}

namespace {

// The platform font as the script left it, put back after a slot text is drawn.
struct FontKeep {
  int type = 0, effect = 0, size = 0;
  uint32_t colour = 0, edge = 0;
  // Must be built before the slot font is set, or it would keep the slot font instead of the
  // script's.
  FontKeep() {
    type = gKiv.KivFontGetType();
    effect = gKiv.KivFontGetEffect();
    size = gKiv.KivFontGetFontSize();
    gKiv.KivFontGetColor(&colour, &edge);
  }
  // Runs on each way out of ShowSlotText after the object is made, including the early return when
  // the text cannot be built.
  ~FontKeep() {
    gKiv.KivFontSetType(type);
    gKiv.KivFontSetEffect(effect);
    gKiv.KivFontSetFontSize(size);
    gKiv.KivFontSetColor(colour, edge);
  }
};

// The slot-text font: all of it, or (the title) only its size.
void UseSlotFont(const AdvSaveState& sv, bool sizeOnly) {
  gKiv.KivFontSetFontSize(sv.fontSize);
  // Titles keep the type, effect and colours the script has set; the other slot texts take all of
  // them from the save settings.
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
  // The two cases differ on failure: a text that cannot be drawn into an existing sprite is logged
  // and the layer is still queued, while a failed new sprite returns with the layer empty and
  // nothing queued.
  if (l.lpImage) {
    if (!gKiv.KivSpriteCreateTextEx(l.lpImage->hSprite, text, x, y, 0xFFFFFFFFu))
      AdvLogError(s, "slot text create error[%s]", text);
  } else {
    KivSprite* sprite =
        gKiv.KivSpriteCreateText(gKiv.KivRenderGetActive(), text, AdvLayerPriority(ctx, layer), 0xFFFFFFFFu);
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
  if (!SlotLayer(s, command, layer)) return;
  // The order matters: keep the script's font, set the slot font, then build and draw. A builder
  // that measures text therefore runs with the slot font in place.
  FontKeep keep;
  UseSlotFont(ctx->save, sizeOnly);
  std::string text;
  // A builder that returns false ends the command with nothing drawn; keep still restores the
  // font.
  if (!build(&text)) return;
  ADV_TRACE(s, "%s layer %d: %s", command, layer, text.c_str());
  DrawSlotText(ctx, code, layer, x, y, text.c_str());
}

}  // namespace

int AdvCmd_save_get_title(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t layer = args[0], slot = args[1], x = args[2], y = args[3];
  if (!InEngine(ctx, s)) return 1;
  ADV_TRACE(s, "save_get_title  %d, %d, %d, %d", layer, slot, x, y);
  std::string path = QueryPath(s, slot);
  std::vector<uint8_t> f;
  if (path.empty() || !ReadSlotFile(s, slot, path, &f) || f.size() < 8) return 1;
  // The file holds a text id, so the words come from the running script. The text is looked up
  // inside the callback, and sizeOnly is true so that only the font size changes.
  ShowSlotText(ctx, 0xA0006, "save_get_title", layer, x, y, true, [&](std::string* text) {
    uint8_t buf[264];
    *text = AdvGetArgTextString(s, buf, Le32(f.data() + kAdvSaveOffTitle), 260);
    return true;
  });
  return 1;
}

int AdvCmd_save_set_font_size(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  // Only stored here. It takes effect when ShowSlotText next sets the slot font, and get_save_text
  // also uses it to fit its text; the script's current font does not change.
  ctx->save.fontSize = int16_t(v);
  ADV_TRACE(s, "save_set_font_size %d", v);
  return 1;
}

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
  // The same corrections as in AdvSaveSlotDateText. The weekday is passed as it comes, 0 for
  // Sunday, and any cell number may be -1 to leave its value out.
  SetTemp(s, y, tm.tm_year + 1900);
  SetTemp(s, m, tm.tm_mon + 1);
  SetTemp(s, d, tm.tm_mday);
  SetTemp(s, w, tm.tm_wday);
  return 1;
}

int AdvCmd_is_save(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  int32_t found = 0;
  // Here -1 asks whether any of the slots 0-999 holds a file, and the search stops at the first
  // one found. In the query commands that use QueryPath, -1 names a single file instead.
  if (slot == -1) {
    for (int32_t k = 0; k <= 999 && !found; ++k) found = plat::fs::FileSize(AdvSaveSlotPath(k)) > 0;
  } else {
    std::string path = AdvSaveSlotPath(slot);
    // An empty file does not count as a save. A slot number without a path gives 0 with no log
    // line, unlike the commands that go through QueryPath.
    found = !path.empty() && plat::fs::FileSize(path) > 0;
  }
  AdvSetResult(s, found);
  ADV_TRACE(s, "[%d] is_save %d", found, slot);
  return 1;
}

int AdvCmd_save_get_usermemory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], index = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  std::vector<uint8_t> f;
  int32_t v = 0;
  // On each failure the command returns without setting a result, so the script still finds the
  // earlier one.
  if (path.empty() || !ReadSlotFile(s, slot, path, &f)) return 1;
  if (!StoredUserCell(f, index, &v)) {
    AdvLogError(s, "save_get_usermemory %d, %d: no such cell", slot, index);
    return 1;
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] save_get_usermemory", v);
  return 1;
}

int AdvCmd_save_point(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  // The snapshot slot packs a state in memory that load can bring back later; any other number
  // renews the capture that save needs. The number is not used to choose a file.
  if (slot == kAdvSnapshotSlot) AdvSaveStatePack(ctx);
  else AdvSaveStateCapture(ctx);
  ADV_TRACE(s, "save_point %d", slot);
  return 1;
}

int AdvCmd_save_thumbnail_mosaic_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  // Applies from the next thumbnail_renew or load_thumbnail on; the pixels already in the buffer
  // stay as they are.
  ctx->save.mosaic = v;
  ADV_TRACE(s, "save_thumbnail_mosaic_set %d", v);
  return 1;
}

namespace {

// save_get_time and save_get_date: a slot's stamp in one of its formats, drawn into a layer.
int SlotStampCommand(AdvContext* ctx, uint32_t code, const char* name, int32_t maxFormat,
                     bool (*build)(int32_t slot, int32_t format, std::string* out)) {
  AdvScript* s = AdvScriptOf(ctx);
  // The five arguments are popped here and not taken from AdvArgs. The declarators are evaluated
  // from left to right, so layer is popped first and format last. The pops come before the
  // InEngine check so that a bare machine's stack stays balanced too.
  int32_t layer = AdvStackPop(s), slot = AdvStackPop(s), x = AdvStackPop(s), y = AdvStackPop(s),
          format = AdvStackPop(s);
  if (!InEngine(ctx, s)) return 1;
  std::string text;
  if (QueryPath(s, slot).empty()) return 1;
  // Checked here although the builder checks it as well, so that a wrong format is logged as an
  // error and not traced as a missing save.
  if (format < 0 || format > maxFormat) {
    AdvLogError(s, "%s format %d out of range", name, format);
    return 1;
  }
  // Built before ShowSlotText, so a slot without a file never touches the font or the layer; the
  // callback below only hands the finished text over.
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

int AdvCmd_save_get_time(AdvContext* ctx, const AdvArgs&) {
  // Passes 3 as the highest format, matching the four entries of the table in AdvSaveSlotTimeText;
  // a format added there needs this number raised.
  return SlotStampCommand(ctx, 0xA000D, "save_get_time", 3, &AdvSaveSlotTimeText);
}

int AdvCmd_save_get_date(AdvContext* ctx, const AdvArgs&) {
  return SlotStampCommand(ctx, 0xA000E, "save_get_date", 1, &AdvSaveSlotDateText);
}

int AdvCmd_save_set_text_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t w = args[0], h = args[1];
  if (!InEngine(ctx, s)) return 1;
  // The box is used when get_save_text fits the stored text to it, so a change shows at the next
  // such command and does not alter saved files.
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
  std::string path = QueryPath(s, slot);
  std::vector<uint8_t> f;
  if (path.empty() || !ReadSlotFile(s, slot, path, &f)) return 1;
  // The whole text field must be in the file before it is read, as the string below may run to the
  // field's last byte.
  if (f.size() < kAdvSaveOffText + kAdvSaveTextBytes) return 1;
  // strnlen stops at the end of the field, so a text that fills it without a closing zero is still
  // taken correctly.
  const std::string stored(reinterpret_cast<const char*>(f.data() + kAdvSaveOffText),
                           strnlen(reinterpret_cast<const char*>(f.data() + kAdvSaveOffText), kAdvSaveTextBytes));
  const AdvSaveState& sv = ctx->save;
  ShowSlotText(ctx, 0xA0010, "get_save_text", layer, x, y, false, [&](std::string* out) {
    std::vector<char> fitted(kAdvTextBytes);
    AdvTextFitToBox(fitted.data(), fitted.size(), stored.c_str(), sv.textRectWidth, sv.textRectHeight, sv.fontSize);
    *out = fitted.data();
    return true;
  });
  return 1;
}

int AdvCmd_get_new_savefile(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // The mark is set by save when its second argument is not 0, follows the file in move_file and
  // copy_file, and becomes -1 when delete_file removes that slot.
  int32_t v = Sys(ctx).newestSaveSlot;
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] get_new_savefile", v);
  return 1;
}

int AdvCmd_save_set_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t arg = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  uint8_t buf[4 + kAdvSaveTextBytes];
  const char* text = AdvGetArgTextString(s, buf, arg, sizeof buf);
  // The whole field is cleared first, so that nothing of a longer earlier text is left behind the
  // new one.
  std::memset(ctx->save.text, 0, sizeof ctx->save.text);
  // The text is expanded now and not when the slot is shown, so it keeps the values of this
  // moment. Unlike the title, the save holds the words themselves.
  AdvTextExpand(ctx, ctx->save.text, kAdvSaveTextBytes, text);
  ADV_TRACE(s, "save_set_text %s", ctx->save.text);
  return 1;
}

int AdvCmd_thumbnail_renew(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  // thumbnailMode is 0 while a picture chosen by load_thumbnail is in use; a renewal then does
  // nothing and the picture stays. The command load_thumbnail without a file sets the mode back to
  // 1.
  if (sv.thumbnailMode && sv.thumbnail && sv.thumbnailBytes > 0) {
    // Either the script's own setting or the system-wide one is enough for the mosaic form;
    // load_thumbnail applies the same rule.
    if (sv.mosaic || Sys(ctx).allMosaicThumbnail)
      gKiv.KivThumbnailCreateMosaic(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight,
                                    kAdvMosaicLevel);
    else
      gKiv.KivThumbnailCreate(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight);
  }
  ADV_TRACE(s, "thumbnail_renew");
  return 1;
}

int AdvCmd_save_set_font_type(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.fontType = int16_t(v);
  ADV_TRACE(s, "save_set_font_type %d", v);
  return 1;
}

int AdvCmd_set_load_after_process(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t label = args[0];
  if (!InEngine(ctx, s)) return 1;
  // -1 switches the jump off; AdvCmd_load then passes -1 to AdvSaveEnterLabel.
  if (label == -1) {
    s->skip.loadAfterLabel = -1;
  } else {
    // The label is resolved at once, and its offset counts from labelOrigin. The sum is formed in
    // 64 bits: an origin of 0x1000 and an offset of 0x200 need a script of at least 0x1200 bytes.
    // A label that fails leaves the earlier setting in force.
    int64_t off = AdvLabelOffset(s, uint32_t(label));
    if (off < 0 || uint64_t(s->vm.labelOrigin) + uint64_t(off) > s->vm.size) {
      AdvLogError(s, "set_load_after_process %d: no such label", label);
      return 1;
    }
    s->skip.loadAfterLabel = int32_t(off);
  }
  ADV_TRACE(s, "set_load_after_process %d", label);
  return 1;
}

int AdvCmd_save_system_data(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // Both files belong to the task, so without one there is nothing to write; the fallback behind
  // Sys is not saved here.
  if (ctx->task) {
    AdvSystemDataWrite(ctx->task);
    AdvAccessDataWrite(ctx->task);
  }
  return 1;
}

int AdvCmd_save_set_font_effect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.fontEffect = int16_t(v);
  ADV_TRACE(s, "save_set_font_effect %d", v);
  return 1;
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

int AdvCmd_delete_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  // The result is 1 only if a file was really removed; a bad slot number or a failed removal gives
  // 0.
  int32_t ok = !path.empty() && plat::fs::Remove(path);
  // Otherwise get_new_savefile would go on naming a slot whose file is gone.
  if (ok && Sys(ctx).newestSaveSlot == slot) Sys(ctx).newestSaveSlot = -1;
  AdvSetResult(s, ok);
  ADV_TRACE(s, "delete_file %s", path.c_str());
  return 1;
}

int AdvCmd_move_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0], b = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string pa = QueryPath(s, a), pb = QueryPath(s, b);
  // Both paths are fetched before this test, so if both numbers are bad, each gets its own log
  // line.
  if (pa.empty() || pb.empty()) {
    AdvSetResult(s, 0);
    return 1;
  }
  // Reported apart from the return value: the newest mark below depends on whether files changed
  // place, the script's result on whether the move succeeded.
  bool moved = false;
  const bool ok = AdvSaveSlotMove(s, a, b, &moved) == 1;
  // The newest mark follows the file (-1 there means no newest slot, not continue.dat).
  AdvSystemData& sys = Sys(ctx);
  // The mark changes in both directions: after move_file 3, 7 a newest slot of 7 becomes 3, and
  // one of 3 becomes 7. The else is needed, as a second separate test would turn the first change
  // back.
  if (moved && sys.newestSaveSlot >= 0 && sys.newestSaveSlot == b) sys.newestSaveSlot = a;
  else if (moved && sys.newestSaveSlot >= 0 && sys.newestSaveSlot == a) sys.newestSaveSlot = b;
  AdvSetResult(s, ok ? 1 : 0);
  ADV_TRACE(s, "move_file %s, %s", pa.c_str(), pb.c_str());
  return 1;
}

int AdvCmd_copy_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0], b = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string pa = QueryPath(s, a), pb = QueryPath(s, b);
  std::vector<uint8_t> f;
  // The first argument is the target and the second the source. The source is read in full before
  // the target is written, so a source that cannot be read leaves the target alone.
  bool ok = !pa.empty() && !pb.empty() && plat::fs::ReadFile(pb, &f, kAdvSaveBufferBytes) &&
            plat::WriteFileAtomic(pa, f.data(), f.size());
  if (ok && Sys(ctx).newestSaveSlot == b) Sys(ctx).newestSaveSlot = a;
  AdvSetResult(s, ok ? 1 : 0);
  ADV_TRACE(s, "copy_file %s, %s", pa.c_str(), pb.c_str());
  return 1;
}

int AdvCmd_load_thumbnail(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t file = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  // No file name means that the thumbnail comes from the screen again; the pixels in the buffer
  // stay until the next thumbnail_renew.
  if (file == ADV_ARG_NONE) {
    sv.thumbnailMode = 1;
    ADV_TRACE(s, "load_thumbnail none");
    return 1;
  }
  char name[33] = {};
  AdvGetArgFileName(s, name, file, 1);
  sv.thumbnailMode = 0;
  ADV_TRACE(s, "load_thumbnail %s", name);
  // The mode is already 0 at this point, so even without a buffer later renewals are held back.
  if (!sv.thumbnail || sv.thumbnailBytes <= 0) return 1;
  // The picture as a sprite; its pixels, copied out, make the thumbnail.
  KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight, 0, false);
  int32_t pw = 0, ph = 0, stride = 0, rows = 0;
  std::vector<uint32_t> copy;
  if (const uint32_t* p = sprite ? gKiv.KivSpriteLock(sprite, &stride, &rows) : nullptr) {
    // The picture's own size inside its texture.
    KivSpriteInfo info{};
    gKiv.KivSpriteGetInfo(sprite, &info);
    // A texture can be larger than its picture. For an 800 x 600 picture in a 1024 x 1024 texture,
    // pw is 800 and ph 600, and the copy leaves out the 224 spare pixels at the end of each row.
    // Taking the smaller value keeps the read inside the locked area.
    pw = std::min(info.imageWidth, stride);
    ph = std::min(info.imageHeight, rows);
    if (pw > 0 && ph > 0) {
      copy.resize(size_t(pw) * size_t(ph));
      for (int32_t row = 0; row < ph; ++row)
        std::memcpy(copy.data() + size_t(row) * size_t(pw), p + size_t(row) * size_t(stride), size_t(pw) * 4);
    }
    gKiv.KivSpriteUnlock(sprite);
  }
  // The sprite can go before the thumbnail is made, since copy already holds the pixels in rows
  // without gaps.
  if (sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), sprite);
  // No sprite, a failed lock or a picture of size 0 all end here. The thumbnail is zeroed so that
  // it does not go on showing the earlier picture.
  if (copy.empty()) {
    std::memset(sv.thumbnail, 0, size_t(sv.thumbnailBytes));
    return 1;
  }
  if (sv.mosaic || Sys(ctx).allMosaicThumbnail)
    gKiv.KivThumbnailCreateMosaicEx(sv.thumbnail, sv.thumbnailWidth, sv.thumbnailHeight, copy.data(), pw, ph,
                                    kAdvMosaicLevel);
  else
    gKiv.KivThumbnailCreateEx(sv.thumbnail, sv.thumbnailWidth, sv.thumbnailHeight, copy.data(), pw, ph);
  return 1;
}

int AdvCmd_save_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], value = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  if (path.empty()) return 1;
  ADV_TRACE(s, "save_lock %d, %d", slot, value);
  struct stat st;
  // Opens only a file that exists, so locking an empty slot logs an error and creates nothing. st
  // receives the file's size and times as they are before the write.
  int fd = plat::fs::Open(path, plat::fs::kRead | plat::fs::kWrite, plat::fs::Create::OpenExisting, &st);
  if (fd < 0) {
    AdvLogError(s, "save_lock not open SaveFileNo(%d)", slot);
    return 1;
  }
  // The lock value is the file's first four bytes, low byte first, as is_save_lock reads them back
  // with Le32. Value 1 is stored as 01 00 00 00. Nothing else in the file is rewritten.
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  if (st.st_size < 4 || pwrite(fd, b, 4, 0) != 4) AdvLogError(s, "save_lock not open SaveFileNo(%d)", slot);
  // The write changes the modification time, which the slot queries show as the time of saving.
  // Putting back the old times after the write keeps a slot's date the same when it is locked or
  // unlocked.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(fd, times);
  close(fd);
  return 1;
}

int AdvCmd_is_save_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  std::string path = AdvSaveSlotPath(slot);
  // Stays 0 for a slot without a path, a missing file or one shorter than four bytes, so all of
  // these count as not locked, and no error is logged.
  int32_t v = 0;
  int fd = path.empty() ? -1 : plat::fs::OpenRead(path);
  if (fd >= 0) {
    uint8_t b[4];
    if (plat::fs::ReadExactAt(fd, b, 4, 0)) v = int32_t(Le32(b));
    close(fd);
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] is_save_lock", v);
  return 1;
}

int AdvCmd_is_prev_data(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  int32_t v = ctx->save.snapshotSize > 0 ? 1 : 0;
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] is_prev_data", v);
  return 1;
}

int AdvCmd_save_point_clear(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // Drops the captured state and the packed snapshot together: save then does nothing, and a load
  // of the snapshot slot is refused, until each is made anew.
  ctx->save.captured = 0;
  ctx->save.snapshotSize = 0;
  ctx->save.snapshotPacked = 0;
  ADV_TRACE(s, "save_point_clear");
  return 1;
}

int AdvCmd_save_point_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.lock = v;
  ADV_TRACE(s, "save_point_lock %d", v);
  return 1;
}

int AdvCmd_history_save(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  AdvHistorySave(ctx);
  return 1;
}

int AdvCmd_history_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // The history skip is remembered here and put back after the load, so that a skip under way
  // keeps its target whatever the load and AfterLoad do to these fields.
  int32_t histSkip = s->skip.historySkip;
  uint32_t histTarget = s->skip.historyTarget;
  std::string path = AdvHistoryPath(id);
  std::vector<uint8_t> image;
  // A path of 520 characters or more is refused before the file is touched, and the script gets
  // the result 0.
  if (path.size() >= 520 || !plat::fs::ReadFile(path, &image, kAdvSaveBufferBytes)) {
    AdvSetResult(s, 0);
    AdvLogError(s, "history_load [%s] - path not enough length or not found", path.c_str());
    return 1;
  }
  ADV_TRACE(s, "history_load [%s]", path.c_str());
  ctx->save.historyLoad = 1;
  int loaded = AdvSaveStateLoad(ctx, image.data(), image.size());
  ctx->save.historyLoad = 0;
  // The flag is already cleared when this is tested, so a refused snapshot cannot leave it raised
  // for the next slot load.
  if (!loaded) {
    AdvSetResult(s, 0);
    return 1;
  }
  // Differs from the marker that load stores in the same cell, so a script can tell which kind of
  // load it came from.
  s->system[509] = ctx->engine.loadedMarker511 + 1;
  AfterLoad(ctx);
  s->skip.historySkip = histSkip;
  s->skip.historyTarget = histTarget;
  s->vm.yield = 1;
  // Set after the load, so that what the load restores cannot replace it. Success is -1 and
  // failure 0. No load-after label is entered here, in contrast to load.
  AdvSetResult(s, -1);
  ADV_TRACE(s, "history_load ok [%s]", path.c_str());
  return 1;
}

int AdvCmd_is_histsave(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // The file is opened only to learn whether it can be read; the descriptor is closed at once, and
  // its number then serves as the answer.
  int fd = plat::fs::OpenRead(AdvHistoryPath(id));
  if (fd >= 0) close(fd);
  AdvSetResult(s, fd >= 0 ? 1 : 0);
  return 1;
}

int AdvCmd_histsave_get_usermemory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  int32_t index = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string path = AdvHistoryPath(id);
  std::vector<uint8_t> f;
  // As with save_get_usermemory, no result is set when the file or the cell cannot be read, so the
  // script's earlier result stands.
  int32_t v = 0;
  if (!plat::fs::FileExists(path)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  if (!plat::fs::ReadFile(path, &f, kAdvSaveBufferBytes)) {
    AdvLogError(s, "open error SaveFileNo(%d)", int32_t(id));
    return 1;
  }
  if (!StoredUserCell(f, index, &v)) {
    AdvLogError(s, "histsave_get_usermemory %u, %d: no such cell", id, index);
    return 1;
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] histsave_get_usermemory", v);
  return 1;
}

// ---- skips (group 0x09), the scene caption (0x0F), the history point (0x12) ---------------

int AdvCmd_scene_skip(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t mode = args[0];
  // Taken before sceneSkip is set below; afterwards the test would always be true. Both flags are
  // needed: a cancel inside the skip clears sceneSkip, while sceneSkipRun stays set until the
  // inner AdvVmRun returns.
  const bool running = s->skip.sceneSkip != 0 || s->skip.sceneSkipRun != 0;
  s->skip.sceneSkip = 1;
  s->skip.sceneTarget = mode;
  ADV_TRACE(s, "scene_skip %d", mode);
  // A skip already under way (or this command's own run, which a cancel inside it leaves going)
  // takes the new stop mode and goes on in the run that called this command: running the
  // machine again in here would nest one run per call.
  if (running) return 1;
  std::memset(s->vm.points, 0, sizeof s->vm.points);
  s->vm.pointCount = 0;
  s->skip.sceneStart = AdvNow(s);
  // The skip runs at once, inside this command.
  int32_t vmRunning = s->vm.running;
  s->skip.sceneSkipRun = 1;
  AdvVmRun(s);
  // Cleared only here, after the inner run has returned; until then another scene_skip merely
  // changes the stop mode.
  s->skip.sceneSkipRun = 0;
  s->vm.running = vmRunning;
  return 1;
}

int AdvCmd_cancel_scene_skip(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // Without a skip under way nothing is captured or restored, so a surplus cancel does not disturb
  // the game.
  if (!s->skip.sceneSkip) return 1;
  s->skip.sceneSkip = 0;
  ADV_TRACE(s, "cancel scene skip");
  AdvLogError(s, "  scene skip time = %d ms", int32_t(AdvNow(s) - s->skip.sceneStart));
  ResumeHere(ctx);
  return 1;
}

int AdvCmd_history_skip(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t address = uint32_t(args[0]);
  // Only records the request and its target address. Unlike scene_skip, it starts no run of its
  // own and returns to the current one.
  s->skip.historySkip = 1;
  s->skip.historyTarget = address;
  ADV_TRACE(s, "history_skip %x", address);
  return 1;
}

int AdvCmd_cancel_history_skip(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // The same guard as in cancel_scene_skip: a cancel with no history skip set must not capture and
  // restore the state.
  if (!s->skip.historySkip) return 1;
  s->skip.historySkip = 0;
  ADV_TRACE(s, "cancel history skip");
  ResumeHere(ctx);
  return 1;
}

int AdvCmd_set_window_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t text = uint32_t(args[0]);
  int32_t mode = args[1];
  if (!InEngine(ctx, s)) return 1;
  // The caption is built and set only while tracing is on. The steps after this block, which end
  // the begin skip and take the capture and the backlog snapshot, run either way.
  if (AdvTraceOn(s)) {
    const char* product = AdvBoot().productName;
    std::string caption;
    if (text == ADV_ARG_NONE) {
      caption = product;
    } else {
      uint8_t buf[4 + 256];
      char expanded[kAdvTextBytes];
      AdvTextExpand(ctx, expanded, sizeof expanded, AdvGetArgTextString(s, buf, text, sizeof buf));
      std::string scene = expanded;
      const int live = gKiv.KivGetAllocCount();
      AdvTrace(s, 16, "-- %s -- / mem_cnt=%d", scene.c_str(), live);
      AdvLogError(s, "-- %s -- / mem_cnt=%d", scene.c_str(), live);
      // Mode 1 shows the scene text alone; any other mode puts the product name and a dash before
      // it.
      caption = mode == 1 ? scene : std::string(product) + " - " + scene;
    }
    AdvSetWindowCaption(caption);
    AdvTrace(s, 10, "set_window_text %s", caption.c_str());
  }
  s->skip.beginSkip = 0;
  s->skip.beginSkipKeys = 0;
  // Capture first, then the backlog snapshot, in the same order as set_history_point.
  AdvSaveStateCapture(ctx);
  AdvHistorySave(ctx);
  return 1;
}

int AdvCmd_set_history_point(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // The point is recorded before the capture, so the state is taken with the new position already
  // in place. The other two entries are reset with it, so nothing of an earlier point remains.
  ctx->engine.historyPoint[0] = int32_t(s->vm.pc);
  ctx->engine.historyPoint[1] = 0;
  ctx->engine.historyPoint[2] = 0;
  AdvSaveStateCapture(ctx);
  AdvHistorySave(ctx);
  return 1;
}
