// The shared library's dynamic symbols are exactly the functions its headers
// export: nothing declared is missing, and nothing else (template code, the
// platform layer, C++ runtime pieces) leaks out for a program to bind to.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> DeclaredExports() {
  std::set<std::string> names;
  const std::regex decl(R"(KIV_API\s[^;(]*?\b([A-Za-z_]\w*)\s*\()");
  for (const auto& e : std::filesystem::directory_iterator(std::string(KIV_SOURCE_DIR) + "/kiv/include")) {
    if (e.path().extension() != ".h") continue;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("#", 0) == 0) continue;  // the macro's own definition
      std::smatch m;
      if (std::regex_search(line, m, decl)) names.insert(m[1]);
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
