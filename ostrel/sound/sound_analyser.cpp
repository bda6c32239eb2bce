// The spectrum analyser and its commands.
#include "ostrel/engine/handlers.h"
#include "ostrel/sound/sound_analyser.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "ostrel/sound/sound_internal.h"

using namespace advsound;

namespace {

// Process-wide as the script sees it: one analyser, and the levels it last wrote (they stay
// across a re-creation).
struct SpectrumStatics {
  std::unique_ptr<AdvSpectrum> analyser;
  float levels[AdvSpectrum::kBands] = {};
};
SpectrumStatics gSpectrum;

// Keeps an index within 0-2048, the bins spectrum_ holds.
int ClampBin(int i) { return i < 0 ? 0 : i > AdvSpectrum::kBins - 1 ? AdvSpectrum::kBins - 1 : i; }

}  // namespace

// A failed FFT allocation leaves cfg_ null, which ok() reports and analyze() refuses. The sample
// buffer stays empty until setChannels sizes it.
AdvSpectrum::AdvSpectrum() {
  cfg_ = kiss_fftr_alloc(kWindow, 0, nullptr, nullptr);
  for (int i = 0; i < kWindow; ++i) {
    // Dividing by 4095 makes the window symmetric: t runs from 0 at the first sample to 2 pi at
    // the last, and both ends weigh about 0.00006.
    float t = static_cast<float>(i) * 6.2831855f / 4095.0f;
    window_[i] = 0.35875f - 0.48829f * std::cos(t) + 0.14128f * std::cos(2.0f * t) - 0.01168f * std::cos(3.0f * t);
  }
  for (int i = 0; i <= kBands; ++i) {
    edges_[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 31.0f);
  }
  std::memset(input_, 0, sizeof input_);
  std::memset(spectrum_, 0, sizeof spectrum_);
}

AdvSpectrum::~AdvSpectrum() {
  if (cfg_) kiss_fftr_free(cfg_);
}

// Counts below 1 empty the buffer, which makes analyze() fail. Stereo needs 8192 samples; an
// unchanged size keeps the old contents.
void AdvSpectrum::setChannels(int32_t channels) {
  channels_ = channels;
  size_t want = static_cast<size_t>(windowSize_) * static_cast<size_t>(channels > 0 ? channels : 0);
  if (samples_.size() != want) samples_.assign(want, 0);
}

void AdvSpectrum::bandBins(int b, int* lo, int* hi) const {
  // Truncation lets neighbours share a bin: band 0 runs from 20 to about 25 Hz, bins 1-2, and band
  // 1 starts again at bin 2.
  float rate = static_cast<float>(rate_);
  *lo = ClampBin(static_cast<int>(edges_[b] / rate * static_cast<float>(windowSize_)));
  *hi = ClampBin(static_cast<int>(edges_[b + 1] / rate * static_cast<float>(windowSize_)));
}

bool AdvSpectrum::analyze() {
  if (!cfg_ || channels_ < 1 || samples_.size() < static_cast<size_t>(kWindow) * static_cast<size_t>(channels_)) {
    return false;
  }
  constexpr float kScale = 1.0f / 32768.0f;
  const int16_t* s = samples_.data();
  const size_t c = static_cast<size_t>(channels_);
  for (int i = 0; i < kWindow; ++i) {
    // With more than two channels only the first two are mixed; the stride still skips whole
    // frames.
    if (c == 1) {
      input_[i] = static_cast<float>(s[i]) * kScale * window_[i];
    } else {
      float left = static_cast<float>(s[c * i]) * kScale;
      float right = static_cast<float>(s[c * i + 1]) * kScale;
      input_[i] = (right + left) * 0.5f * window_[i];
    }
  }
  kiss_fftr(cfg_, input_, spectrum_);
  float m2[kBins];
  for (int k = 0; k < kBins; ++k) {
    float m = std::sqrt(spectrum_[k].r * spectrum_[k].r + spectrum_[k].i * spectrum_[k].i) / 4096.0f;
    m2[k] = m * m;
  }
  for (int b = 0; b < kBands; ++b) {
    int lo, hi;
    bandBins(b, &lo, &hi);
    // Dividing by the bin count makes a mean, so wide high bands do not gain level just from
    // holding more bins.
    int n = hi < lo ? 1 : hi - lo + 1;
    float sum = 0.0f;
    for (int k = lo; k <= hi; ++k) sum += m2[k];
    float rms = std::sqrt(sum / static_cast<float>(n));
    // The small addend keeps silence off log10(0): it gives -240 dB, which the next line raises to
    // -60.
    float db = 20.0f * std::log10(rms + 1e-12f);
    db = db < -60.0f ? -60.0f : db > 0.0f ? 0.0f : db;
    float level = (db + 60.0f) / 60.0f * 100.0f;
    // Levels from 30 up are lifted by 28: -45 dB stays at 25, -30 dB goes from 50 to 78, and
    // anything from 72 ends at 100.
    if (level >= 30.0f) level = level + 28.0f > 100.0f ? 100.0f : level + 28.0f;
    gSpectrum.levels[b] = level;
  }
  return true;
}

