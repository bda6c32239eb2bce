// The save state: capture, restore, snapshot packing, slot files and backlog snapshots.
#include "ostrel/save/save_state.h"

#include <errno.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <span>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/graphics/action.h"
#include "ostrel/graphics/screen_fx.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/sound/sound.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"

// Turns the running game into one flat byte image and back, through a table of blocks that pairs
// each capture with its restore and fixes the file order. A capture lands in save.saveBuffer; from
// there it is written to a file, packed into save.snapshot or loaded back. A load images the
// current game first, resets, then restores block by block, and tries to put the earlier game back
// when a block refuses. Captures copy whole arrays as they lie in memory, so the host's byte order
// is the file's.
static_assert(std::endian::native == std::endian::little, "the save layout is little-endian");

namespace {

// While this is null AdvSaveFileWrite uses RealWriter; a function set here takes its place for
// every later write.
AdvSaveWriteFn gWriter = nullptr;

bool RealWriter(const std::string& path, const void* data, size_t size, bool sync) {
  return plat::WriteFileAtomic(path, data, size, sync);
}

// The thumbnail of the capture: the mosaic or the plain form.
void GrabThumbnail(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  if (!sv.thumbnail || sv.thumbnailBytes <= 0) return;
  if (AdvThumbnailIsMosaic(ctx))
    gKiv.KivThumbnailCreateMosaic(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight,
                                  kAdvMosaicLevel);
  else
    gKiv.KivThumbnailCreate(sv.thumbnail, sv.thumbnailBytes, sv.thumbnailWidth, sv.thumbnailHeight);
}

// A text with no zero inside its own field is refused, because later string reads would run on
// into the memory behind it.
bool Terminated(const char* p, size_t n) { return std::memchr(p, 0, n) != nullptr; }

// A pc a state may resume at or return to: inside the code, word-aligned, past the header.
bool CodePc(const AdvScript* s, uint64_t pc) {
  return pc >= ADV_SCRIPT_HEADER && pc <= s->vm.size && pc % 4 == 0;
}
bool LabelOffsetValid(const AdvScript* s, int32_t offset) {
  // The sum is made in 64 bits, so a large offset cannot wrap round to a small pc that would pass
  // the test.
  return offset >= 0 && CodePc(s, uint64_t(s->vm.labelOrigin) + uint32_t(offset));
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// W x H thumbnail pixels in T bytes, each side at most the largest thumbnail.
bool ThumbnailSizeValid(int32_t w, int32_t h, int32_t t) {
  if (w < 0 || h < 0 || w > kAdvThumbnailMaxSide || h > kAdvThumbnailMaxSide) return false;
  // The product is made in 64 bits and must match exactly: 160 x 90 needs 57600 bytes. A negative
  // t never matches, and 0 x 0 with 0 bytes is a state without a picture.
  return int64_t(t) == int64_t(w) * h * 4;
}

// ---- the script machine's own blocks -------------------------------------------------------
//
// Each restore reads its block whole and checks it before the game takes any of it.

// The header, the thumbnail pixels and user memory.
bool HeaderBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  // This is the word save_lock changes inside a finished file; the restore skips it, so a lock
  // never reaches the game.
  w.u32(0);
  w.s32(sv.titleTextId);
  w.put(sv.text, kAdvSaveTextBytes);
  w.s32(sv.mosaic);
  // The resume pc is stored, not vm.pc, so it has to be set before the write, as
  // AdvSaveStateCapture and AdvSaveStateLoad do.
  w.u32(uint32_t(sv.resumePc));
  w.s32(s->skip.loadAfterLabel);
  w.s32(sv.thumbnailWidth);
  w.s32(sv.thumbnailHeight);
  w.s32(sv.thumbnailBytes);
  w.s32(sv.thumbnailMode);
  if (sv.thumbnail && sv.thumbnailBytes > 0) w.put(sv.thumbnail, size_t(sv.thumbnailBytes));
  w.put(s->user, sizeof s->user);
  return w.ok();
}

// The resume pc becomes the pc at once: the effects the later blocks restart (a timed shake)
// hold the script at the resume point.
bool HeaderBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  r.skip(4);
  int32_t title = r.s32();
  const char* text = reinterpret_cast<const char*>(r.here());
  if (!r.skip(kAdvSaveTextBytes) || !Terminated(text, kAdvSaveTextBytes)) return false;
  int32_t mosaic = r.s32();
  uint32_t resumePc = r.u32();
  int32_t loadAfter = r.s32();
  int32_t w = r.s32(), h = r.s32(), t = r.s32();
  int32_t screenThumb = r.s32();
  if (!r.ok() || !ThumbnailSizeValid(w, h, t)) return false;
  const uint8_t* pixels = r.here();
  // The room for user memory is tested here, ahead of the first assignment, so that the copy
  // further down cannot run short with the header half taken.
  if (!r.skip(uint32_t(t)) || !r.fits(sizeof AdvScript::user)) return false;
  // Without a context the block is only checked and stepped over, as AdvSaveStateFindBlock needs.
  // The pc tests come after this because they need the loaded script.
  if (!ctx) return r.skip(sizeof AdvScript::user);
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  // A label of -1 means there is none to enter after the load; another value must point into the
  // code.
  if (!CodePc(s, resumePc) || (loadAfter != -1 && !LabelOffsetValid(s, loadAfter))) return false;
  sv.titleTextId = title;
  std::memcpy(sv.text, text, kAdvSaveTextBytes);
  sv.mosaic = mosaic;
  s->skip.loadAfterLabel = loadAfter;
  sv.thumbnailMode = screenThumb;
  // The stored pixels are taken only when they have the current thumbnail's size.
  if (sv.thumbnail && w == sv.thumbnailWidth && h == sv.thumbnailHeight && t == sv.thumbnailBytes)
    std::memcpy(sv.thumbnail, pixels, size_t(t));
  r.get(s->user, sizeof s->user);
  s->vm.pc = resumePc;
  sv.resumePc = int32_t(resumePc);
  return true;
}

