// Sound: the mixer with 64 active channels (reported as times real time on
// one core) and Ogg Vorbis decoding by our loader beside libvorbisfile's own
// read loop on the same file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kiv/runtime/sound_decode.h"
#include "platform/audio/audio.h"
#include "tests/kiv/runtime/sound_support/sound_fixtures.h"

namespace audio = plat::audio;

namespace {

// 64 looping channels. resampled: every channel at a rate other than the
// device's (linear interpolation); otherwise all at 44,100 Hz stereo.
void Mix64(benchmark::State& state) {
  const bool resampled = state.range(0) != 0;
  std::vector<audio::Buffer*> bufs;
  for (int i = 0; i < 64; ++i) {
    int channels = (i % 2) ? 1 : 2;
    uint32_t rate = resampled ? (i % 3 == 0 ? 22050 : 32000) : 44100;
    if (!resampled) channels = 2;
    auto tone = soundfix::Tone(channels, static_cast<int>(rate), static_cast<int>(rate), 200.0 + 10 * i, 400.0);
    audio::Buffer* b = audio::CreateBuffer(audio::MakePcmFormat(channels, rate, 16), static_cast<uint32_t>(tone.size() * 2));
    std::memcpy(audio::BufferData(b, nullptr), tone.data(), tone.size() * 2);
    audio::SetVolume(b, -(i * 50));
    audio::SetPan(b, (i % 5 - 2) * 2000);
    if (resampled && i % 4 == 1) audio::SetFrequency(b, 30000 + 100 * i);
    audio::Play(b, true);
    bufs.push_back(b);
  }
  std::vector<int16_t> out(2 * 1024);
  int64_t frames = 0;
  for (auto _ : state) {
    audio::MixFrames(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
    frames += 1024;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(frames);
  for (auto* b : bufs) audio::ReleaseBuffer(b);
}
BENCHMARK(Mix64)->Arg(0)->Arg(1)->ArgNames({"resampled"})->Unit(benchmark::kMicrosecond);

const std::vector<uint8_t>& OggFile() {
  static const std::vector<uint8_t> file =
      soundfix::Ogg(soundfix::Tone(2, 44100, 10 * 44100, 440.0, 8000.0, 660.0), 2, 44100, 0.4f);
  return file;
}

void OggDecodeOurs(benchmark::State& state) {
  const auto& file = OggFile();
  int64_t frames = 0;
  for (auto _ : state) {
    std::vector<uint8_t> pcm;
    audio::WaveFormat fmt;
    std::string err;
    std::vector<uint8_t> copy(file);
    if (!KivOggDecodeAll(std::move(copy), audio::kMaxBufferBytes, &pcm, &fmt, &err)) state.SkipWithError("decode");
    frames += static_cast<int64_t>(pcm.size() / 4);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(OggDecodeOurs)->Unit(benchmark::kMillisecond);

// libvorbisfile's own loop: ov_read into a 4 KiB buffer, as a command-line decoder does.
void OggDecodeLibrary(benchmark::State& state) {
  const auto& file = OggFile();
  int64_t frames = 0;
  for (auto _ : state) frames += static_cast<int64_t>(soundfix::ReferenceDecode(file) / 4);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(OggDecodeLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
