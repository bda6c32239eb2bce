// Command group 0x11: action slots. The append commands fill the next entry of a line of the
// active slot; the start commands run a slot in run, sync or loop mode.
#include <cstdlib>
#include <cstring>
#include <new>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/action_internal.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/graphics/graphic.h"

using namespace advaction;

namespace {

// Good for one push: AdvCmd_action_push resets it when it reaches its allocation.
bool gFailNextPush = false;

AdvActionManager& M(AdvContext* ctx) { return ctx->actions; }

// -1 names the active slot; anything else above 15 is logged with `message`.
bool SlotArg(AdvScript* s, AdvActionManager& m, int32_t v, const char* message, int* out) {
  // Replaced before the range check, so an active slot that is itself out of range is caught too.
  // The unsigned compare also rejects other negative numbers.
  if (v == -1) v = m.activeSlot;
  if (uint32_t(v) >= uint32_t(kAdvActionSlots)) {
    AdvLogError(s, message, v);
    return false;
  }
  *out = v;
  return true;
}

// The next entry (zeroed) of the line argument 0 names in the active slot, or null when the line
// or its count is out of range.
struct Append {
  AdvActionLine* line = nullptr;
  AdvActionEntry* e = nullptr;
  // The new entry stays invisible to the runner until Done raises the count, so a caller can fill
  // it in steps. The slot may already be running: a line that was done then goes on with the new
  // entry, timed from the end of its last one.
  Append(AdvContext* ctx, const AdvArgs& args, int32_t type) {
    AdvScript* s = AdvScriptOf(ctx);
    AdvActionManager& m = M(ctx);
    int32_t n = args[0];
    if (uint32_t(n) >= uint32_t(kAdvActionLines)) {
      AdvLogError(s, "action line over [%d]", n);
      return;
    }
    // An active slot out of range falls back to slot 0.
    int slot = uint32_t(m.activeSlot) < uint32_t(kAdvActionSlots) ? m.activeSlot : 0;
    AdvActionLine& l = m.slots[slot].lines[n];
    if (l.count >= kAdvActionEntries) {
      AdvLogError(s, "action section over [%d]", l.count);
      return;
    }
    line = &l;
    e = &l.entries[l.count];
    // Callers fill only the words their type uses and count on the rest being 0.
    std::memset(e, 0, sizeof *e);
    e->w[16] = type;
  }
  explicit operator bool() const { return e != nullptr; }
  // Call it last, and only after the bool test, because line is null when the constructor refused
  // the entry.
  void Done() { line->count += 1; }
};

// Types whose word 0 is a graphic pool index.
bool TargetIsGraphic(int32_t type) {
  // The types listed keep word 0 exactly as the script gave it. For the others AppendPlain turns
  // the image number into an index, so a new type whose word 0 is not an image number must be
  // added here.
  switch (type) {
    case 3: case 9: case 20: case 21: case 22: case 23: case 24: return false;
    default: return true;
  }
}

void Segment(AdvContext* ctx, AdvActionEntry* e) {
  AdvActionSegmentWindow w = M(ctx).segment;
  // Start goes into the low half and end into the high half: a window of 250..750 becomes
  // 0x02EE00FA. The work is unsigned so that the shift can't overflow a signed value.
  e->w[18] = int32_t((uint32_t(w.start) & 0xFFFFu) | (uint32_t(w.end) << 16));
}

// The common form: arguments 1..words into words 0.., then the duration into word 17.
int AppendPlain(AdvContext* ctx, const AdvArgs& args, int32_t type, int words, bool segment = false) {
  // With words = 4, arguments 1 to 4 go to words 0 to 3 and argument 5 is the duration. With words
  // = 0, argument 1 is the duration.
  Append a(ctx, args, type);
  if (!a) return 1;
  for (int k = 0; k < words; k++) a.e->w[k] = args[1 + k];
  a.e->w[17] = args[1 + words];
  if (TargetIsGraphic(type)) a.e->w[0] = AdvImageNoToIndex(uint32_t(a.e->w[0]));
  if (segment) Segment(ctx, a.e);
  a.Done();
  return 1;
}

// The duration is the second to last argument here: argument 10 goes to word 17 and argument 11 to
// word 9. Word 10 tells the two circle types apart, 1 for type 18 and 0 for type 19.
int AppendCircle(AdvContext* ctx, const AdvArgs& args, int32_t type) {
  Append a(ctx, args, type);
  if (!a) return 1;
  for (int k = 0; k < 9; k++) a.e->w[k] = args[1 + k];
  a.e->w[17] = args[10];
  a.e->w[9] = args[11];
  a.e->w[10] = type == 18 ? 1 : 0;
  a.e->w[0] = AdvImageNoToIndex(uint32_t(a.e->w[0]));
  a.Done();
  return 1;
}

// The start commands. kind: 1 run, 2 sync, 3 loop.
int StartOne(AdvContext* ctx, const AdvArgs& args, int32_t mode, const char* overMessage, const char* trace) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  int32_t v = args[0];
  int32_t limit = args[1];
  int slot;
  if (!SlotArg(s, m, v, overMessage, &slot)) return 1;
  AdvActionSlot& a = m.slots[slot];
  // A running slot is left as it is, without a log line; it has to end before it can be started
  // again.
  if (a.used) return 1;
  ADV_TRACE(s, trace, slot, limit);
  if (mode == 2 && AdvIsInThread(s)) {
    AdvLogError(s, "** error action_sync_run method from thread call %d, %d", slot, limit);
    // A thread can't wait for the slot. The zero limit makes the sync branch below end it at once,
    // which still applies its entries unless the stop flag is set.
    limit = 0;
  }
  if (mode != 3) gKiv.KivUpdateTime();
  StartSlot(ctx, a, mode, limit);
  if (mode == 1) {
    // The single-slot start ends at once under a scene skip only; the all-slot form also under a
    // history skip.
    if (!advgraph::TransitionsOn() || AdvSkipAny(s, ADV_SKIP_SCENE)) EndSlot(ctx, slot);
  } else if (mode == 2) {
    // The push has to come before any EndSlot, because ending a sync slot pops a script point.
    AdvScriptPointPush(s);
    if (!advgraph::TransitionsOn() || AdvSkipIs(s) != 0 || limit == 0) EndSlot(ctx, slot);
    s->vm.yield = 1;
  }
  return 1;
}