// The memory stack, the string variables, the engine's words, the value stack and the locals.
bool ScriptBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  AdvScript* s = &ctx->script;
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
  return w.ok();
}

// Words 509 and 511 go to the engine's markers.
bool ScriptBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  // s may be null from here to the early return. The sizeof expressions below do not evaluate it,
  // so the block can be checked without a game.
  AdvScript* s = ctx ? &ctx->script : nullptr;
  constexpr size_t kBytes = kAdvSaveScriptBlockBytes;
  if (!r.fits(kBytes)) return r.fail();
  AdvSaveReader b = r.sub(kBytes);
  int32_t depth = b.s32();
  if (depth < 0 || depth > int32_t(ADV_MEMORY_STACK_FRAMES)) return r.fail();
  const uint8_t* frames = b.here();
  b.skip(sizeof s->memoryStack.frames);
  int32_t active = b.s32();
  // The depth above is a count and may equal the number of frames; this is an index and must stay
  // below the number of variables.
  if (active < 0 || active >= int32_t(ADV_STRING_VARIABLES)) return r.fail();
  const uint8_t* strings = b.here();
  for (size_t i = 0; i < ADV_STRING_VARIABLES; ++i) {
    const char* v = reinterpret_cast<const char*>(b.here());
    if (!b.skip(sizeof s->strings.text[0]) || !Terminated(v, sizeof s->strings.text[0])) return r.fail();
  }
  // The order is that of the capture: layer priority base, key cancel mask, history points 1 and
  // 2, then system words 509 and 511.
  int32_t words[6];
  for (int32_t& v : words) v = b.s32();
  int32_t count = b.s32();
  if (count < 0 || count > int32_t(ADV_STACK_SLOTS)) return r.fail();
  const uint8_t* slots = b.here();
  b.skip(sizeof s->stack.slots);
  int32_t frameBase = b.s32(), pointer = b.s32();
  if (frameBase < 0 || frameBase > int32_t(ADV_LOCAL_SLOTS) || pointer < 0 || pointer > int32_t(ADV_LOCAL_SLOTS))
    return r.fail();
  if (!s) return true;
  s->memoryStack.depth = depth;
  std::memcpy(s->memoryStack.frames, frames, sizeof s->memoryStack.frames);
  s->strings.active = active;
  std::memcpy(s->strings.text, strings, sizeof s->strings.text);
  ctx->engine.layerPriorityBase = words[0];
  ctx->engine.keyCancelMask1 = uint32_t(words[1]);
  ctx->engine.historyPoint[1] = words[2];
  ctx->engine.historyPoint[2] = words[3];
  // The live system words 509 and 511 are not written here; AdvHistorySave takes its next file
  // number from word 511.
  ctx->engine.loadedMarker509 = words[4];
  ctx->engine.loadedMarker511 = words[5];
  s->stack.count = count;
  std::memcpy(s->stack.slots, slots, sizeof s->stack.slots);
  s->local.frameBase = frameBase;
  s->local.pointer = pointer;
  b.get(s->local.slots, sizeof s->local.slots);
  return b.ok();
}

