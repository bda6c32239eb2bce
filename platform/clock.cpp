#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace plat {

namespace {
std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manualNow{0};
std::once_flag g_envOnce;

uint32_t RealNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void RealSleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) == -1 && errno == EINTR) {
  }
}
}  // namespace

void ClockConfigureFromEnv() {
  std::call_once(g_envOnce, [] {
    const char* v = std::getenv("KIV_CLOCK");
    if (!v || std::strncmp(v, "manual", 6) != 0) return;
    uint32_t start = 0;
    if (v[6] == ':') start = static_cast<uint32_t>(std::strtoull(v + 7, nullptr, 10));
    ClockSetManual(true, start);
  });
}

void ClockSetManual(bool manual, uint32_t start) {
  g_manualNow.store(start);
  g_manual.store(manual);
}

bool ClockIsManual() { return g_manual.load(); }

uint32_t NowMs() { return g_manual.load() ? g_manualNow.load() : RealNowMs(); }

void PaceSleepMs(uint32_t ms) {
  if (g_manual.load())
    g_manualNow.fetch_add(ms);
  else
    RealSleepMs(ms);
}

void ClockAdvance(uint32_t ms) {
  if (g_manual.load()) g_manualNow.fetch_add(ms);
}

void SleepMs(uint32_t ms) { RealSleepMs(ms); }

}  // namespace plat
