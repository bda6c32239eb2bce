// Animation scripts on arbitrary bytes: each input is loaded for a graphic with a sprite,
// started and run for 100 frames of 16 ms; a second copy runs as a child-heavy neighbour.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/anim_script.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "support/fuzz.h"
#include "tests/ostrel/graphics/ani_bytes.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace {

// The scripts' clock. It moves only when the harness moves it, so an input does not depend on real
// time.
uint32_t gNow = 1000;
uint32_t FakeNow() { return gNow; }

struct Bench {
  AdvTaskData* td = nullptr;
  AdvContext* ctx = nullptr;
  KivRenderList* list = nullptr;
  AdvVmHost host{};
  // Prepares the engine state that the inputs share. The two time entries are replaced after the
  // binding, so they hold the fake clock whatever the binding put there. The task data starts
  // zeroed and stays allocated for the life of the process.
  Bench() {
    BindLayerKiv();
    gKiv.KivtimeGetTime = &FakeNow;
    gKiv.KivUpdateTime = &FakeNow;
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    list = KivRenderInit();
    KivRenderSetActive(list);
    AdvVmAttach(&ctx->script, ctx, &host);
  }
};

// Built on the first input and kept for the later ones, so each run has to unload and release what
// it made.
Bench& B() {
  static Bench b;
  return b;
}

}  // namespace

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  seeds.push_back(AniBytes().Op(0, {100, 0, 0, 1000}).Op(1, {1000}).Op(10, {1}).File({0}));
  seeds.push_back(AniBytes().Op(252).Op(7, {10, 20, 0}).Op(253).Op(3, {-255, 500}).Op(1, {-1}).File({}));
  seeds.push_back(AniBytes()
                      .Op(11, {0, 1})
                      .Op(11, {1, 2})
                      .Op(2, {50, 300})
                      .Op(4, {10, 20, 30, 200})
                      .Op(8, {10, 50})
                      .Op(12, {1, 0})
                      .Op(13, {0, 0, 4, 4})
                      .Op(14, {5, 5, 0, 100})
                      .Op(15, {5, 5, 0, 100})
                      .Op(17, {4, 20, 30, 0, 100})
                      .Op(18, {5, 5, 0, 100})
                      .Op(19)
                      .Op(20, {3, 4, 16})
                      .Op(21, {0, 0, 10, 10, 64, 64, 2, 2, 100})
                      .Op(22, {0, 0, 10, 10, 64, 64, 2, 2, 100})
                      .Op(254, {50})
                      .Op(251)
                      .Op(10, {1})
                      .Op(0, {1, 1, 0, 0})  // label 1 = 157
                      .Op(1, {30})
                      .Op(10, {2})
                      .File({157, 0}));
  // Raw bytes instead of a script put together by AniBytes, giving the fuzzer a start outside the
  // builder's format.
  seeds.push_back({5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return seeds;
}

// Compares no results: an input fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench& b = B();
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  g->hSprite = KivSpriteCreate(b.list, 8, 8, 100);
  AdvGraphic* h = AdvGraphicAlloc(kAdvGraphicLayer, 1);
  // Reset for each input, so the same bytes meet the same times however many inputs ran before.
  gNow = 1000;
  AdvAnimLoadImage("fuzz.ani", data, size, g);
  AdvAnimStart(g->dwAnimeNo);
  AdvAnimLoadImage("fuzz.ani", data, size, h);  // no sprite
  AdvAnimStart(h->dwAnimeNo);
  for (int f = 0; f < 100; f++) {
    // Time advances before the step: the first frame sees 1016 and the hundredth 2600.
    gNow += 16;
    AdvGraphicClearAnimDeltas();
    AdvAnimStepAll(b.ctx);
  }
  // Unloads the animations while the graphics they were loaded for still exist.
  AdvAnimUnloadAll(b.ctx);
  AdvGraphicRelease(h);
  AdvGraphicRelease(g);
  return 0;
}
