// An outside oracle: where the system's pixman library (loaded at run time, skipped
// when absent) computes the same formula as a blend mode, both must agree within its
// rounding. pixman divides by 255 exactly where AdvMul255 is one lower on 24 byte
// pairs, so each product may differ by one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bench/blend_pixman.h"
#include "ostrel/blend/blend.h"

namespace {

// One composite of two a8r8g8b8 pictures of the same size.
void RunPixman(int op, std::vector<uint32_t>& src, std::vector<uint32_t>& dst, int w, int h) {
  const BlendPixman& px = BlendPixman::Get();
  void* s = px.create(BlendPixman::kA8R8G8B8, w, h, src.data(), w * 4);
  void* d = px.create(BlendPixman::kA8R8G8B8, w, h, dst.data(), w * 4);
  px.composite(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
  px.unref(s);
  px.unref(d);
}

int MaxChannelDiff(uint32_t a, uint32_t b) {
  int m = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const int d = std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255));
    m = d > m ? d : m;
  }
  return m;
}

TEST(BlendPixmanOracle, ModesWithTheSameFormula) {
  if (!BlendPixman::Get().create) GTEST_SKIP() << "libpixman-1.so.0 not available";
  constexpr int kW = 256, kH = 64;
  struct Case {
    int mode, op;
    bool opaqueSource, opaqueDest;
    int tolerance;
  } const cases[] = {
      {0, BlendPixman::kSrc, false, false, 0},       // copy at full opacity
      {1, BlendPixman::kOver, false, false, 1},      // alpha
      {2, BlendPixman::kAdd, false, false, 0},       // add
      {4, BlendPixman::kMultiply, false, true, 2},   // multiply over an opaque destination
      {5, BlendPixman::kScreen, true, true, 1},
      {6, BlendPixman::kLighten, true, true, 0},
      {7, BlendPixman::kDarken, true, true, 0},
      {9, BlendPixman::kOverlay, true, true, 1},
  };
  uint64_t seed = 99;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 32);
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> src(kW * kH), dst(kW * kH);
    for (auto& p : src) p = next() | (c.opaqueSource ? 0xFF000000u : 0u);
    for (auto& p : dst) p = next() | (c.opaqueDest ? 0xFF000000u : 0u);
    std::vector<uint32_t> ours = dst, theirs = dst;
    AdvBlitParams p;
    p.mode = c.mode;
    p.useSrcAlpha = c.mode != 0;  // copy: the fast copy of the opaque variant
    AdvBlendBlit({ours.data(), kW, kH, kW}, {src.data(), kW, kH, kW}, 0, 0, p);
    RunPixman(c.op, src, theirs, kW, kH);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Source pixels of alpha 0 are skipped here, while pixman adds their colour.
      if (c.mode != 0 && (src[i] >> 24) == 0) continue;
      const int diff = MaxChannelDiff(ours[i], theirs[i]);
      worst = diff > worst ? diff : worst;
    }
    EXPECT_LE(worst, c.tolerance) << "mode " << c.mode;
  }
}

}  // namespace
