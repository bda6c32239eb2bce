// Start-up and shut-down: defaults, argument checks, the start-up steps and
// their unwinding, debug mode files, and the demo program run as a user would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/init.h"
#include "platform/clock.h"
#include "support/support.h"

namespace {

int StartOk() { return 1; }
// Both tests that call KivRun start with this function and expect KivRun to return 0.
int StartZero() { return 0; }

// Gives each test a headless host, null audio, a manual clock and an empty base folder of its own.
// The members are destroyed after TearDown, so the base path is reset before the folder it names
// goes away.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockSetManual(true, 1000);
    KivSystemPathSetBase(dir_.str().c_str());
  }
  void TearDown() override {
    // The step to fail is kept outside the fixture and would make KivInit fail in later tests.
    // TearDown also runs after a failed ASSERT, so the reset belongs here.
    KivInitFailStepForTest(nullptr);
    KivSystemPathSetBase("");
    plat::ClockSetManual(false);
  }
  static KivSystemParameters Defaults(KivStartFunction start = StartOk) {
    KivSystemParameters p;
    KivDefaultCreate(&p);
    // KivDefaultCreate leaves the start function null, and KivInit refuses that, so every test
    // that wants a normal start needs this line.
    p.startFunction = start;
    return p;
  }
  kivtest::ScopedEnv host_{"KIV_HOST", "headless"};
  kivtest::ScopedEnv audio_{"KIV_AUDIO", "null"};
  kivtest::ScopedEnv answers_{"KIV_ANSWERS", nullptr};
  kivtest::TempDir dir_;
};

TEST_F(CoreTest, DefaultsFillEveryField) {
  KivSystemParameters p;
  // Filled with a pattern so that a field KivDefaultCreate does not write shows up: an int would
  // read 0x5A5A5A5A instead of its default.
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(KivDefaultCreate(&p), 1);
  EXPECT_EQ(p.instanceHandle, nullptr);
  EXPECT_EQ(p.startFullScreen, 0);
  EXPECT_EQ(p.debugMode, 0);
  EXPECT_STREQ(p.windowTitle, "WindowTitle");
  EXPECT_STREQ(p.windowClassName, "CLASS");
  EXPECT_EQ(p.iconName, nullptr);
  EXPECT_EQ(p.menuName, nullptr);
  EXPECT_EQ(p.commandLine, nullptr);
  EXPECT_EQ(p.windowStyle, 0x02CF0000u);
  EXPECT_EQ(p.frameRate, 60);
  // The headless desktop is 1920 x 1080.
  EXPECT_EQ(p.windowX, (1920 - 1280) >> 1);
  // The default window is centred, here at x 320 and y 180.
  EXPECT_EQ(p.windowY, (1080 - 720) >> 1);
  EXPECT_EQ(p.windowWidth, 1280);
  EXPECT_EQ(p.windowHeight, 720);
  EXPECT_EQ(p.virtualWidth, 1280);
  EXPECT_EQ(p.virtualHeight, 720);
  EXPECT_EQ(p.textureSlotCount, 256);
  EXPECT_EQ(p.reservedCount, 512);
  EXPECT_EQ(p.randomTableSize, 2048);
  EXPECT_EQ(p.startFunction, nullptr);
  EXPECT_EQ(p.endFunction, nullptr);
  EXPECT_EQ(p.adapterIndex, 0);
  EXPECT_EQ(p.windowOptions, 0u);
  EXPECT_EQ(p.systemFlags, 0x441Bu);
  EXPECT_EQ(p.waitMode, 2);
  EXPECT_EQ(p.aspectMode, 1);
  EXPECT_EQ(p.wmvEnabled, 1);
  EXPECT_EQ(KivDefaultCreate(nullptr), 0);
}