// The player name: the whole 32-byte field, its length, the entered flag.
bool PlayerNameBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  w.put(ctx->playerName.name, sizeof ctx->playerName.name);
  w.s32(ctx->playerName.length);
  w.s32(ctx->playerName.entered);
  return w.ok();
}

// A 32-byte name fills its field; the length says how much of it is the name.
bool PlayerNameBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  char name[sizeof ctx->playerName.name];
  r.get(name, sizeof name);
  int32_t nameLength = r.s32();
  int32_t entered = r.s32();
  if (!r.ok() || nameLength < 0 || nameLength > int32_t(sizeof name)) return false;
  if (!ctx) return true;
  std::memcpy(ctx->playerName.name, name, sizeof name);
  ctx->playerName.length = nameLength;
  ctx->playerName.entered = entered;
  return true;
}

// The choice picture, its colours and labels.
bool SelectBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  w.u32(ctx->select.picture);
  for (uint32_t v : ctx->select.colours) w.u32(v);
  w.u32(ctx->select.hoverLabel);
  w.u32(ctx->select.leaveLabel);
  w.u32(ctx->select.decideLabel);
  return w.ok();
}

bool SelectBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  // Working on a copy keeps the fields the block does not hold, and leaves the live choice
  // untouched when the data ends early.
  AdvSelect sel = ctx ? ctx->select : AdvSelect{};
  sel.picture = r.u32();
  for (uint32_t& v : sel.colours) v = r.u32();
  sel.hoverLabel = r.u32();
  sel.leaveLabel = r.u32();
  sel.decideLabel = r.u32();
  if (!r.ok()) return false;
  if (ctx) ctx->select = sel;
  return true;
}

// The script thread.
bool ThreadBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  const AdvThreadState& th = ctx->script.thread;
  w.s32(th.created);
  w.s32(th.enabled);
  w.s32(th.running);
  w.u32(th.labelOffset);
  w.s32(th.labelNumber);
  return w.ok();
}

bool ThreadBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  AdvThreadState th{};
  th.created = r.s32();
  th.enabled = r.s32();
  th.running = r.s32();
  th.labelOffset = r.u32();
  th.labelNumber = r.s32();
  if (!r.ok()) return false;
  if (!ctx) return true;
  AdvScript* s = &ctx->script;
  // The label is tested only for a created thread; the offset of one that was not created is
  // stored as it comes.
  if (th.created && !CodePc(s, uint64_t(s->vm.labelOrigin) + th.labelOffset)) return false;
  s->thread = th;
  return true;
}

// The return entries, oldest first; each comes back as a plain return.
bool ReturnsBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  const AdvScript* s = &ctx->script;
  int32_t n = s->returns.count;
  // A count outside the table is written as no entries: the loop would leave the array, and the
  // restore would refuse the number.
  if (n < 0 || n > int32_t(ADV_RETURN_ENTRIES)) n = 0;
  w.s32(n);
  for (int32_t i = 0; i < n; ++i) w.u32(s->returns.entries[i].pc);
  return w.ok();
}

