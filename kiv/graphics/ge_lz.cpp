// The LZ stage shared by GE and WQD pictures.
//
// A control byte gives the kinds of the next eight tokens, least significant
// bit first (0 literal run, 1 back-reference). Literal run: a count byte, then
// that many bytes. Back-reference: a little-endian u16 w; with bit 3 set, offset
// w >> 4 and length (w & 7) + 4; with bit 3 clear one more byte b follows,
// offset w >> 4 and length (((w << 8) | b) & 0xFFF) + 4. Copies are byte-serial
// in effect (a source overlapping the output repeats it).
#include <cstring>

#include "kiv/graphics/picture_formats.h"

uint64_t KivLzMaxOutput(size_t inSize) {
  // The best a stream can do is a long back-reference (3 bytes, 2051 bytes out),
  // plus the one token that a control byte alone may start.
  return static_cast<uint64_t>(inSize) * 2051 / 3 + 2051;
}

bool KivLzDecode(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize) {
  size_t op = 0, ip = 0;
  while (op < outSize) {
    if (ip >= inSize) return false;
    unsigned ctrl = in[ip++];
    for (int t = 0; t < 8 && op < outSize; ++t, ctrl >>= 1) {
      if (!(ctrl & 1)) {
        if (ip >= inSize) return false;
        size_t n = in[ip++];
        size_t k = n < outSize - op ? n : outSize - op;
        if (k > inSize - ip) return false;
        std::memcpy(out + op, in + ip, k);
        ip += k;
        op += k;
        continue;
      }
      if (inSize - ip < 2) return false;
      unsigned w = in[ip] | (static_cast<unsigned>(in[ip + 1]) << 8);
      ip += 2;
      size_t off = w >> 4, len;
      if (w & 8) {
        len = (w & 7) + 4;
        if (off == 0) return false;
      } else {
        if (ip >= inSize) return false;
        unsigned v = (w << 8) | in[ip++];
        len = (v & 0xFFF) + 4;
        if (off < 4) return false;  // the four-byte group copy needs 4 bytes of distance
      }
      if (off > op) return false;  // before the start of the output
      if (len > outSize - op) len = outSize - op;
      uint8_t* d = out + op;
      const uint8_t* s = d - off;
      // Each chunk reads only bytes before its own start, so chunked copies give
      // the byte-by-byte result as long as the chunk is no longer than the offset.
      size_t i = 0;
      if (off >= 8) {
        if (len <= 16 && outSize - op >= 16) {
          std::memcpy(d, s, 8);  // the bytes past len are rewritten by later tokens
          std::memcpy(d + 8, s + 8, 8);
          i = len;
        } else {
          for (; i + 8 <= len; i += 8) std::memcpy(d + i, s + i, 8);
        }
      } else if (off >= 4) {
        for (; i + 4 <= len; i += 4) std::memcpy(d + i, s + i, 4);
      }
      for (; i < len; ++i) d[i] = s[i];
      op += len;
    }
  }
  return true;
}
