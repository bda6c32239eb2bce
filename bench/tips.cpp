// The tips dictionary's sort over 2,000 records beside the exchange loop it stands for (about
// four million comparisons of readings), the sort over 100,000 and 1,000,000 records (the loop
// would take hours), and the tips list sort of a full group of 500 indexes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ostrel/interface/favorites.h"
#include "ostrel/interface/tips_dict.h"

namespace {

// Readings of two to six of the first `kinds` hiragana (Shift-JIS 0x82 0x9F on), or of one or
// two when there are fewer than ten kinds.
void Install(int count, int kinds = 83) {
  std::mt19937 rng(42);
  AdvTipsDictionary& d = AdvTips();
  d = AdvTipsDictionary{};
  for (int k = 0; k < count; k++) {
    AdvTipsCsvRecord r;
    r.id = k;
    r.str[0] = "term" + std::to_string(k);
    for (int n = kinds < 10 ? 1 + int(rng() % 2) : 2 + int(rng() % 5); n > 0; n--) {
      r.str[1] += char(0x82);
      r.str[1] += char(0x9F + rng() % uint32_t(kinds));
    }
    r.key = AdvTipsKey(r.str[1]);
    r.row = AdvTipsRow(r.str[1]);
    d.records.push_back(std::move(r));
    d.order.push_back(k);
  }
}

// The yardstick: the exchange loop as first written.
void LoopSort() {
  std::vector<int32_t>& o = AdvTips().order;
  const std::vector<AdvTipsCsvRecord>& rec = AdvTips().records;
  for (size_t i = 0; i < o.size(); i++) {
    for (size_t j = 0; j < o.size(); j++) {
      const std::vector<uint16_t>& a = rec[size_t(o[i])].key;
      const std::vector<uint16_t>& b = rec[size_t(o[j])].key;
      if (j != i && std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) std::swap(o[i], o[j]);
    }
  }
}

template <void (*Sort)()>
void BM_TipsCsvSort(benchmark::State& state) {
  const int count = int(state.range(0));
  Install(count, int(state.range(1)));
  std::vector<int32_t> start = AdvTips().order;
  for (auto _ : state) {
    state.PauseTiming();
    AdvTips().order = start;
    state.ResumeTiming();
    Sort();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// Readings of up to six of 83 kana, and readings of one or two kana (mostly equal ones).
BENCHMARK(BM_TipsCsvSort<LoopSort>)->Args({2000, 83})->Args({2000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TipsCsvSort<AdvTipsSort>)
    ->Args({2000, 83})
    ->Args({2000, 2})
    ->Args({100000, 83})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond);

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
