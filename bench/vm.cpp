// The script machine's speed.
//   BM_CoreLoop: an add/mov/lt/jz/jmp counting loop; items = core instructions.
//   BM_CoreLoopMemory: the same loop on temporary and user memory cells (operands that
//     take the full decoder); items = core instructions.
//   BM_PlainSwitchLoop: the same loop in a minimal C++ switch interpreter (the yardstick).
//   The two core loops run the yardstick beside themselves and report ours_per_s and
//   switch_per_s (instructions a second; items_per_second counts both loops' time) and
//   vs_switch, their rate over the yardstick's in the same run.
//   BM_CommandCalls: call_command of get_script_thread_id with traces off; items = calls.
//   BM_SceneSkip: a scene skip through 10,000 text commands (message window not present:
//     the placeholder pops the arguments) each followed by a click wait; items = texts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"

namespace {

struct Bench {
  std::unique_ptr<AdvScript> s{new AdvScript()};
  AdvVmHost host{};
  AdvAsmImage img;
  explicit Bench(const std::string& src) {
    std::string err;
    if (!AdvAssemble(src, {}, &img, &err)) std::abort();
    AdvVmResetStatics();
    AdvVmAttach(s.get(), reinterpret_cast<AdvContext*>(s.get()), &host);
    AdvVmLoadScript(s.get(), img.script.data(), uint32_t(img.script.size()));
    AdvVmLoadTable(s.get(), ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size()));
    AdvVmLoadTable(s.get(), ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size()));
    AdvVmLoadTable(s.get(), ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size()));
    AdvVmLoadTable(s.get(), ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size()));
    s->sliceLimit = ~0ull;
  }
  uint64_t RunToEnd() {
    s->vm.pc = s->vm.entryPc;
    uint64_t before = s->instructionCount;
    AdvVmRun(s.get());
    return s->instructionCount - before;
  }
};

constexpr int kLoops = 1000000;

// The yardstick: the counting loop in a minimal C++ switch interpreter.
// add r1,1; mov r2,r1; lt r2,r9; jz 5,r2; jmp 0; end. Returns the
// instructions run.
// Aligned, so that where the linker puts it does not move its loop across
// cache lines from one build to the next.
__attribute__((noinline, aligned(64))) uint64_t PlainSwitchLoop() {
  struct Op {
    int code, a, b;
  };
  static const std::vector<Op> prog = {{0, 1, 1}, {1, 2, 1}, {2, 2, 9}, {3, 5, 2}, {4, 0, 0}, {5, 0, 0}};
  uint64_t n = 0;
  int32_t r[16] = {};
  r[9] = kLoops;
  size_t pc = 0;
  bool run = true;
  while (run) {
    const Op& o = prog[pc++];
    n++;
    switch (o.code) {
      case 0: r[o.a] = int32_t(uint32_t(r[o.a]) + uint32_t(o.b)); break;
      case 1: r[o.a] = r[o.b]; break;
      case 2: r[o.a] = r[o.a] < r[o.b]; break;
      case 3: if (r[o.b] == 0) pc = size_t(o.a); break;
      case 4: pc = size_t(o.a); break;
      default: run = false; break;
    }
  }
  benchmark::DoNotOptimize(r);
  return n;
}

// Runs the machine's loop and the yardstick in turns, so both see the same
// load; the counter vs_switch is the machine's rate over the yardstick's
// (the goal is 0.6 or better).
void RunBeside(benchmark::State& state, Bench& b) {
  using Clock = std::chrono::steady_clock;
  uint64_t n = 0, yardItems = 0;
  Clock::duration ours{}, yard{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    n += b.RunToEnd();
    auto t1 = Clock::now();
    yardItems += PlainSwitchLoop();
    yard += Clock::now() - t1;
    ours += t1 - t0;
  }
  state.SetItemsProcessed(int64_t(n));
  const double ourRate = double(n) / std::chrono::duration<double>(ours).count();
  const double yardRate = double(yardItems) / std::chrono::duration<double>(yard).count();
  state.counters["ours_per_s"] = ourRate;
  state.counters["switch_per_s"] = yardRate;
  state.counters["vs_switch"] = ourRate / yardRate;
}

void BM_CoreLoop(benchmark::State& state) {
  Bench b("ldi r9, " + std::to_string(kLoops) +
          "\nmov r1, #0\nloop: add r1, #1\nmov r2, r1\nlt r2, r9\njz @done, r2\njmp @loop\ndone: nop\n");
  RunBeside(state, b);
  if (b.s->regs.r[1] != kLoops) state.SkipWithError("wrong count");
}
BENCHMARK(BM_CoreLoop)->Unit(benchmark::kMillisecond);

void BM_CoreLoopMemory(benchmark::State& state) {
  Bench b("ldi r9, " + std::to_string(kLoops) +
          "\nmov r0, #3\nmov t[r0], #0\nloop: add t[r0], #1\nmov u[r0], t[r0]\nlt u[r0], r9\njz @done, u[r0]\n"
          "jmp @loop\ndone: nop\n");
  RunBeside(state, b);
  if (b.s->temp[3] != kLoops) state.SkipWithError("wrong count");
}
BENCHMARK(BM_CoreLoopMemory)->Unit(benchmark::kMillisecond);

void BM_PlainSwitchLoop(benchmark::State& state) {
  uint64_t n = 0;
  for (auto _ : state) n += PlainSwitchLoop();
  state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(BM_PlainSwitchLoop)->Unit(benchmark::kMillisecond);

void BM_CommandCalls(benchmark::State& state) {
  std::string src = "mov r1, #0\nloop:\n";
  for (int k = 0; k < 1000; k++) src += "get_script_thread_id -> r3\n";
  src += "add r1, #1\nmov r2, r1\nlt r2, #100\njz @done, r2\njmp @loop\ndone: nop\n";
  Bench b(src);
  int64_t calls = 0;
  for (auto _ : state) {
    b.RunToEnd();
    calls += 100 * 1000;
  }
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_CommandCalls)->Unit(benchmark::kMillisecond);

void BM_SceneSkip(benchmark::State& state) {
  std::string src;
  for (int k = 0; k < 10000; k++) {
    src += "text \"line " + std::to_string(k) + " of the scene\", 0, 0, 0\n";
    src += "wait_click -1\n";
  }
  src += "nop\n";
  Bench b(src);
  b.s->skip.sceneSkip = 1;
  for (auto _ : state) b.RunToEnd();
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_SceneSkip)->Unit(benchmark::kMillisecond);

}  // namespace
