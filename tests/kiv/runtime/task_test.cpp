// The task tree and wait tasks, driven pass by pass without threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/task.h"
#include "kiv/runtime/time_internal.h"
#include "kiv_wait.h"

namespace {

enum Action { kNone, kMakeWait, kFreeSelf, kMakeAfter, kMakeChildOf, kReProcess, kFreeTarget, kMakeWaitTime,
              kMakeInEnd };

struct Spec {
  char name[16];
  int action;
  int arg;
  int times;  // how many passes the action fires (0 = once)
  KivTask* target;
};

std::vector<std::string> g_log;

KivTask* Make(const char* name, int mode, KivTask* rel, int action = kNone, int arg = 0, KivTask* target = nullptr);

int g_endNotCurrent = 0;  // end procedures that ran while another task was current

int EndProc(void* d) {
  auto* s = static_cast<Spec*>(d);
  g_log.push_back(std::string("~") + s->name);
  if (KivTaskGetTaskData(KivTaskGetCurrent()) != d) ++g_endNotCurrent;
  if (s->action == kMakeInEnd) Make("born", KIV_TASK_CHILD, KivTaskGetRoot());
  return 0;
}

int Proc(void* d) {
  auto* s = static_cast<Spec*>(d);
  g_log.push_back(s->name);
  if (s->times < 0) return 0;
  if (s->times-- == 0) s->times = -1;
  switch (s->action) {
    case kMakeWait: KivWait(s->arg); break;
    case kMakeWaitTime: KivWaitTime(static_cast<uint32_t>(s->arg)); break;
    case kFreeSelf: KivTaskFree(nullptr); break;
    case kMakeAfter: Make("late", KIV_TASK_AFTER, nullptr); break;
    case kMakeChildOf: Make("kid", KIV_TASK_CHILD, s->target); break;
    case kReProcess: KivTaskReProcess(s->target); break;
    case kFreeTarget: KivTaskFree(s->target); break;
    default: break;
  }
  return 0;
}

KivTask* Make(const char* name, int mode, KivTask* rel, int action, int arg, KivTask* target) {
  void* d = nullptr;
  KivTask* t = KivTaskCreate(Proc, EndProc, sizeof(Spec), &d, mode, rel, name);
  if (!t) return nullptr;
  auto* s = static_cast<Spec*>(d);
  std::strncpy(s->name, name, sizeof s->name - 1);
  s->action = action;
  s->arg = arg;
  s->target = target;
  return t;
}

Spec* SpecOf(KivTask* t) { return static_cast<Spec*>(KivTaskGetTaskData(t)); }

// Runs one pass from the root and returns what ran, space separated.
std::string Pass() {
  g_log.clear();
  KivTaskRunList(KivTaskGetRoot());
  std::string out;
  for (auto& s : g_log) out += (out.empty() ? "" : " ") + s;
  g_log.clear();
  return out;
}

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KivTaskPoolCreate(), 1);
    g_log.clear();
    KivTimeSetFrameStamp(0);
  }
  void TearDown() override { KivTaskPoolDestroy(); }
  KivTask* Top(const char* name, int action = kNone, int arg = 0, KivTask* target = nullptr) {
    // Appends a top-level task at the end of the root's list.
    KivTask* last = KivTaskGetRoot();
    while (KivTaskNextSiblingForTests(last)) last = KivTaskNextSiblingForTests(last);
    return Make(name, KIV_TASK_AFTER, last, action, arg, target);
  }
};

TEST_F(TaskTest, ChildrenRunBeforeTheirParentAndEndFirst) {
  KivTask* p = Top("p");
  KivTask* c2 = Make("c2", KIV_TASK_CHILD, p);
  Make("c1", KIV_TASK_CHILD, p);  // first child: in front of c2
  Make("g", KIV_TASK_CHILD, c2);
  Top("q");
  EXPECT_EQ(Pass(), "c1 g c2 p q");
  EXPECT_EQ(KivTaskFree(p), 1);
  EXPECT_EQ(KivTaskGetState(p), KIV_TASK_END);
  EXPECT_EQ(KivTaskGetState(c2), KIV_TASK_END);
  EXPECT_EQ(Pass(), "~c1 ~g ~c2 ~p q");
  EXPECT_EQ(KivTaskCount(), 1);
  EXPECT_EQ(Pass(), "q");
}

TEST_F(TaskTest, BlockingTaskHoldsLaterSiblingsButEndingOnesStillEnd) {
  Top("a");
  KivTask* b = Make("b", KIV_TASK_AFTER | KIV_TASK_BLOCKING, KivTaskNextSiblingForTests(KivTaskGetRoot()));
  KivTask* c = Top("c");
  KivTask* d = Top("d");
  Make("dc", KIV_TASK_CHILD, d);
  KivTaskFree(d);
  EXPECT_EQ(Pass(), "a b ~dc ~d");
  EXPECT_EQ(Pass(), "a b");
  KivTaskFree(b);
  EXPECT_EQ(Pass(), "a ~b c");
  (void)c;
}

