// The backlog snapshot files (hist%08x.dat) that nothing refers to any more are removed: at
// start and after every 128th snapshot. What refers to one: an entry of the back-log (the live
// one, the captured state's, the in-memory snapshot's and every save file's), the current and
// the last snapshot id of system memory, and the history-point word of the live state and of
// each save file.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/history.h"
#include "ostrel/save/save_state.h"
#include "platform/fs.h"

namespace {

using IdSet = std::set<int32_t>;

int32_t S32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

constexpr size_t kRingBytes = size_t(kAdvBacklogEntries) * kAdvBacklogEntryBytes;
// The music records, the sound-effect block and the voice block.
constexpr size_t kSoundBlocks = 2 * 92 + (4 + 176 + 192 + 16 * 64) + (640 + 8 * 92);

// The snapshot ids of the first `count` entries of a ring.
void RingIds(const uint8_t* ring, int32_t count, IdSet* ids) {
  for (int32_t i = 0; i < count && i < kAdvBacklogEntries; ++i) {
    const int32_t id = S32(ring + size_t(i) * kAdvBacklogEntryBytes + kAdvHistoryIdAt);
    if (id != -1) ids->insert(id);
  }
}

// True when the bytes at p can be a ring: every entry's three strings end inside their fields.
bool RingShape(const uint8_t* p) {
  for (int32_t i = 0; i < kAdvBacklogEntries; ++i) {
    const uint8_t* e = p + size_t(i) * kAdvBacklogEntryBytes;
    if (!std::memchr(e, 0, 64) || !std::memchr(e + 64, 0, 384) || !std::memchr(e + 448, 0, 32)) return false;
  }
  return true;
}

}  // namespace

void AdvHistoryIdsOfState(const uint8_t* data, size_t length, std::set<int32_t>* ids) {
  uint32_t t = 0;
  if (!AdvSaveHeaderValid(data, length, &t)) return;
  // The fixed part: user memory, the memory stack and the string variables, then the priority
  // base and the key-cancel mask before the history-point word and words 509 and 511.
  const size_t words = size_t(kAdvSaveOffThumbPixels) + t + 4 * ADV_USER_MEMORY_CELLS + 4 +
                       sizeof(AdvMemoryStack::frames) + 4 + sizeof(AdvStringVariables::text) + 8;
  if (words + 16 > length) return;
  ids->insert(S32(data + words));      // history point
  ids->insert(S32(data + words + 8));  // word 509
  ids->insert(S32(data + words + 12)); // word 511
  // The ring lies behind blocks whose lengths only their readers know; before it come the fx
  // records' end word -1 and the three sound blocks of fixed length. Every place where such a
  // ring could lie is taken: the ids found can only be more than the state's own.
  const size_t from = words + 16 + 4 + kSoundBlocks;
  for (size_t p = from; p + 4 + kRingBytes <= length; ++p) {
    if (S32(data + p - kSoundBlocks - 4) != -1) continue;
    const int32_t count = S32(data + p);
    if (count <= 0 || count > kAdvBacklogEntries || !RingShape(data + p + 4)) continue;
    RingIds(data + p + 4, count, ids);
  }
}

void AdvHistoryFilesTidy(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  const std::string folder = AdvBoot().saveFolder;
  std::vector<std::string> names;
  if (!plat::fs::ListFolder(folder, &names)) return;
  IdSet keep;
  RingIds(&ctx->history.entries[0][0], ctx->history.count, &keep);
  keep.insert(s->system[509]);
  keep.insert(s->system[511]);
  keep.insert(ctx->engine.historyPoint[1]);
  const AdvSaveState& sv = ctx->save;
  if (sv.saveBuffer && sv.captured && !sv.overflow) AdvHistoryIdsOfState(sv.saveBuffer, sv.length, &keep);
  if (sv.snapshot && sv.snapshotSize > 0) {
    std::vector<uint8_t> image(size_t(sv.snapshotSize));
    if (AdvSaveUnpack(sv.snapshot, sv.snapshotPacked, image.data(), image.size()))
      AdvHistoryIdsOfState(image.data(), image.size(), &keep);
  }
  std::vector<std::pair<int32_t, std::string>> snapshots;
  for (const std::string& name : names) {
    unsigned id = 0, slot = 0;
    char tail = 0;
    const std::string path = AdvSaveFolderFile(name);
    if (std::sscanf(name.c_str(), "hist%8x.dat%c", &id, &tail) == 1 && name.size() == 16) {
      snapshots.emplace_back(int32_t(id), path);
    } else if ((std::sscanf(name.c_str(), "save%3u.dat%c", &slot, &tail) == 1 && name.size() == 11) ||
               name == "continue.dat") {
      // A save that cannot be read keeps every snapshot.
      std::vector<uint8_t> f;
      if (!plat::fs::ReadFile(path, &f, kAdvSaveBufferBytes)) {
        if (plat::fs::FileExists(path)) return;
        continue;
      }
      AdvHistoryIdsOfState(f.data(), f.size(), &keep);
    }
  }
  int removed = 0;
  for (const auto& [id, path] : snapshots)
    if (!keep.count(id) && plat::fs::Remove(path)) ++removed;
  if (removed) ADV_TRACE(s, "history files: %d unused snapshots removed", removed);
}
