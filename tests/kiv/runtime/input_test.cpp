// The input update's pure parts: key words and repeat, clicks, the touch and
// outside-the-client masks, mouse mapping for every screen placement, joypad
// bits, cursor files, the input script's syntax.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiv/runtime/cursor_fixture.h"
#include "kiv/runtime/input_internal.h"
#include "kiv/runtime/window_internal.h"
#include "platform/input_script.h"
#include "platform/log.h"

namespace {

// Feeds hand-made values to the input functions and compares the results with worked-out ones; no
// window, device or game thread is needed. The key tests call KivKeyWordsUpdate once per frame on
// one KivKeyWords, because each frame's words depend on the frame before. The mouse tests build a
// KivScreenGeometry with Windowed or Full and pass it to the mapping in either direction. The
// tests of malformed input install CountErrors as the log hook, read g_errors after each case and
// take the hook out again at the end.
constexpr uint32_t kSpace = KIV_KEY_SPACE, kEsc = KIV_KEY_ESCAPE, kL = KIV_KEY_LBUTTON;

// A copy of the four words after one update; the next update overwrites them in KivKeyWords.
struct Frame {
  uint32_t pushed, held, released, repeat;
};

// Runs frames of 16 ms with the given raw key state per frame.
std::vector<Frame> RunKeys(const std::vector<uint32_t>& raw, uint32_t start = 0) {
  // Lives across all the frames: a push or a release only shows against the state of the previous
  // frame.
  KivKeyWords w;
  std::vector<Frame> out;
  uint32_t t = start;
  for (uint32_t r : raw) {
    // Touch and wheel start at zero in every frame, since the update may change both through their
    // pointers.
    uint32_t touch = 0;
    int16_t wheel = 0;
    KivKeyWordsUpdate(&w, r, &touch, true, t, &wheel);
    out.push_back({w.pushed, w.held, w.released, w.repeat});
    // Unsigned, so a start close to the top simply wraps to 0 on the way.
    t += 16;
  }
  return out;
}

TEST(KeyWords, HeldKeyPushesOnceHoldsRepeatsAfterHalfASecondAndReleases) {
  // Space down in frames 0..39, up from frame 40; the clock crosses the wrap.
  std::vector<uint32_t> raw(42, 0);
  for (int i = 0; i < 40; ++i) raw[i] = kSpace;
  // The second start lies 256 ms before the wrap, so frame 16 is at time 0 and the 500 ms of the
  // repeat span it.
  for (uint32_t start : {0u, 0xFFFFFF00u}) {
    std::vector<Frame> f = RunKeys(raw, start);
    EXPECT_EQ(f[0].pushed, kSpace);
    // A key counts as held only from the frame after its push; the push frame has it in pushed
    // alone.
    EXPECT_EQ(f[0].held, 0u);
    for (int i = 1; i < 40; ++i) {
      EXPECT_EQ(f[i].pushed, 0u) << i;
      EXPECT_EQ(f[i].held, kSpace) << i;
      // More than 500 ms after the push: frame 32 is 512 ms, frame 31 is 496.
      EXPECT_EQ(f[i].repeat, i >= 32 ? kSpace : 0u) << i << " start " << start;
    }
    EXPECT_EQ(f[40].released, kSpace);
    // The repeat ends in the release frame itself, not one later.
    EXPECT_EQ(f[40].repeat, 0u);
    EXPECT_EQ(f[41].released, 0u);
  }
}

TEST(KeyWords, ANewPushRestartsTheRepeatAndAReleasedKeyStopsIt) {
  std::vector<uint32_t> raw(60, kSpace);
  // Escape joins at frame 20: the repeat keys become Escape, timed from there.
  for (int i = 20; i < 60; ++i) raw[i] |= kEsc;
  std::vector<Frame> f = RunKeys(raw);
  EXPECT_EQ(f[19].repeat, 0u);
  EXPECT_EQ(f[20].pushed, kEsc);
  // Frame 51 is (51 - 20) * 16 = 496 ms after Escape's push, frame 52 is 512. Counted from Space's
  // push the repeat would already have begun at frame 32.
  EXPECT_EQ(f[51].repeat, 0u);
  EXPECT_EQ(f[52].repeat, kEsc);
  // Escape up, Space still held: the repeat keys are no longer held: cleared.
  std::vector<uint32_t> raw2(50, kSpace);
  for (int i = 0; i < 20; ++i) raw2[i] |= kEsc;
  // Space goes down one frame before Escape, which makes Escape alone the newest push.
  raw2[0] = kSpace;
  f = RunKeys(raw2);
  // The range takes in frame 32, where Space by itself would have begun to repeat: a key still
  // held does not inherit the repeat of a released one.
  for (int i = 20; i < 50; ++i) EXPECT_EQ(f[i].repeat, 0u) << i;
}

TEST(KeyWords, AClickWhoseButtonIsUpAgainIsPushedForOneFrame) {
  KivKeyWords w;
  uint32_t touch = 0;
  int16_t wheel = 0;
  w.pushed |= kL;  // the window thread's button event, merged in the drain
  // The raw state is 0 here, so the click exists only in pushed; the update has to keep bits that
  // were put there before the call.
  KivKeyWordsUpdate(&w, 0, &touch, true, 0, &wheel);
  EXPECT_EQ(w.pushed, kL);
  KivKeyWordsUpdate(&w, 0, &touch, true, 16, &wheel);
  EXPECT_EQ(w.pushed, 0u);
  KivKeyWordsUpdate(&w, 0, &touch, true, 32, &wheel);
  EXPECT_EQ(w.pushed, 0u);
  // The click never enters the current state, so it cannot show up as held or released later.
  EXPECT_EQ(w.now, 0u);
}

TEST(KeyWords, OutsideTheClientAreaClicksAndWheelGoButHeldStays) {
  KivKeyWords w;
  uint32_t touch = 0;
  int16_t wheel = 1;
  const uint32_t raw = kL | KIV_KEY_RBUTTON | KIV_KEY_MBUTTON | KIV_KEY_C | kSpace;
  // The false says that the pointer is outside the client area: the mouse buttons and KIV_KEY_C
  // lose their push, Space keeps its own.
  KivKeyWordsUpdate(&w, raw, &touch, false, 0, &wheel);
  EXPECT_EQ(w.pushed, kSpace);
  EXPECT_EQ(wheel, 0);
  KivKeyWordsUpdate(&w, raw, &touch, false, 16, &wheel);
  // The mask covers pushes only. All five keys are held in the second frame, even the four whose
  // push was dropped.
  EXPECT_EQ(w.held, raw);
}

TEST(KeyWords, TouchPointZeroIsThePrimaryButtonAndARightTouchIsEscapeOnce) {
  KivKeyWords w;
  int16_t wheel = 0;
  uint32_t touch = KIV_TOUCH_POINT0 | KIV_TOUCH_RIGHT;
  KivKeyWordsUpdate(&w, 0, &touch, true, 0, &wheel);
  EXPECT_EQ(w.now, 0x40800000u | kEsc);
  EXPECT_EQ(touch, KIV_TOUCH_POINT0);  // the right press is consumed
  // The same touch word goes in again without a reset; as only point 0 is left in it, Escape lasts
  // one frame and is then released.
  KivKeyWordsUpdate(&w, 0, &touch, true, 16, &wheel);
  EXPECT_EQ(w.now & kEsc, 0u);
  EXPECT_EQ(w.released, kEsc);
}

// ---- mouse mapping --------------------------------------------------------------

KivScreenGeometry Windowed(int32_t w, int32_t h) {
  // Only the window size is set; the other fields keep their defaults, among them the virtual size
  // of 1280 x 720.
  KivScreenGeometry g;
  g.windowW = w;
  g.windowH = h;
  return g;
}
// mw and mh are the display size. The modes, as the cases use them: 0 stretches, 1 fits the whole
// picture in with bars, 2 centres it unscaled, 3 covers the display and cuts the overhang.
KivScreenGeometry Full(int32_t mw, int32_t mh, int32_t mode) {
  KivScreenGeometry g;
  g.fullScreen = true;
  g.windowW = 1280;
  g.windowH = 720;
  EXPECT_TRUE(KivAspectPlacement(mw, mh, 1280, 720, mode, &g.aspect));
  return g;
}

TEST(MouseMap, EveryPlacementMapsTheClientToTheVirtualScreen) {
  struct Case {
    const char* what;
    KivScreenGeometry g;
    int32_t cx, cy, x, y;
    // Checked apart from x and y, as the two can disagree: the far corner maps to -1, -1 and still
    // counts as inside.
    bool inside;
  } cases[] = {
      {"windowed half size", Windowed(640, 360), 320, 180, 640, 360, true},
      {"windowed corner", Windowed(640, 360), 640, 360, -1, -1, true},  // bounds count as inside
      {"windowed left of the window", Windowed(1280, 720), -300, 10, -300, 10, false},
      {"windowed far left", Windowed(1280, 720), -1281, 10, -1, 10, false},
      {"windowed at -virtual", Windowed(1280, 720), -1280, 10, -1280, 10, false},
      {"windowed truncation", Windowed(1000, 700), 999, 699, 1278, 718, true},
      {"full stretch 16:10", Full(1920, 1200, 0), 1919, 1199, 1279, 719, true},
      {"full contain 16:9", Full(1920, 1080, 1), 960, 540, 640, 360, true},
      {"full contain 16:10 bars", Full(1920, 1200, 1), 960, 60, 640, 0, true},
      {"full contain above the bar edge", Full(1920, 1200, 1), 960, 59, 640, 0, false},  // -0.67 truncates to 0
      {"full contain in the bar", Full(1920, 1200, 1), 960, 10, 640, -33, false},
      {"full centred", Full(1920, 1080, 2), 320, 180, 0, 0, true},
      {"full centred right edge", Full(1920, 1080, 2), 1600, 900, -1, -1, true},
      {"full cover 16:10", Full(1920, 1200, 3), 0, 0, 64, 0, true},
  };
  for (const Case& c : cases) {
    int32_t x = 0, y = 0;
    // Positions are scaled, then truncated towards zero: 999 * 1280 / 1000 = 1278.72 gives 1278.
    // On 1920 x 1200 with bars the picture starts at y = 60, so client y 10 gives (10 - 60) * 720
    // / 1080 = -33. Values from -1280 up to 1279 are kept in x; beyond them the result is -1.
    KivMouseMap(c.g, c.cx, c.cy, &x, &y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
    EXPECT_EQ(KivMouseInClient(c.g, c.cx, c.cy), c.inside) << c.what;
  }
}

TEST(MouseMap, SetPositionLandsWhereTheMappingReadsItBack) {
  const KivScreenGeometry geos[] = {Windowed(640, 360), Windowed(1280, 720), Full(1920, 1080, 1),
                                    Full(1920, 1080, 2), Full(1920, 1200, 1)};
  for (const KivScreenGeometry& g : geos) {
    for (int32_t v : {0, 100, 640, 1000}) {
      int32_t cx = 0, cy = 0, x = 0, y = 0;
      // v / 2 keeps y within the 720 rows: the largest is 500.
      KivMouseUnmap(g, v, v / 2, &cx, &cy);
      KivMouseMap(g, cx, cy, &x, &y);
      // Whole pixels both ways lose a little: in the 640 x 360 window one client pixel spans two
      // virtual ones.
      EXPECT_NEAR(x, v, 2) << v;
      EXPECT_NEAR(y, v / 2, 2) << v;
    }
  }
}

// ---- joypad -------------------------------------------------------------------------

TEST(JoyPad, SticksDirectionPadAndButtonsMakeTheWord) {
  struct Case {
    const char* what;
    uint32_t buttons;
    int16_t lx, ly, lt;
    // Bits 1, 2, 4 and 8 are up, down, left and right; button n is 0x10 << (n - 1), so start,
    // button 8, is 0x10 << 7. Scaled to 1000, a stick at 27000 is about 824 and one at 26000 about
    // 793, on either side of the 800 in the labels.
    uint32_t bits;
  } cases[] = {
      {"nothing", 0, 0, 0, 0, 0},
      {"stick past 800 left and up", 0, -27000, -27000, 0, 1u | 4u},
      {"stick inside the threshold", 0, 26000, 26000, 0, 0},
      {"stick right and down", 0, 32767, 32767, 0, 2u | 8u},
      {"direction pad", (1u << plat::kPadUp) | (1u << plat::kPadRight), 0, 0, 0, 1u | 8u},
      {"A is button 1", 1u << plat::kPadA, 0, 0, 0, 0x10u},
      {"start is button 8", 1u << plat::kPadStart, 0, 0, 0, 0x10u << 7},
      {"right stick click is button 10", 1u << plat::kPadRightStick, 0, 0, 0, 0x10u << 9},
      {"left trigger is button 11", 0, 0, 0, 32767, 0x10u << 10},
  };
  for (const Case& c : cases) {
    plat::HostPad p;
    p.connected = true;
    p.buttons = c.buttons;
    p.axes[plat::kPadLX] = c.lx;
    p.axes[plat::kPadLY] = c.ly;
    p.axes[plat::kPadLT] = c.lt;
    EXPECT_EQ(KivJoyBits(p), c.bits) << c.what;
  }
  plat::HostPad off;
  // The pad is not marked as connected, so its pressed button must give no bits.
  off.buttons = 1;
  EXPECT_EQ(KivJoyBits(off), 0u);
}

TEST(JoyPad, StandardStateHasUpPositiveSticksAndByteTriggers) {
  plat::HostPad p;
  p.connected = true;
  p.buttons = (1u << plat::kPadA) | (1u << plat::kPadLeftShoulder) | (1u << plat::kPadDown);
  p.axes[plat::kPadLY] = -32768;  // the system's up
  p.axes[plat::kPadRT] = 32767;
  KivPadState s = KivPadStateFrom(p);
  EXPECT_EQ(s.buttons, KIV_PAD_A | KIV_PAD_LEFT_SHOULDER | KIV_PAD_DPAD_DOWN);
  // The sign is turned, and 32768 does not fit in int16_t: the value has to stop at 32767, or full
  // up would wrap round to full down.
  EXPECT_EQ(s.thumbLY, 32767);
  EXPECT_EQ(s.rightTrigger, 255);
  EXPECT_EQ(s.leftTrigger, 0);
}

// ---- cursor files ------------------------------------------------------------------

using kivfix::CursorFile;

TEST(CursorFile, PixelsAreFlippedTopDown) {
  // 2 x 2, file rows bottom first: bottom row pixels 0x03020100, 0x07060504.
  std::vector<uint8_t> f = CursorFile(2, 2, 16);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(KivCursorDecode(f.data(), f.size(), "c.tga", &w, &h, &px));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // The second file row comes out first. Each pixel is four bytes with the lowest first, so bytes
  // 08 09 0A 0B read as 0x0B0A0908.
  EXPECT_EQ(px, (std::vector<uint32_t>{0x0B0A0908u, 0x0F0E0D0Cu, 0x03020100u, 0x07060504u}));
}

// Global because the hook's parameters have no room for a counter; each case sets it to 0 before
// its call.
int g_errors = 0;
void CountErrors(plat::LogLevel level, const char*) {
  if (level == plat::LogLevel::Error) ++g_errors;
}

TEST(CursorFile, MalformedFilesAreRefusedWithALoggedError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(17, 0)},
      {"zero width", CursorFile(0, 4, 64)},
      {"zero height", CursorFile(4, 0, 64)},
      {"one byte short", CursorFile(4, 4, 63)},
      {"huge size, little data", CursorFile(65535, 65535, 64)},
  };
  plat::SetLogHook(CountErrors);
  for (const Case& c : cases) {
    g_errors = 0;
    int32_t w = -1, h = -1;
    std::vector<uint32_t> px;
    EXPECT_FALSE(KivCursorDecode(c.data.data(), c.data.size(), "bad.tga", &w, &h, &px)) << c.what;
    EXPECT_EQ(g_errors, 1) << c.what;
    // The header's size must not be believed before the data length is checked: 65535 * 65535
    // pixels of 4 bytes would be about 17 GB.
    EXPECT_LE(px.size(), 16u) << c.what;
  }
  plat::SetLogHook(nullptr);
  // Extra bytes after the pixels are allowed.
  std::vector<uint8_t> f = CursorFile(4, 4, 70);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  // 4 * 4 pixels take 64 bytes, so 6 of the 70 are left over.
  EXPECT_TRUE(KivCursorDecode(f.data(), f.size(), "ok.tga", &w, &h, &px));
}

