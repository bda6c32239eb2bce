// The game program's sound code on the library's real channels (null output): the per-frame
// sound upkeep with about 35 records in use, one spectrum analysis, and a set of eight
// five-second Ogg voices decoded by the voice-load job, with the upkeep's frame times meanwhile.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/engine_fixture.h"
#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_internal.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/sound/sound.h"
#include "ostrel/sound/sound_analyser.h"
#include "ostrel/sound/voice_worker.h"
#include "tests/kiv/runtime/sound_support/sound_fixtures.h"

namespace {

// The library linked into the program, its sound output started into the null sink, and a
// folder of fixtures as the base of the file lookup.
struct Bench {
  BenchGameFolder folder{"ostrel_sound_bench_"};
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvSoundState* st = nullptr;

  Bench() {
    auto write = [&](const std::string& name, const std::vector<uint8_t>& b) { folder.Write(name, b); };
    write("SE.wav", soundfix::Wav(soundfix::Tone(2, 44100, 44100, 500.0, 4000.0)));
    write("BGM.wav", soundfix::Wav(soundfix::Tone(2, 44100, 44100 * 2, 300.0, 4000.0)));
    write("AMB.wav", soundfix::Wav(soundfix::Tone(2, 44100, 44100, 200.0, 4000.0)));
    std::string mix;
    for (int i = 0; i < 8; ++i) {
      std::string name = "VO_" + std::to_string(i);
      write(name + ".ogg", soundfix::Ogg(soundfix::Tone(1, 44100, 5 * 44100, 300.0 + 40 * i, 8000.0), 1, 44100));
      name.resize(32, '\0');
      mix += name;
    }
    write("VOSET.mix", std::vector<uint8_t>(mix.begin(), mix.end()));
    setenv("KIV_AUDIO", "null", 1);
    folder.UseAsBase();
    KivSoundInit();
    AdvKivUnbind();
#define OSTREL_BENCH_LINK(name, type) gKiv.name = &::name;
    OSTREL_KIV_REQUIRED(OSTREL_BENCH_LINK)
    OSTREL_KIV_SOUNDS(OSTREL_BENCH_LINK)
#undef OSTREL_BENCH_LINK
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    td->context.task = td.get();
    AdvSetTaskData(td.get());
    st = &td->context.sound;
    for (int i = 0; i < 8; ++i) {
      st->volume[i] = 10000;
      st->enable[i] = 1;
    }
    AdvVoiceInit(st);
  }
  ~Bench() {
    AdvSeReleaseAll(st);
    AdvBgmReleaseAll(st);
    AdvVoiceReleaseAll(st);
    AdvSetTaskData(nullptr);
    KivSoundUninit();
    AdvKivUnbind();
  }
  void Upkeep() {
    AdvSeReapFinished(st);
    AdvBgmUpdate(st);
    if (!AdvVoiceLoadBusy()) AdvVoiceUpdate(st);
  }
};

// 16 effects, 2 music records (one fading), 8 voices and 8 background voices, all playing;
// ducking on with no voice audible each frame restores the music group.
void SoundUpkeep(benchmark::State& state) {
  Bench b;
  AdvSoundState* st = b.st;
  for (int i = 0; i < 16; ++i) {
    st->se[i].handle = KivSoundLoad("SE.wav", 5, nullptr);
    KivSoundPlay(st->se[i].handle, 1);
  }
  for (int i = 0; i < 2; ++i) {
    st->bgm[i].handle = KivSoundLoad("BGM.wav", 3, nullptr);
    st->bgm[i].volume = 100;
    KivSoundPlay(st->bgm[i].handle, 1);
  }
  st->bgm[1].flags = kAdvBgmFading;
  st->bgm[1].fadeDuration = 0xFFFFFFFFu;
  st->bgm[1].fadeDelta = -50;
  for (int i = 0; i < 8; ++i) {
    st->voice[i].handle = KivSoundLoad("SE.wav", 1, nullptr);
    KivSoundPlay(st->voice[i].handle, 1);
    st->bgv[i].handle = KivSoundLoad("AMB.wav", 2, nullptr);
    st->bgv[i].flags = kAdvSoundLoop;
    KivSoundPlay(st->bgv[i].handle, 1);
  }
  st->duckingOn = 1;
  for (auto _ : state) b.Upkeep();
}
BENCHMARK(SoundUpkeep)->Unit(benchmark::kMicrosecond);

void SpectrumAnalyze(benchmark::State& state) {
  AdvSpectrum a;
  a.setChannels(2);
  a.samples() = soundfix::Tone(2, 44100, 4096, 1000.0, 32767.0);
  for (auto _ : state) {
    a.analyze();
    benchmark::DoNotOptimize(AdvSpectrumLevels()[17]);
  }
}
BENCHMARK(SpectrumAnalyze)->Unit(benchmark::kMicrosecond);

// The job of a voice set of eight five-second Ogg voices on a thread of its own, while this
// thread runs the frame's sound upkeep; reports the longest upkeep meanwhile.
void VoiceSetOnWorker(benchmark::State& state) {
  Bench b;
  double longestUs = 0;
  int frames = 0;
  for (auto _ : state) {
    AdvVoiceLoadJob job{b.st, 0, "VOSET", 0, 0, 1};
    VoiceLoadWorker* w = AdvVoiceLoadWorkerGet();
    w->Reset();
    w->SetJob(&job);
    std::thread t(AdvVoiceJobRun, w);
    while (!w->IsDone()) {
      auto t0 = std::chrono::steady_clock::now();
      b.Upkeep();
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      longestUs = std::max(longestUs, us);
      ++frames;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    t.join();
    if (w->GetResult() != 2) state.SkipWithError("the voice set did not load");
    state.PauseTiming();
    AdvVoiceReleaseAll(b.st);
    state.ResumeTiming();
  }
  state.counters["longest_upkeep_us"] = longestUs;
  state.counters["frames"] = frames;
}
BENCHMARK(VoiceSetOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
