// Command group 0x07: waits. A waiting command sets the yield flag and,
// unless skipping, rewinds pc over its own 12-byte call so that it runs again
// next frame; its arguments are popped only when it starts.
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/vm.h"

namespace {

void ActionClearReserve(AdvScript* s) {
  if (s->host && s->host->actionClearReserve) s->host->actionClearReserve(s->host->user, s->ctx);
}

void ResetClickLatch(AdvScript* s) {
  s->latch.armed = 0;
  s->latch.latched = 0;
  s->latch.reporting = 1;
}

}  // namespace

// A nonzero w.duration marks a wait in progress, so the rerun each frame takes the first branch
// and the arguments are read only on the starting call.
int AdvCmd_wait(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  s->vm.yield = 1;
  if (w.duration != 0) {
    // Unsigned subtraction stays right when the clock wraps: start 0xFFFFFFF0 and now 0x10 give
    // 32.
    uint32_t elapsed = AdvNow(s) - w.start;
    if (w.skippable && AdvSkipIs(s) != 0) {
      ADV_TRACE(s, "wait: isAdvSkipIs %d, %d", w.duration, w.skippable);
      // Zeroing both values makes the test below read 0 >= 0, so a skipped wait leaves through the
      // same exit as one that ran out.
      w.duration = 0;
      elapsed = 0;
    }
    if (AdvVmGetRunContext() == ADV_RUN_MAIN && s->latch.armed && s->skip.autoMode && s->host &&
        s->host->textVoicePlaying && s->host->textVoicePlaying(s->host->user, s->ctx) == 1) {
      w.duration = 0;
      elapsed = 0;
    }
    // A duration of -1 has no time limit. Otherwise a start of 1000 with a duration of 500 ends on
    // the first frame whose clock reads 1500 or later.
    if (w.duration != -1 && elapsed >= uint32_t(w.duration)) {
      ADV_TRACE(s, "wait: is over %d, %d", w.duration, w.skippable);
      w.start = 0;
      w.duration = 0;
      return 1;
    }
  } else {
    // wait_clear ended this wait while its call was still rewound. The arguments were popped when
    // it started, so this rerun must return before it touches args.
    if (w.cleared) {
      w.cleared = 0;
      ADV_TRACE(s, "wait is clear %d, %d", w.duration, w.skippable);
      return 1;
    }
    int32_t time = args[0];
    int32_t skippable = args[1];
    if (AdvIsInThread(s)) {
      AdvLogError(s, "** error wait method from thread call %d, %d", time, skippable);
      w.duration = 0;
      w.skippable = 0;
      return 1;
    }
    // Zero means "no wait in progress"; a stored 0 would make the rerun start a new wait and read
    // arguments again.
    if (time == 0) time = 1;
    ADV_TRACE(s, "wait %d, %d", time, skippable);
    w.start = AdvNow(s);
    w.duration = time;
    w.skippable = skippable;
    if (AdvVmSkipping(s)) w.duration = 0;
  }
  if (!AdvVmSkipping(s)) s->vm.pc -= 12;
  return 1;
}

int AdvCmd_wait_click(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  s->vm.yield = 1;
  if (AdvSkipAny(s, ADV_SKIP_HISTORY)) ActionClearReserve(s);
  // Must be worked out before the reveal flags are zeroed below, or a click that arrived during
  // the reveal would be lost.
  int clicked = (s->window.clickInProgress || (s->window.reveal[0] && s->window.reveal[1])) && AdvSkipAny(s, ADV_SKIP_CLICK);
  ResetClickLatch(s);
  s->window.reveal[0] = 0;
  s->window.reveal[1] = 0;
  if (w.duration != 0) {
    uint32_t elapsed = AdvNow(s) - w.start;
    if (AdvSkipIs(s) != 0 || (w.duration != -1 && elapsed >= uint32_t(w.duration))) {
      w.start = 0;
      w.duration = 0;
      return 1;
    }
    if (!AdvVmSkipping(s)) s->vm.pc -= 12;
    return 1;
  }
  if (w.cleared) {
    w.cleared = 0;
    return 1;
  }
  int32_t time = args[0];
  ADV_TRACE(s, "wait_click %d", time);
  // The local mode keeps the value from before the 0x20000 bit is cleared. With a mode of exactly
  // 0x20000 the window ends up at 0, yet textBeginWait is not called, because the test sees the
  // old value.
  if (time == -1) {
    int32_t mode = s->window.mode;
    if (mode != 0) s->window.mode &= ~0x20000;
    if (!clicked) {
      if (mode == 0 && s->host && s->host->textBeginWait) s->host->textBeginWait(s->host->user, s->ctx);
      AdvScriptPointPush(s);
    } else {
      s->window.mode = 0x10;
      s->window.waitStart = AdvNow(s);
      s->window.waitLimit = 0;
      AdvScriptPointPush(s);
    }
    return 1;
  }
  if (time == 0) time = 1;
  if (s->host && s->host->textBeginWait) s->host->textBeginWait(s->host->user, s->ctx);
  AdvScriptPointPush(s);
  s->window.mode |= 0x4;
  s->window.waitStart = AdvNow(s);
  s->window.waitLimit = time;
  // The limit of a timed click wait lives in s->window, so pc is not rewound here. This assignment
  // resets the whole wait state, including the sync start and the values saved by wait_time_push.
  w = AdvWaitState{};
  return 1;
}

