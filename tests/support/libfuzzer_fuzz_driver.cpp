// Start-up of the libFuzzer programs (-DKIV_FUZZ=ON): the target's seeds
// (KIV_FUZZ_SEEDS) are written into the first corpus folder named on the
// command line before the run reads it, so a run starts from valid inputs
// instead of from nothing. An input file given instead of a folder (replaying
// a crash) is left alone. The paths are made absolute first: some targets
// change folder on their first input.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/fuzz.h"

__attribute__((weak)) KivFuzzSeedList KivFuzzSeeds() { return {}; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  KivFuzzAbsoluteArguments(argc, argv);
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-') continue;
    struct stat st;
    if (stat(arg, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    const KivFuzzSeedList seeds = KivFuzzSeeds();
    for (size_t k = 0; k < seeds.size(); ++k) {
      const std::string path = std::string(arg) + "/seed-" + std::to_string(k);
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!seeds[k].empty()) std::fwrite(seeds[k].data(), 1, seeds[k].size(), f);
        std::fclose(f);
      }
    }
    return 0;
  }
  return 0;
}
