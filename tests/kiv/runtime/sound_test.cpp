// Sound channels under the manual clock: the mixed output goes to a WAV file,
// pumped frame by frame, so every level and sample can be checked exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "kiv_sound.h"
#include "kiv_time.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

// Searches every line captured since SetUp installed the hook, so a match may come from any
// earlier call in the same test, not just the last one.
bool Logged(const std::string& part) { return soundfix::LogCapture::Has(part); }

// The sample rate of the fixtures' WAV files and of the output. Because they are equal, output
// frames can be compared with source frames one to one.
constexpr int kRate = 44100;

// Runs each test in its own temporary directory. A pumped test calls StartPumped, loads and plays
// sounds, moves time on with Advance, and then calls Finish to get the mixed samples. Nothing is
// mixed between those Advance calls, so a setting changed between two of them takes effect at a
// known output frame.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook goes in first, so messages from the path setup and the sound start are captured as
    // well.
    soundfix::LogCapture::Install();
    // Tests load sounds by bare file name, which resolves only while the base path is the
    // directory that Write fills.
    KivSystemPathSetBase(dir_.str().c_str());
    KivSystemPathInit();
  }
  void TearDown() override {
    // Runs also after Finish has stopped the output, and in tests that never started it, so a
    // repeated or early KivSoundUninit has to be harmless. It comes before the clock and the log
    // hook are restored, so the output stops under the conditions it ran in.
    KivSoundUninit();
    plat::ClockSetManual(false);
    soundfix::LogCapture::Remove();
    KivSystemPathSetBase("");
  }
  // Starts the sound output into out.wav under the manual clock.
  void StartPumped() {
    out_ = dir_.str() + "/out.wav";
    // The variable is set only until this function returns, so KivSoundInit has to be called
    // inside this scope to pick up the WAV path.
    kivtest::ScopedEnv env("KIV_AUDIO", ("wav:" + out_).c_str());
    // The clock becomes manual, and the frame time is taken from it, before the sound starts.
    // Otherwise the first Advance would measure from a real-time value and the sample positions
    // would no longer be predictable.
    plat::ClockSetManual(true, 5000);
    KivUpdateTime();
    ASSERT_EQ(KivSoundInit(), 1);
  }
  // One frame of `ms` milliseconds.
  void Advance(uint32_t ms) {
    // The order matters: the clock moves, the frame time is read from it, and then the pump mixes
    // up to that time. Fades are therefore evaluated at the end of the frame: the first 10 ms
    // frame of a 1000 ms fade-in plays at 1 percent, not at 0.
    plat::ClockAdvance(ms);
    KivUpdateTime();
    KivSoundFramePump();
  }
  // The default of 10 ms gives exactly 441 output frames per step at 44,100 Hz, with no rounding.
  // Frame k then covers samples 441k to 441k + 440, and the tests compute their positions from
  // this.
  void AdvanceFrames(int n, uint32_t ms = 10) {
    for (int i = 0; i < n; ++i) Advance(ms);
  }
  // Stops the output and reads the samples written so far.
  std::vector<int16_t> Finish() {
    // Stopping the output first completes the file before it is read. The channels are gone
    // afterwards, so any query about a handle has to come before Finish.
    KivSoundUninit();
    return soundfix::WavSamples(kivtest::ReadFileBytes(out_));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    kivtest::WriteFileBytes(dir_.path() / name, bytes);
  }
  // A WAV of constant samples (a level that is easy to read back).
  std::string ConstantWav(const std::string& name, int frames, int16_t value, int channels = 2) {
    // Returns the name it was given, so the call can stand directly inside KivSoundLoad.
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels, value);
    Write(name, soundfix::Wav(s, {.channels = channels}));
    return name;
  }

  kivtest::TempDir dir_;
  std::string out_;
};

// The level expected for a linear volume a (0-10000) on a sample value.
int Level(int a, int value) {
  // Goes through the library's whole hundredths of a decibel instead of scaling by a / 10000, so
  // the expected sample carries the same rounding as the mixer. For a = 5000 and value 6000: -602
  // gives a factor of about 0.50003, hence 3000.2, rounded to 3000.
  int db = KivVolumeToDb(a);
  // The bottom of the scale counts as true silence, not as a very small factor.
  if (db <= -10000) return 0;
  return static_cast<int>(std::lrint(value * std::pow(10.0, db / 2000.0)));
}

TEST(SoundVolumeLaw, HundredthsOfDecibel) {
  struct Case { int a, db; };
  // The law is 2000 * log10(a / 10000), cut toward zero and not rounded: 6000 gives -443.7 and
  // must yield -443, and 2000 gives -1397.9 and must yield -1397. Volumes of 0 or less land on the
  // floor of -10000, and those above 10000 count as full.
  const Case cases[] = {{0, -10000}, {-5, -10000}, {10000, 0}, {5000, -602}, {2500, -1204},
                        {6000, -443}, {2000, -1397}, {1, -8000}, {20000, 0}};
  for (const Case& c : cases) EXPECT_EQ(KivVolumeToDb(c.a), c.db) << c.a;
}

