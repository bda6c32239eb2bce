// String-variable commands of group 0x12: the wsprint formatter, copies and appends, tag
// stripping, cutting by characters, substrings, searches and byte access, and the rotating
// allocation of the sixteen variables.
//
// Every write into a variable is bounded by its 2,046 bytes of text and terminated; a longer
// result is cut there (logged once per process).
#include <algorithm>
#include <cstring>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/util.h"

namespace {

// One byte less than the variable holds, so index kVarText is the last byte and stays reserved for
// the terminator.
constexpr size_t kVarText = ADV_STRING_VARIABLE_BYTES - 1;  // 2,046
// Both limits are tested before an append and again after the loop, because a single step can add
// many bytes and overshoot.
constexpr size_t kWsprintMax = 4095;
constexpr size_t kWsprintfOneMax = 1023;

// ADV_ARG_NONE is ruled out by value, so an omitted argument does not count as a variable even if
// its bits include the flag.
inline bool IsVar(int32_t v) { return (uint32_t(v) & ADV_ARG_STRING_VARIABLE) && uint32_t(v) != ADV_ARG_NONE; }
// Drops the top four bits, the flag among them. What remains can still be far above 15, so a
// caller that indexes with it must check the range first, as DestVar does.
inline uint32_t VarNo(int32_t v) { return uint32_t(v) & 0x0FFFFFFFu; }

// The variable named by a destination argument, or null after the type message (a string
// variable number outside 0-15 is logged by the variable lookup and refused too).
char* DestVar(AdvScript* s, int32_t arg, const char* cmd) {
  if (!IsVar(arg)) {
    AdvLogNotString(s, cmd);
    return nullptr;
  }
  if (VarNo(arg) >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "%s : string variable out of range %d", cmd, int32_t(VarNo(arg)));
    return nullptr;
  }
  return AdvGetVarString(s, VarNo(arg));
}

// The bound keeps the scan inside the variable even when its bytes hold no terminator.
inline size_t VarLen(const char* v) { return strnlen(v, kVarText); }

// Folds the ASCII letters only and does not depend on the C locale.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string LowerText(const char* t) {
  std::string r(t);
  for (char& c : r) c = Lower(c);
  return r;
}

// strncpy rules into a variable of 2,046 bytes: n bytes written (source, then zeros), no
// terminator added when the source is n bytes or longer.
void StrNCopy(char* dst, const char* src, int64_t n) {
  // Takes any n: below zero it becomes 0 and above the text size it is cut. With "abcdef" in the
  // variable, n = 3 and source "xy", the bytes become x, y, 0, d, e, f, which reads as "xy"; with
  // source "xyz" the result reads "xyzdef".
  if (n < 0) n = 0;
  if (n > int64_t(kVarText)) n = kVarText;
  size_t len = strnlen(src, size_t(n));
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, size_t(n) - len);
  // The last byte is cleared whatever n was, so the variable ends somewhere even after a
  // full-length copy.
  dst[kVarText] = 0;
}

void Append(AdvScript* s, uint32_t var, const char* add) {
  char* dst = AdvGetVarString(s, var);
  // The joined text is built in a string of its own and stored afterwards, so add may even point
  // into the variable being extended.
  std::string r(dst, VarLen(dst));
  r += add;
  AdvStoreString(s, var, r);
}

}  // namespace

// ---- the formatter -------------------------------------------------------------------------------

