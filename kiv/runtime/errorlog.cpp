// The error log "log.txt" and the route of platform-layer log lines.
//
// The file is open only in debug mode. Lines from several threads never
// interleave: each line (text and "\r\n") is written under one lock, straight
// to the file with no user-space buffer, so a crash loses nothing already logged.
// The file is bounded (report_file.h): repeats are counted, and it stops at its cap.
#include "kiv_errorlog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/report_file.h"
#include "kiv_debug.h"
#include "kiv_memory.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

std::mutex g_logMutex;
KivReportFile g_log;  // guarded by g_logMutex
std::atomic<bool> g_logOpen{false};

// Longest line of KivErrorLogPrintfBasic, in bytes.
constexpr size_t kBasicLine = 4095;

// `text` is Shift-JIS, as every text inside the library; the report file writes it as UTF-8.
int WriteLine(const char* text, size_t len) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (!g_log.IsOpen()) return 0;
  g_log.Line(text, len);
  return 1;
}

// Platform-layer lines: stderr for errors and warnings in any mode; in debug
// mode every line also goes to the error log and the "system" window.
thread_local bool t_inHook = false;

void LogHook(plat::LogLevel level, const char* line) {
  if (level <= plat::LogLevel::Warning) std::fprintf(stderr, "%s\n", line);
  if (t_inHook || !KivDebugOn()) return;  // a line logged while routing one stops here
  t_inHook = true;
  // Platform lines are UTF-8; inside the library texts are Shift-JIS.
  const std::string sjis = plat::sjis::FromUtf8Lossy(line);
  WriteLine(sjis.data(), sjis.size());
  KivDebugPrintf(0, nullptr, "%s", sjis.c_str());
  t_inHook = false;
}

}  // namespace

std::string KivDebugReportFolder() {
  const char* base = KivGetFilePath();
  if (!base || !*base) return std::string();
  return KivBaseFolderJoin(KIV_DEBUG_REPORT_FOLDER);
}

int KivErrorLogOpen() {
  KivErrorLogClose();
  std::string folder = KivDebugReportFolder();
  if (folder.empty() || !plat::fs::CreateFolders(folder)) return 0;
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (!g_log.Open(folder + "\\log.txt")) return 0;
  g_logOpen.store(true);
  return 1;
}

void KivErrorLogClose() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.Close();
  g_logOpen.store(false);
}

int KivErrorLogIsOpen() { return g_logOpen.load() ? 1 : 0; }

void KivDebugOutputInit() { plat::SetLogHook(&LogHook); }
void KivDebugOutputUninit() { plat::SetLogHook(nullptr); }

int KivErrorLogPrintf(const char* format, ...) {
  if (!KivDebugOn()) return 1;
  if (!g_logOpen.load() || !format) return 0;
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int len = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (len < 0) {
    va_end(ap2);
    return 0;
  }
  auto* text = static_cast<char*>(KivMemoryAlloc(size_t(len) + 1, KIV_MEM_ZERO));
  if (!text) {
    va_end(ap2);
    return 0;
  }
  std::vsnprintf(text, size_t(len) + 1, format, ap2);
  va_end(ap2);
  int r = WriteLine(text, size_t(len));
  KivMemoryFree(text);
  return r;
}

int KivErrorLogPrintfBasic(const char* format, ...) {
  if (!KivDebugOn()) return 1;
  if (!g_logOpen.load() || !format) return 0;
  char line[kBasicLine + 2];  // one byte beyond the limit shows a character crossing it
  va_list ap;
  va_start(ap, format);
  int len = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (len < 0) return 0;
  size_t n = size_t(len);
  // A longer line is cut to the limit, never inside a two-byte character.
  if (n > kBasicLine)
    n = plat::sjis::BoundaryAtOrBefore(std::string_view(line, kBasicLine + 1), kBasicLine);
  return WriteLine(line, n);
}

void KivErrorLogPuts(void) {
  int err = errno;
  char buf[1024];
  const char* text = strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
  std::string line(text ? text : "");
  if (line.size() > 1023) line.resize(1023);
  KivDebuggerOutput((line + "\n").c_str());
  if (KivDebugOn()) WriteLine(line.data(), line.size());
}
