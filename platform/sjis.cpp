/*
 * Converts text between CP932 and UTF-8 through iconv and steps through CP932 text by whole
 * characters. The strict and lossy converters copy pure ASCII directly and hand other input to
 * Convert, which works on the calling thread's descriptor and asks a callback what to do at bad
 * input: the strict callbacks stop, the lossy ones append a substitute and skip. Single codes are
 * looked up in a table filled on first use. The scanning functions walk from the start of the
 * text, because a byte seen alone may be a whole character or a trail.
 */
#include "platform/sjis.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::sjis {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// One iconv descriptor per thread and direction (a descriptor keeps shift state
// and must not be shared between threads).
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

iconv_t ToUtf8Cd() {
  // Opened on the thread's first call and closed when the thread ends. A failed open is not tried
  // again on that thread, and Convert then returns false.
  thread_local Converter c("UTF-8", "CP932");
  return c.cd;
}
iconv_t FromUtf8Cd() {
  thread_local Converter c("CP932", "UTF-8");
  return c.cd;
}

// Converts as much as possible. `onBad` is called at an undefined/incomplete
// input sequence with the remaining input; it returns how many input bytes to
// skip (0 = stop with failure) and may append a replacement.
template <typename OnBad>
bool Convert(iconv_t cd, std::string_view in, std::string* out, OnBad onBad) {
  // Cleared first, so in must not view the text held by *out; without a descriptor the result is
  // an empty text.
  out->clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Brings the reused descriptor back to its initial state, so nothing left from an earlier call
  // touches this text.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // buf is full with input left; src and srcLeft already stand at the next character, so the
    // loop goes on with an empty buffer.
    if (errno == E2BIG) continue;
    size_t skip = onBad(std::string_view(src, srcLeft), out);
    if (skip == 0) return false;
    ok = false;
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return ok;
}

}  // namespace

size_t FindLastSeparator(std::string_view s) {
  size_t last = std::string_view::npos;
  // The bytes 41 5C 95 5C give 1: the step at 2 covers two bytes, so the last 5C is not examined.
  for (size_t i = 0; i < s.size(); i += CharLen(s, i))
    if (IsSeparatorByte(s[i])) last = i;
  return last;
}

size_t BoundaryAtOrBefore(std::string_view s, size_t limit) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = CharLen(s, i);
    // With 41 95 5C and limit 2, the pair at 1 would end at 3, so the result is 1.
    if (i + n > limit) break;
    i += n;
  }
  return i < limit ? i : limit;
}

std::string ToUpperAscii(std::string_view s) {
  std::string r(s);
  for (size_t i = 0; i < r.size();) {
    size_t n = CharLen(r, i);
    // A trail byte can have the value of a small letter (0x83 0x61); changing it would make
    // another character.
    if (n == 1 && r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<char>(r[i] - 'a' + 'A');
    i += n;
  }
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t n = CharLen(a, i);
    if (n != CharLen(b, i)) return false;
    if (n == 2) {
      // Pairs are compared exactly: 0x83 0x61 and 0x83 0x41 are different characters, though
      // folding bytes would make them equal.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      char x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
      if (x != y) return false;
    }
    i += n;
  }
  return true;
}

bool ToUtf8(std::string_view sjis, std::string* out) {
  if (IsAscii(sjis)) {
    out->assign(sjis);
    return true;
  }
  return Convert(ToUtf8Cd(), sjis, out, [](std::string_view, std::string*) { return size_t{0}; });
}

std::string ToUtf8Lossy(std::string_view sjis) {
  std::string out;
  if (IsAscii(sjis)) return std::string(sjis);
  Convert(ToUtf8Cd(), sjis, &out, [](std::string_view rest, std::string* o) {
    o->append(UTF8("\xEF\xBF\xBD"));
    // A lead byte with an undefined trail is skipped together with its trail,
    // unless the trail is ASCII (then it is read on its own).
    if (rest.size() >= 2 && IsLead(static_cast<uint8_t>(rest[0])) &&
        static_cast<uint8_t>(rest[1]) >= 0x40)
      return size_t{2};
    // 0x81 0x20 comes here and gives U+FFFD, then the space.
    return size_t{1};
  });
  return out;
}

namespace {

// Every CP932 code to its code point: 256 single bytes, then 0x8000 entries for
// the two-byte codes with a lead byte 0x80-0xFF (index (code & 0x7FFF) + 256).
const std::vector<uint32_t>& CodeTable() {
  static std::vector<uint32_t> table;
  static std::once_flag once;
  std::call_once(once, [] {
    // Zero means undefined. Sized before the open, so if that fails lookups stay in range and give
    // 0.
    table.assign(256 + 0x8000, 0);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    auto one = [&](const char* in, size_t n) -> uint32_t {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* src = const_cast<char*>(in);
      size_t srcLeft = n;
      uint8_t out[8];
      char* dst = reinterpret_cast<char*>(out);
      size_t dstLeft = sizeof out;
      // One code point fills 4 of the 8 bytes; a result of another length counts as undefined.
      if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
          dstLeft != 4)
        return 0;
      return static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
             static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
    };
    for (uint32_t c = 1; c < 256; ++c) {
      if (IsLead(static_cast<uint8_t>(c))) continue;
      const char b = static_cast<char>(c);
      table[c] = one(&b, 1);
    }
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(static_cast<uint8_t>(lead))) continue;
      for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
        const char b[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        table[256 + (((lead << 8) | trail) & 0x7FFF)] = one(b, 2);
      }
    }
    iconv_close(cd);
  });
  return table;
}

}  // namespace

uint32_t CodeToUnicode(uint32_t code) {
  const std::vector<uint32_t>& t = CodeTable();
  if (t.empty()) return 0;
  if (code < 0x100) return t[code];
  if (code < 0x8000 || code > 0xFFFF) return 0;
  // 0x8260 reads index 256 + 0x0260 = 864, which holds U+FF21.
  return t[256 + (code & 0x7FFF)];
}

bool FromUtf8(std::string_view utf8, std::string* out) {
  if (IsAscii(utf8)) {
    out->assign(utf8);
    return true;
  }
  return Convert(FromUtf8Cd(), utf8, out, [](std::string_view, std::string*) { return size_t{0}; });
}

std::string FromUtf8Lossy(std::string_view utf8) {
  std::string out;
  if (IsAscii(utf8)) return std::string(utf8);
  Convert(FromUtf8Cd(), utf8, &out, [](std::string_view rest, std::string* o) {
    o->push_back('?');
    // Skip one whole UTF-8 sequence (or one stray byte).
    uint8_t b = static_cast<uint8_t>(rest[0]);
    // F0 9F 98 80 is skipped whole for one '?'; in F0 9F 41 the loop stops after two bytes and the
    // 41 is converted.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    size_t k = 1;
    while (k < n && k < rest.size() && (static_cast<uint8_t>(rest[k]) & 0xC0) == 0x80) ++k;
    return k;
  });
  return out;
}

const char* KeepFromUtf8(const char* utf8) {
  const std::string sjis = FromUtf8Lossy(utf8 ? utf8 : "");
  // A new copy per call, so the caller has to hold the pointer; SJIS does so in a static.
  char* kept = new char[sjis.size() + 1];  // kept for the process, on purpose
  std::memcpy(kept, sjis.c_str(), sjis.size() + 1);
  return kept;
}

}  // namespace plat::sjis