bool ReturnsBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  AdvScript* s = &ctx->script;
  int32_t n = r.s32();
  if (!r.ok() || n < 0 || n > int32_t(ADV_RETURN_ENTRIES) || !r.fits(uint64_t(n) * 4)) return false;
  // This looks at the pcs without moving the reader. Once they have all passed, the push loop
  // reads the same words again through r, so a bad pc is found before the live returns are
  // emptied.
  const uint8_t* pcs = r.here();
  for (int32_t i = 0; i < n; ++i)
    if (!CodePc(s, Le32(pcs + 4 * i))) return false;
  s->returns.count = 0;
  for (int32_t i = 0; i < n; ++i) AdvReturnPush(s, ADV_TAG_RETURN, r.u32(), ADV_RETURN_CONTINUE);
  return r.ok();
}

// The blocks in their file order.
constexpr AdvSaveBlock kBlocks[] = {
    {"header", HeaderBlockCapture, HeaderBlockRestore},
    {"script", ScriptBlockCapture, ScriptBlockRestore},
    {"player name", PlayerNameBlockCapture, PlayerNameBlockRestore},
    {"buttons", AdvButtonBlockCapture, AdvButtonBlockRestore},
    {"select", SelectBlockCapture, SelectBlockRestore},
    {"thread", ThreadBlockCapture, ThreadBlockRestore},
    {"layers", AdvLayerBlockCapture, AdvLayerBlockRestore},
    {"screen effects", AdvScreenEffectBlockCapture, AdvScreenEffectBlockRestore},
    {"layer fx", AdvLayerFxBlockCapture, AdvLayerFxBlockRestore},
    {"music", AdvBgmBlockCapture, AdvBgmBlockRestore},
    {"sound effects", AdvSeBlockCapture, AdvSeBlockRestore},
    {"voices", AdvVoiceBlockCapture, AdvVoiceBlockRestore},
    {"backlog", AdvHistoryBlockCapture, AdvHistoryBlockRestore},
    {"message window", AdvTextBlockCapture, AdvTextBlockRestore},
    {"actions", AdvActionBlockCapture, AdvActionBlockRestore},
    {"returns", ReturnsBlockCapture, ReturnsBlockRestore},
    {"window colours", AdvTextColourBlockCapture, AdvTextColourBlockRestore},
};

// Writes the state, block by block. False when it did not fit.
bool WriteState(AdvContext* ctx, AdvSaveWriter& w) {
  // The first block that fails ends the write. What is in the buffer is then an incomplete image,
  // and the callers treat it as no image.
  for (const AdvSaveBlock& b : kBlocks)
    if (!w.ok() || !b.capture(ctx, w)) return false;
  return w.ok();
}

}  // namespace

bool AdvThumbnailIsMosaic(const AdvContext* ctx) {
  // The system setting overrides a state whose own flag is 0; without a task the state's flag
  // alone decides.
  return ctx->save.mosaic != 0 || (ctx->task && ctx->task->system.allMosaicThumbnail != 0);
}

// ---- capture -------------------------------------------------------------------------------

