// Machine services for tests and fuzzers: fixed, settable answers; nothing blocks or reaches
// outside the process (sleeps, boxes, dialogs and shell requests are recorded instead).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ostrel/engine/toolbox.h"

// Machine services with fixed, settable answers. Everything that would block or reach outside
// the process is recorded instead.
class QuietToolbox : public AdvToolboxSystem {
 public:
  AdvLocalTime time{2024, 3, 7, 13, 5, 9, 250};
  uint32_t monoMs = 5000;
  int64_t steadyNs = int64_t(100) * 1000000000;
  int padPolls = 0;
  bool padPresent = false;
  KivPadState pad{};
  std::vector<uint32_t> sleeps;
  std::vector<std::string> boxes, opened;
  int32_t boxAnswer = kAdvIdOk;
  bool dialogAnswer = false;
  std::string dialogPath, lastFilter;
  AdvMemoryInfo memory{37, uint64_t(16) << 30, uint64_t(8) << 30, 0, 0, 0, 0, 0};
  uint64_t disk[3] = {uint64_t(100) << 20, uint64_t(200) << 20, uint64_t(150) << 20};

  AdvLocalTime LocalTime() override { return time; }
  uint32_t MonotonicMs() override { return monoMs; }
  int64_t SteadyNs() override { return steadyNs; }
  void SleepMs(uint32_t ms) override { sleeps.push_back(ms); }
  bool KeyDown(int vk) override { return vk == 0x41; }
  bool PadRead(KivPadState* out) override {
    padPolls++;
    if (padPresent) *out = pad;
    return padPresent;
  }
  bool ShellOpen(const char* t) override {
    opened.push_back(t);
    return true;
  }
  int32_t MessageBox(const char* text, const char* caption, int32_t) override {
    boxes.push_back(std::string(caption) + "|" + text);
    return boxAnswer;
  }
  bool FileDialog(bool, const std::string& filter, const char*, const char*, const std::string&,
                  std::string* chosen) override {
    lastFilter = filter;
    if (dialogAnswer) *chosen = dialogPath;
    return dialogAnswer;
  }
  int32_t NetworkAlive() override { return 0; }
  bool TouchPresent() override { return false; }
  bool MemoryStatus(AdvMemoryInfo* out) override {
    *out = memory;
    return true;
  }
  bool DiskFree(const std::string&, uint64_t out[3]) override {
    std::memcpy(out, disk, sizeof disk);
    return true;
  }
  int32_t DisplayCount() override { return 1; }
  bool DisplayMode(int32_t, AdvDisplayMode* m) override {
    *m = AdvDisplayMode{1920, 1080, 60};
    return true;
  }
  bool MonitorAt(int32_t, int32_t, int32_t rect[4]) override {
    rect[0] = 0, rect[1] = 0, rect[2] = 1920, rect[3] = 1080;
    return true;
  }
  int32_t SystemMetrics(int32_t index) override { return index == 0 ? 1920 : index == 1 ? 1080 : 0; }
};


// Runs the rest of the process inside a fresh temporary folder, so that files a fuzzed script
// names relative to the current folder land there; the folder goes at exit. Once per process.
inline void QuietToolboxSandbox() {
  static char dir[] = "/tmp/ostrel-sandbox-XXXXXX";
  static bool done = [] {
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    std::atexit([] {
      if (chdir("/") == 0) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    });
    return true;
  }();
  (void)done;
}
