// The byte reader itself: arbitrary input read as a stream of mixed fields.
#include "platform/bytes.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ByteReader r(data, size);
  // A seek may go back, so the stream can loop: the fields read are bounded.
  for (size_t steps = 0; r.ok() && r.remaining() && steps < 4 * size + 16; ++steps) {
    switch (r.u8() % 5) {
      case 0: r.u32(); break;
      case 1: r.skip(r.u16()); break;
      case 2: r.fixedString(r.u8()); break;
      case 3: { plat::ByteReader s = r.sub(r.u8()); s.u64(); break; }
      default: r.seek(r.u32()); break;
    }
  }
  return 0;
}

KIV_FUZZ_SEEDS() { return {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 4, 0, 1, 2, 3, 4}, {1, 0, 0, 4, 0, 0, 0, 0}}; }
