// Whole runs of the scene tool (a program linked against the shared library
// through its exported headers): pictures of every kind, loose and archived,
// placed, ordered, clipped, coloured and cut into cells, drawn headless under
// the manual clock; the dumped frames are compared with pixels computed here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kiv/runtime/archive.h"
#include "kiv/sprites/picture_fixtures.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tools/gewqd/gewqd.h"

namespace {

// Must match the `screen 64 48` line of the scenes, since Frame rejects a picture of any other
// size.
constexpr int W = 64, H = 48;

// The software compositor's integer rules, written out independently.
uint32_t Over(uint32_t d, uint32_t s, uint32_t col, int mode) {
  // A transparent source pixel has to leave the destination alone; without the early return, mode
  // 3 would multiply by zero and paint it black.
  const uint32_t a = s >> 24, k = col >> 24;
  if (a == 0) return d;
  uint32_t out = 0xFF000000u;
  for (int sh : {16, 8, 0}) {
    const uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF, cc = (col >> sh) & 0xFF;
    uint32_t v;
    if (mode == 2) {
      // Additive, using only the alpha of `col`. With d = 200, s = 200, a = 255 and k = 128 the
      // addend is 199 * 128 / 256 = 99, and the sum 299 is clamped so that it cannot carry into
      // the next channel.
      v = dc + (sc * a / 256) * k / 256;
      if (v > 255) v = 255;
    } else if (mode == 3) {
      v = (((sc * a / 256) * k >> 8) * dc) >> 8;
    } else {
      // The two weights add up to 256, so no clamp is needed. For a = 255 and k = 128, m is 127
      // and the destination keeps 129. Each division truncates separately, so merging or
      // reordering them would change the pixels.
      const uint32_t m = a * k >> 8;
      v = ((sc * cc / 256) * m + dc * (256 - m)) >> 8;
    }
    out |= v << sh;
  }
  return out;
}

// The source rectangle excludes its right and bottom edges. `px` is borrowed, so the vector must
// outlive the layer.
struct Layer {
  const std::vector<uint32_t>* px;
  int pw, ph;  // picture size
  int x, y;    // screen position
  int l, t, r, b;  // source rectangle
  uint32_t col = 0xFFFFFFFFu;
  int mode = 1;
};

// Layers are drawn in vector order over opaque black, later ones on top; the caller does the
// sorting by priority.
std::vector<uint32_t> Compose(const std::vector<Layer>& layers) {
  std::vector<uint32_t> f(W * H, 0xFF000000u);
  for (const Layer& L : layers)
    for (int v = L.t; v < L.b; ++v)
      for (int u = L.l; u < L.r; ++u) {
        const int X = L.x + u - L.l, Y = L.y + v - L.t;
        // Clips against the screen and the picture. A 10 x 8 picture at (-3, 43) loses its first
        // three columns and its last three rows.
        if (X < 0 || Y < 0 || X >= W || Y >= H || u < 0 || v < 0 || u >= L.pw || v >= L.ph) continue;
        f[Y * W + X] = Over(f[Y * W + X], (*L.px)[v * L.pw + u], L.col, L.mode == 2 || L.mode == 3 ? L.mode : 1);
      }
  return f;
}

// Returns the tool's standard output and error together, so tests can search for messages from
// either. `rc` receives the status from pclose, or -1 if the pipe could not be opened.
std::string RunScene(const kivtest::TempDir& dir, const std::string& scene, const char* frames, int count,
                     int* rc) {
  kivtest::WriteFileText(dir.path() / "test.scene", scene);
  const std::string cmd = "KIV_HOST=headless KIV_CLOCK=manual KIV_AUDIO=null " + std::string(KIV_BIN_DIR) +
                          "/scene " + (dir.path() / "test.scene").string() + " -o " + (dir.path() / "out").string() +
                          " -f " + frames + " -n " + std::to_string(count) + " 2>&1";
  std::filesystem::create_directories(dir.path() / "out");
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  *rc = p ? pclose(p) : -1;
  return out;
}

// An unreadable or wrongly sized picture gives an empty vector, which the callers' size or
// emptiness checks turn into a failure.
std::vector<uint32_t> Frame(const kivtest::TempDir& dir, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%06d.png", n);
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir.path() / "out" / name);
  plat::Image img;
  if (!plat::PngDecode(bytes.data(), bytes.size(), &img) || img.width != W || img.height != H) return {};
  return img.pixels;
}

