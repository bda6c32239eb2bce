// The save state's speed.
//   BM_Capture: the state capture without the thumbnail (the 128 x 72 pixels already there);
//     bytes = state length. BM_CaptureMemcpy: memcpy of the same number of bytes (the yardstick).
//   BM_Pack: snapshot packing of a 2 MB state (zero stretches, runs and noise); bytes = input.
//     BM_PackMemcpy: memcpy of 2 MB. BM_PackCaptured: packing of a captured state (mostly
//     zero memories and stacks, as a game's are); bytes = state length.
//   BM_HistoryIdsOfSave: the backlog snapshot ids of a 2 MB save (a captured state and bytes
//     that look like back-logs everywhere) as the save folder's clean-up reads them; bytes = 2 MB
//     (yardstick: BM_PackMemcpy).
//   BM_ThumbnailSoft: the software back end's thumbnail, 128 x 72 scaled from the 1280 x 720
//     frame where it stands.
//   BM_SaveFileWrite: a slot file of the captured state written atomically with its sync.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kiv/graphics/thumbnail_internal.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/save/save_state.h"

namespace {

struct Engine {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvAsmImage img;
  std::vector<uint8_t> buffer, snapshot, thumbnail;
  AdvContext* ctx = nullptr;
  Engine() {
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    ctx = &td->context;
    ctx->task = td.get();
    std::string error;
    AdvAssemble("top:\n  wait 1, 0\n  jmp @top\n", AdvAsmOptions{}, &img, &error);
    AdvVmAttach(&ctx->script, ctx, nullptr);
    AdvVmLoadScript(&ctx->script, img.script.data(), uint32_t(img.script.size()));
    buffer.resize(kAdvSaveBufferBytes);
    snapshot.resize(kAdvSaveBufferBytes);
    thumbnail.resize(128 * 72 * 4, 0x5A);
    AdvSaveState& sv = ctx->save;
    sv.saveBuffer = buffer.data();
    sv.snapshot = snapshot.data();
    sv.thumbnail = thumbnail.data();
    sv.thumbnailWidth = 128;
    sv.thumbnailHeight = 72;
    sv.thumbnailBytes = 128 * 72 * 4;
    sv.thumbnailMode = 0;
    ctx->script.skip.loadAfterLabel = -1;
    ctx->save.resumePc = 12;
  }
  size_t Capture() {
    ctx->save.cursor = 0;
    AdvSaveStateWrite(ctx);
    return ctx->save.length;
  }
};

void BM_Capture(benchmark::State& state) {
  Engine e;
  size_t n = 0;
  for (auto _ : state) {
    n = e.Capture();
    benchmark::DoNotOptimize(e.buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Capture);

void BM_CaptureMemcpy(benchmark::State& state) {
  Engine e;
  size_t n = e.Capture();
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CaptureMemcpy);

std::vector<uint8_t> TwoMegabyteState() {
  std::vector<uint8_t> v(kAdvSaveBufferBytes - 64, 0);
  std::mt19937 rng(3);
  for (size_t i = 0; i < v.size();) {
    size_t run = 4 * (1 + rng() % 64);
    switch (rng() % 3) {
      case 0: i += run; break;  // zeros
      case 1: {                 // a repeated word
        uint32_t w = rng();
        for (size_t k = 0; k + 4 <= run && i + 4 <= v.size(); k += 4, i += 4) std::memcpy(&v[i], &w, 4);
        break;
      }
      default:
        for (size_t k = 0; k < run && i < v.size(); ++k, ++i) v[i] = uint8_t(rng());
    }
  }
  return v;
}

void BM_Pack(benchmark::State& state) {
  std::vector<uint8_t> in = TwoMegabyteState();
  std::vector<uint8_t> out(in.size() + in.size() / 32 + 16);
  for (auto _ : state) benchmark::DoNotOptimize(AdvSavePack(in.data(), in.size(), out.data(), out.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_Pack);

void BM_PackCaptured(benchmark::State& state) {
  Engine e;
  std::mt19937 rng(5);
  for (int i = 0; i < 1024; i += 3) e.ctx->script.user[i] = int32_t(rng());
  for (int i = 0; i < 128 * 72 * 4; ++i) e.thumbnail[size_t(i)] = uint8_t(rng());
  size_t n = e.Capture();
  std::vector<uint8_t> out(n + n / 32 + 16);
  for (auto _ : state) benchmark::DoNotOptimize(AdvSavePack(e.buffer.data(), n, out.data(), out.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_PackCaptured);

void BM_PackMemcpy(benchmark::State& state) {
  std::vector<uint8_t> in = TwoMegabyteState(), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_PackMemcpy);

// A captured state followed by bytes up to 2 MB that look like back-logs at every word (an fx
// end word, zeros that end every string, a count of 1): what the clean-up reads of each save.
void BM_HistoryIdsOfSave(benchmark::State& state) {
  Engine e;
  const size_t n = e.Capture();
  std::vector<uint8_t> file(kAdvSaveBufferBytes, 0);
  std::memcpy(file.data(), e.buffer.data(), n);
  for (size_t p = n; p + 8 <= file.size(); p += 8) {
    std::memset(&file[p], 0xFF, 4);
    file[p + 4] = 1;
  }
  std::set<int32_t> ids;
  for (auto _ : state) {
    ids.clear();
    AdvHistoryIdsOfState(file.data(), file.size(), &ids);
    benchmark::DoNotOptimize(ids);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_HistoryIdsOfSave);

void BM_ThumbnailSoft(benchmark::State& state) {
  std::vector<uint32_t> frame(1280 * 720);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  std::vector<uint32_t> thumb(128 * 72);
  for (auto _ : state) {
    KivThumbnailScale(thumb.data(), 128, 72, frame.data(), 1280, 720);
    benchmark::DoNotOptimize(thumb.data());
  }
}
BENCHMARK(BM_ThumbnailSoft);

void BM_SaveFileWrite(benchmark::State& state) {
  Engine e;
  e.Capture();
  char tmpl[] = "/tmp/ostrel_save_bench_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/save000.dat";
  for (auto _ : state) benchmark::DoNotOptimize(AdvSaveFileWrite(e.ctx, path, true));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e.ctx->save.length));
  unlink(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_SaveFileWrite)->Unit(benchmark::kMillisecond);

}  // namespace