// Holds only while no core exists, so each test that starts the library has to shut it down again.
TEST_F(CoreTest, AccessorsWithoutACoreRecord) {
  EXPECT_EQ(KivDebugIs(), 0);
  EXPECT_EQ(KivGetCore(), nullptr);
  EXPECT_EQ(KivGetWindowHandle(), nullptr);
  EXPECT_EQ(IsActive(), 0);
  EXPECT_EQ(KivUninit(), 0);
  // Zeroed first, so the width is 0 at the end whether the call writes zeros or leaves the record
  // alone.
  KivSystemParameters out{};
  KivGetSystemParameters(&out);
  EXPECT_EQ(out.windowWidth, 0);
}

TEST_F(CoreTest, RefusedArguments) {
  struct Case {
    const char* what;
    int width, height;
    KivStartFunction start;
    const char* message;  // expected on stderr, or null
  };
  const Case cases[] = {
      {"zero width", 0, 720, StartOk, nullptr},
      {"zero height", 1280, 0, StartOk, nullptr},
      {"no start function", 1280, 720, nullptr, "initialize error: first func error"},
  };
  EXPECT_EQ(KivInit(nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivSystemParameters p = Defaults(c.start);
    p.windowWidth = c.width;
    p.windowHeight = c.height;
    // Capturing has to begin before KivInit and end with the matching Get call in the same pass,
    // since gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(KivInit(&p), 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.message) { EXPECT_NE(err.find(c.message), std::string::npos) << err; }
    EXPECT_EQ(KivDebugIs(), 0);
  }
  // Nothing was left behind: a normal start works.
  KivSystemParameters p = Defaults();
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivUninit(), 1);
}

