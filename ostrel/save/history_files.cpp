// The backlog snapshot files (hist%08x.dat) that nothing refers to any more are removed: at
// start and after every 128th snapshot. What refers to one: an entry of the back-log (the live
// one, the captured state's, the in-memory snapshot's and every save file's), the current and
// the last snapshot id of system memory, and the history-point word of the live state and of
// each save file. A snapshot holds the back-log of its own moment, whose older snapshots are
// kept only when something else refers to them; the back-log page gives a jump button only to
// an entry whose snapshot is there (ostrel/interface/history.cpp), so every jump it offers
// loads a whole state whose own page offers only jumps that load.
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

constexpr size_t kRingBytes = size_t(kAdvBacklogEntries) * kAdvBacklogEntryBytes;

// The snapshot ids of the first `count` entries of a ring.
void RingIds(const uint8_t* ring, int32_t count, IdSet* ids) {
  for (int32_t i = 0; i < count && i < kAdvBacklogEntries; ++i) {
    const int32_t id = plat::ByteReader(ring + size_t(i) * kAdvBacklogEntryBytes + kAdvHistoryIdAt, 4).s32();
    if (id != -1) ids->insert(id);
  }
}

}  // namespace

void AdvHistoryIdsOfState(const uint8_t* data, size_t length, std::set<int32_t>* ids) {
  // The blocks are read through in their order up to the backlog; an image damaged before it
  // can never be loaded, so its back-log is never seen and it refers to nothing.
  AdvSaveReader script, backlog;
  if (!AdvSaveStateFindBlock(data, length, "script", &script) ||
      !AdvSaveStateFindBlock(data, length, "backlog", &backlog))
    return;
  script.skip(kAdvSaveScriptHistoryWordsAt);
  const int32_t point = script.s32();
  script.skip(4);
  const int32_t current = script.s32();
  const int32_t last = script.s32();
  const int32_t count = backlog.s32();
  if (!script.ok() || !backlog.ok() || count < 0 || count > kAdvBacklogEntries || !backlog.fits(kRingBytes)) return;
  ids->insert(point);
  ids->insert(current);
  ids->insert(last);
  RingIds(backlog.here(), count, ids);
}

bool AdvHistorySnapshotExists(int32_t id) {
  return id != -1 && plat::fs::FileExists(AdvHistoryPath(uint32_t(id)));
}

void AdvHistoryFilesTidy(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  // A game started beside another one on the same save folder leaves its files to that one.
  if (AdvBoot().saveFolderShared) return;
  std::vector<AdvSaveFolderFile> files;
  if (!AdvSaveFolderList(&files)) return;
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
  for (const AdvSaveFolderFile& f : files) {
    if (f.kind == AdvSaveFileKind::kSnapshot) continue;
    // A file larger than the save buffer is never loaded; one that cannot be read (yet) keeps
    // every snapshot.
    if (plat::fs::FileSize(f.path) > int64_t(kAdvSaveBufferBytes)) continue;
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(f.path, &bytes, kAdvSaveBufferBytes)) {
      if (plat::fs::FileExists(f.path)) return;
      continue;
    }
    AdvHistoryIdsOfState(bytes.data(), bytes.size(), &keep);
  }
  int removed = 0;
  for (const AdvSaveFolderFile& f : files)
    if (f.kind == AdvSaveFileKind::kSnapshot && !keep.count(f.number) && plat::fs::Remove(f.path)) ++removed;
  if (removed) ADV_TRACE(s, "history files: %d unused snapshots removed", removed);
}
