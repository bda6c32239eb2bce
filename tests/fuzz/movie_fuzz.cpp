// Fuzz target: movie containers and streams through the bounded region reader
// and the decoder core (open, decode every frame and the sound, seek).
#include <string>

#include "platform/movie_encode.h"
#include "platform/movie_ff.h"
#include "support/fuzz.h"
#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::movie;
  // Any input that Probe or Player::Open refuses ends the run quietly; the traps only judge input
  // that was accepted.
  Region r;
  r.memory = data;
  r.length = static_cast<int64_t>(size);
  Info info;
  std::string err;
  if (!Probe(r, &info, &err)) return 0;
  if (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384) __builtin_trap();
  Options o;
  o.lockstep = true;
  // A fixed 16 by 16 output lets the loop expect exactly 256 pixels, whatever size the movie has.
  o.outWidth = 16;
  o.outHeight = 16;
  uint64_t samples = 0;
  // Returning n reports the whole block as taken. The counter is declared before the player, so it
  // outlives the sink that refers to it.
  o.audioSink = [&](const int16_t*, uint32_t n) {
    samples += n;
    return n;
  };
  auto p = Player::Open(r, o, &err);
  if (!p) return 0;
  Frame f;
  // Requests run 0, 40, up to 1560. The seek to 0 follows request 800, so the next one is 840.
  for (int i = 0; i < 40 && p->status() == Status::Running; ++i) {
    p->FrameAt(i * 40, &f);
    if (f.ms >= 0 && (f.width != 16 || f.height != 16 || f.pixels.size() != 256)) __builtin_trap();
    if (i == 20) p->Seek(0);
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  kivtest::TempDir dir;
  for (bool asf : {false, true}) {
    plat::movie::EncodeParams params;
    params.asf = asf;
    params.width = 32;
    params.height = 32;
    params.frames = 4;
    std::string path = dir.str() + "/seed", err;
    if (plat::movie::EncodeMovie(params, path, &err)) seeds.push_back(kivtest::ReadFileBytes(path));
  }
  return seeds;
}