int AdvSaveStateWrite(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  AdvScript* s = &ctx->script;
  if (!sv.saveBuffer) return 0;
  // During a scene or history skip the thumbnail keeps the pixels it already had.
  if (sv.thumbnailMode && !s->skip.sceneSkip && !s->skip.historySkip) GrabThumbnail(ctx);
  // The image is appended at the cursor, which AdvSaveStateCapture sets to 0. A cursor past the
  // buffer starts over, since the room left, computed below as an unsigned difference, would wrap
  // to a huge number.
  if (sv.cursor > kAdvSaveBufferBytes) sv.cursor = 0;
  AdvSaveWriter w(sv.saveBuffer + sv.cursor, kAdvSaveBufferBytes - sv.cursor);
  if (!WriteState(ctx, w)) {
    AdvLogError(s, "save buffer over");
    // With this set, restoring, packing and file writing all refuse the buffer until a later
    // capture fits.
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
  // Under the lock the earlier image stays in place together with its resume pc, so saves and
  // restores keep going back to that point.
  if (sv.lock) return;
  sv.resumePc = int32_t(ctx->script.vm.pc);
  sv.cursor = 0;
  AdvSaveStateWrite(ctx);
}

// ---- restore -------------------------------------------------------------------------------

std::span<const AdvSaveBlock> AdvSaveBlocksForTests() { return kBlocks; }

// The image holds no table of block positions, so a block is found by running the restores before
// it with a null context, which check and step over their data. "player name", for example, is
// reached after the header and script blocks. On success `at` is a reader standing at the first
// byte of the block.
bool AdvSaveStateFindBlock(const uint8_t* data, size_t length, const char* block, AdvSaveReader* at) {
  if (!AdvSaveHeaderValid(data, length, nullptr)) return false;
  AdvSaveReader r(data, length);
  for (const AdvSaveBlock& b : kBlocks) {
    if (std::strcmp(b.name, block) == 0) {
      *at = r;
      return true;
    }
    if (!b.restore(nullptr, r) || !r.ok()) return false;
  }
  return false;
}

// The length is tested before the fixed offsets are read. A true result also promises that the
// pixels and the whole user memory lie inside the data, which is what lets StoredUserCell index a
// cell without a test of its own.
bool AdvSaveHeaderValid(const uint8_t* data, size_t length, uint32_t* thumbBytes) {
  if (!data || length < kAdvSaveOffThumbPixels) return false;
  int32_t w = int32_t(Le32(data + kAdvSaveOffThumbWidth));
  int32_t h = int32_t(Le32(data + kAdvSaveOffThumbHeight));
  int32_t t = int32_t(Le32(data + kAdvSaveOffThumbBytes));
  if (!ThumbnailSizeValid(w, h, t)) return false;
  if (uint64_t(kAdvSaveOffThumbPixels) + uint64_t(t) + 4 * ADV_USER_MEMORY_CELLS > length) return false;
  if (thumbBytes) *thumbBytes = uint32_t(t);
  return true;
}

// Judges by the header and sizes alone. The blocks behind the header are not looked at, so
// AdvSaveStateRead can still refuse an image that passes here.
bool AdvSaveImageLoadable(const uint8_t* data, size_t length) {
  uint32_t t = 0;
  return AdvSaveHeaderValid(data, length, &t) && length <= kAdvSaveBufferBytes &&
         uint64_t(kAdvSaveOffThumbPixels) + t + kAdvSaveLeastStateBytes <= length;
}

// Restores straight into the live game, one block after another. A return of 0 can therefore leave
// earlier blocks applied; AdvSaveStateLoad wraps this with the way back.
int AdvSaveStateRead(AdvContext* ctx, const uint8_t* data, size_t length) {
  AdvScript* s = &ctx->script;
  if (!AdvSaveHeaderValid(data, length, nullptr)) return 0;
  AdvSaveReader r(data, length);
  for (const AdvSaveBlock& b : kBlocks)
    if (!b.restore(ctx, r) || !r.ok()) return 0;
  // Bytes after a whole state are not part of it: the state is taken and the rest reported.
  if (r.pos() != length) AdvLogError(s, "load error");
  // Last, pc = the resume pc (the header block took it).
  s->vm.pc = uint32_t(ctx->save.resumePc);
  return 1;
}

// Takes the whole image or tries to return to the game as it stood, then gives 0. `data` may be
// save.saveBuffer itself. An image from elsewhere is copied into that buffer after it is accepted,
// so the buffer then holds the loaded state.
int AdvSaveStateLoad(AdvContext* ctx, const uint8_t* data, size_t length) {
  AdvScript* s = &ctx->script;
  AdvSaveState& sv = ctx->save;
  if (!sv.saveBuffer || length > kAdvSaveBufferBytes || !AdvSaveHeaderValid(data, length, nullptr)) {
    AdvLogError(s, "load error");
    return 0;
  }
  // The game as it stands, to go back to when the state is refused half way.
  static thread_local std::vector<uint8_t> before;
  // The old game gets a buffer of its own because `data` may lie in save.saveBuffer and must stay
  // intact until it is read. The vector is kept per thread and reused by the next load.
  before.resize(kAdvSaveBufferBytes);
  AdvSaveWriter bw(before.data(), before.size());
  AdvSaveState keep = sv;
  uint32_t pcBefore = s->vm.pc;
  // The image resumes where the game stands now: before the first capture (a title screen) the
  // resume pc is still 0, which no restore takes.
  sv.resumePc = int32_t(pcBefore);
  bool haveBefore = WriteState(ctx, bw);
  sv.resumePc = keep.resumePc;
  // The reset has to follow WriteState, or the image to go back to would be that of an already
  // reset game.
  AdvGameReset(ctx);
  if (AdvSaveStateRead(ctx, data, length)) {
    // When the data already is the buffer the copy is left out; memcpy must not be given
    // overlapping ranges.
    if (data != sv.saveBuffer) std::memcpy(sv.saveBuffer, data, length);
    sv.cursor = uint32_t(length);
    sv.length = uint32_t(length);
    sv.overflow = 0;
    return 1;
  }
  AdvLogError(s, "load error");
  // A refused image may have applied some blocks already, so the game is reset again before the
  // old state goes in.
  AdvGameReset(ctx);
  if (!haveBefore || !AdvSaveStateRead(ctx, before.data(), bw.size()))
    AdvLogError(s, "load error : the game before the load could not be put back");
  // The reset and the header block touch these fields, so they go back to the values from before
  // the call, and the script continues at its old pc.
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
  // A successful AdvSaveStateLoad sets the length and clears the overflow but leaves this flag
  // alone, so it is raised here.
  sv.captured = 1;
  AdvSaveDeadTime(ctx);
  return 1;
}

}  // namespace

