// The frame time stamp: a plain 32-bit value that the game thread writes at
// the start of every frame and any thread reads.
#include "kiv_time.h"

#include <atomic>

#include "kiv/runtime/time_internal.h"
#include "platform/clock.h"

namespace {
std::atomic<uint32_t> g_frameStamp{0};
}

uint32_t KivUpdateTime(void) {
  uint32_t now = plat::NowMs();
  g_frameStamp.store(now, std::memory_order_relaxed);
  return now;
}

uint32_t KivtimeGetTime(void) { return g_frameStamp.load(std::memory_order_relaxed); }

uint32_t KivClockGetMs(void) { return plat::NowMs(); }

void KivClockSleep(uint32_t ms) { plat::PaceSleepMs(ms); }

void KivTimeSetFrameStamp(uint32_t now) { g_frameStamp.store(now, std::memory_order_relaxed); }
