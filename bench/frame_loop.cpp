// The frame loop: empty frames under the manual clock, frame pacing at 60 fps
// on the real clock, and one task pass over a full pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/task.h"
#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;
std::vector<Clock::time_point>* g_marks = nullptr;

int Mark(void*) {
  if (g_marks) g_marks->push_back(Clock::now());
  return 0;
}
int StartEmpty() { return 1; }
int StartMarking() { return KivTaskCreate(Mark, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "mark") ? 1 : 0; }

int RunFrames(KivStartFunction start, const char* frames) {
  setenv("KIV_HOST", "headless", 1);
  setenv("KIV_AUDIO", "null", 1);
  setenv("KIV_MAX_FRAMES", frames, 1);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = start;
  if (!KivInit(&p)) return -1;
  int rc = KivRun();
  KivUninit();
  return rc;
}

// 10,000 empty frames (start-up and shut-down included) with the manual clock.
void BM_EmptyFramesManualClock(benchmark::State& state) {
  for (auto _ : state) {
    plat::ClockSetManual(true, 4294960000u);
    if (RunFrames(StartEmpty, "10000") != 0) state.SkipWithError("run failed");
  }
  plat::ClockSetManual(false);
  state.counters["frames/s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFramesManualClock)->UseRealTime()->Unit(benchmark::kMillisecond);

// The intervals between the marks as mean, 99th percentile, worst, and the
// frames that came more than 4 ms late.
void PacingCounters(benchmark::State& state, const std::vector<Clock::time_point>& marks) {
  std::vector<double> ms;
  for (size_t i = 1; i < marks.size(); ++i)
    ms.push_back(std::chrono::duration<double, std::milli>(marks[i] - marks[i - 1]).count());
  if (ms.empty()) return;
  double sum = 0;
  int late = 0;
  for (double v : ms) {
    sum += v;
    if (v > 20.0) ++late;
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  state.counters["max_ms"] = sorted.back();
  state.counters["late_frames"] = late;
}

// 300 frames at 60 fps on the real clock: the interval between task passes.
// With busy threads on every core when `loaded` (a player's loaded machine).
void FramePacing60(benchmark::State& state, bool loaded) {
  std::vector<Clock::time_point> marks;
  plat::ClockSetManual(false);
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  if (loaded) {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      busy.emplace_back([&stop] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  for (auto _ : state) {
    marks.clear();
    marks.reserve(400);
    g_marks = &marks;
    if (RunFrames(StartMarking, "300") != 0) state.SkipWithError("run failed");
    g_marks = nullptr;
  }
  stop.store(true);
  for (auto& t : busy) t.join();
  PacingCounters(state, marks);
}
void BM_FramePacing60(benchmark::State& state) { FramePacing60(state, false); }
BENCHMARK(BM_FramePacing60)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_FramePacing60Loaded(benchmark::State& state) { FramePacing60(state, true); }
BENCHMARK(BM_FramePacing60Loaded)->Iterations(1)->Unit(benchmark::kMillisecond);

int Trivial(void*) { return 0; }

// One task pass over 256 trivial tasks (the pool's limit).
void BM_TaskPass256(benchmark::State& state) {
  KivTaskPoolCreate();
  KivTask* first = KivTaskCreate(Trivial, nullptr, 4, nullptr, KIV_TASK_CHILD, KivTaskGetRoot(), "t");
  KivTask* last = first;
  for (int i = 1; i < 256; ++i) last = KivTaskCreate(Trivial, nullptr, 4, nullptr, KIV_TASK_AFTER, last, "t");
  if (KivTaskCount() != 256) state.SkipWithError("pool");
  for (auto _ : state) KivTaskRunList(KivTaskGetRoot());
  KivTaskPoolDestroy();
}
BENCHMARK(BM_TaskPass256);

}  // namespace
