// Full-window movies in whole headless runs (manual clock, dumped frames, WAV
// output, scripted input): colour steps at chosen frames, the tone, a movie
// inside an archive, skip keys with and without the fade, refused names,
// damaged movies, and a read error that rebuilds the movie and resumes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/input_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/movie_internal.h"
#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "platform/clock.h"
#include "platform/movie_encode.h"
#include "platform/movie_ff.h"
#include "platform/picture.h"
#include "support/support.h"

namespace {

struct MovieState {
  std::string movie;
  int skipKeys = 0;
  int played = -1;
  uint32_t start = 0;
  std::vector<std::string> lines;  // "event time"
  int lastSkipState = 0;
  int endedAt = -1;  // movie time at which IsMovie went back to 0
  bool fadeSeen = false;
  int fadeAt = -1;
  std::atomic<int> frame{0};
  int failReadAtFrame = -1;
  std::vector<int> cursorCount;  // the cursor's visibility counter in each frame
};
MovieState* g_run = nullptr;

void Sink(const char* text) {
  if (!g_run) return;
  std::string t(text);
  const int at = static_cast<int>(KivtimeGetTime() - g_run->start);
  auto add = [&](const char* name) { g_run->lines.push_back(std::string(name) + " " + std::to_string(at)); };
  if (t == "EC_COMPLETE: \n") add("complete");
  else if (t == "EC_USERABORT: \n") add("userabort");
  else if (t == "EC_ERRORABORT: \n") {
    add("errorabort");
    plat::movie::SetReadFailureForTest(-1);  // the rebuilt movie reads again
  }
}

int Proc(void*) {
  MovieState& r = *g_run;
  const int f = ++r.frame;
  if (f == 1) {
    r.start = KivtimeGetTime();
    r.played = KivVideoPlay(r.movie.c_str(), r.skipKeys);
    return 0;
  }
  if (f == r.failReadAtFrame) plat::movie::SetReadFailureForTest(0);
  r.cursorCount.push_back(KivCursorShowCount());
  if (r.endedAt < 0 && !IsMovie()) r.endedAt = static_cast<int>(KivtimeGetTime() - r.start);
  return 0;
}

// Called through the frame loop's movie update order: watch the skip state
// from a task is impossible while the movie holds the frame, so a second
// observer runs from the debugger sink and from the end function instead.
int Start() {
  void* d = nullptr;
  return KivTaskCreate(Proc, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "movie") ? 1 : 0;
}

class MovieRun : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.path() / "data";
    std::filesystem::create_directories(data_);
    KivSystemPathSetBase(data_.string().c_str());
    KivDebuggerSetSink(&Sink);
  }
  void TearDown() override {
    KivDebuggerSetSink(nullptr);
    KivSystemPathSetBase("");
    KivMovieSetTransitionsEnabled(1);
    plat::movie::SetReadFailureForTest(-1);
    g_run = nullptr;
  }

  std::vector<uint8_t> Movie(bool asf, int frames, bool audio = true, int width = 160, int height = 120) {
    plat::movie::EncodeParams params;
    params.asf = asf;
    params.width = width;
    params.height = height;
    params.frames = frames;
    params.audio = audio;
    std::string path = (dir_.path() / "tmp.bin").string(), err;
    EXPECT_TRUE(plat::movie::EncodeMovie(params, path, &err)) << err;
    return kivtest::ReadFileBytes(path);
  }

  // One run of `frames` frames; the movie starts in frame 1.
  void Play(MovieState& run, int frames, const std::string& input = "", const std::string& dumpList = "") {
    g_run = &run;
    kivtest::ScopedEnv host("KIV_HOST", "headless");
    kivtest::ScopedEnv audio("KIV_AUDIO", ("wav:" + (dir_.path() / "out.wav").string()).c_str());
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(frames).c_str());
    kivtest::ScopedEnv dump("KIV_DUMP", dumpList.empty() ? nullptr : (dir_.path() / "dump").c_str());
    kivtest::ScopedEnv list("KIV_DUMP_FRAMES", dumpList.empty() ? nullptr : dumpList.c_str());
    if (!dumpList.empty()) std::filesystem::create_directories(dir_.path() / "dump");
    kivtest::WriteFileText(dir_.path() / "input.txt", input);
    kivtest::ScopedEnv in("KIV_INPUT", input.empty() ? nullptr : (dir_.path() / "input.txt").c_str());
    plat::ClockSetManual(true, 1000);
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.virtualWidth = p.windowWidth = 320;
    p.virtualHeight = p.windowHeight = 240;
    p.systemFlags &= ~KIV_SYSFLAG_3D;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    EXPECT_EQ(IsMovie(), 0);
    EXPECT_EQ(KivUninit(), 1);
    plat::ClockSetManual(false);
  }

  plat::Image Dumped(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", index);
    auto bytes = kivtest::ReadFileBytes(dir_.path() / "dump" / name);
    plat::Image img;
    EXPECT_TRUE(plat::PngDecode(bytes.data(), bytes.size(), &img)) << name;
    return img;
  }

  uint32_t DumpedCentre(int index) {
    plat::Image img = Dumped(index);
    if (img.pixels.empty()) return 0;
    return img.pixels[static_cast<size_t>(img.height / 2) * img.width + img.width / 2] & 0xFFFFFF;
  }

  kivtest::TempDir dir_;
  std::filesystem::path data_;
};

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > tol) return false;
  return true;
}

