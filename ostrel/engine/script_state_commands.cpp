// The small commands of group 0x12: timers, the caption, debug and allocation queries, the
// seen flags of files, the exit routine, the history return point, the thread return entry, the
// skippable stretch, the script switch and reset_return.
#include <atomic>
#include <cstring>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/pass_through.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sysdata.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/interface/choices.h"
#include "ostrel/save/save_state.h"

namespace {

// The script switch: process-wide, 0 at start, not saved (scripts use it across loads).
std::atomic<uint8_t> gScriptSwitch{0};

}  // namespace

// The switch lives outside AdvScript, so clearing a script's state leaves it alone; only this call
// and set_script_switch write it.
void AdvMiscResetStatics() { gScriptSwitch = 0; }
int32_t AdvScriptSwitch() { return gScriptSwitch.load(); }

int AdvCmd_get_time_10ms(AdvContext* c, const AdvArgs&) {
  // The division drops the remainder: 1239 from AdvNow gives 123.
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, int32_t(AdvNow(s) / 10u));
}

// Commands that answer one call: name, trace, the call.
#define ADV_TIME_GETTERS(X)                                      \
  X(get_time_ms, nullptr, AdvToolbox()->MonotonicMs())           \
  X(get_alloc_count, nullptr, gKiv.KivGetAllocCount())

ADV_TIME_GETTERS(ADV_PASS_GETTER)

int AdvCmd_sleep(AdvContext* c, const AdvArgs& args) {
  int32_t ms = args[0];
  // Without the test, -1 would cast to 4294967295 ms, a wait of about 49 days.
  if (ms > 0) AdvToolbox()->SleepMs(uint32_t(ms));  // a negative time is no wait at all
  return 1;
}

int AdvCmd_is_debug(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, AdvTraceOn(s) ? 1 : 0);
}

int AdvCmd_set_window_caption(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t text = args[0];
  // ADV_ARG_NONE leaves the caption as it is, but the yield below still happens.
  if (uint32_t(text) != ADV_ARG_NONE) {
    AdvArgText t;
    const char* caption = t.Decode(s, uint32_t(text), 4 + 255 + 1);
    // An installed hook replaces the engine's own caption call; the two are not both made.
    if (AdvToolboxHook().setCaption) AdvToolboxHook().setCaption(caption);
    else AdvSetCaption(caption);
  }
  s->vm.yield = 1;
  return 1;
}

int AdvCmd_set_last_process(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  // The 64-bit result keeps a failed lookup (negative) apart from an offset with its top bit set,
  // so the sign is tested before the value is narrowed to int32_t.
  int64_t off = AdvLabelOffset(s, uint32_t(args[0]));
  if (off < 0) return 1;  // logged by the label lookup; the routine stays as it was
  s->vm.exitOffset = int32_t(off);
  ADV_TRACE(s, "set_last_process 0x%08X", uint32_t(off));
  return 1;
}

// ---- seen flags of files ---------------------------------------------------------------------

namespace {

// A file argument: a File.dat index (>= 0), or -1 with the name of a file File.dat lacks in
// *name (empty when the argument names nothing).
int32_t FileArg(AdvScript* s, int32_t arg, std::string* name) {
  // Cleared first because callers take an empty name together with -1 to mean there is no file to
  // act on.
  name->clear();
  if (uint32_t(arg) == ADV_ARG_NONE) return -1;
  AdvArgName n;
  n.Decode(s, uint32_t(arg));
  // Without the string variable flag the argument is itself the index. It is decoded above all the
  // same, since the decoder logs a bad one; the result is then -1 with *name still empty, so the
  // calling command changes nothing.
  if (!(uint32_t(arg) & ADV_ARG_STRING_VARIABLE)) {
    return uint32_t(arg) < AdvFileListCount(s) ? arg : -1;  // out of range: logged by the decoder
  }
  char key[32];
  std::memcpy(key, n.name, 32);
  int32_t idx = AdvFileListFind(s, key);
  if (idx < 0) *name = n.name;
  return idx;
}

// Finds the record of a file that File.dat lacks. Gives null without task data, for the empty name
// FileArg leaves, or when the list has no such entry, so callers must test the pointer.
AdvAccessRecord* AccessRecord(AdvScript* s, const std::string& name) {
  AdvTaskData* td = AdvToolboxTask(s);
  return td && !name.empty() ? AdvEntryListFind(td, name) : nullptr;
}

}  // namespace

int AdvCmd_set_access(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  std::string name;
  int32_t idx = FileArg(s, args[0], &name);
  // Files listed in File.dat are marked by index; a name outside it is kept in the entry list
  // instead.
  if (idx >= 0) {
    AdvMarkFileSeen(s, uint32_t(idx));
  } else if (!name.empty()) {
    // Shorter names are padded with zeros to the fixed 32 bytes, longer ones are cut to fit.
    char key[32] = {};
    std::memcpy(key, name.data(), name.size() < 32 ? name.size() : 32);
    AdvEntryFileAdd(s, key);
  }
  return 1;
}

