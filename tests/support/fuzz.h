// Fuzz targets.
//
// A file tests/fuzz/NAME_fuzz.cpp defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// and may define seeds (valid inputs made in code) with
//   KIV_FUZZ_SEEDS() { return {...}; }
// In the normal build each target is a test that runs a fixed number of seeded
// mutations of its seeds (KIV_FUZZ_RUNS, default 5000); with -DKIV_FUZZ=ON and
// clang it becomes a libFuzzer program for long runs, which writes its seeds
// into the first corpus folder named on its command line before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using KivFuzzSeedList = std::vector<std::vector<uint8_t>>;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
KivFuzzSeedList KivFuzzSeeds();

#define KIV_FUZZ_SEEDS() KivFuzzSeedList KivFuzzSeeds()

// For the libFuzzer programs: makes the paths of the command line (corpus folders and the path
// flags) absolute against the current folder and, unless given, sets the artifact prefix to it,
// so that a target that changes folder while it runs (into a sandbox for the files its inputs
// write) still reads and fills the corpus it was given and leaves crash files where it started.
// The new argument list lives to the end of the process.
void KivFuzzAbsoluteArguments(int* argc, char*** argv);

// Reads a fuzz input as bytes and argument words: mostly small values (a kind byte picks a
// sign-extended 8 or 16 bits), now and then raw 32-bit extremes. Zero past the end.
struct KivFuzzReader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t i32() {
    const uint8_t kind = byte();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    switch (kind & 3) {
      case 0: return static_cast<int32_t>(static_cast<int8_t>(v));
      case 1: return static_cast<int32_t>(static_cast<int16_t>(v));
      default: return static_cast<int32_t>(v);
    }
  }
  float f32() { return static_cast<float>(i32()) / 64.0f; }
};
