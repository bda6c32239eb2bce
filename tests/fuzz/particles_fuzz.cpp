// The particle commands of the graph group (burst, emitter slot, hole wind) with arbitrary
// arguments on small layer pictures, with layers cleared and pictures replaced in between:
// never an access outside the pixels or the engines' arrays.
//
// Input: three picture sizes (a byte each side), then operations of one opcode byte and six
// argument words (5 bytes each: a kind byte choosing small or raw values, then 32 bits).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/engine/command.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/particles.h"
#include "ostrel/graphics/queue.h"
#include "support/fuzz.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace {

using Reader = KivFuzzReader;

const char* const kCommands[] = {
    "sp_particle_init",      "sp_particle_update",      "sp_particle_is_end",     "sp_particle_nop",
    "sp_hole_wind_init",     "sp_hole_wind_update",     "sp_hole_wind_is_end",    "sp_hole_wind_free",
    "sp_particle_target_init", "sp_particle_emit_init", "sp_particle_force_init", "sp_particle_emit_set",
    "sp_particle_emit_update", "sp_particle_emit_is_end", "sp_particle_emit_reset", "sp_particle_emit_start",
};

struct Harness {
  AdvTaskData* td;
  AdvContext* ctx;
  KivRenderList* list;
  AdvVmHost host{};
  Harness() {
    BindLayerKiv();
    AdvGraphicPoolResetForTests();
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    ctx->task = td;
    list = KivRenderInit();
    KivRenderSetActive(list);
    ctx->renderList = list;
    AdvVmAttach(&ctx->script, ctx, &host);
  }
  void Picture(int n, int w, int h) {
    AdvLayerClear(ctx, n);
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    if (!g) return;
    g->hSprite = KivSpriteCreate(list, w, h, 100 + n);
    ctx->layers[n].lpImage = g;
    uint32_t* px = KivSpriteLock(g->hSprite, nullptr, nullptr);
    for (int i = 0; px && i < w * h; ++i) px[i] = static_cast<uint32_t>(i * 2654435761u) | (i % 3 ? 0xF0000000u : 0);
    KivSpriteUnlock(g->hSprite);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness();
  AdvParticleSeed(123456u, 5489u);
  Reader r{data, size};
  int sizes[3][2];
  for (auto& s : sizes) s[0] = 1 + r.byte() % 40, s[1] = 1 + r.byte() % 40;
  for (int n = 0; n < 3; n++) h->Picture(n, sizes[n][0], sizes[n][1]);
  int ops = 0;
  while (r.n > 0 && ops++ < 24) {
    const uint8_t op = r.byte();
    int32_t v[12];
    for (int i = 0; i < 6; i++) v[i] = r.i32();
    for (int i = 6; i < 12; i++) v[i] = v[i - 6] ^ (op << 4);
    if (op >= 240) {  // the layer changes under the engines
      const int n = op % 3;
      if (op & 8) h->Picture(n, 1 + (v[0] & 31), 1 + (v[1] & 31));
      else AdvLayerClear(h->ctx, n);
      continue;
    }
    const AdvCommandInfo* c = AdvCommandFindName(kCommands[op % 16]);
    if (!c) continue;
    // Layers are mostly the three pictures, now and then anything.
    if (op & 0x10) v[c->code == 0x3006D || c->code == 0x30071 ? 0 : 1] &= 3;
    for (int k = c->argc; k-- > 0;) AdvStackPush(&h->ctx->script, v[k]);
    AdvCommandRun(h->ctx, c);
  }
  for (int n = 0; n < 3; n++) AdvLayerClear(h->ctx, n);
  AdvParticlesFree();
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  auto word = [](std::vector<uint8_t>& in, int32_t v) {
    in.push_back(2);
    for (int i = 0; i < 4; i++) in.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
  };
  auto op = [&](std::vector<uint8_t>& in, uint8_t code, std::initializer_list<int32_t> args) {
    in.push_back(code);
    int k = 0;
    for (int32_t a : args) word(in, a), k++;
    for (; k < 6; k++) word(in, 0);
  };
  std::vector<uint8_t> burst = {16, 16, 8, 8, 24, 4};
  op(burst, 0x10, {0, 0, 0, 16, 16, 1000});
  op(burst, 0x11, {0});
  op(burst, 0x11, {500});
  op(burst, 0xF0, {});
  op(burst, 0x11, {900});
  op(burst, 0x02, {});
  seeds.push_back(burst);
  std::vector<uint8_t> hole = {32, 32, 8, 8, 8, 8};
  op(hole, 0x14, {0, 16, 16, 20, 10, 1000});
  op(hole, 0x15, {300});
  op(hole, 0x15, {1200});
  op(hole, 0x17, {});
  op(hole, 0x15, {1300});
  seeds.push_back(hole);
  std::vector<uint8_t> emit = {20, 20, 20, 20, 20, 20};
  op(emit, 0x18, {0, 0, 0, 0, 20, 20});
  op(emit, 0x19, {0, 1});
  op(emit, 0x1A, {0, 2});
  op(emit, 0x1B, {0, 100, 300, 0, 0});
  op(emit, 0x1C, {0, 0, 50});
  op(emit, 0x1C, {0, 0, 400});
  op(emit, 0x1F, {0});
  op(emit, 0xF8, {4, 4});
  op(emit, 0x1C, {0, 0, 600});
  op(emit, 0x1E, {0});
  seeds.push_back(emit);
  return seeds;
}