TEST_F(SoundTest, SettingsAreClamped) {
  StartPumped();
  int v = -1;
  struct Case { int set, type, ret, stored; };
  // Values outside 0 to 10000 are clamped and still succeed, whereas a type outside 0 to 7 is
  // refused and reads back as -1.
  const Case cases[] = {{20000, 2, 1, 10000}, {-5, 2, 1, 0}, {5000, 7, 1, 5000}, {100, 8, 0, -1}, {100, -1, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(KivSoundSetVolume(c.set, c.type), c.ret);
    EXPECT_EQ(KivSoundGetVolume(&v, c.type), c.stored);
  }
  // A null pointer gives -1 even though type 1 exists.
  EXPECT_EQ(KivSoundGetVolume(nullptr, 1), -1);
  // Defaults: types 0-3 full, 4-7 silent; the master full.
  EXPECT_EQ(KivSoundGetVolume(&v, 3), 10000);
  // Types 3 and 4 sit on either side of the default split and were not touched by the cases above,
  // which changed types 2 and 7.
  EXPECT_EQ(KivSoundGetVolume(&v, 4), 0);
  EXPECT_EQ(KivSoundGetPrimaryVolume(), 10000);

  uint32_t h = KivSoundLoad(ConstantWav("c.wav", 1000, 100).c_str(), 5, nullptr);
  ASSERT_NE(h, 0u);
  // The top four bits of a handle name the channel group and the low bits the index within it.
  EXPECT_EQ(h >> 28, 5u);
  EXPECT_EQ(KivSoundGetVolumeChannel(h), 10000);
  EXPECT_EQ(KivSoundSetVolumeChannel(h, 30000), 1);
  EXPECT_EQ(KivSoundGetVolumeChannel(h), 10000);
  EXPECT_EQ(KivSoundSetVolumeChannel(h, -3), 1);
  EXPECT_EQ(KivSoundGetVolumeChannel(h), 0);
  struct FreqCase { int set, ret, now; };
  // The rows depend on their order. Rates are clamped to 100 to 200000; -5 is refused and leaves
  // the 200000 of the row before; 0 returns to the file's own rate.
  const FreqCase freqs[] = {{22050, 1, 22050}, {1, 1, 100}, {1000000, 1, 200000}, {-5, 0, 200000}, {0, 1, 44100}};
  for (const FreqCase& f : freqs) {
    EXPECT_EQ(KivSoundSetFreq(h, f.set), f.ret) << f.set;
    EXPECT_EQ(KivSoundGetFreq(h), f.now) << f.set;
  }
  // Both setters write the same rate, as KivSoundGetFreq shows.
  EXPECT_EQ(KivSoundSetFraquencyChannel(h, 30000), 1);
  EXPECT_EQ(KivSoundGetFreq(h), 30000);
  // The setter returns the previous speed and clamps the new one to 0 to 200. The last call brings
  // the value back to the 0 it started from.
  EXPECT_EQ(KivSetVoiceSpeed(500.0f), 0.0f);
  EXPECT_EQ(KivGetVoiceSpeed(), 200.0f);
  EXPECT_EQ(KivSetVoiceSpeed(-1.0f), 200.0f);
  EXPECT_EQ(KivGetVoiceSpeed(), 0.0f);
  // Handles that name no channel.
  for (uint32_t bad : {0u, 0x50000040u, 0x80000000u, 0x20000002u, 0xF0000000u}) {
    EXPECT_EQ(KivSoundPlay(bad, 0), 0) << std::hex << bad;
    EXPECT_EQ(KivSoundGetFreq(bad), -1);
    EXPECT_EQ(KivSoundSetPanChannel(bad, 0), 0);
    EXPECT_EQ(KivSoundRelease(bad), 0);
  }
  EXPECT_EQ(KivSoundGetVolumeChannel(0), 0);
  EXPECT_EQ(KivSoundGetState(0), 0);
  // This handle names an existing channel with nothing loaded, which is told apart from handle 0
  // by -1 instead of 0.
  EXPECT_EQ(KivSoundGetState(0x50000003u), -1);
}

TEST_F(SoundTest, ChannelGroupsFillUpAndReservationsCount) {
  StartPumped();
  std::string name = ConstantWav("c.wav", 100, 100);
  std::vector<uint32_t> hs;
  // Channels are handed out from index 0 upwards, so the handles can be predicted until the group
  // is full.
  for (int i = 0; i < 16; ++i) {
    uint32_t h = KivSoundLoad(name.c_str(), 4, nullptr);
    ASSERT_EQ(h, 0x40000000u | i);
    hs.push_back(h);
  }
  EXPECT_EQ(KivSoundGetChannelCount(4), 0);
  EXPECT_EQ(KivSoundLoad(name.c_str(), 4, nullptr), 0u);
  EXPECT_TRUE(Logged("[16] channel all use"));
  EXPECT_EQ(KivSoundRelease(hs[3]), 1);
  EXPECT_EQ(KivSoundGetChannelCount(4), 1);
  // The only free slot is the one just released, so the same handle value comes back for a new
  // sound.
  EXPECT_EQ(KivSoundLoad(name.c_str(), 4, nullptr), 0x40000003u);
  // Types and their groups.
  struct Case { int type; uint32_t prefix; int count; };
  // Types 0, 1, 7 and 9 share group 3, so each of these rows finds fewer free channels than the
  // one before. That is why the full count is compared only for the other groups.
  const Case cases[] = {{1, 3, 16}, {7, 3, 16}, {0, 3, 16}, {9, 3, 16}, {2, 7, 8}, {5, 5, 64}, {6, 6, 16}, {3, 2, 2}};
  for (const Case& c : cases) {
    int before = KivSoundGetChannelCount(c.type);
    if (c.prefix != 3) { EXPECT_EQ(before, c.count) << c.type; }
    // The loaded channels are kept on purpose: the row for type 3 leaves one of the two music
    // channels in use, which the later KivSoundReleaseEx(3) frees.
    uint32_t h = KivSoundLoad(name.c_str(), c.type, nullptr);
    EXPECT_EQ(h >> 28, c.prefix) << c.type;
    EXPECT_EQ(KivSoundGetChannelCount(c.type), before - 1) << c.type;
  }
  // A negative type is refused with a logged error.
  EXPECT_EQ(KivSoundLoad(name.c_str(), -1, nullptr), 0u);
  EXPECT_TRUE(Logged("invalid channel type -1"));
  EXPECT_EQ(KivSoundReleaseEx(-2), 0);
  // Music reservations: not free, cleared by KivSoundSetReserved or a release.
  EXPECT_EQ(KivSoundReleaseEx(3), 1);
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
  // Reserving needs no file, as no x.ogg exists here. The third request fails because both
  // channels are taken, and type 4 fails because it is not music.
  EXPECT_EQ(KivSoundLoadSetReserved("x.ogg", 3), 0x20000000u);
  EXPECT_EQ(KivSoundLoadSetReserved("x.ogg", 3), 0x20000001u);
  EXPECT_EQ(KivSoundLoadSetReserved("x.ogg", 3), 0u);
  EXPECT_EQ(KivSoundLoadSetReserved("x.ogg", 4), 0u);
  EXPECT_EQ(KivSoundGetChannelCount(3), 0);
  EXPECT_EQ(KivSoundGetParam(1, 18), 1);
  // An ordinary load does not take over a reserved channel, even though nothing is loaded in it.
  EXPECT_EQ(KivSoundLoad(name.c_str(), 3, nullptr), 0u);
  EXPECT_EQ(KivSoundSetReserved(3, 0x20000001u, 0), 1);
  EXPECT_EQ(KivSoundGetChannelCount(3), 1);
  EXPECT_EQ(KivSoundRelease(0x20000000u), 0);  // not loaded, but the reservation goes
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
  EXPECT_EQ(KivSoundLoadSetReserved("x", 3), 0x20000000u);
  EXPECT_EQ(KivSoundReleaseEx(3), 1);
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
}

TEST_F(SoundTest, TwoChannelsMixWithVolumesAndPans) {
  StartPumped();
  // Types 5 and 6 are silent by default, so without these calls the output would be zero whatever
  // the channel volumes.
  KivSoundSetVolume(10000, 5);
  KivSoundSetVolume(10000, 6);
  uint32_t a = KivSoundLoad(ConstantWav("a.wav", 44100, 8000).c_str(), 5, nullptr);
  uint32_t b = KivSoundLoad(ConstantWav("b.wav", 44100, 6000).c_str(), 6, nullptr);
  ASSERT_TRUE(a && b);
  KivSoundSetPanChannel(a, -10000);   // full left
  KivSoundPlay(a, 1);
  AdvanceFrames(10);                  // 100 ms: only the left side sounds
  KivSoundSetPanChannel(b, 10000);    // full right at half volume
  KivSoundSetVolumeChannel(b, 5000);
  KivSoundPlay(b, 1);
  AdvanceFrames(10);
  KivSoundSetPanChannel(b, 0);        // centre, master at half
  KivSoundSetPrimaryVolume(5000);
  AdvanceFrames(10);
  EXPECT_EQ(KivSoundPlayIs(a), 1);
  auto s = Finish();
  ASSERT_GE(s.size(), 2u * 13230);
  // Starting at 100 skips the silent 32 frames at the head of a newly started sound. The same
  // margin is used at 4410, where the second channel starts.
  for (size_t i = 100; i < 4410; ++i) {
    ASSERT_EQ(s[2 * i], 8000) << i;
    ASSERT_EQ(s[2 * i + 1], 0) << i;   // full left leaves the right silent
  }
  for (size_t i = 4410 + 100; i < 8820; ++i) {
    ASSERT_EQ(s[2 * i], 8000) << i;
    ASSERT_EQ(s[2 * i + 1], Level(5000, 6000)) << i;
  }
  for (size_t i = 8820 + 10; i < 13230; ++i) {
    // Volumes multiply before the conversion to decibels: b has 5000 of 10000 under a master of
    // 5000, so 2500. Each channel is rounded and then added, which gives 4000 + 1500 on the left.
    // Channel a is still panned full left, so the right side holds b's 1500 alone.
    ASSERT_EQ(s[2 * i], Level(5000, 8000) + Level(2500, 6000)) << i;
    ASSERT_EQ(s[2 * i + 1], Level(2500, 6000)) << i;
  }
}

TEST_F(SoundTest, MusicFadeInRisesLinearlyOnFrameTime) {
  StartPumped();
  std::string name = ConstantWav("m.wav", 3 * kRate, 10000);
  uint32_t h = KivSoundLoad(name.c_str(), 3, nullptr);
  ASSERT_EQ(h, 0x20000000u);
  EXPECT_EQ(KivSoundGetNowChannel(), 0);
  ASSERT_EQ(KivSoundPlayFade(h, 1, 1000), 1);
  // State 1 means a fade-in is running; it returns to 0 once the fade has ended.
  EXPECT_EQ(KivSoundGetState(h), 1);
  EXPECT_EQ(KivSoundPlayIs(h), 1);
  AdvanceFrames(120);  // 1.2 s in 10 ms frames
  EXPECT_EQ(KivSoundGetState(h), 0);
  auto s = Finish();
  // Frame k (441 samples, mixed when the clock reaches 10(k + 1) ms after the
  // start) plays at the volume of elapsed = 10(k + 1) ms.
  for (int k = 0; k < 119; ++k) {
    int elapsed = 10 * (k + 1);
    // Repeats the float arithmetic and the truncation so that the comparison can be exact. For k =
    // 49, elapsed is 500 and the volume 5000; from k = 99 on it is full.
    int eff = elapsed >= 1000 ? 10000 : static_cast<int>(static_cast<float>(elapsed) / 1000.0f * 10000.0f);
    size_t at = static_cast<size_t>(k) * 441 + 200;
    ASSERT_EQ(s[2 * at], Level(eff, 10000)) << k;
    ASSERT_EQ(s[2 * at + 1], Level(eff, 10000)) << k;
  }
}

TEST_F(SoundTest, MusicLoopContinuesSampleExactly) {
  StartPumped();
  // Frame positions are multiplied by 4 for the loop, which counts bytes of 16-bit stereo. The
  // loop is 70000 frames long, so the 220500 frames of output wrap at 90000 and 160000.
  const int frames = 100000, loopFrame = 20000, endFrame = 90000;
  // The ramp makes a missed wrap visible: source frame 90000 holds 0, while the loop start at
  // 20000 holds -10000.
  auto ramp = soundfix::Ramp(2, frames);
  Write("loop.wav", soundfix::Wav(ramp));
  KivSoundLoop loop{1, 0, loopFrame * 4, endFrame * 4};
  uint32_t h = KivSoundLoad("loop.wav", 3, &loop);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(KivSoundGetParam(0, 1), loopFrame * 4);
  EXPECT_EQ(KivSoundGetParam(0, 2), endFrame * 4);
  ASSERT_EQ(KivSoundPlayFade(h, 1, 0), 1);
  AdvanceFrames(500);  // 5 s: two wraps
  EXPECT_EQ(KivSoundPlayIs(h), 1);
  auto s = Finish();
  ASSERT_GE(s.size(), 2u * 5 * kRate);
  // Output frame j plays source frame src(j): 0..E, then L..E again and again.
  // The first 128 bytes of the first fill are silent.
  for (size_t j = 0; j < static_cast<size_t>(5 * kRate); ++j) {
    size_t src = j < static_cast<size_t>(endFrame) ? j : loopFrame + (j - endFrame) % (endFrame - loopFrame);
    // Only the start of the output has the silent head. A wrap must not insert silence, so frame
    // 90000 has to be ramp[2 * 20000] at once.
    int16_t want = j < 32 ? 0 : ramp[2 * src];
    ASSERT_EQ(s[2 * j], want) << j;
    ASSERT_EQ(s[2 * j + 1], want) << j;
  }
}

TEST_F(SoundTest, OggMusicLoopMatchesTheDecodedSourceAtTheLoopPoint) {
  StartPumped();
  // Left and right carry different tones, so swapped channels would show up in the comparison.
  auto ogg = soundfix::Ogg(soundfix::Tone(2, kRate, 2 * kRate, 523.0, 9000.0, 659.0), 2, kRate);
  std::vector<int16_t> ref;
  soundfix::ReferenceDecode(ogg, &ref);
  ASSERT_EQ(ref.size(), 4u * kRate);
  Write("tone.ogg", ogg);
  const int L = kRate / 2, E = 3 * kRate / 2;
  KivSoundLoop loop{1, 0, L * 4, E * 4};
  uint32_t h = KivSoundLoad("tone.ogg", 3, &loop);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(KivSoundGetParam(0, 10), 1);
  ASSERT_EQ(KivSoundPlayFade(h, 1, 0), 1);
  AdvanceFrames(400);
  auto s = Finish();
  ASSERT_GE(s.size(), 2u * 4 * kRate);
  // Before the first wrap the source plays from its start; after each wrap at
  // E it continues at L, sample for sample.
  for (size_t j = 32; j < static_cast<size_t>(E); ++j) ASSERT_EQ(s[2 * j], ref[2 * j]) << j;
  // With L = 22050 and E = 66150 the wraps fall at 66150, 110250 and 154350. The 4096 frames after
  // each are compared, which would reveal a decoder seek that lands even one frame off.
  for (size_t wrap = E; wrap + 4096 < 4u * kRate; wrap += E - L)
    for (size_t k = 0; k < 4096; ++k) {
      ASSERT_EQ(s[2 * (wrap + k)], ref[2 * (L + k)]) << wrap << " " << k;
      ASSERT_EQ(s[2 * (wrap + k) + 1], ref[2 * (L + k) + 1]) << wrap << " " << k;
    }
}

TEST_F(SoundTest, MusicWithoutLoopIsReleasedAfterItsData) {
  StartPumped();
  ConstantWav("short.wav", 50000, 3000);
  uint32_t h = KivSoundLoad("short.wav", 3, nullptr);
  ASSERT_EQ(KivSoundPlayFade(h, 0, 0), 1);
  EXPECT_EQ(KivSoundGetChannelCount(3), 1);
  // Three seconds are 132300 output frames, well past the 50000 of the file, so the channel has
  // time to notice its end and release itself.
  AdvanceFrames(300);
  EXPECT_EQ(KivSoundPlayIs(h), 0);
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
  EXPECT_EQ(KivSoundGetNowChannel(), -1);
  auto s = Finish();
  EXPECT_EQ(s[2 * 49999], 3000);
  for (size_t j = 50000; j < 3u * kRate; ++j) ASSERT_EQ(s[2 * j], 0) << j;
}

TEST_F(SoundTest, StopUnloadsMusicAndStopFadeTimesOut) {
  StartPumped();
  ConstantWav("m.wav", kRate, 100);
  uint32_t h = KivSoundLoad("m.wav", 3, nullptr);
  // A failed stop must also leave the music loaded, since the same handle is played next.
  EXPECT_EQ(KivSoundStop(h), 0);  // not playing
  KivSoundPlay(h, 1);
  AdvanceFrames(2);
  EXPECT_EQ(KivSoundGetChannelCount(3), 1);
  EXPECT_EQ(KivSoundStop(h), 1);
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
  EXPECT_EQ(KivSoundPlayIs(h), 0);

  KivSoundSetVolume(10000, 5);
  uint32_t e = KivSoundLoad(ConstantWav("e.wav", kRate, 10000).c_str(), 5, nullptr);
  KivSoundPlay(e, 1);
  AdvanceFrames(2);
  EXPECT_EQ(KivSoundStopFade(e, 0), 1);  // at once
  EXPECT_EQ(KivSoundPlayIs(e), 0);
  EXPECT_EQ(KivSoundGetVolumeChannel(e), 10000);  // an effect stays loaded
  KivSoundPlay(e, 1);
  AdvanceFrames(2);
  // Three runs of two frames have passed since the start, so the fade begins at output frame 6 *
  // 441.
  size_t fadeFrom = 6 * 441;
  EXPECT_EQ(KivSoundStopFade(e, 1000), 1);
  EXPECT_EQ(KivSoundGetState(e), 2);
  EXPECT_EQ(KivSoundStopFade(e, 500), 1);  // already fading out: unchanged
  // After 500 ms the sound must still be playing. Had the second request replaced the first, it
  // would have ended here.
  AdvanceFrames(50);
  EXPECT_EQ(KivSoundPlayIs(e), 1);
  AdvanceFrames(51);
  EXPECT_EQ(KivSoundPlayIs(e), 0);
  EXPECT_EQ(KivSoundGetState(e), 0);
  auto s = Finish();
  for (int k = 0; k < 99; ++k) {
    // The fade-out runs on elapsed time like the fade-in: k = 49 gives 1 - 0.5 and so a volume of
    // 5000.
    int eff = static_cast<int>((1.0f - static_cast<float>(10 * (k + 1)) / 1000.0f) * 10000.0f);
    ASSERT_EQ(s[2 * (fadeFrom + 441 * k + 100)], Level(eff, 10000)) << k;
  }
  for (size_t j = fadeFrom + 441 * 102; j < s.size() / 2; ++j) ASSERT_EQ(s[2 * j], 0) << j;
}

TEST_F(SoundTest, PauseLeavesSilenceAndResumeFadesIn) {
  StartPumped();
  ConstantWav("m.wav", 4 * kRate, 10000);
  uint32_t h = KivSoundLoad("m.wav", 3, nullptr);
  KivSoundPlayFade(h, 1, 0);
  AdvanceFrames(10);
  EXPECT_EQ(KivSoundPause(h, 0, 0), 0);  // not paused: nothing to resume
  EXPECT_EQ(KivSoundPause(h, 1, 0), 1);
  EXPECT_EQ(KivSoundPause(h, 1, 0), 0);
  AdvanceFrames(50);                     // 0.5 s paused
  EXPECT_EQ(KivSoundPlayIs(h), 1);       // music reports its stream
  EXPECT_EQ(KivSoundGetParam(0, 12), 1);
  EXPECT_EQ(KivSoundPause(h, 0, 0), 1);
  AdvanceFrames(10);
  EXPECT_EQ(KivSoundPause(h, 1, 200), 1);  // fade out, then pause
  AdvanceFrames(30);
  EXPECT_EQ(KivSoundPause(h, 0, 300), 1);  // resume with a fade-in
  AdvanceFrames(40);
  EXPECT_EQ(KivSoundPause(h, 1, 100), 1);  // a faded pause, then a plain resume:
  AdvanceFrames(20);
  EXPECT_EQ(KivSoundPause(h, 0, 0), 1);    // back at the full volume
  AdvanceFrames(5);
  auto s = Finish();
  // Reads one left sample from inside the given 10 ms frame. The calls above put the pauses at
  // frames 10, 70 and 140 and the resumes at 60, 100 and 160.
  auto level = [&](int frame) { return s[2 * (static_cast<size_t>(frame) * 441 + 200)]; };
  EXPECT_EQ(level(5), 10000);
  for (int k = 11; k < 60; ++k) ASSERT_EQ(level(k), 0) << k;  // silence for the pause
  EXPECT_EQ(level(62), 10000);
  EXPECT_EQ(level(68), 10000);
  // Frame 80 ends 110 ms into the 200 ms fade, so about 45 percent of 10000 is left.
  EXPECT_LT(level(80), 6000);              // fading out
  EXPECT_GT(level(80), 4000);
  EXPECT_EQ(level(95), 0);                 // paused
  EXPECT_GT(level(102), 0);                // resumed at once, rising
  EXPECT_LT(level(102), level(110));
  EXPECT_EQ(level(135), 10000);
  EXPECT_EQ(level(155), 0);
  // The faded pause ended at volume 0; a resume without a fade has to restore the full level and
  // not keep that zero.
  EXPECT_EQ(level(163), 10000);
}

TEST_F(SoundTest, CopySharesTheDataAndCursorCopiesIt) {
  StartPumped();
  KivSoundSetVolume(10000, 5);
  auto ramp = soundfix::Ramp(2, 2000);
  Write("r.wav", soundfix::Wav(ramp));
  uint32_t h = KivSoundLoad("r.wav", 5, nullptr);
  uint32_t c = KivSoundCopy(h, 5);
  ASSERT_NE(c, 0u);
  EXPECT_NE(c, h);
  EXPECT_EQ(KivSoundCopy(0x50000030u, 5), 0u);  // not loaded
  EXPECT_EQ(KivSoundCopy(h, 3), 0u);            // music streams: no copy
  EXPECT_EQ(KivSoundGetChannelCount(5), 62);
  // The 18 bytes follow the WAVEFORMATEX layout: the channel count is at byte 2 and the sample
  // rate at byte 4, low byte first.
  uint8_t fa[18], fc[18];
  ASSERT_EQ(KivGetSoundBufferFormat(h, fa), 1);
  ASSERT_EQ(KivGetSoundBufferFormat(c, fc), 1);
  EXPECT_EQ(std::memcmp(fa, fc, 18), 0);
  EXPECT_EQ(fa[2], 2);
  EXPECT_EQ(fa[4] | (fa[5] << 8) | (fa[6] << 16), 44100);
  // The cursor copy: the first 128 bytes are silent, then the data.
  std::vector<uint8_t> buf(8000 + 400, 0xEE);
  // The buffer asks for 400 bytes more than the 8000 of the sound. The 0xEE filling proves that
  // the zeros checked below were written by the call.
  ASSERT_EQ(KivSoundGetPlayCursorToBuffer(c, buf.data(), static_cast<int>(buf.size())), 1);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(buf[i], 0) << i;
  for (int f = 32; f < 2000; ++f)
    ASSERT_EQ(static_cast<int16_t>(buf[4 * f] | (buf[4 * f + 1] << 8)), ramp[2 * f]) << f;
  for (size_t i = 8000; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;  // past the end of a one-shot sound
  // The original goes first, so the copy can play only if the shared data lives on until its last
  // user is released.
  KivSoundRelease(h);
  KivSoundPlay(c, 0);
  AdvanceFrames(2);
  EXPECT_EQ(KivSoundPlayIs(c), 1);
  auto s = Finish();
  EXPECT_EQ(s[2 * 100], ramp[2 * 100]);
}

TEST_F(SoundTest, LoadExAppliesTheGainWithClamping) {
  StartPumped();
  std::vector<int16_t> v(2 * 200);
  for (int i = 0; i < 200; ++i) v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(i < 100 ? 20000 : -1000);
  Write("g.wav", soundfix::Wav(v));
  struct Case { float gain; int16_t high, low; };
  // A gain of 2 takes 20000 past the 16-bit range, so it stops at 32767 and does not wrap to a
  // negative value. A negative gain leaves the samples unchanged.
  const Case cases[] = {{2.0f, 32767, -2000}, {1.5f, 30000, -1500}, {1.0f, 20000, -1000}, {-1.0f, 20000, -1000},
                        {0.25f, 5000, -250}};
  for (const Case& c : cases) {
    uint32_t h = KivSoundLoadEx("g.wav", 4, nullptr, c.gain);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> b(800);
    KivSoundGetPlayCursorToBuffer(h, b.data(), 800);
    // Frames 50 and 150 fall in the loud and the quiet half, and both lie beyond the silent first
    // 32 frames.
    EXPECT_EQ(static_cast<int16_t>(b[4 * 50] | (b[4 * 50 + 1] << 8)), c.high) << c.gain;
    EXPECT_EQ(static_cast<int16_t>(b[4 * 150] | (b[4 * 150 + 1] << 8)), c.low) << c.gain;
    KivSoundRelease(h);
  }
  EXPECT_EQ(KivSoundLoadEx("g.wav", 5, nullptr, 2.0f), 0u);  // type 4 only
  // 8-bit data is left alone.
  Write("g8.wav", soundfix::Wav(v, {.bits = 8}));
  uint32_t h = KivSoundLoadEx("g8.wav", 4, nullptr, 2.0f);
  std::vector<uint8_t> b(400);
  KivSoundGetPlayCursorToBuffer(h, b.data(), 400);
  // An 8-bit stereo frame has 2 bytes, so the silent 128 bytes cover 64 frames and frame 80 is
  // past them. The value stays at 78 + 128 = 206, as stored in the file.
  EXPECT_EQ(b[2 * 80], (20000 >> 8) + 128);
}

TEST_F(SoundTest, TwoSequentialFadeInsStartOnePassApart) {
  StartPumped();
  KivSoundSetVolume(10000, 5);
  uint32_t a = KivSoundLoad(ConstantWav("a.wav", kRate, 100).c_str(), 5, nullptr);
  uint32_t b = KivSoundLoad(ConstantWav("b.wav", kRate, 100).c_str(), 5, nullptr);
  // No time passes and no pump runs between these calls, so under the manual clock a fade-in has
  // to start without waiting for either.
  EXPECT_EQ(KivSoundPlayFade(a, 0, 100), 1);
  EXPECT_EQ(KivSoundPlayFade(b, 0, 100), 1);
  EXPECT_EQ(KivSoundPlayIs(a), 1);
  EXPECT_EQ(KivSoundPlayIs(b), 1);
  EXPECT_EQ(KivSoundGetStatus(0), 5);
}

TEST_F(SoundTest, ParamsOfAMusicChannel) {
  StartPumped();
  ConstantWav("m.wav", kRate, 100);
  // The loop start is 800 bytes and the end is 0, which stands for the end of the data: selector 2
  // reads back 44100 * 4 = 176400.
  KivSoundLoop loop{1, 400, 800, 0};
  uint32_t h = KivSoundLoad("m.wav", 3, &loop);
  ASSERT_EQ(h, 0x20000000u);
  struct Case { int sel, value; };
  const Case before[] = {{0, 400}, {1, 800}, {2, kRate * 4}, {3, 400}, {4, 352800}, {5, -1}, {6, -1}, {7, 1},
                         {8, 0}, {10, 0}, {13, 0}, {14, 3}, {17, 0}, {18, 1}, {19, 1}, {21, 10000}, {24, 0}, {-1, 0}};
  for (const Case& c : before) EXPECT_EQ(KivSoundGetParam(0, c.sel), c.value) << c.sel;
  // There are two music channels, so index 2 is out of range and gives 0.
  EXPECT_EQ(KivSoundGetParam(2, 7), 0);
  EXPECT_EQ(KivSoundGetParamByType(0, 1, 4), 352800);  // the raw-stream group
  EXPECT_EQ(KivSoundGetParamByType(5, 64, 7), 0);
  KivSoundPlayFade(h, 1, 500);
  AdvanceFrames(10);
  // Ten frames make 100 ms, and selector 6 counts bytes: 4410 frames of 4 bytes. Both selectors
  // were -1 before playback.
  EXPECT_EQ(KivSoundGetParam(0, 5), 100);
  EXPECT_EQ(KivSoundGetParam(0, 6), 4410 * 4);
  EXPECT_EQ(KivSoundGetParam(0, 8), 1);
  EXPECT_EQ(KivSoundGetParam(0, 15), 1);
  EXPECT_EQ(KivSoundGetParam(0, 16), 500);
  EXPECT_EQ(KivSoundGetStatus(0), 5);
  EXPECT_EQ(KivSoundGetStatus(2), -1);
}

// Under the real clock the sound thread serves the requests: two threads
// starting fades together both come back promptly.
TEST_F(SoundTest, ConcurrentFadeInsBothReturn) {
  // This test leaves the clock real and never calls the pump, so the fades can start only if the
  // sound thread handles them.
  kivtest::ScopedEnv env("KIV_AUDIO", "null");
  KivUpdateTime();
  ASSERT_EQ(KivSoundInit(), 1);
  KivSoundSetVolume(10000, 5);
  std::string name = ConstantWav("a.wav", kRate, 100);
  uint32_t hs[8];
  for (auto& h : hs) h = KivSoundLoad(name.c_str(), 5, nullptr);
  for (int round = 0; round < 4; ++round) {
    auto f1 = std::async(std::launch::async, [&] { return KivSoundPlayFade(hs[2 * round], 1, 100); });
    auto f2 = std::async(std::launch::async, [&] { return KivSoundPlayFade(hs[2 * round + 1], 1, 100); });
    // The time limit turns two requests that block each other into a failed assertion at this
    // point.
    ASSERT_EQ(f1.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    ASSERT_EQ(f2.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(f1.get(), 1);
    EXPECT_EQ(f2.get(), 1);
  }
  // The sounds last one second but are played looped, so the first ones are still running however
  // long the rounds took.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(KivSoundPlayIs(hs[i]), 1) << i;
  EXPECT_EQ(KivSoundReleaseEx(5), 1);
  EXPECT_EQ(KivSoundGetChannelCount(5), 64);
}

TEST_F(SoundTest, IndexedRawStreamLoopsBetweenItsIndexPoints) {
  StartPumped();
  // Header: n = 2 units at 4, loop index 1 at 24, end index 2 at 28; the
  // total at 8n + 54; the PCM (16-bit stereo) at 8n + 58.
  const uint32_t n = 2, unit = 4000;
  std::vector<uint8_t> f(8 * n + 58, 0);
  // Writes a 32-bit value low byte first at a fixed place in the header.
  auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF; };
  put(4, n);
  put(24, 1);
  put(28, 2);
  put(8 * n + 54, n * unit);
  // Each frame holds its own number plus 1000, so a sample shows its source position. A unit of
  // 4000 bytes is 1000 frames.
  for (uint32_t i = 0; i < n * unit / 4; ++i)
    for (int c = 0; c < 2; ++c) soundfix::Put16(f, static_cast<uint16_t>(1000 + i));
  Write("raw.bin", f);
  uint32_t h = KivSoundLoadVerEpeg("raw.bin");
  ASSERT_EQ(h, 0x10000000u);
  // The index points become byte offsets into the file: 74 bytes of header plus one unit gives
  // 4074, and plus two units 8074.
  EXPECT_EQ(KivSoundGetParamByType(0, 0, 1), static_cast<int>(8 * n + 58 + unit));
  EXPECT_EQ(KivSoundGetParamByType(0, 0, 2), static_cast<int>(8 * n + 58 + 2 * unit));
  ASSERT_EQ(KivSoundPlay(h, 1), 1);
  AdvanceFrames(20);
  auto s = Finish();
  // After the 10 ms fade-in: the first unit once, then the second unit again and again.
  for (size_t j = 882; j < 8000; ++j) {
    // Output frame 2000 goes back to source frame 1000, so the sample drops from 2999 to 2000
    // there and again every 1000 frames.
    size_t src = j < 2000 ? j : 1000 + (j - 2000) % 1000;
    ASSERT_EQ(s[2 * j], static_cast<int16_t>(1000 + src)) << j;
  }
}

TEST_F(SoundTest, CallsBeforeStartFailCleanly) {
  // StartPumped is left out on purpose: each call has to return its failure value without a
  // running sound system.
  EXPECT_EQ(KivSoundLoad("x.wav", 5, nullptr), 0u);
  EXPECT_EQ(KivSoundPlay(0x50000000u, 0), 0);
  EXPECT_EQ(KivSoundRelease(0x50000000u), 0);
  EXPECT_EQ(KivSoundLoadSetReserved("x", 3), 0u);
  // There is no result to check; the call just has to return.
  KivSoundFramePump();
}

}  // namespace
