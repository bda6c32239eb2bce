// The save state: capture, restore, snapshot packing, slot files and backlog snapshots.
#include "ostrel/save/save_state.h"

#include <errno.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/save/save_blocks.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"

static_assert(std::endian::native == std::endian::little, "the save layout is little-endian");

namespace {

AdvSaveWriteFn gWriter = nullptr;

bool RealWriter(const std::string& path, const void* data, size_t size, bool sync) {
  return plat::WriteFileAtomic(path, data, size, sync);
}

// The thumbnail of the capture: the mosaic or the plain form.
void GrabThumbnail(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  if (!sv.thumbnail || sv.thumbnailBytes <= 0) return;
  if (sv.mosaic || ctx->task->system.allMosaicThumbnail)
    gKiv.KivThumbnailCreateMosaic(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight,
                                  kAdvMosaicLevel);
  else
    gKiv.KivThumbnailCreate(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight);
}

// Writes the state in its fixed order. False when it did not fit.
bool WriteState(AdvContext* ctx, plat::ByteWriter& w) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  // Header.
  w.u32(0);
  w.s32(sv.titleTextId);
  w.put(sv.text, kAdvSaveTextBytes);
  w.s32(sv.mosaic);
  w.u32(uint32_t(sv.resumePc));
  w.s32(s->skip.loadAfterLabel);
  w.s32(sv.thumbnailWidth);
  w.s32(sv.thumbnailHeight);
  w.s32(sv.thumbnailBytes);
  w.s32(sv.thumbnailMode);
  if (sv.thumbnail && sv.thumbnailBytes > 0) w.put(sv.thumbnail, size_t(sv.thumbnailBytes));
  w.put(s->user, sizeof s->user);
  // The script machine's memories and stacks.
  w.s32(s->memoryStack.depth);
  w.put(s->memoryStack.frames, sizeof s->memoryStack.frames);
  w.s32(s->strings.active);
  w.put(s->strings.text, sizeof s->strings.text);
  w.s32(ctx->engine.layerPriorityBase);
  w.u32(ctx->engine.keyCancelMask1);
  w.s32(ctx->engine.historyPoint[1]);
  w.s32(ctx->engine.historyPoint[2]);
  w.s32(s->system[509]);
  w.s32(s->system[511]);
  w.s32(s->stack.count);
  w.put(s->stack.slots, sizeof s->stack.slots);
  w.s32(s->local.frameBase);
  w.s32(s->local.pointer);
  w.put(s->local.slots, sizeof s->local.slots);
  // Player name: the whole 32-byte field, its length, the entered flag.
  w.put(ctx->playerName.name, sizeof ctx->playerName.name);
  w.s32(ctx->playerName.length);
  w.s32(ctx->playerName.entered);
  if (w.ok()) AdvButtonStateSave(w);
  w.u32(ctx->select.picture);
  for (uint32_t v : ctx->select.colours) w.u32(v);
  w.u32(ctx->select.hoverLabel);
  w.u32(ctx->select.leaveLabel);
  w.u32(ctx->select.decideLabel);
  w.s32(s->thread.created);
  w.s32(s->thread.enabled);
  w.s32(s->thread.running);
  w.u32(s->thread.labelOffset);
  w.s32(s->thread.labelNumber);
  if (w.ok()) AdvGraphicSave(w);
  if (w.ok()) AdvScreenEffectSave(w);
  if (w.ok()) AdvFxSave(w);
  if (w.ok()) AdvBgmStateWrite(w);
  if (w.ok()) AdvSeStateWrite(w);
  if (w.ok()) AdvVoiceStateWrite(w);
  if (w.ok()) AdvHistoryStateSave(w);
  if (w.ok()) AdvTextStateSave(w);
  if (w.ok()) AdvActionSave(w);
  // Return entries, oldest first.
  int32_t n = s->returns.count;
  if (n < 0 || n > int32_t(ADV_RETURN_ENTRIES)) n = 0;
  w.s32(n);
  for (int32_t i = 0; i < n; ++i) w.u32(s->returns.entries[i].pc);
  return w.ok();
}

bool Terminated(const char* p, size_t n) { return std::memchr(p, 0, n) != nullptr; }

