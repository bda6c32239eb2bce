// tone: writes a sine tone as a 16-bit 44,100 Hz WAV file (for the demo game and test sounds).
//
//   tone OUT.wav HZ MS [PEAK] [CHANNELS]
//
// PEAK is the sample peak (default 8000), CHANNELS 1 or 2 (default 2). HZ may also be a list of
// notes, `HZ,HZ,...`, played in turn, each MS long (0 is a rest): a short tune. The first and
// last 5 ms of each note ramp linearly, so it starts and ends without a click.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "../usage.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: tone OUT.wav HZ[,HZ...] MS [PEAK] [CHANNELS]\n";
  if (ToolHelpAsked(argc, argv)) return ToolUsage(kUsage, true);
  if (argc < 4) return ToolUsage(kUsage, false);
  std::vector<double> notes;
  bool notesOk = true;
  for (const char* p = argv[2]; notesOk;) {
    char* end = nullptr;
    double hz = std::strtod(p, &end);
    notesOk = end != p && hz >= 0 && hz < 22050 && (*end == ',' || *end == '\0');
    notes.push_back(hz);
    if (!notesOk || *end == '\0') break;
    p = end + 1;
  }
  long ms = std::atol(argv[3]);
  double peak = argc > 4 ? std::atof(argv[4]) : 8000.0;
  int channels = argc > 5 ? std::atoi(argv[5]) : 2;
  if (!notesOk || (notes.size() == 1 && notes[0] <= 0) || ms <= 0 || ms * long(notes.size()) > 600000 ||
      peak < 0 || peak > 32767 || (channels != 1 && channels != 2)) {
    std::fprintf(stderr, "tone: bad arguments\n");
    return 2;
  }
  const uint32_t rate = 44100;
  const uint32_t noteFrames = static_cast<uint32_t>(rate * ms / 1000);
  const uint32_t frames = noteFrames * static_cast<uint32_t>(notes.size());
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
  for (double hz : notes) {
    for (uint32_t i = 0; i < noteFrames; ++i) {
      double gain = 1.0;
      if (i < ramp) gain = double(i) / ramp;
      if (noteFrames - i < ramp) gain = double(noteFrames - i) / ramp;
      auto v = static_cast<int16_t>(std::lround(peak * gain * std::sin(2.0 * M_PI * hz * i / rate)));
      for (int c = 0; c < channels; ++c) w.s16(v);
    }
  }
  if (!plat::WriteFileAtomicHost(argv[1], w.data(), w.size())) {
    std::fprintf(stderr, "tone: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
