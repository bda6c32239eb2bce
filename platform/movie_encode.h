// Small test movies written with the codec library's own encoders: every frame
// one solid colour, and optionally a steady tone. For tests, benchmarks and
// the mkmovie tool; the engine itself never encodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::movie {

struct EncodeParams {
  bool asf = false;  // false: MPEG-1 video and layer-2 sound in a program stream; true: WMV2 and WMA2 in ASF
  int32_t width = 160, height = 120;
  int32_t fps = 25;
  int32_t frames = 25;
  // The colour (0xRRGGBB) of frame i; null: a step every second (red, green, blue, white, ...).
  std::function<uint32_t(int32_t frame)> colour;
  bool audio = true;
  int32_t toneHz = 1000;
  int32_t quality = 2;  // quantiser scale, 1 best
  bool detail = false;  // a moving pattern over the colour (benchmarks: pictures that cost something to decode)
};

// The colour of frame i in the default steps: second s of the movie has
// kSteps[s % 4].
uint32_t EncodeStepColour(int32_t frame, int32_t fps);

// Writes the movie to `path` (UTF-8). False with *error set on failure.
bool EncodeMovie(const EncodeParams& params, const std::string& path, std::string* error);

}  // namespace plat::movie
