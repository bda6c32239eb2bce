// Sound files: WAV chunk layouts, Ogg Vorbis from loose files and archives,
// and bad input that must give a logged error and handle 0.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "kiv_sound.h"
#include "kiv_time.h"
#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_decode.h"
#include "kiv/runtime/sound_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

class SoundLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soundfix::LogCapture::Install();
    std::filesystem::create_directories(data_);
    KivSystemPathSetBase(data_.string().c_str());
    KivSystemPathInit();
    kivtest::ScopedEnv env("KIV_AUDIO", "null");
    plat::ClockSetManual(true, 1000);
    KivUpdateTime();
    ASSERT_EQ(KivSoundInit(), 1);
    KivSoundSetVolume(10000, 5);
  }
  void TearDown() override {
    KivSoundUninit();
    plat::ClockSetManual(false);
    soundfix::LogCapture::Remove();
    KivSystemPathSetBase("");
  }
  bool LoggedSomething() { return soundfix::LogCapture::AnyAndClear(); }
  // The PCM of a static channel (after the silent head) as 16-bit samples.
  std::vector<int16_t> Pcm(uint32_t h, size_t bytes) {
    std::vector<uint8_t> b(bytes);
    EXPECT_EQ(KivSoundGetPlayCursorToBuffer(h, b.data(), static_cast<int>(bytes)), 1);
    std::vector<int16_t> s(bytes / 2);
    std::memcpy(s.data(), b.data(), bytes & ~size_t{1});
    return s;
  }

  kivtest::TempDir dir_;
  std::filesystem::path data_ = dir_.path() / "data";
};

TEST_F(SoundLoaderTest, WavChunkLayoutsGiveTheSameSound) {
  auto tone = soundfix::Tone(2, 44100, 3000, 440.0);
  struct Case { const char* name; soundfix::WavOptions o; };
  const Case cases[] = {
      {"canonical", {}},
      {"fact", {.factChunk = true}},
      {"list-before-fmt", {.listChunk = true}},
      {"fmt-18", {.fmtExtra = 2}},
      {"fmt-extensible-size", {.fmtExtra = 24}},
      {"trailing-chunk", {.trailingChunk = true}},
      {"data-size-past-end", {.dataSizeOverride = 0x7FFFFFF0}},
  };
  for (const Case& c : cases) {
    std::string file = std::string(c.name) + ".wav";
    kivtest::WriteFileBytes(data_ / file, soundfix::Wav(tone, c.o));
    uint32_t h = KivSoundLoad(file.c_str(), 5, nullptr);
    ASSERT_NE(h, 0u) << c.name;
    auto pcm = Pcm(h, 12000);
    for (size_t i = 64; i < 6000; ++i) ASSERT_EQ(pcm[i], tone[i]) << c.name << " " << i;
    EXPECT_EQ(KivSoundGetParamByType(5, static_cast<int>(h & 0xFF), 4), 12000) << c.name;
    KivSoundRelease(h);
  }
  // The extensible tag with a PCM sub-format, mono 8-bit and a 22,050 Hz file.
  auto ext = soundfix::Wav(tone, {.tag = 0xFFFE, .fmtExtra = 24});
  ext[20 + 24] = 1;  // sub-format GUID starts with 1 (PCM)
  kivtest::WriteFileBytes(data_ / "ext.wav", ext);
  EXPECT_NE(KivSoundLoad("ext.wav", 5, nullptr), 0u);
  kivtest::WriteFileBytes(data_ / "m8.wav", soundfix::Wav(soundfix::Tone(1, 22050, 500, 300), {.channels = 1, .rate = 22050, .bits = 8}));
  uint32_t h = KivSoundLoad("m8.wav", 5, nullptr);
  ASSERT_NE(h, 0u);
  uint8_t fmt[18];
  KivGetSoundBufferFormat(h, fmt);
  EXPECT_EQ(fmt[2], 1);
  EXPECT_EQ(fmt[4] | (fmt[5] << 8), 22050);
  EXPECT_EQ(fmt[14], 8);
  EXPECT_EQ(KivSoundGetFreq(h), 22050);
}

