// gewqd: writes GE and WQD pictures from PPM (P6) or PAM (P7, RGB_ALPHA) files.
//   gewqd ge METHOD IN.ppm OUT.ge [BPP]          METHOD 0 raw, 1 planes, 2 YCbCr, 3 row delta
//   gewqd wqd BASE.ppm NEW.ppm X Y W H BASENAME OUT.wqd [24|32]
// For tests and fixtures only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/gewqd/gewqd.h"
#include "../usage.h"

namespace {

// Reads pictures into 32-bit pixels, hands them to the gewqd encoders and writes the resulting
// bytes to a file. main picks the ge or wqd branch from the first argument and checks the
// arguments and sizes the encoders rely on before calling them. ReadImage and WriteBytes report
// failure as false, which main turns into a message on stderr and exit code 1.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

bool ReadImage(const char* path, Image* img) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string magic;
  f >> magic;
  int depth = 3, maxval = 255;
  if (magic == "P6") {
    // A number that cannot be read becomes 0, so a broken header is refused by the range check
    // below.
    f >> img->w >> img->h >> maxval;
  } else if (magic == "P7") {
    std::string key;
    // Keys may come in any order. The rest of the line is skipped for other keys, such as
    // TUPLTYPE; without ENDHDR the loop stops at the end of the file and the pixel read fails.
    while (f >> key && key != "ENDHDR") {
      if (key == "WIDTH") f >> img->w;
      else if (key == "HEIGHT") f >> img->h;
      else if (key == "DEPTH") f >> depth;
      else if (key == "MAXVAL") f >> maxval;
      else f.ignore(1 << 20, '\n');
    }
  } else {
    return false;
  }
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that look like spaces.
  f.get();
  // The size limit keeps the buffer to at most 1 GiB (16384 x 16384 x 4). maxval must be 255
  // because samples are read as single bytes and not rescaled.
  if (img->w <= 0 || img->h <= 0 || img->w > 16384 || img->h > 16384 || maxval != 255 ||
      (depth != 3 && depth != 4))
    return false;
  std::vector<uint8_t> raw(static_cast<size_t>(img->w) * img->h * depth);
  if (!f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return false;
  img->px.resize(static_cast<size_t>(img->w) * img->h);
  for (size_t k = 0; k < img->px.size(); ++k) {
    const uint8_t* p = &raw[k * depth];
    uint32_t a = depth == 4 ? p[3] : 255;
    // The file has red first while the pixel has blue in its low byte: 10 20 30 in hex becomes
    // 0xFF102030 when there is no alpha.
    img->px[k] = p[2] | (p[1] << 8) | (p[0] << 16) | (a << 24);
  }
  return true;
}

// A file that did not open leaves the stream failed, so the one test at the end covers opening
// too.
bool WriteBytes(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

int Usage(bool asked = false) {
  return ToolUsage("usage: gewqd ge METHOD IN.ppm OUT.ge [24|32]   (METHOD: 0 raw, 1 planes, 2 YCbCr, 3 row deltas)\n"
                   "       gewqd wqd BASE.ppm NEW.ppm X Y W H BASENAME OUT.wqd [24|32]\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc >= 5 && std::strcmp(argv[1], "ge") == 0) {
    // The methods the format knows: 0 raw, 1 planes, 2 YCbCr, 3 row deltas.
    const std::string method = argv[2];
    // Checked as text because atoi would read 1x as 1. The comma expression prints the message and
    // then returns 1.
    if (method.size() != 1 || method[0] < '0' || method[0] > '3')
      return std::fprintf(stderr, "gewqd: unknown method %s (0 raw, 1 planes, 2 YCbCr, 3 row deltas)\n", argv[2]), 1;
    Image img;
    if (!ReadImage(argv[3], &img)) return std::fprintf(stderr, "gewqd: cannot read %s\n", argv[3]), 1;
    gewqd::GeOptions opt;
    opt.method = static_cast<uint16_t>(std::atoi(argv[2]));
    // Only method 3 uses this depth.
    opt.rowBpp = argc > 5 ? std::atoi(argv[5]) : 32;
    opt.cellWidth = img.w;
    opt.cellHeight = img.h;
    // Chroma is averaged over 2 x 2 blocks, so an odd size would leave a row or column without
    // any.
    if (opt.method == 2 && (img.w % 2 || img.h % 2))
      return std::fprintf(stderr, "gewqd: YCbCr needs an even width and height\n"), 1;
    if (!WriteBytes(argv[4], gewqd::EncodeGe(img.px.data(), img.w, img.h, opt)))
      return std::fprintf(stderr, "gewqd: cannot write %s\n", argv[4]), 1;
    return 0;
  }
  if (argc >= 10 && std::strcmp(argv[1], "wqd") == 0) {
    Image base, next;
    // EncodeWqd takes one pitch for both pictures, so their sizes must agree.
    if (!ReadImage(argv[2], &base) || !ReadImage(argv[3], &next) || base.w != next.w || base.h != next.h)
      return std::fprintf(stderr, "gewqd: cannot read two pictures of one size\n"), 1;
    int x = std::atoi(argv[4]), y = std::atoi(argv[5]), w = std::atoi(argv[6]), h = std::atoi(argv[7]);
    // A width or height of 0 passes and gives a file that changes no pixels.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > base.w || y + h > base.h)
      return std::fprintf(stderr, "gewqd: rectangle outside the picture\n"), 1;
    gewqd::WqdOptions opt;
    opt.baseName = argv[8];
    opt.bpp = argc > 10 ? std::atoi(argv[10]) : 32;
    if (!WriteBytes(argv[9], gewqd::EncodeWqd(base.px.data(), next.px.data(), base.w, x, y, w, h, opt)))
      return std::fprintf(stderr, "gewqd: cannot write %s\n", argv[9]), 1;
    return 0;
  }
  // Reached for an unknown command and also for ge or wqd with too few arguments.
  return Usage();
}
