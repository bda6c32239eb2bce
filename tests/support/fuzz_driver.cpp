// Seeded mutation driver for the fuzz targets when libFuzzer is not used.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "support/fuzz.h"

// Weak, so a target that defines its own with KIV_FUZZ_SEEDS() replaces it at link time; one
// without seeds links this and gets an empty list.
__attribute__((weak)) KivFuzzSeedList KivFuzzSeeds() { return {}; }

int main() {
  const char* env = std::getenv("KIV_FUZZ_RUNS");
  long runs = env ? std::atol(env) : 5000;
  KivFuzzSeedList seeds = KivFuzzSeeds();
  // The empty input is tried too, and it keeps the list from being empty, which would make the
  // modulo by seeds.size() below divide by zero.
  seeds.push_back({});
  // A fixed start value makes a failing run repeat with the same program and run count.
  std::mt19937 rng(12345);
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  for (long i = 0; i < runs; ++i) {
    std::vector<uint8_t> in = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 6) {
        case 0:  // flip a bit
          if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:  // set a byte to an interesting value
          if (!in.empty()) {
            static const uint8_t vals[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
            in[rng() % in.size()] = vals[rng() % sizeof vals];
          }
          break;
        case 2:  // truncate
          if (!in.empty()) in.resize(rng() % in.size());
          // The new length is below the old one, so this shortens every time, down to nothing at
          // times.
          break;
        case 3:  // insert random bytes
          for (int k = static_cast<int>(rng() % 16); k > 0; --k)
            in.insert(in.begin() + (in.empty() ? 0 : rng() % (in.size() + 1)), static_cast<uint8_t>(rng()));
          break;
        case 4:  // overwrite a 32-bit word with a large value
          if (in.size() >= 4) {
            size_t at = rng() % (in.size() - 3);
            // Gives 0xFFFFFFF0 to 0xFFFFFFFF, or 0x7FFFFFF0 to 0x8000000F, which straddles the
            // signed 32-bit limit.
            uint32_t v = (rng() & 1) ? 0xFFFFFFFFu - (rng() % 16) : 0x7FFFFFF0u + (rng() % 32);
            for (int b = 0; b < 4; ++b) in[at + b] = static_cast<uint8_t>(v >> (8 * b));
          }
          break;
        default:  // random byte
          if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
          break;
      }
    }
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("%ld mutated inputs ok\n", runs);
  return 0;
}
