// Action slots: the per-frame runner, the ending of a slot, push and pop, and the save block.
// The script commands of group 0x11 are in action_commands.cpp.
#include "ostrel/graphics/action.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/action_internal.h"
#include "ostrel/graphics/graphic.h"

namespace {

// The type table the runner uses: process-wide, since it is code (a test may swap in its own).
const AdvActionType* gTypes = kAdvActionTypeTable;

}  // namespace

namespace advaction {

// Returns null for a type outside the table, which callers must test: a restored save block can
// carry any value in word 16, since the restore does not check it.
const AdvActionType* Type(int32_t type) {
  if (type < 0 || type >= kAdvActionTypes) return nullptr;
  return &gTypes[type];
}

void SetSegment(AdvContext* ctx, int32_t start, int32_t end) { ctx->actions.segment = {start, end}; }

uint32_t Now() { return gKiv.KivtimeGetTime(); }

int32_t StopFlagOf(AdvContext* ctx, const AdvActionSlot* slot) {
  AdvActionManager& m = ctx->actions;
  // Slots are matched by address, so the pushed copy, which lies outside the array, gets 0.
  for (int i = 0; i < kAdvActionSlots; i++)
    if (&m.slots[i] == slot) return m.stopFlags[i];
  return 0;
}

void EndSlot(AdvContext* ctx, int index) {
  AdvActionManager& m = ctx->actions;
  AdvActionUninit(ctx, &m.slots[index], m.stopFlags[index]);
}

// The line states are not reset here. Lines begin at entry 0 because a slot is zero-filled
// whenever it ends.
void StartSlot(AdvContext* ctx, AdvActionSlot& slot, int32_t mode, int32_t limit) {
  slot.limit = limit;
  slot.mode = mode;
  slot.used = 1;
  int32_t m = 0;
  for (int i = 0; i < kAdvActionLines; i++)
    if (m < slot.lines[i].count) m = i;
  slot.lineMarker = m;
  slot.startTime = Now();
  (void)ctx;
}

}  // namespace advaction

using namespace advaction;

void AdvActionSetTypeTableForTests(const AdvActionType* table) { gTypes = table ? table : kAdvActionTypeTable; }

// With five entries and entry 2 running, a zero stop flag finishes entry 2 and applies 3 and 4; a
// nonzero one passes the flag to finish for entry 2 and drops the rest. The slot is zeroed
// afterwards, so callers must not read its fields after this returns.
void AdvActionUninit(AdvContext* ctx, AdvActionSlot* slot, int32_t stop) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "action_uninit");
  for (int i = 0; i < kAdvActionLines; i++) {
    AdvActionLine& line = slot->lines[i];
    AdvActionLineState& st = slot->lineState[i];
    if (st.current == line.count) continue;
    // Counters outside the entry array are rejected before they are used as an index.
    if (st.current < 0 || st.current > line.count || line.count > kAdvActionEntries) continue;
    if (st.running == 1) {
      const AdvActionType* t = Type(line.entries[st.current].w[16]);
      // Moves past the running entry first, so that the loop below does not apply its displacement
      // a second time.
      st.current += 1;
      if (line.handle) {
        if (t && t->finish) t->finish(line.handle, stop);
        line.handle = nullptr;
      }
    }
    if (stop == 0) {
      for (int k = st.current; k < line.count; k++) {
        const AdvActionType* t = Type(line.entries[k].w[16]);
        if (t && t->apply) t->apply(line.entries[k]);
      }
    }
  }
  AdvGraphicCommitDeltas();
  // Balances the AdvScriptPointPush made when a sync slot started. It has to read the mode before
  // the slot is zeroed.
  if (slot->mode == 2 && !AdvVmSkipping(s)) AdvScriptPointPop(s);
  std::memset(static_cast<void*>(slot), 0, sizeof *slot);
  AdvActionManager& m = ctx->actions;
  // The stop flag serves for one ending only. The pushed copy matches no slot, so ending it leaves
  // the flags alone.
  for (int i = 0; i < kAdvActionSlots; i++)
    if (&m.slots[i] == slot) m.stopFlags[i] = 0;
}