// Starts each idle slot, including those without entries, which then count as used until they end.
// In sync mode one script point is pushed per slot started, so 16 idle slots push 16, and each
// slot pops its own when it ends outside a skip.
int StartAll(AdvContext* ctx, const AdvArgs& args, int32_t mode, const char* trace) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  int32_t limit = args[0];
  ADV_TRACE(s, trace, limit);
  if (mode == 2 && AdvIsInThread(s)) {
    AdvLogError(s, "** error action_sync_run_all(%d) method from thread call", limit);
    limit = 0;
  }
  if (mode == 1) gKiv.KivUpdateTime();
  for (int i = 0; i < kAdvActionSlots; i++) {
    AdvActionSlot& a = m.slots[i];
    if (a.used) continue;
    StartSlot(ctx, a, mode, limit);
    if (mode == 1) {
      if (!advgraph::TransitionsOn() || AdvVmSkipping(s)) EndSlot(ctx, i);
    } else if (mode == 2) {
      AdvScriptPointPush(s);
      if (!advgraph::TransitionsOn() || AdvSkipIs(s) != 0 || limit == 0) EndSlot(ctx, i);
    }
  }
  if (mode == 2) s->vm.yield = 1;
  return 1;
}

// action_pop's steps 1 and 2: end what runs in the pushed slot, write the copy back.
void PutBack(AdvContext* ctx) {
  // Needs a non-null pushCopy. The bytes copied back include the handles of running entries, so
  // the caller must then free or overwrite the copy without finishing it; otherwise the same
  // objects would have two owners.
  AdvActionManager& m = M(ctx);
  int slot = uint32_t(m.pushSlot) < uint32_t(kAdvActionSlots) ? m.pushSlot : 0;
  // Comes before the copy: it finishes the objects of the slot's present entries, whose handles
  // the memcpy would overwrite.
  EndSlot(ctx, slot);
  std::memcpy(static_cast<void*>(&m.slots[slot]), m.pushCopy, sizeof m.slots[slot]);
}

// Types that count as moving for is_action_move.
bool Moving(int32_t type) {
  switch (type) {
    case 0: case 1: case 6: case 7: case 8: case 10: case 15: case 18: case 19: return true;
    default: return false;
  }
}

}  // namespace

