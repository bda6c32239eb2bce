// Full-window movies: the player, its clock, the skip keys and fade, and the
// movie's events on the window thread.
//
// The movie is decoded on a thread of its own (platform/movie_ff) into frames
// of the picture's place on the logical screen; the game thread shows the
// frame due at the movie time each frame (the render list is suspended while
// IsMovie is set) and feeds nothing else: the sound goes from the decode
// thread into a stream voice of the mixer. The movie time is the frame time
// since the start, so under the manual clock frames and sound follow the
// frame clock exactly.
//
// Events (complete, user abort, error abort) are raised by the game thread's
// update and handled by the window thread, which stops the movie (and, after
// an error, opens it again and resumes at the kept position) before the game
// thread's next frame.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <memory>
#include <mutex>

#include "kiv/graphics/movie_internal.h"
#include "kiv_effect.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/frame_hooks.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/movie_internal.h"
#include "kiv/runtime/sound_internal.h"
#include "kiv.h"
#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

namespace audio = plat::audio;
namespace movie = plat::movie;

constexpr int32_t kFadeMs = 1000;
constexpr int kReopenTries = 11;
constexpr uint32_t kSkipWide = 0x1800007u;    // Escape, Space, Return, left and right button
constexpr uint32_t kSkipNarrow = 0x1000001u;  // Escape and right button
constexpr uint32_t kSoundFifoFrames = 2 * audio::kDeviceRate;

enum Event { kComplete = 1, kUserAbort = 2, kErrorAbort = 3 };

struct SkipState {
  int32_t state = 0;  // 1 playing, 2 fading out, 3 skipped
  int32_t fadeLength = kFadeMs;
  uint32_t fadeStart = 0;
};

struct Video {
  std::mutex m;
  std::unique_ptr<movie::Player> player;
  movie::Frame frame;
  KivFileHandle file = KIV_INVALID_HANDLE;
  audio::StreamVoice* voice = nullptr;
  KivMovieScreen* screen = nullptr;
  int64_t current = 0, stop = 0;  // 100 ns units
  uint16_t kind = 0, skipKeys = 0;
  char name[260] = {};
  uint32_t origin = 0;  // frame time of movie time 0
  bool open = false;
  std::deque<int> events;
};

Video g_video;
SkipState g_skip, g_skipSaved;
std::atomic<int> g_volumeType{0};
std::atomic<int> g_transitions{1};

uint32_t FrameTime() { return KivtimeGetTime(); }

// The player's event traces: to a debugger sink when one listens (tools, tests), else to the
// debug report; never to the terminal.
void Debugger(const char* text) {
  if (KivDebuggerSinkSet()) {
    KivDebuggerOutput(text);
    return;
  }
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  KivErrorLogPrintfBasic("%s", line.c_str());
}

int VideoVolume() {
  int t3 = 0, t0 = 0;
  KivSoundGetVolume(&t3, 3);
  KivSoundGetVolume(&t0, 0);
  return KivVideoVolumeOf(g_volumeType.load(), t3, t0);
}

int VolumeDb(int volume) {
  int master = std::clamp(KivSoundGetPrimaryVolume(), 0, 10000);
  return KivVolumeToDb(volume * master / 10000);
}

bool HasExt(const char* name, const char* ext) { return KivExtCompare(name, ext) == 1; }

// Everything the movie holds (the lock held).
void ReleaseGraph(Video& v) {
  v.player.reset();
  if (v.voice) {
    audio::ReleaseStreamVoice(v.voice);
    v.voice = nullptr;
  }
  if (v.file != KIV_INVALID_HANDLE) KivFileClose(v.file);
  v.file = KIV_INVALID_HANDLE;
  if (v.screen) KivMovieScreenRelease(v.screen);
  v.screen = nullptr;
  v.frame = movie::Frame{};
  v.open = false;
}

