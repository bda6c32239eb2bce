#include "platform/log.h"

#include <atomic>
#include <cstdio>

namespace plat {

namespace {
std::atomic<LogHook> g_hook{nullptr};
}

void SetLogHook(LogHook hook) { g_hook.store(hook); }

void LogV(LogLevel level, const char* fmt, va_list ap) {
  char line[2048];
  vsnprintf(line, sizeof line, fmt, ap);
  if (LogHook h = g_hook.load()) {
    h(level, line);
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
