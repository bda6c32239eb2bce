// tone: writes a sine tone as a 16-bit 44,100 Hz WAV file (for the demo game and test sounds).
//
//   tone OUT.wav HZ MS [PEAK] [CHANNELS]
//
// PEAK is the sample peak (default 8000), CHANNELS 1 or 2 (default 2). The first and last 5 ms
// ramp linearly, so the tone starts and ends without a click.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "../usage.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: tone OUT.wav HZ MS [PEAK] [CHANNELS]\n";
  if (ToolHelpAsked(argc, argv)) return ToolUsage(kUsage, true);
  if (argc < 4) return ToolUsage(kUsage, false);
  double hz = std::atof(argv[2]);
  long ms = std::atol(argv[3]);
  double peak = argc > 4 ? std::atof(argv[4]) : 8000.0;
  int channels = argc > 5 ? std::atoi(argv[5]) : 2;
  if (hz <= 0 || ms <= 0 || ms > 600000 || peak < 0 || peak > 32767 || (channels != 1 && channels != 2)) {
    std::fprintf(stderr, "tone: bad arguments\n");
    return 2;
  }
  const uint32_t rate = 44100;
  const uint32_t frames = static_cast<uint32_t>(rate * ms / 1000);
  const uint32_t ramp = rate / 200;
  const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
  plat::ByteWriter w;
  w.put("RIFF", 4);
  w.u32(36 + dataBytes);
  w.put("WAVE", 4);
  w.put("fmt ", 4);
  w.u32(16);
  w.u16(1);
  w.u16(static_cast<uint16_t>(channels));
  w.u32(rate);
  w.u32(rate * static_cast<uint32_t>(channels) * 2);
  w.u16(static_cast<uint16_t>(channels * 2));
  w.u16(16);
  w.put("data", 4);
  w.u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    double gain = 1.0;
    if (i < ramp) gain = double(i) / ramp;
    if (frames - i < ramp) gain = double(frames - i) / ramp;
    auto v = static_cast<int16_t>(std::lround(peak * gain * std::sin(2.0 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) w.s16(v);
  }
  if (!plat::WriteFileAtomicHost(argv[1], w.data(), w.size())) {
    std::fprintf(stderr, "tone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
