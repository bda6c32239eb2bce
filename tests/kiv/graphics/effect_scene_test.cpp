// Whole runs of the scene tool (a program linked against the library) under
// the manual clock: screen transitions, skip keys from scripted input, sprite
// transitions and the screen FX, read back from dumped frames at probe points
// on the software back end (exact values) and on the hardware back end
// (headless OpenGL), which must agree with the software frames within the
// software blends' truncation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kiv/graphics/soft_internal.h"
#include "platform/picture.h"
#include "support/support.h"

namespace {

struct SceneRun {
  std::string text;  // what the tool printed
  std::map<int, std::vector<uint32_t>> frames;
  int w = 0, h = 0;
};

// Runs `scene` at 50 frames per second (20 ms a frame; frame 1 at 20 ms) for
// `count` frames, dumping `frames`.
SceneRun RunScene(const kivtest::TempDir& dir, const char* renderer, const std::string& scene,
             const std::vector<int>& frames, int count, const std::string& input = "") {
  const std::string out = std::string("out-") + renderer;
  std::filesystem::remove_all(dir.path() / out);
  std::filesystem::create_directories(dir.path() / out);
  kivtest::WriteFileText(dir.path() / "test.scene", "@0 fps 50\nfolder " + dir.str() + "\n" + scene);
  std::string list;
  for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
  std::string env = "KIV_HOST=headless KIV_CLOCK=manual KIV_AUDIO=null LP_NUM_THREADS=2 ";
  if (!input.empty()) {
    kivtest::WriteFileText(dir.path() / "input.txt", input);
    env += "KIV_INPUT=" + (dir.path() / "input.txt").string() + " ";
  }
  const std::string cmd = env + "KIV_RENDERER=" + renderer + " " + KIV_BIN_DIR + "/scene " +
                          (dir.path() / "test.scene").string() +
                          (frames.empty() ? "" : " -o " + (dir.path() / out).string() + " -f " + list) + " -n " +
                          std::to_string(count) + " 2>&1";
  SceneRun r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) r.text += buf;
  const int rc = p ? pclose(p) : -1;
  EXPECT_EQ(rc, 0) << renderer << ": " << r.text;
  for (int f : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", f);
    const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir.path() / out / name);
    plat::Image img;
    if (!plat::PngDecode(bytes.data(), bytes.size(), &img)) {
      ADD_FAILURE() << renderer << ": no frame " << f;
      continue;
    }
    r.w = img.width;
    r.h = img.height;
    r.frames[f] = std::move(img.pixels);
  }
  return r;
}

int Ch(uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 255); }

// Frames of both back ends agree within `tolerance` per channel.
void ExpectClose(const SceneRun& soft, const SceneRun& gl, int frame, int tolerance) {
  const auto& a = soft.frames.at(frame);
  const auto& b = gl.frames.at(frame);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b) << "the hardware back end did not start";
  int bad = 0;
  for (size_t i = 0; i < a.size() && bad < 5; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(Ch(a[i], c) - Ch(b[i], c)) > tolerance) {
        ADD_FAILURE() << "frame " << frame << " pixel (" << i % soft.w << ", " << i / soft.w << ") soft " << std::hex
                      << a[i] << " gl " << b[i];
        ++bad;
        break;
      }
}

uint32_t At(const SceneRun& r, int frame, int x, int y) { return r.frames.at(frame)[static_cast<size_t>(y) * r.w + x]; }

uint32_t Blend(uint32_t s, uint32_t d, uint32_t colour) { return KivSoftBlendPixel(s, d, colour, 1); }

// The software cross-fade of two opaque pixels (incoming w, outgoing a) at c.
uint32_t Mix(uint32_t w, uint32_t a, uint32_t c, uint32_t alpha) {
  uint32_t v = alpha << 24;
  for (int sh = 0; sh < 24; sh += 8) v |= ((((a >> sh) & 255) * (255 - c) + ((w >> sh) & 255) * c) >> 8) << sh;
  return v;
}

// The alpha blit's opaque white over black.
constexpr uint32_t kWhite = 0xFFFCFCFCu;

// The software blends truncate three times per blit and a transition blits
// twice (the captured frame, then the capture): up to 6 steps apart.
constexpr int kTolerance = 6;