// Enters the label as a subroutine: the current pc is pushed before it is replaced, so the label's
// return goes on at the resume point. With the pc at 800, the label origin at 200 and an offset of
// 400, 800 is pushed and the script runs at 600. Without a usable label it yields where it is.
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
  // The label is read after the restore, so it is the one stored in the image and not the one set
  // before the call.
  AdvSaveEnterLabel(&ctx->script, ctx->script.skip.loadAfterLabel);
  return 1;
}

void AdvShowBlackCover(AdvContext* ctx) {
  // An older cover is cleared first, because its pointer in the layer is overwritten below.
  if (ctx->layers[kAdvCoverLayer].lpImage) AdvLayerClear(ctx, kAdvCoverLayer);
  char name[32] = "#FF000000";
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, kAdvCoverLayer);
  KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight,
                                                      AdvLayerPriority(ctx, kAdvCoverLayer), false);
  // The graphic was allocated before the sprite and belongs to no layer yet, so it is released
  // here; the layer then stays empty.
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
  // historySkip is still set at this point, so this capture leaves the thumbnail as it is. Under
  // the save-point lock it does nothing and the older image remains.
  AdvSaveStateCapture(ctx);
  int32_t jump = ctx->history.jumpLabel;
  if (jump != 0) {
    // The pc is taken before the restore, which moves vm.pc to the image's resume pc. The two
    // differ when the lock kept an older image, and the return must lead to the place reached now.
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
  // words rounds up and full rounds down. A length of 10 gives 3 words, the last made of 2 bytes
  // and 2 zeros from tail; the unpacker drops the padding because it knows the length.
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
  // Empty input still packs to one byte, which leaves a result of 0 free to mean that the output
  // did not fit.
  if (words == 0) {
    out[pos++] = 0;
    return pos;
  }
  // The output is a flag byte followed by up to eight groups, again and again. A group is one
  // word, plus a repeat count when its flag bit is set. The words A A A B become flag 01, A, count
  // 02, B: 10 bytes in place of 16.
  while (i < words) {
    if (group == 8) {
      if (Checked && pos + 1 > capacity) return 0;
      // The flag byte goes out as 0 and its place is remembered, since its bits are known only as
      // the groups are written.
      flagAt = pos;
      out[pos++] = 0;
      group = 0;
    }
    const uint32_t v = word(i++);
    if (Checked && pos + 4 > capacity) return 0;
    std::memcpy(out + pos, &v, 4);
    pos += 4;
    // The count has one byte, so a long run is split: 300 equal words become a group of 1 + 255
    // and another of 1 + 43.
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
  // This is the room for input without repeats, the longest case: 16 words take 64 bytes and 2
  // flag bytes, and the bound gives 68. A repeat count adds one byte but saves at least one whole
  // word.
  if (capacity >= words * 4 + words / 8 + 2) return PackWords<false>(src, length, out, capacity);
  return PackWords<true>(src, length, out, capacity);
}

// The packed form does not hold the unpacked size, so `length` must be the value given to the
// packer, which AdvSaveStatePack keeps in snapshotSize. On false, `out` may already be partly
// written.
bool AdvSaveUnpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t length) {
  size_t in = 0, at = 0;
  uint8_t flags = 0;
  int group = 8;
  auto emit = [&](const uint8_t* w) {
    // The last word is cut to the bytes still wanted, which removes the packer's zero padding.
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
      // The packer sets a flag bit only for a count of at least 1, so a zero marks damaged data.
      if (count == 0) return false;
      for (unsigned k = 0; k < count; ++k) {
        if (at >= length) return false;
        emit(w);
      }
    }
    ++group;
  }
  // Bytes left over mean that the data and the length do not belong together.
  return in == packedSize;
}

