// The gesture recogniser: fingers in, gesture records out (zoom, pan with one and two fingers,
// rotate, two-finger tap, press and tap), and a whole headless run in which scripted touch lines
// reach the installed hook at the start of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/input_internal.h"
#include "platform/input_script.h"
#include "tests/kiv/runtime/headless_run.h"

namespace {

using Touch = KivGestureTracker::Touch;

struct Step {
  int slot;
  Touch kind;
  int32_t x, y;
  uint32_t at;  // ms
};

std::vector<KivGesture> Recognise(const std::vector<Step>& steps) {
  KivGestureTracker t;
  std::vector<KivGesture> out;
  for (const Step& s : steps) t.OnTouch(s.slot, s.kind, s.x, s.y, 1000, 500, s.at, &out);
  return out;
}

TEST(GestureTracker, EachGestureFromItsFingers) {
  const uint64_t half = 32767;  // rotate argument of angle 0
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t id;
    size_t records;
    int16_t x, y;          // place of the first record
    uint64_t firstArgs;    // its argument
    uint64_t lastArgs;     // the argument of the last record
  };
  const Case cases[] = {
      {"two fingers apart: zoom",
       {{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 200, 100, 16}, {0, Touch::Move, 80, 100, 32},
        {1, Touch::Move, 220, 100, 32}, {0, Touch::Move, 50, 100, 48}, {1, Touch::Up, 220, 100, 64},
        {0, Touch::Up, 50, 100, 80}},
       KIV_GID_ZOOM, 4, 1140, 600, 120, 170},
      {"one finger dragged: pan",
       {{0, Touch::Down, 100, 100, 0}, {0, Touch::Move, 130, 100, 16}, {0, Touch::Move, 160, 110, 32},
        {0, Touch::Up, 160, 110, 48}},
       KIV_GID_PAN, 3, 1130, 600, 0, 0},
      {"two fingers moved together: pan",
       {{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 200, 100, 16}, {0, Touch::Move, 100, 108, 32},
        {1, Touch::Move, 200, 108, 32}, {0, Touch::Move, 100, 116, 48}, {1, Touch::Move, 200, 116, 48},
        {1, Touch::Up, 200, 116, 64}, {0, Touch::Up, 100, 116, 80}},
       KIV_GID_PAN, 3, 1150, 612, 100, 100},
      {"two fingers turned: rotate",
       {{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 200, 100, 16}, {1, Touch::Move, 200, 70, 32},
        {0, Touch::Move, 100, 130, 32}, {1, Touch::Up, 200, 70, 64}, {0, Touch::Up, 100, 130, 80}},
       KIV_GID_ROTATE, 3, 1150, 585, half, 0},
      {"two fingers down and up: two-finger tap",
       {{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 160, 180, 16}, {1, Touch::Up, 160, 180, 100},
        {0, Touch::Up, 100, 100, 116}},
       KIV_GID_TWOFINGERTAP, 1, 1130, 640, 100, 100},
      {"one held, the other taps: press and tap",
       {{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 300, 200, 400}, {1, Touch::Up, 300, 200, 450},
        {0, Touch::Up, 100, 100, 600}},
       KIV_GID_PRESSANDTAP, 1, 1100, 600, 1300u | 700u << 16, 1300u | 700u << 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<KivGesture> g = Recognise(c.steps);
    ASSERT_EQ(g.size(), c.records);
    for (const KivGesture& r : g) {
      EXPECT_EQ(r.size, 48u);
      EXPECT_EQ(r.id, c.id);
      EXPECT_EQ(r.instance, 1u);
    }
    EXPECT_EQ(g.front().flags & KIV_GF_BEGIN, uint32_t(KIV_GF_BEGIN));
    EXPECT_EQ(g.back().flags & KIV_GF_END, uint32_t(KIV_GF_END));
    EXPECT_EQ(g.front().x, c.x);
    EXPECT_EQ(g.front().y, c.y);
    EXPECT_EQ(g.front().arguments, c.firstArgs);
    if (c.id == KIV_GID_ROTATE) {
      // The pair's line turned anticlockwise from level to about +0.54 rad.
      const double turned = double(g.back().arguments) / 65535.0 * 4.0 * M_PI - 2.0 * M_PI;
      EXPECT_NEAR(turned, std::atan2(60.0, 100.0), 0.01);
    } else {
      EXPECT_EQ(g.back().arguments, c.lastArgs);
    }
    for (size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g[i].sequence, g[i - 1].sequence + 1);
  }
}

TEST(GestureTracker, ADownOfAFingerThatIsDownIsAMove) {
  const std::vector<KivGesture> g = Recognise({{0, Touch::Down, 300, 300, 0}, {1, Touch::Down, 400, 300, 0},
                                               {0, Touch::Down, 250, 300, 16}, {1, Touch::Down, 450, 300, 16},
                                               {0, Touch::Up, 250, 300, 32}, {1, Touch::Up, 450, 300, 32}});
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].id, uint32_t(KIV_GID_ZOOM));
  EXPECT_EQ(g[0].arguments, 150u);
  EXPECT_EQ(g[2].arguments, 200u);
}

