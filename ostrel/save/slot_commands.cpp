// Save-slot commands of group 0x0A: save and load, the slot files (is_save, delete_file,
// move_file, copy_file, get_new_savefile), save points, the after-load label and the system data.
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

// Writes the state held from the last capture, not the game as it stands now, so progress made
// since then is not in the file. With nothing captured it returns without a log line. The script
// gets no result from here, whether the write worked or not.
int AdvCmd_save(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  int32_t mark = args[1];
  if (!InEngine(ctx, s)) return 1;
  if (!ctx->save.captured) return 1;
  // The cast lets one comparison refuse both ends: -1 becomes 4,294,967,295, so neither
  // continue.dat nor the snapshot slot 1000 can be written through this command.
  if (uint32_t(slot) > 999) {
    AdvLogError(s, "error : save file no [%d]", slot);
    return 1;
  }
  std::string path = AdvSaveSlotPath(slot);
  if (!AdvSaveFileWrite(ctx, path)) return 1;
  // Set only after the write succeeded, so a failed save leaves the mark on the slot it named
  // before.
  if (mark) Sys(ctx).newestSaveSlot = slot;
  ADV_TRACE(s, "save  %s", path.c_str());
  return 1;
}

// Fills `image` from the packed snapshot or from a slot file, then both take the same path through
// AdvSaveStateLoad. Every refusal before that call leaves the running game untouched.
int AdvCmd_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  AdvSaveState& sv = ctx->save;
  std::vector<uint8_t> image;
  if (slot == kAdvSnapshotSlot) {
    if (sv.snapshotSize <= 0) {
      AdvLogError(s, "load error");
      return 1;
    }
    // snapshotSize is the unpacked length and snapshotPacked the packed one. The image must have
    // the full size beforehand, because the unpacking succeeds only when it fills exactly that
    // many bytes.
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
  // Must follow the load, since the restore is what puts the state's word 509 into this marker.
  s->system[509] = ctx->engine.loadedMarker509;
  AfterLoad(ctx);
  AdvSaveEnterLabel(s, s->skip.loadAfterLabel);
  return 1;
}

int AdvCmd_save_set_title(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t text = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // Only the id is kept; the string itself is looked up below just for the trace.
  ctx->save.titleTextId = int32_t(text);
  if (AdvTraceOn(s)) {
    uint8_t buf[264];
    AdvTrace(s, 10, "save_set_title %s", AdvGetArgTextString(s, buf, text, sizeof buf));
  }
  return 1;
}

int AdvCmd_is_save(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  // A slot counts when the load can take its file: one cut short or of other bytes would
  // offer a "continue" that does nothing.
  auto loadable = [](const std::string& path) {
    // A missing or empty file is turned away by its size, before anything is read.
    if (path.empty() || plat::fs::FileSize(path) <= 0) return false;
    std::vector<uint8_t> f;
    return plat::fs::ReadFile(path, &f, kAdvSaveBufferBytes) && AdvSaveImageLoadable(f.data(), f.size());
  };
  int32_t found = 0;
  // Here -1 asks whether any numbered slot can be loaded, while AdvSaveSlotPath takes it as
  // continue.dat. The kind test leaves out continue.dat, swap files and backlog snapshots, and
  // `!found` stops further files from being read or overwriting a hit.
  if (slot == -1) {
    std::vector<AdvSaveFolderFile> files;
    AdvSaveFolderList(&files);
    for (const AdvSaveFolderFile& f : files)
      if (!found && f.kind == AdvSaveFileKind::kSlot) found = loadable(f.path);
  } else {
    found = loadable(AdvSaveSlotPath(slot));
  }
  AdvSetResult(s, found);
  ADV_TRACE(s, "[%d] is_save %d", found, slot);
  return 1;
}

int AdvCmd_save_point(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  // Slot 1000 takes no new capture: it packs the one already held. After save_point 0 and later
  // save_point 1000, the snapshot holds the game as it was at the first. Any other number just
  // captures, and no slot file is written.
  if (slot == kAdvSnapshotSlot) AdvSaveStatePack(ctx);
  else AdvSaveStateCapture(ctx);
  ADV_TRACE(s, "save_point %d", slot);
  return 1;
}

int AdvCmd_get_new_savefile(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  int32_t v = Sys(ctx).newestSaveSlot;
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] get_new_savefile", v);
  return 1;
}

int AdvCmd_set_load_after_process(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t label = args[0];
  if (!InEngine(ctx, s)) return 1;
  if (label == -1) {
    s->skip.loadAfterLabel = -1;
  } else {
    int64_t off = AdvLabelOffset(s, uint32_t(label));
    // The sum is made in 64 bits so that it cannot wrap. With an origin of 100 and a size of
    // 1,000, an offset of 950 gives 1,050 and is refused, leaving the earlier label in force.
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
  if (ctx->task) {
    AdvSystemDataWrite(ctx->task);
    AdvAccessDataWrite(ctx->task);
  }
  return 1;
}

int AdvCmd_delete_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  int32_t ok = !path.empty() && plat::fs::Remove(path);
  // The mark is cleared only once the file is really gone; a failed removal keeps it.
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
  if (pa.empty() || pb.empty()) {
    AdvSetResult(s, 0);
    return 1;
  }
  bool moved = false;
  const bool ok = AdvSaveSlotMove(s, a, b, &moved) == 1;
  // The newest mark follows the file (-1 there means no newest slot, not continue.dat).
  AdvSystemData& sys = Sys(ctx);
  // Tests `moved`, not `ok`, because a move into an empty slot returns 0 yet still shifts the
  // file. The `else` matters: with a = 5, b = 3 and the mark on 3, it becomes 5, and a second
  // independent test would turn it back to 3.
  if (moved && sys.newestSaveSlot >= 0 && sys.newestSaveSlot == b) sys.newestSaveSlot = a;
  else if (moved && sys.newestSaveSlot >= 0 && sys.newestSaveSlot == a) sys.newestSaveSlot = b;
  AdvSetResult(s, ok ? 1 : 0);
  ADV_TRACE(s, "move_file %s, %s", pa.c_str(), pb.c_str());
  return 1;
}

// The second argument is the source and the first the destination. The source is read whole before
// the write starts, and its contents are not checked as is_save does.
int AdvCmd_copy_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0], b = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string pa = QueryPath(s, a), pb = QueryPath(s, b);
  std::vector<uint8_t> f;
  bool ok = !pa.empty() && !pb.empty() && plat::fs::ReadFile(pb, &f, kAdvSaveBufferBytes) &&
            plat::WriteFileAtomic(pa, f.data(), f.size());
  // The mark goes to the copy: with the newest at 3, copy_file 7, 3 makes it 7.
  if (ok && Sys(ctx).newestSaveSlot == b) Sys(ctx).newestSaveSlot = a;
  AdvSetResult(s, ok ? 1 : 0);
  ADV_TRACE(s, "copy_file %s, %s", pa.c_str(), pb.c_str());
  return 1;
}

int AdvCmd_is_prev_data(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // The same test that load makes for slot 1000, though a snapshot that fails to unpack still
  // counts here.
  int32_t v = ctx->save.snapshotSize > 0 ? 1 : 0;
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] is_prev_data", v);
  return 1;
}

int AdvCmd_save_point_clear(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  // Clearing the flag and sizes is enough: save then returns early, and load 1000 and is_prev_data
  // find no snapshot. Slot files stay as they are.
  ctx->save.captured = 0;
  ctx->save.snapshotSize = 0;
  ctx->save.snapshotPacked = 0;
  ADV_TRACE(s, "save_point_clear");
  return 1;
}
