// The command handlers of groups 0x09, 0x0F, 0x12 and 0x14 on arbitrary argument vectors.
//
// Input: repeated records of 1 byte command index, 1 byte string-variable number, 10 words of
// arguments, 1 byte text length and that many bytes of string-variable text.
#include <cstring>

#include "support/fuzz.h"
#include "tests/ostrel/engine/handler_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HandlerHarness* h = new HandlerHarness();
  size_t at = 0;
  while (at + 43 <= size) {
    uint32_t index = data[at], fill = data[at + 1];
    int32_t vals[10];
    std::memcpy(vals, data + at + 2, sizeof vals);
    size_t len = data[at + 42];
    at += 43;
    if (len > size - at) len = size - at;
    h->Call(index * 2 + (vals[9] & 1), vals, 10, fill, data + at, len);
    at += len;
  }
  return 0;
}

KivFuzzSeedList KivFuzzSeeds() {
  KivFuzzSeedList seeds;
  for (uint32_t c = 0; c < 160; c++) {
    std::vector<uint8_t> in(43 + 4, 0);
    in[0] = uint8_t(c);
    in[1] = uint8_t(c % 16);
    int32_t vals[10] = {int32_t(0x10000000 | (c % 16)), 4095, -1, 0x0FFFFFFF, 2047, INT32_MIN, 7, 1, 0, int32_t(c & 1)};
    std::memcpy(in.data() + 2, vals, sizeof vals);
    in[42] = 4;
    std::memcpy(in.data() + 43, "ab\x82%", 4);
    seeds.push_back(in);
  }
  return seeds;
}
