// GE and WQD pictures against a reference written here from the format's
// rules alone: random LZ token streams (every token kind, overlapping copies,
// a last token cut at the unpacked size) decoded by a byte-by-byte reference,
// and GE/WQD files assembled byte by byte whose pixels are computed here. Both
// pixel paths must give these exact bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_kernels.h"
#include "pixel_paths.h"
#include "platform/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct QuietLog {
  QuietLog() { plat::SetLogHook([](plat::LogLevel, const char*) {}); }
  ~QuietLog() { plat::SetLogHook(nullptr); }
};

void Put16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A random LZ stream that starts with `prefix` as literal runs and then holds
// random tokens until it would produce at least `size` bytes. `expect` receives
// what a byte-by-byte reading of the rules produces (without a cut).
Bytes RandomStream(std::mt19937& rng, const Bytes& prefix, size_t size, Bytes* expect) {
  Bytes s;
  Bytes& out = *expect;
  out.clear();
  size_t ctrlAt = 0;
  int token = 8;
  auto next = [&](bool ref) {
    if (token == 8) {
      ctrlAt = s.size();
      s.push_back(0);
      token = 0;
    }
    if (ref) s[ctrlAt] |= uint8_t(1u << token);
    ++token;
  };
  auto literal = [&](const uint8_t* p, size_t n) {
    next(false);
    s.push_back(uint8_t(n));
    for (size_t i = 0; i < n; ++i) s.push_back(p[i]), out.push_back(p[i]);
  };
  for (size_t i = 0; i < prefix.size(); i += 255) literal(prefix.data() + i, std::min<size_t>(255, prefix.size() - i));
  while (out.size() < size) {
    int kind = int(rng() % 4);
    if (out.empty() || kind == 0) {
      Bytes lit(rng() % 12);
      for (auto& c : lit) c = uint8_t(rng() % 4);  // few values: later copies repeat them
      literal(lit.data(), lit.size());
    } else if (kind == 1 || out.size() < 4) {
      // short form: offset 1..min(out, 4095), length 4..11
      size_t off = 1 + rng() % std::min<size_t>(out.size(), rng() % 2 ? 8 : 4095);
      size_t len = 4 + rng() % 8;
      next(true);
      uint32_t w = uint32_t(off << 4) | 8u | uint32_t(len - 4);
      Put16(&s, w);
      for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - off]);
    } else {
      // long form: offset 4..min(out, 4095), length 4..2051
      size_t off = 4 + rng() % (std::min<size_t>(out.size(), rng() % 2 ? 9 : 4095) - 3);
      size_t len = 4 + (rng() % 2 ? rng() % 40 : rng() % 2048);
      uint32_t v = uint32_t(off << 12) | uint32_t(len - 4);
      next(true);
      Put16(&s, v >> 8);
      s.push_back(uint8_t(v));
      for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - off]);
    }
  }
  return s;
}

// The row filters as the rules give them: the lowest set bit of bits 0-2 picks
// left, up, average, else raw; pixel = predictor - stored (mod 256), the
// first pixel of a left or average row stored raw. bpp 3 or 4; output 4-byte
// pixels (alpha 255 for 3-byte rows).
std::vector<uint32_t> RefRowDelta(const uint8_t* data, int w, int h, int bpp) {
  std::vector<uint32_t> px(size_t(w) * h);
  const uint8_t* rows = data + h;
  auto ch = [&](int x, int y, int c) { return int((px[size_t(y) * w + x] >> (8 * c)) & 0xFF); };
  for (int y = 0; y < h; ++y) {
    uint8_t f = data[y];
    int kind = (f & 1) ? 1 : (f & 2) ? 2 : (f & 4) ? 3 : 0;
    for (int x = 0; x < w; ++x) {
      uint32_t p = bpp == 3 ? 0xFF000000u : 0;
      for (int c = 0; c < bpp; ++c) {
        int s = rows[(size_t(y) * w + x) * bpp + c];
        int v = s;
        if (kind == 1 && x > 0) v = ch(x - 1, y, c) - s;
        if (kind == 2) v = ch(x, y - 1, c) - s;
        if (kind == 3 && x > 0) v = ((ch(x - 1, y, c) + ch(x, y - 1, c)) >> 1) - s;
        p |= uint32_t(uint8_t(v)) << (8 * c);
      }
      px[size_t(y) * w + x] = p;
    }
  }
  return px;
}