namespace {

// One line of a running slot (the runner's step 3).
void RunLine(AdvActionLine& line, AdvActionLineState& st, uint32_t elapsed) {
  if (line.count <= 0 || line.count > kAdvActionEntries) return;
  if (st.current < 0 || st.current >= line.count) return;
  // nextTime is the planned end of the current entry on the slot's clock. With durations 100 and
  // 50 and a frame at 120, entry 0 finishes and entry 1 gets the end 150, not 170, so late frames
  // cause no drift.
  for (;;) {
    const AdvActionEntry* e = &line.entries[st.current];
    const AdvActionType* t = Type(e->w[16]);
    // The signed difference survives a wrap of the clock. An entry whose end equals the elapsed
    // time gives 0 and counts as finished.
    if (st.running == 1 && int32_t(uint32_t(st.nextTime) - elapsed) > 0) {
      if (t && t->step && line.handle) t->step(line.handle);
      return;
    }
    if (st.running == 1) {
      if (line.handle) {
        if (t && t->finish) t->finish(line.handle, 0);
        // finish frees the object, so the handle must be dropped or AdvActionUninit would finish
        // it again.
        line.handle = nullptr;
      }
      st.running = 0;
      st.current += 1;
      // current equal to count marks the line as done; the loop check in AdvActionUpdate relies on
      // it.
      if (st.current >= line.count) return;
      e = &line.entries[st.current];
      t = Type(e->w[16]);
    }
    // A type without a create routine has no handle but still takes up its duration.
    if (t && t->create) {
      void* h = t->create(*e);
      if (!h) {
        if (e->w[16] == 11 || e->w[16] == 12) {
          h = AdvActionMarker();
        } else {
          return;  // not started: tried again next frame
        }
      }
      line.handle = h;
    }
    // Adds to the previous end even when creation was delayed by failed attempts, so the entry
    // keeps its planned end.
    st.nextTime = int32_t(uint32_t(st.nextTime) + uint32_t(e->w[17]));
    st.running = 1;
    // A zero-length entry is finished on the next turn of this loop, within the same frame. Any
    // other entry returns here, even if its end has already passed, and is finished on the next
    // call.
    if (e->w[17] != 0) return;
  }
}

}  // namespace

void AdvActionUpdate(AdvContext* ctx) {
  AdvHookNote("AdvActionUpdate");
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = ctx->actions;
  for (int i = 0; i < kAdvActionSlots; i++) {
    AdvActionSlot& slot = m.slots[i];
    if (!slot.used) continue;
    // Raised for a single frame, and only by a loop without a pass limit.
    slot.passEnded = 0;
    uint32_t elapsed = Now() - slot.startTime;
    // A sync slot is tested before its lines run and a run slot after, so the final frame of a
    // sync slot does no stepping. A limit of -1 compares as 4294967295.
    if (slot.mode == 2 && (AdvSkipIs(s) != 0 || elapsed >= uint32_t(slot.limit))) {
      EndSlot(ctx, i);
      continue;
    }
    for (int l = 0; l < kAdvActionLines; l++) RunLine(slot.lines[l], slot.lineState[l], elapsed);
    if (slot.mode == 1) {
      if (elapsed >= uint32_t(slot.limit)) EndSlot(ctx, i);
    } else if (slot.mode == 3) {
      bool done = true;
      // A pass is over once each line that has entries is done; empty lines do not hold it back.
      for (int l = 0; l < kAdvActionLines && done; l++)
        if (slot.lines[l].count != 0 && slot.lineState[l].current != slot.lines[l].count) done = false;
      if (done) {
        // The next pass is timed from now, so any overrun of this pass is not carried into it. The
        // line states must be zeroed as well, since nextTime counts from the slot's start.
        slot.startTime = Now();
        if (slot.limit == -1) {
          slot.passEnded = 1;
        } else {
          // A limit of 3 counts down 2, 1, 0 and ends the slot after its third pass.
          slot.limit -= 1;
          if (slot.limit == 0) {
            EndSlot(ctx, i);
            continue;
          }
        }
        std::memset(slot.lineState, 0, sizeof slot.lineState);
      }
    }
  }
  // The slots' status for the debug window: '-' idle, 'S' sync, 'L' loop, 'R' other.
  char status[kAdvActionSlots + 1];
  for (int i = 0; i < kAdvActionSlots; i++) {
    const AdvActionSlot& slot = m.slots[i];
    status[i] = !slot.used ? '-' : slot.mode == 2 ? 'S' : slot.mode == 3 ? 'L' : 'R';
  }
  status[kAdvActionSlots] = 0;
  gKiv.DebugSetActionList(status);
}

void AdvActionClearSlot(AdvContext* ctx, int slot) {
  AdvActionManager& m = ctx->actions;
  if (m.slots[slot].used) EndSlot(ctx, slot);
  // Matters for an idle slot: entries appended but never started are dropped here without being
  // applied.
  std::memset(static_cast<void*>(&m.slots[slot]), 0, sizeof m.slots[slot]);
}

void AdvActionClearReserve(AdvContext* ctx) {
  AdvActionManager& m = ctx->actions;
  for (int i = 0; i < kAdvActionSlots; i++) {
    if (!m.clearReserve[i]) continue;
    AdvActionClearSlot(ctx, i);
    m.clearReserve[i] = 0;
    // The stop flag of an idle slot is not reached by AdvActionUninit, so it is dropped here.
    m.stopFlags[i] = 0;
  }
}

void AdvActionReset(AdvContext* ctx) {
  AdvHookNote("AdvActionReset");
  AdvActionManager& m = ctx->actions;
  if (m.pushCopy) {
    // The copy's running entries own objects: end them too (its finished blocks are committed
    // with the rest, as a pop followed by the reset would).
    AdvActionUninit(ctx, m.pushCopy, 0);
    // Must be freed before the manager is zeroed below, which would lose the only pointer to it.
    std::free(m.pushCopy);
    m.pushCopy = nullptr;
  }
  for (int i = 0; i < kAdvActionSlots; i++) EndSlot(ctx, i);
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  // The zero fill leaves the window at 0..0, while the full range is 0..1000.
  SetSegment(ctx, 0, 1000);
}

