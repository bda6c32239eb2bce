// Private-profile (INI) files: reading and writing keys with the platform's semantics.
//
// Files are Shift-JIS text: "[section]" lines, "key=value" lines, comment lines
// beginning with ';'. Sections and keys are matched without regard to ASCII
// case (two-byte characters compare exactly); values are raw bytes. Blanks and
// tabs around section names, keys and values are trimmed; a value enclosed in a
// matching pair of double or single quotes is read without them. The first
// occurrence of a section, and of a key inside it, counts. Lines may end in
// CR LF, LF or CR.
//
// Reading never fails: a missing file, section or key gives the default. Writing
// creates the file, the section (appended at the end) and the key (appended
// after the section's last entry) as needed, replaces an existing value in
// place, keeps every other line byte for byte, and replaces the file atomically.
//
// Paths are system paths (see fs.h). Files larger than kMaxFileSize are
// treated as missing (read) or refused (write) and logged.
// Thread-safe; concurrent writers of the same file are not serialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ini {

constexpr size_t kMaxFileSize = 16u << 20;

// An INI text held in memory (the parser and writer behind the file functions).
class Document {
 public:
  Document() = default;
  explicit Document(std::string_view text) { Parse(text); }
  void Parse(std::string_view text);
  const std::string& Text() const { return text_; }

  // The value of the key (without enclosing quotes) into *value; false when the
  // section or key is absent. A key line without '=' has an empty value.
  bool Get(std::string_view section, std::string_view key, std::string* value) const;
  // Sets (value != nullptr) or deletes (value == nullptr) a key.
  void Set(std::string_view section, std::string_view key, const std::string_view* value);
  // Deletes a section with all its lines.
  void DeleteSection(std::string_view section);
  // Section names in file order (first occurrences only).
  std::vector<std::string> Sections() const;
  // Key names of a section in file order.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line {
    size_t begin, end;  // line text without its line break
    size_t next;        // start of the next line
  };
  std::vector<Line> Lines() const;
  // Index range [first, last) of the lines of a section's body; false when absent.
  bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* header,
                   size_t* first, size_t* last) const;
  std::string text_;
};

// GetPrivateProfileString: copies the value (or the default, less its trailing
// blanks, when the key is absent) into out, cut at a character boundary to fit
// size - 1 bytes, always terminated when size > 0. Returns the bytes copied.
size_t GetString(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view def, char* out, size_t size);
// The same, as a string.
std::string GetString(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view def);
// GetPrivateProfileInt: the key's value read as an integer (blanks, optional
// sign, decimal digits or 0x hexadecimal; reading stops at the first other
// character; a value without digits is 0). The default when the key is absent
// or its value is empty.
int32_t GetInt(std::string_view path, std::string_view section, std::string_view key, int32_t def);

// WritePrivateProfileString: value != nullptr sets the key; value == nullptr
// deletes the key; key == nullptr deletes the section. Returns false when the
// file cannot be read or written (the old file is then unchanged).
bool WriteString(std::string_view path, const char* section, const char* key, const char* value);

// Section names / keys of a section in a file (empty when missing).
std::vector<std::string> SectionNames(std::string_view path);
std::vector<std::string> KeyNames(std::string_view path, std::string_view section);

}  // namespace plat::ini
