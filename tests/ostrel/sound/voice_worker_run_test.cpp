// The voice-load job on the library's own work thread (headless, manual clock, WAV output,
// KIV_WORK=barrier): a voice set posted in one frame is collected in the next, and its two lines
// start together in the output from then on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/sound/sound.h"
#include "ostrel/sound/voice_worker.h"
#include "platform/clock.h"
#include "support/support.h"

namespace {

using soundfix::ToneAmplitude;

constexpr int kPostFrame = 10, kLastFrame = 60;
// Output sample frames per task frame: at 44,100 Hz this makes 60 steps a second, so a sample
// offset divided by 735 gives the frame number.
constexpr size_t kFrame = 735;

struct RunState {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  int frame = 0;
  int posted = 0;
  int collectedAt = 0;
  int busyFramesAfterPost = 0;
};
// Proc ignores its argument and reaches the test's state through this pointer, so it must be set
// before KivRun and the state must outlive the run.
RunState* g_run = nullptr;

int Proc(void*) {
  RunState& r = *g_run;
  AdvContext* ctx = &r.td->context;
  ++r.frame;
  if (r.frame == kPostFrame) {
    char name[32] = "VOSET";
    r.posted = AdvVoiceLoadPost(ctx, name);
  } else if (r.posted && !r.collectedAt) {
    // The posting frame takes the branch above, so the first poll comes one frame later: 11 is the
    // earliest value collectedAt can get.
    if (AdvVoiceLoadPoll(ctx)) r.collectedAt = r.frame;
    else ++r.busyFramesAfterPost;
  }
  AdvSeReapFinished(&ctx->sound);
  AdvBgmUpdate(&ctx->sound);
  // The upkeep waits while the job is out, because the job is filling the same voice slots.
  if (!AdvVoiceLoadBusy()) AdvVoiceUpdate(&ctx->sound);
  return 0;
}
int Start() {
  void* d = nullptr;
  return KivTaskCreate(Proc, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "voices") ? 1 : 0;
}

TEST(VoiceLoadWorkerRun, SetPostedOnTheWorkThreadStartsInTheCollectingFrame) {
  kivtest::TempDir dir;
  std::string out = dir.str() + "/out.wav";
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", ("wav:" + out).c_str());
  kivtest::ScopedEnv work("KIV_WORK", "barrier");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(kLastFrame).c_str());
  kivtest::WriteFileBytes(dir.path() / "A01.wav", soundfix::Wav(soundfix::Tone(1, 44100, 44100, 441.0, 12000.0), {.channels = 1}));
  kivtest::WriteFileBytes(dir.path() / "A02.wav", soundfix::Wav(soundfix::Tone(1, 44100, 44100, 630.0, 12000.0), {.channels = 1}));
  // Two 32-byte records with zero-padded names. The second is in lower case while its file is
  // A02.wav, so its tone is heard only if the lookup ignores case.
  std::vector<uint8_t> mix(64, 0);
  std::memcpy(&mix[0], "A01", 3);
  std::memcpy(&mix[32], "a02", 3);
  kivtest::WriteFileBytes(dir.path() / "VOSET.mix", mix);
  KivSystemPathSetBase(dir.str().c_str());
  plat::ClockSetManual(true, 100000);
  AdvKivUnbind();
#define OSTREL_TEST_LINK(name, type) gKiv.name = &::name;
  OSTREL_KIV_REQUIRED(OSTREL_TEST_LINK)
  OSTREL_KIV_SOUNDS(OSTREL_TEST_LINK)
#undef OSTREL_TEST_LINK
  AdvSoundResetStaticsForTests();
  RunState run;
  std::memset(run.td.get(), 0, sizeof(AdvTaskData));
  // Set after the memset, which would otherwise wipe the pointer.
  run.td->context.task = run.td.get();
  for (int i = 0; i < 8; ++i) {
    run.td->context.sound.volume[i] = 10000;
    run.td->context.sound.enable[i] = 1;
  }
  g_run = &run;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  ASSERT_EQ(KivInit(&p), 1);
  KivSoundSetVolume(10000, 1);
  EXPECT_EQ(KivRun(), 0);
  AdvVoiceReleaseAll(&run.td->context.sound);
  EXPECT_EQ(KivUninit(), 1);
  plat::ClockSetManual(false);
  KivSystemPathSetBase("");
  AdvKivUnbind();
  g_run = nullptr;

  ASSERT_EQ(run.posted, 1);
  EXPECT_EQ(run.collectedAt, kPostFrame + 1);  // the barrier: done before the next frame
  EXPECT_EQ(run.busyFramesAfterPost, 0);
  auto s = soundfix::WavSamples(kivtest::ReadFileBytes(out));
  size_t frames = s.size() / 2;
  ASSERT_GT(frames, kFrame * 40);
  // Gives the first frame whose 700-sample window holds the tone, or -1. A period is 100 samples
  // at 441 Hz and 70 at 630 Hz, so the window holds 7 and 10 whole periods and neither tone leaks
  // into the other's measurement.
  auto onset = [&](double hz) {
    for (size_t f = 0; f + 700 <= frames; f += kFrame)
      if (ToneAmplitude(s, f, f + 700, hz) > 200.0) return int(f / kFrame);
    return -1;
  };
  int a = onset(441.0), b = onset(630.0);
  // Without this check two silent lines would both give -1 and pass as starting together.
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);
  // Nothing sounds before the collecting frame.
  EXPECT_GE(a, run.collectedAt - 2);
  EXPECT_LE(a, run.collectedAt + 1);
}

}  // namespace
