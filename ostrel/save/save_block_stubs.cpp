// Stand-ins for the save-state blocks of subsystems that are not in the program yet. Each writes
// its block's empty form (the form a reset subsystem writes) at its full size and layout, and
// reads back only that form: a block holding anything more is refused, so that a file written by
// a build that has the subsystem is never half restored. Each pair goes away when its subsystem
// brings its own.
#include "ostrel/save/save_blocks.h"

// Four button groups, each uninitialised: its flag word 0 ends the group.
bool AdvButtonStateSave(AdvSaveWriter& w) {
  for (int g = 0; g < 4; ++g) w.s32(0);
  return w.ok();
}
bool AdvButtonStateLoad(AdvSaveReader& r) {
  for (int g = 0; g < 4; ++g)
    if (r.s32() != 0) return false;
  return r.ok();
}
