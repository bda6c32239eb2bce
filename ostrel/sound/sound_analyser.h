// The spectrum analyser: 4,096 frames from a channel's play cursor, mixed to mono, a four-term
// Blackman-Harris window, a 4,096-point real FFT and 31 log-spaced bands (20 Hz - 20 kHz at
// 44,100 Hz), each a level 0-100. At most one analyser exists (process-wide); the band levels
// stay from the last analysis. Game thread.
#pragma once

#include <cstdint>
#include <vector>

#include <kissfft/kiss_fftr.h>

class AdvSpectrum {
 public:
  static constexpr int kWindow = 4096;
  static constexpr int kBins = kWindow / 2 + 1;
  static constexpr int kBands = 31;

  AdvSpectrum();
  ~AdvSpectrum();
  AdvSpectrum(const AdvSpectrum&) = delete;
  AdvSpectrum& operator=(const AdvSpectrum&) = delete;

  bool ok() const { return cfg_ != nullptr; }
  int32_t bandCount() const { return bandCount_; }
  void setBandCount(int32_t n) { bandCount_ = n; }
  int32_t channels() const { return channels_; }
  // Sets the channel count (1 or more) and sizes the sample buffer to 4,096 frames of it.
  void setChannels(int32_t channels);
  std::vector<int16_t>& samples() { return samples_; }
  // Analyses the sample buffer into the band levels: false (nothing changed) when the buffer
  // does not hold 4,096 frames of the channel count.
  bool analyze();
  float window(int i) const { return window_[i]; }
  float edge(int i) const { return edges_[i]; }
  // The bin range of band b at the analyser's rate.
  void bandBins(int b, int* lo, int* hi) const;

 private:
  kiss_fftr_cfg cfg_ = nullptr;
  float window_[kWindow];
  float input_[kWindow];
  kiss_fft_cpx spectrum_[kBins];
  float edges_[kBands + 1];
  int32_t rate_ = 44100;
  int32_t windowSize_ = kWindow;
  int32_t bandCount_ = kBands;
  int32_t channels_ = 2;
  std::vector<int16_t> samples_;
};

// The analyser (null before spectrum_create) and the band levels of the last analysis.
AdvSpectrum* AdvSpectrumGet();
const float* AdvSpectrumLevels();
void AdvSpectrumFreeForTests();