Bytes GeHeader(int w, int h, uint16_t method, uint16_t headerSize, uint32_t unpacked) {
  Bytes b = {'G', 'E'};
  Put16(&b, headerSize);
  Put32(&b, uint32_t(-12));  // x
  Put32(&b, 34);             // y
  Put32(&b, uint32_t(w));
  Put32(&b, uint32_t(h));
  Put32(&b, 5);  // cell width
  Put32(&b, 7);  // cell height
  Put16(&b, method);
  while (b.size() < headerSize) b.push_back(0xA5);
  Put32(&b, unpacked);
  Put32(&b, 0xDEADBEEF);  // packed size: never used
  return b;
}

std::vector<uint32_t> Decode(const Bytes& file, int w, int h) {
  KivPicture pic;
  EXPECT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
  EXPECT_EQ(pic.width, w);
  EXPECT_EQ(pic.height, h);
  EXPECT_EQ(pic.x, -12);
  EXPECT_EQ(pic.y, 34);
  EXPECT_EQ(pic.cellWidth, 5);
  EXPECT_EQ(pic.cellHeight, 7);
  return pic.pixels;
}

}  // namespace

TEST(LzAcceptance, RandomTokenStreamsDecodeByteForByte) {
  QuietLog quiet;
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    Bytes want;
    Bytes stream = RandomStream(rng, {}, 1 + rng() % 6000, &want);
    // The whole output, and a cut inside the last token (decoding stops as
    // soon as the output holds the unpacked size).
    for (size_t size : {want.size(), want.size() - 1 - rng() % std::min<size_t>(want.size(), 3)}) {
      Bytes out(size, 0xEE);
      ASSERT_TRUE(KivLzDecode(out.data(), size, stream.data(), stream.size())) << round;
      ASSERT_EQ(0, std::memcmp(out.data(), want.data(), size)) << round << " size " << size;
    }
  }
}

