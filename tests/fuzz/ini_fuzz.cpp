// The INI document over arbitrary text: reads never fail, and after setting a
// key the same key reads back the value; after deleting it, it is gone.
#include <cstdlib>
#include <string>

#include "platform/ini.h"
#include "support/fuzz.h"

// Takes the first byte as an operation code and parses the rest as INI text, reading every listed
// key before changing anything. The code's low six bits pick a section, a key and a value, and its
// top two choose between deleting the key, deleting the section and setting the value. A lookup
// must then agree with the change, or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t op = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  plat::ini::Document doc(text);
  std::string v;
  for (const std::string& s : doc.Sections()) {
    for (const std::string& k : doc.Keys(s)) doc.Get(s, k, &v);
  }
  static const char* sections[] = {"Sec", "sec", "\x95\x5C", "A b"};
  static const char* keys[] = {"Key", "KEY", "\x82\x61", "x y"};
  static const char* values[] = {"value", "", "\"q\"", "a=b;c"};
  const char* section = sections[op & 3];
  const char* key = keys[(op >> 2) & 3];
  std::string_view value = values[(op >> 4) & 3];
  // Bit 6 is tested first, so a code with both top bits set deletes the key, not the section.
  if (op & 0x40) {
    doc.Set(section, key, nullptr);
    if (doc.Get(section, key, &v)) std::abort();
  } else if (op & 0x80) {
    doc.DeleteSection(section);
    if (doc.Get(section, key, &v)) std::abort();
  } else {
    doc.Set(section, key, &value);
    std::string expect(value);
    // A read drops one pair of enclosing double quotes, so the value "q" set with its quotes must
    // come back as q.
    if (expect.size() >= 2 && expect.front() == '"' && expect.back() == '"') expect = expect.substr(1, expect.size() - 2);
    if (!doc.Get(section, key, &v) || v != expect) std::abort();
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  auto seed = [](uint8_t op, const std::string& text) {
    std::vector<uint8_t> s(1, op);
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  return {seed(0x00, "[Sec]\r\nKey=1\r\n"),
          seed(0x41, "; c\n[sec]\nkey = 2\n[Other]\nx=y"),
          seed(0x86, "[\x95\x5C]\r\n\x82\x61=z\r\n[Sec]\rKEY\r"),
          seed(0x13, "top=1\r\n[A b]\r\n  x y = 'v' \r\n\r\n")};
}