// A pc a state may resume at or return to: inside the code, word-aligned, past the header.
bool CodePc(const AdvScript* s, uint64_t pc) {
  return pc >= ADV_SCRIPT_HEADER && pc <= s->vm.size && pc % 4 == 0;
}
bool LabelOffsetValid(const AdvScript* s, int32_t offset) {
  return offset >= 0 && CodePc(s, uint64_t(s->vm.labelOrigin) + uint32_t(offset));
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---- capture -------------------------------------------------------------------------------

int AdvSaveStateWrite(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  AdvScript* s = &ctx->script;
  if (!sv.saveBuffer) return 0;
  if (sv.thumbnailMode && !s->skip.sceneSkip && !s->skip.historySkip) GrabThumbnail(ctx);
  if (sv.cursor > kAdvSaveBufferBytes) sv.cursor = 0;
  plat::ByteWriter w(sv.saveBuffer + sv.cursor, kAdvSaveBufferBytes - sv.cursor);
  if (!WriteState(ctx, w)) {
    AdvLogError(s, "save buffer over");
    sv.overflow = 1;
    sv.length = 0;
    return 0;
  }
  sv.cursor += uint32_t(w.size());
  sv.length = sv.cursor;
  sv.overflow = 0;
  sv.captured = 1;
  return 1;
}

void AdvSaveStateCapture(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  if (sv.lock) return;
  sv.resumePc = int32_t(ctx->script.vm.pc);
  sv.cursor = 0;
  AdvSaveStateWrite(ctx);
}

// ---- restore -------------------------------------------------------------------------------

bool AdvSaveHeaderValid(const uint8_t* data, size_t length, uint32_t* thumbBytes) {
  if (!data || length < kAdvSaveOffThumbPixels) return false;
  int32_t w = int32_t(Le32(data + kAdvSaveOffThumbWidth));
  int32_t h = int32_t(Le32(data + kAdvSaveOffThumbHeight));
  int32_t t = int32_t(Le32(data + kAdvSaveOffThumbBytes));
  if (w < 0 || h < 0 || w > kAdvThumbnailMaxSide || h > kAdvThumbnailMaxSide) return false;
  if (int64_t(t) != int64_t(w) * h * 4) return false;
  if (uint64_t(kAdvSaveOffThumbPixels) + uint64_t(t) + 4 * ADV_USER_MEMORY_CELLS > length) return false;
  if (thumbBytes) *thumbBytes = uint32_t(t);
  return true;
}

int AdvSaveStateRead(AdvContext* ctx, const uint8_t* data, size_t length) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  uint32_t t = 0;
  if (!AdvSaveHeaderValid(data, length, &t)) return 0;
  plat::ByteReader r(data, length);
  // Header.
  r.skip(4);
  int32_t title = r.s32();
  const char* text = reinterpret_cast<const char*>(r.here());
  if (!r.skip(kAdvSaveTextBytes) || !Terminated(text, kAdvSaveTextBytes)) return 0;
  int32_t mosaic = r.s32();
  uint32_t resumePc = r.u32();
  int32_t loadAfter = r.s32();
  int32_t w = r.s32(), h = r.s32();
  r.s32();  // T, checked above
  int32_t screenThumb = r.s32();
  if (!CodePc(s, resumePc) || (loadAfter != -1 && !LabelOffsetValid(s, loadAfter))) return 0;
  const uint8_t* pixels = r.here();
  r.skip(t);
  sv.titleTextId = title;
  std::memcpy(sv.text, text, kAdvSaveTextBytes);
  sv.mosaic = mosaic;
  s->skip.loadAfterLabel = loadAfter;
  sv.thumbnailMode = screenThumb;
  // The stored pixels are taken only when they have the current thumbnail's size.
  if (sv.thumbnail && w == sv.thumbnailWidth && h == sv.thumbnailHeight && int32_t(t) == sv.thumbnailBytes)
    std::memcpy(sv.thumbnail, pixels, t);
  r.get(s->user, sizeof s->user);
  // Memories and stacks.
  int32_t depth = r.s32();
  if (depth < 0 || depth > int32_t(ADV_MEMORY_STACK_FRAMES)) return 0;
  s->memoryStack.depth = depth;
  r.get(s->memoryStack.frames, sizeof s->memoryStack.frames);
  int32_t active = r.s32();
  if (active < 0 || active >= int32_t(ADV_STRING_VARIABLES)) return 0;
  s->strings.active = active;
  r.get(s->strings.text, sizeof s->strings.text);
  for (const auto& v : s->strings.text)
    if (!Terminated(v, sizeof v)) return 0;
  ctx->engine.layerPriorityBase = r.s32();
  ctx->engine.keyCancelMask1 = r.u32();
  ctx->engine.historyPoint[1] = r.s32();
  ctx->engine.historyPoint[2] = r.s32();
  ctx->engine.loadedMarker509 = r.s32();
  ctx->engine.loadedMarker511 = r.s32();
  int32_t count = r.s32();
  if (count < 0 || count > int32_t(ADV_STACK_SLOTS)) return 0;
  s->stack.count = count;
  r.get(s->stack.slots, sizeof s->stack.slots);
  int32_t frameBase = r.s32(), pointer = r.s32();
  if (frameBase < 0 || frameBase > int32_t(ADV_LOCAL_SLOTS) || pointer < 0 || pointer > int32_t(ADV_LOCAL_SLOTS))
    return 0;
  s->local.frameBase = frameBase;
  s->local.pointer = pointer;
  r.get(s->local.slots, sizeof s->local.slots);
  // A 32-byte name fills its field; the length says how much of it is the name.
  char name[sizeof ctx->playerName.name];
  r.get(name, sizeof name);
  int32_t nameLength = r.s32();
  int32_t entered = r.s32();
  if (!r.ok() || nameLength < 0 || nameLength > int32_t(sizeof name)) return 0;
  std::memcpy(ctx->playerName.name, name, sizeof name);
  ctx->playerName.length = nameLength;
  ctx->playerName.entered = entered;
  if (!r.ok() || !AdvButtonStateLoad(r)) return 0;
  ctx->select.picture = r.u32();
  for (uint32_t& v : ctx->select.colours) v = r.u32();
  ctx->select.hoverLabel = r.u32();
  ctx->select.leaveLabel = r.u32();
  ctx->select.decideLabel = r.u32();
  AdvThreadState th{};
  th.created = r.s32();
  th.enabled = r.s32();
  th.running = r.s32();
  th.labelOffset = r.u32();
  th.labelNumber = r.s32();
  if (!r.ok() || (th.created && !CodePc(s, uint64_t(s->vm.labelOrigin) + th.labelOffset))) return 0;
  s->thread = th;
  // The effects restarted below (a timed shake) hold the script at the resume point.
  s->vm.pc = resumePc;
  if (!AdvGraphicLoad(r) || !AdvScreenEffectLoad(r) || !AdvFxLoad(r) || !AdvBgmStateRead(r) ||
      !AdvSeStateRead(r) || !AdvVoiceStateRead(r))
    return 0;
  if (!AdvHistoryStateLoad(r) || !AdvTextStateLoad(r) || !AdvActionLoad(r)) return 0;
  int32_t n = r.s32();
  if (!r.ok() || n < 0 || n > int32_t(ADV_RETURN_ENTRIES) || !r.fits(uint64_t(n) * 4)) return 0;
  s->returns.count = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t pc = r.u32();
    if (!CodePc(s, pc)) return 0;
    AdvReturnPush(s, ADV_TAG_RETURN, pc, ADV_RETURN_CONTINUE);
  }
  if (!r.ok()) return 0;
  // Bytes after a whole state are not part of it: the state is taken and the rest reported.
  if (r.pos() != length) AdvLogError(s, "load error");
  s->vm.pc = resumePc;
  sv.resumePc = int32_t(resumePc);
  return 1;
}