std::string AdvWsprintfOne(std::string_view conv, int32_t value) {
  // Copies plain characters and takes each '%' apart into flags, width, precision, size and type,
  // then rebuilds a format that snprintf understands. "%05d" with 42 sets the zero flag and width
  // 5 and gives "00042".
  std::string out;
  size_t k = 0;
  bool used = false;
  while (k < conv.size() && out.size() < kWsprintfOneMax) {
    char c = conv[k];
    if (c != '%') {
      out += c;
      k++;
      continue;
    }
    k++;
    bool left = false, alt = false, zero = false;
    // A '0' met here is a flag; digits after the first 1 to 9 belong to the width, so the flags
    // must be read before it.
    for (; k < conv.size(); k++) {
      if (conv[k] == '-') left = true;
      else if (conv[k] == '#') alt = true;
      else if (conv[k] == '0') zero = true;
      else break;
    }
    // A precision of -1 means none was given, which differs from 0. The cap of 100000 inside the
    // digit loops keeps a long run of digits from overflowing the sum.
    long width = 0, prec = -1;
    while (k < conv.size() && conv[k] >= '0' && conv[k] <= '9') width = std::min(width * 10 + (conv[k++] - '0'), 100000L);
    if (k < conv.size() && conv[k] == '.') {
      k++;
      // A dot without digits after it counts as precision 0.
      prec = 0;
      while (k < conv.size() && conv[k] >= '0' && conv[k] <= '9') prec = std::min(prec * 10 + (conv[k++] - '0'), 100000L);
    }
    bool half = false;
    // 'l' is accepted and changes nothing, since the value has 32 bits anyway; 'h' keeps only the
    // low 16.
    if (k < conv.size() && (conv[k] == 'l' || conv[k] == 'h')) half = conv[k++] == 'h';
    if (k >= conv.size()) break;
    char type = conv[k++];
    // With both numbers held to 1,023, the longest output (precision digits plus a sign or 0x)
    // fits in buf.
    width = std::min<long>(width, kWsprintfOneMax);
    prec = std::min<long>(prec, kWsprintfOneMax);
    int32_t v = used ? 0 : value;  // one value per call: a second conversion reads nothing
    char buf[2 * kWsprintfOneMax + 64];
    std::string f = "%";
    if (left) f += '-';
    // '-' wins over '0': a left-aligned field is padded with spaces.
    if (zero && !left) f += '0';
    switch (type) {
      case 'd': case 'D': case 'i': {
        used = true;
        // Goes through a signed 16-bit type, so 65535 under "%hd" prints -1.
        long long x = half ? int16_t(v) : v;
        f += prec >= 0 ? "*.*lld" : "*lld";
        if (prec >= 0) snprintf(buf, sizeof buf, f.c_str(), int(width), int(prec), x);
        else snprintf(buf, sizeof buf, f.c_str(), int(width), x);
        out += buf;
        break;
      }
      case 'u': case 'x': case 'X': {
        used = true;
        // Passing through uint32_t stops a negative value from being sign-extended to 64 bits: -1
        // under "%x" prints ffffffff, and under "%hx" ffff.
        unsigned long long x = half ? uint16_t(v) : uint32_t(v);
        if (alt && type != 'u') f += '#';
        f += prec >= 0 ? "*.*ll" : "*ll";
        f += type;
        if (prec >= 0) snprintf(buf, sizeof buf, f.c_str(), int(width), int(prec), x);
        else snprintf(buf, sizeof buf, f.c_str(), int(width), x);
        out += buf;
        break;
      }
      case 'c': {
        used = true;
        // The character takes one place of the width, so "%3c" gets two pad characters. It is
        // appended by hand, which lets a value of 0 add its byte where a C string would end.
        std::string pad(size_t(width > 1 ? width - 1 : 0), zero && !left ? '0' : ' ');
        char ch = char(uint8_t(v));
        out += left ? std::string(1, ch) + pad : pad + std::string(1, ch);
        break;
      }
      default:  // not a conversion of the grammar: the character itself
        out += type;
        break;
    }
  }
  if (out.size() > kWsprintfOneMax) out.resize(kWsprintfOneMax);
  return out;
}

