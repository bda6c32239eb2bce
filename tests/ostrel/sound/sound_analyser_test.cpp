// The spectrum analyser: window, band bins, the levels of tones and silence, and its commands'
// failures.
#include <cmath>

#include "sound_fixture.h"

#include "ostrel/sound/sound_analyser.h"

namespace {

std::vector<int16_t> Stereo(double hz, double peak, double phase = 0.0) {
  std::vector<int16_t> s(2 * 4096);
  for (int i = 0; i < 4096; ++i) {
    auto v = int16_t(std::lround(peak * std::sin(2.0 * M_PI * hz * i / 44100.0 + phase)));
    s[2 * i] = s[2 * i + 1] = v;
  }
  return s;
}

TEST(Spectrum, WindowAndBandBins) {
  AdvSpectrum a;
  ASSERT_TRUE(a.ok());
  EXPECT_NEAR(a.window(0), 0.00006f, 0.00001f);
  EXPECT_NEAR(a.window(4095), 0.00006f, 0.00001f);
  EXPECT_NEAR(a.window(2048), 1.0f, 0.001f);
  struct {
    int band, lo, hi;
  } bins[] = {{0, 1, 2}, {1, 2, 2}, {2, 2, 3}, {17, 82, 102}, {30, 1486, 1857}};
  for (auto b : bins) {
    int lo, hi;
    a.bandBins(b.band, &lo, &hi);
    EXPECT_EQ(lo, b.lo) << b.band;
    EXPECT_EQ(hi, b.hi) << b.band;
  }
}

TEST(Spectrum, TonesAndSilence) {
  AdvSpectrum a;
  a.setChannels(2);
  struct Case {
    double hz, peak;
    int band17;
  } cases[] = {{1000, 32767, 86}, {1000, 3277, 24}, {0, 0, 0}};
  for (const Case& c : cases) {
    for (double phase : {0.0, 1.0, 2.5}) {
      a.samples() = Stereo(c.hz, c.peak, phase);
      ASSERT_TRUE(a.analyze());
      const float* L = AdvSpectrumLevels();
      EXPECT_NEAR(int(L[17]), c.band17, 1) << c.peak << " phase " << phase;
      for (int b = 0; b < 31; ++b)
        if (b != 17) { EXPECT_EQ(int(L[b]), 0) << "band " << b << " peak " << c.peak; }
    }
  }
  // A mono buffer of 4,096 samples is read as mono, not past its end.
  a.setChannels(1);
  std::vector<int16_t> mono(4096);
  for (int i = 0; i < 4096; ++i) mono[i] = int16_t(std::lround(32767 * std::sin(2.0 * M_PI * 1000 * i / 44100.0)));
  a.samples() = mono;
  ASSERT_TRUE(a.analyze());
  EXPECT_NEAR(int(AdvSpectrumLevels()[17]), 86, 1);
  a.samples().resize(100);
  EXPECT_FALSE(a.analyze());
}

TEST_F(SoundTest, Spectrum_commands) {
  fake.files = {"E.wav"};
  fake.pcm = Stereo(1000, 32767);
  // Without an analyser every command fails.
  Run("spectrum_set_band_count 31\nspectrum_get_band 0, 0 -> r1");
  EXPECT_TRUE(Logged("0x00040016"));
  EXPECT_TRUE(Logged("0x00040019"));
  lines.clear();
  // Analysing before the format is set fails cleanly; then the tone's band reads 86.
  Run(".file E\nse_play_ex 0, file:E, 1, 0, 0\nspectrum_create 0, 0 -> r1\n"
      "ldi r2, 0x50000000\nspectrum_analyze r2\n"
      "spectrum_set_format r2\nspectrum_analyze r2\nspectrum_get_band 17, 0 -> r3\n"
      "spectrum_get_band 31, 0 -> r4\nspectrum_get_band 0, 0 -> r5\nspectrum_nop\nspectrum_release\n"
      "spectrum_analyze r2");
  EXPECT_EQ(R(1), 1);
  EXPECT_NEAR(R(3), 86, 1);
  EXPECT_EQ(R(4), 0);
  EXPECT_EQ(R(5), 0);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("0x00040018") != std::string::npos; }),
            2);  // before the format, and after the release
  EXPECT_TRUE(Logged("0x00040019"));
  // A band count above 31 still gives nothing past band 30.
  Run("spectrum_create 0, 0 -> r1\nspectrum_set_band_count 40\nspectrum_get_band 35, 0 -> r2");
  EXPECT_EQ(R(2), 0);
  AdvSpectrumFreeForTests();
}

}  // namespace
