// What the save commands share: the engine test, slot paths and times, slot files read whole,
// the stored user memory, the state after a load, slot layers.
#pragma once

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


namespace advsave {

// True when the script machine runs inside an engine context. A bare machine (tools and tests
// bind one without the engine around it) only has its arguments popped by these commands.
inline bool InEngine(AdvContext* ctx, AdvScript* s) { return &ctx->script == s; }

inline AdvSystemData gNoSystem{};
inline AdvSystemData& Sys(AdvContext* ctx) { return ctx->task ? ctx->task->system : gNoSystem; }

inline std::string HostPath(const std::string& sysPath) {
  std::string host;
  if (!plat::fs::ToHostPath(sysPath, &host)) return {};
  return host;
}

// A slot file's last-write local time; false when it cannot be had.
inline bool SlotTime(const std::string& path, struct tm* out) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  time_t t = st.st_mtim.tv_sec;
  return localtime_r(&t, out) != nullptr;
}

// A slot (-1 or 0-999) whose file the query commands may read; logs and returns empty otherwise.
inline std::string QueryPath(AdvScript* s, int32_t slot) {
  std::string path = AdvSaveSlotPath(slot);
  if (path.empty()) AdvLogError(s, "error : save file no [%d]", slot);
  return path;
}

// A whole slot file. Logs "No SaveData. Therefore disregards" for a missing one and "open error"
// for one that cannot be read.
inline bool ReadSlotFile(AdvScript* s, int32_t slot, const std::string& path, std::vector<uint8_t>* out) {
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

// The whole file of a slot the query commands may read (QueryPath, then ReadSlotFile, with their
// logs); `path` (when given) receives its path.
inline bool ReadQueriedSlot(AdvScript* s, int32_t slot, std::vector<uint8_t>* out, std::string* path = nullptr) {
  std::string p = QueryPath(s, slot);
  if (p.empty() || !ReadSlotFile(s, slot, p, out)) return false;
  if (path) *path = std::move(p);
  return true;
}

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A stored user-memory cell of a state file: the file's own thumbnail size places it.
inline bool StoredUserCell(const std::vector<uint8_t>& f, int32_t index, int32_t* value) {
  uint32_t t = 0;
  if (index < 0 || index >= int32_t(ADV_USER_MEMORY_CELLS)) return false;
  if (!AdvSaveHeaderValid(f.data(), f.size(), &t)) return false;
  *value = int32_t(Le32(f.data() + kAdvSaveOffThumbPixels + t + 4 * uint32_t(index)));
  return true;
}

// The state after a load (slot files, the snapshot, backlog snapshots): actions 7 and 8
// cleared, the click latch reset, the snapshot dropped, the capture, the dead time.
inline void AfterLoad(AdvContext* ctx) {
  ctx->actions.slots[7] = AdvActionSlot{};
  ctx->actions.slots[8] = AdvActionSlot{};
  AdvClickLatchReset(ctx);
  ctx->save.snapshotSize = 0;
  ctx->save.snapshotPacked = 0;
  AdvSaveStateCapture(ctx);
  AdvSaveDeadTime(ctx);
}

// A layer number 0-127 for the commands that show something; logged otherwise.
inline bool SlotLayer(AdvScript* s, const char* command, int32_t layer) {
  if (layer >= 0 && layer < kAdvLayerCount) return true;
  AdvLogError(s, "%s: layer %d out of range", command, layer);
  return false;
}

// Layer `layer` (empty) gets a new graphic for the sprite, placed at (x, y). False for no sprite.
inline bool AdoptLayerSprite(AdvContext* ctx, int32_t layer, KivSprite* sprite, int32_t x, int32_t y) {
  if (!sprite) return false;
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, layer);
  g->hSprite = sprite;
  g->base.pos[0] = x;
  g->base.pos[1] = y;
  g->base.fpos[0] = float(x);
  g->base.fpos[1] = float(y);
  ctx->layers[layer].lpImage = g;
  AdvGraphicApply(g);
  return true;
}

// Resumes at the current position after a cancelled skip: capture (unless locked), restore.
inline void ResumeHere(AdvContext* ctx) {
  AdvSaveStateCapture(ctx);
  AdvSaveStateRestore(ctx);
}

}  // namespace advsave
