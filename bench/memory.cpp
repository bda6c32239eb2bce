// Counted heap blocks against the plain C heap, and list pushes and pops.
//   BM_CountedBesideMalloc: batches of 1,000 counted allocations and releases
//   and the same batches through malloc and free, in turns within one run, so
//   both see the same load; vs_malloc is the counted pairs' time over the
//   plain pairs' time (the goal is 1.1 or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "kiv_list.h"
#include "kiv_memory.h"

namespace {

void* KivPlain(size_t n) { return KivMemoryAlloc(n, 0); }
void* KivZero(size_t n) { return KivMemoryAlloc(n, KIV_MEM_ZERO); }
void KivRelease(void* p) { KivMemoryFree(p); }
void* CZero(size_t n) { return std::calloc(1, n); }

// One allocation and its release per iteration; the size is the argument
// (64 bytes in the multi-threaded runs, where the shared live count is contended).
template <void* (*Alloc)(size_t), void (*Release)(void*)>
void AllocFree(benchmark::State& state) {
  const size_t size = state.threads() > 1 || state.range(0) == 0 ? 64 : size_t(state.range(0));
  for (auto _ : state) {
    void* p = Alloc(size);
    benchmark::DoNotOptimize(p);
    Release(p);
  }
  state.SetItemsProcessed(state.iterations());
}

template <void* (*Alloc)(size_t), void (*Release)(void*)>
__attribute__((noinline)) void Batch(size_t size) {
  for (int k = 0; k < 1000; k++) {
    void* p = Alloc(size);
    benchmark::DoNotOptimize(p);
    Release(p);
  }
}

void BM_CountedBesideMalloc(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const size_t size = size_t(state.range(0));
  Clock::duration ours{}, yard{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    Batch<KivPlain, KivRelease>(size);
    auto t1 = Clock::now();
    Batch<std::malloc, std::free>(size);
    yard += Clock::now() - t1;
    ours += t1 - t0;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["vs_malloc"] = benchmark::Counter(
      std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(yard).count(), benchmark::Counter::kAvgThreads);
}

void BM_KivListPushPop(benchmark::State& state) {
  KivListNode* list = KivListCreate();
  for (auto _ : state) {
    KivListPush(list, 1, 7);
    benchmark::DoNotOptimize(KivListPopFirst(list));
  }
  KivListRelease(list);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(AllocFree<KivPlain, KivRelease>)->Name("KivMemoryAlloc")->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(AllocFree<std::malloc, std::free>)->Name("malloc")->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(AllocFree<KivZero, KivRelease>)->Name("KivMemoryAlloc_zero")->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK(AllocFree<CZero, std::free>)->Name("calloc")->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK(AllocFree<KivPlain, KivRelease>)->Name("KivMemoryAlloc_threads")->Arg(0)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(AllocFree<std::malloc, std::free>)->Name("malloc_threads")->Arg(0)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(BM_CountedBesideMalloc)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_CountedBesideMalloc)->Name("BM_CountedBesideMalloc_threads")->Arg(64)->Threads(4)->Threads(8);
BENCHMARK(BM_KivListPushPop);
