// The backlog page.
//   BM_HistoryOpenFullPage: history_begin over a full ring (128 named entries of about 60
//     characters each, drawn with the system face at 24 px) and history_end: the measuring pass
//     over every entry and the build of the page's lines (goal: under 250 ms a page).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kiv/runtime/input_internal.h"
#include "kiv_font.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace {

struct Bench {
  AdvTaskData* td;
  AdvContext* ctx;
  KivRenderList* list;
  AdvVmHost host{};

  Bench() {
    BindLayerKiv();
#define BIND(name) gKiv.name = &::name;
    BIND(KivFontBegin) BIND(KivFontEnd) BIND(KivFontDrawText) BIND(KivFontGetSize) BIND(KivFontHasDrawTextRect)
    BIND(KivFontGetDrawTextRect) BIND(KivDrawTextStepX) BIND(KivFontSetColor) BIND(KivFontGetColor)
    BIND(KivFontSetFontSize) BIND(KivFontGetFontSize) BIND(KivFontGetEffect) BIND(KivSpriteReleaseArray)
    BIND(KivSpriteGetForeground) BIND(KivInputGetMouseX) BIND(KivInputGetMouseY)
#undef BIND
    AdvBootReset();
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    list = KivRenderInit();
    KivRenderSetActive(list);
    AdvVmAttach(&ctx->script, ctx, &host);
    KivFontSetType(0);
    KivFontSetFontSize(24);
    AdvTextInit(ctx, 24, 100, 560, 1000, 120, 100, 530, 0);
    AdvHistory& h = ctx->history;
    h.namePos[1] = 0;
    h.textPos[1] = 30;
    h.lineGap = 8;
    h.normalColour = 0xFFFFFFFF;
    h.hoverColour = 0xFFFFFF00;
    h.pageRect[0] = 100;
    h.pageRect[2] = 1180;
    // A page as tall as 128 entries need: every line is built.
    h.pageRect[3] = 128 * 120;
    // あいうえお漢字 and a few Latin words, about 60 characters.
    std::string text;
    while (text.size() < 110) text += "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x8a\xbf\x8e\x9a text ";
    for (int i = 0; i < 128; i++) AdvHistoryRecordMessage(ctx, "\x83\x7e\x83\x69", text.c_str(), "VO01_0001");
  }
  ~Bench() {
    AdvHistoryClose(ctx);
    AdvTextReset(ctx);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list);
    AdvSetTaskData(nullptr);
    std::free(td);
  }
};

void BM_HistoryOpenFullPage(benchmark::State& st) {
  Bench b;
  int32_t lines = 0;
  for (auto _ : st) {
    AdvHistoryOpen(b.ctx);
    lines = b.ctx->history.linesOnPage;
    benchmark::DoNotOptimize(lines);
    AdvHistoryClose(b.ctx);
  }
  st.counters["lines"] = lines;
  st.SetLabel("one page of 128 entries opened and closed");
}
BENCHMARK(BM_HistoryOpenFullPage)->Unit(benchmark::kMillisecond);

}  // namespace