TEST(GestureTracker, StillFingersAndSlowPairsMakeNothing) {
  // One finger tapped; two fingers held long without moving; a third finger alone.
  EXPECT_TRUE(Recognise({{0, Touch::Down, 100, 100, 0}, {0, Touch::Up, 100, 100, 50}}).empty());
  EXPECT_TRUE(Recognise({{0, Touch::Down, 100, 100, 0}, {1, Touch::Down, 200, 100, 16}, {1, Touch::Up, 200, 100, 900},
                   {0, Touch::Up, 100, 100, 916}})
                  .empty());
  EXPECT_TRUE(Recognise({{2, Touch::Down, 100, 100, 0}, {2, Touch::Up, 100, 100, 10}}).empty());
}

TEST(GestureScript, TouchMoveLines) {
  const std::string text = "frame 3 touch 1 move 30 40\nframe 3 touch 1 move\nframe 4 touch 1 up\n";
  const std::vector<plat::InputScriptLine> l = plat::InputScriptParse(text.data(), text.size());
  ASSERT_EQ(l.size(), 2u);  // a move without its place is refused
  EXPECT_EQ(l[0].ev.type, plat::HostEventType::Touch);
  EXPECT_EQ(l[0].ev.button, 1);
  EXPECT_TRUE(l[0].ev.down);
  EXPECT_EQ(l[0].ev.clicks, 1);
  EXPECT_EQ(l[0].ev.x, 30);
  EXPECT_EQ(l[0].ev.y, 40);
  EXPECT_FALSE(l[1].ev.down);
}

// A whole run: scripted touch lines spread two fingers; the hook sees the zoom's records at the
// start of the frames after them, on the game thread, before the program's task.
std::vector<KivGesture> g_seen;
std::vector<int> g_seenFrame;
int g_frame = 0;
void Hook(const KivGesture* g) {
  g_seen.push_back(*g);
  g_seenFrame.push_back(g_frame + 1);
}
int Counter(void*) {
  ++g_frame;
  return 0;
}
int StartRun() {
  KivSetGesture(reinterpret_cast<intptr_t>(&Hook));
  void* d = nullptr;
  KivTaskCreate(Counter, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "counter");
  return 1;
}

TEST(GestureRun, ScriptedFingersReachTheHook) {
  g_seen.clear();
  g_seenFrame.clear();
  g_frame = 0;
  KivGesture last{};
  kivtest::HeadlessRun("frame 5 touch 0 down 300 300\nframe 5 touch 1 down 400 300\n"
                       "frame 6 touch 0 move 280 300\nframe 6 touch 1 move 420 300\n"
                       "frame 7 touch 0 move 250 300\nframe 7 touch 1 move 450 300\n"
                       "frame 8 touch 1 up\nframe 8 touch 0 up\n",
                       12, StartRun, false, [&] { KivGetGesture(&last); });
  ASSERT_EQ(g_seen.size(), 5u);
  for (const KivGesture& g : g_seen) EXPECT_EQ(g.id, uint32_t(KIV_GID_ZOOM));
  EXPECT_EQ(g_seen[0].flags, uint32_t(KIV_GF_BEGIN));
  EXPECT_EQ(g_seen[0].arguments, 120u);
  EXPECT_EQ(g_seen[3].arguments, 200u);
  EXPECT_EQ(g_seen[4].flags, uint32_t(KIV_GF_END));
  EXPECT_EQ(g_seenFrame[0], 6);  // handed over at the start of the frame the lines belong to
  EXPECT_EQ(g_seenFrame[4], 8);
  EXPECT_EQ(last.sequence, g_seen[4].sequence);
}

}  // namespace