// Makes one start-up step fail at a time and compares the whole step trace. For "slots" the trace
// is +scratch, +backend, +slots, -backend, -scratch: the failing step is recorded as tried but is
// not undone. As the comparison is exact in every pass, each KivInit has to begin a new trace.
TEST_F(CoreTest, EveryFailingStepShowsItsMessageAndUndoesWhatWasDone) {
  struct Case {
    const char* step;
    const char* message;
  };
  const Case cases[] = {
      {"scratch", "メモリ確保に失敗。\n0x00"},
      {"backend", "DirectX9.0c の初期化に失敗しました。"},
      {"slots", "システムの初期化に失敗。\n0x04"},
      {"effect", "エフェクトの初期化に失敗。\n0x07"},
      {"tasks", "システムの初期化に失敗。\n0x06"},
      {"sound", "サウンドの初期化に失敗\nスピーカー等の再生環境を確認してください。\n0x09"},
      {"random", "システムの初期化に失敗。\n0x0A"},
  };
  // The full start-up order, including steps that have no case above. Each case's step must appear
  // here, because the search below stops only at a match.
  const std::vector<std::string> order = {"scratch", "backend", "slots", "effect", "input",
                                          "tasks",   "sound",   "random", "paths",  "debug"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    KivInitFailStepForTest(c.step);
    KivSystemParameters p = Defaults();
    testing::internal::CaptureStderr();
    EXPECT_EQ(KivInit(&p), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    std::vector<std::string> want;
    size_t n = 0;
    while (order[n] != c.step) want.push_back("+" + order[n++]);
    want.push_back(std::string("+") + c.step);
    // Counts down from n - 1 to 0, the steps that had succeeded, last one first. For "scratch" n
    // is 0 and nothing is undone.
    for (size_t i = n; i-- > 0;) want.push_back("-" + order[i]);
    EXPECT_EQ(KivInitStepTraceForTests(), want);
    EXPECT_EQ(KivGetAllocCount(), 0);
    EXPECT_EQ(KivDebugIs(), 0);
  }
  // The software back end has its own numbers.
  KivInitFailStepForTest("slots");
  KivSystemParameters p = Defaults();
  // Without the 3D flag the same failing step must report 0x05 instead of the 0x04 in the table
  // above.
  p.systemFlags &= ~KIV_SYSFLAG_3D;
  testing::internal::CaptureStderr();
  EXPECT_EQ(KivInit(&p), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("システムの初期化に失敗。\n0x05"), std::string::npos);
  KivInitFailStepForTest(nullptr);
}

// The order differs from the unwinding of a failed start: there "-sound" comes before "-tasks"
// when "random" fails, while here the tasks go before everything else. The trace holds only the
// undone steps, so KivUninit begins a new one too.
TEST_F(CoreTest, UninitEndsTasksFirstThenUndoesTheRestInReverse) {
  KivSystemParameters p = Defaults();
  ASSERT_EQ(KivInit(&p), 1);
  ASSERT_EQ(KivUninit(), 1);
  EXPECT_EQ(KivInitStepTraceForTests(),
            (std::vector<std::string>{"-tasks", "-debug", "-paths", "-random", "-sound", "-input", "-effect",
                                      "-slots", "-backend", "-scratch"}));
  EXPECT_EQ(KivGetAllocCount(), 0);
}

TEST_F(CoreTest, WindowPlacementAndFullScreenFlag) {
  struct Case {
    const char* what;
    int x, y, w, h;
    int wantX, wantY, wantFull;
  };
  // The desktop is 1920 x 1080, so an 800 x 600 window is centred at (1920 - 800) / 2 = 560 and
  // (1080 - 600) / 2 = 240. One coordinate off the display is enough to centre both: x -50 with a
  // valid y of 20 gives 560, 240.
  const Case cases[] = {
      {"inside the desktop stays", 10, 20, 800, 600, 10, 20, 0},
      {"left of the desktop is centred", -50, 20, 800, 600, 560, 240, 0},
      {"above the desktop is centred", 10, -1, 800, 600, 560, 240, 0},
      {"beyond the right edge is centred", 1921, 0, 800, 600, 560, 240, 0},
      // The client's corner must lie on the display: its right and bottom edges are off it.
      {"on the right edge is centred", 1920, 20, 800, 600, 560, 240, 0},
      {"on the bottom edge is centred", 10, 1080, 800, 600, 560, 240, 0},
      {"the display's last pixel stays", 1919, 1079, 800, 600, 1919, 1079, 0},
      {"as wide as the desktop is full screen", 0, 0, 1920, 600, 0, 0, 1},
      {"as high as the desktop is full screen", 0, 0, 800, 1080, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivSystemParameters p = Defaults();
    p.windowX = c.x;
    p.windowY = c.y;
    p.windowWidth = c.w;
    p.windowHeight = c.h;
    ASSERT_EQ(KivInit(&p), 1);
    KivSystemParameters live;
    // Read back from the running library, as the adjusted placement is what counts and not the
    // values passed in.
    KivGetSystemParameters(&live);
    EXPECT_EQ(live.windowX, c.wantX);
    EXPECT_EQ(live.windowY, c.wantY);
    EXPECT_EQ(KivCheckWindowMode(), c.wantFull);
    EXPECT_EQ(KivUninit(), 1);
  }
}

TEST_F(CoreTest, DebugFromTheEnvironmentWritesTheReportFolderAndPlacement) {
  // Debug mode has to come from this variable alone, because the default parameters leave
  // debugMode at 0.
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  KivSystemParameters p = Defaults(StartZero);
  p.windowX = 33;
  p.windowY = 44;
  p.windowWidth = 640;
  p.windowHeight = 480;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivDebugIs(), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  auto folder = dir_.path() / "_KIV_DEBUG_REPORT_";
  EXPECT_TRUE(std::filesystem::exists(folder / "log.txt"));
  // Read after KivUninit, when the placement must have been written. The file lies in the base
  // folder itself, beside the report folder.
  std::ifstream ini(dir_.path() / "setting.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("[MainWindow]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("x=33"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("y=44"), std::string::npos) << text.str();
}

TEST_F(CoreTest, WithoutDebugModeNoReportFolder) {
  // A KIV_DEBUG set in the shell that runs the tests would switch debug mode on, as the test above
  // shows, hence the null value.
  kivtest::ScopedEnv debug("KIV_DEBUG", nullptr);
  KivSystemParameters p = Defaults(StartZero);
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  EXPECT_EQ(KivUninit(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "_KIV_DEBUG_REPORT_"));
}

// ---- the demo program, run as a separate process ----------------------------

struct Child {
  // The raw status from waitpid: check WIFEXITED before taking the exit code out with WEXITSTATUS.
  int status = -1;
  bool timedOut = false;
  std::string out, err;
};

// Runs `argv` with extra environment settings ("NAME=value", or "NAME=" to
// remove), waits up to timeoutS seconds (then kills it).
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutS,
            pid_t* pidOut = nullptr, void (*whileRunning)(pid_t, void*) = nullptr, void* ctx = nullptr) {
  // The output goes to files, not pipes, so the child cannot block on a full pipe while this
  // process is only waiting. The folder lives until the function returns, after both files have
  // been read.
  kivtest::TempDir tmp;
  std::string outPath = (tmp.path() / "out").string(), errPath = (tmp.path() / "err").string();
  // Text still buffered here would be copied into the child by fork and written a second time when
  // the child reopens its streams.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Applied in the child after the fork, so the environment of the test process stays as it was.
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      std::string name = e.substr(0, eq), value = e.substr(eq + 1);
      // An empty value removes the variable, so a variable cannot be set to an empty string this
      // way.
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    // _exit leaves at once, without running the exit handlers inherited from the test process.
    // Status 126 tells a failed redirection from the 127 of a failed execv.
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer at the end of the list. It does not search PATH, so argv[0] must
    // be a path to the program.
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pidOut) *pidOut = pid;
  Child c;
  // The callback runs to its end on this thread before the deadline is set, so its time does not
  // count towards timeoutS. The child is not reaped until afterwards, which keeps its pid from
  // being reused while the callback runs.
  if (whileRunning) whileRunning(pid, ctx);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
  for (;;) {
    // WNOHANG makes this return 0 while the child is still running, which lets the loop look at
    // the deadline every 5 ms.
    pid_t r = waitpid(pid, &c.status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      c.timedOut = true;
      kill(pid, SIGKILL);
      // The killed child still has to be reaped; this wait blocks, but SIGKILL cannot be ignored.
      waitpid(pid, &c.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto slurp = [](const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  c.out = slurp(outPath);
  c.err = slurp(errPath);
  return c;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream in(s);
  // getline drops the line ends, and a newline at the end of the text adds no empty line, so the
  // last element is the last line printed.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

const std::string kDemo = std::string(KIV_BIN_DIR) + "/kivdemo";

TEST(Demo, HeadlessTraceAcrossTheClockWrap) {
  ASSERT_TRUE(std::filesystem::exists(kDemo)) << kDemo;
  // The clock starts 7296 ms before 2^32, which is 456 steps of 16 ms, so the wrap falls well
  // inside the 600 frames. KIV_ANSWERS and KIV_DEBUG are removed so that the caller's settings
  // play no part.
  Child c = Spawn({kDemo, "--trace"},
                  {"KIV_HOST=headless", "KIV_AUDIO=null", "KIV_CLOCK=manual:4294960000", "KIV_MAX_FRAMES=600",
                   "KIV_ANSWERS=", "KIV_DEBUG="},
                  60);
  ASSERT_FALSE(c.timedOut);
  ASSERT_TRUE(WIFEXITED(c.status)) << c.err;
  EXPECT_EQ(WEXITSTATUS(c.status), 0) << c.err;
  std::vector<std::string> lines = Lines(c.out);
  std::vector<std::string> frames, ends;
  for (const std::string& l : lines) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (l.rfind("frame ", 0) == 0) frames.push_back(l);
    else if (l.rfind("end ", 0) == 0) ends.push_back(l);
  }
  ASSERT_EQ(frames.size(), 600u) << c.out;
  // Time stamps step by 16 ms and cross the 32-bit wrap.
  uint32_t prev = 0;
  bool wrapped = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    unsigned n = 0;
    unsigned long t = 0;
    ASSERT_EQ(std::sscanf(frames[i].c_str(), "frame %u time %lu:", &n, &t), 2) << frames[i];
    EXPECT_EQ(n, i + 1);
    if (i > 0) {
      // The subtraction is done modulo 2^32, so it also gives 16 across the wrap: from 4294967280
      // to 0 is 16. A plain comparison of the two stamps would fail there.
      EXPECT_EQ(static_cast<uint32_t>(static_cast<uint32_t>(t) - prev), 16u) << frames[i];
      if (static_cast<uint32_t>(t) < prev) wrapped = true;
    }
    prev = static_cast<uint32_t>(t);
  }
  EXPECT_TRUE(wrapped);
  // KivWait(2) made in frame 1 holds b back in frames 1-3; b runs in frame 4.
  EXPECT_EQ(frames[0].find(" b "), std::string::npos) << frames[0];
  // Index 2 is frame 3, as the frames are numbered from 1. The spaces around b keep the search
  // from matching a longer word.
  EXPECT_EQ(frames[2].find(" b "), std::string::npos) << frames[2];
  EXPECT_NE(frames[3].find(" hold b frame"), std::string::npos) << frames[3];
  EXPECT_NE(frames[0].find("timer +waittime clock a1 a hold +wait frame"), std::string::npos) << frames[0];
  // End procedures at KivUninit: children before their parent, once each.
  EXPECT_EQ(ends, (std::vector<std::string>{"end timer", "end tail", "end clock", "end a1", "end a", "end hold",
                                            "end b", "end frame"}));
  // The list cannot be empty here, since 600 frame lines were found in it above.
  EXPECT_EQ(lines.back(), "exit 0");
}

TEST(Demo, CloseTheRealWindow) {
  const char* display = std::getenv("KIV_TEST_DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  // Loaded at run time, so the test program needs no X11 headers or linking and can skip where the
  // library is absent.
  void* x = dlopen("libX11.so.6", RTLD_NOW);
  if (!x) GTEST_SKIP() << "libX11 is not available";
  ASSERT_TRUE(std::filesystem::exists(kDemo));

  struct Ctx {
    void* x;
    std::string display;
    int width = 0, height = 0;
    bool found = false, sent = false;
  } ctx{x, display};
  // While the demo runs: find its window by name, read its size, then ask it
  // to close the way a window manager's close button does (WM_DELETE_WINDOW).
  auto driver = [](pid_t, void* p) {
    // Spawn takes a plain function pointer, so the lambda may capture nothing; its input and its
    // results travel through this record.
    auto* c = static_cast<Ctx*>(p);
    using Display = void;
    using Window = unsigned long;
    using Atom = unsigned long;
    // The types are written by hand and have to match Xlib's own declarations, since dlsym checks
    // nothing. Window and Atom are unsigned long there.
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(c->x, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(c->x, "XCloseDisplay"));
    auto defaultRoot = reinterpret_cast<Window (*)(Display*)>(dlsym(c->x, "XDefaultRootWindow"));
    auto queryTree = reinterpret_cast<int (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
        dlsym(c->x, "XQueryTree"));
    auto fetchName = reinterpret_cast<int (*)(Display*, Window, char**)>(dlsym(c->x, "XFetchName"));
    auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(c->x, "XFree"));
    auto getGeometry = reinterpret_cast<int (*)(Display*, Window, Window*, int*, int*, unsigned*, unsigned*,
                                                unsigned*, unsigned*)>(dlsym(c->x, "XGetGeometry"));
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(c->x, "XInternAtom"));
    auto sendEvent = reinterpret_cast<int (*)(Display*, Window, int, long, void*)>(dlsym(c->x, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(c->x, "XFlush"));
    // Other tests open and close windows on the same server meanwhile: a window
    // that vanishes during the walk must not end this process through Xlib's
    // default error handler.
    using ErrorHandler = int (*)(Display*, void*);
    auto setErrorHandler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(c->x, "XSetErrorHandler"));
    if (setErrorHandler) setErrorHandler([](Display*, void*) { return 0; });
    Display* d = openDisplay(c->display.c_str());
    // Without a connection nobody asks the demo to close, so Spawn's time limit ends it and the
    // test fails on timedOut.
    if (!d) return;
    Window target = 0;
    // Searches the whole tree depth first, because a window manager may put the demo's window
    // inside a frame window of its own. A std::function is used so that the lambda can call
    // itself.
    std::function<void(Window)> find = [&](Window w) {
      char* name = nullptr;
      if (fetchName(d, w, &name) && name) {
        if (std::string(name) == "kivdemo-xtest") target = w;
        xfree(name);
      }
      Window root, parent, *kids = nullptr;
      unsigned n = 0;
      if (!target && queryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !target; ++i) find(kids[i]);
        // Xlib allocates the list of children and the caller must release it, even when the search
        // has ended early.
        if (kids) xfree(kids);
      }
    };
    // Up to 2000 tries with 10 ms between them give the demo at least 20 seconds to show its
    // window.
    for (int i = 0; i < 2000 && !target; ++i) {
      find(defaultRoot(d));
      if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (target) {
      c->found = true;
      Window root;
      int gx, gy;
      unsigned w, h, bw, depth;
      // Let the demo run frames for a moment before closing.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (getGeometry(d, target, &root, &gx, &gy, &w, &h, &bw, &depth)) c->width = w, c->height = h;
      // XClientMessageEvent laid out by hand: type, serial, send_event,
      // display, window, message_type, format, data.l[5].
      struct {
        // The members keep Xlib's order and types, so that the compiler puts the same padding
        // between them, such as the gap between the int and the unsigned long on 64-bit systems.
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        Window window;
        Atom messageType;
        int format;
        long l[5];
      } ev{};
      ev.type = 33;  // ClientMessage
      ev.display = d;
      ev.window = target;
      ev.messageType = internAtom(d, "WM_PROTOCOLS", 0);
      // Format 32 means the data is five longs, even where a long has 64 bits.
      ev.format = 32;
      ev.l[0] = static_cast<long>(internAtom(d, "WM_DELETE_WINDOW", 0));
      ev.l[1] = 0;  // CurrentTime
      // XSendEvent expects a whole XEvent, a union padded to 24 longs, which is 192 bytes with
      // 64-bit longs. The shorter message is copied into a zeroed buffer of that size.
      char buf[192] = {};
      std::memcpy(buf, &ev, sizeof ev);
      // With an empty event mask the X server delivers the event to the client that created the
      // window. The result says only that the request was sent; the exit status and output checked
      // below show that the demo acted on it.
      c->sent = sendEvent(d, target, 0, 0, buf) != 0;
      flush(d);
    }
    closeDisplay(d);
  };
  Child c = Spawn({kDemo, "--width", "640", "--height", "480", "--title", "kivdemo-xtest"},
                  {"DISPLAY=" + std::string(display), "KIV_HOST=", "KIV_ANSWERS=yes", "KIV_AUDIO=null",
                   "KIV_CLOCK=", "KIV_MAX_FRAMES=", "SDL_VIDEODRIVER=x11", "KIV_DEBUG=",
                   // In the sanitizer build: the system's D-Bus and GL driver
                   // libraries keep blocks past exit (a driver is unloaded
                   // before the leak check runs); the library's own leaks are
                   // checked by the headless runs.
                   "LSAN_OPTIONS=detect_leaks=0"},
                  60, nullptr, driver, &ctx);
  // The driver has finished by the time Spawn returns, so no function from the library is in use
  // any more.
  dlclose(x);
  ASSERT_FALSE(c.timedOut) << c.err;
  EXPECT_TRUE(ctx.found) << c.err;
  EXPECT_TRUE(ctx.sent);
  EXPECT_EQ(ctx.width, 640);
  EXPECT_EQ(ctx.height, 480);
  ASSERT_TRUE(WIFEXITED(c.status)) << c.err;
  EXPECT_EQ(WEXITSTATUS(c.status), 0) << c.err;
  // The close request makes the demo ask for confirmation, and KIV_ANSWERS=yes replies to it, so
  // the question and its answer must both be in the output.
  EXPECT_NE(c.out.find("本当に終了しますか？ -> yes"), std::string::npos) << c.out;  // answered: stdout
}

}  // namespace
