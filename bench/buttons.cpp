// The interface's per-frame polls.
//   BM_InterfacePoll: the button poll of 16 groups of 32 buttons (the pointer resting on one),
//     the poll of 32 bound system buttons (no input) and one frame of a three-item choice.
//     The "allocs" counter is the library's live allocation count change per frame (0 wanted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "ostrel/engine/command.h"
#include "ostrel/engine/handlers.h"
#include "kiv/runtime/input_internal.h"
#include "kiv_button.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/choices.h"
#include "tests/ostrel/graphics/layer_binding.h"


namespace {

// Measures one frame of interface polling on an engine context filled in by hand. The constructor
// binds the library functions, then sets up button groups, system buttons, a choice and the
// pointer. The benchmark polls once to settle, then repeats the three steps, putting back the
// script position and the dead time for each frame. All of it works on the one context inside
// `td`, so the destructor frees that block only after the releases that read it.
struct Bench {
  AdvTaskData* td;
  AdvContext* ctx;
  KivRenderList* list;
  AdvVmHost host{};

  Bench() {
    BindLayerKiv();
#define BIND(name) gKiv.name = &::name;
    BIND(KivButtonCreateEx) BIND(KivButtonRelease) BIND(KivButtonEntryEx) BIND(KivButtonGetReaction)
    BIND(KivButtonSetPos) BIND(KivInputGetKeyOnEx) BIND(KivInputGetKeyPush) BIND(KivInputGetKeyPull)
    BIND(KivInputGetKeyOn) BIND(KivInputGetWheel) BIND(KivInputGetMouseX) BIND(KivInputGetMouseY)
    BIND(KivInputClear) BIND(KivSpriteHit) BIND(KivSpriteReleaseArray)
#undef BIND
    AdvGraphicPoolResetForTests();
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    list = KivRenderInit();
    KivRenderSetActive(list);
    ctx->engine.engineList = KivListCreate();
    AdvVmAttach(&ctx->script, ctx, &host);
    ctx->textWindow.boundGroup = 0xFFFF;
    for (int g = 0; g < kAdvButtonGroups; g++) {
      AdvButtonGroup& grp = ctx->buttons.groups[g];
      grp.initialised = 1;
      grp.handle = KivButtonCreateEx(0, 0, 0);
      for (int b = 0; b < 32; b++) {
        // Pool indices are flat: button 5 of group 3 takes 3 * kAdvButtonsPerGroup + 5. They stay
        // distinct only while kAdvButtonsPerGroup is at least 32.
        AdvGraphic* gr = AdvGraphicAlloc(kAdvGraphicButton, g * kAdvButtonsPerGroup + b);
        gr->hSprite = KivSpriteCreate(list, 20, 60, 1000 - b);
        KivSpriteSetPos(gr->hSprite, float(24 * b), float(70 * g), 0);
        KivSpriteSetOffsetRect(gr->hSprite, 20, 20);
        KivSpriteViewCtrl(gr->hSprite, 1);
        KivButtonEntryEx(grp.handle, gr->hSprite, KIV_BUTTON_PUSH);
        grp.buttons[b].graphic = gr;
      }
    }
    for (AdvSystemButton& sb : ctx->buttons.systemButtons) sb = AdvSystemButton{1, 1, 0, 0};
    for (int e = 21; e < 32; e++) ctx->buttons.systemButtons[e].enabled = 0;  // they fire unasked
    AdvSelect& c = ctx->select;
    c.shown = 1;
    c.count = 3;
    for (int i = 0; i < 3; i++) {
      c.items[i] = KivSpriteCreate(list, 200, 50, 10);
      KivSpriteSetPos(c.items[i], 900, float(100 + 60 * i), 0);
      c.flags[i] = 3;
    }
    // A code image long enough for the choice's rewind.
    static uint8_t code[64] = {'S', 'v', '2', '0'};
    ctx->script.vm.code = code;
    ctx->script.vm.size = sizeof code;
    // This gives (130, 220), 10 pixels right of and below the position of button 5 in group 3. The
    // choice items are placed at x = 900, well away from it.
    KivInputSetMousePos(24 * 5 + 10, 70 * 3 + 10, 0, 0);
  }
  ~Bench() {
    AdvButtonReleaseAll(ctx);
    AdvSelectRelease(ctx);
    // Must come before the engine list is released, since the queue lives in that list.
    AdvDisplayQueueRun(ctx);
    KivListRelease(ctx->engine.engineList);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list);
    AdvSetTaskData(nullptr);
    std::free(td);
    AdvGraphicPoolResetForTests();
    AdvKivUnbind();
  }
};

void BM_InterfacePoll(benchmark::State& state) {
  Bench b;
  // Settle: the hover-on of the button under the pointer runs once.
  AdvButtonPoll(b.ctx);
  b.ctx->buttons.deadTimeLength = 0;
  // Taken after set-up and the settling poll, so their allocations stay out of the result.
  const int before = KivGetAllocCount();
  int64_t frames = 0;
  for (auto _ : state) {
    // Starts each frame from the middle of the 64-byte image, so the choice's rewind cannot add up
    // from frame to frame.
    b.ctx->script.vm.pc = 32;
    benchmark::DoNotOptimize(AdvButtonPoll(b.ctx));
    benchmark::DoNotOptimize(AdvSystemButtonPoll(b.ctx));
    AdvCommandRunHandler(b.ctx, AdvCmd_end_select);
    b.ctx->buttons.deadTimeLength = 0;
    frames++;
  }
  // Five blocks still held after 1,000 frames would show as 0.005; a block taken and freed within
  // a frame shows as 0. The 1 avoids a division by zero.
  state.counters["allocs"] = double(KivGetAllocCount() - before) / double(frames ? frames : 1);
}
BENCHMARK(BM_InterfacePoll);

}  // namespace
