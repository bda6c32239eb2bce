// mkmovie: writes a test movie of solid colour steps and a tone.
//   mkmovie [--wmv] [--size WxH] [--fps N] [--seconds S | --frames N] [--silent] [--tone HZ] OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/movie_encode.h"
#include "../usage.h"

namespace {

int Usage(bool asked = false) {
  return ToolUsage("usage: mkmovie [--wmv] [--size WxH] [--fps N] [--seconds S | --frames N] [--silent] [--tone HZ] OUT\n"
                   "  writes a test movie of colour steps and a tone (MPEG-1, or ASF with --wmv) to OUT\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  plat::movie::EncodeParams params;
  std::string out;
  // -1 means not given; the frame count then comes from --frames or the encoder's default.
  int seconds = -1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Only a look ahead: --size moves past its value once both numbers have parsed, so "320x"
    // falls through to the usage text. It is null at the last argument, which refuses an option
    // without its value.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!std::strcmp(a, "--wmv")) params.asf = true;
    else if (!std::strcmp(a, "--silent")) params.audio = false;
    else if (!std::strcmp(a, "--size") && next && std::sscanf(next, "%dx%d", &params.width, &params.height) == 2) ++i;
    else if (!std::strcmp(a, "--fps") && next) params.fps = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--seconds") && next) seconds = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--frames") && next) params.frames = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--tone") && next) params.toneHz = std::atoi(argv[++i]);
    else if (a[0] != '-' && out.empty()) out = a;
    else return Usage();
  }
  if (out.empty()) return Usage();
  // Checked after the loop, so it covers defaults and options alike, and before the rate is used
  // as a factor below.
  if (params.fps <= 0 || params.width <= 0 || params.height <= 0) {
    std::fprintf(stderr, "mkmovie: the size and the rate must be positive\n");
    return 2;
  }
  // Worked out after all options are read, so --fps may follow --seconds: 2 seconds at 25 give 50
  // frames. A positive --seconds overrides --frames.
  if (seconds > 0) params.frames = seconds * params.fps;
  std::string err;
  if (!plat::movie::EncodeMovie(params, out, &err)) {
    std::fprintf(stderr, "mkmovie: %s: %s\n", out.c_str(), err.c_str());
    return 1;
  }
  return 0;
}
