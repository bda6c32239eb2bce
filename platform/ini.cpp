#include "platform/ini.h"
namespace plat::ini {
void Document::Parse(std::string_view text) { text_.assign(text); }
bool Document::Get(std::string_view, std::string_view, std::string*) const { return false; }
void Document::Set(std::string_view, std::string_view, const std::string_view*) {}
void Document::DeleteSection(std::string_view) {}
std::vector<std::string> Document::Sections() const { return {}; }
std::vector<std::string> Document::Keys(std::string_view) const { return {}; }
size_t GetString(std::string_view, std::string_view, std::string_view, std::string_view def, char* out, size_t size) {
  if (!size) return 0;
  size_t n = def.size() < size - 1 ? def.size() : size - 1;
  for (size_t i = 0; i < n; ++i) out[i] = def[i];
  out[n] = 0;
  return n;
}
std::string GetString(std::string_view, std::string_view, std::string_view, std::string_view def) { return std::string(def); }
int32_t GetInt(std::string_view, std::string_view, std::string_view, int32_t def) { return def; }
bool WriteString(std::string_view, const char*, const char*, const char*) { return false; }
std::vector<std::string> SectionNames(std::string_view) { return {}; }
std::vector<std::string> KeyNames(std::string_view, std::string_view) { return {}; }
}  // namespace plat::ini
