// Sound fixtures made in code: tones, WAV files with chosen chunk layouts, and
// Ogg Vorbis files encoded with libvorbisenc.
#pragma once

#include <vorbis/vorbisenc.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"

namespace soundfix {

// Interleaved 16-bit samples of a sine tone (every channel the same unless
// `rightHz` is given), peak `amp`.
inline std::vector<int16_t> Tone(int channels, int rate, int frames, double hz, double amp = 12000.0,
                                 double rightHz = 0.0) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      double f = (c == 1 && rightHz > 0) ? rightHz : hz;
      s[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(std::lround(amp * std::sin(2.0 * M_PI * f * i / rate)));
    }
  return s;
}

// A ramp: sample i of every channel is (i % 20000) - 10000, so each position
// is recognisable after a loop or seek.
inline std::vector<int16_t> Ramp(int channels, int frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(i % 20000 - 10000);
  return s;
}

inline void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }
inline void PutId(std::vector<uint8_t>& v, const char* id) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(id[i]));
}

struct WavOptions {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  uint16_t tag = 1;
  int fmtExtra = 0;           // extra bytes in the fmt chunk (18 = cbSize form with 2)
  bool factChunk = false;     // a "fact" chunk between fmt and data
  bool listChunk = false;     // an odd-sized "LIST" chunk before fmt
  bool trailingChunk = false; // a chunk after the data
  int64_t dataSizeOverride = -1;
};

// A WAV file of the given 16-bit samples (8-bit files take the high bytes).
inline std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, const WavOptions& o = {}) {
  std::vector<uint8_t> data;
  if (o.bits == 8) {
    for (int16_t s : samples) data.push_back(static_cast<uint8_t>((s >> 8) + 128));
  } else {
    for (int16_t s : samples) Put16(data, static_cast<uint16_t>(s));
  }
  std::vector<uint8_t> v;
  PutId(v, "RIFF");
  Put32(v, 0);
  PutId(v, "WAVE");
  if (o.listChunk) {
    PutId(v, "LIST");
    Put32(v, 5);
    v.insert(v.end(), {'I', 'N', 'F', 'O', 'x', 0});  // 5 bytes and a pad byte
  }
  PutId(v, "fmt ");
  Put32(v, 16 + o.fmtExtra);
  int block = o.channels * o.bits / 8;
  Put16(v, o.tag);
  Put16(v, o.channels);
  Put32(v, o.rate);
  Put32(v, o.rate * block);
  Put16(v, block);
  Put16(v, o.bits);
  for (int i = 0; i < o.fmtExtra; ++i) v.push_back(0);
  if (o.factChunk) {
    PutId(v, "fact");
    Put32(v, 4);
    Put32(v, static_cast<uint32_t>(samples.size() / o.channels));
  }
  PutId(v, "data");
  Put32(v, o.dataSizeOverride >= 0 ? static_cast<uint32_t>(o.dataSizeOverride) : static_cast<uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (data.size() & 1) v.push_back(0);
  if (o.trailingChunk) {
    PutId(v, "junk");
    Put32(v, 4);
    Put32(v, 0xDEADBEEF);
  }
  uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  std::memcpy(v.data() + 4, &riff, 4);
  return v;
}

// Encodes interleaved 16-bit samples as Ogg Vorbis (VBR quality q).
inline std::vector<uint8_t> Ogg(const std::vector<int16_t>& samples, int channels, int rate, float q = 0.4f) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, q) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 12345);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  auto emit = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) emit(og);
  size_t frames = samples.size() / channels;
  size_t at = 0;
  bool eos = false;
  while (!eos) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(at + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          emit(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) emit(og);
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Reads a 16-bit stereo WAV written by the WAV sink: the samples after the
// 44-byte header.
inline std::vector<int16_t> WavSamples(const std::vector<uint8_t>& file) {
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < file.size(); i += 2) s.push_back(static_cast<int16_t>(file[i] | (file[i + 1] << 8)));
  return s;
}

