// The tips dictionary's exchange sort over 2,000 records (about four million comparisons of
// readings; the sort swaps indexes only), and the tips list sort of a full group of 500 indexes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "ostrel/interface/favorites.h"
#include "ostrel/interface/tips_dict.h"

namespace {

// Readings of two to six hiragana (Shift-JIS 0x82 0x9F-0xF1), shuffled.
void Install(int count) {
  std::mt19937 rng(42);
  AdvTipsDictionary& d = AdvTips();
  d = AdvTipsDictionary{};
  for (int k = 0; k < count; k++) {
    AdvTipsCsvRecord r;
    r.id = k;
    r.str[0] = "term" + std::to_string(k);
    for (int n = 2 + int(rng() % 5); n > 0; n--) {
      r.str[1] += char(0x82);
      r.str[1] += char(0x9F + rng() % 83);
    }
    r.key = AdvTipsKey(r.str[1]);
    r.row = AdvTipsRow(r.str[1]);
    d.records.push_back(std::move(r));
    d.order.push_back(k);
  }
}

void BM_TipsCsvSort2000(benchmark::State& state) {
  Install(2000);
  std::vector<int32_t> start = AdvTips().order;
  for (auto _ : state) {
    state.PauseTiming();
    AdvTips().order = start;
    state.ResumeTiming();
    AdvTipsSort();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_TipsCsvSort2000)->Unit(benchmark::kMillisecond);

void BM_TipsListSort500(benchmark::State& state) {
  Install(2000);
  std::mt19937 rng(1);
  std::vector<int32_t> list(502);
  list[0] = 10000;
  for (size_t k = 1; k < 501; k++) list[k] = int32_t(rng() % 2000);
  list[501] = -1;
  int32_t* m = AdvFavouriteMemory();
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(list.begin(), list.end(), m);
    state.ResumeTiming();
    AdvTipsListSort(nullptr, m);
  }
}
BENCHMARK(BM_TipsListSort500)->Unit(benchmark::kMillisecond);

}  // namespace