int AdvSaveStateLoad(AdvContext* ctx, const uint8_t* data, size_t length) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  if (!sv.saveBuffer || length > kAdvSaveBufferBytes || !AdvSaveHeaderValid(data, length, nullptr)) {
    AdvLogError(s, "load error");
    return 0;
  }
  // The game as it stands, to go back to when the state is refused half way.
  static thread_local std::vector<uint8_t> before;
  before.resize(kAdvSaveBufferBytes);
  plat::ByteWriter bw(before.data(), before.size());
  AdvSaveState keep = sv;
  uint32_t pcBefore = s->vm.pc;
  // The image resumes where the game stands now: before the first capture (a title screen) the
  // resume pc is still 0, which no restore takes.
  sv.resumePc = int32_t(pcBefore);
  bool haveBefore = WriteState(ctx, bw);
  sv.resumePc = keep.resumePc;
  AdvGameReset(ctx);
  if (AdvSaveStateRead(ctx, data, length)) {
    if (data != sv.saveBuffer) std::memcpy(sv.saveBuffer, data, length);
    sv.cursor = uint32_t(length);
    sv.length = uint32_t(length);
    sv.overflow = 0;
    return 1;
  }
  AdvLogError(s, "load error");
  AdvGameReset(ctx);
  if (!haveBefore || !AdvSaveStateRead(ctx, before.data(), bw.size()))
    AdvLogError(s, "load error : the game before the load could not be put back");
  sv.captured = keep.captured;
  sv.lock = keep.lock;
  sv.thumbnailMode = keep.thumbnailMode;
  sv.resumePc = keep.resumePc;
  s->vm.pc = pcBefore;
  return 0;
}

void AdvSaveDeadTime(AdvContext* ctx) {
  ctx->buttons.deadTimeStart = AdvNow(&ctx->script);
  ctx->buttons.deadTimeLength = 100;
}

