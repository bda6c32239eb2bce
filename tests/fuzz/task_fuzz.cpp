// The task tree under random operations: creation in every mode, frees,
// waits, resets and nested passes from inside procedures. Checks that no
// procedure runs on a removed task, that every end procedure runs at most
// once, and that the live count always matches.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kiv/runtime/task.h"
#include "kiv/runtime/time_internal.h"
#include "kiv_wait.h"
#include "support/fuzz.h"

namespace {

struct Data {
  uint32_t magic;  // kAlive while the task exists
  uint8_t action;
  uint8_t arg;
  uint16_t runs;
};
constexpr uint32_t kAlive = 0x4B495654;

const uint8_t* g_in = nullptr;
size_t g_left = 0;
std::vector<KivTask*> g_live;  // tasks whose end procedure has not run
int g_depth = 0;

uint8_t Next() {
  if (!g_left) return 0;
  --g_left;
  return *g_in++;
}

KivTask* Pick(uint8_t b) { return g_live.empty() ? nullptr : g_live[b % g_live.size()]; }

void Forget(KivTask* t) {
  for (size_t i = 0; i < g_live.size(); ++i)
    if (g_live[i] == t) {
      g_live[i] = g_live.back();
      g_live.pop_back();
      return;
    }
}

int Proc(void* d);
int EndProc(void* d);

KivTask* Make(int mode, KivTask* rel, uint8_t action, uint8_t arg) {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(Proc, EndProc, sizeof(Data), &d, mode, rel, "fuzz");
  if (!t) {
    if (d) std::abort();  // a failed creation leaves the data target 0
    return nullptr;
  }
  auto* data = static_cast<Data*>(d);
  data->magic = kAlive;
  data->action = action;
  data->arg = arg;
  g_live.push_back(t);
  return t;
}

int Proc(void* d) {
  auto* data = static_cast<Data*>(d);
  if (data->magic != kAlive) std::abort();
  if (++data->runs > 3) return 0;  // act in the first passes only
  ++g_depth;
  switch (data->action % 8) {
    case 0: break;
    case 1: KivTaskFree(nullptr); break;
    case 2: KivTaskFree(Pick(data->arg)); break;
    case 3: Make(KIV_TASK_CHILD, nullptr, data->arg, static_cast<uint8_t>(data->arg * 7)); break;
    case 4: Make(KIV_TASK_AFTER, nullptr, data->arg, static_cast<uint8_t>(data->arg * 5)); break;
    case 5: KivWait(static_cast<int8_t>(data->arg) % 4); break;
    case 6:
      if (g_depth < 8) KivTaskReProcess(Pick(data->arg));
      break;
    case 7: KivWaitTime(data->arg); break;
  }
  --g_depth;
  return 0;
}

int EndProc(void* d) {
  auto* data = static_cast<Data*>(d);
  if (data->magic != kAlive) std::abort();  // a second end, or a removed task
  data->magic = 0;
  Forget(KivTaskGetCurrent());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  g_in = in;
  g_left = size;
  g_live.clear();
  if (!KivTaskPoolCreate()) return 0;
  uint32_t now = 0xFFFFFF00u;
  KivTimeSetFrameStamp(now);
  int ops = 0;
  while (g_left && ops++ < 400) {
    uint8_t op = Next(), a = Next(), b = Next();
    switch (op % 9) {
      case 0: Make(KIV_TASK_CHILD, KivTaskGetRoot(), a, b); break;
      case 1: Make(KIV_TASK_AFTER, Pick(a), b, a); break;
      case 2: Make(KIV_TASK_CHILD, Pick(a), b, a); break;
      case 3: Make(KIV_TASK_AFTER | KIV_TASK_BLOCKING, Pick(a), b, a); break;
      case 4: KivTaskFree(Pick(a)); break;
      case 5:
      case 6:
        now += 16;
        KivTimeSetFrameStamp(now);
        KivTaskRunList(KivTaskGetRoot());
        break;
      case 7: KivTaskReset(); break;
      case 8: {
        // A loose task (never linked): it never runs and never ends.
        KivTask* t = Make(3, nullptr, a, b);
        if (t) Forget(t);
        break;
      }
    }
    if (KivTaskCount() < 0 || KivTaskCount() > 256) std::abort();
  }
  KivTaskPoolDestroy();
  if (!g_live.empty()) std::abort();  // every linked task ended exactly once
  return 0;
}

KIV_FUZZ_SEEDS() {
  return {
      {0, 1, 2, 0, 3, 4, 1, 0, 5, 5, 0, 0, 2, 1, 6, 5, 0, 0, 4, 1, 0, 6, 0, 0},
      {0, 0, 1, 3, 0, 5, 5, 0, 0, 6, 0, 0, 6, 0, 0, 7, 0, 0, 6, 0, 0},
      {0, 0, 6, 0, 1, 2, 1, 0, 3, 5, 0, 0, 4, 0, 0, 5, 0, 0, 8, 1, 1, 6, 0, 0},
  };
}
