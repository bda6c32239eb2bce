/*
 * Serves time stamps and sleeps from either the monotonic system clock or a counter held in
 * g_manualNow. The g_manual flag chooses between them on each call, so pacing sleeps either block
 * the thread or just add to the counter. SleepMs blocks in both modes.
 */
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
  // Computed in 64 bits; only the final cast wraps.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void RealSleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left into req, so the retry sleeps only the rest.
  while (nanosleep(&req, &req) == -1 && errno == EINTR) {
  }
}
}  // namespace

void ClockConfigureFromEnv() {
  std::call_once(g_envOnce, [] {
    const char* v = std::getenv("KIV_CLOCK");
    if (!v || std::strncmp(v, "manual", 6) != 0) return;
    uint32_t start = 0;
    // "manual:5000" starts at 5000; without digits strtoull gives 0.
    if (v[6] == ':') start = static_cast<uint32_t>(std::strtoull(v + 7, nullptr, 10));
    ClockSetManual(true, start);
  });
}

void ClockSetManual(bool manual, uint32_t start) {
  // Stored before the flag, so a thread that sees manual mode also sees the start value.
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

void PaceSleepUntilMs(uint32_t target) {
  if (g_manual.load()) {
    // The signed difference survives the wrap: target 5 at 0xFFFFFFFB is 10 ahead.
    const int32_t ahead = static_cast<int32_t>(target - g_manualNow.load());
    if (ahead > 0) g_manualNow.fetch_add(static_cast<uint32_t>(ahead));
    return;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowMs = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  const int32_t ahead = static_cast<int32_t>(target - static_cast<uint32_t>(nowMs));
  if (ahead <= 0) return;
  const uint64_t untilMs = nowMs + static_cast<uint64_t>(ahead);
  timespec until{static_cast<time_t>(untilMs / 1000), static_cast<long>(untilMs % 1000) * 1000000L};
  // This call returns its error instead of setting errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void ClockAdvance(uint32_t ms) {
  if (g_manual.load()) g_manualNow.fetch_add(ms);
}

void SleepMs(uint32_t ms) { RealSleepMs(ms); }

}  // namespace plat