int EventTime(const MovieState& r, const std::string& name) {
  for (const std::string& l : r.lines)
    if (l.rfind(name + " ", 0) == 0) return std::atoi(l.c_str() + name.size() + 1);
  return -1;
}

TEST_F(MovieRun, PlaysLooseAndFromAnArchiveAndWmvWithColourStepsAndTone) {
  auto mpg = Movie(false, 75);
  auto wmv = Movie(true, 75);
  kivtest::WriteFileBytes(data_ / "loose.mpg", mpg);
  kivtest::WriteFileBytes(data_ / "clip.wmv", wmv);
  std::vector<uint8_t> pac;
  std::string err;
  ASSERT_TRUE(KivPacBuild({{"packed.mpg", mpg}}, &pac, &err)) << err;
  kivtest::WriteFileBytes(dir_.path() / "data.pac", pac);
  for (const char* name : {"loose.mpg", "packed.mpg", "clip.wmv"}) {
    SCOPED_TRACE(name);
    MovieState run;
    run.movie = name;
    // Presented frames 29, 89 and 149 show about 0.5, 1.5 and 2.5 s.
    Play(run, 240, "", "29,89,149");
    EXPECT_EQ(run.played, 1);
    EXPECT_TRUE(Near(DumpedCentre(29), 0xC02020, 10)) << std::hex << DumpedCentre(29);
    EXPECT_TRUE(Near(DumpedCentre(89), 0x20C020, 10)) << std::hex << DumpedCentre(89);
    EXPECT_TRUE(Near(DumpedCentre(149), 0x2020C0, 10)) << std::hex << DumpedCentre(149);
    ASSERT_EQ(run.lines.size(), 1u);
    const int done = EventTime(run, "complete");
    EXPECT_GE(done, 2900);
    EXPECT_LE(done, 3300);
    // The tone: about 1,000 zero crossings a second in the middle of the movie.
    auto s = soundfix::WavSamples(kivtest::ReadFileBytes(dir_.path() / "out.wav"));
    ASSERT_GT(s.size(), 2u * 44100 * 2);
    int crossings = 0;
    for (size_t i = 2 * 44100 / 2; i < 2 * 44100 * 3 / 2; i += 2)
      if ((s[i] < 0) != (s[i + 2] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 2000, 80);
  }
}

// A movie of another shape than the window is stretched over the whole client area: no bars.
TEST_F(MovieRun, AMovieOfAnotherShapeCoversTheWholeWindow) {
  for (auto [w, h] : {std::pair{64, 64}, std::pair{320, 80}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    kivtest::WriteFileBytes(data_ / "shape.mpg", Movie(false, 50, false, w, h));
    MovieState run;
    run.movie = "shape.mpg";
    Play(run, 160, "", "29");
    EXPECT_EQ(run.played, 1);
    plat::Image img = Dumped(29);
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    int off = 0;
    for (uint32_t px : img.pixels)
      if (!Near(px & 0xFFFFFF, 0xC02020, 24)) ++off;
    EXPECT_EQ(off, 0) << "pixels outside the movie's picture";
  }
}

// Closing the window during a movie asks the quit question with the cursor shown; answered No,
// the movie goes on with the cursor hidden again over its picture.
TEST_F(MovieRun, TheCursorHidesAgainWhenTheMovieGoesOnAfterTheQuitQuestion) {
  kivtest::WriteFileBytes(data_ / "long.mpg", Movie(false, 75, false));
  kivtest::ScopedEnv answers("KIV_ANSWERS", "no");
  MovieState run;
  run.movie = "long.mpg";
  Play(run, 200, "frame 5 mouse 100 100\nframe 20 close\n");
  EXPECT_EQ(run.played, 1);
  ASSERT_GE(run.cursorCount.size(), 35u);
  EXPECT_LT(run.cursorCount[10], 0);  // a move over the movie hid it
  EXPECT_LT(run.cursorCount[30], 0);  // and the close left it hidden
}

TEST_F(MovieRun, SkipFadesOverOneSecondOrEndsAtOnceWithoutTransitions) {
  kivtest::WriteFileBytes(data_ / "m.mpg", Movie(false, 100));
  for (int transitions : {1, 0}) {
    SCOPED_TRACE(transitions);
    KivMovieSetTransitionsEnabled(transitions);
    MovieState run;
    run.movie = "m.mpg";
    Play(run, 200, "frame 31 key ESCAPE down\nframe 32 key ESCAPE up\n", "40,60");
    ASSERT_EQ(run.lines.size(), 1u);
    const int abort = EventTime(run, "userabort");
    // Escape is seen in frame 31, about 500 ms into the movie.
    if (transitions) {
      EXPECT_GE(abort, 1480);
      EXPECT_LE(abort, 1540);
      // Halfway through the fade, the picture is darker than the colour.
      const uint32_t c = DumpedCentre(40);
      EXPECT_LT((c >> 16) & 255, 0xC0 - 10u) << std::hex << c;
      EXPECT_GT((c >> 16) & 255, 0x10u) << std::hex << c;
    } else {
      EXPECT_GE(abort, 480);
      EXPECT_LE(abort, 540);
    }
  }
}

TEST_F(MovieRun, SkipKeysFollowTheSkipArgument) {
  kivtest::WriteFileBytes(data_ / "m.mpg", Movie(false, 50, false));
  struct Case {
    const char* input;
    int skipKeys;
    bool skips;
  } cases[] = {
      {"frame 10 key SPACE down\nframe 11 key SPACE up\n", 0, false},
      {"frame 10 key SPACE down\nframe 11 key SPACE up\n", 1, true},
      {"frame 10 click right\n", 0, true},
      {"frame 10 click left\n", 0, false},
      {"frame 10 click left\n", 1, true},
      {"frame 9 key LALT down\nframe 10 key RETURN down\nframe 11 key RETURN up\nframe 11 key LALT up\n", 1, false},
  };
  KivMovieSetTransitionsEnabled(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    MovieState run;
    run.movie = "m.mpg";
    run.skipKeys = c.skipKeys;
    Play(run, 150, c.input);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(EventTime(run, "userabort") >= 0, c.skips);
    EXPECT_EQ(EventTime(run, "complete") >= 0, !c.skips);
  }
}

TEST_F(MovieRun, RefusedNamesAndDamagedMoviesReturnZeroAndTheGameGoesOn) {
  auto mpg = Movie(false, 10);
  kivtest::WriteFileBytes(data_ / "m.wmv", Movie(true, 10));
  std::vector<uint8_t> junk(5000, 0x47);
  kivtest::WriteFileBytes(data_ / "junk.mpg", junk);
  kivtest::WriteFileBytes(data_ / "cut.mpg", std::vector<uint8_t>(mpg.begin(), mpg.begin() + 40));
  kivtest::WriteFileBytes(data_ / "m.avi", mpg);
  struct Case {
    const char* name;
    int wmv;
  } cases[] = {{"m.wmv", 0}, {"m.avi", 1}, {"missing.mpg", 1}, {"junk.mpg", 1}, {"cut.mpg", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieState run;
    run.movie = c.name;
    g_run = &run;
    kivtest::ScopedEnv host("KIV_HOST", "headless");
    kivtest::ScopedEnv audio("KIV_AUDIO", "null");
    kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "5");
    plat::ClockSetManual(true, 1000);
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.wmvEnabled = c.wmv;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    EXPECT_EQ(KivUninit(), 1);
    plat::ClockSetManual(false);
    EXPECT_EQ(run.played, 0);
    EXPECT_EQ(run.frame.load(), 5);  // the task ran every frame: no movie held it
    EXPECT_TRUE(run.lines.empty());
  }
}

TEST_F(MovieRun, AReadErrorRebuildsTheMovieAndResumesWhereItWas) {
  kivtest::WriteFileBytes(data_ / "long.mpg", Movie(false, 250));  // 10 s
  MovieState run;
  run.movie = "long.mpg";
  run.failReadAtFrame = 120;  // about 2 s in
  Play(run, 800, "", "200");
  ASSERT_EQ(run.lines.size(), 2u);
  const int err = EventTime(run, "errorabort"), done = EventTime(run, "complete");
  EXPECT_GE(err, 1900);
  EXPECT_LT(err, 6000);
  // Resumed at the kept position: it ends when the movie would have ended.
  EXPECT_GE(done, 9900);
  EXPECT_LE(done, 10300);
  // IsMovie stayed set from the error to the end.
  EXPECT_GE(run.endedAt, done);
  // Frame 200 (about 3.3 s) shows the fourth second's colour.
  EXPECT_TRUE(Near(DumpedCentre(200), 0xE0E0E0, 10)) << std::hex << DumpedCentre(200);
}

TEST(MovieVolume, VolumeTypes) {
  EXPECT_EQ(KivVideoVolumeOf(3, 3000, 5000), 0);
  EXPECT_EQ(KivVideoVolumeOf(3, 8000, 5000), 3000);
  EXPECT_EQ(KivVideoVolumeOf(0, 3000, 5000), 3000);
  EXPECT_EQ(KivVideoVolumeOf(1, 3000, 5000), 5000);
  EXPECT_EQ(KivVideoVolumeOf(2, 5000, 5000), 2500);
  EXPECT_EQ(KivVideoVolumeOf(0, 20000, 0), 10000);
  EXPECT_EQ(KivSetVideoVolumeType(0), 0);
  EXPECT_EQ(KivSetVideoVolumeType(7), 3);  // low 2 bits: 3, all changed
  EXPECT_EQ(KivSetVideoVolumeType(1), 2);
  EXPECT_EQ(KivSetVideoVolumeType(0), 1);
}

int StartOk() { return 1; }

// The volume type is part of the library's state: every start begins at 0,
// whatever a previous start in the same process left.
TEST(MovieVolume, EveryStartBeginsWithVolumeTypeZero) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  KivSetVideoVolumeType(2);  // before any start
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = StartOk;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivSetVideoVolumeType(3), 3);  // from 0: both bits change
    EXPECT_EQ(KivUninit(), 1);
  }
  KivSetVideoVolumeType(0);
}

}  // namespace
