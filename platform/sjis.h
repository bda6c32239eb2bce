// Shift-JIS text: conversion to and from UTF-8, and walking by characters.
//
// Texts inside the system are Shift-JIS as Windows-made game data writes it
// (code page 932, with the NEC and IBM extensions); the operating system sees
// UTF-8. Conversion goes through iconv "CP932" (never "SHIFT_JIS", which maps
// 0x5C to the yen sign and refuses the extensions). A byte in 0x81-0x9F or
// 0xE0-0xFC starts a two-byte character whose second byte may be anything,
// including 0x5C ('\'), so every scan for a separator or a letter must step
// over whole characters. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::sjis {

// True for a lead byte of a two-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length of the character at s[i]: 2 for a lead byte followed by another byte,
// else 1 (a lead byte at the end of the text counts as one byte). 0 when i is
// at or past the end.
inline size_t CharLen(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  return (IsLead(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// True for a path separator ('\' or '/') at a character boundary.
inline bool IsSeparatorByte(char c) { return c == '\\' || c == '/'; }

// Offset of the last separator ('\' or '/') that stands at a character
// boundary, or npos. A trail byte 0x5C is never taken for a separator.
size_t FindLastSeparator(std::string_view s);

// The largest character boundary <= limit (walking from the start), so that
// s.substr(0, result) never splits a two-byte character.
size_t BoundaryAtOrBefore(std::string_view s, size_t limit);

// Upper-cases ASCII a-z; both bytes of a two-byte character stay unchanged.
std::string ToUpperAscii(std::string_view s);
// ASCII case-insensitive equality that respects character boundaries.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Shift-JIS -> UTF-8. Strict: false (out holds the text converted so far) when
// the input holds a byte sequence CP932 does not define or ends inside a
// character. Pure ASCII input is copied without calling iconv.
bool ToUtf8(std::string_view sjis, std::string* out);
// As ToUtf8, but an undefined byte becomes U+FFFD and conversion goes on.
std::string ToUtf8Lossy(std::string_view sjis);

// The Unicode code point of one CP932 code: a single byte (c < 0x100) or a
// two-byte character (lead << 8 | trail). 0 when CP932 does not define it.
// The table behind it is built once, on first use.
uint32_t CodeToUnicode(uint32_t code);

// UTF-8 -> Shift-JIS. Strict: false when a character has no CP932 code or the
// UTF-8 is malformed.
bool FromUtf8(std::string_view utf8, std::string* out);
// As FromUtf8, but a character without a code becomes '?'.
std::string FromUtf8Lossy(std::string_view utf8);

// The Shift-JIS form of a text of the sources, made once and kept for the process (texts may
// still be logged or shown while the process ends). Use it through SJIS("...").
const char* KeepFromUtf8(const char* utf8);
// What SJIS("...") calls: `keep` holds the text's one converted copy. Marked as a format
// argument, so the compiler checks a printf-style call's arguments against the source text.
using KeepFn = const char* (*)(const char*);
[[gnu::format_arg(1)]] inline const char* SourceText(const char* utf8, KeepFn keep) { return keep(utf8); }

}  // namespace plat::sjis

// Texts written in the sources. The sources are UTF-8, and a text that holds anything beyond
// ASCII says where it goes:
// - SJIS("...") for every Shift-JIS channel: the formats and texts of the debug output, the
//   error log and the debug windows, the game program's message boxes and text fields. It is
//   the one conversion of a source text: converted on first use, then the same `const char*`;
//   as a format it is checked like the literal it holds.
//   Script texts passed as arguments ("%s") are Shift-JIS already and stay as they are.
// - UTF8("...") for a text that stays UTF-8: what goes to the system (stderr, the platform's log
//   lines, font family names, the library's own boxes), or a table whose user converts each
//   entry through FromUtf8 where it enters a Shift-JIS channel.
// tests/platform/source_text_test.cpp reads the sources and fails on any other string literal
// that holds a byte above 0x7F (also written as an escape), so an unconverted Japanese text
// cannot reach the debug report unnoticed.
#define SJIS(utf8)                                                             \
  ::plat::sjis::SourceText(utf8, [](const char* source) -> const char* {       \
    static const char* const kept = ::plat::sjis::KeepFromUtf8(source);         \
    return kept;                                                               \
  })
#define UTF8(utf8) utf8
