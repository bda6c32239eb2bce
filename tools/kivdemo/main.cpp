// kivdemo: runs a small task tree on the platform library and can print what
// ran in every frame.
//
//   kivdemo [--trace] [--frames N] [--width W] [--height H] [--title TEXT]
//
// Without arguments it prints its usage; --frames 0 runs until the window closes.
//
// The tree (children run before their parent, so "frame" runs last and
// prints the names of everything that ran in the pass):
//   frame
//     clock          with children timer and tail: every 100 ms of frame time
//       timer        timer makes a KivWaitTimeEx(40) right after itself,
//       tail         which holds tail back until 40 ms have passed
//     a              with a child a1
//       a1
//     hold           every 8th frame makes a KivWait(2) right after itself,
//     b              which holds b back for that frame and the next two
// With a display the window is real (close it to see the quit question);
// without one the library runs headless (KIV_HOST=headless forces that).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiv.h"
#include "../usage.h"

namespace {

bool g_trace = false;
long g_frames = 0;  // 0: run until the window closes (or KIV_MAX_FRAMES)
std::string g_line;

struct FrameData {
  uint32_t count;
};
struct HoldData {
  uint32_t count;
};
struct TimerData {
  uint32_t last;
  int started;
};

void Ran(const char* name) {
  if (!g_trace) return;
  g_line += ' ';
  g_line += name;
}

int EndProc(const char* name) {
  if (g_trace) std::printf("end %s\n", name);
  return 0;
}

int A1(void*) { Ran("a1"); return 0; }
int A1End(void*) { return EndProc("a1"); }
int A(void*) { Ran("a"); return 0; }
int AEnd(void*) { return EndProc("a"); }
int B(void*) { Ran("b"); return 0; }
int BEnd(void*) { return EndProc("b"); }
int Clock(void*) { Ran("clock"); return 0; }
int ClockEnd(void*) { return EndProc("clock"); }
int Tail(void*) { Ran("tail"); return 0; }
int TailEnd(void*) { return EndProc("tail"); }

int Hold(void* data) {
  auto* h = static_cast<HoldData*>(data);
  Ran("hold");
  if (h->count++ % 8 == 0) {
    KivWait(2);
    Ran("+wait");
  }
  return 0;
}
int HoldEnd(void*) { return EndProc("hold"); }

int Timer(void* data) {
  auto* t = static_cast<TimerData*>(data);
  uint32_t now = KivtimeGetTime();
  Ran("timer");
  if (!t->started || now - t->last >= 100) {
    t->started = 1;
    t->last = now;
    KivWaitTimeEx(40, nullptr);
    Ran("+waittime");
  }
  return 0;
}
int TimerEnd(void*) { return EndProc("timer"); }

int Frame(void* data) {
  auto* f = static_cast<FrameData*>(data);
  ++f->count;
  if (g_trace) {
    std::printf("frame %u time %u:%s frame\n", f->count, KivtimeGetTime(), g_line.c_str());
    std::fflush(stdout);
  }
  g_line.clear();
  if (g_frames > 0 && f->count == static_cast<uint32_t>(g_frames)) KivEnd();
  return 0;
}
int FrameEnd(void*) { return EndProc("frame"); }

int Start() {
  void* d = nullptr;
  KivTask* frame = KivTaskCreate(Frame, FrameEnd, sizeof(FrameData), &d, KIV_TASK_CHILD, nullptr, "frame");
  if (!frame) return 0;
  KivTaskSetTaskData(frame);
  // Children: each new first child goes in front, so create them last to first.
  KivTask* b = KivTaskCreate(B, BEnd, 0, nullptr, KIV_TASK_CHILD, frame, "b");
  KivTask* hold = KivTaskCreate(Hold, HoldEnd, sizeof(HoldData), nullptr, KIV_TASK_CHILD, frame, "hold");
  KivTask* a = KivTaskCreate(A, AEnd, 0, nullptr, KIV_TASK_CHILD, frame, "a");
  KivTask* a1 = KivTaskCreate(A1, A1End, 0, nullptr, KIV_TASK_CHILD, a, "a1");
  KivTask* clock = KivTaskCreate(Clock, ClockEnd, 0, nullptr, KIV_TASK_CHILD, frame, "clock");
  KivTask* timer = KivTaskCreate(Timer, TimerEnd, sizeof(TimerData), nullptr, KIV_TASK_CHILD, clock, "timer");
  KivTask* tail = KivTaskCreate(Tail, TailEnd, 0, nullptr, KIV_TASK_AFTER, timer, "tail");
  return b && hold && a && a1 && clock && timer && tail ? 1 : 0;
}

int Usage(bool asked = false) {
  return ToolUsage("usage: kivdemo [--trace] [--frames N] [--width W] [--height H] [--title TEXT]\n"
                   "  runs a small task tree on the platform library (--frames 0: until the window closes)\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 2) return Usage();
  int width = 1280, height = 720;
  const char* title = "kivdemo";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](long* out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      *out = std::strtol(argv[++i], &end, 10);
      return end && *end == 0;
    };
    long v = 0;
    if (a == "--trace") g_trace = true;
    else if (a == "--frames" && next(&v) && v >= 0) g_frames = v;
    else if (a == "--width" && next(&v) && v > 0) width = static_cast<int>(v);
    else if (a == "--height" && next(&v) && v > 0) height = static_cast<int>(v);
    else if (a == "--title" && i + 1 < argc) title = argv[++i];
    else return Usage();
  }

  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.windowTitle = title;
  p.windowWidth = width;
  p.windowHeight = height;
  p.startFunction = Start;
  if (!KivInit(&p)) {
    std::fprintf(stderr, "kivdemo: the library did not start\n");
    return 1;
  }
  int rc = KivRun();
  KivGetSystemParameters(&p);
  KivUninit();
  if (g_trace) std::printf("exit %d\n", rc);
  return rc == 0 ? 0 : 1;
}
