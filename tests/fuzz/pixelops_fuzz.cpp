// The sprite pixel operations and filters with arbitrary parameters (sizes,
// positions far outside, negative sizes, the same sprite twice, a sprite with
// a cell larger than its texture): never an access outside the pixels.
//
// Input: three sprite sizes (a byte each side), then operations of one opcode
// byte and up to ten parameters of 32 bits each.
#include <cstring>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_filter.h"
#include "kiv_pixels.h"
#include "kiv_sprite.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {

void Quiet(plat::LogLevel, const char*) {}

using Reader = KivFuzzReader;

}  // namespace

// Builds three small sprites and runs up to 24 operations on them. Nothing here checks a result,
// so a stray access shows only as a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  Reader r{data, size};
  KivRenderList* list = KivRenderInit();
  KivSprite* s[3];
  for (KivSprite*& sp : s) {
    // Each side is 1 to 24, so no sprite is empty and every offset below can be compared with 24.
    const int w = 1 + r.byte() % 24, h = 1 + r.byte() % 24;
    sp = KivSpriteCreate(list, w, h, 0);
    uint32_t* px = KivSpriteLock(sp, nullptr, nullptr);
    // The product wraps as unsigned and the shift leaves 23 bits, so the top byte stays 0x80 while
    // the rest varies: pixel 0 is 0x80000000, pixel 1 is 0x804F1BBC.
    for (int i = 0; i < w * h; ++i) px[i] = 0x80000000u + static_cast<uint32_t>(i * 2654435761u >> 9);
    KivSpriteUnlock(sp);
  }
  // No side exceeds 24, so an offset of 40 lies outside on both axes.
  KivSpriteSetOffsetRect(s[2], 40, 40);  // a cell beyond its texture
  int ops = 0;
  while (r.n > 0 && ops++ < 24) {
    const uint8_t op = r.byte();
    // One byte picks both sprites and the operation. For example, 100 gives a = s[1], b = s[0] and
    // case 11; 0 gives s[0] twice. Values from 216 up wrap round to cases 0 to 4.
    KivSprite* a = s[op % 3];
    KivSprite* b = s[(op / 3) % 3];
    int32_t v[10];
    // All ten words are read whatever the operation uses; the cases that take floats read those
    // after them.
    for (int32_t& x : v) x = r.i32();
    // Four values fill the 2 by 2 record; they stay alive through the switch below.
    const uint32_t mask[4] = {0xFF, 0x80, 0, 0x7F};
    const KivImageRecord rec{2, 2, mask};
    const KivRect rect{v[0], v[1], v[2], v[3]};
    switch ((op / 9) % 24) {
      case 0: KivSpriteMaskAlpha(a, v[0], v[1], v[2], v[3], &rec, v[4], v[5]); break;
      case 1: KivSpriteMaskAlpha2(a, v[0], v[1], v[2], v[3], &rec, v[4], v[5]); break;
      case 2: KivSpriteMaskAlphaEx(a, v[0], v[1], v[2], v[3], b, v[4], v[5], v[6]); break;
      // The mask turns any size into 0 to 4095, negative ones too: -2 becomes 4094. Positions stay
      // raw.
      case 3: KivSpriteApplyAlphaMask(a, v[0], v[1], v[2] & 0xFFF, v[3] & 0xFFF, b, v[4], v[5], v[6], v[7]); break;
      case 4:
        KivSpriteDisplacementMap(a, v[0], v[1], v[2] & 0xFFF, v[3] & 0xFFF, b, v[4], v[5], v[6], v[7], s[2], v[8], v[9],
                                 v[4], v[5]);
        break;
      case 5: KivSpriteStretchBlt(a, v[0], v[1], v[2], v[3], b, v[4], v[5], v[6], v[7]); break;
      case 6: KivSpriteBoxFill(a, v[0], v[1], v[2], v[3], 0xFF00FF00u); break;
      case 7: KivSpriteCircleFill(a, v[0], v[1], v[2] & 0x3FFF, 0xFFFF0000u); break;
      case 8:
        KivSpriteWaveformWarp(a, b, r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), v[0] & 3);
        break;
      case 9: KivMixSpriteToSprite(a, v[0], v[1], v[2], v[3], b, v[4], v[5]); break;
      case 10: KivMixSpriteToSpriteEx(a, v[0], v[1], v[2], v[3], b, v[4], v[5]); break;
      case 11: KivSpriteDeleteNoAlpha255(a, v[0], v[1], v[2], v[3]); break;
      case 12: KivCopySpriteToSpriteChannel(a, v[0], v[1], v[2] & 7, b, v[4], v[5], v[6], v[7], v[8] & 7); break;
      case 13: KivCopySpriteToSpriteRGB(a, v[0], v[1], b, v[4], v[5], v[6], v[7]); break;
      case 14: {
        // The sides passed below are 1 to 8, so 64 words cover even the largest, 8 by 8.
        std::vector<uint32_t> buf(64, 0x12345678u);
        KivSpriteSetBuffer(a, buf.data(), 1 + (v[0] & 7), 1 + (v[1] & 7));
        break;
      }
      case 15: StretchImage(a, b, v[0] & 3); break;
      case 16: KivBoxBlurFilter(a, b, v[0] & 0xFFFF, v[1], v[2] & 3); break;
      case 17: KivGaussianBlurFilter(a, b, v[0]); break;
      case 18: KivAlphaCopyFilter(a, b, v[0]); break;
      case 19: KivMotionBlurFilter(a, b, v[0] & 15, static_cast<double>(v[1]) / 1000.0, v[2] & 7); break;
      case 20: KivSetPixel(a, v[0], v[1], KivGetPixel(b, v[2], v[3])); break;
      case 21: KivChannelCopyEx(a, &rect, v[4] & 7, b, v[5], v[6], v[7] & 7, v[8] & 3); break;
      case 22: KivSpriteSwirlBlur(a, b, &rect, r.f32(), r.f32()); break;
      default: KivSpriteWallSpringEffect(a, b, v[0], v[1], r.f32(), 0.0f); break;
    }
  }
  // The sprites go first, because releasing them still needs the list they were created on.
  for (KivSprite* sp : s) KivSpriteRelease(list, sp);
  KivRenderUninit(list);
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  // A step of 5 is shorter than the 9 codes each case owns, so the 44 seeds reach all 24 cases.
  for (int op = 0; op < 24 * 9; op += 5) {
    // These six bytes make sprites of 9 by 7, 6 by 8 and 4 by 4.
    std::vector<uint8_t> in{8, 6, 5, 7, 3, 3};
    for (int k = 0; k < 3; ++k) {
      in.push_back(static_cast<uint8_t>(op + k));
      const int32_t vals[10] = {-2, 1, 6, 4, 0, 1, 3, 2, 1, 2};
      for (int32_t v : vals) {
        // Each value takes five bytes: a leading 0, then the word with its low byte first, so -2
        // ends as FE FF FF FF.
        in.push_back(0);
        for (int i = 0; i < 4; ++i) in.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
      }
    }
    seeds.push_back(in);
  }
  return seeds;
}