int AdvCmd_update_access(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  std::string name;
  int32_t idx = FileArg(s, args[0], &name);
  if (idx >= 0) {
    // Each file owns two bits, four files to a byte, and only the upper bit of the pair is
    // cleared. For idx 6 that is byte 1, shift 4, mask 0xDF. The test covers an absent table and
    // one too short for the index.
    if (s->bits.seenFile && uint32_t(idx) / 4 < s->bits.seenFileBytes)
      s->bits.seenFile[idx / 4] &= uint8_t(~(2u << (2 * (idx % 4))));
    ADV_TRACE(s, "update_access %d", idx);
  } else if (!name.empty()) {
    if (AdvAccessRecord* r = AccessRecord(s, name)) {
      // The same upper bit as in the table: a state of 3 becomes 1.
      r->state &= uint8_t(~2u);
      ADV_TRACE(s, "update_access '%s'", name.c_str());
    } else {
      ADV_TRACE(s, "update_access entry not file '%s'", name.c_str());
    }
  }
  return 1;
}

int AdvCmd_clear_access(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  std::string name;
  int32_t idx = FileArg(s, args[0], &name);
  // Unlike update_access, this zeroes the record's whole state; the record itself stays in the
  // list.
  if (idx >= 0) AdvClearFileSeen(s, uint32_t(idx));
  else if (AdvAccessRecord* r = AccessRecord(s, name)) r->state = 0;
  return 1;
}

// Merges the flags of up to eight files with OR, so states 1 and 2 give 3 and the result does not
// tell which file set a bit. Unused places hold ADV_ARG_NONE and are passed over.
int AdvCmd_get_access_flags(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t bits = 0;
  for (int k = 0; k < 8; k++) {
    int32_t f = args[k];
    if (uint32_t(f) == ADV_ARG_NONE) continue;
    std::string name;
    int32_t idx = FileArg(s, f, &name);
    if (idx >= 0) bits |= AdvFileSeenBits(s, uint32_t(idx));
    else if (AdvAccessRecord* r = AccessRecord(s, name)) bits |= r->state;
  }
  return AdvResult(s, bits);
}

// ---- return points, skips, switch -------------------------------------------------------------------

int AdvCmd_clear_history_point(AdvContext* c, const AdvArgs&) {
  if (AdvContext* ctx = AdvToolboxContext(AdvScriptOf(c)))
    std::memset(ctx->engine.historyPoint, 0, sizeof ctx->engine.historyPoint);
  return 1;
}

int AdvCmd_thread_push_return(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t offset = args[0];
  // Saves the current pc as a return entry, then changes where the script thread starts. The
  // argument is a raw offset, not a label number, and is not checked here: AdvThreadStep tests its
  // range and alignment when it next enters the thread.
  AdvReturnPush(s, ADV_TAG_THREAD_RETURN, s->vm.pc, ADV_RETURN_CONTINUE);
  s->thread.labelOffset = uint32_t(offset);
  return 1;
}

int AdvCmd_is_scene_skip(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, s->skip.sceneSkip);
}

// Whether the next thumbnail is a mosaic, as the capture decides it.
int AdvCmd_is_thumbnail_mosaic(AdvContext* c, const AdvArgs&) {
  return AdvResult(AdvScriptOf(c), AdvThumbnailIsMosaic(c) ? 1 : 0);
}

int AdvCmd_set_reserved_flag(AdvContext* c, const AdvArgs& args) {
  args[0];
  return 1;
}

int AdvCmd_get_script_switch(AdvContext* c, const AdvArgs&) { return AdvResult(AdvScriptOf(c), gScriptSwitch.load()); }

int AdvCmd_set_script_switch(AdvContext* c, const AdvArgs& args) {
  // Any nonzero argument is stored as 1, so setting 5 reads back as 1.
  gScriptSwitch = args[0] != 0 ? 1 : 0;
  return 1;
}

int AdvCmd_begin_skip(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  s->skip.beginSkip = 1;
  // Keys noted in an earlier stretch must not show up in the new one.
  s->skip.beginSkipKeys = 0;
  ADV_TRACE(s, "begin_skip");
  return 1;
}

int AdvCmd_end_skip(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  s->skip.beginSkip = 0;
  s->skip.beginSkipKeys = 0;
  ADV_TRACE(s, "end_skip");
  return 1;
}

int AdvCmd_get_begin_skip_keystate(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  // Outside a begin_skip/end_skip stretch the answer is 0, whatever the key field holds.
  int32_t v = s->skip.beginSkip ? int32_t(s->skip.beginSkipKeys) : 0;
  ADV_TRACE(s, "get_begin_skip_keystate %d", v);
  return AdvResult(s, v);
}

int AdvCmd_reset_return(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  AdvContext* ctx = AdvToolboxContext(s);
  const AdvToolboxHooks& h = AdvToolboxHook();
  // Hooks and host callbacks are optional, and those that take the context also need it to exist;
  // a missing one skips just its own step.
  if (ctx && h.textEndWait) h.textEndWait(ctx);
  s->latch.armed = 0;
  s->latch.latched = 0;
  s->latch.reporting = 1;
  // Drops the newest script point and ignores its pc, so execution does not jump. With no point
  // stored, the pop logs an error and the remaining steps still run.
  AdvScriptPointPop(s);
  if (s->host && s->host->actionClearReserve) s->host->actionClearReserve(s->host->user, s->ctx);
  if (ctx && h.tipsCallEnd) h.tipsCallEnd(ctx);
  if (ctx) AdvSelectCancel(ctx);
  return 1;
}
