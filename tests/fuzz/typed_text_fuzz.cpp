// Typed text through the dialogs' and the name entry's rules: the conversion into message text
// never writes past its buffer and ends terminated; the counter, the check, the reverse conversion
// and the plain drawing form take any bytes.
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/interface/dialogs.h"
#include "ostrel/interface/player_name.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t limit = data[0] % 64, lines = data[1] % 16, unit = 1 + (data[2] & 1);
  const char* text = reinterpret_cast<const char*>(data + 3);
  const size_t length = size - 3;
  for (size_t bytes : {kAdvStandNameBytes, kAdvStandLineBytes}) {
    std::vector<char> out(bytes + 16, '#');
    const int r = AdvStandEditConvert(text, length, limit, lines, unit, out.data(), bytes);
    if (r < 0 || r > 3) __builtin_trap();
    for (size_t k = bytes; k < out.size(); k++)
      if (out[k] != '#') __builtin_trap();
    if (strnlen(out.data(), bytes) >= bytes) __builtin_trap();
    const std::string back = AdvStandEditUnconvert(out.data());
    if (back.size() > 2 * bytes) __builtin_trap();
  }
  bool ok = false;
  const int32_t count = AdvEditCount(text, length);
  if (count < 0 || size_t(count) > 2 * length) __builtin_trap();
  (void)AdvEditCounter(count, limit, &ok);
  (void)AdvPlayerNameAcceptable(text, length);
  (void)AdvDialogPlainText(std::string(text, length));
  (void)AdvEditInitialText(std::string(text, length).c_str());
  return 0;
}

KIV_FUZZ_SEEDS() {
  const std::string texts[] = {
      std::string("\x06\x02\x02") + "\x82\xA0\x82\xA2\x82\xA4\x82\xA6",
      std::string("\x06\x02\x01") + "abcde\x82\xA0",
      std::string("\x3F\x0F\x02") + std::string(200, '\n') + std::string(309, 'b'),
      std::string("\x0A\x01\x02") + "a<b%c\\d\te\r\nf\x81",
  };
  KivFuzzSeedList seeds;
  for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