namespace {

int RestoreCaptured(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  if (!sv.captured || sv.overflow || sv.length == 0) {
    AdvLogError(&ctx->script, "load error");
    return 0;
  }
  if (!AdvSaveStateLoad(ctx, sv.saveBuffer, sv.length)) return 0;
  sv.captured = 1;
  AdvSaveDeadTime(ctx);
  return 1;
}

}  // namespace

void AdvSaveEnterLabel(AdvScript* s, int32_t labelOffset) {
  if (labelOffset == -1 || !LabelOffsetValid(s, labelOffset)) {
    s->vm.yield = 1;
    return;
  }
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_CONTINUE);
  s->vm.pc = s->vm.labelOrigin + uint32_t(labelOffset);
}

int AdvSaveStateRestore(AdvContext* ctx) {
  if (!RestoreCaptured(ctx)) return 0;
  AdvSaveEnterLabel(&ctx->script, ctx->script.skip.loadAfterLabel);
  return 1;
}

void AdvShowBlackCover(AdvContext* ctx) {
  if (ctx->layers[kAdvCoverLayer].lpImage) AdvLayerClear(ctx, kAdvCoverLayer);
  char name[32] = "#FF000000";
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, kAdvCoverLayer);
  KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight,
                                                      AdvLayerPriority(ctx, kAdvCoverLayer), false);
  if (!sprite) {
    AdvGraphicRelease(g);
    return;
  }
  g->hSprite = sprite;
  ctx->layers[kAdvCoverLayer].lpImage = g;
  AdvGraphicApply(g);
  AdvQueuePushLayer(0x30003, kAdvCoverLayer);
  AdvDisplayQueueRunForced(ctx);
}

void AdvHistorySkipEnd(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  sv.snapshotSize = 0;
  sv.snapshotPacked = 0;
  AdvSaveStateCapture(ctx);
  int32_t jump = ctx->history.jumpLabel;
  if (jump != 0) {
    uint32_t pc = s->vm.pc;
    if (RestoreCaptured(ctx) && LabelOffsetValid(s, jump)) {
      AdvReturnPush(s, ADV_TAG_RETURN, pc, ADV_RETURN_CONTINUE);
      s->vm.pc = s->vm.labelOrigin + uint32_t(jump);
    }
  }
  s->skip.historySkip = 0;
  AdvShowBlackCover(ctx);
  AdvSaveDeadTime(ctx);
}

// ---- snapshot ------------------------------------------------------------------------------

namespace {

// The packing loop; with Checked false the caller has made sure the output cannot pass its
// capacity (4 bytes a word, a flag byte every eight groups, one more flag byte).
template <bool Checked>
size_t PackWords(const uint8_t* src, size_t length, uint8_t* out, size_t capacity) {
  const size_t words = (length + 3) / 4;
  const size_t full = length / 4;
  uint8_t tail[4] = {};
  if (full < words) std::memcpy(tail, src + full * 4, length - full * 4);
  auto word = [&](size_t i) -> uint32_t {
    uint32_t w;
    std::memcpy(&w, i < full ? src + i * 4 : tail, 4);
    return w;
  };
  size_t pos = 0, flagAt = 0, i = 0;
  unsigned group = 8;
  if (words == 0) {
    out[pos++] = 0;
    return pos;
  }
  while (i < words) {
    if (group == 8) {
      if (Checked && pos + 1 > capacity) return 0;
      flagAt = pos;
      out[pos++] = 0;
      group = 0;
    }
    const uint32_t v = word(i++);
    if (Checked && pos + 4 > capacity) return 0;
    std::memcpy(out + pos, &v, 4);
    pos += 4;
    size_t limit = words - i < 255 ? words - i : 255;
    size_t count = 0;
    while (count < limit && word(i + count) == v) ++count;
    if (count) {
      if (Checked && pos + 1 > capacity) return 0;
      i += count;
      out[flagAt] = uint8_t(out[flagAt] | (1u << group));
      out[pos++] = uint8_t(count);
    }
    ++group;
  }
  return pos;
}

}  // namespace

size_t AdvSavePack(const uint8_t* src, size_t length, uint8_t* out, size_t capacity) {
  if (capacity < 1) return 0;
  const size_t words = (length + 3) / 4;
  if (capacity >= words * 4 + words / 8 + 2) return PackWords<false>(src, length, out, capacity);
  return PackWords<true>(src, length, out, capacity);
}

