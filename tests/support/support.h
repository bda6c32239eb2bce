// Small helpers shared by the test programs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KIVTEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVTEST_LEAK_CHECK 1
#endif
#endif
#ifdef KIVTEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace kivtest {

// The system's display and GL libraries (SDL's video drivers, Mesa) keep
// allocations to the end of the process. What this thread allocates while the
// object lives is left out of the leak check; everything else is checked.
class SystemLibraryAllocations {
 public:
#ifdef KIVTEST_LEAK_CHECK
  SystemLibraryAllocations() { __lsan_disable(); }
  ~SystemLibraryAllocations() { __lsan_enable(); }
#else
  SystemLibraryAllocations() {}
#endif
  SystemLibraryAllocations(const SystemLibraryAllocations&) = delete;
  SystemLibraryAllocations& operator=(const SystemLibraryAllocations&) = delete;
};

// A fresh empty folder under the build tree, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::vector<uint8_t>& data);
void WriteFileText(const std::filesystem::path& p, const std::string& text);

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace kivtest
