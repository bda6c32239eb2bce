// The engine's INI reader.
#include "ostrel/engine/ini_reader.h"

#include <cstring>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/util.h"

namespace {

// Offset of the start of the next line after position i (past CR LF, LF or a lone CR).
size_t NextLine(const char* text, size_t length, size_t i) {
  while (i < length && text[i] != '\n' && text[i] != '\r') ++i;
  // CR LF counts as one break: in "a\r\nb" the scan stops at 1, steps over both bytes and returns
  // 3. With no break before the end, the result is length.
  if (i < length && text[i] == '\r') {
    ++i;
    if (i < length && text[i] == '\n') ++i;
  } else if (i < length) {
    ++i;
  }
  return i;
}

}  // namespace

// A '[' is tested wherever the scan meets it, not only at a line start, and a ';' hides the rest
// of its line. For section "ab" in "[ab]\r\nk=1" the match is at 0 and the result is 6. A header
// that ends the text without a line break gives length, which the caller reads as not found.
size_t AdvIniFindSection(const char* section, const char* text, size_t length) {
  std::string header = "[";
  header += section;
  header += "]";
  size_t h = header.size();
  size_t i = 0;
  while (i < length) {
    char c = text[i];
    if (c == ';') {
      i = NextLine(text, length, i);
    } else if (c == '[') {
      if (length - i >= h && std::memcmp(text + i, header.data(), h) == 0) {
        return NextLine(text, length, i);
      }
      i = NextLine(text, length, i);
    } else {
      ++i;
    }
  }
  return i;
}

int AdvIniGetValueInText(const char* key, const char* section, const char* text, size_t length,
                         std::string* out) {
  size_t i = AdvIniFindSection(section, text, length);
  if (i >= length) return 0;
  // The key token copy needs a terminated source: work on a terminated copy of the rest.
  std::string body(text + i, length - i);
  const char* b = body.c_str();
  size_t n = body.size();
  size_t p = 0;
  std::vector<char> keyBuf(kAdvIniKeyBuffer);
  while (p < n) {
    char c = b[p];
    if (c == '\n' || c == '\r') {
      p += AdvLineLength(b + p, n - p);
      continue;
    }
    if (c == ';') {
      p = NextLine(b, n, p);
      continue;
    }
    // p stands at a line start here, so the '[' in a value such as "k=[x]" does not end the
    // section; only a line that begins with one does.
    if (c == '[') return 0;
    size_t took = AdvReadToken(keyBuf.data(), b + p, "=", kAdvIniKeyLimit) - 1;
    size_t eq = p + took;
    // eq is compared with n before b[eq] is read, which keeps the read inside the copy.
    if (eq >= n || b[eq] != '=') {
      // No '=' before the end of the text or within the key limit: this line has no key.
      if (eq >= n) return 0;
      p = NextLine(b, n, p);
      continue;
    }
    p = eq + 1;  // past the '='
    if (std::strstr(keyBuf.data(), key) == nullptr) {
      p = NextLine(b, n, p > 0 ? p - 1 : 0);
      continue;
    }
    while (p < n && (b[p] == ' ' || b[p] == '\t')) ++p;
    // Found but empty returns 1 with *out untouched, so a caller that needs to tell the two apart
    // must look at its own string, as AdvIniReadString does.
    if (p >= n || b[p] == '\n' || b[p] == '\r' || b[p] == '\0') return 1;
    size_t len = AdvLineLength(b + p, n - p);
    out->assign(b + p, len);
    return 1;
  }
  return 0;
}

int AdvIniGetValue(const char* key, const char* section, std::string* out, const char* path) {
  std::vector<uint8_t> data;
  if (!AdvLoadDataFile(path, &data, kAdvMaxIniBytes)) return 0;
  return AdvIniGetValueInText(key, section, reinterpret_cast<const char*>(data.data()),
                              data.size(), out);
}

void AdvIniCleanValue(std::string* v) {
  // The white space has to go first: a value still carrying its line break would not end in the
  // quote. The text "a b" in quotes followed by CR LF becomes a b, while blanks inside the quotes
  // survive.
  while (!v->empty()) {
    char c = v->back();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      v->pop_back();
    } else {
      break;
    }
  }
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (v->size() >= 2 && v->front() == '"' && v->back() == '"') *v = v->substr(1, v->size() - 2);
}

// A null def counts as empty, and the default is cleaned like a read value. An empty value (k=)
// keeps def, but k="" replaces it: the two quotes are not empty when tested and are stripped only
// afterwards, so the result is an empty string.
std::string AdvIniReadString(const char* section, const char* key, const char* def,
                             const char* path) {
  std::string out = def ? def : "";
  std::string found;
  if (AdvIniGetValue(key, section, &found, path) && !found.empty()) out = found;
  AdvIniCleanValue(&out);
  return out;
}

// A file in the save folder hides one of the same name in the game folder. An empty folder setting
// skips its step, whatever the joined path would have matched.
std::string AdvIniResolvePath(const char* name) {
  const AdvBootSettings& b = AdvBoot();
  std::string inSave = AdvJoinPath(b.saveFolder, name);
  if (b.saveFolder[0] != '\0' && AdvPathKind(inSave.c_str()) != 0) return inSave;
  std::string inBase = AdvJoinPath(AdvGameFolder(), name);
  if (!AdvGameFolder().empty() && AdvPathKind(inBase.c_str()) != 0) return inBase;
  return name;
}
