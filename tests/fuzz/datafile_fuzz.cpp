// The data-file reader (pre-pass, tokens, words, string pool) on arbitrary text: the pool must
// be whole records, and a handle can always be made of the result.
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/engine/toolbox.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words;
  std::vector<uint8_t> pool;
  AdvDataFileBuild(data, size, &words, &pool);
  // The pool is a run of whole records of at most 511 bytes (numbers may have the high bit set
  // too, so the words themselves say nothing about it).
  for (size_t at = 0; at < pool.size();) {
    if (at + 2 > pool.size()) __builtin_trap();
    size_t len = size_t(pool[at] | pool[at + 1] << 8);
    if (len > 511 || at + 2 + len > pool.size()) __builtin_trap();
    at += 2 + len;
  }
  int32_t h = AdvDataFileOpenMemory(data, size);
  if (h == 0) __builtin_trap();
  AdvDataFileCloseAll();
  return 0;
}

KivFuzzSeedList KivFuzzSeeds() {
  auto seed = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {seed("1, 2 ,3\r\n\r\n// note\r\n\"a b\",-4"), seed("\"a,b\""), seed("5 // five\n6"), seed("\"\""),
          seed("\"" + std::string(600, 'q') + "\",7"), seed("1,\x82,\"\x82\"\r\n//\r"), seed("\"unterminated")};
}
