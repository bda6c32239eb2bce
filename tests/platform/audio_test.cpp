// Sound buffers, the mixer and the sinks.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "support/support.h"

namespace audio = plat::audio;

namespace {

// A buffer of `frames` frames whose every sample is `value` (16-bit).
audio::Buffer* Constant(int channels, uint32_t rate, uint32_t frames, int16_t value) {
  // Two bytes per sample, so 1000 stereo frames take 4000 bytes. The caller owns the buffer and
  // must release it, or it would go on sounding in later mixes.
  audio::Buffer* b = audio::CreateBuffer(audio::MakePcmFormat(channels, rate, 16), frames * channels * 2);
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(b, &size);
  for (uint32_t i = 0; i < size; i += 2) {
    // Samples are stored low byte first. The cast to unsigned makes the shift well defined for
    // negatives: -32768 becomes 0x8000, bytes 00 and 80.
    d[i] = static_cast<uint16_t>(value) & 0xFF;
    d[i + 1] = static_cast<uint16_t>(value) >> 8;
  }
  return b;
}

// Returns interleaved stereo. Mixing moves the cursors of playing buffers, so successive calls in
// a test continue where the last one ended.
std::vector<int16_t> Mix(uint32_t frames) {
  std::vector<int16_t> out(2 * frames);
  audio::MixFrames(out.data(), frames);
  return out;
}

TEST(AudioMixer, VolumeAndPanGains) {
  // Volume and pan are in hundredths of a decibel, a gain of 10^(v/2000). Pan lowers the opposite
  // side and leaves the near one alone: -1000 gives the right 0.3162 x 10000 = 3162.
  struct Case { int volume, pan; int16_t left, right; };
  const Case cases[] = {
      {0, 0, 10000, 10000},
      {-602, 0, 5000, 5000},        // 10^(-602/2000) = 0.50003
      {0, -10000, 10000, 0},        // full left: right silent
      {0, 10000, 0, 10000},
      {0, -1000, 10000, 3162},      // -10 dB on the right
      {-10000, 0, 0, 0},            // silent
      {500, 20000, 0, 10000},       // clamped to 0 dB and full right
  };
  for (const Case& c : cases) {
    audio::Buffer* b = Constant(2, 44100, 1000, 10000);
    audio::SetVolume(b, c.volume);
    audio::SetPan(b, c.pan);
    audio::Play(b, true);
    auto out = Mix(500);
    // Samples 200 and 201 are the left and right of output frame 100.
    EXPECT_EQ(out[200], c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(out[201], c.right) << c.volume << " " << c.pan;
    audio::ReleaseBuffer(b);
  }
}

TEST(AudioMixer, SumsAndClips) {
  audio::Buffer* a = Constant(2, 44100, 1000, 30000);
  audio::Buffer* b = Constant(1, 44100, 1000, 10000);
  audio::Buffer* c = Constant(1, 44100, 1000, -32768);
  audio::Play(a, true);
  audio::Play(b, true);
  auto out = Mix(10);
  // 30000 + 10000 = 40000 is held at the 16-bit limit instead of wrapping to a negative value. The
  // mono buffer reaches both sides.
  EXPECT_EQ(out[4], 32767);
  EXPECT_EQ(out[5], 32767);
  audio::Stop(a);
  audio::Play(c, true);
  out = Mix(10);
  // 10000 - 32768: the sum is in range, so it comes out exact, and the stopped buffer no longer
  // adds to it.
  EXPECT_EQ(out[4], -22768);
  for (auto* x : {a, b, c}) audio::ReleaseBuffer(x);
}

TEST(AudioMixer, ResamplesAndConvertsFormats) {
  // A mono 22,050 Hz ramp plays at half speed, interpolated between samples.
  audio::Buffer* b = audio::CreateBuffer(audio::MakePcmFormat(1, 22050, 16), 2 * 100);
  int16_t* s = reinterpret_cast<int16_t*>(audio::BufferData(b, nullptr));
  for (int i = 0; i < 100; ++i) s[i] = static_cast<int16_t>(i * 100);
  audio::Play(b, false);
  auto out = Mix(20);
  for (int k = 0; k < 20; ++k) {
    // Each output frame advances half a source frame. For k = 3 the position is 1.5, midway
    // between 100 and 200, which gives 150.
    EXPECT_EQ(out[2 * k], k * 50) << k;
    EXPECT_EQ(out[2 * k + 1], k * 50) << k;
  }
  // 20 output frames used 10 source frames of 2 bytes; positions are in bytes of the source, not
  // of the output.
  EXPECT_EQ(audio::GetPosition(b), 10u * 2);
  // Frequency override: 88,200 Hz skips every other sample.
  audio::SetFrequency(b, 88200);
  EXPECT_EQ(audio::GetFrequency(b), 88200u);
  out = Mix(5);
  // The new rate applies from the current cursor: source frame 10 holds 1000, and a step of two
  // frames leads to 1200.
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[2], 1200);
  // Too low a rate is raised to the minimum, while 0 is a special value that restores the rate of
  // the buffer's format.
  audio::SetFrequency(b, 1);
  EXPECT_EQ(audio::GetFrequency(b), audio::kFreqMin);
  audio::SetFrequency(b, 0);
  EXPECT_EQ(audio::GetFrequency(b), 22050u);
  audio::ReleaseBuffer(b);

  // 8-bit unsigned stereo: 0x80 is zero, 0xC0 is +16384, 0x40 is -16384.
  audio::Buffer* e = audio::CreateBuffer(audio::MakePcmFormat(2, 44100, 8), 2 * 10);
  uint8_t* d = audio::BufferData(e, nullptr);
  for (int i = 0; i < 10; ++i) {
    d[2 * i] = 0xC0;
    d[2 * i + 1] = 0x40;
  }
  audio::Play(e, false);
  out = Mix(4);
  // (0xC0 - 0x80) x 256 = 16384; the right side gives the same with a minus sign.
  EXPECT_EQ(out[2], 16384);
  EXPECT_EQ(out[3], -16384);
  audio::ReleaseBuffer(e);
}

TEST(AudioMixer, NotificationsCursorAndStop) {
  audio::Buffer* b = Constant(2, 44100, 1000, 1);
  // Offsets are in bytes, at 4 bytes a frame. Offset number i is reported as bit i, and taking the
  // bits clears them.
  uint32_t offsets[2] = {0, 500 * 4};
  audio::SetNotifications(b, offsets, 2);
  audio::Play(b, true);
  Mix(100);  // [0, 100): offset 0 fires as playing starts
  EXPECT_EQ(audio::TakeNotifications(b), 1u);
  EXPECT_EQ(audio::TakeNotifications(b), 0u);
  Mix(399);  // [100, 499)
  EXPECT_EQ(audio::TakeNotifications(b), 0u);
  Mix(1);    // [499, 500)
  EXPECT_EQ(audio::TakeNotifications(b), 0u);
  Mix(1);    // 500 reached
  EXPECT_EQ(audio::TakeNotifications(b), 2u);
  EXPECT_EQ(audio::GetPosition(b), 501u * 4);
  // 501 + 600 = 1101, which wraps to 101. Frame 500 was already behind the cursor and is not
  // reached again, so bit 1 stays clear.
  Mix(600);  // wraps to 101: offset 0 again
  EXPECT_EQ(audio::TakeNotifications(b), 1u);
  EXPECT_EQ(audio::GetPosition(b), 101u * 4);
  audio::Stop(b);
  EXPECT_EQ(audio::TakeNotifications(b), audio::kStopNotification);
  EXPECT_EQ(audio::GetPosition(b), 101u * 4);  // a stop keeps the cursor
  // Not looping: the buffer stops itself at its end and reports the stop.
  audio::Play(b, false);
  auto out = Mix(1000);
  EXPECT_FALSE(audio::IsPlaying(b));
  // Play resumes at frame 101 and passes 500, but does not wrap at the end, so offset 0 is not
  // reported.
  EXPECT_EQ(audio::TakeNotifications(b), 2u | audio::kStopNotification);
  // From frame 101, 899 frames are left: output frame 898 is the last with data and 899 is
  // silence.
  EXPECT_EQ(out[2 * 898], 1);
  EXPECT_EQ(out[2 * 899], 0);
  audio::ReleaseBuffer(b);
}

TEST(AudioMixer, DuplicatesShareDataNotState) {
  audio::Buffer* a = Constant(2, 44100, 100, 0);
  audio::Buffer* d = audio::DuplicateBuffer(a);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(audio::BufferData(a, nullptr), audio::BufferData(d, nullptr));
  int16_t* s = reinterpret_cast<int16_t*>(audio::BufferData(a, nullptr));
  // Written through the first buffer after the copy was made, yet heard from the duplicate below.
  // The first one's volume, set to silence, must not carry over.
  for (int i = 0; i < 200; ++i) s[i] = 700;
  audio::SetVolume(a, -10000);
  audio::Play(d, false);
  auto out = Mix(10);
  EXPECT_EQ(out[0], 700);
  EXPECT_FALSE(audio::IsPlaying(a));
  audio::ReleaseBuffer(a);  // the data lives on in the duplicate
  out = Mix(10);
  EXPECT_EQ(out[0], 700);
  audio::ReleaseBuffer(d);
}

TEST(AudioMixer, RefusesBadBuffers) {
  // 600 bytes are whole frames here and in the 24-bit case (6 bytes a frame), so the size cannot
  // be the reason for the refusal.
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(3, 44100, 16), 600), nullptr);
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(2, 44100, 24), 600), nullptr);
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(2, 0, 16), 400), nullptr);
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(2, 44100, 16), 0), nullptr);
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(2, 44100, 16), 6), nullptr);  // not whole frames
  EXPECT_EQ(audio::CreateBuffer(audio::MakePcmFormat(2, 44100, 16), audio::kMaxBufferBytes + 4), nullptr);
  EXPECT_EQ(audio::DuplicateBuffer(nullptr), nullptr);
}

