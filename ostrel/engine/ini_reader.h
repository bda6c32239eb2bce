// The engine's own INI reader: byte-wise, case-sensitive, through the platform's file lookup (so
// an INI file may lie loose or inside an archive). Used by start-up (System.ini) and the INI
// commands. Writing INI files is not part of it.
//
// Rules: a section header is "[name]" found as a prefix at any '[' (a line "[sect]x" is the
// header of "sect"); a ';' skips to the next line. A key matches a line when it occurs anywhere in
// the text before that line's '=' (so key "A" matches "DATA=1"); the first such line wins. The
// value is the rest of the line after leading blanks, its line break included; readers of
// strings strip trailing white space and one pair of enclosing double quotes.
//
// Scans never read past the text's length. Thread-safe apart from the file lookup's own rules.
#pragma once

#include <cstddef>
#include <string>

// Size of the key buffer: the text before '=' is cut at kAdvIniKeyLimit bytes.
inline constexpr size_t kAdvIniKeyBuffer = 4096;
inline constexpr size_t kAdvIniKeyLimit = kAdvIniKeyBuffer - 3;

// Offset of the line after the header line of `section` in text[0..length); a value >= length
// means the section was not found.
size_t AdvIniFindSection(const char* section, const char* text, size_t length);

// Looks `key` up in `section` of the text. Returns 1 when the key's line was found: *out then
// holds the value (the rest of the line, line break included), unless the value is empty, in
// which case *out is left unchanged. Returns 0 when the section or key is missing.
int AdvIniGetValueInText(const char* key, const char* section, const char* text, size_t length,
                         std::string* out);

// Opens `path` through the file lookup, reads it whole and looks the key up as above. 0 when the
// file cannot be opened or read, or the section or key is missing.
int AdvIniGetValue(const char* key, const char* section, std::string* out, const char* path);

// Strips trailing white space and one pair of enclosing double quotes (in that order).
void AdvIniCleanValue(std::string* value);

// `def`, replaced by the key's non-empty value, then cleaned (AdvIniCleanValue). Returns the
// result.
std::string AdvIniReadString(const char* section, const char* key, const char* def,
                             const char* path);

// "save folder\name" when that file exists, else "game folder\name" when that exists, else the
// name itself (the file lookup then searches the search paths and archives).
std::string AdvIniResolvePath(const char* name);