// Handles the text, name and escape codes itself and passes each numeric piece to AdvWsprintfOne.
// With values {v, 7}, "%s: %03d" gives the text of v followed by ": 007". The escapes %%, %' and
// %n take no value.
std::string AdvWsprintFormat(const char* format, const AdvFormatSource& src) {
  std::string out;
  int next = 0;
  // Reading past the last value yields 0, so a format with too many conversions still completes.
  auto value = [&]() -> int32_t { return next < src.count ? src.values[next++] : (next++, 0); };
  const char* p = format;
  while (*p && out.size() < kWsprintMax) {
    // Copying byte by byte cannot mistake half a character for a code: the second byte of a
    // Shift-JIS pair is 0x40 or higher and '%' is 0x25.
    if (*p != '%') {
      out += *p++;
      continue;
    }
    char code = p[1];
    if (code == 0) {  // a lone '%' at the end stays as it is
      out += '%';
      break;
    }
    // The continue statements go on with the outer loop; only the default case leaves the switch
    // and reaches the numeric part below.
    switch (code) {
      case '%': out += '%'; p += 2; continue;
      case '\'': out += '"'; p += 2; continue;
      case 'n': out += "\r\n"; p += 2; continue;
      case 's': case 'S': case 't': case 'T': {
        // The value is taken even when no callback is set, so the conversions after it keep their
        // own values.
        int32_t v = value();
        if (src.text) out += src.text(src.user, v);
        p += 2;
        continue;
      }
      case 'f': case 'F': {
        int32_t v = value();
        if (src.name) out += src.name(src.user, v);
        p += 2;
        continue;
      }
      default: break;
    }
    // A numeric conversion: through the first of d D x X c, two-byte characters whole.
    const char* q = p + 1;
    // The second byte of a two-byte character may equal one of these letters, so pairs are stepped
    // over whole. *q is tested first because strchr also finds the terminator.
    while (*q && !std::strchr("dDxXc", *q)) {
      if (uint8_t(*q) >= 0x80 && q[1]) q++;
      q++;
    }
    if (!*q) {  // no type before the end: the rest is copied as it stands
      out.append(p, size_t(q - p));
      break;
    }
    // One value is spent per piece, however many '%' it holds. The 'u' does not end a piece, so
    // "%5u items, %d" goes over as a whole, and with 7 it gives "    7 items, 0".
    out += AdvWsprintfOne(std::string_view(p, size_t(q - p + 1)), value());
    p = q + 1;
  }
  if (out.size() > kWsprintMax) out.resize(kWsprintMax);
  return out;
}

// ---- character counting ----------------------------------------------------------------------------

int32_t AdvStrCutCount(const char* t, int32_t cutAfter, size_t* cutAt) {
  // Walks the text in units that each count as one character: a two-byte character, "%%", '%' with
  // up to six digits, a CR LF pair, or a single byte. "A%12B\r\n" counts 4; with cutAfter 2, cutAt
  // becomes 4, the offset of 'B'.
  int32_t count = 0;
  size_t k = 0;
  while (t[k]) {
    // Tested at the start of a unit, so cutAt is left untouched when the text has no more than
    // cutAfter units.
    if (cutAfter > 0 && count == cutAfter && cutAt) *cutAt = k;
    uint8_t c = uint8_t(t[k]);
    if (c >= 0x80) {
      k += t[k + 1] ? 2 : 1;  // never over the terminator
    } else if (c == '%' && t[k + 1] == '%') {
      k += 2;
    } else if (c == '%' && t[k + 1] >= '0' && t[k + 1] <= '9') {
      k++;
      // A seventh digit is no longer part of the code and counts as a character of its own.
      for (int d = 0; d < 6 && t[k] >= '0' && t[k] <= '9'; d++) k++;
    } else if (c == '\r' && t[k + 1] == '\n') {
      k += 2;
    } else {
      k++;
    }
    count++;
  }
  return count;
}

// ---- commands ---------------------------------------------------------------------------------------

namespace {

// Callback for %s and %t; user is the script. It returns a string of its own because the decoder
// object ends with this call.
std::string TextOf(void* user, int32_t v) {
  AdvArgText t;
  return t.Decode(static_cast<AdvScript*>(user), uint32_t(v));
}
std::string NameOf(void* user, int32_t v) {
  AdvArgName n;
  return n.Decode(static_cast<AdvScript*>(user), uint32_t(v));
}

}  // namespace

int AdvCmd_wsprint(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t dest = args[0];
  int32_t fmt = args[1];
  int32_t values[8];
  for (int k = 0; k < 8; k++) values[k] = args[2 + k];
  AdvArgText f;
  const char* format = f.Decode(s, uint32_t(fmt));
  // All eight slots are handed over whether or not the script filled them; a ninth conversion
  // prints 0.
  std::string out = AdvWsprintFormat(format, AdvFormatSource{values, 8, TextOf, NameOf, s});
  if (!IsVar(dest)) {
    AdvLogNotString(s, "wsprint");
    return 1;
  }
  AdvStoreString(s, VarNo(dest), out);
  return 1;
}