void AdvActionFailNextPushForTests() { gFailNextPush = true; }

int AdvCmd_action_run(AdvContext* ctx, const AdvArgs& args) {
  return StartOne(ctx, args, 1, "action_run count over [%d]", "action_run %d, %d");
}
int AdvCmd_action_sync_run(AdvContext* ctx, const AdvArgs& args) {
  return StartOne(ctx, args, 2, "action_sync_run count over [%d]", "action_sync_run %d, %d");
}
int AdvCmd_action_loop_run(AdvContext* ctx, const AdvArgs& args) {
  return StartOne(ctx, args, 3, "action_loop_run count over [%d]", "action_loop_run %d, %d");
}
int AdvCmd_action_run_all(AdvContext* ctx, const AdvArgs& args) { return StartAll(ctx, args, 1, "action_run_all %d"); }
int AdvCmd_action_sync_run_all(AdvContext* ctx, const AdvArgs& args) {
  return StartAll(ctx, args, 2, "action_sync_run_all %d");
}
int AdvCmd_action_loop_run_all(AdvContext* ctx, const AdvArgs& args) {
  return StartAll(ctx, args, 3, "action_loop_run_all %d");
}

int AdvCmd_action_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int slot;
  if (!SlotArg(s, M(ctx), args[0], "action_clear count over [%d]", &slot)) return 1;
  ADV_TRACE(s, "action_clear %d", slot);
  AdvActionClearSlot(ctx, slot);
  // Entries appended from now on cover the full range again, even if the script had narrowed the
  // window for the cleared slot.
  SetSegment(ctx, 0, 1000);
  return 1;
}

int AdvCmd_action_clear_all(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "action_clear_all");
  for (int i = 0; i < kAdvActionSlots; i++) AdvActionClearSlot(ctx, i);
  SetSegment(ctx, 0, 1000);
  return 1;
}

int AdvCmd_action_sync_wait(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  if (m.syncWaitActive == 0) {
    int slot;
    if (!SlotArg(s, m, args[0], "action_sync_wait count over [%d]", &slot)) return 1;
    m.syncWaitSlot = slot;
    m.syncWaitActive = 1;
  }
  // Under a skip the command returns without yielding.
  if (AdvSkipIs(s) != 0) {
    m.syncWaitActive = 0;
    return 1;
  }
  bool logged = false;
  for (int i = 0; i < kAdvActionSlots; i++) {
    if (m.syncWaitSlot != -1 && m.syncWaitSlot != i) continue;
    AdvActionSlot& a = m.slots[i];
    // Slots are ended only for a call from a thread, which can't wait. A slot that raised
    // passEnded in this frame, an endless loop that has just completed a pass, is left running.
    if (a.used && a.passEnded == 0 && AdvIsInThread(s)) {
      if (!logged) AdvLogError(s, "** error action_sync_wait(%d) method from thread call", m.syncWaitSlot);
      logged = true;
      EndSlot(ctx, i);
    }
  }
  m.syncWaitActive = 0;
  s->vm.yield = 1;
  return 1;
}

