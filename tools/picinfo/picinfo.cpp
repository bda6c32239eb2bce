// picinfo: shows and decodes the system's own pictures (GE and WQD).
//   picinfo info FILE...
//   picinfo decode FILE OUT.{png|ppm|bgra} [--base BASE.ge] [--plain]
// A WQD file is applied onto its base picture: the --base file, or else the
// name stored in the WQD, looked up case-insensitively beside it (also with
// ".ge" added). .bgra output is raw rows of blue, green, red, alpha bytes.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "kiv/graphics/pixel_kernels.h"
#include "../usage.h"

namespace fs = std::filesystem;

namespace {

// An unopenable file gives false and leaves the vector as it was; an empty file gives true with an
// empty vector, which the format checks then get with size 0.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F, so
  // each byte passes through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The base picture of a WQD: the stored name beside the WQD file, any case, with
// or without ".ge". Folders in the name use either slash.
std::string FindBase(const std::string& wqdPath, std::string name) {
  // With data/x.wqd and the stored name CG\Back01, the search lists data/CG for back01 or
  // back01.ge, so BACK01.GE matches.
  for (char& c : name)
    if (c == '\\') c = '/';
  fs::path dir = fs::path(wqdPath).parent_path();
  // A bare file name has no parent path, and an empty folder could not be listed.
  if (dir.empty()) dir = ".";
  fs::path rel(name);
  fs::path folder = dir / rel.parent_path();
  std::string want = Lower(rel.filename().string());
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives no entries, so the result is the empty string
  // that Decode treats as not found.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string n = Lower(e.path().filename().string());
    if (n == want || n == want + ".ge") return e.path().string();
  }
  return {};
}

int Info(const std::string& path) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return std::fprintf(stderr, "picinfo: cannot read %s\n", path.c_str()), 1;
  if (KivGeIsGe(data.data(), data.size())) {
    KivGeHeader h;
    if (!KivGeReadHeader(data.data(), data.size(), &h)) return 1;
    // Indexed by methods 0 to 3; a higher number is printed as raw without touching the table, so
    // method 7 shows as "method 7 (raw)".
    static const char* kMethods[] = {"raw", "planes", "YCbCr 4:2:0", "row delta"};
    std::printf("%s: GE %d x %d at (%d, %d), cells %d x %d, method %u (%s), header %u bytes\n",
                path.c_str(), h.width, h.height, h.x, h.y, h.cellWidth, h.cellHeight, h.method,
                h.method <= 3 ? kMethods[h.method] : "raw", h.headerSize);
    if (h.method >= 1 && h.method <= 3)
      std::printf("  unpacked %u bytes, packed %u bytes\n", h.unpackedSize, h.packedSize);
    KivPicture pic;
    if (!KivGeDecode(data.data(), data.size(), &pic)) return 1;
    KivGeHeader full;
    // The row depth is taken from the header filled by this second decode, not from h. It writes
    // over the pixels of the first decode, which has to run before it because it sizes that
    // buffer.
    KivGeDecodeInto(data.data(), data.size(), pic.pixels.data(), pic.width, &full);
    if (full.rowBpp) std::printf("  rows of %u bits per pixel\n", full.rowBpp);
    std::printf("  decodes cleanly\n");
    return 0;
  }
  if (KivWqdIsWqd(data.data(), data.size())) {
    KivWqdHeader h;
    if (!KivWqdReadHeader(data.data(), data.size(), &h)) return 1;
    std::printf("%s: %s difference %u x %u at (%u, %u), %u bits, base \"%s\", unpacked %u bytes, packed %u\n",
                path.c_str(), h.magic, h.width, h.height, h.x, h.y, h.bpp == 24 ? 24 : 32,
                h.baseName.c_str(), h.unpackedSize, h.packedSize);
    return 0;
  }
  std::fprintf(stderr, "picinfo: %s is neither GE nor WQD\n", path.c_str());
  return 1;
}