// RMS of one side (0 left, 1 right) of interleaved stereo over [from, to) frames.
inline double Rms(const std::vector<int16_t>& s, size_t from, size_t to, int side) {
  double acc = 0;
  size_t n = 0;
  for (size_t i = from; i < to && 2 * i + side < s.size(); ++i, ++n) {
    double v = s[2 * i + side];
    acc += v * v;
  }
  return n ? std::sqrt(acc / n) : 0.0;
}

// Amplitude of a tone of `hz` (44,100 Hz) in one side (0 left, 1 right) of interleaved stereo
// over [from, to) frames: the tone's term of a discrete Fourier sum.
inline double ToneAmplitude(const std::vector<int16_t>& s, size_t from, size_t to, double hz, int side = 0) {
  double re = 0, im = 0;
  size_t n = 0;
  for (size_t i = from; i < to && 2 * i + side < s.size(); ++i, ++n) {
    const double a = 2.0 * M_PI * hz * double(i) / 44100.0;
    re += s[2 * i + side] * std::cos(a);
    im += s[2 * i + side] * std::sin(a);
  }
  return n ? 2.0 * std::sqrt(re * re + im * im) / double(n) : 0.0;
}

// Decodes a whole Ogg file with libvorbisfile's own read loop (4 KiB reads),
// the yardstick for our loader. Returns the bytes decoded; the samples go to
// `out` when it is given.
inline size_t ReferenceDecode(const std::vector<uint8_t>& ogg, std::vector<int16_t>* out = nullptr) {
  struct Mem { const std::vector<uint8_t>* v; size_t pos; } mem{&ogg, 0};
  ov_callbacks cb{
      [](void* p, size_t s, size_t n, void* src) -> size_t {
        auto* m = static_cast<Mem*>(src);
        size_t k = std::min(n * s, m->v->size() - m->pos);
        std::memcpy(p, m->v->data() + m->pos, k);
        m->pos += k;
        return s ? k / s : 0;
      },
      [](void* src, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(src);
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                                    : static_cast<int64_t>(m->v->size());
        if (base + off < 0 || base + off > static_cast<int64_t>(m->v->size())) return -1;
        m->pos = static_cast<size_t>(base + off);
        return 0;
      },
      nullptr, [](void* src) -> long { return static_cast<long>(static_cast<Mem*>(src)->pos); }};
  OggVorbis_File vf;
  if (ov_open_callbacks(&mem, &vf, nullptr, 0, cb) != 0) return 0;
  char buf[4096];
  int bs = 0;
  long n;
  size_t total = 0;
  while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0) {
    if (out) {
      size_t at = out->size();
      out->resize(at + static_cast<size_t>(n) / 2);
      std::memcpy(out->data() + at, buf, static_cast<size_t>(n));
    }
    total += static_cast<size_t>(n);
  }
  ov_clear(&vf);
  return total;
}

// Collects the platform log lines of a test (install in SetUp, remove in TearDown).
struct LogCapture {
  static inline std::mutex lock;
  static inline std::vector<std::string> lines;
  static void Hook(plat::LogLevel, const char* line) {
    std::lock_guard<std::mutex> lk(lock);
    lines.push_back(line);
  }
  static void Install() {
    Clear();
    plat::SetLogHook(&Hook);
  }
  static void Remove() { plat::SetLogHook(nullptr); }
  static void Clear() {
    std::lock_guard<std::mutex> lk(lock);
    lines.clear();
  }
  // True when a line contains `part`.
  static bool Has(const std::string& part) {
    std::lock_guard<std::mutex> lk(lock);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // True when anything was logged since the last call; clears the lines.
  static bool AnyAndClear() {
    std::lock_guard<std::mutex> lk(lock);
    bool any = !lines.empty();
    lines.clear();
    return any;
  }
};

}  // namespace soundfix
