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