bool WriteOut(const std::string& path, const KivPicture& pic) {
  std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".png") {
    png_image img;
    std::memset(&img, 0, sizeof img);
    // libpng's simplified interface needs a zeroed structure with the version set before the write
    // call.
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pic.width);
    img.height = static_cast<png_uint_32>(pic.height);
    img.format = PNG_FORMAT_BGRA;
    // The row stride counts components, one byte each in this format, so a picture 640 wide passes
    // 2560.
    if (!png_image_write_to_file(&img, path.c_str(), 0, pic.pixels.data(), pic.width * 4, nullptr)) {
      std::fprintf(stderr, "picinfo: cannot write %s: %s\n", path.c_str(), img.message);
      return false;
    }
    return true;
  }
  // A failed open is not tested here: the later writes do nothing and the check after close
  // reports it.
  std::ofstream f(path, std::ios::binary);
  if (ext == ".ppm") {
    f << "P6\n" << pic.width << " " << pic.height << "\n255\n";
    std::vector<uint8_t> rgb;
    rgb.reserve(pic.pixels.size() * 3);
    for (uint32_t p : pic.pixels) {
      // Red, green and blue come from the upper to the lower bytes and alpha is dropped:
      // 0xFF102030 is written as 10 20 30.
      rgb.push_back(static_cast<uint8_t>(p >> 16));
      rgb.push_back(static_cast<uint8_t>(p >> 8));
      rgb.push_back(static_cast<uint8_t>(p));
    }
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  } else {
    f.write(reinterpret_cast<const char*>(pic.pixels.data()),
            static_cast<std::streamsize>(pic.pixels.size() * 4));
  }
  // Closing flushes the buffered bytes, so a write that fails only now still shows in the stream
  // state tested below.
  f.close();
  if (!f) std::fprintf(stderr, "picinfo: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

int Decode(const std::string& in, const std::string& out, std::string base) {
  std::vector<uint8_t> data;
  if (!ReadFile(in, &data)) return std::fprintf(stderr, "picinfo: cannot read %s\n", in.c_str()), 1;
  KivPicture pic;
  if (KivGeIsGe(data.data(), data.size())) {
    if (!KivGeDecode(data.data(), data.size(), &pic)) return 1;
  } else if (KivWqdIsWqd(data.data(), data.size())) {
    KivWqdHeader h;
    if (!KivWqdReadHeader(data.data(), data.size(), &h)) return 1;
    // A base given on the command line wins, and the folder is searched only without one. GE input
    // never uses it.
    if (base.empty()) base = FindBase(in, h.baseName);
    std::vector<uint8_t> baseData;
    if (base.empty() || !ReadFile(base, &baseData))
      return std::fprintf(stderr, "picinfo: base picture \"%s\" not found\n", h.baseName.c_str()), 1;
    // The base is decoded into pic first because the difference is then applied to those pixels in
    // place.
    if (!KivGeDecode(baseData.data(), baseData.size(), &pic)) return 1;
    if (!KivWqdApplyToPicture(data.data(), data.size(), &pic)) return 1;
  } else {
    return std::fprintf(stderr, "picinfo: %s is neither GE nor WQD\n", in.c_str()), 1;
  }
  return WriteOut(out, pic) ? 0 : 1;
}

int Usage(bool asked = false) {
  return ToolUsage("usage: picinfo info FILE...\n"
                   "       picinfo decode FILE OUT.{png|ppm|bgra} [--base BASE.ge] [--plain]\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument count, since a lone help option would otherwise count as too few
  // arguments.
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  if (cmd == "info") {
    int rc = 0;
    // A failing file does not stop the later ones; one failure is enough to make the exit code 1.
    for (int k = 2; k < argc; ++k) rc |= Info(argv[k]);
    return rc;
  }
  if (cmd == "decode" && argc >= 4) {
    std::string base;
    for (int k = 4; k < argc; ++k) {
      // A --base without a value after it falls through to the usage text.
      if (std::strcmp(argv[k], "--base") == 0 && k + 1 < argc) base = argv[++k];
      else if (std::strcmp(argv[k], "--plain") == 0) KivPixSetSimd(false);
      else return Usage();
    }
    return Decode(argv[2], argv[3], base);
  }
  return Usage();
}
