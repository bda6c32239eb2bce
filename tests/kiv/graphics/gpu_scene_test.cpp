// Whole runs of the scene tool through both back ends: the same scene drawn by
// the software back end and by the hardware back end (KIV_RENDERER=gl, a
// headless OpenGL context) gives the same dumped frames within the blend
// rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "support/support.h"

namespace {

constexpr int W = 64, H = 48;

std::vector<uint32_t> Picture(int w, int h, uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (auto& p : v) p = static_cast<uint32_t>(rng()) | (alpha ? 0u : 0xFF000000u);
  return v;
}

std::vector<uint32_t> RunScene(const kivtest::TempDir& dir, const char* renderer, const std::string& out) {
  std::filesystem::create_directories(dir.path() / out);
  const std::string cmd = std::string("KIV_HOST=headless KIV_CLOCK=manual KIV_AUDIO=null LP_NUM_THREADS=2 ") +
                          "KIV_RENDERER=" + renderer + " " + KIV_BIN_DIR + "/scene " +
                          (dir.path() / "test.scene").string() + " -o " + (dir.path() / out).string() +
                          " -f 2 -n 3 2>&1";
  std::string text;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) text += buf;
  const int rc = p ? pclose(p) : -1;
  EXPECT_EQ(rc, 0) << renderer << ": " << text;
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir.path() / out / "frame000002.png");
  plat::Image img;
  if (!plat::PngDecode(bytes.data(), bytes.size(), &img) || img.width != W || img.height != H) return {};
  return img.pixels;
}

int Ch(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 255); }

TEST(GpuScene, BothBackEndsDrawTheSameFrames) {
  kivtest::TempDir dir;
  const std::string d = dir.str();
  std::vector<uint8_t> png;
  ASSERT_TRUE(plat::PngEncode(Picture(W, H, 1, false).data(), W, H, false, &png));
  kivtest::WriteFileBytes(dir.path() / "bg.png", png);
  ASSERT_TRUE(plat::PngEncode(Picture(16, 16, 2, true).data(), 16, 16, true, &png));
  kivtest::WriteFileBytes(dir.path() / "a.png", png);
  ASSERT_TRUE(plat::PngEncode(Picture(16, 16, 3, false).data(), 16, 16, true, &png));
  kivtest::WriteFileBytes(dir.path() / "o.png", png);
  kivtest::WriteFileText(dir.path() / "test.scene",
                         "screen 64 48\n"
                         "folder " + d + "\n"
                         "load bg bg.png 100\n"
                         "load alpha a.png 10\n"
                         "load add a.png 9\n"
                         "load mul o.png 8\n"
                         "load tint a.png 7\n"
                         "load cell o.png 6\n"
                         "show bg 1\nshow alpha 1\nshow add 1\nshow mul 1\nshow tint 1\nshow cell 1\n"
                         "pos alpha 3 4\n"
                         "pos add 24 2\nblend add 2\n"
                         "pos mul 44 6\nblend mul 3\n"
                         "pos tint 8 26\ncolour tint 0xC0FFFFFF\n"
                         "pos cell -5 40\nrect cell 4 4 12 12\n"
                         "@1 move alpha 2 1 0\n");
  const std::vector<uint32_t> soft = RunScene(dir, "soft", "soft");
  const std::vector<uint32_t> gl = RunScene(dir, "gl", "gl");
  ASSERT_EQ(soft.size(), static_cast<size_t>(W * H));
  ASSERT_EQ(gl.size(), soft.size());
  // The software blends truncate: an opaque layer keeps 254/256 of itself
  // (up to 3 steps off) and a layer over it adds up to 2 more. A misplaced
  // pixel or a wrong formula is far off with these random pictures.
  // The hardware back end did draw: its exact blends differ from the
  // software's truncated ones somewhere (were OpenGL missing, the software
  // back end would have drawn both runs alike).
  EXPECT_NE(gl, soft) << "the hardware back end did not start";
  int bad = 0;
  for (int i = 0; i < W * H && bad < 5; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(Ch(gl[i], c) - Ch(soft[i], c)) > 6) {
        ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << ") gl " << std::hex << gl[i] << " soft " << soft[i];
        ++bad;
        break;
      }
}

}  // namespace