TEST(EffectScene, WhiteAtHalfTimeIsTheWorkedProbeOnBothBackEnds) {
  kivtest::TempDir dir;
  const std::string scene = "screen 1280 720\n@1 effect 5 1000\n@1 time\n@26 time\n@27 effectis\n@53 effectis\n";
  const SceneRun soft = RunScene(dir, "soft", scene, {26, 51, 52}, 54);
  EXPECT_NE(soft.text.find("time 20\n"), std::string::npos) << soft.text;
  EXPECT_NE(soft.text.find("time 520\n"), std::string::npos) << soft.text;
  EXPECT_EQ(At(soft, 26, 100, 100), 0xFF7D7D7Du);
  EXPECT_EQ(At(soft, 26, 1279, 719), 0xFF7D7D7Du);
  EXPECT_EQ(At(soft, 52, 640, 360), 0xFF000000u);  // over: the new scene alone
  EXPECT_NE(soft.text.find("effect 1\n"), std::string::npos);
  EXPECT_NE(soft.text.find("effect 0\n"), std::string::npos);
  const SceneRun gl = RunScene(dir, "gl", scene, {26, 51, 52}, 54);
  ExpectClose(soft, gl, 26, 3);
  EXPECT_EQ(At(gl, 52, 640, 360), 0xFF000000u);
}

