// Counted heap blocks and the scratch block.
//
// Blocks are taken and given back on the game thread, the window thread, the
// work thread and the sound thread. The live count is a diagnostic (the leak
// report at shut-down and the main debug window's "mem_cnt" row). Each thread
// keeps two counters of its own in thread-local storage, blocks taken and
// blocks given back, and changes them with a plain add (no shared line, no
// locked instruction, and the two never wait on each other); the live count
// is all takes less all releases, so a block freed on another thread than the
// one that took it simply raises that thread's releases.
#include "kiv_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_errorlog.h"
#include "platform/sjis.h"

namespace {

// A thread's counters. Only the owner writes takes and releases (a relaxed
// load and store: the owner's add, and a reader's sum, never tear); readers
// find the records through a list under g_countMutex. A counter holds kOff
// while its thread is not listed (before its first count and after its end),
// so that the add's own load tells the rare path from the common one. Listed
// counters start at 0, are unsigned and wrap; only the difference of the sums
// means anything.
constexpr uint64_t kOff = uint64_t(1) << 63;
struct ThreadCount {
  std::atomic<uint64_t> takes{kOff};
  std::atomic<uint64_t> releases{kOff};
  bool ended = false;  // the owner's own; read and written by it alone
  ThreadCount* prev = nullptr;  // the list's links, under g_countMutex
  ThreadCount* next = nullptr;
};
// Constant-initialised and trivially destroyed, so that a count is an add to a
// thread-local address with no initialisation guard. (The library is opened
// with dlopen, so its thread-locals keep the dynamic model and take no room
// from the static TLS block that GL drivers need.)
constinit thread_local ThreadCount t_count;

std::mutex g_countMutex;
ThreadCount* g_counts = nullptr;  // the listed records of living threads
// The net count of ended threads, and the offset that a reset leaves.
uint64_t g_countBase = 0;
// Counts made by a thread after its record was folded in (blocks freed by its
// own later exit work).
std::atomic<uint64_t> g_lateCount{0};

// Lists the thread's record on its first count and, when the thread ends,
// folds its net count into the base and takes it off the list.
struct CountLister {
  CountLister() {
    std::lock_guard<std::mutex> g(g_countMutex);
    t_count.takes.store(0, std::memory_order_relaxed);
    t_count.releases.store(0, std::memory_order_relaxed);
    t_count.next = g_counts;
    if (g_counts) g_counts->prev = &t_count;
    g_counts = &t_count;
  }
  ~CountLister() {
    std::lock_guard<std::mutex> g(g_countMutex);
    g_countBase += t_count.takes.load(std::memory_order_relaxed) - t_count.releases.load(std::memory_order_relaxed);
    if (t_count.prev) t_count.prev->next = t_count.next;
    else g_counts = t_count.next;
    if (t_count.next) t_count.next->prev = t_count.prev;
    t_count.takes.store(kOff, std::memory_order_relaxed);
    t_count.releases.store(kOff, std::memory_order_relaxed);
    t_count.ended = true;
  }
};

inline void Bump(std::atomic<uint64_t>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

// A count of a thread that is not listed: its first (which lists it) or one
// after its end.
__attribute__((noinline, cold)) void CountUnlisted(bool take) {
  if (t_count.ended) {
    g_lateCount.fetch_add(take ? 1 : uint64_t(-1), std::memory_order_relaxed);
    return;
  }
  thread_local CountLister lister;
  (void)lister;
  Bump(take ? t_count.takes : t_count.releases);
}

inline void Count(std::atomic<uint64_t>& c, bool take) {
  const uint64_t v = c.load(std::memory_order_relaxed);
  if (__builtin_expect(v & kOff, 0)) CountUnlisted(take);
  else c.store(v + 1, std::memory_order_relaxed);
}
inline void CountTake() { Count(t_count.takes, true); }
inline void CountRelease() { Count(t_count.releases, false); }

// The net count of every thread, under g_countMutex.
uint64_t LiveLocked() {
  uint64_t sum = g_countBase + g_lateCount.load(std::memory_order_relaxed);
  for (ThreadCount* c = g_counts; c; c = c->next)
    sum += c->takes.load(std::memory_order_relaxed) - c->releases.load(std::memory_order_relaxed);
  return sum;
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
// Sizes from 1 to g_plainLimit take the plain path: KIV_MEM_MAX_BLOCK while
// the switch is off, 0 (none) while it is armed or before it is read, so
// that one comparison checks both.
size_t PlainLimit(uint64_t failAt) { return failAt ? 0 : KIV_MEM_MAX_BLOCK; }
std::atomic<size_t> g_plainLimit{PlainLimit(g_failAt.load())};

__attribute__((noinline, cold)) void* AllocFailed() {
  KivDebuggerOutput("MemoryAllocFail...\n");
  return nullptr;
}

// Every request but the plain one: the failure switch, sizes of 0 and above
// the limit, and zero fill.
__attribute__((noinline)) void* AllocGeneral(size_t size, unsigned int flags) {
  const uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
  if (failAt && g_allocCalls.fetch_add(1, std::memory_order_relaxed) + 1 == failAt) {
    KivDebuggerOutput("MemoryAllocFail (KIV_ALLOC_FAIL)...\n");
    return nullptr;
  }
  if (size > KIV_MEM_MAX_BLOCK) return AllocFailed();
  // A size of 0 still gives a distinct block, as the system heap does.
  const size_t n = size ? size : 1;
  void* block = (flags & KIV_MEM_ZERO) ? std::calloc(1, n) : std::malloc(n);
  if (!block) return AllocFailed();
  CountTake();
  return block;
}

}  // namespace

void* KivMemoryAlloc(size_t size, unsigned int flags) {
  // The plain request takes two predicted branches; the switch, sizes 0 and
  // too large, and zero fill go to the general path. The block is counted
  // before it is taken (a failure takes the count back), so that only the
  // size waits across the call.
  if (__builtin_expect(size - 1 >= g_plainLimit.load(std::memory_order_relaxed) || (flags & KIV_MEM_ZERO), 0))
    return AllocGeneral(size, flags);
  CountTake();
  void* block = std::malloc(size);
  if (__builtin_expect(!block, 0)) {
    CountRelease();
    return AllocFailed();
  }
  return block;
}

int KivMemoryFree(void* block) {
  if (!block) return 0;
  std::free(block);
  CountRelease();
  return 1;
}

int KivGetAllocCount(void) {
  std::lock_guard<std::mutex> g(g_countMutex);
  return int(int64_t(LiveLocked()));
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
  if (live > 0) KivErrorLogPrintf(SJIS("メモリの解放忘れが %d 個あります"), live);
  return live;
}

void KivMemoryFailAt(uint64_t n) {
  g_allocCalls.store(0);
  g_failAt.store(n);
  g_plainLimit.store(PlainLimit(n));
}

void KivMemoryResetCount() {
  // The owners' counters are theirs to write: the base takes up the difference.
  std::lock_guard<std::mutex> g(g_countMutex);
  g_countBase -= LiveLocked();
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