int AdvSaveStatePack(AdvContext* ctx) {
  AdvSaveState& sv = ctx->save;
  // The old snapshot is dropped before the tests, so a pack that is refused or does not fit leaves
  // none.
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

std::string AdvSaveFolderPath(const std::string& name) { return std::string(AdvBoot().saveFolder) + "/" + name; }

// Slot 7 gives save007.dat and -1 the continue file. Another number outside 0-999 gives an empty
// path, which the slot commands take as a bad slot.
std::string AdvSaveSlotPath(int32_t slot) {
  char name[32];
  if (slot == -1) std::snprintf(name, sizeof name, "continue.dat");
  else if (slot >= 0 && slot <= 999) std::snprintf(name, sizeof name, "save%03d.dat", slot);
  else return {};
  return AdvSaveFolderPath(name);
}

std::string AdvSaveTempPath() { return AdvSaveFolderPath("save_tmp.dat"); }

// The number is written as eight hex digits, the form AdvSaveFileName reads back: 300 gives
// hist0000012c.dat.
std::string AdvHistoryPath(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "hist%08x.dat", id);
  return AdvSaveFolderPath(name);
}

namespace {

// `count` digits of `base` at `at` of the name, into v.
bool Digits(const std::string& name, size_t at, size_t count, int base, uint32_t* v) {
  uint32_t n = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = name[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return false;
    // The callers pass at most three decimal or eight hex digits, so n stays within 32 bits. "12c"
    // runs through 1, 18 and 300.
    n = n * uint32_t(base) + uint32_t(d);
  }
  *v = n;
  return true;
}

}  // namespace

// The inverse of the path functions for a bare file name, with letter case ignored: SAVE007.DAT is
// slot 7. When the name is not one of these, neither output is written.
bool AdvSaveFileName(const std::string& name, AdvSaveFileKind* kind, int32_t* number) {
  std::string n = name;
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  auto ends = [&](size_t size, const char* head, size_t digits) {
    const size_t h = std::strlen(head);
    // The size is compared first and equals head, digits and ".dat" together, as 4 + 3 + 4 = 11
    // for a slot, so Digits stays inside the name.
    return n.size() == size && n.compare(0, h, head) == 0 && n.compare(h + digits, 4, ".dat") == 0;
  };
  uint32_t v = 0;
  if (ends(11, "save", 3) && Digits(n, 4, 3, 10, &v)) {
    *kind = AdvSaveFileKind::kSlot;
  } else if (n == "continue.dat") {
    *kind = AdvSaveFileKind::kContinue;
    // The continue file gets -1, the number AdvSaveSlotPath takes for it.
    v = uint32_t(-1);
  } else if (n == "save_tmp.dat") {
    *kind = AdvSaveFileKind::kSwapTemp;
  } else if (ends(20, "save_tmp_kept", 3) && Digits(n, 13, 3, 10, &v)) {
    *kind = AdvSaveFileKind::kSwapKept;
  } else if (ends(16, "hist", 8) && Digits(n, 4, 8, 16, &v)) {
    *kind = AdvSaveFileKind::kSnapshot;
  } else {
    return false;
  }
  *number = int32_t(v);
  return true;
}