void ExpectFrame(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what) {
  // The loop indexes `want` by the size of `got`, so the sizes must agree first. A failure here
  // leaves only this function, and the caller goes on to its next frame.
  ASSERT_EQ(got.size(), want.size()) << what;
  int bad = 0;
  for (size_t i = 0; i < got.size() && bad < 5; ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << what << ": pixel (" << i % W << ", " << i / W << ") " << std::hex << got[i] << " want "
                    << want[i];
      ++bad;
    }
}

TEST(Scene, PicturesOrderClippingColourAndCells) {
  kivtest::TempDir dir;
  const std::vector<uint32_t> bg = kivfix::Pattern(W, H, false);
  const std::vector<uint32_t> sheet = kivfix::Pattern(16, 16, true);
  const std::vector<uint32_t> bmp = kivfix::Pattern(10, 8, false);
  const std::vector<uint32_t> tga = kivfix::Pattern(12, 12, true);
  std::vector<uint8_t> png;
  ASSERT_TRUE(plat::PngEncode(bg.data(), W, H, false, &png));
  kivtest::WriteFileBytes(dir.path() / "bg.png", png);
  kivtest::WriteFileBytes(dir.path() / "pic.bmp", kivfix::Bmp(bmp, 10, 8, 24));
  kivtest::WriteFileBytes(dir.path() / "pic.tga", kivfix::Tga(tga, 12, 12, 2, 32));
  kivtest::WriteFileBytes(dir.path() / "photo.jpg", kivfix::Jpeg(bg, 20, 10));
  // The GE sheet (two 8 x 16 cells, placed at (4, 6) by its header) lives in an archive.
  gewqd::GeOptions ge;
  ge.method = 3;
  ge.x = 4;
  ge.y = 6;
  ge.cellWidth = 8;
  ge.cellHeight = 16;
  std::vector<uint8_t> pac;
  std::string error;
  ASSERT_TRUE(KivPacBuild({{"SHEET.GE", gewqd::EncodeGe(sheet.data(), 16, 16, ge)}}, &pac, &error)) << error;
  kivtest::WriteFileBytes(dir.path() / "arc.pac", pac);

  const std::string d = dir.path().string();
  // `/arc` names arc.pac without its extension, and `PIC.BMP` and `sheet.ge` differ in case from
  // the stored names, so the lookups are exercised too. The jpg is loaded but not shown, hence it
  // has no layer below. Lines starting with @n apply from frame n onwards.
  const std::string scene =
      "screen 64 48\n"
      "folder " + d + "\n"
      "folder " + d + "/arc\n"
      "load bg bg.png 100\n"
      "load ge sheet.ge 10\n"
      "load bmp PIC.BMP 10\n"
      "load tga pic.tga 5\n"
      "load jpg photo.jpg 50\n"
      "show bg 1\nshow ge 1\nshow bmp 1\nshow tga 1\n"
      "cell ge 1 0\n"
      "pos bmp -3 43.9\n"
      "pos tga 58 -4\n"
      "colour tga 0x80FF00FF\n"
      "info jpginfo photo.jpg\n"
      "cache gecache SHEET.GE\n"
      "hit tga 60 2 0\n"
      "foreground 5 44 0\n"
      "@1 priority ge 1\n"
      "@1 pos bmp 4 10\n"
      "@1 blend tga 2\n"
      "@1 rect bg 0 0 32 48\n"
      "@2 blend tga 3\n"
      "@2 show ge 0\n"
      "@2 scale bmp 1 1\n";
  int rc = 0;
  const std::string out = RunScene(dir, scene, "0-2", 3, &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("jpginfo 0 0 20 10 20 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gecache 4 6 16 16 8 16\n"), std::string::npos) << out;
  // The point (60, 2) is (2, 6) inside the picture placed at (58, -4).
  EXPECT_NE(out.find("hit tga 1\n"), std::string::npos) << out;
  // At (5, 44) the bmp, spanning x -3 to 6 and y from 43, covers bg; ge ends at y 21.
  EXPECT_NE(out.find("foreground bmp\n"), std::string::npos) << out;

  // Frame 0: bg, then ge and bmp (priority 10, insertion order), then tga (5).
  const Layer lbg{&bg, W, H, 0, 0, 0, 0, W, H};
  // Cell 1 of the 8-wide cells starts at source column 8.
  const Layer lge{&sheet, 16, 16, 4, 6, 8, 0, 16, 16};
  // The scene asks for y 43.9; the fraction is dropped, not rounded.
  Layer lbmp{&bmp, 10, 8, -3, 43, 0, 0, 10, 8};
  Layer ltga{&tga, 12, 12, 58, -4, 0, 0, 12, 12, 0x80FF00FFu, 1};
  ExpectFrame(Frame(dir, 0), Compose({lbg, lge, lbmp, ltga}), "frame 0");
  // Frame 1: ge raised to priority 1 (drawn last), bmp moved, tga additive, bg cut.
  Layer lbg1 = lbg;
  // Columns from 32 on now show the black clear colour wherever no other layer covers them.
  lbg1.r = 32;
  lbmp.x = 4;
  lbmp.y = 10;
  ltga.mode = 2;
  ExpectFrame(Frame(dir, 1), Compose({lbg1, lbmp, ltga, lge}), "frame 1");
  // Frame 2: tga multiply, ge hidden.
  ltga.mode = 3;
  ExpectFrame(Frame(dir, 2), Compose({lbg1, lbmp, ltga}), "frame 2");
}