// Overwrites bytes in place from the first match and moves nothing: replacing "cat" by "do" in "a
// cat b" gives "a dot b".
int AdvCmd_strreplace(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t var = args[0], search = args[1], repl = args[2];
  char* v = DestVar(s, var, "strreplace");
  if (!v) return 1;
  AdvArgName a, b;
  const char* what = a.Decode(s, uint32_t(search));
  const char* with = b.Decode(s, uint32_t(repl));
  const char* hit = std::strstr(v, what);  // an empty search text matches at the start
  if (!hit) return 1;
  size_t at = size_t(hit - v), n = std::strlen(with);
  if (at + n > kVarText) n = kVarText - at;  // the replacement stays inside the variable
  std::memcpy(v + at, with, n);
  return 1;
}

// strcpy and strcpyf (dest, src, n: -1 the whole source), strcat and strcatf (dest, src); the
// source is decoded as a text (AdvArgText) or as a name (AdvArgName).
namespace {

// Source selects the decoder. The object must live until the copy is done, since the decoded text
// may lie in its buffer.
template <class Source>
int CopyInto(AdvContext* ctx, const AdvArgs& args, const char* name) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t dest = args[0], src = args[1], n = args[2];
  char* v = DestVar(s, dest, name);
  if (!v) return 1;
  Source a;
  const char* from = a.Decode(s, uint32_t(src));
  StrNCopy(v, from, n == -1 ? int64_t(std::strlen(from)) : n);
  return 1;
}

template <class Source>
int AppendTo(AdvContext* ctx, const AdvArgs& args, const char* name) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t dest = args[0], src = args[1];
  // Called for its checks and messages only; Append looks the variable up again.
  if (!DestVar(s, dest, name)) return 1;
  Source a;
  Append(s, VarNo(dest), a.Decode(s, uint32_t(src)));
  return 1;
}

}  // namespace

int AdvCmd_strcpyf(AdvContext* ctx, const AdvArgs& args) { return CopyInto<AdvArgName>(ctx, args, "strcpyf"); }

int AdvCmd_strcatf(AdvContext* ctx, const AdvArgs& args) { return AppendTo<AdvArgName>(ctx, args, "strcatf"); }

int AdvCmd_strlenf(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgName a;
  const char* t = a.Decode(s, uint32_t(args[0]));
  int32_t n = int32_t(std::strlen(t));
  ADV_TRACE(s, "[%d]strlenf %s", n, t);
  AdvSetResult(s, n);
  return 1;
}

// With len 0 the result is the byte at pos; otherwise it is the decimal number in the stretch, or
// 0 if a non-digit is among its characters. For "bg012", pos 2 and len 3 give 12.
int AdvCmd_strgetcf(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t src = args[0], pos = args[1], len = args[2];
  AdvArgName a;
  const char* t = a.Decode(s, uint32_t(src));
  int32_t r = 0;
  // The stretch must lie inside the 32-byte name.
  if (pos < 0 || len < 0 || int64_t(pos) + (len == 0 ? 1 : len) > 32) {
    AdvLogError(s, "strgetcf : position out of range %d, %d", pos, len);
  } else if (len == 0) {
    // The byte is signed, so 0x82 comes back as -126.
    r = int8_t(t[pos]);
  } else {
    bool digits = true;
    // Once digits is false the && chain reads no further characters, so the scan stops at a
    // terminator too.
    for (int32_t k = 0; k < len; k++) digits = digits && t[pos + k] >= '0' && t[pos + k] <= '9';
    // The sum is built in unsigned arithmetic, where too many digits wrap around instead of
    // overflowing a signed number.
    if (digits)
      for (int32_t k = 0; k < len; k++) r = int32_t(uint32_t(r) * 10u + uint32_t(t[pos + k] - '0'));
  }
  ADV_TRACE(s, "[%d]strgetcf %s, %d, %d", r, t, pos, len);
  AdvSetResult(s, r);
  return 1;
}

int AdvCmd_strcontains(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a1 = args[0], a2 = args[1];
  AdvArgName a, b;
  std::string x = LowerText(a.Decode(s, uint32_t(a1))), y = LowerText(b.Decode(s, uint32_t(a2)));
  // An empty search text is found in every text and gives 1.
  AdvSetResult(s, x.find(y) != std::string::npos ? 1 : 0);
  return 1;
}

