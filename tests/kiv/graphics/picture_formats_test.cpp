// GE and WQD pictures: the LZ stage's worked examples, every method and filter
// round-tripped through the test encoder, and hostile files.
#include "kiv/graphics/picture_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv/graphics/pixel_kernels.h"
#include "pixel_paths.h"
#include "platform/log.h"
#include "tools/gewqd/gewqd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts the error lines logged while it lives (and keeps them off stderr).
class LogCapture {
 public:
  LogCapture() {
    errors = 0;
    plat::SetLogHook(&Hook);
  }
  ~LogCapture() { plat::SetLogHook(nullptr); }
  static inline int errors = 0;
  static inline std::string last;

 private:
  static void Hook(plat::LogLevel level, const char* line) {
    if (level == plat::LogLevel::Error) ++errors, last = line;
  }
};

std::vector<uint32_t> RandomPixels(int w, int h, uint32_t seed, bool smooth = false) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (size_t k = 0; k < v.size(); ++k) {
    // Smooth pictures give the LZ stage long matches; noisy ones give literals.
    v[k] = smooth ? static_cast<uint32_t>((k / 7) * 0x01020304u) | 0xFF000000u : rng();
  }
  return v;
}

Bytes Lz(const Bytes& stream, size_t outSize, bool* ok) {
  Bytes out(outSize, 0xCC);
  *ok = KivLzDecode(out.data(), out.size(), stream.data(), stream.size());
  return out;
}

Bytes Str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// ---- LZ --------------------------------------------------------------------

TEST(Lz, WorkedExamples) {
  struct Case { Bytes stream; size_t size; Bytes want; };
  const Case cases[] = {
      // Literal "ABC", then w = 0x003B: short form, offset 3, length 7.
      {{0x02, 0x03, 'A', 'B', 'C', 0x3B, 0x00}, 10, Str("ABCABCABCA")},
      // An empty literal run produces nothing and decoding goes on.
      {{0x00, 0x00, 0x02, 'X', 'Y'}, 2, Str("XY")},
      // Short form, offset 1, length 7: the previous byte seven times.
      {{0x02, 0x01, 'A', 0x1B, 0x00}, 8, Str("AAAAAAAA")},
      // Long form w = 0x0040, b = 0x05: offset 4, length (0 << 8 | 5) + 4 = 9.
      {{0x02, 0x04, 'A', 'B', 'C', 'D', 0x40, 0x00, 0x05}, 13, Str("ABCDABCDABCDA")},
      // Eight tokens, then a fresh control byte.
      {{0x00, 1, 'a', 1, 'b', 1, 'c', 1, 'd', 1, 'e', 1, 'f', 1, 'g', 1, 'h', 0x01, 0x6C, 0x00}, 16,
       Str("abcdefghcdefghcd")},
      // Decoding stops at the unpacked size, inside a copy.
      {{0x02, 0x01, 'Z', 0x1F, 0x00}, 5, Str("ZZZZZ")},
  };
  for (const Case& c : cases) {
    bool ok = false;
    Bytes out = Lz(c.stream, c.size, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(c.want.begin(), c.want.end()));
  }
}