TEST(EffectScene, FadeShrinkMosaicAndMaskOnBothBackEnds) {
  kivtest::TempDir dir;
  // The mask: bands of luma 0, 140 and 200 across the 64 x 36 screen.
  std::vector<uint32_t> mask(64 * 36);
  for (int i = 0; i < 64 * 36; ++i) {
    const int x = i % 64;
    mask[i] = 0xFF000000u | (x < 20 ? 0u : x < 40 ? 140u : 200u) * 0x010101u;
  }
  ASSERT_TRUE(plat::PngWriteFile((dir.path() / "Mask05.png").string().c_str(), mask.data(), 64, 36));
  // Old scene: white; new scene: a blue box on black.
  const std::string base = "screen 64 36\nbox old 64 36 0xFFFFFFFF 10\nshow old 1\n"
                           "box new 16 16 0xFF2040C0 5\npos new 4 4\n@1 release old\n@1 show new 1\n";
  struct Case {
    const char* what;
    int type;
  } const cases[] = {{"fade", 1}, {"softened fade", 2}, {"shrink", 3}, {"mosaic", 6}, {"mask", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string scene = base + "@1 effect " + std::to_string(c.type) + " 1000\n";
    const SceneRun soft = RunScene(dir, "soft", scene, {0, 26, 27, 52}, 53);
    const SceneRun gl = RunScene(dir, "gl", scene, {0, 26, 27, 52}, 53);
    const uint32_t blue = Blend(0xFF2040C0u, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(At(soft, 52, 8, 8), blue);  // the new scene alone after the end
    EXPECT_EQ(At(soft, 52, 40, 20), 0xFF000000u);
    switch (c.type) {
      case 1:
      case 2:  // alpha 127 over the new scene
        EXPECT_EQ(At(soft, 26, 40, 20), Blend(kWhite, 0xFF000000u, 0x7FFFFFFFu));
        EXPECT_EQ(At(soft, 26, 8, 8), Blend(kWhite, blue, 0x7FFFFFFFu));
        break;
      case 3:  // 1280 x 720 window rules: at p = 0.5 the rectangle is (320, 180)-(960, 540), off this screen
        break;
      case 6:  // the middle shows the old frame (white blocks), the frame after it the new one
        EXPECT_EQ(At(soft, 26, 8, 8), Blend(kWhite, blue, 0xFFFFFFFFu));
        EXPECT_EQ(At(soft, 27, 40, 20), Blend(0xFF000000u, 0xFF000000u, 0xFFFFFFFFu));
        break;
      default:  // L = 127, hi = 158: alpha 255, 144, 0 over the three bands
        EXPECT_EQ(At(soft, 26, 30, 20), Blend(0x90FCFCFCu, 0xFF000000u, 0xFFFFFFFFu));
        EXPECT_EQ(At(soft, 26, 50, 20), 0xFF000000u);
        EXPECT_EQ(At(soft, 26, 10, 20), Blend(kWhite, 0xFF000000u, 0xFFFFFFFFu));
        break;
    }
    for (int f : {0, 26, 27, 52}) ExpectClose(soft, gl, f, kTolerance);
  }
}

TEST(EffectScene, ShrinkRectangleAtHalfTime) {
  kivtest::TempDir dir;
  const std::string scene = "screen 1280 720\nbox old 1280 720 0xFFFFFFFF 10\nshow old 1\n@1 release old\n"
                            "@1 effect 3 1000\n";
  for (const char* renderer : {"soft", "gl"}) {
    SCOPED_TRACE(renderer);
    const SceneRun r = RunScene(dir, renderer, scene, {26}, 27);
    EXPECT_NE(At(r, 26, 320, 180), 0xFF000000u);
    EXPECT_NE(At(r, 26, 959, 539), 0xFF000000u);
    EXPECT_EQ(At(r, 26, 319, 180), 0xFF000000u);
    EXPECT_EQ(At(r, 26, 320, 179), 0xFF000000u);
    EXPECT_EQ(At(r, 26, 960, 539), 0xFF000000u);
    EXPECT_EQ(At(r, 26, 959, 540), 0xFF000000u);
  }
}

TEST(EffectScene, SkippableTransitionsEndOnSpaceReturnAndTheLeftButton) {
  kivtest::TempDir dir;
  const std::string scene = "screen 32 32\nbox old 32 32 0xFFFFFFFF 10\nshow old 1\n@1 release old\n"
                            "@1 effect 1 10000 1\n@11 effectis\n@12 effectis\n";
  for (const char* key : {"key SPACE down", "key RETURN down", "click left"}) {
    SCOPED_TRACE(key);
    // Input lines count frames from 1: line 11 is the tool's frame 10.
    const SceneRun r = RunScene(dir, "soft", scene, {9, 10, 11}, 13, std::string("frame 11 ") + key + "\n");
    EXPECT_NE(At(r, 9, 5, 5), 0xFF000000u);   // still fading
    EXPECT_EQ(At(r, 10, 5, 5), 0xFF000000u);  // the jump to the end
    EXPECT_NE(r.text.find("effect 1\neffect 0\n"), std::string::npos) << r.text;
  }
  // Not skippable: the key changes nothing.
  const std::string fixed = "screen 32 32\nbox old 32 32 0xFFFFFFFF 10\nshow old 1\n@1 release old\n"
                            "@1 effect 1 10000\n";
  const SceneRun r = RunScene(dir, "soft", fixed, {10}, 11, "frame 11 key SPACE down\n");
  EXPECT_NE(At(r, 10, 5, 5), 0xFF000000u);
}

TEST(EffectScene, SpriteCrossFadeAndScreenRasterOnBothBackEnds) {
  kivtest::TempDir dir;
  const std::string scene =
      "screen 64 36\nbox a 16 16 0xFF2040C0 10\nbox b 16 16 0xFFE0A010 10\npos a 8 8\nshow a 1\nshow b 1\n"
      "@1 transition t a b 1 1000\n";
  const SceneRun soft = RunScene(dir, "soft", scene, {1, 26, 51}, 52);
  const SceneRun gl = RunScene(dir, "gl", scene, {1, 26, 51}, 52);
  // p = 0.5: c = 127, colours mixed, alpha (127 x 255) / 256 + (128 x 255) / 256 = 253;
  // p = 1: c = 255, alpha 254.
  EXPECT_EQ(At(soft, 26, 10, 10), Blend(Mix(0x2040C0u, 0xE0A010u, 127, 253), 0xFF000000u, 0xFFFFFFFFu));
  EXPECT_EQ(At(soft, 26, 30, 30), 0xFF000000u);
  EXPECT_EQ(At(soft, 51, 10, 10), Blend(Mix(0x2040C0u, 0xE0A010u, 255, 254), 0xFF000000u, 0xFFFFFFFFu));
  // The hardware composes the parts exactly: at p = 0.5 the outgoing part has
  // alpha 128 / 255 over the incoming one, the alphas add up to 1.
  const double a1 = 128.0 / 255.0;
  for (int c = 0; c < 3; ++c) {
    const double want = Ch(0xE0A010u, c) * a1 + Ch(0x2040C0u, c) * (1.0 - a1);
    EXPECT_NEAR(Ch(At(gl, 26, 10, 10), c), want, 1.0) << c;
  }
  // The software mix truncates (channels and both alphas) before its blit truncates again.
  for (int f : {1, 26, 51}) ExpectClose(soft, gl, f, kTolerance);

  // A screen raster: both back ends draw it; the frame differs from the plain one.
  const std::string raster = "screen 64 36\nbox a 32 32 0xFF2040C0 10\npos a 8 2\nshow a 1\n"
                             "@1 fx screen 0 1 0 1000 0.5 0.5\n";
  for (const char* renderer : {"soft", "gl"}) {
    SCOPED_TRACE(renderer);
    const SceneRun plain = RunScene(dir, renderer, "screen 64 36\nbox a 32 32 0xFF2040C0 10\npos a 8 2\nshow a 1\n",
                               {10}, 11);
    const SceneRun waved = RunScene(dir, renderer, raster, {10}, 11);
    EXPECT_NE(plain.frames.at(10), waved.frames.at(10));
  }
}

// Buttons under scripted input: the pointer's client position is mapped to
// the logical screen by the window and full-screen aspect rules (a 4:3 screen
// on the headless 1920 x 1080 display: stretched, centred, fitted).
TEST(EffectScene, ButtonsAnswerTheirPositionsInWindowAndFullScreenAspectModes) {
  kivtest::TempDir dir;
  // Frame F of the plan runs at 100 + F: the full-screen request is made every
  // frame from 3 to 99 of the plan's lead-in, since the library refuses window
  // requests until its window thread has marked it running.
  auto at = [](int f) { return "@" + std::to_string(100 + f) + " "; };
  std::string scene =
      "screen 960 720\nbox mid 40 40 0xFFFFFFFF 10\npos mid 460 340\nshow mid 1\n"
      "box corner 20 20 0xFFFFFFFF 10\npos corner 30 30\nshow corner 1\nbutton mid\nbutton corner\n"
      "@1 react\n@2 aspect 0\n";
  for (int f = 3; f < 100; ++f) scene += "@" + std::to_string(f) + " fullscreen 1\n";
  scene += at(6) + "react\n" + at(7) + "react\n" + at(8) + "aspect 2\n" + at(10) + "react\n" + at(11) + "react\n" +
           at(12) + "react\n" + at(13) + "aspect 1\n" + at(15) + "react\n";
  // Input lines count frames from 1; a click carries no position, so the
  // pointer is placed again after it.
  auto in = [](int f) { return "frame " + std::to_string(101 + f) + " "; };
  const std::string input = std::string("frame 2 mouse 40 40\n") +  // windowed: (40, 40)
                            in(6) + "mouse 80 60\n" +                 // stretched: (40, 40)
                            in(7) + "mouse 960 540\n" +               // the middle
                            in(10) + "mouse 520 220\n" +              // centred at (480, 180): (40, 40)
                            in(11) + "click left\n" + in(11) + "mouse 960 540\n" +
                            in(15) + "mouse 300 60\n";                // fitted (240, 0, 1680, 1080): (40, 40)
  const SceneRun r = RunScene(dir, "soft", scene, {}, 117, input);
  EXPECT_EQ(r.text,
            "react - corner -\nreact - corner -\nreact - mid -\nreact - corner -\nreact - mid mid\n"
            "react mid mid -\nreact - corner -\n");
}

// A held left button: an entry with flag 2 clicks again on the key repeat
// (after 500 ms), one with flag 1 only on the push.
TEST(EffectScene, KeyRepeatClicksAgainOnlyWithFlagTwo) {
  kivtest::TempDir dir;
  for (int flags : {1, 2}) {
    SCOPED_TRACE(flags);
    std::string scene = "screen 320 240\nbox a 40 40 0xFFFFFFFF 10\npos a 100 100\nshow a 1\nbutton a " +
                        std::to_string(flags) + "\n";
    for (int f = 1; f <= 45; ++f) scene += "@" + std::to_string(f) + " react\n";
    const SceneRun r = RunScene(dir, "soft", scene, {}, 46,
                                "frame 2 mouse 110 110\nframe 3 button left down\nframe 3 mouse 110 110\n");
    int results = 0;
    for (size_t at = r.text.find("react a "); at != std::string::npos; at = r.text.find("react a ", at + 1)) ++results;
    // 45 frames of 20 ms: the push, then from 500 ms on a click every other frame.
    if (flags == 1) EXPECT_EQ(results, 1) << r.text;
    else EXPECT_GE(results, 8) << r.text;
  }
}

// A switch between window and full screen ends a running transition (its
// duration becomes 1 ms). The request is made every frame: the library
// refuses window requests until its window thread has marked it running,
// which may come a few frames after the game thread's first frames.
TEST(EffectScene, AWindowModeSwitchEndsARunningTransition) {
  kivtest::TempDir dir;
  std::string scene = "screen 64 36\nbox old 64 36 0xFFFFFFFF 10\nshow old 1\n@1 release old\n"
                      "@1 effect 1 1000000\n@2 effectis\n@200 effectis\n";
  for (int f = 3; f < 190; ++f) scene += "@" + std::to_string(f) + " fullscreen 1\n";
  const SceneRun r = RunScene(dir, "soft", scene, {}, 201);
  EXPECT_EQ(r.text, "effect 1\neffect 0\n");
}

}  // namespace