TEST(LzAcceptance, EdgeTokens) {
  QuietLog quiet;
  struct Case {
    Bytes stream;
    size_t size;
    Bytes want;  // empty: must fail
  } cases[] = {
      // control 0x00, an empty literal run, then a literal run of two
      {{0x00, 0x00, 0x02, 'x', 'y'}, 2, {'x', 'y'}},
      // short form offset 1, length 7
      {{0x02, 0x01, 'q', 0x1B, 0x00}, 8, Bytes(8, 'q')},
      // long form w = 0x0040, b = 0x05: nine bytes from four back
      {{0x02, 0x04, '1', '2', '3', '4', 0x40, 0x00, 0x05}, 13,
       {'1', '2', '3', '4', '1', '2', '3', '4', '1', '2', '3', '4', '1'}},
      // long form offset 5 overlapping its own output
      {{0x02, 0x05, 'a', 'b', 'c', 'd', 'e', 0x50, 0x00, 0x06}, 15,
       {'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e'}},
      // ninth token: a new control byte after eight
      {{0x00, 1, 'a', 1, 'b', 1, 'c', 1, 'd', 1, 'e', 1, 'f', 1, 'g', 1, 'h', 0x01, 0x88, 0x00}, 12,
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd'}},
      // failures: offset 0, before the start, long form below 4, stream ends early
      {{0x02, 0x01, 'a', 0x08, 0x00}, 5, {}},
      {{0x02, 0x01, 'a', 0x28, 0x00}, 5, {}},
      {{0x02, 0x03, 'a', 'b', 'c', 0x30, 0x00, 0x00}, 7, {}},
      {{0x00, 0x03, 'a', 'b'}, 3, {}},
      {{0x00, 0x01, 'a'}, 2, {}},
  };
  for (const Case& c : cases) {
    Bytes out(c.size, 0);
    bool ok = KivLzDecode(out.data(), out.size(), c.stream.data(), c.stream.size());
    if (c.want.empty()) {
      EXPECT_FALSE(ok);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(GeAcceptance, EveryMethodFromHandBuiltFiles) {
  QuietLog quiet;
  std::mt19937 rng(77);
  const int sizes[][2] = {{1, 1}, {2, 2}, {7, 3}, {10, 6}, {33, 17}, {64, 9}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const size_t n = size_t(w) * h;
    // Raw, behind a longer header.
    {
      std::vector<uint32_t> want(n);
      for (auto& p : want) p = rng();
      Bytes f = GeHeader(w, h, 0x7777, 44, 0);
      for (uint32_t p : want) Put32(&f, p);
      kivtest::ForEachPixelPath([&](bool) { EXPECT_EQ(Decode(f, w, h), want); });
    }
    // Planes A, R, G, B through a random token stream.
    {
      Bytes planes;
      Bytes stream = RandomStream(rng, {}, 4 * n, &planes);
      planes.resize(4 * n);
      std::vector<uint32_t> want(n);
      for (size_t k = 0; k < n; ++k)
        want[k] = uint32_t(planes[k]) << 24 | uint32_t(planes[n + k]) << 16 | uint32_t(planes[2 * n + k]) << 8 |
                  planes[3 * n + k];
      Bytes f = GeHeader(w, h, 1, 30, uint32_t(4 * n));
      f.insert(f.end(), stream.begin(), stream.end());
      kivtest::ForEachPixelPath([&](bool) { EXPECT_EQ(Decode(f, w, h), want); });
    }
    // Row delta at 24 and 32 bits, every filter byte value over the rows.
    for (int bpp : {3, 4}) {
      Bytes head(8 + h);
      head[2] = bpp == 3 ? 24 : 32;
      head[4] = uint8_t(w), head[6] = uint8_t(h);
      head[0] = 0x5A, head[1] = 0xA5;  // the ignored u16
      for (int y = 0; y < h; ++y) {
        uint8_t f = uint8_t(rng());
        if (y == 0) f &= ~uint8_t(6), f |= uint8_t(rng() % 2);  // row 0: raw or left only
        head[8 + size_t(y)] = f;
      }
      Bytes unpacked;
      Bytes stream = RandomStream(rng, head, head.size() + n * bpp, &unpacked);
      unpacked.resize(head.size() + n * bpp);
      std::vector<uint32_t> want = RefRowDelta(unpacked.data() + 8, w, h, bpp);
      Bytes f = GeHeader(w, h, 3, 30, uint32_t(unpacked.size()));
      f.insert(f.end(), stream.begin(), stream.end());
      kivtest::ForEachPixelPath([&](bool) { EXPECT_EQ(Decode(f, w, h), want); });
    }
    // YCbCr 4:2:0 (even sizes only).
    if (w % 2 == 0 && h % 2 == 0) {
      Bytes planes;
      const size_t q = n / 4;
      Bytes stream = RandomStream(rng, {}, 2 * q + n, &planes);
      for (size_t k = 0; k < 2 * q + n; ++k) planes[k] = uint8_t(rng());  // full-range values
      stream.clear();
      {
        // literal runs only, so the random values above are what is stored
        for (size_t i = 0; i < 2 * q + n; i += 255 * 8) {
          stream.push_back(0);
          for (size_t t = 0; t < 8 && i + t * 255 < 2 * q + n; ++t) {
            size_t m = std::min<size_t>(255, 2 * q + n - (i + t * 255));
            stream.push_back(uint8_t(m));
            stream.insert(stream.end(), planes.begin() + long(i + t * 255), planes.begin() + long(i + t * 255 + m));
          }
        }
      }
      auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      std::vector<uint32_t> want(n);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          size_t c = size_t(y / 2) * (w / 2) + x / 2;
          int cb = int8_t(planes[c]), cr = int8_t(planes[q + c]), Y = planes[2 * q + size_t(y) * w + x];
          want[size_t(y) * w + x] = 0xFF000000u | clamp((128 * Y + 179 * cr) >> 7) << 16 |
                                    clamp((128 * Y - 43 * cb - 89 * cr) >> 7) << 8 | clamp((128 * Y + 226 * cb) >> 7);
        }
      Bytes f = GeHeader(w, h, 2, 30, uint32_t(2 * q + n));
      f.insert(f.end(), stream.begin(), stream.end());
      kivtest::ForEachPixelPath([&](bool) { EXPECT_EQ(Decode(f, w, h), want); });
    }
  }
}

TEST(GeAcceptance, YcbcrWorkedPixel) {
  // 2 x 2: Cb 127, Cr 127, four Y of 255 -> red 255, green 124, blue 255.
  Bytes f = GeHeader(2, 2, 2, 30, 6);
  for (uint8_t b : {0x00, 0x06, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}) f.push_back(b);
  kivtest::ForEachPixelPath([&](bool) { EXPECT_EQ(Decode(f, 2, 2), std::vector<uint32_t>(4, 0xFFFF7CFFu)); });
}

TEST(WqdAcceptance, DifferencesXorOntoTheBase) {
  QuietLog quiet;
  std::mt19937 rng(5);
  const int bw = 23, bh = 11;
  for (int bpp : {3, 4}) {
    for (const char* magic : {"WQD2", "WQD3"}) {
      const int x = 4, y = 3, w = 13, h = 6;
      std::vector<uint32_t> base(size_t(bw) * bh);
      for (auto& p : base) p = rng();
      Bytes filters(h);
      for (int r = 0; r < h; ++r) filters[size_t(r)] = r == 0 ? uint8_t(rng() % 2) : uint8_t(rng());
      const size_t size = filters.size() + size_t(w) * h * bpp;
      Bytes unpacked;
      Bytes stream = RandomStream(rng, filters, size, &unpacked);
      unpacked.resize(size);
      std::vector<uint32_t> diff = RefRowDelta(unpacked.data(), w, h, bpp);
      std::vector<uint32_t> want = base;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
          want[size_t(y + r) * bw + x + c] ^= diff[size_t(r) * w + c] & (bpp == 3 ? 0x00FFFFFFu : ~0u);
      Bytes f(magic, magic + 4);
      for (int v : {x, y, w, h, bpp == 3 ? 24 : 32}) Put16(&f, uint32_t(v));
      const char name[] = "base.ge";
      f.insert(f.end(), name, name + sizeof name);
      f.resize(48, 0);
      Put32(&f, uint32_t(unpacked.size()));
      Put32(&f, 0);
      f.insert(f.end(), stream.begin(), stream.end());
      KivWqdHeader hd;
      ASSERT_TRUE(KivWqdReadHeader(f.data(), f.size(), &hd));
      EXPECT_EQ(hd.baseName, "base.ge");
      kivtest::ForEachPixelPath([&](bool) {
        std::vector<uint32_t> pic = base;
        ASSERT_TRUE(KivWqdApply(f.data(), f.size(), pic.data(), bw, bh, bw));
        EXPECT_EQ(pic, want);
      });
      // The same rectangle one pixel further right lies outside the base.
      Bytes outside = f;
      outside[4] = uint8_t(bw - w + 1);
      std::vector<uint32_t> pic = base;
      EXPECT_FALSE(KivWqdApply(outside.data(), outside.size(), pic.data(), bw, bh, bw));
      EXPECT_EQ(pic, base);
    }
  }
}
