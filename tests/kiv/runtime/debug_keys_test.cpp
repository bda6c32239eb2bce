// The frame loop's debug keys in a whole headless run: Shift+F11 pushed while a screen
// transition runs is held back; pushed after it, the sprite inspector opens (and holds the
// program's tasks until Escape closes it).
#include <gtest/gtest.h>

#include <atomic>

#include "kiv.h"
#include "tests/kiv/runtime/headless_run.h"

namespace {

std::atomic<int> g_ran{0};
std::atomic<int> g_effectFrames{0};

int Counter(void*) {
  const int f = ++g_ran;
  if (f == 2) { EXPECT_EQ(KivEffectEx(1, 500, 0, 0), 1); }  // a fade over about 30 frames
  if (KivEffectIs()) ++g_effectFrames;
  return 0;
}

KivRenderList* g_list = nullptr;

int Start() {
  // A drawn list: the transition runs in the frame's draw.
  g_list = KivRenderInit();
  KivRenderSetActive(g_list);
  void* d = nullptr;
  KivTaskCreate(Counter, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "counter");
  return 1;
}

TEST(DebugKeys, HeldBackWhileAScreenTransitionRuns) {
  g_ran = 0;
  g_effectFrames = 0;
  kivtest::HeadlessRun("frame 9 key LSHIFT down\nframe 10 key F11 down\nframe 11 key F11 up\n"
                       "frame 11 key LSHIFT up\n"
                       "frame 49 key LSHIFT down\nframe 50 key F11 down\nframe 51 key F11 up\n"
                       "frame 51 key LSHIFT up\nframe 60 key ESCAPE down\nframe 61 key ESCAPE up\n",
                       80, Start, true, [] {
                         KivRenderSetActive(nullptr);
                         KivRenderUninit(g_list);
                       });
  // The transition covered frame 10 and was over by frame 50.
  EXPECT_GT(g_effectFrames.load(), 10);
  EXPECT_LT(g_effectFrames.load(), 45);
  // Held only from frame 50 to Escape in frame 60: frame 10's keys did nothing.
  EXPECT_GE(g_ran.load(), 80 - 12);
  EXPECT_LE(g_ran.load(), 80 - 10);
}

}  // namespace
