// The compositor with arbitrary parameters: the fast and the reference routines
// must write the same pixels, and nothing outside the destination picture.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/blend/blend.h"
#include "platform/bytes.h"
#include "support/fuzz.h"

namespace {

// Pixels placed before and after the destination picture, to show writes that run off either end.
constexpr int kGuard = 16;
constexpr uint32_t kPattern = 0x5EC0DE5Au;

struct Input {
  int dw, dh, dpitch, sw, sh, spitch;
  bool same;
  int32_t dx, dy;
  AdvBlitParams p;
};

// The order and widths of these reads are the input format. Seed writes the same sequence, so the
// two must change together.
Input Parse(plat::ByteReader& r) {
  Input in{};
  // Sizes come out as 1 to 40, never 0, and a pitch is up to two pixels wider than its picture:
  // bytes 20, 16, 1 give 21 x 17 with pitch 22.
  in.dw = 1 + r.u8() % 40;
  in.dh = 1 + r.u8() % 40;
  in.dpitch = in.dw + r.u8() % 3;
  in.sw = 1 + r.u8() % 40;
  in.sh = 1 + r.u8() % 40;
  in.spitch = in.sw + r.u8() % 3;
  // True for one byte value in eight (0, 8, 16...): the source is then the destination itself,
  // which tests overlapping copies.
  in.same = (r.u8() & 7) == 0;
  in.dx = r.s32();
  in.dy = r.s32();
  AdvBlitParams& p = in.p;
  p.srcX = r.s32();
  p.srcY = r.s32();
  p.width = r.s32();
  p.height = r.s32();
  p.angle = r.f32();
  p.scaleX = r.f32();
  p.scaleY = r.f32();
  p.centerX = r.f32();
  p.centerY = r.f32();
  p.tint = r.u32();
  p.opacity = r.u8();
  // Bytes from 128 up become negative modes, so 255 gives -1.
  p.mode = static_cast<int8_t>(r.u8());
  const uint8_t flags = r.u8();
  p.useSrcAlpha = flags & 1;
  p.bilinear = (flags >> 1) & 1;
  p.flipX = (flags >> 2) & 1;
  p.flipY = (flags >> 3) & 1;
  p.grey = (flags >> 4) & 1;
  p.fill = (flags >> 5) & 1;
  p.hue = r.s32();
  p.saturation = r.s32();
  p.value = r.s32();
  return in;
}

// Mixes the pixel index with input bytes, so neighbouring pixels differ even for uniform data. The
// multiplication by 0x01010101 repeats a byte in all four channels: 0x2A becomes 0x2A2A2A2A. Empty
// input counts as zero bytes.
void Fill(std::vector<uint32_t>& v, const uint8_t* data, size_t size, uint32_t salt) {
  for (size_t i = 0; i < v.size(); ++i) {
    const uint8_t b = size ? data[(i * 7) % size] : 0;
    v[i] = (static_cast<uint32_t>(i) * 2654435761u) ^ salt ^ (static_cast<uint32_t>(b) * 0x01010101u);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ByteReader r(data, size);
  const Input in = Parse(r);
  if (!r.ok()) return 0;  // too short for the parameters: nothing worth drawing
  std::vector<uint32_t> dmem(static_cast<size_t>(kGuard * 2 + in.dh * in.dpitch));
  std::vector<uint32_t> smem(static_cast<size_t>(in.sh * in.spitch));
  Fill(dmem, data, size, 0x12345678u);
  Fill(smem, data, size, 0x9ABCDEF0u);
  for (int i = 0; i < kGuard; ++i) dmem[static_cast<size_t>(i)] = dmem[dmem.size() - 1 - static_cast<size_t>(i)] = kPattern;
  // Both routines start from identical copies, so any difference afterwards comes from the
  // drawing.
  std::vector<uint32_t> out[2] = {dmem, dmem};
  for (int ref = 0; ref < 2; ++ref) {
    const AdvBlitSurface d{out[ref].data() + kGuard, in.dw, in.dh, in.dpitch};
    const AdvBlitSurface s = in.same ? d : AdvBlitSurface{smem.data(), in.sw, in.sh, in.spitch};
    AdvBlendUseReference(ref == 1);
    AdvBlendBlit(d, s, in.dx, in.dy, in.p);
  }
  // The switch outlives the call, so it is put back to the fast routine.
  AdvBlendUseReference(false);
  // Compares whole buffers, guards and row padding included. The loop below therefore needs to
  // look at only one of them.
  if (out[0] != out[1]) std::abort();
  for (size_t i = 0; i < dmem.size(); ++i) {
    const int64_t off = static_cast<int64_t>(i) - kGuard;
    // With width 21 and pitch 22, offset 20 is the last pixel of the first row, 21 is padding that
    // must stay unchanged, and 22 starts the second row.
    const bool inside = off >= 0 && off < static_cast<int64_t>(in.dh) * in.dpitch && off % in.dpitch < in.dw;
    if (!inside && out[1][i] != dmem[i]) std::abort();
  }
  return 0;
}

namespace {

std::vector<uint8_t> Seed(int mode, float angle, float scale, uint8_t flags, int32_t dx, uint32_t tint, int32_t hue) {
  plat::ByteWriter w;
  w.u8(20); w.u8(16); w.u8(1); w.u8(12); w.u8(9); w.u8(0); w.u8(1);
  w.s32(dx); w.s32(2);
  w.s32(1); w.s32(0); w.s32(0); w.s32(0);
  w.f32(angle); w.f32(scale); w.f32(scale); w.f32(6.0f); w.f32(6.0f);
  w.u32(tint); w.u8(200); w.u8(static_cast<uint8_t>(mode)); w.u8(flags);
  w.s32(hue); w.s32(255); w.s32(255);
  // Parse does not read these bytes, but Fill draws on the whole input, so they vary the pictures.
  for (int i = 0; i < 64; ++i) w.u8(static_cast<uint8_t>(i * 37));
  return w.take();
}

}  // namespace

KIV_FUZZ_SEEDS() {
  return {Seed(1, 0.0f, 1.0f, 1, 3, 0xFFFFFF, 0), Seed(9, 0.5f, 1.5f, 3, -4, 0x80C0FF, 0),
          Seed(12, 2.0f, 0.7f, 0x06, 5, 0xFFFFFF, 30), Seed(0, 0.0f, 1.0f, 0, 0, 0xFFFFFF, 0),
          Seed(8, -1.0f, 0.0f, 0x11, 1, 0x102030, 0), Seed(10, 0.0f, 1.0f, 0x20, -2, 0xFFFFFF, 90)};
}
