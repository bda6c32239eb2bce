// The tips dictionary's CSV reader on arbitrary bytes, with the rows, the sorts and the flags of
// what it read: nothing is read past the data, and the sort leaves the readings in order.
#include <string>
#include <vector>

#include "ostrel/interface/favorites.h"
#include "ostrel/interface/tips_dict.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: a read past it is seen
  AdvTipsDictionary& d = AdvTips();
  d = AdvTipsDictionary{};
  AdvTipsParse(bytes.data(), bytes.size(), &d.records);
  if (d.records.size() > size / 4 + 1) __builtin_trap();  // a record takes at least... its commas
  if (d.records.size() > 64) d.records.resize(64);         // keeps the exchange sorts short
  for (size_t i = 0; i < d.records.size(); i++) {
    AdvTipsCsvRecord& r = d.records[i];
    if (r.id != int32_t(i)) __builtin_trap();
    r.key = AdvTipsKey(r.str[1]);
    r.row = AdvTipsRow(r.str[1]);
    if (r.row < -1 || r.row > 9) __builtin_trap();
    d.order.push_back(int32_t(i));
  }
  AdvTipsApplyFlags(bytes.data(), bytes.size());
  std::string flags = AdvTipsFlagBytes();
  if (flags.size() != 8192) __builtin_trap();
  AdvTipsSort();
  for (int32_t i = 1; i < d.Count(); i++)
    if (AdvTipsCompareForTests(d.At(i - 1).str[1], d.At(i).str[1]) > 0) __builtin_trap();
  // The bytes as an index list too.
  int32_t* m = AdvFavouriteMemory();
  for (size_t k = 0; k < kAdvFavouriteMemoryCells; k++) {
    int32_t v = 0;
    if (k * 4 + 4 <= size) v = int32_t(uint32_t(data[k * 4]) | uint32_t(data[k * 4 + 1]) << 8 |
                                       uint32_t(data[k * 4 + 2]) << 16 | uint32_t(data[k * 4 + 3]) << 24);
    m[k] = (k * 4 + 4 <= size) ? (v % 2 ? v % 80 : v) : -1;
  }
  AdvTipsListSort(nullptr, m);
  return 0;
}

KivFuzzSeedList KivFuzzSeeds() {
  auto seed = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {seed("// words\r\n\x94\x4C,\x82\xCB\x82\xB1,x,1\r\n\x8C\xA2,\x82\xA2\x82\xCA,\"a b\",2\r\n"),
          seed("a,b,c,d,x\r\ne,f,g,h\r\n"),
          seed("a,b,c,d\r\n//\r\n,f,g,h,i\r\n"),
          seed(" a , b ,\x08c,\"d \"\r\n\xB1\x82\xB3,\xB1\x82,\x82,\x83\x94\r\n"),
          seed("a,b,c,//"),
          seed("a,b,c,\x82")};
}
