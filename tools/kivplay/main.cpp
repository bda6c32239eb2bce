// kivplay: plays a sound effect and/or a music track through the platform
// library for a number of seconds of frame time.
//
//   kivplay [--seconds S] [--se FILE] [--se-pan PAN] [--se-loop]
//           [--bgm FILE] [--loop USE,START,LOOP,END] [--fade-in MS] [--no-bgm-loop]
//
// The sound output follows KIV_AUDIO (sdl, null, wav:PATH) and the clock
// KIV_CLOCK (manual: frame-locked and deterministic, for a WAV file). Files
// are found through a search folder made of their own folder.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiv.h"
#include "../usage.h"

namespace {

struct Options {
  double seconds = 5.0;
  std::string se, bgm;
  int sePan = 0;
  bool seLoop = false;
  bool bgmLoop = true;
  KivSoundLoop loop{0, 0, 0, 0};
  int fadeIn = 0;
} g_opt;

uint32_t g_start = 0;
bool g_started = false;
bool g_loadFailed = false;  // a sound did not load: the run ends with status 1

// Adds the folder of `path` to the search folders and returns its file name.
std::string Register(const std::string& path) {
  char full[PATH_MAX];
  if (!realpath(path.c_str(), full)) {
    std::fprintf(stderr, "kivplay: %s: not found\n", path.c_str());
    return path;
  }
  std::string f = full;
  size_t slash = f.rfind('/');
  KivSystemPathSet(f.substr(0, slash).c_str());
  return f.substr(slash + 1);
}

int Frame(void*) {
  uint32_t now = KivtimeGetTime();
  if (!g_started) {
    g_started = true;
    g_start = now;
    if (!g_opt.se.empty()) {
      KivSoundSetVolume(10000, 5);
      uint32_t h = KivSoundLoad(Register(g_opt.se).c_str(), 5, nullptr);
      if (!h) {
        std::fprintf(stderr, "kivplay: %s did not load\n", g_opt.se.c_str());
        g_loadFailed = true;
      }
      KivSoundSetPanChannel(h, g_opt.sePan);
      KivSoundPlay(h, g_opt.seLoop ? 1 : 0);
    }
    if (!g_opt.bgm.empty()) {
      uint32_t h = KivSoundLoad(Register(g_opt.bgm).c_str(), 3, &g_opt.loop);
      if (!h) {
        std::fprintf(stderr, "kivplay: %s did not load\n", g_opt.bgm.c_str());
        g_loadFailed = true;
      }
      KivSoundPlayFade(h, g_opt.bgmLoop ? 1 : 0, g_opt.fadeIn);
    }
  }
  if (static_cast<double>(now - g_start) >= g_opt.seconds * 1000.0) KivEnd();
  return 0;
}

int Start() {
  void* data = nullptr;
  return KivTaskCreate(Frame, nullptr, 16, &data, KIV_TASK_CHILD, nullptr, "kivplay") ? 1 : 0;
}

int Usage(bool asked = false) {
  return ToolUsage("usage: kivplay [--seconds S] [--se FILE] [--se-pan PAN] [--se-loop]\n"
                   "               [--bgm FILE] [--loop USE,START,LOOP,END] [--fade-in MS] [--no-bgm-loop]\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasNext = i + 1 < argc;
    if (a == "--seconds" && hasNext) g_opt.seconds = std::atof(argv[++i]);
    else if (a == "--se" && hasNext) g_opt.se = argv[++i];
    else if (a == "--se-pan" && hasNext) g_opt.sePan = std::atoi(argv[++i]);
    else if (a == "--se-loop") g_opt.seLoop = true;
    else if (a == "--bgm" && hasNext) g_opt.bgm = argv[++i];
    else if (a == "--no-bgm-loop") g_opt.bgmLoop = false;
    else if (a == "--fade-in" && hasNext) g_opt.fadeIn = std::atoi(argv[++i]);
    else if (a == "--loop" && hasNext) {
      KivSoundLoop& l = g_opt.loop;
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &l.use, &l.start, &l.loopPoint, &l.end) != 4) return Usage();
    } else {
      return Usage();
    }
  }
  if (g_opt.se.empty() && g_opt.bgm.empty()) return Usage();
  for (const std::string* f : {&g_opt.se, &g_opt.bgm}) {
    if (!f->empty() && access(f->c_str(), R_OK) != 0) {
      std::fprintf(stderr, "kivplay: %s: not found\n", f->c_str());
      return 1;
    }
  }
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.windowTitle = "kivplay";
  p.startFunction = Start;
  if (!KivInit(&p)) {
    std::fprintf(stderr, "kivplay: the library did not start\n");
    return 1;
  }
  int rc = KivRun();
  KivUninit();
  return rc == 0 && !g_loadFailed ? 0 : 1;
}
