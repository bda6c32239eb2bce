// kivmovie: plays a movie full-window in a headless run of the library under
// the manual clock (50 frames a second) and prints its events with their movie
// times: "fade T", "userabort T", "complete T", "errorabort T", "stopped T".
//   kivmovie [--skip-at MS] [--skip-keys] [--no-transitions] [--dump-at MS,MS,... --out DIR]
//            [--wav OUT.wav] [--seconds LIMIT] MOVIE
// MOVIE is a file (its folder becomes the base folder) or NAME inside ARCHIVE.pac
// given as ARCHIVE.pac:NAME.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/movie_internal.h"
#include "platform/clock.h"
#include "../usage.h"

namespace {

// The one conversion between movie time and frames: it sets the frame rate (1000 / 20 = 50), the
// frame limit, the key script's frames and the dump numbers, so they must all use it.
constexpr int kFrameMs = 20;

// State shared by main, which fills name and skipKeys before the run, and by Proc and Sink during
// it. played stays -1 until Proc has tried to start the movie, so a run that never gets that far
// also ends with status 1.
struct Tool {
  std::string name;
  int skipKeys = 0;
  uint32_t start = 0;
  int lastSkip = 0;
  bool started = false, stopped = false;
  int played = -1;
} g_tool;

// The subtraction is unsigned, so a wrap of the clock between start and now still gives the right
// difference.
int Now() { return static_cast<int>(KivtimeGetTime() - g_tool.start); }

// Compares the whole debugger line, trailing newline included; other debugger text is dropped.
void Sink(const char* text) {
  std::string t(text);
  if (t == "EC_COMPLETE: \n") std::printf("complete %d\n", Now());
  else if (t == "EC_USERABORT: \n") std::printf("userabort %d\n", Now());
  else if (t == "EC_ERRORABORT: \n") std::printf("errorabort %d\n", Now());
}

// The first call starts the movie; each later call polls it once a frame and ends the run when it
// is over.
int Proc(void*) {
  Tool& t = g_tool;
  if (!t.started) {
    t.started = true;
    // Taken before KivVideoPlay, so an event reported from inside that call is already timed from
    // this start.
    t.start = KivtimeGetTime();
    t.played = KivVideoPlay(t.name.c_str(), t.skipKeys);
    if (!t.played) {
      std::printf("refused 0\n");
      KivEnd();
    }
    return 0;
  }
  const int s = KivVideoSkipState();
  // Prints on entry to state 2 only, not on every frame spent in it; lastSkip holds the previous
  // frame's state.
  if (s == 2 && t.lastSkip != 2) std::printf("fade %d\n", Now());
  t.lastSkip = s;
  // The stopped flag keeps this to one line even if Proc is called again after KivEnd.
  if (!t.stopped && !IsMovie()) {
    t.stopped = true;
    std::printf("stopped %d\n", Now());
    KivEnd();
  }
  return 0;
}

int Start() {
  void* d = nullptr;
  return KivTaskCreate(Proc, nullptr, 16, &d, KIV_TASK_CHILD, nullptr, "kivmovie") ? 1 : 0;
}

int Usage(bool asked = false) {
  return ToolUsage("usage: kivmovie [--skip-at MS] [--skip-keys] [--no-transitions] [--dump-at MS,... --out DIR]\n"
                   "                [--wav OUT.wav] [--seconds LIMIT] MOVIE|ARCHIVE.pac:NAME\n",
                   asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  int skipAt = -1, seconds = 60;
  bool transitions = true;
  std::string dumpAt, out, wav, movie;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An option that lacks its value matches no branch below and, as it begins with '-', ends in
    // the usage text.
    const bool more = i + 1 < argc;
    if (!std::strcmp(a, "--skip-at") && more) skipAt = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--skip-keys")) g_tool.skipKeys = 1;
    else if (!std::strcmp(a, "--no-transitions")) transitions = false;
    else if (!std::strcmp(a, "--dump-at") && more) dumpAt = argv[++i];
    else if (!std::strcmp(a, "--out") && more) out = argv[++i];
    else if (!std::strcmp(a, "--wav") && more) wav = argv[++i];
    else if (!std::strcmp(a, "--seconds") && more) seconds = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--headless") || !std::strcmp(a, "--clock") || !std::strcmp(a, "manual")) continue;
    else if (a[0] != '-' && movie.empty()) movie = a;
    else return Usage();
  }
  if (movie.empty() || (!dumpAt.empty() && out.empty())) return Usage();
  namespace fs = std::filesystem;
  // ARCHIVE.pac:NAME plays NAME from the archive (the archive's folder name is the base folder).
  fs::path base;
  // Set only when this run creates the base folder, so the cleanup never touches a folder that was
  // there before.
  std::string tmpBase;
  if (size_t c = movie.find(".pac:"); c != std::string::npos) {
    // For "data/op.pac:a.mpg" c is 7: the first 11 characters are the archive, the name starts at
    // 12, after the colon, and the base becomes "data/op".
    fs::path pac = fs::absolute(movie.substr(0, c + 4));
    g_tool.name = movie.substr(c + 5);
    if (!fs::is_regular_file(pac)) {
      std::fprintf(stderr, "kivmovie: %s: no such archive\n", pac.string().c_str());
      return 1;
    }
    base = pac.parent_path() / pac.stem();
    if (!fs::exists(base)) {
      fs::create_directories(base);
      tmpBase = base.string();
    }
  } else {
    fs::path p = fs::absolute(movie);
    if (!fs::is_regular_file(p)) {
      std::fprintf(stderr, "kivmovie: %s: no such file\n", p.string().c_str());
      return 1;
    }
    base = p.parent_path();
    g_tool.name = p.filename().string();
  }
  setenv("KIV_HOST", "headless", 1);
  setenv("KIV_AUDIO", wav.empty() ? "null" : ("wav:" + wav).c_str(), 1);
  // Ends a run whose movie never stops: 60 seconds give 60000 / 20 = 3000 frames.
  setenv("KIV_MAX_FRAMES", std::to_string(seconds * 1000 / kFrameMs).c_str(), 1);
  std::string input;
  if (skipAt >= 0) {
    // Frame N shows movie time (N - 1) * 20 ms.
    const int frame = skipAt / kFrameMs + 1;
    // The process id keeps runs at the same time from sharing a script. --skip-at 1000 presses the
    // key at frame 51 and releases it at 52.
    input = (fs::temp_directory_path() / ("kivmovie_input_" + std::to_string(getpid()) + ".txt")).string();
    if (FILE* f = std::fopen(input.c_str(), "w")) {
      std::fprintf(f, "frame %d key ESCAPE down\nframe %d key ESCAPE up\n", frame, frame + 1);
      std::fclose(f);
    }
    setenv("KIV_INPUT", input.c_str(), 1);
  }
  // Keeps the times as asked for, since rounding to frames loses them and the final names need
  // them.
  std::vector<int> dumps;
  if (!dumpAt.empty()) {
    std::string list;
    for (const char* p = dumpAt.c_str(); *p;) {
      int ms = std::atoi(p);
      dumps.push_back(ms);
      // Presented frame k shows movie time (k + 1) * 20 ms; time 0 is the first frame.
      const int k = ms / kFrameMs > 0 ? ms / kFrameMs - 1 : 0;
      list += (list.empty() ? "" : ",") + std::to_string(k);
      while (*p && *p != ',') ++p;
      if (*p == ',') ++p;
    }
    fs::create_directories(out);
    setenv("KIV_DUMP", out.c_str(), 1);
    setenv("KIV_DUMP_FRAMES", list.c_str(), 1);
  }
  // Line buffering shows each event as it happens, even into a pipe; it must be set before the
  // first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  KivSystemPathSetBase(base.string().c_str());
  KivMovieSetTransitionsEnabled(transitions ? 1 : 0);
  KivDebuggerSetSink(&Sink);
  plat::ClockSetManual(true, 1000);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = Start;
  p.frameRate = 1000 / kFrameMs;
  p.systemFlags &= ~KIV_SYSFLAG_3D;
  if (KivInit(&p) != 1) return 1;
  KivRun();
  KivUninit();
  // Removed only after KivUninit, so events sent during shutdown are still printed.
  KivDebuggerSetSink(nullptr);
  if (!input.empty()) std::remove(input.c_str());
  if (!tmpBase.empty()) fs::remove(tmpBase);
  // Name the dumps by their movie time.
  for (int ms : dumps) {
    // Must match the formula that filled KIV_DUMP_FRAMES: 1000 gives k = 49, so frame000049.png
    // becomes at001000.png.
    const int k = ms / kFrameMs > 0 ? ms / kFrameMs - 1 : 0;
    char from[32], to[32];
    std::snprintf(from, sizeof from, "frame%06d.png", k);
    std::snprintf(to, sizeof to, "at%06d.png", ms);
    // With an error code a frame that was never written, such as one past the movie's end, is
    // skipped without ending the tool.
    std::error_code ec;
    // A copy, not a rename, because two times can share a frame: 0 and 20 both give frame 0.
    fs::copy_file(fs::path(out) / from, fs::path(out) / to, fs::copy_options::overwrite_existing, ec);
  }
  if (g_tool.played != 1)
    std::fprintf(stderr, "kivmovie: %s did not play (not in %s, or not a movie)\n", g_tool.name.c_str(),
                 movie.find(".pac:") != std::string::npos ? "the archive" : "its folder");
  return g_tool.played == 1 ? 0 : 1;
}
