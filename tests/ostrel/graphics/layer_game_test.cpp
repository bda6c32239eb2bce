// Whole-program runs of fixture games that put pictures on layers: the dumped frames (software
// back end, manual clock) show nothing before `run` and the placed pixels after it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ostrel/game_folder.h"

namespace {

namespace fs = std::filesystem;

struct LayerGame : ostreltest::GameFolder {
  void SetUp() override { MakeGame("Acme Soft/Layer Team", "Layers"); }
  ostreltest::Outcome Run(const std::string& frames, int maxFrames) { return RunDumped(frames, maxFrames); }
};

TEST_F(LayerGame, NothingBeforeRunAndThePlacedPixelsAfterIt) {
  Script(R"(
.file #FFFF0000
.file #FF0000FF
  sp_set_ex file:#FFFF0000, 0, 0, 0, 0
  sp_create 1, file:#FF0000FF, 100, 100, 64, 64
  sp_set_pos_move 1, 32, 0, 0
  wait 50, 0
  run 0, 0, 0
  wait 100, 0
  end
)");
  ostreltest::Outcome r = Run("2,10", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Near(Probe(2, 10, 10), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(2, 140, 110), 0xFF000000u));
  EXPECT_TRUE(Near(Probe(10, 10, 10), 0xFFFF0000u));
  EXPECT_TRUE(Near(Probe(10, 140, 110), 0xFF0000FFu));  // the blue square at 132..195 x 100..163
  EXPECT_TRUE(Near(Probe(10, 131, 110), 0xFFFF0000u));
  EXPECT_TRUE(Near(Probe(10, 195, 163), 0xFF0000FFu));
  EXPECT_TRUE(Near(Probe(10, 196, 163), 0xFFFF0000u));
}

TEST_F(LayerGame, ScaleColourClipAndReleaseShowAtRun) {
  Script(R"(
.file #FF00FF00
.file #FFFFFFFF
  sp_create 3, file:#FFFFFFFF, 0, 0, 100, 100
  sp_set_scale 3, 200
  sp_set_color 3, 0x0000FF
  sp_set_rect 3, 0, 0, 50, 100
  sp_create 4, file:#FF00FF00, 600, 600, 10, 10
  run 0, 0, 0
  wait 50, 0
  sp_cls 4
  wait 50, 0
  run 0, 0, 0
  wait 50, 0
  end
)");
  ostreltest::Outcome r = Run("3,8,14", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Scaled twice about its centre; half the width clipped away by the rectangle.
  EXPECT_TRUE(Near(Probe(3, 10, 10), 0xFF0000FFu));
  EXPECT_TRUE(Near(Probe(3, 605, 605), 0xFF00FF00u));
  // sp_cls: the square stays until the next run.
  EXPECT_TRUE(Near(Probe(8, 605, 605), 0xFF00FF00u));
  EXPECT_TRUE(Near(Probe(14, 605, 605), 0xFF000000u));
}

// The library has sprite transitions (another part of the library builds them).
bool LibraryHasTransitions() {
  void* lib = dlopen((fs::path(KIV_BIN_DIR) / "dll" / "libKiv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  const bool has = dlsym(lib, "KivSpriteSetTransition") && dlsym(lib, "KivSpriteCreateTransitionHandle");
  dlclose(lib);
  return has;
}

TEST_F(LayerGame, CrossFadeRunsOverItsTimeUnderRunNoWaitAndAtOnceUnderRun) {
  if (!LibraryHasTransitions()) GTEST_SKIP() << "the library has no sprite transitions yet";
  for (const char* runKind : {"run_no_wait", "run 0, 0, 0"}) {
    fs::remove_all(dump);
    fs::create_directories(dump);
    Script(std::string(R"(
.file #FFFF0000
.file #FF0000FF
  sp_set_ex file:#FFFF0000, 0, 0, 0, 0
  run 0, 0, 0
  wait 50, 0
  sp_copy_image 0
  sp_set_ex file:#FF0000FF, 0, 0, 0, 0
  sp_transition 0, 1, 500
  )") + runKind + R"(
  wait 1000, 0
  end
)");
    ostreltest::Outcome r = Run("1-70", 90);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The first frame after the change started.
    int first = 0;
    for (int n = 1; n <= 70 && !first; n++) {
      if (!Near(Probe(n, 10, 10), 0xFFFF0000u)) first = n;
    }
    ASSERT_GT(first, 0);
    if (std::string(runKind) == "run_no_wait") {
      // The change starts in the frame before the first one that shows any blue (progress 0).
      int start = 0;
      for (int n = first; n <= 70 && !start; n++) {
        if (Probe(n, 10, 10) & 0xFFu) start = n - 1;
      }
      ASSERT_GT(start, 0);
      // 15 frames (240 ms) later, progress 0.48: the cross-fade mixes 255 * 133 / 256 red and
      // 255 * 122 / 256 blue at alpha 253 over black, that is 0x83 and 0x78.
      const uint32_t half = Probe(start + 15, 10, 10);
      EXPECT_TRUE(Near(half & 0xFFFF0000u, 0xFF830000u)) << std::hex << half;
      EXPECT_TRUE(Near(half & 0xFF0000FFu, 0xFF000078u)) << std::hex << half;
      EXPECT_TRUE(Near(Probe(start + 40, 10, 10), 0xFF0000FFu));
    } else {
      EXPECT_TRUE(Near(Probe(first, 10, 10), 0xFF0000FFu));
    }
  }
}

// A layer's picture goes to a file and back into another layer, and a stretch link shows the
// source layer scaled over the whole destination.
TEST_F(LayerGame, LayerPicturesToFilesAndTheStretchLink) {
  const std::string png = (dir.path() / "red.png").string(), jpg = (dir.path() / "red.jpg").string(),
                    png24 = (dir.path() / "red24.png").string();
  Script(R"(
.file #FFFF0000
.file #FF0000FF
.file #FF00FF00
  sp_create 3, file:#FFFF0000, 0, 0, 32, 32
  sp_create 4, file:#FF0000FF, 100, 0, 96, 96
  sp_create 5, file:#FF00FF00, 300, 0, 32, 32
  save_png 3, ")" + png + R"("
  save_jpeg 3, ")" + jpg + R"("
  save_png24 3, ")" + png24 + R"("
  set_layer_stretch_link 4, 3, 0
  load_texture_file 5, ")" + png + R"(" -> r1
  run 0, 0, 0
  wait 300, 0
  end
)");
  ostreltest::Outcome r = Run("10", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& f : {png, jpg, png24}) EXPECT_TRUE(fs::exists(f)) << f;
  plat::Image saved;
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(png);
  ASSERT_TRUE(plat::PngDecode(bytes.data(), bytes.size(), &saved));
  EXPECT_EQ(saved.width, 32);
  EXPECT_TRUE(Near(saved.pixels[0], 0xFFFF0000u));
  EXPECT_TRUE(Near(Probe(10, 190, 90), 0xFFFF0000u));  // the blue square shows the red one stretched
  EXPECT_TRUE(Near(Probe(10, 310, 10), 0xFFFF0000u));  // the green square loaded the saved file
}

// A picture missing under every extension is reported by its own name, a difference picture
// whose base picture is missing by the base's name.
TEST_F(LayerGame, AMissingBasePictureIsNamedInTheReport) {
  std::vector<uint8_t> wqd(56, 0);  // "WQD3", an empty rectangle of 32-bit pixels, the base name
  std::memcpy(wqd.data(), "WQD3", 4);
  wqd[12] = 32;
  std::memcpy(wqd.data() + 14, "GONE.GE", 7);
  kivtest::WriteFileBytes(game / "DIFF.wqd", wqd);
  Script(R"(
.file DIFF
.file NOPE
  sp_create 2, file:NOPE, 0, 0, 64, 64
  sp_create 1, file:DIFF, 0, 0, 64, 64
  run 0, 0, 0
  end
)");
  ostreltest::Outcome r = RunDumped("", 20, "", {{"KIV_DEBUG", "1"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string report = Report();
  EXPECT_NE(report.find("sprite base load error [GONE.GE]"), std::string::npos) << report;
  EXPECT_EQ(report.find("sprite load error [DIFF]"), std::string::npos) << report;
  EXPECT_NE(report.find("sprite load error [NOPE]"), std::string::npos) << report;
}

}  // namespace
