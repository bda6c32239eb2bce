// Shift-JIS aware text routines.
#include "ostrel/engine/util.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/fs.h"

namespace {
inline bool IsWide(uint8_t b) { return b >= 0x80; }
}  // namespace

size_t AdvReadToken(char* out, const char* text, const char* separators, size_t limit) {
  size_t n = 0;
  const char* p = text;
  // The bound is tested before a whole character is copied, which is why `out` needs limit + 3
  // bytes: with limit 4, a two-byte character starting at n = 4 brings n to 6, and the terminator
  // is the seventh byte.
  while (*p != '\0' && n <= limit) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (IsWide(c)) {
      out[n++] = *p++;
      if (*p != '\0') out[n++] = *p++;
      continue;
    }
    if (std::strchr(separators, *p) != nullptr) break;
    out[n++] = *p++;
  }
  out[n] = '\0';
  return n + 1;
}

size_t AdvLineLength(const char* p, size_t remaining) {
  size_t i = 0;
  while (i < remaining && p[i] != '\0') {
    if (p[i] == '\n') return i + 1;
    // A CR in the last of the remaining bytes counts as a lone CR, since the byte after it may not
    // be read. "ab\r\ncd" gives 4.
    if (p[i] == '\r') return (i + 1 < remaining && p[i + 1] == '\n') ? i + 2 : i + 1;
    ++i;
  }
  return i;
}

int32_t AdvParseInt(const char* text, int* digits) {
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" gives -1, and
  // "-2147483648" comes out exact.
  uint32_t value = 0;
  int count = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
    ++p;
    ++count;
  }
  if (digits) *digits = count;
  if (count == 0) return 0;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

uint32_t AdvParseColor(const char* text, int* count) {
  int n = 0;
  // Starting at -1 makes the value loop begin at 0 when there is no x. For "0xFF8000" the count is
  // 8 and lastX is 1, so digits are read from index 2.
  int lastX = -1;
  for (;; ++n) {
    char c = text[n];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == 'x' || c == 'X') {
      lastX = n;
      continue;
    }
    if (!hex) break;
  }
  if (count) *count = n;
  uint32_t value = 0;
  for (int i = lastX + 1; i < n; ++i) {
    char c = text[i];
    uint32_t d = (c >= '0' && c <= '9') ? uint32_t(c - '0')
                 : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10)
                                          : uint32_t(c - 'A' + 10);
    // Older digits are shifted out at the top: "123456789" gives 0x23456789.
    value = (value << 4) | d;
  }
  return value;
}

int AdvStrGetField(char* out, size_t outSize, const char* text, int n, char separator) {
  if (n < 0) return 0;
  const char* p = text;
  // Step over n fields.
  for (int field = 0; field < n; ++field) {
    while (*p != '\0' && *p != separator) {
      // The second byte is skipped unseen because it can equal the separator: '|' (0x7C) is a
      // valid Shift-JIS trail byte.
      if (IsWide(static_cast<uint8_t>(*p)) && p[1] != '\0') ++p;
      ++p;
    }
    // The text ended before field n. An empty field still counts: in "a,,b" field 1 returns 1 and
    // field 3 returns 0.
    if (*p == '\0') return 0;
    ++p;  // past the separator
  }
  const char* start = p;
  while (*p != '\0' && *p != separator) {
    if (IsWide(static_cast<uint8_t>(*p)) && p[1] != '\0') ++p;
    ++p;
  }
  size_t len = static_cast<size_t>(p - start);
  if (outSize > 0) {
    size_t copy = len;
    if (copy > outSize - 1) {
      // Cut at a character boundary.
      size_t i = 0;
      while (i < len) {
        size_t step = (IsWide(static_cast<uint8_t>(start[i])) && i + 1 < len) ? 2 : 1;
        // With outSize 4 and three two-byte characters, the second would reach byte 4 and exceed
        // the 3 available, so only 2 bytes are copied.
        if (i + step > outSize - 1) break;
        i += step;
      }
      copy = i;
    }
    std::memcpy(out, start, copy);
    out[copy] = '\0';
  }
  // This is the full length even after a cut, so a result above outSize tells the caller the field
  // did not fit.
  return static_cast<int>(len + 1);
}

size_t AdvStrRemoveChars(char* text, const char* set, size_t length) {
  size_t kept = 0;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    if (set[0] != '\0' && std::strchr(set, text[i]) != nullptr) continue;
    text[kept++] = text[i];
  }
  // When all `length` bytes are kept there is no room for a terminator within the range, so none
  // is written.
  if (kept < length) text[kept] = '\0';
  return kept;
}

int AdvPathKind(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  std::string host;
  if (!plat::fs::ToHostPath(path, &host)) return 0;
  struct stat st;
  // stat follows symbolic links: a link to a folder gives 2 and a dangling one gives 0.
  if (::stat(host.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

std::string AdvStripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool tag = false;
  for (char c : text) {
    // Tags don't nest: inside one, a further '<' is dropped like other text and the first '>'
    // closes it, so "a<b<c>d" gives "ad". A '>' outside a tag is kept.
    if (!tag && c == '<') tag = true;
    else if (tag) tag = c != '>';
    else out += c;
  }
  return out;
}
