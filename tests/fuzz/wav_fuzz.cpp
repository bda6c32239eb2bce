// Fuzz target: the WAV chunk walker.
#include <cstring>

#include "kiv/runtime/sound_decode.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "support/fuzz.h"

// Parses the input as a WAV and traps if an accepted result breaks the bounds, framing or format
// rules; refused input just returns. The seeds below are generated tones in varied layouts for the
// fuzzer to mutate.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KivWavInfo info;
  std::string err;
  if (KivWavParse(data, size, &info, &err)) {
    // The data must lie inside the input, in whole frames of a playable format.
    if (info.dataOffset > size || info.dataSize > size - info.dataOffset) __builtin_trap();
    // Zero must be refused too: the last-byte read below indexes with dataSize - 1.
    if (info.dataSize == 0 || info.dataSize % info.format.blockAlign) __builtin_trap();
    if (!plat::audio::FormatSupported(info.format)) __builtin_trap();
    // Volatile keeps the compiler from dropping the reads of the range's first and last bytes.
    volatile uint8_t sink = 0;
    sink = uint8_t(sink ^ data[info.dataOffset] ^ data[info.dataOffset + info.dataSize - 1]);
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  auto tone = soundfix::Tone(2, 44100, 64, 440.0);
  auto mono = soundfix::Tone(1, 22050, 64, 440.0);
  return {
      soundfix::Wav(tone),
      soundfix::Wav(tone, {.factChunk = true, .listChunk = true, .trailingChunk = true}),
      soundfix::Wav(tone, {.fmtExtra = 2}),
      soundfix::Wav(mono, {.channels = 1, .rate = 22050, .bits = 8}),
      soundfix::Wav(tone, {.dataSizeOverride = 0x10000}),
  };
}