TEST(Scene, RotationScaleAndBadLines) {
  kivtest::TempDir dir;
  const std::string scene =
      "screen 64 48\n"
      "box a 20 10 0xFFFFFFFF 5\n"
      "show a 1\n"
      "pos a 20 20\n"
      "rotate a 128\n"
      "@1 rotate a 0\n"
      "@1 scale a 2 2\n"
      "@1 load missing nothing.png 0\n";
  int rc = 0;
  const std::string out = RunScene(dir, scene, "0,1", 2, &rc);
  EXPECT_NE(rc, 0);  // the missing picture is reported
  // The failing load is the script's eighth line. It does not stop the run: frame 1 is still
  // written and checked below.
  EXPECT_NE(out.find("line 8"), std::string::npos) << out;
  // A quarter turn of a 20 x 10 box about its centre (30, 25) covers 10 x 20.
  const std::vector<uint32_t> f0 = Frame(dir, 0);
  ASSERT_FALSE(f0.empty());
  // Inverted start values, so a frame with no lit pixel gives a negative extent and fails the
  // checks.
  int minX = W, maxX = -1, minY = H, maxY = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (f0[y * W + x] != 0xFF000000u) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_NEAR(maxX - minX + 1, 10, 1);
  EXPECT_NEAR(maxY - minY + 1, 20, 1);
  EXPECT_NEAR((minX + maxX) / 2.0, 30, 1);
  EXPECT_NEAR((minY + maxY) / 2.0, 25, 1);
  // Scaled 2x without rotation: 40 x 20 about the same centre.
  const std::vector<uint32_t> f1 = Frame(dir, 1);
  ASSERT_FALSE(f1.empty());
  int count = 0;
  // White over black comes out as 0xFC, not 0xFF. Only pixels with exactly that value count, and
  // the tolerance leaves room for differences along the edges.
  for (uint32_t p : f1) count += p == 0xFFFCFCFCu;
  EXPECT_NEAR(count, 40 * 20, 60);
  EXPECT_EQ(f1[25 * W + 30], 0xFFFCFCFCu);
  // The scaled box spans x 10 to 49, so column 9 is the first one outside it.
  EXPECT_EQ(f1[25 * W + 9], 0xFF000000u);
}

}  // namespace
