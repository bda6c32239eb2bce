// The reference compositor: every step of every routine written out plainly, one
// pixel at a time, with the mode and variant as runtime arguments. It is the
// definition that the fast routines must match bit for bit, and the test oracle.
#include <cstring>

#include "ostrel/blend/blend.h"
#include "ostrel/blend/blend_internal.h"

using advblend::BoxClip;
using advblend::StraightRect;

namespace {

struct ColourArgs {
  // MakeArgs holds these in 0..255. AdvMul255 keeps just the low byte of its result, so a larger
  // factor would wrap instead of saturating.
  int32_t tR, tG, tB, opacity;
  bool tinted, srcAlpha, grey, fill;
  int32_t hue, saturation, value;
};

// Coverage, colour steps and write-back of one pixel: `sp` is the source pixel,
// `dp` the destination pixel, updated in place unless the coverage is 0.
void ProcessPixel(int32_t mode, const ColourArgs& c, uint32_t sp, uint32_t* dp) {
  const int32_t A = static_cast<int32_t>(sp >> 24);
  // Source alpha 128 at opacity 128 gives coverage 64. Coverage 0 returns before the mode is
  // looked at, so even copy leaves the destination pixel as it was.
  const int32_t a = c.srcAlpha ? AdvMul255(A, c.opacity) : c.opacity;
  if (a == 0) return;
  int32_t s[3];  // R, G, B
  const int32_t R = static_cast<int32_t>((sp >> 16) & 255);
  const int32_t G = static_cast<int32_t>((sp >> 8) & 255);
  const int32_t B = static_cast<int32_t>(sp & 255);
  if (c.fill) {
    // Fill wins over grey and skips the HSV step. The source still matters through its alpha,
    // which has already shaped the coverage.
    s[0] = c.tR; s[1] = c.tG; s[2] = c.tB;
  } else if (c.grey) {
    // The tint applies here even in untinted variants. Their channels are 255, and AdvMul255(x,
    // 255) is exactly x, so the luma passes through.
    const int32_t L = advblend::Luma(R, G, B);
    s[0] = AdvMul255(L, c.tR); s[1] = AdvMul255(L, c.tG); s[2] = AdvMul255(L, c.tB);
  } else {
    s[0] = R; s[1] = G; s[2] = B;
    // The test is more than a shortcut: HSV in truncating integers loses detail even with neutral
    // settings, turning (255, 1, 0) into (255, 0, 0). A hue of 0 or less does not start the step
    // by itself.
    if (c.hue > 0 || c.saturation != 255 || c.value != 255) {
      AdvBlendHsv(s[0], s[1], s[2], c.hue, c.saturation, c.value);
    }
    // The tint comes after HSV, so a hue shift turns the picture's colours and not the tint.
    if (c.tinted) {
      s[0] = AdvMul255(s[0], c.tR); s[1] = AdvMul255(s[1], c.tG); s[2] = AdvMul255(s[2], c.tB);
    }
  }

  const uint32_t dv = *dp;
  const int32_t d[3] = {static_cast<int32_t>((dv >> 16) & 255), static_cast<int32_t>((dv >> 8) & 255),
                        static_cast<int32_t>(dv & 255)};
  const int32_t dA = static_cast<int32_t>(dv >> 24);
  int32_t out[3];
  int32_t outA;
  if (mode == kAdvBlendCopy) {
    out[0] = s[0]; out[1] = s[1]; out[2] = s[2];
    // Copy stores the coverage as alpha, not the source's own alpha.
    outA = a;
  } else if (mode == kAdvBlendAdd) {
    // The colour is added whole; coverage affects just the alpha. With d = 200 and s = 100 the
    // channel becomes 255 for any non-zero coverage. Subtract works the same way downwards.
    for (int i = 0; i < 3; ++i) out[i] = d[i] + s[i] > 255 ? 255 : d[i] + s[i];
    outA = dA + a > 255 ? 255 : dA + a;
  } else if (mode == kAdvBlendSubtract) {
    for (int i = 0; i < 3; ++i) out[i] = d[i] - s[i] < 0 ? 0 : d[i] - s[i];
    outA = dA - a < 0 ? 0 : dA - a;
  } else {
    int32_t r[3];
    if (mode == kAdvBlendDarkerColour || mode == kAdvBlendLighterColour) {
      const int32_t Ls = advblend::Luma(s[0], s[1], s[2]);
      const int32_t Ld = advblend::Luma(d[0], d[1], d[2]);
      // One decision for the whole pixel, so channels of the two colours do not mix. Equal luma
      // keeps the destination colour.
      const bool takeSource = mode == kAdvBlendDarkerColour ? Ls < Ld : Ls > Ld;
      for (int i = 0; i < 3; ++i) r[i] = takeSource ? s[i] : d[i];
    } else {
      for (int i = 0; i < 3; ++i) {
        const int32_t x = s[i], y = d[i];
        switch (mode) {
          case kAdvBlendAlpha: r[i] = x; break;
          case kAdvBlendMultiply: r[i] = AdvMul255(x, y); break;
          case kAdvBlendScreen: r[i] = 255 - AdvMul255(255 - x, 255 - y); break;
          case kAdvBlendLighten: r[i] = x > y ? x : y; break;
          case kAdvBlendDarken: r[i] = x < y ? x : y; break;
          case kAdvBlendColourDodge: r[i] = advblend::DodgeChannel(x, y); break;
          case kAdvBlendOverlay: r[i] = AdvBlendOverlayChannel(x, y); break;
          case kAdvBlendColourBurn: r[i] = advblend::BurnChannel(x, y); break;
          // Mode 11 alone arrives here, since the entry points reject modes above 13 and the
          // others are handled by name.
          default: r[i] = AdvClampByte(x + y - 255); break;  // linear burn
        }
      }
    }
    // The blend result is added unscaled and just the destination is weighted, so the sum can pass
    // 255: r = 200, d = 200, a = 128 gives 200 + 100, clamped to 255.
    for (int i = 0; i < 3; ++i) out[i] = AdvClampByte(r[i] + AdvMul255(d[i], 255 - a));
    outA = AdvClampByte(a + AdvMul255(dA, 255 - a));
  }
  *dp = (static_cast<uint32_t>(outA) << 24) | (static_cast<uint32_t>(out[0]) << 16) |
        (static_cast<uint32_t>(out[1]) << 8) | static_cast<uint32_t>(out[2]);
}

// This and VariantSrcAlpha undo the numbering made in AdvBlitMakePlan; a change to one needs the
// same change in the other.
bool VariantTinted(int32_t k) { return k == 0 || k == 1 || (k >= 4 && k <= 7); }
bool VariantSrcAlpha(int32_t k) {
  return k == 0 || k == 2 || k == 4 || k == 5 || k == 8 || k == 9;
}

// The byte arguments (tint channels, opacity) are taken modulo 256.
ColourArgs MakeArgs(int32_t k, int32_t tR, int32_t tG, int32_t tB, int32_t opacity, uint8_t grey,
                    uint8_t fill, int32_t hue, int32_t saturation, int32_t value) {
  // An opacity of 256 becomes 0 here and so draws nothing; 300 becomes 44.
  return ColourArgs{tR & 255, tG & 255, tB & 255, opacity & 255, VariantTinted(k), VariantSrcAlpha(k),
                    grey != 0, fill != 0, hue, saturation, value};
}

}  // namespace

