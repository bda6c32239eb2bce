// A scene skip over 10,000 read messages in the whole engine, with the real message window
// (system face at 24 px) and without it.
//   BM_SceneSkipMessages: scene_skip over 10,000 text commands, each with its click wait;
//     items = messages (goal: the 10,000 within 0.1 s).
//   BM_SceneSkipNoMessages: the same script without the text commands (the yardstick).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/engine_fixture.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/input_internal.h"
#include "kiv_font.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace {

constexpr int kMessages = 10000;

void SceneSkip(benchmark::State& state, bool messages) {
  BindLayerKiv();
#define OSTREL_BENCH_LINK(name, type) gKiv.name = &::name;
  OSTREL_KIV_INTERFACE(OSTREL_BENCH_LINK)
#undef OSTREL_BENCH_LINK
#define BIND(name) gKiv.name = &::name;
  BIND(KivFontSetColor) BIND(KivFontGetColor) BIND(KivFontSetFontSize) BIND(KivFontGetFontSize)
  BIND(KivFontGetEffect) BIND(KivInputGetMouseX) BIND(KivInputGetMouseY) BIND(KivInputGetKeyPush)
  BIND(KivInputGetKeyOn) BIND(KivInputGetKeyPull) BIND(KivInputGetKeyEx) BIND(KivInputGetWheel)
#undef BIND
  std::string src = ".file BG01\n  text_init 24, 100, 560, 1000, 120, 100, 530, 0\n  wait 100000000, 0\n";
  src += "  scene_skip 0\n";
  for (int k = 0; k < kMessages; k++) {
    if (messages)
      src += "  text \"\x82\xa0\x82\xa2\x82\xa4\x8a\xbf\x8e\x9a line " + std::to_string(k) +
             " of the scene, read before\", 0, 0, 0\n";
    src += "  add r5, #1\n  wait_click -1\n";
  }
  src += "  wait 100000000, 0\n";  // holds even while skipping: the skip ends here
  BenchGameFolder game("ostrel-skip-bench-");
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  KivFontSetType(0);
  if (!game.Start(src)) {
    state.SkipWithError(game.error.c_str());
    KivRenderSetActive(nullptr);
    KivRenderUninit(list);
    return;
  }
  AdvContext* ctx = game.ctx();
  AdvScript* s = AdvScriptOf(ctx);
  for (int f = 0; f < 3; f++) AdvFrameUpdate(ctx);
  const uint32_t skipPc = s->vm.pc + 12;  // after the first wait
  // Every message has been read.
  if (s->bits.readText) std::memset(s->bits.readText, 0xFF, s->bits.readTextBytes);
  if (messages && (!AdvTextWindowOf().initialised || !AdvTextSprite(AdvTextWindowOf().textGraphic)))
    state.SkipWithError("no message window");
  int64_t done = 0;
  for (auto _ : state) {
    s->vm.pc = skipPc;
    s->regs.r[5] = 0;
    AdvFrameUpdate(ctx);
    s->skip.sceneSkip = 0;
    done += s->regs.r[5];
    if (s->regs.r[5] != kMessages) {
      std::fprintf(stderr, "ran %d messages, pc %u from %u\n", s->regs.r[5], s->vm.pc, skipPc);
      state.SkipWithError("the skip stopped early");
      break;
    }
  }
  state.SetItemsProcessed(done);
  state.SetLabel(messages ? "10,000 read messages, real message window" : "the same script without messages");
  game.Stop();
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
}

void BM_SceneSkipMessages(benchmark::State& state) { SceneSkip(state, true); }
BENCHMARK(BM_SceneSkipMessages)->Unit(benchmark::kMillisecond);

void BM_SceneSkipNoMessages(benchmark::State& state) { SceneSkip(state, false); }
BENCHMARK(BM_SceneSkipNoMessages)->Unit(benchmark::kMillisecond);

}  // namespace