// ---- input script ------------------------------------------------------------------

TEST(InputScript, EveryLineKindBecomesItsEventsInFrameOrder) {
  // The lines are out of frame order on purpose, and one ends in CR LF.
  const std::string text =
      "# comment\n"
      "frame 32 click left\n"
      "frame 30 key SPACE down\r\n"
      "\n"
      "frame 31 mouse 640 360\n"
      "frame 40 wheel -1\n"
      "frame 50 altenter\n"
      "frame 60 pad A down\n"
      "frame 61 pad LX -32768\n"
      "frame 62 pad unplug\n"
      "frame 63 touch 0 down 10 20\n"
      "frame 64 dblclick right\n"
      "frame 65 key f12 up\n"
      "frame 66 resize 800 600\n"
      "frame 67 close\n";
  std::vector<plat::InputScriptLine> l = plat::InputScriptParse(text.data(), text.size());
  // Thirteen lines give 16 events: the click, the Alt+Enter and the double-click make two each.
  ASSERT_EQ(l.size(), 16u);
  using T = plat::HostEventType;
  EXPECT_EQ(l[0].frame, 30u);
  EXPECT_EQ(l[0].ev.type, T::Key);
  EXPECT_EQ(l[0].ev.key, plat::kHostKeySpace);
  EXPECT_TRUE(l[0].ev.down);
  EXPECT_EQ(l[1].ev.type, T::MouseMove);
  EXPECT_EQ(l[1].ev.x, 640);
  EXPECT_EQ(l[1].ev.y, 360);
  EXPECT_EQ(l[2].ev.type, T::MouseButton);  // click: down then up, where the pointer is
  EXPECT_TRUE(l[2].ev.down);
  // The click stands above the mouse line in the text but gets its position, so the pointer is
  // followed in frame order: 31 before 32.
  EXPECT_EQ(l[2].ev.x, 640);
  EXPECT_EQ(l[3].ev.y, 360);
  EXPECT_FALSE(l[3].ev.down);
  EXPECT_EQ(l[3].ev.button, 1);
  EXPECT_EQ(l[4].ev.type, T::MouseWheel);
  EXPECT_EQ(l[4].ev.y, -1);
  EXPECT_EQ(l[5].ev.key, plat::kHostKeyReturn);
  EXPECT_EQ(l[5].ev.mod, plat::kHostModAlt);
  EXPECT_EQ(l[7].kind, plat::InputScriptLine::PadButton);
  EXPECT_EQ(l[7].index, plat::kPadA);
  EXPECT_EQ(l[8].kind, plat::InputScriptLine::PadAxis);
  EXPECT_EQ(l[8].value, -32768);
  EXPECT_EQ(l[9].kind, plat::InputScriptLine::PadPlug);
  EXPECT_EQ(l[9].value, 0);
  EXPECT_EQ(l[10].ev.type, T::Touch);
  EXPECT_EQ(l[11].ev.clicks, 2);
  EXPECT_EQ(l[11].ev.button, 3);
  // This is the release that belongs to the double-click, not the key line after it.
  EXPECT_FALSE(l[12].ev.down);
  EXPECT_EQ(l[13].ev.key, plat::kHostKeyF1 + 11);
  EXPECT_EQ(l[14].ev.type, T::Resized);
  EXPECT_EQ(l[15].ev.type, T::Close);
}