bool AdvSaveFolderList(std::vector<AdvSaveFolderFile>* out) {
  out->clear();
  const std::string folder = AdvBoot().saveFolder;
  std::vector<std::string> names;
  if (!plat::fs::ListFolder(folder, &names)) return false;
  for (const std::string& name : names) {
    AdvSaveFolderFile f{};
    if (!AdvSaveFileName(name, &f.kind, &f.number)) continue;
    // The path keeps the name's own letter case, since only a copy was lowered for the comparison
    // and the host may tell the two apart.
    f.path = AdvSaveFolderPath(name);
    out->push_back(std::move(f));
  }
  return true;
}

void AdvSetSaveWriterForTests(AdvSaveWriteFn fn) { gWriter = fn; }

// Writes the image already in the buffer and makes no new capture, so the file holds the game as
// of the last one. The text and, when its size fits, the thumbnail are brought up to date first.
int AdvSaveFileWrite(AdvContext* ctx, const std::string& path, bool sync) {
  AdvSaveState& sv = ctx->save;
  AdvScript* s = &ctx->script;
  if (!sv.saveBuffer || sv.overflow || sv.length < kAdvSaveOffThumbPixels) {
    AdvLogError(s, "save error [%s]", path.c_str());
    return 0;
  }
  std::memcpy(sv.saveBuffer + kAdvSaveOffText, sv.text, kAdvSaveTextBytes);
  // The header restore refuses a text without a terminator, so the last byte is forced to zero.
  sv.saveBuffer[kAdvSaveOffText + kAdvSaveTextBytes - 1] = 0;
  // The current pixels go in only when the image reserved exactly that many bytes; a larger
  // picture would run over the user memory behind it.
  if (sv.thumbnail && int32_t(Le32(sv.saveBuffer + kAdvSaveOffThumbBytes)) == sv.thumbnailBytes &&
      uint64_t(kAdvSaveOffThumbPixels) + uint32_t(sv.thumbnailBytes) <= sv.length)
    std::memcpy(sv.saveBuffer + kAdvSaveOffThumbPixels, sv.thumbnail, size_t(sv.thumbnailBytes));
  AdvSaveWriteFn write = gWriter ? gWriter : RealWriter;
  // A save folder removed while the game runs is made again, as the start makes it.
  const std::string folder = AdvBoot().saveFolder;
  if (!folder.empty() && !plat::fs::FolderExists(folder) && !AdvCreateFolderLevels(folder))
    AdvLogError(s, "save error : the save folder cannot be made [%s]", folder.c_str());
  // Cleared so that a writer that fails without setting errno is not judged by an older error.
  errno = 0;
  if (write(path, sv.saveBuffer, sv.length, sync)) return 1;
  // Copied at once, because the logging below may change errno.
  int e = errno;
  AdvLogError(s, "save error [%s]", path.c_str());
  // The player is told: a save that is lost without a word looks like one that was kept.
  const bool place = e == ENOENT || e == EACCES || e == ENOTDIR || e == EROFS;
  const std::string text =
      place ? std::string(SJIS("セーブに失敗しました。\nフォルダの指定先を確認してください。\n")) + folder
            : std::string(SJIS("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。"));
  AdvUi()->MessageBox(text.c_str(), AdvBoot().productName, AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
  return 0;
}

int AdvSaveFileRead(AdvContext* ctx, const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  if (!plat::fs::ReadFile(path, out, kAdvSaveBufferBytes)) {
    AdvLogError(&ctx->script, "load error [%s]", path.c_str());
    // After a failure the caller gets an empty vector, whatever the read had put into it.
    out->clear();
    return 0;
  }
  return 1;
}

// Files the last capture under the next backlog number. The number goes into system words 509 and
// 511 and into history point 1, so the history refers to the file by it.
void AdvHistorySave(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  if (!ctx->history.snapshotSwitch) return;
  int32_t id = s->system[511] + 1;
  s->system[511] = id;
  s->system[509] = id;
  ctx->engine.historyPoint[1] = id;
  std::string path = AdvHistoryPath(uint32_t(id));
  // The number has moved on by now even when there is no capture to write.
  if (!ctx->save.captured) return;
  AdvSaveFileWrite(ctx, path, false);
  ADV_TRACE(s, "history_save %s", path.c_str());
  // The tidy runs at 128, 256 and so on, not after each snapshot.
  if (id % 128 == 0) AdvHistoryFilesTidy(ctx);
}
