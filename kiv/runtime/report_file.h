// A file of the debug report folder ("log.txt", a text log's "<name>.txt"), bounded: a line equal
// to the one before is counted instead of written again (the count follows as one line before
// the next different line, or at close), and once the file holds its size cap one last line says
// that the report stopped; nothing more is written to it.
//
// Lines go straight to the file with no user-space buffer. Not locked: the owner's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes a report file holds at most before it stops (its last line comes on top).
inline constexpr uint64_t kKivReportFileCap = 16u << 20;

class KivReportFile {
 public:
  KivReportFile() = default;
  KivReportFile(const KivReportFile&) = delete;
  KivReportFile& operator=(const KivReportFile&) = delete;
  ~KivReportFile() { Close(); }

  // Creates the file anew (closing the one open). False when it cannot be made.
  bool Open(const std::string& sysPath);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes one line (the text and CR LF). A failed write is quiet: the report is a development aid.
  void Line(const char* text, size_t len);
  // Writes a pending repeat count and closes the file. Safe when it is not open.
  void Close();

 private:
  void Put(const char* text, size_t len);
  void FlushRepeats();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t repeats_ = 0;
  bool stopped_ = false;
  // The last line written, when it is no longer than the buffer (a longer one is never counted).
  static constexpr size_t kLastMax = 4096;
  static constexpr size_t kNoLast = SIZE_MAX;
  size_t lastLen_ = kNoLast;
  char last_[kLastMax];
};

// Tests: the cap of report files opened from now on (0: the usual cap).
void KivReportFileSetCapForTests(uint64_t bytes);
