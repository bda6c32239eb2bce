// Small Shift-JIS aware text routines shared by the engine's readers and commands.
//
// Texts are zero-terminated byte strings. In these routines a byte of 0x80 or more starts a
// two-byte character (so half-width katakana count as lead bytes here); a lead byte is never
// stepped over the terminating zero. All routines are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Copies from `text` into `out` up to (not including) the first single-byte character found in
// `separators`, the end of the text, or once more than `limit` bytes have been copied. A byte
// >= 0x80 is copied together with the byte after it (unless that is the terminator) and is never
// taken for a separator. `out` is always terminated and must hold limit + 3 bytes. Returns the
// bytes copied + 1 (an empty text gives 1).
size_t AdvReadToken(char* out, const char* text, const char* separators, size_t limit);

// Bytes from `p` through the end of its line: up to and including an LF, a CR LF pair or a lone
// CR; at the end of the `remaining` bytes, the bytes up to it. A zero byte ends the text too.
size_t AdvLineLength(const char* p, size_t remaining);

// An optional '-' or '+', then decimal digits. Returns the value (wrapping on overflow) and
// stores the digit count in *digits (0 and value 0 when there are none). digits may be null.
int32_t AdvParseInt(const char* text, int* digits);

// Counts the leading characters that are hex digits or 'x'/'X' (into *count, may be null) and
// returns the value of the hex digits after the last 'x' among them (all of them without one),
// the last digit lowest; only the last eight digits are kept.
uint32_t AdvParseColor(const char* text, int* count);

// Copies field n (from 0) of `text` split at the single-byte `separator` into `out` (outSize
// bytes, cut at a character boundary, always terminated when outSize > 0). Two-byte characters
// are stepped over whole. Returns 0 (out untouched) when the text has fewer than n separators,
// else the field's length + 1.
int AdvStrGetField(char* out, size_t outSize, const char* text, int n, char separator);

// Removes from the first `length` bytes of `text` (stopping at a zero) every byte found in
// `set`, terminates the result when it is shorter than `length`, and returns the bytes kept.
size_t AdvStrRemoveChars(char* text, const char* set, size_t length);

// 0 when nothing exists at the Shift-JIS path, 2 for a folder, 1 for anything else. Names are
// matched without regard to ASCII case.
int AdvPathKind(const char* path);

// The text without its tags: at each '<' everything through the next '>' is dropped (an
// unclosed tag drops the rest). Tag brackets are never trail bytes, so bytes are walked as they
// are.
std::string AdvStripTags(std::string_view text);

