// The slot swap of move_file and its repair after a crash.
//
// The swap takes three renames: b aside to save_tmp.dat, a to b, save_tmp.dat to a. Before the
// first one a note of the two slots (save_move.txt) is written, and it is removed once the swap
// has ended, done or undone. A step that fails undoes the ones before it, so every file is back
// where it was; save_tmp.dat is never removed, only renamed, so its data always lives in one
// file. A crash between the steps leaves save_tmp.dat and the note: the next start puts the files
// back with the note, and keeps save_tmp.dat aside under a free name when it cannot.

#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/vm.h"
#include "ostrel/save/save_state.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace {

std::string SaveFile(const char* name) { return AdvSaveFolderPath(name); }
std::string NotePath() { return SaveFile("save_move.txt"); }

// save_tmp.dat under the first free name save_tmp_kept%03d.dat; logged.
void KeepAside(AdvScript* s) {
  const std::string tmp = AdvSaveTempPath();
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "save_tmp_kept%03d.dat", n);
    const std::string to = SaveFile(name);
    if (plat::fs::FileExists(to)) continue;
    if (plat::fs::RenameNoReplace(tmp, to)) {
      AdvLogError(s, "move_file : save_tmp.dat of an unfinished move kept as %s", to.c_str());
      return;
    }
  }
  AdvLogError(s, "move_file : save_tmp.dat of an unfinished move could not be kept aside");
}

// The slots of an unfinished move, from its note.
bool ReadNote(int32_t* a, int32_t* b) {
  std::vector<uint8_t> bytes;
  if (!plat::fs::ReadFile(NotePath(), &bytes, 64)) return false;
  std::string text(bytes.begin(), bytes.end());
  int x = 0, y = 0;
  if (std::sscanf(text.c_str(), "move_file %d %d", &x, &y) != 2) return false;
  if (AdvSaveSlotPath(x).empty() || AdvSaveSlotPath(y).empty() || x == y) return false;
  *a = x;
  *b = y;
  return true;
}

}  // namespace

int AdvSaveSlotMove(AdvScript* s, int32_t a, int32_t b, bool* moved) {
  *moved = false;
  const std::string pa = AdvSaveSlotPath(a), pb = AdvSaveSlotPath(b), tmp = AdvSaveTempPath();
  if (pa.empty() || pb.empty() || a == b) return 0;
  // A save_tmp.dat left over holds a slot's data: it goes back, or aside, never away.
  if (plat::fs::FileExists(tmp)) AdvSaveSlotMoveRecover(s);
  if (plat::fs::FileExists(tmp)) return 0;
  char note[48];
  const int n = std::snprintf(note, sizeof note, "move_file %d %d\n", a, b);
  if (!plat::WriteFileAtomic(NotePath(), note, size_t(n))) {
    AdvLogError(s, "move_file : the note of the move cannot be written");
    return 0;
  }
  // A missing file is an empty slot: the other one moves into it, and the result is 0.
  const bool haveB = plat::fs::FileExists(pb);
  const bool haveA = a != -1 && plat::fs::FileExists(pa);
  bool bAside = false, aToB = false, undo = false;
  if (haveB) {
    bAside = plat::fs::RenameNoReplace(pb, tmp);
    undo = !bAside;
  }
  if (!undo && haveA) {
    aToB = plat::fs::RenameNoReplace(pa, pb);
    undo = !aToB;
  }
  bool tmpToA = false;
  if (!undo && bAside) {
    tmpToA = plat::fs::RenameNoReplace(tmp, pa);
    undo = !tmpToA;
  }
  bool back = true;
  if (undo) {
    if (aToB) back = plat::fs::RenameNoReplace(pb, pa);
    if (back && bAside) back = plat::fs::RenameNoReplace(tmp, pb);
    if (!back) {
      // The note stays: the next start puts the files back.
      AdvLogError(s, "move_file : the files of slots %d and %d could not be put back (save_tmp.dat kept)", a, b);
      return 0;
    }
  }
  plat::fs::Remove(NotePath());
  if (undo) return 0;
  *moved = aToB || tmpToA;
  // a = -1 moves b into continue.dat (which it does not replace); any other pair is swapped.
  return tmpToA && (a == -1 || aToB) ? 1 : 0;
}

void AdvSaveSlotMoveRecover(AdvScript* s) {
  const std::string tmp = AdvSaveTempPath();
  if (!plat::fs::FileExists(tmp)) {
    plat::fs::Remove(NotePath());
    return;
  }
  int32_t a = 0, b = 0;
  if (ReadNote(&a, &b)) {
    const std::string pa = AdvSaveSlotPath(a), pb = AdvSaveSlotPath(b);
    if (!plat::fs::FileExists(pb)) {
      // Stopped after the first step: b's data goes back into b.
      if (plat::fs::RenameNoReplace(tmp, pb)) AdvLogError(s, "move_file : an unfinished move put back into %s", pb.c_str());
    } else if (a != -1 && !plat::fs::FileExists(pa)) {
      // Stopped after the second step: a's data goes back from b, then b's from save_tmp.dat.
      if (plat::fs::RenameNoReplace(pb, pa) && plat::fs::RenameNoReplace(tmp, pb))
        AdvLogError(s, "move_file : an unfinished move put back into %s and %s", pa.c_str(), pb.c_str());
    }
  }
  if (plat::fs::FileExists(tmp)) KeepAside(s);
  if (!plat::fs::FileExists(tmp)) plat::fs::Remove(NotePath());
}
