// The debug inspectors: the sprite inspector's frame on real sprites with
// synthetic input (pick, blink, drag, turns, arrows, wheel, deselect, Escape),
// the camera inspector's angle and target, and a whole headless run in which
// the inspector holds the program's tasks while it is open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/input_internal.h"
#include "kiv/runtime/inspector_internal.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "support/support.h"
#include "tests/kiv/runtime/headless_run.h"

namespace {

TEST(Inspector, BlinkAlphaFollowsTheSineOfThePhase) {
  struct Case {
    int32_t phase;
    uint32_t alpha;
  } cases[] = {{0, 0}, {2, 6}, {64, 180}, {128, 255}, {192, 180}, {200, 161}, {256, 0}, {384, 255}};
  for (const Case& c : cases) {
    const uint32_t col = KivInspectorBlink(c.phase, 0x80123456u);
    EXPECT_EQ(col >> 24, c.alpha) << c.phase;
    EXPECT_EQ(col & 0xFFFFFFu, 0x123456u);
  }
}

TEST(Inspector, TurnsWrapWithTheSignOfTheDividend) {
  EXPECT_EQ(KivInspectorTurn(0, -1, 512.0f), -1);
  EXPECT_EQ(KivInspectorTurn(-511, -1, 512.0f), 0);
  EXPECT_EQ(KivInspectorTurn(-300, -1, 256.0f), -45);
  EXPECT_EQ(KivInspectorTurn(511, 1, 512.0f), 0);
  EXPECT_EQ(KivInspectorTurn(10, 1, 0.0f), 11);
  EXPECT_EQ(KivInspectorTurn(511, 1, 0.0f), 0);
  EXPECT_EQ(KivInspectorTurn(359, 1, 360.7f), 0);
}

class SpriteInspector : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    s_ = KivSpriteCreate(list_, 100, 100, 5);
    ASSERT_NE(s_, nullptr);
    std::fill_n(KivTexturePixels(s_->texture), 100 * 100, 0xFFFFFFFFu);
    KivSpriteViewCtrl(s_, 1);
    KivSpriteSetPos(s_, 50, 60, 3);
    KivSpriteSetColor(s_, 0xC0112233u);
    d_ = KivSpriteCtrlData{};
  }
  void TearDown() override {
    KivSpriteRelease(list_, s_);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
  }
  KivInspectorInput At(int x, int y) {
    KivInspectorInput in;
    in.mouseX = x;
    in.mouseY = y;
    return in;
  }
  KivSpriteInfo Info() {
    KivSpriteInfo i;
    KivSpriteGetInfo(s_, &i);
    return i;
  }
  KivRenderList* list_ = nullptr;
  KivSprite* s_ = nullptr;
  KivSpriteCtrlData d_{};
};

