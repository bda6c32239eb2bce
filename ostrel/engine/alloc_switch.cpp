// The game program's failing-allocation switch (KIV_NEW_FAIL=N): the N-th allocation through the
// global operator new in the process (the game program's and the library's containers and
// strings, any thread, counted from the start of main: what static initialisation allocates has
// nothing above it to catch a failure, and neither has the loaded libraries') fails as if memory had run out, and
// throws std::bad_alloc. 0 or unset: off, and the allocations are the system heap's as usual.
//
// Linked into the program only (not into the libraries the tests link). The plain operators are
// replaced in pairs, new and delete over malloc and free; the aligned ones stay the runtime's.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

uint64_t FailAtFromEnv() {
  const char* v = std::getenv("KIV_NEW_FAIL");
  if (!v || *v < '0' || *v > '9') return 0;
  return std::strtoull(v, nullptr, 10);
}

// Read at the first allocation, which comes before any thread is started.
uint64_t FailAt() {
  static const uint64_t at = FailAtFromEnv();
  return at;
}

std::atomic<uint64_t> g_calls{0};
std::atomic<bool> g_counting{false};

void* Allocate(size_t size) {
  const uint64_t at = FailAt();
  if (at && g_counting.load(std::memory_order_relaxed) && g_calls.fetch_add(1, std::memory_order_relaxed) + 1 == at) {
    static const char kNote[] = "MemoryAllocFail (KIV_NEW_FAIL)...\n";
    (void)!::write(2, kNote, sizeof kNote - 1);
    return nullptr;
  }
  for (;;) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) return nullptr;
    h();
  }
}

}  // namespace

void OstrelAllocSwitchStart() { g_counting.store(true); }
void OstrelAllocSwitchHold(bool hold) { g_counting.store(!hold); }

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