TEST_F(TaskTest, WaitFramesHoldsTheTasksBehindItsCreator) {
  // KivWait(n) made by T in pass 0 holds S in that pass and the next n; S
  // runs again in pass n + 1 (KivWait(1): the third pass).
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    KivTask* t = Top("T", kMakeWait, n);
    KivTask* s = Top("S");
    std::vector<std::string> passes;
    for (int i = 0; i < n + 2; ++i) passes.push_back(Pass());
    for (int i = 0; i <= n; ++i) EXPECT_EQ(passes[i], "T") << "pass " << i;
    EXPECT_EQ(passes[n + 1], "T S");
    KivTaskFree(t);
    KivTaskFree(s);
    Pass();
    EXPECT_EQ(KivTaskCount(), 0);
  }
}

TEST_F(TaskTest, WaitZeroAndMinusOneLastUntilFreed) {
  for (int n : {0, -1}) {
    SCOPED_TRACE(n);
    Top("T", kMakeWait, n);
    KivTask* s = Top("S");
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Pass(), "T");
    KivTask* wait = KivTaskNextSiblingForTests(KivTaskNextSiblingForTests(KivTaskGetRoot()));
    ASSERT_STREQ(KivTaskNameForTests(wait), "KivWait");
    EXPECT_EQ(KivTaskModeForTests(wait), KIV_TASK_BLOCKING | KIV_TASK_AFTER);
    KivTaskFree(wait);
    EXPECT_EQ(Pass(), "T S");
    KivTaskFree(KivTaskNextSiblingForTests(KivTaskGetRoot()));
    KivTaskFree(s);
    Pass();
  }
}

TEST_F(TaskTest, WaitTimeHoldsAcrossTheClockWrap) {
  // Frames 16 ms apart starting 40 ms before the 32-bit wrap; a 50 ms wait
  // made in pass 0 (start = pass 0's stamp) ends in the pass whose stamp is
  // at least 50 ms later (pass 4, +64) and is removed in pass 5.
  uint32_t start = 0xFFFFFFFFu - 39;
  Top("T", kMakeWaitTime, 50);
  Top("S");
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) {
    KivTimeSetFrameStamp(start + 16u * static_cast<uint32_t>(i));
    got.push_back(Pass());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"T", "T", "T", "T", "T", "T S"}));
}

TEST_F(TaskTest, WaitTimeExGoesAfterItsRelativeTask) {
  KivTask* a = Top("a");
  Top("b");
  KivTask* w = KivWaitTimeEx(10, a);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(KivTaskNextSiblingForTests(a), w);
  EXPECT_STREQ(KivTaskNameForTests(w), "KivWaitTimeEx");
  EXPECT_EQ(Pass(), "a");
  KivTimeSetFrameStamp(9);
  EXPECT_EQ(Pass(), "a");
  KivTimeSetFrameStamp(10);
  EXPECT_EQ(Pass(), "a");
  EXPECT_EQ(Pass(), "a b");
}