TEST_F(SpriteInspector, PicksBlinksDragsTurnsScalesAndDeselects) {
  // Hovering does not select; a left push over the sprite does.
  EXPECT_FALSE(KivSpriteCtrlStep(&d_, At(70, 70)));
  EXPECT_EQ(d_.sprite, nullptr);
  KivInspectorInput in = At(10, 10);
  in.keyPush = KIV_KEY_LBUTTON;
  KivSpriteCtrlStep(&d_, in);
  EXPECT_EQ(d_.sprite, nullptr);  // nothing under the mouse
  EXPECT_EQ(d_.cursor, KIV_CURSOR_HAND);  // the hand all the same
  in = At(70, 70);
  in.keyPush = KIV_KEY_LBUTTON;
  KivSpriteCtrlStep(&d_, in);
  ASSERT_EQ(d_.sprite, s_);
  EXPECT_EQ(d_.savedColour, 0xC0112233u);
  EXPECT_EQ(d_.posX, 50);
  // Blink: alpha from phase 0, 2, 4...
  std::vector<uint32_t> alphas;
  for (int i = 0; i < 3; ++i) {
    KivSpriteCtrlStep(&d_, At(70, 70));
    alphas.push_back(Info().colour >> 24);
    EXPECT_EQ(Info().colour & 0xFFFFFF, 0x112233u);
  }
  EXPECT_EQ(alphas, (std::vector<uint32_t>{0, 6, 12}));
  // Drag only while the left button is held and the mouse is on the screen.
  in = At(80, 80);
  in.moveX = 5;
  in.moveY = -3;
  KivSpriteCtrlStep(&d_, in);  // not held
  in.keyOn = KIV_KEY_LBUTTON;
  KivSpriteCtrlStep(&d_, in);
  KivSpriteCtrlStep(&d_, in);
  in.mouseX = -1;
  KivSpriteCtrlStep(&d_, in);  // outside
  EXPECT_EQ(d_.moveX, 10);
  EXPECT_EQ(d_.moveY, -6);
  EXPECT_EQ(Info().posX, 60.0f);
  EXPECT_EQ(Info().posY, 54.0f);
  // Arrows, Shift+Up for depth; the render order follows z.
  in = At(80, 80);
  in.keyOn = KIV_KEY_RIGHT | KIV_KEY_DOWN;
  KivSpriteCtrlStep(&d_, in);
  in.keyOn = KIV_KEY_SHIFT | KIV_KEY_UP;
  KivSpriteCtrlStep(&d_, in);
  EXPECT_EQ(d_.moveX, 11);
  EXPECT_EQ(d_.moveY, -5);
  EXPECT_EQ(d_.moveZ, -1);
  EXPECT_EQ(Info().posZ, 2.0f);
  EXPECT_EQ(s_->node->priority, 2 + 5);
  // Turns: Shift+D below zero stays negative; Shift+U.
  in.keyOn = KIV_KEY_SHIFT;
  in.letters = 1u << ('d' - 'a') | 1u << ('u' - 'a');
  KivSpriteCtrlStep(&d_, in);
  KivSpriteCtrlStep(&d_, in);
  EXPECT_EQ(d_.drotZ, -2);
  EXPECT_EQ(d_.drotX, 2);
  EXPECT_EQ(Info().rotZ, -2.0f);
  // Wheel: towards the user grows, away shrinks, by 0.01.
  in = At(80, 80);
  in.wheel = -1;
  KivSpriteCtrlStep(&d_, in);
  KivSpriteCtrlStep(&d_, in);
  in.wheel = 1;
  KivSpriteCtrlStep(&d_, in);
  EXPECT_NEAR(Info().scaleX, 1.01f, 1e-5);
  char line[512];
  KivSpriteCtrlStatus(&d_, line, sizeof line);
  EXPECT_NE(std::string(line).find("scale 101"), std::string::npos) << line;
  // Right push: the colour comes back, the place stays.
  in = At(80, 80);
  in.keyPush = KIV_KEY_RBUTTON;
  KivSpriteCtrlStep(&d_, in);
  EXPECT_EQ(d_.sprite, nullptr);
  EXPECT_EQ(Info().colour, 0xC0112233u);
  EXPECT_EQ(Info().posX, 61.0f);
  EXPECT_EQ(Info().posZ, 2.0f);
  // Escape asks to close.
  in = At(0, 0);
  in.keyPush = KIV_KEY_ESCAPE;
  EXPECT_TRUE(KivSpriteCtrlStep(&d_, in));
}

TEST(CameraInspector, AngleWrapsAndTheTargetCirclesTheCentre) {
  KivCameraCtrlData d{};
  d.centre[0] = 1.0f;
  d.centre[2] = 2.0f;
  d.angle = 511;
  KivInspectorInput in;
  in.keyOn = KIV_KEY_LEFT;
  KivCameraCtrlStep(&d, in);
  EXPECT_EQ(d.angle, 0);
  EXPECT_NEAR(d.at[0], 1.0f + 1.0f, 1e-6);  // sin(2 pi 128 / 512)
  EXPECT_NEAR(d.at[2], 2.0f, 1e-6);
  in.keyOn = KIV_KEY_RIGHT;
  KivCameraCtrlStep(&d, in);
  EXPECT_EQ(d.angle, 511);
  EXPECT_NEAR(d.at[0], 1.0f + std::sin(2 * M_PI * 127 / 512), 1e-5);
  EXPECT_NEAR(d.at[2], 2.0f - std::sin(2 * M_PI * 511 / 512), 1e-5);
  // Up moves eye and centre by the step along z; Shift+Up moves the eye up.
  in.keyOn = KIV_KEY_UP;
  KivCameraCtrlStep(&d, in);
  EXPECT_NEAR(d.eye[2], -kKivCameraStep, 1e-7);
  EXPECT_NEAR(d.centre[2], 2.0f - kKivCameraStep, 1e-7);
  in.keyOn = KIV_KEY_SHIFT | KIV_KEY_UP;
  KivCameraCtrlStep(&d, in);
  EXPECT_NEAR(d.eye[1], kKivCameraStep, 1e-7);
}

// A whole run: Shift+F11 in frame 10 opens the sprite inspector, which holds
// the program's task at once; Escape in frame 20 closes it.
std::atomic<int> g_ran{0};
int Counter(void*) {
  ++g_ran;
  return 0;
}
int StartRun() {
  void* d = nullptr;
  KivTaskCreate(Counter, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "counter");
  return 1;
}