bool AdvSaveUnpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t length) {
  size_t in = 0, at = 0;
  uint8_t flags = 0;
  int group = 8;
  auto emit = [&](const uint8_t* w) {
    size_t n = length - at < 4 ? length - at : 4;
    std::memcpy(out + at, w, n);
    at += n;
  };
  if (length == 0) return packedSize == 1 && packed[0] == 0;
  while (at < length) {
    if (group == 8) {
      if (in + 1 > packedSize) return false;
      flags = packed[in++];
      group = 0;
    }
    if (in + 4 > packedSize) return false;
    const uint8_t* w = packed + in;
    in += 4;
    emit(w);
    if (flags & (1u << group)) {
      if (in + 1 > packedSize) return false;
      unsigned count = packed[in++];
      if (count == 0) return false;
      for (unsigned k = 0; k < count; ++k) {
        if (at >= length) return false;
        emit(w);
      }
    }
    ++group;
  }
  return in == packedSize;
}

int AdvSaveStatePack(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  sv.snapshotSize = 0;
  sv.snapshotPacked = 0;
  if (!sv.saveBuffer || !sv.snapshot || !sv.captured || sv.overflow || sv.length == 0) return 0;
  size_t n = AdvSavePack(sv.saveBuffer, sv.length, sv.snapshot, kAdvSaveBufferBytes);
  if (n == 0) {
    AdvLogError(&ctx->script, "save buffer over");
    return 0;
  }
  sv.snapshotSize = int32_t(sv.length);
  sv.snapshotPacked = uint32_t(n);
  return 1;
}

// ---- files ---------------------------------------------------------------------------------

std::string AdvSaveSlotPath(int32_t slot) {
  const char* folder = AdvBoot().saveFolder;
  char name[32];
  if (slot == -1) std::snprintf(name, sizeof name, "continue.dat");
  else if (slot >= 0 && slot <= 999) std::snprintf(name, sizeof name, "save%03d.dat", slot);
  else return {};
  return std::string(folder) + "\\" + name;
}

std::string AdvSaveTempPath() { return std::string(AdvBoot().saveFolder) + "\\save_tmp.dat"; }

std::string AdvHistoryPath(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "hist%08x.dat", id);
  return std::string(AdvBoot().saveFolder) + "\\" + name;
}

void AdvSetSaveWriterForTests(AdvSaveWriteFn fn) { gWriter = fn; }

int AdvSaveFileWrite(AdvContext* ctx, const std::string& path, bool sync) {
  AdvSaveState& sv = ctx->save;
  AdvScript* s = &ctx->script;
  if (!sv.saveBuffer || sv.overflow || sv.length < kAdvSaveOffThumbPixels) {
    AdvLogError(s, "save error [%s]", path.c_str());
    return 0;
  }
  std::memcpy(sv.saveBuffer + kAdvSaveOffText, sv.text, kAdvSaveTextBytes);
  sv.saveBuffer[kAdvSaveOffText + kAdvSaveTextBytes - 1] = 0;
  if (sv.thumbnail && int32_t(Le32(sv.saveBuffer + kAdvSaveOffThumbBytes)) == sv.thumbnailBytes &&
      uint64_t(kAdvSaveOffThumbPixels) + uint32_t(sv.thumbnailBytes) <= sv.length)
    std::memcpy(sv.saveBuffer + kAdvSaveOffThumbPixels, sv.thumbnail, size_t(sv.thumbnailBytes));
  AdvSaveWriteFn write = gWriter ? gWriter : RealWriter;
  errno = 0;
  if (write(path, sv.saveBuffer, sv.length, sync)) return 1;
  int e = errno;
  AdvLogError(s, "save error [%s]", path.c_str());
  if (e != ENOENT && e != EACCES && e != ENOTDIR && e != EROFS) {
    AdvUi()->MessageBox(
        plat::sjis::FromUtf8Lossy("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。").c_str(),
        AdvBoot().productName, AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
  }
  return 0;
}

int AdvSaveFileRead(AdvContext* ctx, const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  if (!plat::fs::ReadFile(path, out, kAdvSaveBufferBytes)) {
    AdvLogError(&ctx->script, "load error [%s]", path.c_str());
    out->clear();
    return 0;
  }
  return 1;
}

void AdvHistorySave(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  if (!ctx->history.snapshotSwitch) return;
  int32_t id = s->system[511] + 1;
  s->system[511] = id;
  s->system[509] = id;
  ctx->engine.historyPoint[1] = id;
  std::string path = AdvHistoryPath(uint32_t(id));
  if (!ctx->save.captured) return;
  AdvSaveFileWrite(ctx, path, false);
  ADV_TRACE(s, "history_save %s", path.c_str());
  if (id % 128 == 0) AdvHistoryFilesTidy(ctx);
}