int AdvCmd_string_alloc(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  args[0];
  int32_t k = s->strings.active & 15;  // the number may come from a save file
  std::memset(s->strings.text[k], 0, ADV_STRING_VARIABLE_BYTES);
  // Hands out the current number and then steps on, 15 being followed by 0. If nothing else moves
  // the number, a text lasts until the sixteenth allocation after its own clears it.
  s->strings.active = (k + 1) % 16;
  ADV_TRACE(s, "string %d", k);
  // The result carries the variable flag, so scripts can pass it straight on as a destination
  // argument.
  AdvSetResult(s, int32_t(ADV_ARG_STRING_VARIABLE | uint32_t(k)));
  return 1;
}

// Moves first and leaves the active number on the variable it returns, whereas string_alloc
// returns the current one and moves on. With n = 0 nothing moves and the text is kept.
int AdvCmd_active_string_add(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t n = args[0];
  int32_t prev = s->strings.active & 15;
  int32_t k = prev;
  if (n != 0) {
    // n % 16 lies between -15 and 15, so adding 16 keeps the sum positive: from 2 with n = -5 it
    // is 13.
    k = int32_t((int64_t(prev) + n % 16 + 16) % 16);
    s->strings.active = k;
    std::memset(s->strings.text[k], 0, ADV_STRING_VARIABLE_BYTES);
  }
  ADV_TRACE(s, "string %d : prevno=%d => actno=%d", n, n == 0 ? 0 : prev, k);
  AdvSetResult(s, int32_t(ADV_ARG_STRING_VARIABLE | uint32_t(k)));
  return 1;
}

int AdvCmd_get_active_string_add_no(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t k = s->strings.active & 15;
  ADV_TRACE(s, "get_active_string_add_no => %d", k);
  AdvSetResult(s, k);
  return 1;
}

int AdvCmd_strslim(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t var = args[0];
  char* v = DestVar(s, var, "strslim");
  if (!v) {
    AdvSetResult(s, 0);
    return 1;
  }
  // Works on a copy, so storing the result does not overwrite the text it is made from.
  std::string before(v, VarLen(v)), after = AdvStripTags(before);
  ADV_TRACE(s, "strslim [%s][%s]", before.c_str(), after.c_str());
  AdvStoreString(s, VarNo(var), after);
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_strcut(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t var = args[0], n = args[1];
  char* v = DestVar(s, var, "strcut");
  if (!v) {
    AdvSetResult(s, 0);
    return 1;
  }
  ADV_TRACE(s, "strcut [%s][%d]", v, n);
  size_t cut = SIZE_MAX;
  // The result is the length before the cut, in the units of AdvStrCutCount: "ABCDE" with n = 2
  // becomes "AB" and returns 5. An n of 0 or less only counts.
  int32_t count = AdvStrCutCount(v, n, &cut);
  if (n > 0 && n < count && cut != SIZE_MAX) v[cut] = 0;
  AdvSetResult(s, count);
  return 1;
}

int AdvCmd_strcpy(AdvContext* ctx, const AdvArgs& args) { return CopyInto<AdvArgText>(ctx, args, "strcpy"); }

int AdvCmd_strcat(AdvContext* ctx, const AdvArgs& args) { return AppendTo<AdvArgText>(ctx, args, "strcat"); }

int AdvCmd_is_string(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, (uint32_t(args[0]) & ADV_ARG_STRING_VARIABLE) ? 1 : 0);
  return 1;
}

int AdvCmd_get_char(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t var = args[0], pos = args[1];
  args[2];  // the flag changes nothing
  char* v = DestVar(s, var, "get_char");
  if (!v) return 1;
  int32_t len = int32_t(VarLen(v));
  // A pos equal to the length is allowed and reads the terminator, giving 0. A refused call sets
  // no result.
  if (pos < 0 || pos > len) {
    AdvLogError(s, SJIS("get_char : 文字の位置指定がオーバーしています。[%d/%d]"), pos, len);
    return 1;
  }
  AdvSetResult(s, int8_t(v[pos]));
  return 1;
}

int AdvCmd_strlen(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText t;
  const char* text = t.Decode(s, uint32_t(args[0]));
  // Counts bytes, so a two-byte character adds 2; strcut counts it as 1.
  int32_t n = int32_t(std::strlen(text));
  ADV_TRACE(s, "[%d]strlen %s", n, text);
  AdvSetResult(s, n);
  return 1;
}