// A headless run in debug mode with the scripted input, `frames` frames at
// `rate` frames a second; the report folder's "system.txt" afterwards.
std::string RunInspector(const char* input, int frames, int rate) {
  kivtest::TempDir dir;
  kivtest::WriteFileText(dir.path() / "input.txt", input);
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(frames).c_str());
  kivtest::ScopedEnv in("KIV_INPUT", (dir.path() / "input.txt").c_str());
  KivSystemPathSetBase(dir.str().c_str());
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = StartRun;
  p.frameRate = rate;
  EXPECT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  KivSystemPathSetBase("");
  auto log = kivtest::ReadFileBytes(dir.path() / "_KIV_DEBUG_REPORT_" / "system.txt");
  return std::string(log.begin(), log.end());
}

TEST(InspectorRun, OpeningHoldsTheProgramsTasksAndEscapeClosesIt) {
  plat::ClockSetManual(true, 1000);
  g_ran = 0;
  const std::string text = RunInspector("frame 9 key LSHIFT down\nframe 10 key F11 down\nframe 11 key F11 up\n"
                                        "frame 11 key LSHIFT up\nframe 20 key ESCAPE down\nframe 21 key ESCAPE up\n",
                                        30, 60);
  plat::ClockSetManual(false);
  // The counter ran in frames 1-9, in none of frames 10-20 (open from the
  // frame of Shift+F11 to the one of Escape), and again from frame 21 or 22.
  EXPECT_GE(g_ran.load(), 30 - 12);
  EXPECT_LE(g_ran.load(), 30 - 11);
  // Headless, the inspector's values went to the debug output's file.
  EXPECT_NE(text.find("mouse"), std::string::npos) << text;
}

}  // namespace

