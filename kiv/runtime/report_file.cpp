// The bounded report file of the debug report folder.
#include "kiv/runtime/report_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/sjis.h"

namespace {

std::atomic<uint64_t> g_capForTests{0};

}  // namespace

void KivReportFileSetCapForTests(uint64_t bytes) { g_capForTests.store(bytes); }

bool KivReportFile::Open(const std::string& sysPath) {
  Close();
  fd_ = plat::fs::Open(sysPath, plat::fs::kWrite, plat::fs::Create::CreateAlways);
  if (fd_ < 0) return false;
  // Every line goes to the end, also after a line another process appended (a second start of
  // the game says in the running game's log that it ends).
  (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND);
  return true;
}

void KivReportFile::Put(const char* text, size_t len) {
  if (stopped_) return;
  const uint64_t cap = g_capForTests.load() ? g_capForTests.load() : kKivReportFileCap;
  if (size_ + len + 2 > cap) {
    char note[96];
    int n = std::snprintf(note, sizeof note, "report stopped: this file reached its limit of %llu bytes\r\n",
                          static_cast<unsigned long long>(cap));
    (void)plat::fs::WriteAll(fd_, note, size_t(n));
    stopped_ = true;
    return;
  }
  // Lines come as Shift-JIS, as every text inside the library; the file is UTF-8 text.
  const std::string line = plat::sjis::ToUtf8Lossy(std::string_view(text, len)) + "\r\n";
  (void)plat::fs::WriteAll(fd_, line.data(), line.size());
  size_ += line.size();
}

bool KivLineRepeats::Repeat(const char* text, size_t len) {
  if (lastLen_ == len && std::memcmp(last_, text, len) == 0) {
    ++repeats_;
    return true;
  }
  lastLen_ = len <= kLastMax ? len : kNoLast;
  if (lastLen_ != kNoLast) std::memcpy(last_, text, len);
  return false;
}

std::string KivLineRepeats::Note(uint64_t count) {
  char note[64];
  int n = std::snprintf(note, sizeof note, "(the line above %llu more time%s)",
                        static_cast<unsigned long long>(count), count == 1 ? "" : "s");
  return std::string(note, size_t(n));
}

std::string KivLineRepeats::TakeNote() {
  if (repeats_ == 0) return std::string();
  const uint64_t count = repeats_;
  repeats_ = 0;
  return Note(count);
}

void KivLineRepeats::Reset() {
  repeats_ = 0;
  lastLen_ = kNoLast;
}

void KivReportFile::FlushRepeats() {
  const std::string note = repeats_.TakeNote();
  if (!note.empty()) Put(note.data(), note.size());
}

void KivReportFile::Line(const char* text, size_t len) {
  if (fd_ < 0 || stopped_) return;
  if (repeats_.Repeat(text, len)) return;
  FlushRepeats();  // a new line: the count of the one before goes first
  Put(text, len);
}

void KivReportFile::Close() {
  if (fd_ < 0) return;
  FlushRepeats();
  ::close(fd_);
  fd_ = -1;
  size_ = 0;
  stopped_ = false;
  repeats_.Reset();
}
