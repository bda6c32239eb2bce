// A fixture game for whole-program runs: a folder with the built program and library linked in,
// an archive list and a version file, the script assembled into it, and the frames the software
// back end presents (manual clock) dumped as PNG files to probe.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ostrel/engine/script_asm.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tests/ostrel/engine/program_run.h"

namespace ostreltest {

// Word k of the script's system memory as the game folder's `system.dat` holds it (INT32_MIN
// when the file is missing or short).
inline int32_t SystemWord(const std::filesystem::path& game, int k) {
  const std::vector<uint8_t> sys = kivtest::ReadFileBytes(game / "save" / "system.dat");
  const size_t off = 2 + 816 + 2952 + 4 * size_t(k);
  int32_t v = INT32_MIN;
  if (sys.size() >= off + 4) std::memcpy(&v, &sys[off], 4);
  return v;
}

struct GameFolder : ::testing::Test {
  kivtest::TempDir dir;
  std::filesystem::path game;
  std::filesystem::path dump;

  // Makes the folder; `company` and `product` go into the version file ("Acme Soft/Layer Team").
  void MakeGame(const char* company, const char* product) {
    namespace fs = std::filesystem;
    game = dir.path() / "game";
    dump = dir.path() / "dump";
    fs::create_directories(game / "data");
    fs::create_directories(dump);
    fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
    fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
    kivtest::WriteFileText(game / "data" / "archive.dat", "data");
    kivtest::WriteFileText(game / "Ostrel.version", std::string("CompanyName=") + company + "\nProductName=" + product +
                                                        "\nOriginalFilename=Ostrel\nComments=\n");
  }

  void Script(const std::string& source) {
    AdvAsmImage img;
    std::string error;
    ASSERT_TRUE(AdvAssemble(source, AdvAsmOptions{}, &img, &error)) << error;
    ASSERT_TRUE(AdvAsmWriteFolder(img, game.string(), &error)) << error;
  }

  // Runs the game for at most maxFrames frames with the software back end, dumping the listed
  // frames; `input` (when not empty) is played as scripted input.
  Outcome RunDumped(const std::string& frames, int maxFrames, const std::string& input = "",
                    std::map<std::string, std::string> env = {}) {
    env["KIV_MAX_FRAMES"] = std::to_string(maxFrames);
    env["KIV_RENDERER"] = "soft";
    env["KIV_DUMP"] = dump.string();
    env["KIV_DUMP_FRAMES"] = frames;
    if (!input.empty()) {
      kivtest::WriteFileText(dir.path() / "input.txt", input);
      env["KIV_INPUT"] = (dir.path() / "input.txt").string();
    }
    return RunProgram(game / "Ostrel", dir.path(), env);
  }

  // Every text file of the debug report (`KIV_DEBUG=1`), one after the other.
  std::string Report() const {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(game / "_KIV_DEBUG_REPORT_")) {
      if (e.path().extension() != ".txt") continue;
      const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(e.path());
      all.append(bytes.begin(), bytes.end());
    }
    return all;
  }

  // Cell k of the script's system memory in save/system.dat (INT32_MIN when the file lacks it).
  int32_t SystemWord(int k) const { return ostreltest::SystemWord(game, k); }

  // Dumped frame n, or an empty picture (a test failure) when it is missing.
  plat::Image Frame(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dump / name);
    plat::Image img;
    if (!plat::PngDecode(bytes.data(), bytes.size(), &img)) {
      ADD_FAILURE() << "no frame " << n;
      return plat::Image{};
    }
    return img;
  }

  // The pixel (x, y) of dumped frame n as AARRGGBB (0 when the frame is missing).
  uint32_t Probe(int n, int x, int y) {
    const plat::Image img = Frame(n);
    if (img.pixels.empty()) return 0;
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
  }

  // Pixels of a rectangle of frame n that `pred` accepts.
  template <class Pred>
  int Count(int n, int x0, int y0, int x1, int y1, Pred pred) {
    const plat::Image img = Frame(n);
    int count = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++)
        if (pred(img.pixels[size_t(y) * size_t(img.width) + size_t(x)])) count++;
    return count;
  }
  static int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
  static int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
  static int Blue(uint32_t p) { return int(p & 0xFF); }

  // Channels within 4 of each other (the software back end's colour modulation draws a full
  // channel as 252).
  static ::testing::AssertionResult Near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
      if (a - b > 4 || b - a > 4) {
        return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace ostreltest
