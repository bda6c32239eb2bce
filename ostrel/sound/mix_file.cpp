// The voice-set reader.
#include "ostrel/sound/mix_file.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "ostrel/engine/kiv_binding.h"
#include "platform/bytes.h"

namespace {

constexpr size_t kRecord = 32;
constexpr int kMaxRecords = 8;

// Upper-cases ASCII a-z; a byte of 0x80 or more keeps the byte after it (never a terminator).
void UpperName(char* name) {
  for (size_t i = 0; name[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if (name[i + 1] == 0) break;
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      name[i] = static_cast<char>(c - 32);
    }
  }
}

}  // namespace

void AdvMixParse(const uint8_t* data, size_t size, AdvMixSet* out) {
  *out = AdvMixSet{};
  plat::ByteReader r(data, size);
  size_t consumed = 0;
  for (int i = 0; i < kMaxRecords; ++i) {
    size_t n = size - consumed < kRecord ? size - consumed : kRecord;
    out->records = i + 1;
    if (n == kRecord && r.get(out->names[i], kRecord)) {
      out->names[i][31] = 0;
      UpperName(out->names[i]);
      out->whole[i] = true;
    }
    consumed += kRecord;
    if (consumed >= size) break;
  }
}

bool AdvMixRead(const char* voiceName, AdvMixSet* out) {
  std::string name(voiceName, strnlen(voiceName, 31));
  name += ".mix";
  KivFileRegion region{};
  KivFileHandle h = gKiv.KivFileCreate(name.c_str(), &region);
  if (h == KIV_INVALID_HANDLE) return false;
  uint8_t buf[kRecord * kMaxRecords];
  size_t want = region.size < sizeof buf ? region.size : sizeof buf;
  size_t got = 0;
  while (got < want) {
    ssize_t k = ::read(h, buf + got, want - got);
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  gKiv.KivFileClose(h);
  // Eight records at most: the bytes read stand for the entry (a read that stops early ends
  // the records there).
  AdvMixParse(buf, got, out);
  return true;
}