void AdvBlendReferenceStraight(int32_t mode, int32_t k, const AdvBlitSurface& dst,
                               const AdvBlitSurface& src, int32_t dx, int32_t dy, int32_t sx,
                               int32_t sy, int32_t w, int32_t h, int32_t tR, int32_t tG, int32_t tB,
                               int32_t opacity, uint8_t grey, uint8_t fill, int32_t hue,
                               int32_t saturation, int32_t value) {
  // The unsigned cast turns a negative mode into a huge number, so one comparison covers both
  // ends.
  if (static_cast<uint32_t>(mode) > 13u || k < 0 || k > 3) return;
  if (!AdvBlitSurfaceUsable(dst) || !AdvBlitSurfaceUsable(src)) return;
  StraightRect r{dx, dy, sx, sy, w, h};
  if (!advblend::ClipStraight(dst, src, r)) return;
  // Not merely faster: the pixel loop below would store alpha 255 in this case, whereas the row
  // copy keeps the source alpha.
  if (mode == kAdvBlendCopy && k == 3 && (opacity & 255) == 255 && !grey && !fill && hue == 0 &&
      saturation == 255 && value == 255) {
    // Fast copy: whole source rows, alpha included, moved safely for overlap in the row.
    for (int64_t j = 0; j < r.h; ++j) {
      std::memmove(advblend::Row(dst, r.dy + j) + r.dx, advblend::Row(src, r.sy + j) + r.sx,
                   static_cast<size_t>(r.w) * 4);
    }
    return;
  }
  const ColourArgs c = MakeArgs(k, tR, tG, tB, opacity, grey, fill, hue, saturation, value);
  for (int64_t j = 0; j < r.h; ++j) {
    for (int64_t i = 0; i < r.w; ++i) {
      const uint32_t sp = advblend::Row(src, r.sy + j)[r.sx + i];
      ProcessPixel(mode, c, sp, advblend::Row(dst, r.dy + j) + r.dx + i);
    }
  }
}

