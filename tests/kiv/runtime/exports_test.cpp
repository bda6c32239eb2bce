// The shared library's dynamic symbols are exactly the functions its headers
// export: nothing declared is missing, and nothing else (template code, the
// platform layer, C++ runtime pieces) leaks out for a program to bind to.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The name a `KIV_API ... name(` declaration on the line declares, or "" when it has none: the
// word just before the first '(' after the marker, with no ';' between.
std::string DeclaredName(const std::string& line) {
  for (size_t at = line.find("KIV_API"); at != std::string::npos; at = line.find("KIV_API", at + 1)) {
    const size_t after = at + 7;
    if (after >= line.size() || !std::isspace(static_cast<unsigned char>(line[after]))) continue;
    const size_t open = line.find_first_of(";(", after);
    if (open == std::string::npos || line[open] != '(') continue;
    size_t end = open;
    while (end > after && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    size_t begin = end;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (begin > after && word(line[begin - 1])) --begin;
    while (begin < end && std::isdigit(static_cast<unsigned char>(line[begin]))) ++begin;
    if (begin < end) return line.substr(begin, end - begin);
  }
  return "";
}

std::set<std::string> DeclaredExports() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KIV_SOURCE_DIR) + "/kiv/include")) {
    if (e.path().extension() != ".h") continue;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("#", 0) == 0) continue;  // the macro's own definition
      const std::string name = DeclaredName(line);
      if (!name.empty()) names.insert(name);
    }
  }
  return names;
}

std::set<std::string> DynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string cmd = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    // The linker's own markers of the data segment.
    if (name == "_edata" || name == "_end" || name == "__bss_start") continue;
    names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(LibraryExports, ExactlyTheDeclaredFunctions) {
  const std::string library = std::string(KIV_BIN_DIR) + "/dll/libKiv.so";
  ASSERT_TRUE(std::filesystem::exists(library)) << library;
  const std::set<std::string> declared = DeclaredExports();
  const std::set<std::string> exported = DynamicSymbols(library);
  ASSERT_GT(declared.size(), 200u);
  ASSERT_FALSE(exported.empty()) << "nm gave nothing for " << library;
  for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << "declared, not exported: " << name;
  for (const std::string& name : exported) EXPECT_TRUE(declared.count(name)) << "exported, not declared: " << name;
}

}  // namespace