TEST(AudioMixer, MutedOutputKeepsCursorsMoving) {
  audio::Buffer* b = Constant(2, 44100, 1000, 5000);
  audio::Play(b, true);
  audio::SetOutputMuted(true);
  auto out = Mix(100);
  // Muting affects the whole output, not one buffer, so it is undone before the checks and cannot
  // silence later tests.
  audio::SetOutputMuted(false);
  EXPECT_EQ(out[10], 0);
  EXPECT_EQ(audio::GetPosition(b), 400u);
  out = Mix(1);
  EXPECT_EQ(out[0], 5000);
  audio::ReleaseBuffer(b);
}

TEST(AudioMixer, StreamVoicePlaysItsFifoAndCountsWhatItTook) {
  audio::StreamVoice* v = audio::CreateStreamVoice(100);
  ASSERT_NE(v, nullptr);
  std::vector<int16_t> in(2 * 150);
  // A ramp with the right side negated makes each frame recognisable by its value and shows
  // swapped channels.
  for (int i = 0; i < 150; ++i) {
    in[2 * i] = static_cast<int16_t>(i);
    in[2 * i + 1] = static_cast<int16_t>(-i);
  }
  EXPECT_EQ(audio::StreamVoicePush(v, in.data(), 150), 100u);  // full at 100
  auto out = Mix(10);
  EXPECT_EQ(out[2], 0);                        // not started: nothing taken
  EXPECT_EQ(audio::StreamVoiceConsumed(v), 0u);
  audio::StreamVoiceStart(v, true);
  out = Mix(60);
  EXPECT_EQ(out[2 * 59], 59);
  EXPECT_EQ(out[2 * 59 + 1], -59);
  // Sample 200 is input frame 100, the first one refused earlier. With 40 frames still queued
  // there is room for 60, and these 50 run past the end of the ring to its start.
  EXPECT_EQ(audio::StreamVoicePush(v, in.data() + 200, 50), 50u);  // wraps in the ring
  audio::StreamVoiceSetVolume(v, -602);
  out = Mix(100);
  // The queue now begins at input frame 60. It holds 40 + 50 = 90 frames, so output frames 90 to
  // 99 are silent and the total taken is 60 + 90 = 150.
  EXPECT_EQ(out[0], 30);                       // 60 x 0.50003
  EXPECT_EQ(out[2 * 40], 50);                  // frame 100 of the input at half
  EXPECT_EQ(out[2 * 95], 0);                   // ran dry: silence, not counted
  EXPECT_EQ(audio::StreamVoiceConsumed(v), 150u);
  EXPECT_EQ(audio::StreamVoiceQueued(v), 0u);
  audio::StreamVoicePush(v, in.data(), 10);
  audio::StreamVoiceFlush(v);
  EXPECT_EQ(audio::StreamVoiceQueued(v), 0u);
  audio::ReleaseStreamVoice(v);
  EXPECT_EQ(audio::CreateStreamVoice(0), nullptr);
}

