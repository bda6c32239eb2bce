// Fuzz target: Ogg Vorbis from memory (whole decode, then streaming with seeks).
#include "kiv/runtime/sound_decode.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> pcm;
  plat::audio::WaveFormat fmt;
  std::string err;
  // A bound small enough for fast runs: a false length cannot force a big block.
  if (KivOggDecodeAll(std::vector<uint8_t>(data, data + size), 4u << 20, &pcm, &fmt, &err)) {
    if (pcm.empty() || pcm.size() % fmt.blockAlign) __builtin_trap();
  }
  KivOggStream s;
  if (s.Open(std::vector<uint8_t>(data, data + size), &err)) {
    std::vector<uint8_t> buf(8192);
    for (int i = 0; i < 4; ++i) {
      uint32_t n = s.Read(buf.data(), static_cast<uint32_t>(buf.size()));
      if (n > buf.size() || n % s.Format().blockAlign) __builtin_trap();
    }
    s.SeekFrame(static_cast<int64_t>(size % 5000));
    s.Read(buf.data(), static_cast<uint32_t>(buf.size()));
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  return {
      soundfix::Ogg(soundfix::Tone(2, 44100, 4000, 440.0), 2, 44100, 0.1f),
      soundfix::Ogg(soundfix::Tone(1, 22050, 3000, 300.0), 1, 22050, 0.1f),
  };
}