int AdvCmd_wait_click_no_anim(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  s->vm.yield = 1;
  if (AdvSkipAny(s, ADV_SKIP_HISTORY)) ActionClearReserve(s);
  ResetClickLatch(s);
  if (w.duration != 0) {
    uint32_t elapsed = AdvNow(s) - w.start;
    // A wait of -1 also ends in auto mode once no voice plays; a host without the voiceIsPlaying
    // callback counts as silent.
    bool over = AdvSkipIs(s) != 0 || s->window.interrupt ||
                (w.duration != -1 && elapsed >= uint32_t(w.duration)) ||
                (w.duration == -1 && s->skip.autoMode &&
                 !(s->host && s->host->voiceIsPlaying && s->host->voiceIsPlaying(s->host->user, s->ctx)));
    if (over) {
      w.start = 0;
      w.duration = 0;
      return 1;
    }
  } else {
    if (w.cleared) {
      w.cleared = 0;
      return 1;
    }
    int32_t time = args[0];
    if (time == 0) time = 1;
    ADV_TRACE(s, "wait_click_no_anim %d", time);
    w.start = AdvNow(s);
    w.duration = AdvVmSkipping(s) ? 0 : time;
    if (w.duration == 0) return 1;
  }
  if (!AdvVmSkipping(s)) s->vm.pc -= 12;
  return 1;
}

int AdvCmd_wait_sync_begin(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "wait_sync_begin");
  // Each following wait_sync measures from this one start, so delays do not add up: wait_sync 500
  // and then wait_sync 1200 release at 500 and 1200, not at 1700.
  s->wait.syncStart = AdvNow(s);
  s->wait.syncDuration = 0;
  return 1;
}

int AdvCmd_wait_sync(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  if (w.syncDuration != 0) {
    uint32_t elapsed = AdvNow(s) - w.syncStart;
    if (elapsed >= uint32_t(w.syncDuration)) {
      w.syncDuration = 0;
      ADV_TRACE(s, "wait_sync_release %d", int32_t(elapsed));
    }
  } else {
    // The elapsed time is not tested on the starting call, so a nonzero sync wait costs at least
    // one frame even when its time has already passed.
    w.syncDuration = args[0];
    if (AdvVmSkipping(s)) {
      w.syncDuration = 0;
      ADV_TRACE(s, "wait_sync skip");
    } else {
      ADV_TRACE(s, "wait_sync %d", w.syncDuration);
    }
  }
  // Yields only while still waiting; on release the command itself does not end the script's
  // frame.
  if (w.syncDuration != 0) {
    if (!AdvVmSkipping(s)) s->vm.pc -= 12;
    s->vm.yield = 1;
  }
  return 1;
}

int AdvCmd_wait_sync_end(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "wait_sync_end");
  s->wait.syncStart = 0;
  s->wait.syncDuration = 0;
  return 1;
}

int AdvCmd_wait_frame(AdvContext* ctx, const AdvArgs&) {
  AdvScriptOf(ctx)->vm.yield = 1;
  return 1;
}

int AdvCmd_wait_clear(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  ADV_TRACE(s, "wait_clear");
  // Taken before duration is zeroed. The flag is raised only when a wait was pending, so that a
  // later, unrelated wait is not swallowed.
  w.cleared = w.duration != 0;
  w.start = 0;
  w.duration = 0;
  w.syncDuration = 0;
  w.syncStart = 0;
  for (uint32_t k = 0; k < ADV_SCRIPT_POINTS; k++) s->vm.points[k] = 0;
  s->vm.pointCount = 0;
  return 1;
}

int AdvCmd_wait_sync_get_time(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // After wait_sync_end or wait_clear the start is 0, and the result is then the plain clock
  // value.
  int32_t t = int32_t(AdvNow(s) - s->wait.syncStart);
  AdvSetResult(s, t);
  ADV_TRACE(s, "[%d] wait_sync_get_time", t);
  return 1;
}

// Holds one level: a second push overwrites the saved values. Zeroing duration lets a wait command
// run in between start afresh.
int AdvCmd_wait_time_push(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  ADV_TRACE(s, "wait_time_push");
  w.pushed = w.duration;
  w.savedDuration = w.duration;
  w.savedStart = w.start;
  w.duration = 0;
  w.cleared = 0;
  return 1;
}

int AdvCmd_wait_time_pop(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvWaitState& w = s->wait;
  ADV_TRACE(s, "wait_time_pop");
  // The old start time comes back unchanged, so time spent since the push counts. A wait of 500
  // from 1000, popped at 1600, is over on its next run.
  w.start = w.savedStart;
  w.duration = w.savedDuration;
  w.pushed = 0;
  return 1;
}

int AdvCmd_wait_get_time(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // This is the full length of the pending wait, not what remains: 0 when none is pending, -1 when
  // it has no limit.
  AdvSetResult(s, s->wait.duration);
  ADV_TRACE(s, "[%d] wait_get_time", s->wait.duration);
  return 1;
}

int AdvCmd_wait_is_clear(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, s->wait.cleared);
  ADV_TRACE(s, "[%d] wait_is_clear", s->wait.cleared);
  return 1;
}
