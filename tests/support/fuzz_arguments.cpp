// The libFuzzer programs' command line made independent of the current folder (fuzz.h).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fuzz.h"

namespace {

// The flags whose value is a path, as "-NAME=" prefixes.
constexpr const char* kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                      "-merge_control_file=", "-features_dir=", "-data_flow_trace="};

std::string Absolute(const std::string& path, const std::filesystem::path& start) {
  if (path.empty() || path[0] == '/') return path;
  std::string abs = (start / path).lexically_normal().string();
  // A prefix that ends in '/' (a folder) keeps it.
  if (path.back() == '/' && (abs.empty() || abs.back() != '/')) abs += '/';
  return abs;
}

}  // namespace

void KivFuzzAbsoluteArguments(int* argc, char*** argv) {
  std::error_code ec;
  const std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) return;
  // Kept for the life of the process: libFuzzer reads the arguments after this returns.
  static std::vector<std::string> store;
  static std::vector<char*> args;
  store.clear();
  bool prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i == 0) {
      store.push_back(a);
      continue;
    }
    if (a[0] != '-') {
      store.push_back(Absolute(a, start));
      continue;
    }
    for (const char* flag : kPathFlags) {
      const size_t n = std::strlen(flag);
      if (a.compare(0, n, flag) == 0) {
        a = flag + Absolute(a.substr(n), start);
        if (std::strcmp(flag, "-artifact_prefix=") == 0) prefix = true;
      }
    }
    store.push_back(a);
  }
  // Crash files go where the run was started (libFuzzer's own default is the current folder).
  if (!prefix) store.insert(store.begin() + 1, "-artifact_prefix=" + start.string() + "/");
  args.clear();
  for (std::string& s : store) args.push_back(s.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(store.size());
  *argv = args.data();
}