namespace {

// The sprite inspector's cursor: a left press shows the hand (over a sprite or
// not); closing the inspector brings the arrow back. Real time, so a watcher
// thread sees the cursor the game thread loads while the inspector is open.
TEST(InspectorRun, APressShowsTheHandAndClosingTheArrow) {
  std::atomic<bool> running{true};
  std::vector<int> seen;
  std::thread watcher([&] {
    while (running.load()) {
      const int id = KivCursorSystemId();
      if (seen.empty() || seen.back() != id) seen.push_back(id);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  RunInspector("frame 9 key LSHIFT down\nframe 10 key F11 down\nframe 11 key F11 up\n"
               "frame 11 key LSHIFT up\nframe 13 mouse 10 10\nframe 14 click left\n"
               "frame 24 key ESCAPE down\nframe 25 key ESCAPE up\n",
               34, 30);
  running.store(false);
  watcher.join();
  EXPECT_EQ(seen, (std::vector<int>{KIV_CURSOR_ARROW, KIV_CURSOR_HAND, KIV_CURSOR_ARROW}));
}

TEST(CameraInspector, ResetButtonsBringBackTheCameraItOpenedWith) {
  KivCameraCtrlData d{};
  const float eye[3] = {0, 1, -5}, at[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    d.savedEye[i] = d.eye[i] = eye[i];
    d.savedAt[i] = d.at[i] = d.centre[i] = at[i];
    d.savedUp[i] = d.up[i] = up[i];
  }
  auto fly = [&d] {
    KivInspectorInput in;
    for (uint32_t keys : {KIV_KEY_SHIFT | KIV_KEY_UP, uint32_t(KIV_KEY_LEFT), uint32_t(KIV_KEY_UP)}) {
      in.keyOn = keys;
      for (int k = 0; k < 20; ++k) KivCameraCtrlStep(&d, in);
    }
    for (float& v : d.up) v += 0.5f;
  };
  auto same = [](const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
  struct Case {
    KivCameraReset which;
    bool eyeBack, atBack, upBack;
  } cases[] = {{kKivCameraResetFrom, true, false, false},
               {kKivCameraResetAt, false, true, false},
               {kKivCameraResetUp, false, false, true},
               {kKivCameraResetAll, true, true, true}};
  for (const Case& c : cases) {
    fly();
    ASSERT_FALSE(same(d.eye, eye));
    ASSERT_FALSE(same(d.at, at));
    KivCameraCtrlReset(&d, c.which);
    EXPECT_EQ(same(d.eye, eye), c.eyeBack) << c.which;
    EXPECT_EQ(same(d.at, at) && same(d.centre, at), c.atBack) << c.which;
    EXPECT_EQ(same(d.up, up), c.upBack) << c.which;
    KivCameraCtrlReset(&d, kKivCameraResetAll);
  }
  // No camera inspector open: the dialog's buttons have nothing to reset.
  EXPECT_FALSE(KivInspectorCameraButton(kKivCameraResetAll));
}

}  // namespace

namespace {

// The camera inspector moves the camera both back ends draw through: a run in
// debug mode with a picture of three colours, the camera inspector opened
// (Ctrl+F11), turned once (Left), and closed (Escape), with every frame
// dumped. While it is turned the frames change (the picture moves left and
// narrows as the hardware back end's view shows it); closed, the camera is as
// before. The two back ends show the turned camera alike.
bool g_gpuDrew = false;
KivRenderList* g_pictureList = nullptr;
int NoteBackEnd(void*) {
  g_gpuDrew = KivGetMaxTextureSize() > 0;  // the hardware back end runs
  return 0;
}
int StartPicture() {
  // The picture is drawn until the run ends and the library goes with it; it is not given back
  // (the leak check leaves it out).
  kivtest::SystemLibraryAllocations kept;
  KivTaskCreate(NoteBackEnd, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "backend");
  g_pictureList = KivRenderInit();
  KivRenderSetActive(g_pictureList);
  KivSprite* s = KivSpriteCreate(g_pictureList, 1280, 720, 5);
  if (!s) return 0;
  KivSpritePaint(s, nullptr, 0xFFC02020u);
  const KivRect right{640, 0, 1280, 720}, box{560, 280, 720, 440};
  KivSpritePaint(s, &right, 0xFF2040C0u);
  KivSpritePaint(s, &box, 0xFF20C040u);
  KivSpriteViewCtrl(s, 1);
  return 1;
}

std::vector<uint32_t> Frame(const std::filesystem::path& dir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%06d.png", index);
  const std::vector<uint8_t> bytes = kivtest::ReadFileBytes(dir / name);
  plat::Image img;
  EXPECT_TRUE(plat::PngDecode(bytes.data(), bytes.size(), &img)) << name;
  return img.pixels;
}

// The frames of a run with the given back end (empty when it did not draw).
std::vector<std::vector<uint32_t>> CameraRun(const char* renderer, const std::filesystem::path& dump) {
  std::filesystem::create_directories(dump);
  kivtest::ScopedEnv r("KIV_RENDERER", renderer);
  kivtest::ScopedEnv d("KIV_DUMP", dump.c_str());
  kivtest::ScopedEnv f("KIV_DUMP_FRAMES", "3,15,28");
  g_gpuDrew = false;
  kivtest::HeadlessRun("frame 4 key LCTRL down\nframe 5 key F11 down\nframe 6 key F11 up\nframe 6 key LCTRL up\n"
                       "frame 10 key LEFT down\nframe 12 key LEFT up\n"
                       "frame 20 key ESCAPE down\nframe 21 key ESCAPE up\n",
                       30, StartPicture, true, [] {
                         KivRenderSetActive(nullptr);
                         KivRenderUninit(g_pictureList);  // its sprites with it
                       });
  std::vector<std::vector<uint32_t>> frames;
  for (int i : {3, 15, 28}) frames.push_back(Frame(dump, i));
  return frames;
}

double Alike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    bool near = true;
    for (int s = 0; s < 24; s += 8) near = near && std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)) <= 8;
    same += near;
  }
  return double(same) / double(a.size());
}

TEST(CameraInspectorRun, TheCameraMovesTheFramesOfBothBackEnds) {
  kivtest::TempDir dir;
  const auto soft = CameraRun("soft", dir.path() / "soft");
  ASSERT_EQ(soft.size(), 3u);
  ASSERT_EQ(soft[0].size(), 1280u * 720u);
  EXPECT_LT(Alike(soft[0], soft[1]), 0.5) << "the turned camera shows the picture elsewhere";
  EXPECT_EQ(soft[0], soft[2]) << "closing the inspector brings the camera back";
  // Turned by 2 pi / 512 about the eye, the plane's left edge leaves the view:
  // the left of the frame shows what stood right of the middle (blue), the
  // right end shows nothing.
  const uint32_t blue = soft[0][360 * 1280 + 1000];
  EXPECT_EQ(soft[1][360 * 1280 + 100], blue);
  EXPECT_EQ(soft[1][360 * 1280 + 1270], 0xFF000000u);

  const auto gl = CameraRun("gl", dir.path() / "gl");
  if (!g_gpuDrew) GTEST_SKIP() << "no OpenGL here";
  EXPECT_GT(Alike(soft[0], gl[0]), 0.99);
  EXPECT_GT(Alike(soft[1], gl[1]), 0.98) << "both back ends show the turned camera alike";
  EXPECT_GT(Alike(soft[2], gl[2]), 0.99);
}

}  // namespace