// Reads a little-endian value; the caller must leave four bytes from `at`. The top byte is widened
// to unsigned first, since shifting an int of 128 or more by 24 would reach the sign bit.
uint32_t ReadU32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}

TEST(AudioDevice, WavSinkIsPumpedUnderTheManualClockWithRightHeader) {
  kivtest::TempDir dir;
  std::string path = dir.str() + "/out.wav";
  kivtest::ScopedEnv env("KIV_AUDIO", ("wav:" + path).c_str());
  // Set before the device opens: under the manual clock the test asks for output by the frame, so
  // the file's length is exact.
  plat::ClockSetManual(true, 0);
  ASSERT_TRUE(audio::DeviceOpen());
  EXPECT_EQ(audio::DeviceSinkName(), "wav");
  EXPECT_TRUE(audio::DeviceIsPumped());
  audio::Buffer* b = Constant(2, 44100, 100, 1234);
  audio::Play(b, true);
  audio::DevicePump(735);
  // The header is right after every write, before the sink closes.
  auto mid = kivtest::ReadFileBytes(path);
  // 44 header bytes plus 735 x 4 = 2940 bytes of samples.
  EXPECT_EQ(mid.size(), 44u + 735 * 4);
  EXPECT_EQ(ReadU32(mid, 40), 735u * 4);
  audio::DevicePump(265);
  audio::DeviceClose();
  audio::ReleaseBuffer(b);
  plat::ClockSetManual(false);
  auto f = kivtest::ReadFileBytes(path);
  ASSERT_EQ(f.size(), 44u + 1000 * 4);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 4000 of data.
  EXPECT_EQ(ReadU32(f, 4), 36u + 4000);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(ReadU32(f, 16), 16u);
  // Two 16-bit fields read as one value, the first in the low half. The same goes for the block
  // size and bit depth at offset 32.
  EXPECT_EQ(ReadU32(f, 20), 1u | (2u << 16));  // PCM, 2 channels
  EXPECT_EQ(ReadU32(f, 24), 44100u);
  EXPECT_EQ(ReadU32(f, 28), 176400u);
  EXPECT_EQ(ReadU32(f, 32), 4u | (16u << 16));
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  EXPECT_EQ(ReadU32(f, 40), 4000u);
  EXPECT_EQ(f[44] | (f[45] << 8), 1234);
}

