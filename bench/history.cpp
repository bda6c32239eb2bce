// The backlog page.
//   BM_HistoryOpenFullPage: history_begin over a full ring (128 named entries of about 60
//     characters each, drawn with the system face at 24 px) and history_end: the measuring pass
//     over every entry and the build of the page's lines. The "of_frame" counter is the time
//     over the 16 ms frame budget (goal: 1 or less).
//   BM_HistoryOpenScreenPage: the same over a page of the screen's height (720 px).
//   BM_HistoryScrollLine: a page of the screen's height (720 px) moved by one line, as
//     history_set_pos does (goal: a quarter of a frame, "of_frame" 0.25 or less).
#include <benchmark/benchmark.h>

#include <chrono>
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

constexpr double kFrameSeconds = 1.0 / 60.0;  // the frame budget, the yardstick

using Clock = std::chrono::steady_clock;
double OfFrame(Clock::duration total, int64_t iterations) {
  return iterations ? std::chrono::duration<double>(total).count() / double(iterations) / kFrameSeconds : 0.0;
}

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

void HistoryOpen(benchmark::State& st, int32_t pageHeight) {
  Bench b;
  if (pageHeight) b.ctx->history.pageRect[3] = pageHeight;
  int32_t lines = 0;
  Clock::duration total{};
  for (auto _ : st) {
    const Clock::time_point t0 = Clock::now();
    AdvHistoryOpen(b.ctx);
    lines = b.ctx->history.linesOnPage;
    benchmark::DoNotOptimize(lines);
    AdvHistoryClose(b.ctx);
    total += Clock::now() - t0;
  }
  st.counters["lines"] = lines;
  st.counters["of_frame"] = OfFrame(total, st.iterations());
  st.SetLabel(pageHeight ? "a 720 px page over a full ring opened and closed"
                         : "one page of all 128 entries opened and closed");
}

void BM_HistoryOpenFullPage(benchmark::State& st) { HistoryOpen(st, 0); }
BENCHMARK(BM_HistoryOpenFullPage)->Unit(benchmark::kMillisecond);
void BM_HistoryOpenScreenPage(benchmark::State& st) { HistoryOpen(st, 720); }
BENCHMARK(BM_HistoryOpenScreenPage)->Unit(benchmark::kMillisecond);

void BM_HistoryScrollLine(benchmark::State& st) {
  Bench b;
  b.ctx->history.pageRect[1] = 0;
  b.ctx->history.pageRect[3] = 720;
  AdvHistoryOpen(b.ctx);
  int32_t position = 0;
  Clock::duration total{};
  for (auto _ : st) {
    position = position == 0 ? 1 : 0;
    const Clock::time_point t0 = Clock::now();
    AdvHistoryBuildPage(b.ctx, position);
    total += Clock::now() - t0;
  }
  st.counters["lines"] = b.ctx->history.linesOnPage;
  st.counters["of_frame"] = OfFrame(total, st.iterations());
  AdvHistoryClose(b.ctx);
  st.SetLabel("a 720 px page moved by one line");
}
BENCHMARK(BM_HistoryScrollLine)->Unit(benchmark::kMillisecond);

}  // namespace