// Opens the movie and starts decoding at `startMs` (the lock held). False
// with everything released and the failure logged.
bool OpenGraph(Video& v, int64_t startMs) {
  movie::Region region;
  if (!KivMovieOpenRegion(v.name, &v.file, &region)) {
    Debugger(v.kind == 2 ? "Video Wmv : Load \n" : "Video Mpeg : CreateFile \n");
    KivErrorLogPrintf("Video : Load \n");
    return false;
  }
  const KivSystemParameters* p = KivCoreParams();
  movie::Info info;
  std::string err;
  if (!movie::Probe(region, &info, &err)) {
    PLAT_ERROR("movie %s: %s", plat::sjis::ToUtf8Lossy(v.name).c_str(), err.c_str());
    Debugger(v.kind == 2 ? "Video Wmv : Load \n" : "Video Mpeg : Load \n");
    KivErrorLogPrintf("Video : Load \n");
    ReleaseGraph(v);
    return false;
  }
  // The picture's place: the whole logical screen, which the back end maps onto the window's
  // client area (or the full-screen display rectangle); the movie is stretched to fill it.
  const int32_t ow = std::max(1, p ? p->virtualWidth : info.width);
  const int32_t oh = std::max(1, p ? p->virtualHeight : info.height);
  if (info.hasAudio) v.voice = audio::CreateStreamVoice(kSoundFifoFrames);
  movie::Options o;
  o.outWidth = ow;
  o.outHeight = oh;
  o.lockstep = plat::ClockIsManual();
  o.startMs = startMs;
  if (v.voice) {
    audio::StreamVoice* voice = v.voice;
    o.audioSink = [voice](const int16_t* f, uint32_t n) { return audio::StreamVoicePush(voice, f, n); };
  }
  v.screen = KivMovieScreenCreate(ow, oh, 0, 0);
  if (v.screen) v.player = movie::Player::Open(region, o, &err);
  if (!v.player) {
    PLAT_ERROR("movie %s: %s", plat::sjis::ToUtf8Lossy(v.name).c_str(), err.c_str());
    Debugger("Video : Load \n");
    KivErrorLogPrintf("Video : Load \n");
    ReleaseGraph(v);
    return false;
  }
  if (v.voice) {
    audio::StreamVoiceSetVolume(v.voice, VolumeDb(VideoVolume()));
    audio::StreamVoiceStart(v.voice, true);
  }
  v.stop = info.durationMs * 10000;
  v.open = true;
  g_skip.state = 1;
  g_skip.fadeLength = kFadeMs;
  return true;
}

// KivVideoStop: ends the movie and sets the movie flag to `flag`.
void Stop(Video& v, int flag) {
  ReleaseGraph(v);
  KivPostWindowMessage(KIV_WND_SHOW_CURSOR, 1, 0);
  KivCoreSetMoviePlaying(flag != 0);
}

// Rebuilds the movie after an error and resumes at the kept position.
bool SetPositions(Video& v) {
  const int64_t keptMs = v.current / 10000;
  for (int i = 0; i < kReopenTries; ++i) {
    if (OpenGraph(v, keptMs)) {
      v.origin = FrameTime() - static_cast<uint32_t>(keptMs);
      KivCoreSetMoviePlaying(true);
      return true;
    }
    if (!plat::ClockIsManual()) plat::SleepMs(100);
  }
  return false;
}

void LogEvent(int e) {
  switch (e) {
    case kComplete: Debugger("EC_COMPLETE: \n"); break;
    case kUserAbort: Debugger("EC_USERABORT: \n"); break;
    case kErrorAbort: Debugger("EC_ERRORABORT: \n"); break;
    default: break;
  }
}

// Hands an event to the window thread and waits until it is handled there
// (inline when no window thread serves messages).
void Notify(int e) {
  {
    std::lock_guard<std::mutex> g(g_video.m);
    g_video.events.push_back(e);
  }
  if (KivWindowQueue().IsOpen() && !KivIsWindowThread())
    KivSendWindowMessage(KIV_WND_MOVIE_EVENT, 0, 0);
  else
    KivVideoHandleEvents();
}

}  // namespace

bool KivMovieOpenRegion(const char* name, KivFileHandle* handle, movie::Region* region) {
  KivFileRegion r{};
  KivFileHandle h = KivFileCreateEx(name, KIV_ACCESS_READ, KIV_SHARE_READ, KIV_OPEN_EXISTING,
                                    KIV_FLAG_SEQUENTIAL_SCAN, &r);
  if (h == KIV_INVALID_HANDLE) return false;
  *handle = h;
  region->fd = h;
  region->base = r.start;
  region->length = r.size;
  region->memory = nullptr;
  return true;
}

int KivVideoVolumeOf(int type, int t3, int t0) {
  int v;
  switch (type & 3) {
    case 0: v = t3; break;
    case 1: v = t0; break;
    case 2: v = static_cast<int>(int64_t{t3} * t0 / 10000); break;
    default: v = t3 - t0; break;
  }
  return std::clamp(v, 0, 10000);
}

int KivMovieTransitionsEnabled() { return g_transitions.load() && KivEffectEnableIs(); }
void KivMovieSetTransitionsEnabled(int on) { g_transitions.store(on ? 1 : 0); }

int KivVideoSkipState() { return g_skip.state; }

int64_t KivVideoCurrentPosition() {
  std::lock_guard<std::mutex> g(g_video.m);
  return g_video.current;
}

