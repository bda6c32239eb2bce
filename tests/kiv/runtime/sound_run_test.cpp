// A whole run of the library (headless host, manual clock, WAV output): a task
// plays a sound effect and a looping music track with a fade-in; the written
// file is checked for the fade, the loop point, the pans and a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "platform/clock.h"
#include "support/support.h"

namespace {

constexpr int kFrames = 60000, kLoop = 10000, kEnd = 50000;  // music, in frames
constexpr int kPauseFrame = 200, kResumeFrame = 220, kLastFrame = 260;

// The music's right channel: unique values, so any position is recognisable.
int16_t MusicRight(int f) { return static_cast<int16_t>(f - 30000); }

struct RunState {
  uint32_t music = 0, effect = 0;
  std::atomic<int> frame{0};
  int playFade = 0, play = 0;
};
RunState* g_run = nullptr;

int Proc(void*) {
  int f = ++g_run->frame;
  if (f == 1) {
    KivSoundSetVolume(10000, 5);
    g_run->effect = KivSoundLoad("fx.wav", 5, nullptr);
    KivSoundSetPanChannel(g_run->effect, -10000);
    g_run->play = KivSoundPlay(g_run->effect, 1);
    KivSoundLoop loop{1, 0, kLoop * 4, kEnd * 4};
    g_run->music = KivSoundLoad("bgm.wav", 3, &loop);
    KivSoundSetPanChannel(g_run->music, 10000);
    g_run->playFade = KivSoundPlayFade(g_run->music, 1, 1000);
  }
  if (f == kPauseFrame) KivSoundPause(g_run->music, 1, 0);
  if (f == kResumeFrame) KivSoundPause(g_run->music, 0, 0);
  return 0;
}
int Start() {
  void* d = nullptr;
  return KivTaskCreate(Proc, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "sound") ? 1 : 0;
}

TEST(SoundRun, EffectAndLoopingMusicWithFadeIntoTheWavOutput) {
  kivtest::TempDir dir;
  std::string out = dir.str() + "/out.wav";
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", ("wav:" + out).c_str());
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(kLastFrame).c_str());
  std::vector<int16_t> music(2 * kFrames);
  for (int f = 0; f < kFrames; ++f) {
    music[2 * f] = 5000;
    music[2 * f + 1] = MusicRight(f);
  }
  kivtest::WriteFileBytes(dir.path() / "bgm.wav", soundfix::Wav(music));
  kivtest::WriteFileBytes(dir.path() / "fx.wav", soundfix::Wav(std::vector<int16_t>(2 * 20000, 8000)));
  KivSystemPathSetBase(dir.str().c_str());
  plat::ClockSetManual(true, 100000);
  RunState run;
  g_run = &run;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  plat::ClockSetManual(false);
  KivSystemPathSetBase("");
  g_run = nullptr;
  ASSERT_EQ(run.music >> 28, 2u);
  ASSERT_EQ(run.effect >> 28, 5u);
  EXPECT_EQ(run.play, 1);
  EXPECT_EQ(run.playFade, 1);

  auto s = soundfix::WavSamples(kivtest::ReadFileBytes(out));
  const size_t n = s.size() / 2;
  ASSERT_GT(n, 4u * 44100);
  // Left: only the effect, panned full left (the music is full right); its
  // buffer's first 32 frames are silent, as every filled region's head.
  size_t e0 = 0;
  while (e0 < n && s[2 * e0] == 0) ++e0;
  ASSERT_GE(e0, 32u);
  e0 -= 32;
  // Both started in the same frame: the music's first samples are those of
  // the effect (its first frame is silent: the fade starts at 0).
  const size_t j0 = e0;
  auto source = [&](size_t j) {
    size_t f = j - j0;
    return f < static_cast<size_t>(kEnd) ? f : kLoop + (f - kEnd) % (kEnd - kLoop);
  };
  for (size_t j = e0; j < n; ++j) ASSERT_EQ(s[2 * j], (j - e0) % 20000 < 32 ? 0 : 8000) << j;
  // The fade: the gain of each 10 ms window rises as elapsed / 1000 ms.
  double last = 0;
  for (int w = 1; w < 95; ++w) {
    size_t a = j0 + 441 * w, b = a + 441;
    double num = 0, den = 0;
    for (size_t j = a; j < b; ++j) {
      double src = MusicRight(static_cast<int>(source(j)));
      num += s[2 * j + 1] * src;
      den += src * src;
    }
    double gain = num / den, t = (w + 0.5) / 100.0;
    EXPECT_NEAR(gain, t, 0.03) << "window " << w;
    EXPECT_GE(gain, last - 1e-9) << "window " << w;
    last = gain;
  }
  // After the fade, sample-exact through the loop wraps until the pause.
  size_t pauseAt = j0 + static_cast<size_t>((kPauseFrame - 2) * 16 * 44.1);
  for (size_t j = j0 + 46000; j < pauseAt; ++j)
    ASSERT_EQ(s[2 * j + 1], MusicRight(static_cast<int>(source(j)))) << j << " source " << source(j);
  // The pause leaves the right side silent for its duration, then the music goes on.
  size_t quietFrom = j0 + static_cast<size_t>((kPauseFrame + 1) * 16 * 44.1);
  size_t quietTo = j0 + static_cast<size_t>((kResumeFrame - 2) * 16 * 44.1);
  for (size_t j = quietFrom; j < quietTo; ++j) ASSERT_EQ(s[2 * j + 1], 0) << j;
  int loud = 0;
  for (size_t j = quietTo + 3 * 706; j < n; ++j) loud += s[2 * j + 1] != 0;
  EXPECT_GT(loud, 1000);
}

}  // namespace
