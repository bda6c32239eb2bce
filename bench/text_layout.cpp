// The message window's layout of a full novel page (about 2,000 glyphs with line breaks) into a
// 1280 x 720 surface through the platform font: with the glyph cache and without it. Items are
// glyphs; a page's time is the iteration time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kiv/graphics/font_internal.h"
#include "kiv_font.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/interface/text_window.h"

namespace {

void BindFont() {
  gKiv.KivFontSetFontSize = &::KivFontSetFontSize;
  gKiv.KivFontGetFontSize = &::KivFontGetFontSize;
  gKiv.KivFontSetColor = &::KivFontSetColor;
  gKiv.KivFontGetColor = &::KivFontGetColor;
  gKiv.KivFontBegin = &::KivFontBegin;
  gKiv.KivFontEnd = &::KivFontEnd;
  gKiv.KivFontGetEffect = &::KivFontGetEffect;
  gKiv.KivFontSetType = &::KivFontSetType;
  gKiv.KivFontGetType = &::KivFontGetType;
  gKiv.KivDrawTextStepX = &::KivDrawTextStepX;
  gKiv.KivFontDrawText = &::KivFontDrawText;
  gKiv.KivFontGetSize = &::KivFontGetSize;
  gKiv.KivFontHasDrawTextRect = &::KivFontHasDrawTextRect;
  gKiv.KivFontGetDrawTextRect = &::KivFontGetDrawTextRect;
}

// A page: 24 lines of 48 characters (kana and kanji, a few Latin letters), "<br>" between them,
// as the novel page collects its messages.
std::string Page(int* glyphs) {
  const char* part = "\x82\xa0\x82\xa2\x82\xa4\x8a\xbf\x8e\x9a\x82\xcd\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42";
  std::string page;
  int n = 0;
  for (int line = 0; line < 24; line++) {
    std::string l;
    while (l.size() < 96) l += part;
    l.resize(96);
    page += l;
    n += 48;
    page += "<br>";
  }
  *glyphs = n;
  return page;
}

void BM_LayoutNovelPage(benchmark::State& st) {
  BindFont();
  KivFontReset();
  KivFontSetType(0);
  KivFontSetEffect(st.range(1) ? 3 : 0);
  KivFontCacheEnable(st.range(0) != 0);
  int glyphs = 0;
  const std::string page = Page(&glyphs);
  std::vector<uint32_t> px(size_t(1280) * 720);
  std::vector<AdvGlyphRect> rects;
  AdvTextDrawArgs a;
  a.pixels = px.data();
  a.surfaceWidth = 1280;
  a.surfaceHeight = 720;
  a.boxWidth = 1200;
  a.boxHeight = 720;
  a.fontSize = 24;
  a.current = &rects;
  for (auto _ : st) {
    std::fill(px.begin(), px.end(), 0u);
    int32_t endX = 0, endY = 0;
    a.endX = &endX;
    a.endY = &endY;
    benchmark::DoNotOptimize(AdvTextDrawPixels(nullptr, page.c_str(), a));
    benchmark::ClobberMemory();
  }
  KivFontCacheEnable(true);
  st.SetItemsProcessed(st.iterations() * glyphs);
  st.SetLabel(std::string(st.range(0) ? "cached" : "uncached") + (st.range(1) ? ", outline" : "") + ", glyphs/s");
}
BENCHMARK(BM_LayoutNovelPage)
    ->ArgNames({"cached", "outline"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
