// The layers' readers on arbitrary bytes: graphic.dat presets (index and records) and the layers'
// block of the save state (faces, layers, child slots, text records).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "support/fuzz.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace {

// Colour sprites of a saved size are kept small: a damaged block may name any size.
KivSprite* SmallSprite(KivRenderList* list, int32_t w, int32_t h, int32_t priority) {
  // Each side is judged on its own: 63 is kept, while 64, 0 or -5 becomes 8.
  return KivSpriteCreate(list, w > 0 && w < 64 ? w : 8, h > 0 && h < 64 ? h : 8, priority);
}

// A complete engine for one input. Building and destroying it on each run keeps the layers and
// presets of one input from affecting the next.
struct Bench {
  AdvTaskData* td = nullptr;
  AdvContext* ctx = nullptr;
  KivRenderList* list = nullptr;
  AdvVmHost host{};

  Bench() {
    BindLayerKiv();
    // Set after BindLayerKiv, so that the binding cannot put its own entry back over this one.
    gKiv.KivSpriteCreate = SmallSprite;
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    list = KivRenderInit();
    KivRenderSetActive(list);
    ctx->engine.engineList = KivListCreate();
    AdvVmAttach(&ctx->script, ctx, &host);
    AdvLayerClearAll(ctx);
  }
  ~Bench() {
    // The layers are cleared and the display queue is run while the context and both lists still
    // exist. The library is unbound last, after the releases.
    AdvLayerClearAll(ctx);
    AdvDisplayQueueRun(ctx);
    KivListRelease(ctx->engine.engineList);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list);
    AdvSetTaskData(nullptr);
    std::free(td);
    AdvVmResetStatics();
    AdvGraphicPoolResetForTests();
    AdvKivUnbind();
  }
};

std::vector<uint8_t> PresetSeed() {
  std::vector<uint8_t> f(2056 + 2 * 132, 0);
  // 'B' is 66, so this is byte 544, inside the 2056 bytes ahead of the records. The two records
  // start at 2056 and 2188, and both aliases begin with B.
  f[16 + 'B' * 8] = 2;
  AdvGraphicPreset p{};
  std::strcpy(p.alias, "BG01");
  p.flags = 0x1FE000;
  std::strcpy(p.picture, "#FFFF0000");
  p.scale = 50;
  std::memcpy(&f[2056], &p, 132);
  std::strcpy(p.alias, "BG02");
  std::memcpy(&f[2056 + 132], &p, 132);
  return f;
}

}  // namespace

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  seeds.push_back(PresetSeed());
  // The second seed is captured from a live engine, so its layout follows AdvLayerBlockCapture
  // without being spelled out here.
  Bench b;
  for (int n : {0, 3, 63}) {
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->hSprite = KivSpriteCreate(b.list, 8, 8, 4999 - n);
    g->lFileNo = static_cast<int32_t>(ADV_ARG_STRING_VARIABLE);
    std::strcpy(g->szFileName, "#FF00FF00");
    AdvLayer& l = b.ctx->layers[n];
    l.lpImage = g;
    l.flags = kAdvLayerChildren | kAdvLayerShake | (1u << 2);
    l.shakeAmplitude = 4;
    l.shakeDuration = -1;
    l.child[0].w[0] = 2;
    l.child[0].w[1] = 3;
    l.child[1].w[0] = kAdvChildLink;
    l.child[1].w[1] = 3;
    AdvLayerTexts(n).push_back(AdvLayerText{1, 0, 0, 24, -1, 0, 2, 2, "text"});
  }
  b.ctx->faces[0] = AdvFaceSlot{3, -134, -1, -1};
  AdvSaveWriter w;
  AdvLayerBlockCapture(b.ctx, w);
  seeds.push_back(w.take());
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench b;
  // graphic.dat: lookups of the names the index and the bytes themselves suggest.
  AdvGraphicPresetUse(data, size);
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  char name[32] = {};
  if (size) std::memcpy(name, data, size < 32 ? size : 32);
  AdvGraphicPreset p{};
  if (AdvGraphicPresetFind(name, &p)) AdvGraphicApplyPreset(g, &p, 0xFFFFFFFFu);
  for (const char* alias : {"BG01", "BG02", "A"}) {
    // Clears the input bytes that would otherwise remain behind the shorter alias.
    std::memset(name, 0, sizeof name);
    std::strcpy(name, alias);
    // 0x6000 has only bits 13 and 14 set, both among the seed's flags 0x1FE000 (bits 13 to 20);
    // the call above passes all 32 bits.
    if (AdvGraphicPresetFind(name, &p)) AdvGraphicApplyPreset(g, &p, 0x6000);
  }
  AdvGraphicRelease(g);
  AdvGraphicPresetUse(nullptr, 0);
  // The save block: refused or restored, then captured again.
  AdvSaveReader r(data, size);
  // A refused block skips the update and goes straight to the destructor, which then has to clear
  // whatever the restore left in the layers.
  if (AdvLayerBlockRestore(b.ctx, r)) {
    AdvLayerUpdate(b.ctx);
    AdvGraphicApplyAll(b.ctx);
    AdvSaveWriter w;
    AdvLayerBlockCapture(b.ctx, w);
  }
  return 0;
}
