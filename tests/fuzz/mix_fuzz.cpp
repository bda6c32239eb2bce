// Fuzz target: the voice-set (.mix) reader.
#include <cstring>

#include "ostrel/sound/mix_file.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AdvMixSet set;
  AdvMixParse(data, size, &set);
  if (set.records < 1 || set.records > 8) __builtin_trap();
  for (int i = 0; i < 8; ++i) {
    // Every name is terminated within 31 bytes; a slot is tried only for a whole record that
    // lies inside the input.
    if (strnlen(set.names[i], 33) > 31) __builtin_trap();
    if (set.whole[i] && (i >= set.records || size < 32u * (i + 1))) __builtin_trap();
    if (!set.whole[i] && set.names[i][0] != 0) __builtin_trap();
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  auto rec = [](const char* name) {
    std::vector<uint8_t> r(32, 0);
    std::memcpy(r.data(), name, std::strlen(name));
    return r;
  };
  std::vector<uint8_t> two = rec("a01");
  std::vector<uint8_t> b = rec("A02");
  two.insert(two.end(), b.begin(), b.end());
  std::vector<uint8_t> partial = rec("vo_x");
  partial.resize(40, 'z');
  std::vector<uint8_t> nine;
  for (int i = 0; i < 9; ++i) {
    std::vector<uint8_t> r = rec("\x82\x61x");
    nine.insert(nine.end(), r.begin(), r.end());
  }
  return {two, partial, nine, std::vector<uint8_t>(32, 'a'), {}};
}
