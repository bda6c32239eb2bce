// The script toolbox's hot routines: wsprint with five conversions, strcut on a 2,000-byte text,
// an INI key look-up, and reading a data file of 10,000 words.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ostrel/engine/ini_reader.h"
#include "ostrel/engine/toolbox.h"

namespace {

// Times four text routines on fixed inputs that are built before each timing loop, so set-up costs
// stay out of the figures. Results go through DoNotOptimize, which keeps the compiler from
// dropping the calls. Text serves as both string callbacks of the format source and has a name
// only for the value 1.
std::string Text(void*, int32_t v) { return v == 1 ? "name" : ""; }

void BM_WsprintFiveConversions(benchmark::State& state) {
  // The first five values line up with %5d, %08X, %s, %-4d and %c, so the 1 for %s is the value
  // Text knows.
  const int32_t values[8] = {42, 255, 1, -7, 65, 0, 0, 0};
  AdvFormatSource src{values, 8, Text, Text, nullptr};
  for (auto _ : state) {
    std::string out = AdvWsprintFormat("Score %5d, hex %08X, %s, %-4d!, %c%n", src);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WsprintFiveConversions);

void BM_StrCut2000(benchmark::State& state) {
  std::string t;
  while (t.size() < 2000) t += "ab\x82\xA0%12\r\ncd";
  // The unit is 11 bytes, so the loop stops at 2,002 and the resize drops only the last "cd"; no
  // two-byte character is split.
  t.resize(2000);
  for (auto _ : state) {
    size_t cut = 0;
    benchmark::DoNotOptimize(AdvStrCutCount(t.c_str(), 900, &cut));
    benchmark::DoNotOptimize(cut);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(t.size()));
}
BENCHMARK(BM_StrCut2000);

void BM_IniKeyLookup(benchmark::State& state) {
  std::string text;
  for (int sec = 0; sec < 10; sec++) {
    text += "[S" + std::to_string(sec) + "]\r\n";
    // The look-up asks for the last key of the last section, so a scan from the top has to pass
    // all the other lines.
    for (int k = 0; k < 20; k++) text += "Key" + std::to_string(k) + "=value" + std::to_string(k) + "\r\n";
  }
  for (auto _ : state) {
    std::string v;
    benchmark::DoNotOptimize(AdvIniGetValueInText("Key19", "S9", text.c_str(), text.size(), &v));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniKeyLookup);

void BM_DataFile10000Words(benchmark::State& state) {
  std::string text;
  // Every tenth entry is a quoted string ending its line, which makes 1,000 strings among 9,000
  // numbers. The numbers start at -5000 and turn positive at k = 136, which gives 32.
  for (int k = 0; k < 10000; k++) text += (k % 10 == 9) ? "\"str\"\r\n" : std::to_string(k * 37 - 5000) + ", ";
  std::vector<int32_t> words;
  std::vector<uint8_t> pool;
  for (auto _ : state) {
    AdvDataFileBuild(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &words, &pool);
    benchmark::DoNotOptimize(words.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_DataFile10000Words);

}  // namespace
