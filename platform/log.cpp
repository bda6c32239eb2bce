#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

namespace {
std::atomic<LogHook> g_hook{nullptr};

// Lines below a warning that come before any hook (the window's start, say) wait here for the
// hook, which routes them to the debug report; they never reach the terminal. Bounded: a run
// that never installs a hook keeps only the first of them.
constexpr size_t kEarlyLines = 64;
std::mutex g_earlyMutex;
std::vector<std::pair<LogLevel, std::string>> g_early;  // guarded by g_earlyMutex
}  // namespace

void SetLogHook(LogHook hook) {
  std::vector<std::pair<LogLevel, std::string>> early;
  {
    std::lock_guard<std::mutex> lock(g_earlyMutex);
    g_hook.store(hook);
    if (hook) early.swap(g_early);
  }
  for (const auto& [level, line] : early) hook(level, line.c_str());
}

void LogV(LogLevel level, const char* fmt, va_list ap) {
  char line[2048];
  vsnprintf(line, sizeof line, fmt, ap);
  if (LogHook h = g_hook.load()) {
    h(level, line);
    return;
  }
  if (level > LogLevel::Warning) {
    LogHook late = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_earlyMutex);
      late = g_hook.load();
      if (!late && g_early.size() < kEarlyLines) g_early.emplace_back(level, line);
    }
    if (late) late(level, line);
    return;
  }
  std::fprintf(stderr, "%s\n", line);
}

void Log(LogLevel level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  LogV(level, fmt, ap);
  va_end(ap);
}

}  // namespace plat
