/*
 * Reads and edits INI text without building a tree: the text is a Document's only state, and its
 * queries and edits split it again into line offsets and parse lines as they go. Edits splice the
 * text at those offsets, so offsets and views taken before an edit do not describe the text after
 * it. The file functions load a fresh Document per call and cache nothing; a write loads, edits,
 * compares and then replaces the whole file.
 */
#include "platform/ini.h"

#include <cstring>

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace plat::ini {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Trims blanks at both ends. Trail bytes of two-byte characters are >= 0x40,
// so a blank byte is always a character of its own.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// First occurrence of byte c at a character boundary, or npos.
size_t FindChar(std::string_view s, char c) {
  // Steps by whole characters because a Shift-JIS trail byte can equal an ASCII one: 0x5D is ']'
  // alone but may also be the second half of a two-byte character.
  for (size_t i = 0; i < s.size(); i += sjis::CharLen(s, i))
    if (s[i] == c) return i;
  return std::string_view::npos;
}

enum class Kind { Blank, Comment, Section, Entry };

// The views point into the text given to ParseLine and are valid only while that text is
// unchanged.
struct Parsed {
  Kind kind;
  std::string_view name;   // section name or key
  std::string_view value;  // entry value (trimmed, quotes kept)
};

Parsed ParseLine(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty()) return {Kind::Blank, {}, {}};
  if (t[0] == ';') return {Kind::Comment, {}, {}};
  if (t[0] == '[') {
    std::string_view body = t.substr(1);
    // Without a ']' close is npos and substr takes the rest, so "[abc" names the section abc. Text
    // after the bracket is ignored.
    size_t close = FindChar(body, ']');
    return {Kind::Section, Trim(body.substr(0, close)), {}};
  }
  // Only the first '=' splits: "a=b=c" gives key a and value b=c.
  size_t eq = FindChar(t, '=');
  if (eq == std::string_view::npos) return {Kind::Entry, t, {}};
  return {Kind::Entry, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string_view Unquote(std::string_view v) {
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes survive
  // because trimming came first.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Cuts a text at its first line break (a value or name never spans lines).
std::string_view OneLine(std::string_view s) {
  size_t n = s.find_first_of("\r\n");
  return n == std::string_view::npos ? s : s.substr(0, n);
}

// A false return leaves an empty document. *readError separates a file that is there but could not
// be loaded from one that does not exist; WriteString depends on it, since saving over an unread
// file would lose its contents.
bool LoadDocument(std::string_view path, Document* doc, bool* readError) {
  *readError = false;
  std::vector<uint8_t> bytes;
  if (!fs::ReadFile(path, &bytes, kMaxFileSize)) {
    if (errno == EFBIG) {
      PLAT_ERROR("INI file too large: %.*s", static_cast<int>(path.size()), path.data());
      *readError = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      *readError = fs::FileExists(path) || fs::FolderExists(path);
    }
    doc->Parse({});
    return false;
  }
  doc->Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

}  // namespace

void Document::Parse(std::string_view text) { text_.assign(text); }

// Lines cover the text without gaps: each next is the following begin. "a\r\nb" gives {0,1,3} and
// {3,4,4}; next equals end only on a last line without a break, which Set tests for.
std::vector<Document::Line> Document::Lines() const {
  std::vector<Line> lines;
  const size_t n = text_.size();
  size_t i = 0;
  while (i < n) {
    size_t b = i;
    while (i < n && text_[i] != '\r' && text_[i] != '\n') ++i;
    size_t e = i;
    if (i < n && text_[i] == '\r') ++i;
    if (i < n && text_[i] == '\n' && (i == e || text_[i - 1] == '\r')) ++i;
    lines.push_back({b, e, i});
  }
  return lines;
}

bool Document::FindSection(const std::vector<Line>& lines, std::string_view section, size_t* header,
                           size_t* first, size_t* last) const {
  std::string_view text(text_);
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (p.kind != Kind::Section || !sjis::EqualsNoCase(p.name, section)) continue;
    // The body runs up to the next header of any name, even a repeat of this one. Lines ahead of
    // the first header belong to no section.
    size_t j = i + 1;
    while (j < lines.size() &&
           ParseLine(text.substr(lines[j].begin, lines[j].end - lines[j].begin)).kind != Kind::Section)
      ++j;
    *header = i;
    *first = i + 1;
    *last = j;
    return true;
  }
  return false;
}

bool Document::Get(std::string_view section, std::string_view key, std::string* value) const {
  auto lines = Lines();
  size_t h, f, l;
  if (!FindSection(lines, section, &h, &f, &l)) return false;
  std::string_view text(text_);
  for (size_t i = f; i < l; ++i) {
    Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (p.kind == Kind::Entry && sjis::EqualsNoCase(p.name, key)) {
      value->assign(Unquote(p.value));
      return true;
    }
  }
  return false;
}

void Document::Set(std::string_view section, std::string_view key, const std::string_view* value) {
  // A line break inside an argument would add lines to the file, so each is cut first: the value
  // "1\n[x]" is stored as 1.
  section = OneLine(section);
  key = OneLine(key);
  std::string_view v = value ? OneLine(*value) : std::string_view();
  // New lines take the file's own line break (CR LF for a new file).
  std::string nl = "\r\n";
  if (size_t p = text_.find_first_of("\r\n"); p != std::string::npos)
    nl = (text_[p] == '\n') ? "\n" : (p + 1 < text_.size() && text_[p + 1] == '\n') ? "\r\n" : "\r";

  auto lines = Lines();
  size_t h, f, l;
  if (!FindSection(lines, section, &h, &f, &l)) {
    if (!value) return;
    // A last line without a break is closed first, or the new header would be glued to its end.
    if (!text_.empty() && text_.back() != '\n' && text_.back() != '\r') text_ += nl;
    text_ += "[" + std::string(section) + "]" + nl + std::string(key) + "=" + std::string(v) + nl;
    return;
  }
  std::string_view text(text_);
  if (!value) {
    // Delete every line of the key in this section (last first, so offsets hold).
    for (size_t i = l; i-- > f;) {
      Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
      if (p.kind == Kind::Entry && sjis::EqualsNoCase(p.name, key))
        text_.erase(lines[i].begin, lines[i].next - lines[i].begin);
    }
    return;
  }
  for (size_t i = f; i < l; ++i) {
    Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (p.kind == Kind::Entry && sjis::EqualsNoCase(p.name, key)) {
      // The key keeps the file's spelling, but blanks around it and the value's old quotes go:
      // setting name to 2 turns " Name = '1'" into "Name=2". The line break lies outside the
      // replaced range and stays.
      std::string repl = std::string(p.name) + "=" + std::string(v);
      text_.replace(lines[i].begin, lines[i].end - lines[i].begin, repl);
      return;
    }
  }
  // Append after the section's last non-blank line (or after its header).
  size_t after = h;
  // Comments count as content here, so the new key lands below them but above the blank lines
  // before the next section.
  for (size_t i = f; i < l; ++i)
    if (ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).kind != Kind::Blank) after = i;
  std::string add = std::string(key) + "=" + std::string(v) + nl;
  size_t at = lines[after].next;
  if (lines[after].next == lines[after].end) add = nl + add;  // last line had no line break
  text_.insert(at, add);
}

void Document::DeleteSection(std::string_view section) {
  for (;;) {
    // Each erase shifts the offsets, so the lines are split again on every pass. Looping also
    // removes repeats of the section; otherwise the second one would become the first and its keys
    // would appear.
    auto lines = Lines();
    size_t h, f, l;
    if (!FindSection(lines, section, &h, &f, &l)) return;
    size_t b = lines[h].begin;
    size_t e = l < lines.size() ? lines[l].begin : text_.size();
    text_.erase(b, e - b);
  }
}

std::vector<std::string> Document::Sections() const {
  std::vector<std::string> out;
  std::string_view text(text_);
  for (const Line& ln : Lines()) {
    Parsed p = ParseLine(text.substr(ln.begin, ln.end - ln.begin));
    if (p.kind != Kind::Section) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || sjis::EqualsNoCase(s, p.name);
    if (!seen) out.emplace_back(p.name);
  }
  return out;
}

std::vector<std::string> Document::Keys(std::string_view section) const {
  std::vector<std::string> out;
  auto lines = Lines();
  size_t h, f, l;
  if (!FindSection(lines, section, &h, &f, &l)) return out;
  std::string_view text(text_);
  for (size_t i = f; i < l; ++i) {
    Parsed p = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (p.kind == Kind::Entry) out.emplace_back(p.name);
  }
  return out;
}

size_t GetString(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view def, char* out, size_t size) {
  if (!out || size == 0) return 0;
  std::string v = GetString(path, section, key, def);
  // One byte is kept for the terminator. With size 4 and two two-byte characters the limit of 3
  // falls inside the second, so 2 bytes are copied.
  size_t n = sjis::BoundaryAtOrBefore(v, size - 1);
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return n;
}

std::string GetString(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view def) {
  Document doc;
  bool err;
  std::string v;
  if (LoadDocument(path, &doc, &err) && doc.Get(section, key, &v)) return v;
  while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
  return std::string(def);
}

int32_t GetInt(std::string_view path, std::string_view section, std::string_view key, int32_t def) {
  Document doc;
  bool err;
  std::string v;
  // Unlike in GetString, an empty value also gives the default, and so does an empty pair of
  // quotes, which Get has already removed.
  if (!LoadDocument(path, &doc, &err) || !doc.Get(section, key, &v) || v.empty()) return def;
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  // Unsigned arithmetic makes overflow wrap modulo 2^32: 0xFFFFFFFF and 4294967295 both come out
  // as -1, and "-5" as 0 - 5 = 0xFFFFFFFB, which is -5.
  uint32_t r = 0;
  if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
    for (i += 2; i < v.size(); ++i) {
      char c = v[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                               : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      r = r * 16u + static_cast<uint32_t>(d);
    }
  } else {
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) r = r * 10u + static_cast<uint32_t>(v[i] - '0');
  }
  return static_cast<int32_t>(neg ? 0u - r : r);
}

bool WriteString(std::string_view path, const char* section, const char* key, const char* value) {
  if (!section) return false;
  Document doc;
  bool err;
  LoadDocument(path, &doc, &err);
  // A missing file is no error here: the document starts empty and the write creates it.
  if (err) return false;
  std::string before = doc.Text();
  if (!key) {
    doc.DeleteSection(section);
  } else if (value) {
    std::string_view v(value);
    doc.Set(section, key, &v);
  } else {
    doc.Set(section, key, nullptr);
  }
  // Deleting from a missing file ends here too, so no empty file is created.
  if (doc.Text() == before) return true;  // nothing to change (or to delete)
  if (!WriteFileAtomic(path, doc.Text().data(), doc.Text().size())) {
    PLAT_ERROR("INI file cannot be written: %.*s", static_cast<int>(path.size()), path.data());
    return false;
  }
  return true;
}

std::vector<std::string> SectionNames(std::string_view path) {
  Document doc;
  bool err;
  LoadDocument(path, &doc, &err);
  return doc.Sections();
}

std::vector<std::string> KeyNames(std::string_view path, std::string_view section) {
  Document doc;
  bool err;
  LoadDocument(path, &doc, &err);
  return doc.Keys(section);
}

}  // namespace plat::ini
