// Text drawing: 40 characters at 24 px with the thick outline, with the glyph
// cache and without it, from the system face and from a pre-rendered font.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kiv/graphics/font_internal.h"
#include "kiv_font.h"

namespace {

// 40 characters of mixed kana, kanji and Latin text (Shift-JIS).
std::string Line() {
  // Each repeat holds ten characters in 15 bytes: five two-byte ones and the five of "Text ".
  // Fourteen repeats give 210 bytes, and the 40 characters kept are the first four repeats, 60
  // bytes.
  const char* part = "\x82\xa0\x82\xa2\x82\xa4\x8a\xbf\x8e\x9a" "Text ";  // あいう漢字Text + space
  std::string s;
  while (s.size() < 200) s += part;
  // Cut to 40 characters.
  std::string out;
  size_t i = 0;
  for (int n = 0; n < 40 && i < s.size(); ++n) {
    // A two-byte character must move as a pair, or the cut could leave half of one at the end.
    // This lead byte range covers the 0x82, 0x8A and 0x8E used in the sample.
    const size_t len = (static_cast<uint8_t>(s[i]) >= 0x81 && static_cast<uint8_t>(s[i]) <= 0x9F) ? 2 : 1;
    out.append(s, i, len);
    i += len;
  }
  return out;
}

void Setup(int type) {
  KivFontReset();
  KivFontSetType(type);
  KivFontSetFontSize(24);
  KivFontSetEffect(3);
  KivFontSetColor(0x00FFFFFFu, 0x00000000u);
}

void BM_DrawText(benchmark::State& st) {
  const bool cached = st.range(0) != 0;
  Setup(0);
  KivFontCacheEnable(cached);
  const std::string text = Line();
  std::vector<uint32_t> px(1000 * 40);
  KivFontBegin();
  for (auto _ : st) {
    // Clearing is part of the measured time; it gives each pass the same blank 1000 x 40 target.
    std::fill(px.begin(), px.end(), 0u);
    KivFontDrawText(px.data(), text.c_str(), 0, 0, 1000, 40);
    benchmark::ClobberMemory();
  }
  KivFontEnd();
  // Setup does not touch the cache switch, so the uncached run has to turn it back on for the
  // benchmarks after it.
  KivFontCacheEnable(true);
  st.SetItemsProcessed(st.iterations() * 40);
  st.SetLabel(cached ? "cached, glyphs/s" : "uncached, glyphs/s");
}
BENCHMARK(BM_DrawText)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_DrawTextPreRendered(benchmark::State& st) {
  Setup(0);
  std::vector<uint32_t> codes;
  const std::string text = Line();
  // Turns the line into character codes, high byte first: 0x82 0xA0 becomes 0x82A0. Reading text[i
  // + 1] stays in range because Line cuts between characters. Repeated characters stay in the
  // list.
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b >= 0x81 && b <= 0x9F) {
      codes.push_back(static_cast<uint32_t>(b) << 8 | static_cast<uint8_t>(text[i + 1]));
      i += 2;
    } else {
      codes.push_back(b);
      ++i;
    }
  }
  std::vector<uint8_t> dat;
  KivDatFromFace(0, static_cast<int32_t>(st.range(0)), codes, &dat);
  KivFontLoadBytes("bench.dat", std::move(dat));
  // Replaces the type 0 from Setup once the font is loaded. The size stays 24, so a font built at
  // height 32 is the scaled case.
  KivFontSetType(4);
  std::vector<uint32_t> px(1000 * 40);
  KivFontBegin();
  for (auto _ : st) {
    std::fill(px.begin(), px.end(), 0u);
    KivFontDrawText(px.data(), text.c_str(), 0, 0, 1000, 40);
    benchmark::ClobberMemory();
  }
  KivFontEnd();
  st.SetItemsProcessed(st.iterations() * 40);
  st.SetLabel(st.range(0) == 24 ? "unscaled" : "scaled from 32");
}
BENCHMARK(BM_DrawTextPreRendered)->ArgName("fontHeight")->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_MeasureText(benchmark::State& st) {
  Setup(2);
  const std::string text = Line();
  KivFontBegin();
  KivTextSize s{};
  for (auto _ : st) {
    KivFontGetSize(text.c_str(), &s);
    benchmark::DoNotOptimize(s);
  }
  KivFontEnd();
  st.SetItemsProcessed(st.iterations() * 40);
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond);

}  // namespace
