// kivtext: measures and draws a text with the library's fonts, and writes
// pre-rendered font files.
//
//   kivtext [options] --measure TEXT          prints "WIDTH HEIGHT"
//   kivtext [options] --draw TEXT --out FILE [--w W --h H] [--x X --y Y]
//                                             draws into a W x H picture (default: the
//                                             measured size) and writes FILE (.png, or
//                                             raw 32-bit pixels for any other name)
//   kivtext makedat --type T --size S --out FILE [--text TEXT]
//                                             writes a pre-rendered font of system face T
//                                             at S pixels: every Shift-JIS code, or only
//                                             the characters of TEXT
// Options: --type T (0-4), --size S, --effect E (0-3), --color AARRGGBB,
// --edge AARRGGBB, --dat FILE (a pre-rendered font, for type 4), --sheet FILE
// (the "%N" glyph sheet). Texts are UTF-8 on the command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiv/graphics/font_internal.h"
#include "kiv_font.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/picture.h"
#include "platform/sjis.h"
#include "../usage.h"

namespace {

int Usage(bool asked = false) {
  return ToolUsage("usage: kivtext [--type T] [--size S] [--effect E] [--color ARGB] [--edge ARGB]\n"
                   "               [--dat FILE] [--sheet FILE] (--measure TEXT | --draw TEXT --out FILE\n"
                   "               [--w W --h H] [--x X --y Y])\n"
                   "       kivtext makedat --type T --size S --out FILE [--text TEXT]\n",
                   asked);
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>* out) {
  std::string sys;
  if (!plat::fs::FromHostPath(path, &sys)) sys = path;
  return plat::fs::ReadFile(sys, out, 256u << 20);
}

std::vector<uint32_t> Codes(const std::string& sjis) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < sjis.size();) {
    const uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (plat::sjis::IsLead(b) && i + 1 < sjis.size()) {
      codes.push_back(static_cast<uint32_t>(b) << 8 | static_cast<uint8_t>(sjis[i + 1]));
      i += 2;
    } else {
      codes.push_back(b);
      ++i;
    }
  }
  return codes;
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 2) return Usage();
  bool makedat = std::strcmp(argv[1], "makedat") == 0;
  int type = 0, size = 24, effect = 0, w = -1, h = -1, x = 0, y = 0;
  uint32_t colour = 0xFFFFFFFFu, edge = 0xFF000000u;
  std::string dat, sheet, out, measure, draw, text;
  bool doMeasure = false, doDraw = false;
  for (int i = makedat ? 2 : 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kivtext: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // A number option's value, whole (decimal, or hexadecimal for colours; a size above 0), else
    // the run is refused.
    auto number = [&](int base, long lo, long hi) -> long {
      const std::string v = next();
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, base);
      if (v.empty() || *end || errno || n < lo || n > hi) {
        std::fprintf(stderr, "kivtext: %s: not a valid number: %s\n", a.c_str(), v.c_str());
        std::exit(2);
      }
      return n;
    };
    constexpr long kBig = INT32_MAX;
    if (a == "--type") type = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--size") size = static_cast<int>(number(10, 1, kBig));
    else if (a == "--effect") effect = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--color") colour = static_cast<uint32_t>(number(16, 0, 0xFFFFFFFFL));
    else if (a == "--edge") edge = static_cast<uint32_t>(number(16, 0, 0xFFFFFFFFL));
    else if (a == "--dat") dat = next();
    else if (a == "--sheet") sheet = next();
    else if (a == "--out") out = next();
    else if (a == "--w") w = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--h") h = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--x") x = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--y") y = static_cast<int>(number(10, -kBig, kBig));
    else if (a == "--text") text = next();
    else if (a == "--measure") { measure = next(); doMeasure = true; }
    else if (a == "--draw") { draw = next(); doDraw = true; }
    else return Usage();
  }

  if (makedat) {
    if (out.empty()) return Usage();
    std::vector<uint32_t> codes;
    if (!text.empty()) {
      codes = Codes(plat::sjis::FromUtf8Lossy(text));
    } else {
      for (uint32_t c = 0x20; c < 0x100; ++c)
        if (!plat::sjis::IsLead(static_cast<uint8_t>(c)) && plat::sjis::CodeToUnicode(c)) codes.push_back(c);
      for (uint32_t c = 0x8140; c <= 0xFCFC; ++c)
        if (plat::sjis::IsLead(static_cast<uint8_t>(c >> 8)) && plat::sjis::CodeToUnicode(c)) codes.push_back(c);
    }
    std::vector<uint8_t> bytes;
    if (!KivDatFromFace(type, size, codes, &bytes)) {
      std::fprintf(stderr, "kivtext: no face for type %d at size %d\n", type, size);
      return 1;
    }
    if (!plat::WriteFileAtomicHost(out, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "kivtext: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("%zu glyphs, %zu bytes\n", codes.size(), bytes.size());
    return 0;
  }

  if (!doMeasure && !doDraw) return Usage();
  if (!dat.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(dat, &bytes) || KivFontLoadBytes(dat.c_str(), std::move(bytes)) != 1) {
      std::fprintf(stderr, "kivtext: cannot load font %s\n", dat.c_str());
      return 1;
    }
  }
  if (!sheet.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(sheet, &bytes) || KivExFontLoadBytes(sheet.c_str(), bytes.data(), bytes.size()) != 1) {
      std::fprintf(stderr, "kivtext: cannot load glyph sheet %s\n", sheet.c_str());
      return 1;
    }
  }
  if (KivFontSetType(type) != 1) {
    std::fprintf(stderr, "kivtext: type %d needs a pre-rendered font (--dat)\n", type);
    return 1;
  }
  KivFontSetFontSize(size);
  KivFontSetEffect(effect);
  KivFontSetColor(colour, edge);
  const std::string sjis = plat::sjis::FromUtf8Lossy(doMeasure ? measure : draw);
  KivTextSize ts{};
  KivFontGetSize(sjis.c_str(), &ts);
  if (doMeasure) {
    std::printf("%d %d\n", ts.width, ts.height);
    return 0;
  }
  if (out.empty()) return Usage();
  if (w <= 0) w = ts.width + (effect == 3 ? 2 : 0);
  if (h <= 0) h = ts.height + (effect == 3 ? 2 : 0);
  if (w > 16384 || h > 16384) {
    std::fprintf(stderr, "kivtext: picture too large\n");
    return 1;
  }
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
  KivFontDrawText(px.data(), sjis.c_str(), x, y, w, h);
  std::vector<uint8_t> bytes;
  const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
  if (png) {
    if (!plat::PngEncode(px.data(), w, h, true, &bytes)) return 1;
  } else {
    bytes.resize(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
  }
  if (!plat::WriteFileAtomicHost(out, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "kivtext: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
