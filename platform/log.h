// Diagnostics from the platform layer.
//
// The platform layer does not know the library's debug output; it reports
// through one hook. Until the library installs its own (which routes the line
// into the error log and debug output), errors and warnings go to stderr and
// other lines wait for the hook.
#pragma once

#include <cstdarg>

namespace plat {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Trace = 10 };

using LogHook = void (*)(LogLevel level, const char* line);

// Installs the hook (nullptr restores stderr). Thread-safe.
void SetLogHook(LogHook hook);
// Formats one line (no trailing newline needed) and hands it to the hook.
void Log(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogV(LogLevel level, const char* fmt, va_list ap);

}  // namespace plat

#define PLAT_ERROR(...) ::plat::Log(::plat::LogLevel::Error, __VA_ARGS__)
#define PLAT_WARN(...) ::plat::Log(::plat::LogLevel::Warning, __VA_ARGS__)
#define PLAT_INFO(...) ::plat::Log(::plat::LogLevel::Info, __VA_ARGS__)