TEST_F(TaskTest, StatesMessagesAndUnlinkedModes) {
  KivTask* t = Top("t");
  KivTask* loose = Make("loose", 3, nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(Pass(), "t");
  EXPECT_EQ(Pass(), "t");  // mode 3 never runs
  EXPECT_EQ(KivTaskSetMessage(t, 77), 77);
  EXPECT_EQ(KivTaskGetMessage(t), 77);
  EXPECT_EQ(KivTaskGetMessage(t), 0);
  EXPECT_EQ(KivTaskGetState(t), KIV_TASK_RUN);
  KivTaskFree(t);
  EXPECT_EQ(KivTaskGetState(t), KIV_TASK_END);  // freed this frame, not yet passed
  Pass();
  EXPECT_EQ(KivTaskGetState(t), KIV_TASK_FREE);
  EXPECT_EQ(KivTaskFree(t), 0);  // a free record
  EXPECT_EQ(KivTaskFree(loose), 1);
  EXPECT_EQ(Pass(), "");  // an unlinked task is not reached by any pass
}

TEST_F(TaskTest, PoolHoldsAtMost256Tasks) {
  std::vector<KivTask*> made;
  for (int i = 0; i < 256; ++i) {
    KivTask* t = Make("x", 3, nullptr);
    ASSERT_NE(t, nullptr) << i;
    made.push_back(t);
  }
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(KivTaskCreate(Proc, EndProc, 8, &data, 3, nullptr, "over"), nullptr);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(KivTaskCreate(nullptr, EndProc, 8, &data, 1, nullptr, "noproc"), nullptr);
  // Unlinked tasks never run and never leave by a pass; shut-down releases
  // their data (checked by the leak checker of the sanitizer build).
  EXPECT_EQ(KivTaskCount(), 256);
}

TEST_F(TaskTest, InsertionDuringAPass) {
  // Mode 1 after the running task runs in the same pass; a first child of a
  // task already passed runs from the next pass.
  KivTask* a = Top("a");
  Top("b", kMakeAfter);
  Top("c", kMakeChildOf, 0, a);
  EXPECT_EQ(Pass(), "a b late c");
  EXPECT_EQ(Pass(), "kid a b late c");
  // Mode 2 relative to the root makes a top-level task at the front.
  Make("front", KIV_TASK_CHILD, KivTaskGetRoot());
  EXPECT_EQ(Pass(), "front kid a b late c");
}

TEST_F(TaskTest, ResetKeepsTheFirstTopLevelTask) {
  KivTask* first = Top("first");
  Make("fc", KIV_TASK_CHILD, first);
  KivTask* x = Top("x");
  Make("xc", KIV_TASK_CHILD, x);
  Top("y");
  g_endNotCurrent = 0;
  KivTaskReset();
  EXPECT_EQ(g_log, (std::vector<std::string>{"~xc", "~x", "~y"}));
  EXPECT_EQ(g_endNotCurrent, 0);
  EXPECT_EQ(Pass(), "fc first");
}

TEST_F(TaskTest, ReProcessRunsTheTaskAndItsLaterSiblings) {
  KivTask* p = Top("p");
  KivTask* k3 = Make("k3", KIV_TASK_CHILD, p);
  KivTask* k2 = Make("k2", KIV_TASK_CHILD, p);
  Make("k1", KIV_TASK_CHILD, p);
  KivTask* r = Top("r", kReProcess, 0, k2);
  SpecOf(r)->times = 0;
  EXPECT_EQ(Pass(), "k1 k2 k3 p r k2 k3");
  EXPECT_EQ(KivTaskGetCurrent(), r);
  (void)k3;
}

TEST_F(TaskTest, NestedPassRemovingTheOuterRecordDoesNotSkipTheRest) {
  // b frees itself and re-runs itself at once: the nested pass removes b under
  // the outer walk, which must still reach c and d.
  Top("a");
  KivTask* b = Top("b");
  Spec* s = SpecOf(b);
  s->action = kFreeTarget;
  s->target = b;
  KivTask* c = Top("c", kReProcess, 0, b);
  Top("d");
  (void)c;
  // Pass 1: b marks itself ending; c re-runs b (removed) and its later siblings.
  EXPECT_EQ(Pass(), "a b c ~b c d d");
  EXPECT_EQ(Pass(), "a c d");
}

TEST_F(TaskTest, RemovedParentEndsChildrenMadeAfterItWasFreed) {
  // Children created under a task already marked ending run in that pass and
  // end with it (grandchildren first); each end procedure runs as the
  // current task.
  KivTask* p = Top("p");
  KivTaskFree(p);
  KivTask* c = Make("c", KIV_TASK_CHILD, p);
  Make("g", KIV_TASK_CHILD, c);
  g_endNotCurrent = 0;
  EXPECT_EQ(Pass(), "g c ~p ~g ~c");
  EXPECT_EQ(g_endNotCurrent, 0);
  EXPECT_EQ(KivTaskCount(), 0);
}

TEST_F(TaskTest, EndProcedureCreatingATaskGetsAFreshRecord) {
  KivTask* t = Top("t", kMakeInEnd);
  SpecOf(t)->action = kMakeInEnd;
  KivTaskFree(t);
  EXPECT_EQ(Pass(), "~t");
  // The task made inside the end procedure lives on with its own data.
  EXPECT_EQ(Pass(), "born");
  EXPECT_EQ(KivTaskCount(), 1);
}

TEST_F(TaskTest, ShutDownPassEndsEveryTaskOnceChildrenFirst) {
  KivTask* p = Top("p");
  Make("pc", KIV_TASK_CHILD, p);
  Top("q", kMakeWait, -1);
  Top("r");
  Pass();  // q's endless wait now blocks r
  g_log.clear();
  g_endNotCurrent = 0;
  KivTaskPoolDestroy();
  EXPECT_EQ(g_log, (std::vector<std::string>{"~pc", "~p", "~q", "~r"}));
  EXPECT_EQ(g_endNotCurrent, 0);
  ASSERT_EQ(KivTaskPoolCreate(), 1);
}

TEST_F(TaskTest, ChangeNextAndImmediate) {
  static int calls = 0;
  calls = 0;
  struct L {
    static int Second(void*) { return ++calls, 42; }
    static int First(void*) { return KivTaskChangeNextImm(Second); }
  };
  KivTask* t = KivTaskCreate(L::First, nullptr, 4, nullptr, KIV_TASK_CHILD, KivTaskGetRoot(), "imm");
  ASSERT_NE(t, nullptr);
  KivTaskRunList(KivTaskGetRoot());
  EXPECT_EQ(calls, 1);
  KivTaskRunList(KivTaskGetRoot());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(KivTaskSetTaskData(t), t);
  EXPECT_EQ(KivTaskGetTaskData(nullptr), KivTaskGetTaskData(t));
}

}  // namespace