void AdvBlendReferenceTransformed(int32_t mode, int32_t k, const AdvBlitSurface& dst,
                                  const AdvBlitSurface& src, int32_t x0, int32_t y0, int32_t uStart,
                                  int32_t vStart, int32_t dudx, int32_t dvdx, int32_t dudy,
                                  int32_t dvdy, int32_t boxW, int32_t boxH, int32_t tR, int32_t tG,
                                  int32_t tB, int32_t opacity, uint8_t grey, uint8_t fill,
                                  int32_t hue, int32_t saturation, int32_t value) {
  if (static_cast<uint32_t>(mode) > 13u || k < 4 || k > 11) return;
  if (!AdvBlitSurfaceUsable(dst) || !AdvBlitSurfaceUsable(src)) return;
  BoxClip bc;
  if (!advblend::ClipBox(dst, x0, y0, boxW, boxH, bc)) return;
  // Within the transformed variants the lowest bit of k means nearest sampling.
  const bool bilinear = k == 4 || k == 6 || k == 8 || k == 10;
  const ColourArgs c = MakeArgs(k, tR, tG, tB, opacity, grey, fill, hue, saturation, value);
  for (int32_t y = bc.ys; y < bc.ye; ++y) {
    for (int32_t x = bc.xs; x < bc.xe; ++x) {
      // Wrapping 32-bit arithmetic, recomputed from the start for every pixel.
      const uint32_t ox = static_cast<uint32_t>(x) - static_cast<uint32_t>(x0);
      // Offsets count from the unclipped corner x0, y0, so clipping limits which pixels are
      // visited without shifting the picture.
      const uint32_t oy = static_cast<uint32_t>(y) - static_cast<uint32_t>(y0);
      const int32_t u = static_cast<int32_t>(static_cast<uint32_t>(uStart) + ox * static_cast<uint32_t>(dudx) +
                                             oy * static_cast<uint32_t>(dudy));
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(vStart) + ox * static_cast<uint32_t>(dvdx) +
                                             oy * static_cast<uint32_t>(dvdy));
      // The shift rounds down, so u = -1 gives column -1. A division by 65536 would give 0 and
      // draw a pixel that lies outside.
      const int32_t ui = u >> 16, vi = v >> 16;
      uint32_t sp;
      if (!bilinear) {
        if (ui < 0 || ui >= src.width || vi < 0 || vi >= src.height) continue;
        sp = advblend::Row(src, vi)[ui];
      } else if (ui >= 0 && ui < src.width - 2 && vi >= 0 && vi < src.height - 2) {
        // The limit of width - 2 is one tighter than the reads need. It also decides pixels,
        // because this sampler truncates the fraction and the edge sampler rounds it.
        sp = AdvBlitSampleBilinear(src, u, v);
      } else if (ui >= -1 && ui < src.width && vi >= -1 && vi < src.height) {
        // Cells from -1 to width - 1 are still drawn, with mirrored neighbours. Anything further
        // out leaves the destination untouched.
        sp = AdvBlitSampleBilinearEdge(src, u, v);
      } else {
        continue;
      }
      ProcessPixel(mode, c, sp, advblend::Row(dst, y) + x);
    }
  }
}
