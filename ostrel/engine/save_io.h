// The writer and reader a save-state block is written and read through.
//
// Each subsystem keeps its own block of the save state as a pair declared in its own header:
//
//   bool AdvXxxBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
//   bool AdvXxxBlockRestore(AdvContext* ctx, AdvSaveReader& r);
//
// The capture appends the block through the bounds-checked writer (a full buffer turns it not
// ok; the capture returns w.ok()). The restore reads the whole block and returns false, with a
// logged "load error", when it is short or damaged: the whole restore is then refused and the
// refused block has changed nothing of the running game. The save state walks the blocks in
// their file order from one table (ostrel/save/save_state.cpp). Given no context (null), a
// restore of the blocks up to the backlog reads its block through and checks it without
// taking anything: that is how the save folder's clean-up finds the backlog in a save file.
#pragma once

#include "platform/bytes.h"

using AdvSaveWriter = plat::ByteWriter;
using AdvSaveReader = plat::ByteReader;
