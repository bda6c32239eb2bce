// Wait tasks: blocking tasks right after their creator.
#include "core_internal.h"
#include "kiv_time.h"
#include "kiv_wait.h"

namespace {

struct WaitFrames {
  // KivWaitCount does not count -1 down, so a task holding it never frees itself.
  int32_t frames;
};
struct WaitTimeData {
  uint32_t ms;
  uint32_t start;
};
struct WaitTimeExData {
  uint32_t reserved;
  uint32_t ms;
  uint32_t start;
};
static_assert(sizeof(WaitFrames) == 4 && sizeof(WaitTimeData) == 8 && sizeof(WaitTimeExData) == 12);

// Runs from the call after KivWaitStart: frames = 3 goes to 2, 1, 0 and the task is freed on the
// third call.
int KivWaitCount(void* data) {
  auto* w = static_cast<WaitFrames*>(data);
  if (w->frames == -1) return 0;
  if (--w->frames == 0) KivTaskFree(nullptr);
  return 0;
}

int KivWaitStart(void*) {
  KivTaskChangeNext(KivWaitCount);
  return 0;
}

int KivWaitTimeCount(void* data) {
  auto* w = static_cast<WaitTimeData*>(data);
  // The unsigned subtraction stays right when the 32-bit stamp wraps: start 0xFFFFFFF0 and stamp
  // 0x10 give 0x20, so 32 ms have passed.
  if (static_cast<uint32_t>(KivtimeGetTime() - w->start) >= w->ms) KivTaskFree(nullptr);
  return 0;
}

// The time runs from the task's first call, not from its creation, so KivWaitTime fills in ms
// alone and start is stamped here.
int KivWaitTimeStart(void* data) {
  static_cast<WaitTimeData*>(data)->start = KivtimeGetTime();
  KivTaskChangeNext(KivWaitTimeCount);
  return 0;
}

int KivWaitTimeExCount(void* data) {
  auto* w = static_cast<WaitTimeExData*>(data);
  if (static_cast<uint32_t>(KivtimeGetTime() - w->start) >= w->ms) KivTaskFree(nullptr);
  return 0;
}

int KivWaitTimeExStart(void* data) {
  static_cast<WaitTimeExData*>(data)->start = KivtimeGetTime();
  KivTaskChangeNext(KivWaitTimeExCount);
  return 0;
}

constexpr int32_t kWaitMode = KIV_TASK_BLOCKING | KIV_TASK_AFTER;

}  // namespace

KivTask* KivWait(int32_t frames) {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(KivWaitStart, nullptr, sizeof(WaitFrames), &d, kWaitMode, nullptr, "KivWait");
  // The task's data block comes back through d; frames has to be in it before KivWaitCount first
  // runs.
  if (t) static_cast<WaitFrames*>(d)->frames = frames;
  return t;
}

KivTask* KivWaitTime(uint32_t ms) {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(KivWaitTimeStart, nullptr, sizeof(WaitTimeData), &d, kWaitMode, nullptr, "KivWait");
  if (t) static_cast<WaitTimeData*>(d)->ms = ms;
  return t;
}

// Differs from KivWaitTime in handing relative to KivTaskCreate, where the other two pass null.
KivTask* KivWaitTimeEx(uint32_t ms, KivTask* relative) {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(KivWaitTimeExStart, nullptr, sizeof(WaitTimeExData), &d, kWaitMode, relative,
                             "KivWaitTimeEx");
  if (t) static_cast<WaitTimeExData*>(d)->ms = ms;
  return t;
}