TEST(AudioDevice, SinkChoiceAndFallback) {
  // `ok` is the result of DeviceOpen: a WAV path that cannot be used is an error, while an unknown
  // name or a missing SDL device falls back and still succeeds.
  struct Case { const char* audioEnv; const char* sdlDriver; const char* sink; bool ok; };
  const Case cases[] = {
      {"null", nullptr, "null", true},
      {"sdl", "no-such-driver", "null", true},   // no device: null sink, start goes on
      {"bogus", nullptr, "null", true},
      {"wav:", nullptr, "null", false},
      {"wav:/no/such/folder/x.wav", nullptr, "null", false},
  };
  for (const Case& c : cases) {
    kivtest::ScopedEnv env("KIV_AUDIO", c.audioEnv);
    // Rows without a driver get the dummy one, so no real sound device is involved.
    kivtest::ScopedEnv drv("SDL_AUDIODRIVER", c.sdlDriver ? c.sdlDriver : "dummy");
    EXPECT_EQ(audio::DeviceOpen(), c.ok) << c.audioEnv;
    EXPECT_EQ(audio::DeviceSinkName(), c.sink) << c.audioEnv;
    audio::DeviceClose();
  }
}

TEST(AudioDevice, SdlDiskDriverWritesTheMix) {
  kivtest::TempDir dir;
  std::string raw = dir.str() + "/disk.raw";
  kivtest::ScopedEnv a("KIV_AUDIO", "sdl");
  kivtest::ScopedEnv d("SDL_AUDIODRIVER", "disk");
  kivtest::ScopedEnv f("SDL_DISKAUDIOFILE", raw.c_str());
  kivtest::ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
  audio::Buffer* b = audio::CreateBuffer(audio::MakePcmFormat(1, 44100, 16), 2 * 441);
  int16_t* s = reinterpret_cast<int16_t*>(audio::BufferData(b, nullptr));
  // Four whole periods fit in the 441 samples, so the loop joins without a jump.
  for (int i = 0; i < 441; ++i) s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * i / 441.0 * 4));
  audio::Play(b, true);
  ASSERT_TRUE(audio::DeviceOpen());
  ASSERT_EQ(audio::DeviceSinkName(), "sdl");
  // Wait for output (the driver runs unthrottled); bounded, not measured.
  std::error_code ec;
  for (int i = 0; i < 500 && std::filesystem::file_size(raw, ec) < 44100 * 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Closed before the buffer is released and the file read, so the output has ended by then.
  audio::DeviceClose();
  audio::ReleaseBuffer(b);
  auto bytes = kivtest::ReadFileBytes(raw);
  ASSERT_GE(bytes.size(), 44100u * 4);
  int peak = 0;
  // `i + 1` keeps an odd last byte from being read as half a sample.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8))));
  EXPECT_GT(peak, 7000);
}

// An open SDL output must leave SIGINT and SIGTERM to the program: a headless
// run (no window) never reads the quit event SDL would turn them into, so a
// blocked program could not be stopped.
TEST(AudioDevice, SdlOutputLeavesTheStopSignalsAlone) {
  kivtest::ScopedEnv a("KIV_AUDIO", "sdl");
  kivtest::ScopedEnv d("SDL_AUDIODRIVER", "dummy");
  kivtest::ScopedEnv hint("SDL_NO_SIGNAL_HANDLERS", nullptr);
  ASSERT_TRUE(audio::DeviceOpen());
  // The null sink would leave the signals alone whatever SDL does, so the test would pass without
  // showing anything. The skip returns from the test, hence the close before it.
  if (audio::DeviceSinkName() != "sdl") {
    audio::DeviceClose();
    GTEST_SKIP() << "SDL's dummy audio driver does not open here";
  }
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction sa {};
    // With a null new action, sigaction reads the current handler and changes nothing.
    ASSERT_EQ(sigaction(sig, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_DFL) << "signal " << sig;
  }
  audio::DeviceClose();
}

}  // namespace