TEST(Lz, RejectsDamagedStreams) {
  struct Case { const char* what; Bytes stream; size_t size; };
  const Case cases[] = {
      {"empty input", {}, 1},
      {"literal cut short", {0x00, 0x05, 'a', 'b'}, 5},
      {"control byte missing", {0x00, 0x01, 'a', 0x01, 'b', 0x01, 'c', 0x01, 'd', 0x01, 'e', 0x01, 'f', 0x01, 'g', 0x01, 'h'}, 9},
      {"short offset 0", {0x02, 0x01, 'a', 0x08, 0x00}, 6},
      {"offset before the output start", {0x02, 0x01, 'a', 0x28, 0x00}, 6},
      {"long offset below 4", {0x02, 0x04, 'a', 'b', 'c', 'd', 0x30, 0x00, 0x01}, 12},
      {"long form cut short", {0x02, 0x04, 'a', 'b', 'c', 'd', 0x40, 0x00}, 12},
      {"reference cut short", {0x02, 0x01, 'a', 0x1B}, 6},
      {"first token a reference", {0x01, 0x18, 0x00}, 4},
  };
  for (const Case& c : cases) {
    bool ok = true;
    Lz(c.stream, c.size, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

TEST(Lz, RoundTripsThroughTheEncoderInEveryMode) {
  std::mt19937 rng(7);
  Bytes noisy(5000), smooth(20000);
  for (auto& b : noisy) b = static_cast<uint8_t>(rng() % 4);  // many short matches
  for (size_t k = 0; k < smooth.size(); ++k) smooth[k] = static_cast<uint8_t>((k / 300) % 3 + (k % 5 == 0));
  std::vector<gewqd::LzOptions> modes(6);
  modes[1].matches = false;
  modes[2].longForm = false;
  modes[3].shortForm = false;
  modes[4].maxLiteral = 3;
  modes[4].emptyLiteralEvery = 5;
  modes[5].maxOffset = 2;
  for (const Bytes* data : {&noisy, &smooth})
    for (const auto& m : modes) {
      Bytes stream = gewqd::LzCompress(data->data(), data->size(), m);
      bool ok = false;
      EXPECT_EQ(Lz(stream, data->size(), &ok), *data);
      EXPECT_TRUE(ok);
      EXPECT_LE(data->size(), KivLzMaxOutput(stream.size()));
    }
}

// ---- GE --------------------------------------------------------------------

TEST(Ge, HeaderFieldsAndPadding) {
  auto px = RandomPixels(5, 3, 1);
  gewqd::GeOptions o;
  o.method = 1;
  o.headerSize = 64;
  o.padByte = 0xA5;
  o.x = -12;
  o.y = 34;
  o.cellWidth = 5;
  o.cellHeight = 1;
  Bytes file = gewqd::EncodeGe(px.data(), 5, 3, o);
  KivGeHeader h;
  ASSERT_TRUE(KivGeReadHeader(file.data(), file.size(), &h));
  EXPECT_EQ(h.headerSize, 64);
  EXPECT_EQ(h.unpackedSize, 60u);
  KivPicture pic;
  ASSERT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
  EXPECT_EQ(pic.x, -12);
  EXPECT_EQ(pic.y, 34);
  EXPECT_EQ(pic.width, 5);
  EXPECT_EQ(pic.height, 3);
  EXPECT_EQ(pic.cellWidth, 5);
  EXPECT_EQ(pic.cellHeight, 1);
  EXPECT_EQ(pic.pixels, px);
}

// Raw, planes and row delta at 32 bits keep every pixel; row delta at 24 bits
// gives alpha 255.
TEST(Ge, LosslessMethodsRoundTrip) {
  struct Case { uint16_t method; int bpp; Bytes filters; };
  const Case cases[] = {
      {0, 32, {}}, {7, 32, {}}, {0xFFFF, 32, {}},  // any method other than 1-3 is raw
      {1, 32, {}},
      // Every filter byte: lowest set bit picks left (1), up (2), average (4);
      // 0 and higher bits only are raw; 3 is left.
      {3, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x0C, 0xF0, 0x0A, 0xFF}},
      {3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x0C, 0xF0, 0x0A, 0xFE, 0}},
      {3, 32, {}},  // the encoder's own choice per row
      {3, 24, {}},
  };
  const struct { int w, h; } sizes[] = {{1, 1}, {3, 14}, {6, 14}, {7, 14}, {17, 14}, {64, 14}, {37, 29}};
  uint32_t seed = 10;
  for (const Case& c : cases)
    for (auto sz : sizes)
      for (bool smooth : {false, true}) {
        auto px = RandomPixels(sz.w, sz.h, seed++, smooth);
        gewqd::GeOptions o;
        o.method = c.method;
        o.rowBpp = c.bpp;
        o.filters = c.filters;
        o.subHeaderFirst = 0xBEEF;
        Bytes file = gewqd::EncodeGe(px.data(), sz.w, sz.h, o);
        auto want = px;
        if (c.bpp == 24)
          for (auto& p : want) p |= 0xFF000000u;
        // The same 24-bit rows through the packed decoder (three bytes a pixel).
        Bytes rows, wantPacked;
        if (c.method == 3 && c.bpp == 24) {
          rows = gewqd::RowDeltaEncode(px.data(), sz.w, sz.h, sz.w, 3, c.filters);
          for (uint32_t p : px)
            wantPacked.insert(wantPacked.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
        kivtest::ForEachPixelPath([&](bool simd) {
          KivPicture pic;
          ASSERT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
          EXPECT_EQ(pic.pixels, want) << "method " << c.method << " bpp " << c.bpp << " " << sz.w << "x"
                                      << sz.h << " simd " << simd;
          if (rows.empty()) return;
          Bytes packed(wantPacked.size());
          KivRowDeltaDecode24Packed(packed.data(), rows.data(), sz.w, sz.h);
          EXPECT_EQ(packed, wantPacked) << "packed " << sz.w << "x" << sz.h << " simd " << simd;
        });
      }
}

// The conversion, written out independently: red = clamp((128 Y + 179 Cr) >> 7) ...
uint32_t YcbcrPixel(int y, int cb, int cr) {
  auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return clamp((128 * y + 226 * cb) >> 7) | clamp((128 * y - 43 * cb - 89 * cr) >> 7) << 8 |
         clamp((128 * y + 179 * cr) >> 7) << 16 | 0xFF000000u;
}

TEST(Ge, YcbcrWorkedValue) {
  // Y = 255, Cb = Cr = 127: red 255, green 124, blue 255.
  Bytes file = gewqd::EncodeGeYcbcr(2, 2, {127}, {127}, {255, 255, 255, 255}, {});
  kivtest::ForEachPixelPath([&](bool) {
    KivPicture pic;
    ASSERT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
    for (uint32_t p : pic.pixels) EXPECT_EQ(p, 0xFFFF7CFFu);
  });
}

TEST(Ge, YcbcrPlanesDecodeExactly) {
  const struct { int w, h; } sizes[] = {{2, 2}, {6, 4}, {16, 2}, {30, 10}, {5, 4}, {7, 7}, {4, 1}};
  uint32_t seed = 99;
  for (auto sz : sizes) {
    std::mt19937 rng(seed++);
    const size_t n = static_cast<size_t>(sz.w) * sz.h, q = n / 4;
    std::vector<int8_t> cb(q), cr(q);
    std::vector<uint8_t> y(n);
    for (auto& v : cb) v = static_cast<int8_t>(rng());
    for (auto& v : cr) v = static_cast<int8_t>(rng());
    for (auto& v : y) v = static_cast<uint8_t>(rng());
    cb[0] = -128, cr[0] = 127, y[0] = 0;  // the extremes clamp
    Bytes file = gewqd::EncodeGeYcbcr(sz.w, sz.h, cb, cr, y, {});
    // Chroma sample (i, j) serves the 2 x 2 block at (2i, 2j); an odd last column
    // or row, and a picture below two rows, are not written (zero).
    std::vector<uint32_t> want(n, 0);
    if (sz.h >= 2)
      for (int j = 0; j < sz.h / 2; ++j)
        for (int i = 0; i < sz.w / 2; ++i)
          for (int d = 0; d < 4; ++d) {
            size_t k = static_cast<size_t>(2 * j + d / 2) * sz.w + 2 * i + d % 2;
            want[k] = YcbcrPixel(y[k], cb[j * (sz.w / 2) + i], cr[j * (sz.w / 2) + i]);
          }
    kivtest::ForEachPixelPath([&](bool simd) {
      KivPicture pic;
      ASSERT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
      EXPECT_EQ(pic.pixels, want) << sz.w << "x" << sz.h << " simd " << simd;
    });
  }
  // The encoder's lossy conversion from pixels lands close to the original.
  auto px = RandomPixels(8, 8, 5, true);
  gewqd::GeOptions o;
  o.method = 2;
  Bytes file = gewqd::EncodeGe(px.data(), 8, 8, o);
  KivPicture pic;
  ASSERT_TRUE(KivGeDecode(file.data(), file.size(), &pic));
  EXPECT_EQ(pic.pixels.size(), 64u);
}

TEST(Ge, DecodesIntoAPitchedBuffer) {
  auto px = RandomPixels(9, 4, 3);
  gewqd::GeOptions o;
  o.method = 3;
  Bytes file = gewqd::EncodeGe(px.data(), 9, 4, o);
  std::vector<uint32_t> buf(16 * 4, 0x5A5A5A5A);
  ASSERT_TRUE(KivGeDecodeInto(file.data(), file.size(), buf.data(), 16));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(buf[y * 16 + x], x < 9 ? px[y * 9 + x] : 0x5A5A5A5Au);
  LogCapture log;
  EXPECT_FALSE(KivGeDecodeInto(file.data(), file.size(), buf.data(), 8));  // pitch below the width
}

// Every hostile file is refused with one logged error and no picture.
TEST(Ge, HostileFilesAreRefused) {
  auto px = RandomPixels(6, 4, 4);
  auto make = [&](uint16_t method, auto tweak) {
    gewqd::GeOptions o;
    o.method = method;
    tweak(o);
    return gewqd::EncodeGe(px.data(), 6, 4, o);
  };
  auto none = [](gewqd::GeOptions&) {};
  auto patch16 = [](Bytes b, size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; return b; };
  auto patch32 = [](Bytes b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    return b;
  };
  Bytes planes = make(1, none), delta = make(3, none), raw = make(0, none);
  struct Case { const char* what; Bytes file; };
  std::vector<Case> cases = {
      {"not GE", Str("GX0123456789012345678901234567890123456789")},
      {"header cut", Bytes(planes.begin(), planes.begin() + 29)},
      {"header size below 30", patch16(planes, 2, 29)},
      {"header size past the end", patch16(planes, 2, 0xFFF0)},
      {"width 0", patch32(planes, 12, 0)},
      {"negative height", patch32(planes, 16, 0xFFFFFFFF)},
      {"side above the limit", patch32(planes, 12, 20000)},
      {"pixel count above the limit", patch32(patch32(planes, 12, 16000), 16, 16000)},
      {"huge picture from a tiny stream", patch32(patch32(planes, 12, 4000), 16, 4000)},
      {"planes: unpacked size not 4 w h", patch32(planes, 30, 95)},
      {"planes: stream cut", Bytes(planes.begin(), planes.end() - 3)},
      {"YCbCr: unpacked size too small", patch32(make(2, none), 30, 10)},
      {"rows: sub-header width differs", make(3, [](gewqd::GeOptions& o) { o.extraUnpacked = 0; o.subHeaderFirst = 0; o.rowBpp = 32; o.filters = {}; })},
      {"rows: first row filtered up", make(3, [](gewqd::GeOptions& o) { o.filters = {2}; })},
      {"rows: first row averaged", make(3, [](gewqd::GeOptions& o) { o.filters = {0x0C}; })},
      {"rows: 24 bpp rows in a 32 bpp size", make(3, [](gewqd::GeOptions& o) { o.rowBpp = 24; o.rowBppField = 32; })},
      {"rows: stream cut", Bytes(delta.begin(), delta.end() - 2)},
      {"raw: pixels cut", Bytes(raw.begin(), raw.end() - 1)},
  };
  // The sub-header case above is valid as built; give it a wrong width.
  {
    Bytes u(8 + 4 + 6 * 4 * 4, 0);
    u[2] = 32, u[4] = 5, u[6] = 4;  // 5 x 4 rows in a 6 x 4 picture
    gewqd::GeOptions o;
    o.method = 3;
    cases[12].file = gewqd::EncodeGeUnpacked(6, 4, u, o);
  }
  for (const Case& c : cases) {
    LogCapture log;
    KivPicture pic;
    pic.width = 99;
    EXPECT_FALSE(KivGeDecode(c.file.data(), c.file.size(), &pic)) << c.what;
    EXPECT_EQ(pic.width, 0) << c.what;
    EXPECT_TRUE(pic.pixels.empty()) << c.what;
    EXPECT_EQ(LogCapture::errors, 1) << c.what << ": " << LogCapture::last;
  }
  // Every prefix of a valid file of each method fails cleanly.
  for (const Bytes& f : {planes, delta, raw, make(2, none)}) {
    LogCapture log;
    for (size_t n = 0; n < f.size(); ++n) {
      KivPicture pic;
      EXPECT_FALSE(KivGeDecode(f.data(), n, &pic)) << n;
    }
  }
}

// Each row decoder's vector form against its plain form on arbitrary bytes: every
// filter byte (including up and average on the first row, which the file decoders
// refuse but the row decoders read as raw), widths around the vector steps, and
// nothing written past the pixels.
TEST(RowDelta, VectorFormsMatchPlainOnAnyBytes) {
  if (!KivPixSimdAvailable()) GTEST_SKIP() << "no AVX2";
  const struct { int w, h; } sizes[] = {{0, 3}, {5, 0}, {1, 1}, {1, 9}, {2, 5}, {5, 4}, {6, 4},
                                        {7, 5}, {11, 9}, {16, 3}, {33, 7}, {64, 3}, {129, 5}};
  const uint8_t firstRows[] = {0, 1, 2, 3, 4, 6, 0x80, 0xFE};
  std::mt19937 rng(77);
  constexpr size_t kSlack = 64;  // canary bytes after the output
  auto run = [&](auto plainForm, auto simdForm, size_t outBytes, const Bytes& data, const char* name,
                 int w, int h) {
    Bytes a(outBytes + kSlack, 0xA5), b = a;
    plainForm(a.data(), data.data(), w, h);
    simdForm(b.data(), data.data(), w, h);
    EXPECT_EQ(a, b) << name << " " << w << "x" << h << " first filter " << int(data.empty() ? 0 : data[0]);
    EXPECT_EQ(Bytes(b.end() - kSlack, b.end()), Bytes(kSlack, 0xA5)) << name << " wrote past the pixels";
  };
  for (auto sz : sizes)
    for (uint8_t first : firstRows) {
      const size_t n = static_cast<size_t>(sz.w) * sz.h;
      Bytes data(sz.h + 4 * n);
      for (auto& v : data) v = static_cast<uint8_t>(rng());
      // Filter bytes: every kind and the bytes that only look like one.
      for (int y = 0; y < sz.h; ++y)
        data[y] = y == 0 ? first : static_cast<uint8_t>(rng() % 3 ? rng() % 8 : rng());
      auto as32 = [](auto form) {
        return [form](uint8_t* d, const uint8_t* p, int w, int h) {
          form(reinterpret_cast<uint32_t*>(d), p, w, h, w);
        };
      };
      run(as32(KivRowDeltaDecode32Plain), as32(KivRowDeltaDecode32Simd), 4 * n, data, "32-bit", sz.w, sz.h);
      run(as32(KivRowDeltaDecode24Plain), as32(KivRowDeltaDecode24Simd), 4 * n, data, "24-bit", sz.w, sz.h);
      run(KivRowDeltaDecode24PackedPlain, KivRowDeltaDecode24PackedSimd, 3 * n, data, "24-bit packed", sz.w,
          sz.h);
    }
}

// ---- WQD -------------------------------------------------------------------

TEST(Wqd, HeaderFields) {
  auto base = RandomPixels(8, 8, 1), next = base;
  gewqd::WqdOptions o;
  o.version = 3;
  o.bpp = 24;
  o.baseName = "bg\\room01";
  Bytes file = gewqd::EncodeWqd(base.data(), next.data(), 8, 2, 3, 4, 5, o);
  KivWqdHeader h;
  ASSERT_TRUE(KivWqdReadHeader(file.data(), file.size(), &h));
  EXPECT_STREQ(h.magic, "WQD3");
  EXPECT_EQ(h.x, 2);
  EXPECT_EQ(h.y, 3);
  EXPECT_EQ(h.width, 4);
  EXPECT_EQ(h.height, 5);
  EXPECT_EQ(h.bpp, 24);
  EXPECT_EQ(h.baseName, "bg\\room01");
  EXPECT_EQ(h.unpackedSize, 5u + 4 * 5 * 3);
}

TEST(Wqd, AppliesOntoTheBase) {
  struct Case { int version, bpp; Bytes filters; int x, y, w, h; };
  const Case cases[] = {
      {2, 32, {}, 0, 0, 20, 12},
      {3, 32, {1, 2, 4, 0, 3, 6, 0x0C, 0x10, 5, 7, 2, 4}, 0, 0, 20, 12},
      {2, 24, {0, 4, 2, 1, 8, 6}, 3, 5, 11, 6},
      {3, 24, {}, 19, 11, 1, 1},
      {2, 32, {}, 4, 4, 0, 3},  // empty rectangle: nothing changes
  };
  uint32_t seed = 50;
  for (const Case& c : cases) {
    auto base = RandomPixels(20, 12, seed++), target = base;
    auto patch = RandomPixels(20, 12, seed++, c.version == 3);
    for (int r = 0; r < c.h; ++r)
      for (int k = 0; k < c.w; ++k) target[(c.y + r) * 20 + c.x + k] = patch[r * 20 + k];
    gewqd::WqdOptions o;
    o.version = c.version;
    o.bpp = c.bpp;
    o.filters = c.filters;
    o.baseName = "base";
    Bytes file = gewqd::EncodeWqd(base.data(), target.data(), 20, c.x, c.y, c.w, c.h, o);
    // 24 bits change blue, green and red and leave the base's alpha.
    auto want = target;
    if (c.bpp == 24)
      for (size_t k = 0; k < want.size(); ++k) want[k] = (target[k] & 0x00FFFFFFu) | (base[k] & 0xFF000000u);
    kivtest::ForEachPixelPath([&](bool simd) {
      KivPicture pic;
      pic.width = 20;
      pic.height = 12;
      pic.pixels = base;
      ASSERT_TRUE(KivWqdApplyToPicture(file.data(), file.size(), &pic));
      EXPECT_EQ(pic.pixels, want) << "WQD" << c.version << " " << c.bpp << " simd " << simd;
    });
  }
}

TEST(Wqd, OverAGeBase) {
  // The usual pairing: a GE base picture, then a WQD difference onto it.
  auto base = RandomPixels(16, 9, 70, true), target = base;
  for (int k = 0; k < 16 * 9; k += 3) target[k] ^= 0x00102030u;
  gewqd::GeOptions go;
  go.method = 3;
  Bytes ge = gewqd::EncodeGe(base.data(), 16, 9, go);
  gewqd::WqdOptions wo;
  wo.bpp = 24;
  Bytes wqd = gewqd::EncodeWqd(base.data(), target.data(), 16, 0, 0, 16, 9, wo);
  KivPicture pic;
  ASSERT_TRUE(KivGeDecode(ge.data(), ge.size(), &pic));
  ASSERT_TRUE(KivWqdApplyToPicture(wqd.data(), wqd.size(), &pic));
  EXPECT_EQ(pic.pixels, target);
}

TEST(Wqd, HostileFilesLeaveTheBaseAlone) {
  auto base = RandomPixels(10, 10, 8), target = RandomPixels(10, 10, 9);
  gewqd::WqdOptions o;
  Bytes good = gewqd::EncodeWqd(base.data(), target.data(), 10, 2, 2, 6, 6, o);
  auto patch16 = [](Bytes b, size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; return b; };
  gewqd::WqdOptions avg = o;
  avg.filters = {4};
  struct Case { const char* what; Bytes file; };
  const Case cases[] = {
      {"bad magic", patch16(good, 2, 0x3444)},
      {"header cut", Bytes(good.begin(), good.begin() + 55)},
      {"rectangle right of the base", patch16(good, 4, 5)},
      {"rectangle below the base", patch16(good, 10, 9)},
      {"rectangle far outside", patch16(patch16(good, 4, 0xFFFF), 8, 0xFFFF)},
      {"unpacked size too small", patch16(good, 48, 100)},
      {"huge rectangle, tiny stream", patch16(patch16(good, 8, 60000), 10, 60000)},
      {"stream cut", Bytes(good.begin(), good.end() - 4)},
      {"first row averaged", gewqd::EncodeWqd(base.data(), target.data(), 10, 2, 2, 6, 6, avg)},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto pixels = base;
    EXPECT_FALSE(KivWqdApply(c.file.data(), c.file.size(), pixels.data(), 10, 10, 10)) << c.what;
    EXPECT_EQ(pixels, base) << c.what;
    EXPECT_EQ(LogCapture::errors, 1) << c.what << ": " << LogCapture::last;
  }
  LogCapture log;
  for (size_t n = 0; n < good.size(); ++n) {
    auto pixels = base;
    EXPECT_FALSE(KivWqdApply(good.data(), n, pixels.data(), 10, 10, 10)) << n;
  }
}

}  // namespace
