// The engine's INI reader and the text routines under it, on arbitrary bytes.
#include <cstring>
#include <string>

#include "ostrel/engine/ini_reader.h"
#include "ostrel/engine/util.h"
#include "support/fuzz.h"

// Drives the section finder, the key lookup with its value cleaner, and the token, field, number,
// colour and line-length helpers with one input. No result is checked, so a run fails only through
// a crash or a sanitizer report. The INI lookups take the raw bytes with their length, while most
// of the helpers take a NUL-terminated copy.
KIV_FUZZ_SEEDS() {
  auto bytes = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
  return {bytes("[a]\r\nx=1\r\n[b]\r\nkey= \"hello world\"  \r\n"),
          bytes("[s]\nDATA=1\nA=2\n;k=3\n[initialize]\rPRODUCT_NAME=\x83\x5C\r"),
          bytes("[sect]x\nk\nfoo=\x82\n[s"), bytes("a,bb,c|d\r\n-12x ff8000 0x1F")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  static const char* const kSections[] = {"a", "b", "s", "sect", "initialize", ""};
  static const char* const kKeys[] = {"x", "key", "A", "k", "PRODUCT_NAME", ""};
  for (const char* section : kSections) {
    AdvIniFindSection(section, text, size);
    for (const char* key : kKeys) {
      std::string out;
      if (AdvIniGetValueInText(key, section, text, size, &out)) AdvIniCleanValue(&out);
    }
  }
  // The text routines work on terminated text.
  std::string z(text, size);
  // The 8 spare bytes keep the buffer non-empty for empty input and leave room for a terminator
  // after a token as long as the whole text.
  std::vector<char> out(z.size() + 8);
  AdvReadToken(out.data(), z.c_str(), ",=|", z.size() < 64 ? z.size() : 64);
  for (int n = 0; n < 4; ++n) AdvStrGetField(out.data(), out.size(), z.c_str(), n, ',');
  char small[3];
  AdvStrGetField(small, sizeof small, z.c_str(), 0, '|');
  int digits = 0;
  AdvParseInt(z.c_str(), &digits);
  AdvParseColor(z.c_str(), &digits);
  AdvLineLength(text, size);
  std::string copy = z;
  AdvStrRemoveChars(copy.data(), "\r\n \t", copy.size());
  return 0;
}
