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

// The repeat counting of a bounded report (a report file, a debug window's rows): a line equal to
// the one before is counted instead of kept again. Not locked: the owner's lock guards it.
class KivLineRepeats {
 public:
  // True when the line equals the one before (it is then counted); false for a new line, which
  // becomes the one compared with (the count of the one before is left for TakeNote).
  bool Repeat(const char* text, size_t len);
  // The repeats counted since the last new line, not yet taken.
  uint64_t Count() const { return repeats_; }
  // The note for a count ("(the line above N more times)").
  static std::string Note(uint64_t count);
  // The note for the count so far ("" for none), and the count starts again at 0.
  std::string TakeNote();
  // Forgets the line and its count.
  void Reset();

 private:
  uint64_t repeats_ = 0;
  // The last line, when it is no longer than the buffer (a longer one is never counted).
  static constexpr size_t kLastMax = 4096;
  static constexpr size_t kNoLast = SIZE_MAX;
  size_t lastLen_ = kNoLast;
  char last_[kLastMax];
};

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
  bool stopped_ = false;
  KivLineRepeats repeats_;
};

// Tests: the cap of report files opened from now on (0: the usual cap).
void KivReportFileSetCapForTests(uint64_t bytes);