// There is room for one pushed slot. If another is already held, it is written back to its own
// slot before the active one takes its place.
int AdvCmd_action_push(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  int active = uint32_t(m.activeSlot) < uint32_t(kAdvActionSlots) ? m.activeSlot : 0;
  // Nothing to push; a copy held from an earlier push stays as it is.
  if (!m.slots[active].used) return 1;
  if (m.pushCopy) {
    PutBack(ctx);
  } else {
    void* p = gFailNextPush ? nullptr : std::calloc(1, sizeof(AdvActionSlot));
    gFailNextPush = false;
    if (!p) {
      AdvUi()->MessageBox(SJIS("メモリ不足の可能性があります。"), SJIS("警告"), AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
      // The active slot has not been touched yet, so it goes on running after a failed allocation.
      // This is the one path that returns 0 instead of 1.
      return 0;
    }
    m.pushCopy = static_cast<AdvActionSlot*>(p);
  }
  m.pushSlot = active;
  // Handles and start time move with the bytes, and the slot is then zeroed without finishing
  // anything, so the copy is the sole owner of the running objects. Time goes on while pushed: a
  // slot started at 1000, pushed at 1200 and popped at 3000 resumes with 2000 elapsed.
  std::memcpy(static_cast<void*>(m.pushCopy), &m.slots[active], sizeof(AdvActionSlot));
  std::memset(static_cast<void*>(&m.slots[active]), 0, sizeof(AdvActionSlot));
  ADV_TRACE(s, "action_push");
  return 1;
}

int AdvCmd_action_pop(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  if (!m.pushCopy) return 1;
  PutBack(ctx);
  std::free(m.pushCopy);
  // Null is how the next push knows to allocate, and it keeps AdvActionReset from freeing the copy
  // again.
  m.pushCopy = nullptr;
  m.pushSlot = 0;
  ADV_TRACE(s, "action_pop");
  return 1;
}

int AdvCmd_set_active_action(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  int32_t v = args[0];
  // The old slot is the result even when the new number is refused, so a script can save it and
  // set it back later.
  int32_t old = m.activeSlot;
  if (uint32_t(v) >= uint32_t(kAdvActionSlots)) {
    AdvLogError(s, "action count over [%d][old=%d]", v, old);
  } else {
    ADV_TRACE(s, "set_active_action %d", v);
    m.activeSlot = v;
  }
  return AdvResult(s, old);
}

int AdvCmd_get_active_action(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "[%d]get_active_action", M(ctx).activeSlot);
  return AdvResult(s, M(ctx).activeSlot);
}

int AdvCmd_set_action_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int slot;
  if (!SlotArg(s, M(ctx), args[0], "set_action_clear count over [%d]", &slot)) return 1;
  // Only marks the slot; it runs on until AdvActionClearReserve is called.
  M(ctx).clearReserve[slot] = 1;
  ADV_TRACE(s, "set_action_clear %d", slot);
  return 1;
}

int AdvCmd_set_action_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  int32_t flag = args[1];
  int slot;
  if (!SlotArg(s, M(ctx), v, "set_action_stop count over [%d]", &slot)) return 1;
  // Has no effect until the slot ends, and is reset by that ending, so it must be set again for
  // each run. A loop that starts a new pass does not use it up.
  M(ctx).stopFlags[slot] = flag != 0;
  ADV_TRACE(s, "set_action_stop %d %d", slot, flag);
  return 1;
}

int AdvCmd_is_action_run(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvActionManager& m = M(ctx);
  int32_t v = args[0];
  if (v == -1) v = m.activeSlot;
  if (uint32_t(v) >= uint32_t(kAdvActionSlots)) {
    AdvLogError(s, "is_action_run [%d]", v);
    // A bad number is logged and reported as not running.
    return AdvResult(s, 0);
  }
  return AdvResult(s, m.slots[v].used ? 1 : 0);
}

int AdvCmd_is_action_move(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // Appended entries hold the converted index in word 0, so the script's image number must be
  // converted before the comparison.
  int index = AdvImageNoToIndex(uint32_t(args[0]));
  int result = 0;
  for (const AdvActionSlot& a : M(ctx).slots) {
    if (!a.used) continue;
    for (const AdvActionLine& line : a.lines) {
      int n = line.count < kAdvActionEntries ? line.count : kAdvActionEntries;
      // Looks at all entries of a used slot, including those already finished, so the answer stays
      // 1 until the slot ends.
      for (int k = 0; k < n && !result; k++)
        if (Moving(line.entries[k].w[16]) && line.entries[k].w[0] == index) result = 1;
    }
  }
  return AdvResult(s, result);
}

int AdvCmd_set_action_segment(AdvContext* ctx, const AdvArgs& args) {
  // Read as unsigned, so a negative value is too large and takes the same path: (-5, 400) gives
  // 0..400 and (200, -1) gives 200..1000. Reversed bounds are swapped, so (800, 200) gives
  // 200..800. The window holds for later appends until it is set again or a clear command resets
  // it.
  uint32_t start = uint32_t(args[0]);
  uint32_t end = uint32_t(args[1]);
  if (start > 1000) start = 0;
  if (end > 1000) end = 1000;
  if (start > end) {
    uint32_t t = start;
    start = end;
    end = t;
  }
  SetSegment(ctx, int32_t(start), int32_t(end));
  return 1;
}

