// Stand-ins for the save-state blocks of subsystems that are not in the program yet. Each writes
// its block's empty form (the form a reset subsystem writes) at its full size and layout, and
// reads back only that form: a block holding anything more is refused, so that a file written by
// a build that has the subsystem is never half restored. Each pair goes away when its subsystem
// brings its own.
#include "ostrel/save/save_blocks.h"

// The bits of the running screen effects: none.
bool AdvScreenEffectSave(AdvSaveWriter& w) {
  w.s32(0);
  return w.ok();
}
bool AdvScreenEffectLoad(AdvSaveReader& r) { return r.s32() == 0 && r.ok(); }

// The fx list: only its end mark -1.
bool AdvFxSave(AdvSaveWriter& w) {
  w.s32(-1);
  return w.ok();
}
bool AdvFxLoad(AdvSaveReader& r) { return r.s32() == -1 && r.ok(); }

// The message window, not initialised: its flag word 0 ends the block.
bool AdvTextStateSave(AdvSaveWriter& w) {
  w.s32(0);
  return w.ok();
}
bool AdvTextStateLoad(AdvSaveReader& r) { return r.s32() == 0 && r.ok(); }

// Action slots: active slot, 16 clear-reserve and 16 stop flags, the segment's start and end,
// then the used word of each of the 16 slots (0: nothing follows).
bool AdvActionSave(AdvSaveWriter& w) {
  w.zeros(4 + 64 + 64 + 4 + 4);
  for (int slot = 0; slot < 16; ++slot) w.s32(0);
  return w.ok();
}
bool AdvActionLoad(AdvSaveReader& r) {
  if (!r.skip(4 + 64 + 64 + 4 + 4)) return false;
  for (int slot = 0; slot < 16; ++slot)
    if (r.s32() != 0) return false;
  return r.ok();
}
