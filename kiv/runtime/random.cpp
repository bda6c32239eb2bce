// The replayable random table and the generator behind it.
//
// The generator is our own (splitmix64, 15 bits of each output), so a seed
// gives the same values on every C library; values are 0..32767, the range
// scripts were written for. Its state is one atomic counter, so KivRandom is
// safe from any thread. The table itself belongs to the game thread.
#include "kiv_random.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/random_internal.h"
#include "kiv_memory.h"

namespace {

std::atomic<uint64_t> g_state{0x853C49E6748FEA9Bull};
int32_t* g_table = nullptr;
uint32_t g_size = 0;
std::atomic<uint32_t> g_index{0};

int NextValue() {
  uint64_t z = g_state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) +
               0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<int>(z >> 49);  // 0..32767
}

int NextTableValue() {
  if (!g_table || g_size == 0) return NextValue();
  uint32_t i = g_index.load(std::memory_order_relaxed);
  if (i >= g_size) i = 0;
  int v = g_table[i];
  g_index.store(i + 1 >= g_size ? 0 : i + 1, std::memory_order_relaxed);
  return v;
}

void Fill() {
  for (uint32_t i = 0; i < g_size; ++i) g_table[i] = NextValue();
}

}  // namespace

int KivRandom(void) {
  if (KivDebugOn() && g_table) return NextTableValue();
  return NextValue();
}

int KivRandomEx(void) { return NextTableValue(); }

void KivRandomReset(void) {
  g_index.store(0);
  if (g_table) Fill();
}

int KivRandomGetSeed(int32_t* out, int count) {
  if (!out || !g_table) return 0;
  uint32_t n = static_cast<uint32_t>(count) < g_size ? static_cast<uint32_t>(count) : g_size;
  std::memcpy(out, g_table, n * sizeof(int32_t));
  return static_cast<int>(n);
}

void KivRandomSetSeed(const int32_t* in, int count) {
  if (!in || !g_table) return;
  uint32_t n = static_cast<uint32_t>(count) < g_size ? static_cast<uint32_t>(count) : g_size;
  std::memcpy(g_table, in, n * sizeof(int32_t));
  g_index.store(0);
}

void KivRandomSeed(uint64_t seed) { g_state.store(seed); }

uint64_t KivRandomStartSeed() {
  if (const char* s = std::getenv("KIV_SEED"); s && *s) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno == 0 && end && *end == '\0' && *s != '-') return v;
  }
  return static_cast<uint64_t>(std::time(nullptr));
}

int KivRandomTableCreate(int32_t size) {
  KivRandomTableFree();
  if (size <= 0) return 0;
  KivRandomSeed(KivRandomStartSeed());
  auto* table = static_cast<int32_t*>(KivMemoryAlloc(size_t(size) * sizeof(int32_t), 0));
  if (!table) return 0;
  g_table = table;
  g_size = static_cast<uint32_t>(size);
  g_index.store(0);
  Fill();
  return 1;
}

void KivRandomTableFree() {
  int32_t* table = g_table;
  g_table = nullptr;
  g_size = 0;
  g_index.store(0);
  KivMemoryFree(table);
}
