// The favourites list reader on arbitrary bytes: it never reads past the data, every field ends
// inside its record, and what it read is written and read back unchanged.
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/interface/favorites.h"
#include "support/fuzz.h"

namespace {

struct Flat {
  int32_t number;
  int8_t flag;
  std::string name, voice, text;
  bool operator==(const Flat& o) const {
    return number == o.number && flag == o.flag && name == o.name && voice == o.voice && text == o.text;
  }
};

std::vector<Flat> Live() {
  std::vector<Flat> out;
  const AdvFavouriteStore& st = AdvFavouritesForTests();
  for (int i = 0; i < st.count; i++) {
    const AdvFavouriteRecord& r = st.records[i];
    if (strnlen(r.name, sizeof r.name) == sizeof r.name || strnlen(r.voice, sizeof r.voice) == sizeof r.voice ||
        strnlen(r.text, sizeof r.text) == sizeof r.text)
      __builtin_trap();
    if (r.number >= 0) out.push_back({r.number, r.flag, r.name, r.voice, r.text});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the data is a fault the sanitizers see.
  std::vector<uint8_t> bytes(data, data + size);
  int32_t n = AdvFavouriteParse(bytes.data(), bytes.size());
  if (n < 0 || n > kAdvFavouriteSlots || n != AdvFavouritesForTests().count) __builtin_trap();
  std::vector<Flat> first = Live();
  std::string written = AdvFavouriteFormat();
  std::vector<uint8_t> again(written.begin(), written.end());
  AdvFavouriteParseReport rep;
  AdvFavouriteParse(again.data(), again.size(), &rep);
  if (rep.badLines != 0 || rep.cutFields != 0 || Live() != first) __builtin_trap();
  return 0;
}

KivFuzzSeedList KivFuzzSeeds() {
  auto seed = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {seed("000001,0,\"N\",\"V\",\"T\"\r\n000007,-1,\"n\",\"v|A01|B02\",\"t\"\r\n"),
          seed("000001,0,\"\x96\xBC\",\"vo01\",\"\x83\x65\x83\x4C\x83\x58\x83\x67\"\r\n"),
          seed("000001,0,\"a\",\"b\",\"c\"\n000002,5,\"d\",\"e\",\"f\""),
          seed("000001,0,\"" + std::string(300, 'n') + "\",\"" + std::string(150, 'v') + "\",\"t\"\r\n"),
          seed("000001,0,\"a\r\nbroken\r\n2147483647,-128,\"x\",\"y\",\"z\"\r\n"),
          seed("000001,0,\"a\",\"b\",\"c")};
}