TEST_F(SoundLoaderTest, BadFilesGiveHandleZeroAndALoggedError) {
  auto tone = soundfix::Tone(2, 44100, 1000, 440.0);
  auto good = soundfix::Wav(tone);
  auto ogg = soundfix::Ogg(soundfix::Tone(2, 44100, 20000, 440.0), 2, 44100);
  ASSERT_GT(ogg.size(), 200u);
  auto withTag = [&](uint16_t tag, int bits, int channels) {
    soundfix::WavOptions o;
    o.tag = tag;
    o.bits = bits == 24 ? 16 : bits;
    o.channels = channels;
    auto v = soundfix::Wav(tone, o);
    if (bits == 24) { v[34] = 24; }
    return v;
  };
  auto dataFirst = good;  // data chunk moved before fmt
  {
    std::vector<uint8_t> v(good.begin(), good.begin() + 12);
    v.insert(v.end(), good.begin() + 36, good.end());
    v.insert(v.end(), good.begin() + 12, good.begin() + 36);
    dataFirst = v;
  }
  auto badChunk = good;  // a chunk whose size runs past the file
  badChunk[16] = 0xFF; badChunk[17] = 0xFF; badChunk[18] = 0xFF; badChunk[19] = 0x7F;
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {"empty.wav", {}},
      {"header-cut.wav", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"no-data.wav", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
      {"no-riff.wav", std::vector<uint8_t>(40, 'x')},
      {"float.wav", withTag(3, 32, 2)},
      {"adpcm.wav", withTag(2, 4, 2)},
      {"24bit.wav", withTag(1, 24, 2)},
      {"quad.wav", withTag(1, 16, 4)},
      {"data-first.wav", dataFirst},
      {"bad-chunk.wav", badChunk},
      {"zero-data.wav", soundfix::Wav({}, {})},
      {"empty.ogg", {}},
      {"cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 100)},
      {"wav-named.ogg", good},
      {"missing.wav", {}},
      {"missing.ogg", {}},
  };
  for (const Case& c : cases) {
    if (std::string(c.name).rfind("missing", 0) != 0) kivtest::WriteFileBytes(data_ / c.name, c.bytes);
    // A missing file is no error of the library: the program tries each extension in turn and
    // logs its own error when none loads.
    const bool missing = std::string(c.name).rfind("missing", 0) == 0;
    for (int type : {5, 3}) {
      EXPECT_EQ(KivSoundLoad(c.name, type, nullptr), 0u) << c.name << " type " << type;
      EXPECT_EQ(LoggedSomething(), !missing) << c.name;
    }
  }
  EXPECT_EQ(KivSoundGetChannelCount(5), 64);
  EXPECT_EQ(KivSoundGetChannelCount(3), 2);
  // Corrupt bytes in the middle of an Ogg stream still load what decodes.
  auto corrupt = ogg;
  for (size_t i = ogg.size() / 2; i < ogg.size() / 2 + 64; ++i) corrupt[i] ^= 0x5A;
  kivtest::WriteFileBytes(data_ / "corrupt.ogg", corrupt);
  uint32_t h = KivSoundLoad("corrupt.ogg", 5, nullptr);
  if (h) KivSoundRelease(h);
  // The raw-stream layout refuses a zero unit count.
  std::vector<uint8_t> epeg(200, 0);
  kivtest::WriteFileBytes(data_ / "e.bin", epeg);
  EXPECT_EQ(KivSoundLoadVerEpeg("e.bin"), 0u);
  EXPECT_TRUE(LoggedSomething());
}

TEST_F(SoundLoaderTest, OggDecodesLikeTheLibraryFromFilesAndArchives) {
  auto tone = soundfix::Tone(2, 44100, 30000, 500.0, 10000.0, 700.0);
  auto ogg = soundfix::Ogg(tone, 2, 44100);
  std::vector<int16_t> ref;
  soundfix::ReferenceDecode(ogg, &ref);
  ASSERT_EQ(ref.size(), tone.size());
  kivtest::WriteFileBytes(data_ / "Tone.OGG", ogg);
  // The archive beside the folder holds another name.
  std::vector<uint8_t> pac;
  std::string err;
  ASSERT_TRUE(KivPacBuild({{"packed.ogg", ogg}}, &pac, &err)) << err;
  kivtest::WriteFileBytes(dir_.path() / "data.pac", pac);
  for (const char* name : {"Tone.OGG", "packed.ogg"}) {
    uint32_t h = KivSoundLoad(name, 5, nullptr);
    ASSERT_NE(h, 0u) << name;
    EXPECT_EQ(KivSoundGetParamByType(5, static_cast<int>(h & 0xFF), 10), 1);
    auto pcm = Pcm(h, tone.size() * 2);
    for (size_t i = 64; i < ref.size(); ++i) ASSERT_EQ(pcm[i], ref[i]) << name << " " << i;
    KivSoundRelease(h);
  }
  // Mono music at 22,050 Hz streams in its own format.
  auto mono = soundfix::Ogg(soundfix::Tone(1, 22050, 22050, 300.0), 1, 22050);
  kivtest::WriteFileBytes(data_ / "mono.ogg", mono);
  uint32_t m = KivSoundLoad("mono.ogg", 3, nullptr);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(KivSoundGetParam(0, 2), 22050 * 2);
  EXPECT_EQ(KivSoundGetParam(0, 4), 22050 * 2 * 2);
  uint8_t fmt[18];
  KivGetSoundBufferFormat(m, fmt);
  EXPECT_EQ(fmt[2], 1);
}

TEST(SoundDecode, WavParserBoundsAndOffsets) {
  auto v = soundfix::Wav(soundfix::Tone(2, 44100, 10, 100), {.factChunk = true, .listChunk = true});
  KivWavInfo info;
  std::string err;
  ASSERT_TRUE(KivWavParse(v.data(), v.size(), &info, &err)) << err;
  EXPECT_EQ(info.dataSize, 40u);
  EXPECT_EQ(info.dataOffset, v.size() - 40);
  // Every truncation of a valid file is refused or cut to whole frames inside the bytes.
  for (size_t n = 0; n < v.size(); ++n) {
    KivWavInfo t;
    if (KivWavParse(v.data(), n, &t, &err)) {
      EXPECT_LE(t.dataOffset + t.dataSize, n);
      EXPECT_EQ(t.dataSize % 4, 0u);
    }
  }
}

}  // namespace