// ---- save block --------------------------------------------------------------------------

namespace {

bool LoadError(AdvContext* ctx, const char* what) {
  AdvLogError(AdvScriptOf(ctx), "load error : actions (%s)", what);
  return false;
}

}  // namespace

// AdvActionBlockRestore reads the same fields in the same order, so the two must change together.
// Line states, the pushed copy and entries waiting in an idle slot are not written.
bool AdvActionBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  const AdvActionManager& m = ctx->actions;
  w.s32(m.activeSlot);
  for (int32_t v : m.clearReserve) w.s32(v);
  for (int32_t v : m.stopFlags) w.s32(v);
  w.s32(m.segment.start);
  w.s32(m.segment.end);
  for (const AdvActionSlot& slot : m.slots) {
    w.s32(slot.used);
    if (!slot.used) continue;
    w.s32(slot.passEnded);
    w.s32(slot.lineMarker);
    w.s32(slot.reserved);
    w.u32(slot.startTime);
    w.s32(slot.limit);
    w.s32(slot.mode);
    for (int l = 0; l < kAdvActionLines; l++) {
      const AdvActionLine& line = slot.lines[l];
      if (line.count == 0) continue;
      w.s32(l);
      w.s32(line.count);
      w.s32(0);  // the handle word: no line runs after a load
      for (const AdvActionEntry& e : line.entries)
        for (int32_t v : e.w) w.s32(v);
      if (!w.ok()) return false;
    }
    // Ends the list of lines; it can't be mistaken for a line number, because those stay below
    // kAdvActionLines.
    w.u32(0xFFFFFFFFu);
  }
  return w.ok();
}

bool AdvActionBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  if (!ctx) return false;
  struct Free {
    void operator()(AdvActionManager* p) const { std::free(p); }
  };
  // Everything is read and checked in this scratch manager, so a bad block returns false with the
  // live slots untouched. The zero fill gives lines absent from the block a count of 0.
  std::unique_ptr<AdvActionManager, Free> m(static_cast<AdvActionManager*>(std::calloc(1, sizeof(AdvActionManager))));
  if (!m) return LoadError(ctx, "memory");
  m->activeSlot = r.s32();
  for (int32_t& v : m->clearReserve) v = r.s32();
  for (int32_t& v : m->stopFlags) v = r.s32();
  AdvActionSegmentWindow seg;
  seg.start = r.s32();
  seg.end = r.s32();
  if (!r.ok()) return LoadError(ctx, "short");
  if (uint32_t(m->activeSlot) >= uint32_t(kAdvActionSlots)) return LoadError(ctx, "active slot");
  if (seg.start < 0 || seg.end > 1000 || seg.start > seg.end) return LoadError(ctx, "segment");
  for (AdvActionSlot& slot : m->slots) {
    slot.used = r.s32();
    if (!r.ok()) return LoadError(ctx, "short");
    if (!slot.used) continue;
    slot.passEnded = r.s32();
    slot.lineMarker = r.s32();
    slot.reserved = r.s32();
    slot.startTime = r.u32();
    slot.limit = r.s32();
    slot.mode = r.s32();
    for (;;) {
      uint32_t number = r.u32();
      if (!r.ok()) return LoadError(ctx, "short");
      if (number == 0xFFFFFFFFu) break;
      if (number >= uint32_t(kAdvActionLines)) return LoadError(ctx, "line number");
      AdvActionLine& line = slot.lines[number];
      line.count = r.s32();
      (void)r.u32();  // handle word
      // Capture writes the whole entry array whatever the count, so the full size must still be
      // there.
      if (!r.fits(uint64_t(kAdvActionEntries) * sizeof(AdvActionEntry))) return LoadError(ctx, "short");
      if (line.count < 0 || line.count > kAdvActionEntries) return LoadError(ctx, "line count");
      for (AdvActionEntry& e : line.entries)
        for (int32_t& v : e.w) v = r.s32();
    }
  }
  if (!r.ok()) return LoadError(ctx, "short");
  // Accepted: every used slot runs its lines again from their first entries, timed from now.
  AdvActionManager& live = ctx->actions;
  // The pushed copy is owned by the live manager and is not part of the block; the memcpy would
  // overwrite its pointer with null.
  AdvActionSlot* keptCopy = live.pushCopy;
  std::memcpy(static_cast<void*>(&live), m.get(), sizeof live);
  live.pushCopy = keptCopy;
  live.segment = seg;
  gKiv.KivUpdateTime();
  const uint32_t now = Now();
  for (AdvActionSlot& slot : live.slots) {
    if (!slot.used) continue;
    std::memset(slot.lineState, 0, sizeof slot.lineState);
    for (AdvActionLine& line : slot.lines) line.handle = nullptr;
    slot.startTime = now;
  }
  return true;
}