extern "C" int KivVideoPlay(const char* name, int skipKeys) {
  if (!name) return 0;
  Video& v = g_video;
  {
    std::lock_guard<std::mutex> g(v.m);
    if (v.open) {  // a movie still playing ends first
      ReleaseGraph(v);
      KivCoreSetMoviePlaying(false);
    }
    v.current = v.stop = 0;
    v.skipKeys = static_cast<uint16_t>(skipKeys);
    v.events.clear();
    const KivSystemParameters* p = KivCoreParams();
    if (p && p->wmvEnabled && HasExt(name, ".wmv")) {
      // Found through the search folders as every data file (the full path
      // only tells whether it exists).
      char full[260];
      if (!KivFileGetFullPath(full, sizeof full, name)) {
        Debugger("Video Wmv : Load \n");
        KivErrorLogPrintf("Video : Load \n");
        return 0;
      }
      v.kind = 2;
    } else if (HasExt(name, ".mpg")) {
      v.kind = 1;
    } else {
      return 0;
    }
    std::snprintf(v.name, sizeof v.name, "%s", name);
    if (!OpenGraph(v, 0)) return 0;
    v.origin = FrameTime();
    KivCoreSetMoviePlaying(true);
  }
  KivPostWindowMessage(KIV_WND_DEVICE_RESTORE, 0, 6);
  if (KivInputGetMouseX() >= 0 && KivInputGetMouseY() >= 0) KivPostWindowMessage(KIV_WND_SHOW_CURSOR, 0, 0);
  return 1;
}

extern "C" int KivSetVideoVolumeType(int type) {
  const int old = g_volumeType.exchange(type & 3);
  return old ^ (type & 3);
}

void KivVideoVolumeTypeReset() { g_volumeType.store(0); }

extern "C" void KivVideoSaveState(void) { g_skipSaved = g_skip; }
extern "C" void KivVideoRestoreState(void) { g_skip = g_skipSaved; }

void KivVideoUpdate() {
  Video& v = g_video;
  int event = 0;
  {
    std::lock_guard<std::mutex> g(v.m);
    if (!v.open) return;
    const uint32_t now = FrameTime();
    const int64_t ms = static_cast<int32_t>(now - v.origin);
    // 1. positions
    if (v.player->FrameAt(ms, &v.frame)) KivMovieScreenSetFrame(v.screen, v.frame.pixels.data());
    if (v.frame.ms >= 0) v.current = std::max<int64_t>(ms, 0) * 10000;
    uint32_t alpha = 255;
    if (g_skip.state == 2) {
      // 2. fading out
      const int32_t e = static_cast<int32_t>(now - g_skip.fadeStart);
      if (e < g_skip.fadeLength) {
        const int d = 100 - static_cast<int>(static_cast<float>(e) / static_cast<float>(g_skip.fadeLength) * 100.0f);
        if (v.voice) audio::StreamVoiceSetVolume(v.voice, VolumeDb(VideoVolume() * d / 100));
        alpha = static_cast<uint32_t>(d * 255 / 100);
      } else {
        KivInputClear();
        g_skip.state = 3;
        event = kUserAbort;
        alpha = 0;
      }
    } else if (g_skip.state == 1) {
      // 3. playing: the skip keys (Alt+Return is the window-mode key)
      // Down now: held from before, or pushed this frame.
      const uint32_t held = KivInputGetKeyOn() | KivInputGetKeyPush();
      const bool altReturn = (held & KIV_KEY_ALT) && (held & KIV_KEY_ENTER);
      const uint32_t mask = v.skipKeys ? kSkipWide : kSkipNarrow;
      if (!altReturn && (KivInputGetKeyPush() & mask)) {
        if (KivMovieTransitionsEnabled()) {
          g_skip.state = 2;
          g_skip.fadeStart = now;
        } else {
          g_skip.state = 3;
          KivInputClear();
          event = kUserAbort;
        }
      }
    }
    if (!event) {
      switch (v.player->status()) {
        case movie::Status::Ended:
          if (!v.voice || audio::StreamVoiceQueued(v.voice) == 0) event = kComplete;
          break;
        case movie::Status::Failed:
          PLAT_ERROR("movie %s: %s", plat::sjis::ToUtf8Lossy(v.name).c_str(), v.player->error().c_str());
          event = kErrorAbort;
          break;
        default: break;
      }
    }
    if (v.frame.ms >= 0) KivMovieScreenPresent(v.screen, alpha);
  }
  if (event) Notify(event);
}

void KivVideoHandleEvents() {
  Video& v = g_video;
  std::lock_guard<std::mutex> g(v.m);
  while (!v.events.empty()) {
    const int e = v.events.front();
    v.events.pop_front();
    LogEvent(e);
    if (!v.open) continue;
    if (e == kComplete || e == kUserAbort) {
      Stop(v, 0);
    } else if (e == kErrorAbort) {
      Stop(v, 1);
      if (!SetPositions(v)) KivCoreSetMoviePlaying(false);
    }
  }
}

void KivVideoRelease() {
  std::lock_guard<std::mutex> g(g_video.m);
  ReleaseGraph(g_video);
  g_video.events.clear();
  KivCoreSetMoviePlaying(false);
}

// The frame loop's and the window thread's calls.
void KivHookVideoUpdate() { KivVideoUpdate(); }
void KivHookMovieEvent() { KivVideoHandleEvents(); }