int AdvCmd_action_set_random_wait(AdvContext* ctx, const AdvArgs& args) {
  Append a(ctx, args, 3);
  if (!a) return 1;
  int32_t lo = args[1];
  int32_t hi = args[2];
  if (lo > hi) {
    int32_t t = lo;
    lo = hi;
    hi = t;
  }
  // The difference is taken in 64 bits because the two bounds can lie further apart than an
  // int32_t can hold.
  int64_t d = int64_t(hi) - lo;
  int32_t duration = 0;
  // The upper bound is excluded: 100 and 300 give 100 to 299. Equal bounds or a negative lower one
  // leave the duration at 0. The mask drops the sign bit, so the remainder can't be negative.
  if (d > 0 && lo >= 0) duration = int32_t(int64_t(uint32_t(gKiv.KivRandom()) & 0x7FFFFFFF) % d + lo);
  a.e->w[17] = duration;
  a.Done();
  return 1;
}

int AdvCmd_action_set_straight_decele(AdvContext* ctx, const AdvArgs& args) {
  Append a(ctx, args, 25);
  if (!a) return 1;
  for (int k = 0; k < 9; k++) a.e->w[k] = args[1 + k];
  // The script gives no total: the duration is the sum of arguments 5 and 9, so 300 and 200 give
  // 500. The sum is formed in 64 bits because two int32_t values could overflow.
  a.e->w[17] = AdvWrap(int64_t(a.e->w[4]) + a.e->w[8]);
  a.e->w[0] = AdvImageNoToIndex(uint32_t(a.e->w[0]));
  a.Done();
  return 1;
}

int AdvCmd_action_set_ease_move(AdvContext* ctx, const AdvArgs& args) {
  Append a(ctx, args, 26);
  if (!a) return 1;
  for (int k = 0; k < 6; k++) a.e->w[k] = args[1 + k];
  // The duration is kept twice: word 5 holds the script's argument and word 17 is the one the
  // runner reads.
  a.e->w[17] = a.e->w[5];
  a.e->w[0] = AdvImageNoToIndex(uint32_t(a.e->w[0]));
  Segment(ctx, a.e);
  a.Done();
  return 1;
}

// The last number in these calls is how many arguments come before the duration. It must match the
// script command, or the duration would be taken from the wrong argument.
int AdvCmd_action_set_wait(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 3, 0); }
int AdvCmd_action_set_straight(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 0, 4); }
int AdvCmd_action_set_movepos(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 6, 3); }
int AdvCmd_action_set_shake(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 1, 3); }
int AdvCmd_action_set_fade(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 2, 2); }
int AdvCmd_action_set_rotate(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 4, 4); }
int AdvCmd_action_set_scale(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 5, 2); }
int AdvCmd_action_set_decele(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 7, 4); }
int AdvCmd_action_set_accele(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 8, 4); }
// Type 9 is exempt from the image lookup, so word 0 keeps the script's number.
int AdvCmd_action_set_se(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 9, 3); }
int AdvCmd_action_set_shake2(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 10, 4); }
int AdvCmd_action_set_animation(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 11, 3); }
int AdvCmd_action_set_animation_ex(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 12, 5); }
// The final true packs the current segment window into word 18; for types appended without it the
// word stays 0.
int AdvCmd_action_set_scale_ex(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 13, 3, true); }
int AdvCmd_action_set_rotate_ex(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 14, 5); }
int AdvCmd_action_set_straight2(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 15, 4); }
int AdvCmd_action_set_move_rect(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 16, 6); }
int AdvCmd_action_set_color(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 17, 4); }
int AdvCmd_action_set_circle(AdvContext* ctx, const AdvArgs& args) { return AppendCircle(ctx, args, 18); }
int AdvCmd_action_set_circle_return(AdvContext* ctx, const AdvArgs& args) { return AppendCircle(ctx, args, 19); }
int AdvCmd_action_set_mask(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 20, 3); }
int AdvCmd_action_set_mask2(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 21, 3); }
int AdvCmd_action_set_show(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 22, 1); }
int AdvCmd_action_set_hide(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 23, 1); }
// Word 0 is stored unconverted here, unlike action_set_fade, whose type 2 goes through the image
// lookup.
int AdvCmd_action_set_alpha(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 24, 2); }
int AdvCmd_action_set_fade_ease(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 27, 3); }
int AdvCmd_action_set_scale_xy(AdvContext* ctx, const AdvArgs& args) { return AppendPlain(ctx, args, 28, 4, true); }
