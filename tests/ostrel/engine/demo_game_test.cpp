// The demo game as built, played by its own scripted input (tools/demogame/autoplay.txt) under
// the manual clock with the software back end: the title, the scene and its lines, the back-log
// opened and closed from its button, a save from the scene's button, the first choice, the title's continue button bringing the saved line
// back, the second choice taken with the keys, and the quit button ending the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "tests/ostrel/game_folder.h"

namespace {

namespace fs = std::filesystem;

struct DemoGame : ostreltest::GameFolder {
  void SetUp() override {
    MakeGame("Ostrel/Demo", "Ostrel Demo");
    const fs::path bin = KIV_BIN_DIR;
    for (const char* name : {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat", "TITLE_BG.png",
                             "PARK_BG.png", "MINA.png", "MINA_SIT.png", "BUTTON.png", "CHOICE.png", "PANEL.png", "DEMO_TICK.wav",
                             "DEMO_BGM.wav", "VO_MINA_01.wav", "VO_MINA_02.wav", "VO_MINA_03.wav", "VO_MINA_04.wav"}) {
      std::error_code ec;
      fs::copy_file(bin / name, game / name, fs::copy_options::overwrite_existing, ec);
      ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
  }
  bool Dumped(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", n);
    return fs::exists(dump / name);
  }
  // Pixels of a rectangle whose green channel lies between the dark panel and white: the
  // smoothed edges of the glyphs.
  int Edges(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    int count = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++) {
        const uint32_t g = (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF;
        if (g >= 0x60 && g < 0xC0) ++count;
      }
    return count;
  }
  // Pixels of a rectangle that are white or nearly (text drawn over the sky).
  int White(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    int count = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++) {
        const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
        if ((p & 0xF0F0F0u) == 0xF0F0F0u) ++count;
      }
    return count;
  }
  // Green channel summed over a rectangle: the lines are drawn white on the dark panel.
  uint64_t Ink(int n, int x0, int y0, int x1, int y1) {
    const plat::Image img = Frame(n);
    uint64_t sum = 0;
    for (int y = y0; y < y1 && y < img.height; y++)
      for (int x = x0; x < x1 && x < img.width; x++) {
        const uint32_t g = (img.pixels[size_t(y) * size_t(img.width) + size_t(x)] >> 8) & 0xFF;
        if (g > 0xC0) sum += g;
      }
    return sum;
  }
};

constexpr uint32_t kFace = 0xFFF6DCC6u;

// The loudest amplitude of a tone of `hz` (left side) over windows of a tenth of a second.
double Loudest(const std::vector<int16_t>& s, double hz) {
  const size_t frames = s.size() / 2, window = 4410;
  double best = 0;
  for (size_t from = 0; from + window <= frames; from += window / 2) {
    double re = 0, im = 0;
    for (size_t i = from; i < from + window; ++i) {
      const double a = 2.0 * M_PI * hz * double(i) / 44100.0;
      re += s[2 * i] * std::cos(a);
      im += s[2 * i] * std::sin(a);
    }
    best = std::max(best, 2.0 * std::sqrt(re * re + im * im) / double(window));
  }
  return best;
}

TEST_F(DemoGame, PlaysItselfThroughTitleSceneSaveChoicesAndContinue) {
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(fs::path(KIV_SOURCE_DIR) / "tools/demogame/autoplay.txt");
  const std::string input(bytes.begin(), bytes.end());
  ASSERT_FALSE(input.empty());
  const std::string wav = (dir.path() / "out.wav").string();
  ostreltest::Outcome r = RunDumped("60,200,260,280,300,345,470,840,1020,1300", 1400, input, {{"KIV_AUDIO", "wav:" + wav}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The title: its ground strip and a button with its label.
  EXPECT_TRUE(Near(Probe(60, 640, 680), 0xFF181020u));
  EXPECT_GT(Ink(60, 500, 360, 780, 416), 0u);
  // Its title is drawn with smooth glyph edges too.
  EXPECT_GT(Edges(60, 400, 150, 900, 260), 200);
  // The scene: the sky, her face in the middle, her first line on the panel.
  EXPECT_TRUE(Near(Probe(200, 640, 295), kFace));
  EXPECT_GT(Ink(200, 100, 550, 1180, 620), 0u);
  // Her line is drawn with smooth glyph edges, as the button labels are (not in one bit).
  EXPECT_GT(Edges(200, 110, 555, 700, 595), 300);
  // The bench she can rest on stands on the right of the park.
  EXPECT_TRUE(Near(Probe(200, 1000, 460), 0xFFA87448u));
  // The log button opens the back-log over the dimmed scene, with both lines read so far; pressed
  // again it closes.
  EXPECT_LT((Probe(260, 200, 200) >> 16) & 0xFF, 0x40u);
  EXPECT_GT(Ink(260, 140, 340, 1140, 470), 0u);
  EXPECT_GT((Probe(280, 200, 200) >> 16) & 0xFF, 0x60u);
  // The save button pressed during the second line wrote slot 1, and says so under the buttons.
  EXPECT_TRUE(fs::exists(game / "save" / "save001.dat"));
  EXPECT_EQ(White(280, 1000, 142, 1260, 190), 0);
  EXPECT_GT(White(300, 1000, 142, 1260, 190), 100);
  // The choice stands above her head, and her question stays on the panel under it.
  EXPECT_FALSE(Near(Probe(345, 640, 60), Probe(280, 640, 60)));
  EXPECT_GT(Ink(345, 360, 40, 920, 96), 0u);
  EXPECT_TRUE(Near(Probe(345, 640, 295), kFace));
  EXPECT_GT(Ink(345, 100, 550, 1180, 620), 0u);
  // The first choice: she walked 260 pixels to the left.
  EXPECT_TRUE(Near(Probe(470, 380, 295), kFace));
  EXPECT_FALSE(Near(Probe(470, 640, 295), kFace));
  // Continue from the title: the saved second line is back, she stands in the middle again.
  EXPECT_TRUE(Near(Probe(840, 640, 295), kFace));
  EXPECT_GT(Ink(840, 100, 550, 1180, 620), 0u);
  EXPECT_GT(Ink(840, 980, 20, 1260, 76), 0u);  // the save button and its label came back too
  // The second choice, taken with the keys: she sits on the bench on the right.
  EXPECT_TRUE(Near(Probe(1020, 975, 320), kFace));
  EXPECT_FALSE(Near(Probe(1020, 640, 295), kFace));
  // The quit button ended the program before the frame limit.
  EXPECT_FALSE(Dumped(1300));
  const std::vector<int16_t> pcm = soundfix::WavSamples(kivtest::ReadFileBytes(wav));
  // Each of her four lines was heard at a speaking level: its own pitch (440, 520, 600 and 480 Hz)
  // on the sound out, well over the quiet tune under the scene (its notes lie lower).
  for (double hz : {440.0, 520.0, 600.0, 480.0}) EXPECT_GT(Loudest(pcm, hz), 5000.0) << hz << " Hz";
  for (double hz : {262.0, 392.0}) {
    EXPECT_GT(Loudest(pcm, hz), 200.0) << hz << " Hz";
    EXPECT_LT(Loudest(pcm, hz), 2000.0) << hz << " Hz";
  }
}

}  // namespace
