// Counted heap blocks and the scratch block.
//
// Blocks are taken and given back on the game thread, the window thread, the
// work thread and the sound thread. The live count is a diagnostic (the leak
// report at shut-down and the main debug window's "mem_cnt" row), kept as a
// set of per-thread-slot counters on separate cache lines, so that
// threads allocating at once do not fight over one line; the count is their
// sum (a block freed on another thread than the one that took it simply
// lowers another slot).
#include "kiv_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_errorlog.h"

namespace {

constexpr unsigned kSlots = 32;
struct alignas(64) Slot {
  std::atomic<int> count{0};
};
Slot g_slots[kSlots];

// A counting thread owns one of the first kSlots - 1 slots while it lives and
// changes it with a plain load and store (no other thread writes it); the slot
// goes back to the free list when the thread ends, its count kept, and the
// list's lock hands it over to its next owner. Threads beyond those share the
// last slot and change it with atomic additions.
std::mutex g_freeMutex;
unsigned g_free[kSlots - 1];
unsigned g_freeCount = 0;
unsigned g_neverUsed = 0;

// This thread's counter, or null before its first count (plain pointers, so
// the common path needs no initialisation guard), and whether it is shared.
// One record, so that a count finds both with one thread-local address (the
// library is opened with dlopen, so its thread-locals keep the dynamic model
// and take no room from the static TLS block that GL drivers need).
struct ThreadCounter {
  std::atomic<int>* own;
  bool shared;
};
thread_local ThreadCounter t_counter = {nullptr, false};

struct SlotOwner {
  unsigned index = kSlots - 1;
  SlotOwner() {
    std::lock_guard<std::mutex> g(g_freeMutex);
    if (g_freeCount)
      index = g_free[--g_freeCount];
    else if (g_neverUsed < kSlots - 1)
      index = g_neverUsed++;
  }
  ~SlotOwner() {
    // Blocks freed by this thread's later exit work count on the shared slot.
    t_counter = {&g_slots[kSlots - 1].count, true};
    if (index == kSlots - 1) return;
    std::lock_guard<std::mutex> g(g_freeMutex);
    g_free[g_freeCount++] = index;
  }
};

void Add(std::atomic<int>* c, bool shared, int delta) {
  if (shared)
    c->fetch_add(delta, std::memory_order_relaxed);
  else
    c->store(c->load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

__attribute__((noinline)) void CountFirst(int delta) {
  thread_local SlotOwner owner;
  t_counter = {&g_slots[owner.index].count, owner.index == kSlots - 1};
  Add(t_counter.own, t_counter.shared, delta);
}

inline void Count(int delta) {
  const ThreadCounter t = t_counter;
  if (__builtin_expect(t.own != nullptr, 1)) Add(t.own, t.shared, delta);
  else CountFirst(delta);
}

// The scratch block and its size; written only at start-up and shut-down.
std::atomic<void*> g_scratch{nullptr};
std::atomic<uint32_t> g_scratchSize{0};
// Name of the scratch block's current user (guard only), or null.
std::atomic<const char*> g_scratchUser{nullptr};
std::atomic<KivDebuggerSink> g_debuggerSink{nullptr};

// The failing-allocation switch (KIV_ALLOC_FAIL=N): the N-th call of
// KivMemoryAlloc since the library was loaded returns null, as if memory had
// run out. 0: off.
uint64_t FailAtFromEnv() {
  const char* v = std::getenv("KIV_ALLOC_FAIL");
  if (!v || *v < '0' || *v > '9') return 0;
  return std::strtoull(v, nullptr, 10);
}
std::atomic<uint64_t> g_failAt{FailAtFromEnv()};
std::atomic<uint64_t> g_allocCalls{0};

// "メモリの解放忘れが %d 個あります" in Shift-JIS.
constexpr char kLeakMessage[] =
    "\x83\x81\x83\x82\x83\x8a\x82\xcc\x89\xf0\x95\xfa\x96\x59\x82\xea\x82\xaa %d "
    "\x8c\xc2\x82\xa0\x82\xe8\x82\xdc\x82\xb7";

}  // namespace

void* KivMemoryAlloc(size_t size, unsigned int flags) {
  void* block = nullptr;
  const uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
  if (failAt && g_allocCalls.fetch_add(1, std::memory_order_relaxed) + 1 == failAt) {
    KivDebuggerOutput("MemoryAllocFail (KIV_ALLOC_FAIL)...\n");
    return nullptr;
  }
  if (size <= KIV_MEM_MAX_BLOCK) {
    // A size of 0 still gives a distinct block, as the system heap does.
    size_t n = size ? size : 1;
    block = (flags & KIV_MEM_ZERO) ? std::calloc(1, n) : std::malloc(n);
  }
  if (!block) {
    KivDebuggerOutput("MemoryAllocFail...\n");
    return nullptr;
  }
  Count(1);
  return block;
}

int KivMemoryFree(void* block) {
  if (!block) return 0;
  Count(-1);
  std::free(block);
  return 1;
}

int KivGetAllocCount(void) {
  int sum = 0;
  for (Slot& s : g_slots) sum += s.count.load(std::memory_order_relaxed);
  return sum;
}

void* GetMemoryPool(unsigned int* sizeOut) {
  void* p = g_scratch.load(std::memory_order_acquire);
  if (sizeOut) *sizeOut = p ? g_scratchSize.load(std::memory_order_relaxed) : 0;
  return p;
}

void* KivGetlpPool(void) { return g_scratch.load(std::memory_order_acquire); }

int KivScratchBlockCreate() {
  if (!g_scratch.load()) {
    // Pages are only touched when used, so the 128 MiB cost nothing up front.
    void* p = std::malloc(kKivScratchSize);
    if (!p) return 0;
    g_scratchSize.store(kKivScratchSize);
    g_scratch.store(p, std::memory_order_release);
  }
  KivMemoryResetCount();
  return 1;
}

void KivScratchBlockFree() {
  void* p = g_scratch.exchange(nullptr);
  g_scratchSize.store(0);
  g_scratchUser.store(nullptr);
  std::free(p);
}

int KivMemoryLeakReport() {
  // The true number of live blocks: the scratch block was never counted, so
  // nothing is subtracted for it.
  int live = KivGetAllocCount();
  if (live > 0) KivErrorLogPrintf(kLeakMessage, live);
  return live;
}

void KivMemoryFailAt(uint64_t n) {
  g_allocCalls.store(0);
  g_failAt.store(n);
}

void KivMemoryResetCount() {
  for (Slot& s : g_slots) s.count.store(0, std::memory_order_relaxed);
}

void* KivScratchAcquire(const char* user) {
  const char* name = user ? user : "?";
  const char* expected = nullptr;
  if (!g_scratchUser.compare_exchange_strong(expected, name)) {
    KivErrorLogPrintfBasic("scratch block: %s takes it while %s still holds it", name, expected);
    g_scratchUser.store(name);
  }
  return g_scratch.load(std::memory_order_acquire);
}

void KivScratchRelease() { g_scratchUser.store(nullptr); }

void KivDebuggerOutput(const char* text) {
  if (!text) return;
  if (KivDebuggerSink sink = g_debuggerSink.load()) {
    sink(text);
    return;
  }
  std::fputs(text, stderr);
}

void KivDebuggerSetSink(KivDebuggerSink sink) { g_debuggerSink.store(sink); }
bool KivDebuggerSinkSet() { return g_debuggerSink.load() != nullptr; }