int AdvCmd_strcmpi(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a1 = args[0], a2 = args[1];
  AdvArgText a, b;
  // Tells only equal (0) from different (1); unlike C's function it gives no order.
  AdvSetResult(s, LowerText(a.Decode(s, uint32_t(a1))) == LowerText(b.Decode(s, uint32_t(a2))) ? 0 : 1);
  return 1;
}

int AdvCmd_substr(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t dest = args[0], src = args[1], start = args[2], len = args[3];
  if (!DestVar(s, dest, "substr")) return 1;
  AdvArgText t;
  const char* from = t.Decode(s, uint32_t(src), 2048 + 4);
  int64_t n = int64_t(std::strlen(from));
  // Start and length are kept inside the source.
  int64_t a = start < 0 ? 0 : std::min<int64_t>(start, n);
  // Out-of-range requests are logged below but still stored after trimming. With 5 bytes of text,
  // start 3 and len 4 give the last 2 bytes; start -2 and len 3 give the first 3. A len of -1
  // means up to the end, other negative values an empty text.
  int64_t b = len == -1 ? n : len < 0 ? a : std::min<int64_t>(a + len, n);
  if (start < 0 || start > n || (len != -1 && (len < 0 || int64_t(start) + len > n)))
    AdvLogError(s, "substr : range outside the text [%d, %d / %d]", start, len, int32_t(n));
  AdvStoreString(s, VarNo(dest), from + a, size_t(b - a));
  return 1;
}

int AdvCmd_get_str_char(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t src = args[0], pos = args[1];
  if (pos < 0 || pos > 2047) {
    AdvLogError(s, "get_str_char : string position error");
    AdvSetResult(s, -1);
    return 0;
  }
  AdvArgText t;
  t.Decode(s, uint32_t(src));
  AdvSetResult(s, int8_t(t.buffer[4 + pos]));
  return 1;
}

int AdvCmd_cat_str_char(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t var = args[0], ch = args[1];
  char* v = DestVar(s, var, "cat_str_char");
  if (!v) {
    AdvSetResult(s, -1);
    return 1;
  }
  // Only the low byte of ch is used, so a two-byte character takes two calls; 0 makes an empty
  // string and adds nothing.
  char c[2] = {char(uint8_t(ch)), 0};
  Append(s, VarNo(var), c);
  AdvSetResult(s, 0);
  return 1;
}

int AdvCmd_str_indexof(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t src = args[0], search = args[1], index = args[2], len = args[3];
  std::string source;
  if (IsVar(src)) {
    if (VarNo(src) >= ADV_STRING_VARIABLES) {
      AdvLogError(s, "error str_indexof(), stringno=%d overflow", int32_t(VarNo(src)));
      AdvSetResult(s, -1);
      return 0;
    }
    char* v = AdvGetVarString(s, VarNo(src));
    source.assign(v, VarLen(v));
  } else {
    AdvArgText t;
    source = t.Decode(s, uint32_t(src));
  }
  AdvArgText st;
  std::string what = st.Decode(s, uint32_t(search), 32);  // at most 27 bytes of text
  // Set before the checks, so each error return below leaves -1 as the result.
  AdvSetResult(s, -1);
  if (index < 0) {
    AdvLogError(s, "error str_indexof(), index < 0");
    return 0;
  }
  int64_t n = int64_t(source.size());
  // An index past the end makes the open stretch negative: 5 bytes and index 7 give -2, which ends
  // in the "length < 0" message.
  int64_t stretch = len == -1 ? n - index : len;
  if (stretch < 0) {
    AdvLogError(s, "error str_indexof(), length < 0");
    return 0;
  }
  if (index + stretch > n) {
    AdvLogError(s, "error str_indexof(), index over");
    return 0;
  }
  std::string part = source.substr(size_t(index), size_t(stretch));
  size_t at = part.find(what);
  // The position counts from the start of the source, not from index: "bc" in "abcabc" from index
  // 2 is found at 2 of "cabc" and returns 4. A match must lie wholly inside the stretch.
  AdvSetResult(s, at == std::string::npos ? -1 : int32_t(index + int64_t(at)));
  return 1;
}
