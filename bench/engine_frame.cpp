// The engine's own per-frame cost and its start-up readers.
//   BM_EngineFrame: one AdvFrameUpdate while the script waits (the frame's fixed order with the
//     subsystems not yet present as empty calls) - the engine's overhead per frame.
//   BM_EngineIniLookup / BM_PlatformIniLookup: one key looked up in a 1,000-line INI text by the
//     engine's byte-wise reader and by the platform's profile reader (the yardstick).
//   BM_SystemDataImage / BM_SystemDataParse: building and checking a system.dat image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/engine_fixture.h"
#include "kiv/runtime/file_internal.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/ini_reader.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/sysdata.h"
#include "platform/ini.h"

namespace {

void BindLinked() {
  AdvKivUnbind();
#define OSTREL_BENCH_LINK(name, type) gKiv.name = &::name;
  OSTREL_KIV_REQUIRED(OSTREL_BENCH_LINK)
#undef OSTREL_BENCH_LINK
}

std::string IniText() {
  std::string t;
  for (int s = 0; s < 20; ++s) {
    t += "[section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 49; ++k) t += "key" + std::to_string(k) + "=value " + std::to_string(k) + "\r\n";
  }
  return t;
}

void BM_EngineFrame(benchmark::State& state) {
  BindLinked();
  BenchGameFolder game("ostrel-bench-");
  if (!game.Start(".text \"t\"\n.file BG01\ntop:\n  wait 100000000, 0\n  jmp @top\n")) {
    state.SkipWithError(game.error.c_str());
    return;
  }
  for (auto _ : state) AdvFrameUpdate(game.ctx());
}
BENCHMARK(BM_EngineFrame);

void BM_EngineIniLookup(benchmark::State& state) {
  std::string text = IniText();
  std::string out;
  for (auto _ : state) {
    AdvIniGetValueInText("key48", "section19", text.data(), text.size(), &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EngineIniLookup);

void BM_PlatformIniLookup(benchmark::State& state) {
  plat::ini::Document doc(IniText());
  std::string out;
  for (auto _ : state) {
    doc.Get("section19", "key48", &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlatformIniLookup);

void BM_SystemDataImage(benchmark::State& state) {
  BindLinked();
  std::unique_ptr<AdvTaskData> td(new AdvTaskData());
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  std::vector<uint8_t> r(25001), s(16385);
  td->context.script.bits = {r.data(), uint32_t(r.size()), s.data(), uint32_t(s.size())};
  for (auto _ : state) benchmark::DoNotOptimize(AdvSystemDataImage(*td));
  td->context.script.bits = {};
}
BENCHMARK(BM_SystemDataImage);

void BM_SystemDataParse(benchmark::State& state) {
  BindLinked();
  AdvKivUnbind();
  gKiv.KivMemoryAlloc = &::KivMemoryAlloc;
  gKiv.KivMemoryFree = &::KivMemoryFree;
  std::unique_ptr<AdvTaskData> td(new AdvTaskData());
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  std::vector<uint8_t> r(25001), s(16385);
  td->context.script.bits = {r.data(), uint32_t(r.size()), s.data(), uint32_t(s.size())};
  std::vector<uint8_t> image = AdvSystemDataImage(*td);
  td->context.script.bits = {};
  std::string error;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdvSystemDataParse(image, 200000, 65535, td.get(), &error));
    AdvBitSetsFree(td.get());
  }
}
BENCHMARK(BM_SystemDataParse);

}  // namespace