AdvSpectrum* AdvSpectrumGet() { return gSpectrum.analyser.get(); }
const float* AdvSpectrumLevels() { return gSpectrum.levels; }
void AdvSpectrumFreeForTests() { gSpectrum.analyser.reset(); }

// Also clears the levels, which AdvSpectrumFreeForTests keeps.
void AdvSpectrumResetStatics() {
  gSpectrum.analyser.reset();
  std::memset(gSpectrum.levels, 0, sizeof gSpectrum.levels);
}

// ---- commands -------------------------------------------------------------------------------

int AdvCmd_spectrum_create(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  args[0];
  args[1];
  // The old analyser goes first, so a failed creation leaves none and the script gets 0.
  gSpectrum.analyser.reset();
  auto a = std::make_unique<AdvSpectrum>();
  if (a->ok()) gSpectrum.analyser = std::move(a);
  AdvSetResult(s, gSpectrum.analyser ? 1 : 0);
  return 1;
}

int AdvCmd_spectrum_set_band_count(AdvContext* ctx, const AdvArgs& args) {
  int32_t n = args[0];
  AdvSpectrum* a = AdvSpectrumGet();
  if (!a) return 0;
  // Stored unchecked; spectrum_get_band caps it at 31.
  a->setBandCount(n);
  return 1;
}

int AdvCmd_spectrum_set_format(AdvContext* ctx, const AdvArgs& args) {
  uint32_t handle = static_cast<uint32_t>(args[0]);
  AdvSpectrum* a = AdvSpectrumGet();
  if (!a || handle == 0) return 0;
  uint8_t format[KIV_SOUND_FORMAT_SIZE] = {};
  if (!gKiv.KivGetSoundBufferFormat(handle, format)) return 0;
  // The channel count is a 16-bit value, low byte first: bytes 2, 0 mean stereo.
  int32_t channels = format[2] | format[3] << 8;
  if (channels < 1) return 0;
  a->setChannels(channels);
  return 1;
}

int AdvCmd_spectrum_analyze(AdvContext* ctx, const AdvArgs& args) {
  uint32_t handle = static_cast<uint32_t>(args[0]);
  AdvSpectrum* a = AdvSpectrumGet();
  if (!a || handle == 0) return 0;
  std::vector<int16_t>& buf = a->samples();
  size_t want = static_cast<size_t>(AdvSpectrum::kWindow) * static_cast<size_t>(a->channels());
  // Before spectrum_set_format the buffer is empty: nothing is copied and the call fails.
  if (a->channels() < 1 || buf.size() < want) return 0;
  // The length is in bytes: 8192 stereo samples make 16384.
  if (!gKiv.KivSoundGetPlayCursorToBuffer(handle, buf.data(), static_cast<int>(want * 2))) return 0;
  return a->analyze() ? 1 : 0;
}

int AdvCmd_spectrum_get_band(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t band = args[0];
  args[1];
  AdvSpectrum* a = AdvSpectrumGet();
  // Without an analyser the count is 0, so every band is refused even though the levels still
  // exist.
  int32_t count = a ? a->bandCount() : 0;
  if (count > AdvSpectrum::kBands) count = AdvSpectrum::kBands;
  if (band < 0 || band >= count) {
    AdvSetResult(s, 0);
    return 0;
  }
  AdvSetResult(s, static_cast<int32_t>(gSpectrum.levels[band]));
  return 1;
}

int AdvCmd_spectrum_release(AdvContext*, const AdvArgs&) {
  // Levels stay in gSpectrum and become readable again once a new analyser exists.
  gSpectrum.analyser.reset();
  return 1;
}

int AdvCmd_spectrum_nop(AdvContext*, const AdvArgs&) { return 1; }
