// Pre-rendered font files and glyph sheets on arbitrary bytes, drawn and
// measured with every effect, unscaled and scaled: never a crash or an access
// outside the file, the sheet or the drawing buffer.
//
// Input: byte 0 chooses the reader. 0: a font, given compactly as 26 int32
// offsets (for 'A'..'Z') and the rest of the file after the offset table (the
// glyph records and the trailing metrics); offsets are positions in the whole
// file. 1: a glyph sheet file as it stands.
#include <cstring>
#include <vector>

#include "kiv/graphics/font_internal.h"
#include "kiv/text/dat_fixture.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {

void Quiet(plat::LogLevel, const char*) {}

constexpr size_t kCodes = 26;

std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(kKivDatTableBytes, 0);
  for (size_t k = 0; k < kCodes && 4 * k + 4 <= size; ++k) std::memcpy(&file[4 * ('A' + k)], data + 4 * k, 4);
  if (size > 4 * kCodes) file.insert(file.end(), data + 4 * kCodes, data + size);
  return file;
}

void DrawAll() {
  static const char* texts[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "A\\<br>B<BR>C\r\nD %0%1%7%99 E", "\x81\x40Z"};
  std::vector<uint32_t> px(40 * 24);
  for (int size : {16, 12, 40, 3}) {
    KivFontSetFontSize(size);
    for (int effect = 0; effect <= 3; ++effect) {
      KivFontSetEffect(effect);
      KivFontBegin();
      for (const char* t : texts) {
        KivTextSize ts{};
        KivFontGetSize(t, &ts);
        KivFontDrawText(px.data(), t, -3, 2, 40, 24);
      }
      KivFontEnd();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  KivFontReset();
  if (size < 1) return 0;
  if (data[0] == 0) {
    if (KivFontLoadBytes("fuzz.dat", Expand(data + 1, size - 1)) != 1) return 0;
    KivFontSetType(4);
  } else {
    // The sheet, with the system face left out: type 4 without a font draws nothing but sheet glyphs.
    KivExFontLoadBytes("fuzz.tga", data + 1, size - 1);
    KivFontLoadBytes("mini.dat", kivfont::Mini());
    KivFontSetType(4);
  }
  DrawAll();
  KivFontReset();
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  for (int height : {16, 8}) {
    const std::vector<uint8_t> file = kivfont::Mini(height, height * 3 / 4);
    std::vector<uint8_t> seed{0};
    for (size_t k = 0; k < kCodes; ++k) seed.insert(seed.end(), &file[4 * ('A' + k)], &file[4 * ('A' + k)] + 4);
    seed.insert(seed.end(), file.begin() + kKivDatTableBytes, file.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> sheet{1};
  std::vector<uint8_t> tga(18 + 16 * 4 + 26, 0x80);
  std::memset(tga.data(), 0, 18);
  tga[2] = 3;
  tga[12] = 16;
  tga[14] = 4;
  tga[16] = 8;
  sheet.insert(sheet.end(), tga.begin(), tga.end());
  seeds.push_back(sheet);
  return seeds;
}
