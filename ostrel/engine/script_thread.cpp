// Script points, the script thread and script messages.
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/vm.h"

int32_t AdvScriptPointPush(AdvScript* s) {
  // Push and pop both do nothing while the VM is skipping, which keeps the stack balanced across a
  // skipped stretch.
  if (AdvVmSkipping(s)) return 0;
  AdvVm& vm = s->vm;
  // A negative count would index before the array below.
  if (vm.pointCount < 0) vm.pointCount = 0;
  if (vm.pointCount >= int32_t(ADV_SCRIPT_POINTS)) {
    AdvLogError(s, "[%d]script point push stack over", vm.pc);
    return -1;
  }
  vm.points[vm.pointCount++] = vm.pc;
  return int32_t(vm.pc);
}

int32_t AdvScriptPointPop(AdvScript* s) {
  if (AdvVmSkipping(s)) return 0;
  AdvVm& vm = s->vm;
  // Also catches a count beyond the array. The stack is emptied and 0 returned, the same value as
  // while skipping.
  if (vm.pointCount <= 0 || vm.pointCount > int32_t(ADV_SCRIPT_POINTS)) {
    vm.pointCount = 0;
    AdvLogError(s, "[%d]script point pop stack none", vm.pc);
    return 0;
  }
  // Only hands back the stored pc; moving execution there is up to the caller.
  return int32_t(vm.points[--vm.pointCount]);
}

int AdvThreadStep(AdvScript* s) {
  AdvThreadState& t = s->thread;
  if (!t.created || !t.enabled) return 0;
  if (t.running == 0) {
    // Summed in 64 bits so that a large offset cannot wrap: 0xFFFFFFFC + 8 would become 4 in 32
    // bits and pass the range test.
    uint64_t pc = uint64_t(s->vm.labelOrigin) + t.labelOffset;
    if (pc > s->vm.size || pc % 4 != 0) {
      AdvLogError(s, "[%d]script thread label outside the code: thread stopped", s->vm.pc);
      t.created = 0;
      t.enabled = 0;
      return 0;
    }
    // The interrupted pc must be pushed before it is overwritten. The ADV_RETURN_THREAD kind is
    // what AdvIsInThread searches for.
    AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_THREAD);
    s->vm.pc = uint32_t(pc);
    t.running = 1;
  }
  return 1;
}

int AdvIsInThread(const AdvScript* s) {
  // The thread's entry may lie beneath those of later calls, so the whole stack is searched,
  // newest first. An invalid count answers 0.
  int32_t n = s->returns.count;
  if (n < 0 || n > int32_t(ADV_RETURN_ENTRIES)) return 0;
  for (int32_t k = n - 1; k >= 0; k--)
    if (s->returns.entries[k].kind == ADV_RETURN_THREAD) return 1;
  return 0;
}

void AdvMessagePost(AdvScript* s, int slot, int32_t value) {
  if (slot < 0 || slot >= int(ADV_MESSAGE_SLOTS)) {
    AdvLogError(s, "message slot out of range %d", slot);
    return;
  }
  // One value per slot: posting 5 and then 7 before the script reads it leaves 7.
  s->messages.slot[slot].value = value;
  s->messages.slot[slot].pending = 1;
  s->messages.anyPending = 1;
}

int AdvMessageDispatch(AdvScript* s) {
  AdvMessageSlots& m = s->messages;
  // Handler offset 0 stands for no handler. Messages posted meanwhile stay pending.
  if (m.handler == 0 || !m.anyPending) return 0;
  // The worker owns pc while worker mode runs: the message waits for it.
  if (__atomic_load_n(&s->vm.worker, __ATOMIC_SEQ_CST)) return 0;
  uint64_t pc = uint64_t(s->vm.labelOrigin) + m.handler;
  if (pc > s->vm.size || pc % 4 != 0) {
    AdvLogError(s, "[%d]message handler outside the code", s->vm.pc);
    // Dropped so that the same error is not logged again until another message is posted.
    m.anyPending = 0;
    return 0;
  }
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_HANDLER);
  s->vm.pc = uint32_t(pc);
  // Cleared before the handler runs, so a message posted during the run sets it again and gets its
  // own dispatch. The slots keep their pending marks for get_message.
  m.anyPending = 0;
  AdvVmRun(s);
  return 1;
}

// ---- group 0x15: the script thread ------------------------------------------------

int AdvCmd_create_thread(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t n = args[0];
  ADV_TRACE(s, "create_thread %d", n);
  int64_t off = AdvLabelOffset(s, uint32_t(n));
  // A failed lookup leaves any existing thread unchanged.
  if (off < 0) return 0;
  s->thread.created = 1;
  s->thread.enabled = 1;
  s->thread.labelNumber = n;
  // If the thread is already running, the new offset takes effect only when AdvThreadStep next
  // finds running at 0.
  s->thread.labelOffset = uint32_t(off);
  return 1;
}

int AdvCmd_exit_thread(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "exit_thread");
  s->thread = AdvThreadState{};
  return 1;
}

int AdvCmd_enable_thread(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t flag = args[0];
  ADV_TRACE(s, "enable_thread %d", flag);
  // The result is the former setting, so it is taken before the write.
  AdvSetResult(s, s->thread.enabled);
  s->thread.enabled = flag;
  return 1;
}

int AdvCmd_get_thread(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, s->thread.labelNumber);
  ADV_TRACE(s, "[%d] get_thread", s->thread.labelNumber);
  return 1;
}

int AdvCmd_get_script_thread_id(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = AdvVmGetRunContext();
  AdvSetResult(s, id);
  ADV_TRACE(s, "[%d] get_script_thread_id", id);
  return 1;
}

// ---- group 0x17: script messages ---------------------------------------------------

int AdvCmd_create_message(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t n = args[0];
  ADV_TRACE(s, "create_message  %d", n);
  int64_t off = AdvLabelOffset(s, uint32_t(n));
  // Reset before the lookup is judged: an unknown label removes the old handler and all pending
  // messages.
  s->messages = AdvMessageSlots{};
  if (off < 0) return 0;
  s->messages.handler = uint32_t(off);
  return 1;
}

int AdvCmd_get_message(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // Takes the lowest pending slot, not the oldest post: with 5 posted before 2, the script gets 2
  // first. The value stays in the slot for get_message_param.
  for (int k = 0; k < int(ADV_MESSAGE_SLOTS); k++) {
    if (s->messages.slot[k].pending) {
      s->messages.slot[k].pending = 0;
      AdvSetResult(s, k);
      ADV_TRACE(s, "get_message  0x%04X", k);
      return 1;
    }
  }
  AdvSetResult(s, -1);
  return 1;
}

int AdvCmd_get_message_param(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (slot < 0 || slot >= int32_t(ADV_MESSAGE_SLOTS)) {
    AdvLogError(s, "get_message_param: slot out of range %d", slot);
    AdvSetResult(s, 0);
    return 1;
  }
  int32_t v = s->messages.slot[slot].value;
  AdvSetResult(s, v);
  ADV_TRACE(s, "get_message_param  0x%08X", v);
  return 1;
}