TEST(InputScript, MalformedLinesAreLoggedAndSkipped) {
  // Several lines are just past a limit: frame 0, F0 and F13, and an axis value above 32767. A
  // touch needs a place when it goes down and may not have one when it goes up.
  const char* bad[] = {
      "frame 0 key SPACE down",      "frame -3 key SPACE down", "frame x key SPACE down",
      "frame 3 key NOSUCHKEY down",  "frame 3 key SPACE sideways", "frame 3 mouse 1",
      "frame 3 click thumb",         "frame 3 wheel 0",          "frame 3 wheel many",
      "frame 3 pad Q down",          "frame 3 pad LX 40000",      "frame 3 touch 0 down",
      "frame 3 touch 0 up 1 2",      "frame 3 altenter now",      "frame 3 explode",
      "frame 99999999999 close",     "key SPACE down",            "frame 3 key F13 down",
      "frame 3 key F0 down",
  };
  plat::SetLogHook(CountErrors);
  for (const char* b : bad) {
    g_errors = 0;
    // The valid second line shows that parsing goes on after a refused one; it is the single event
    // expected below.
    std::string text = std::string(b) + "\nframe 5 close\n";
    std::vector<plat::InputScriptLine> l = plat::InputScriptParse(text.data(), text.size());
    EXPECT_EQ(l.size(), 1u) << b;
    EXPECT_EQ(g_errors, 1) << b;
  }
  plat::SetLogHook(nullptr);
}

}  // namespace
