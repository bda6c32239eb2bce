// Sound channels: records, the request state machine, streaming and the sound thread.
//
// Channels are records in one static table (124 channels in seven groups).
// Play, stop, fades, pause and release are requests written into a record
// under the sound lock; the sound thread carries them out in its step pass
// (KivSoundStep) and the caller waits for it (a bounded wait on a condition,
// released by every pass). Under the manual clock with a pumped sink there is
// no thread: the caller and the frame pump run the pass themselves, so the
// output depends only on the frame times.
//
// Lock order: sound lock, then the mixer's own lock inside plat::audio. The
// mixer never takes the sound lock; it only signals the wake condition.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv_errorlog.h"
#include "kiv_sound.h"
#include "kiv_time.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_decode.h"
#include "kiv/runtime/sound_internal.h"
#include "platform/audio/audio.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace audio = plat::audio;

namespace {

// ---- tables

constexpr int kChannelCount = 124;
constexpr int kGroupCount = 7;
struct Group {
  uint32_t prefix;
  int first;  // index of its first record
  int count;
  bool streamed;
};
// In record order.
constexpr Group kGroups[kGroupCount] = {
    {0x1, 0, 2, true},   {0x3, 2, 16, false},  {0x2, 18, 2, true},  {0x7, 20, 8, false},
    {0x4, 28, 16, false}, {0x5, 44, 64, false}, {0x6, 108, 16, false},
};
constexpr int kGroupEpeg = 0, kGroupVoice = 1, kGroupMusic = 2;
// Step order of the sound thread.
constexpr int kStepOrder[kGroupCount] = {0, 2, 3, 1, 4, 5, 6};

constexpr int kVolumeFull = 10000;
constexpr uint32_t kStreamBytes = 352800;  // 2 s of 44.1 kHz 16-bit stereo
constexpr uint32_t kMaxSoundFile = 256u << 20;
constexpr int kHeadSilenceBytes = 128;     // zeroed at the head of each fill
constexpr int kWaitLimitMs = 5000;         // bound of a caller's wait for the sound thread

enum Mode {
  kModeLoaded = 0, kModePlay = 2, kModeStop = 3, kModeRelease = 4, kModeIdle = 5,
  kModePlayFade = 6, kModeStopFade = 7, kModePause = 9, kModeResume = 10,
};
enum FadeState { kFadeNone = 0, kFadeIn = 1, kFadeOut = 2 };

// The sample source of a streamed channel.
struct Source {
  std::unique_ptr<KivOggStream> ogg;  // Ogg: the decoder over the file bytes
  std::vector<uint8_t> bytes;         // WAV / raw: the whole file
  uint32_t dataOffset = 0;            // WAV / raw: where positions count from
  uint32_t dataSize = 0;
  uint32_t cursor = 0;                // WAV / raw: next byte (relative to dataOffset)
  audio::WaveFormat format;

  // Reads up to len bytes at the source's position; 0 at its end.
  uint32_t Read(uint8_t* dst, uint32_t len) {
    if (ogg) return ogg->Read(dst, len);
    uint32_t n = cursor < dataSize ? std::min(len, dataSize - cursor) : 0;
    n -= n % format.blockAlign;
    if (n) std::memcpy(dst, bytes.data() + dataOffset + cursor, n);
    cursor += n;
    return n;
  }
  bool Seek(uint32_t bytePos) {
    if (ogg) return ogg->SeekFrame(bytePos / format.blockAlign);
    cursor = std::min(bytePos, dataSize);
    return true;
  }
};

struct Channel {
  audio::Buffer* buffer = nullptr;
  Source* source = nullptr;
  int playing = 0, reserved = 0, loop = 0, loaded = 0, ogg = 0, ended = 0, paused = 0;
  int32_t start = 0, loopPoint = 0, end = 0, readPos = 0, bufferSize = 0;
  int mode = 0, type = 0, fadeState = 0;
  uint32_t fadeStart = 0;
  int fadeTime = 0;
  int volume = 0, lastVolume = 0;
  char name[32] = {};
  int32_t streamPos = 0, lastCursor = 0;
  float gain = 1.0f;
  uint32_t dataOffset = 0;
  // Not part of the state machine: held by a load in progress on another thread.
  int loading = 0;
};

struct State {
  std::mutex lock;                    // the sound lock
  std::condition_variable served;     // signalled after every step pass
  Channel ch[kChannelCount];
  int master = kVolumeFull;
  int typeVolume[8] = {kVolumeFull, kVolumeFull, kVolumeFull, kVolumeFull, 0, 0, 0, 0};
  int latch = 0;
  bool started = false;
  bool pumped = false;
  uint64_t passes = 0;
  // Sound thread.
  std::thread thread;
  std::mutex wakeLock;
  std::condition_variable wakeCond;
  bool wake = false;                  // under wakeLock
  bool quit = false;                  // under wakeLock
  bool again = false;                 // a request was held back by the latch: pass again at once
  // Frame pump.
  uint32_t pumpLast = 0;
  uint64_t pumpMs = 0;
  uint64_t pumpFrames = 0;
};

State g;
std::atomic<float> g_voiceSpeed{0.0f};
std::atomic<uint32_t (*)(void)> g_timeSource{nullptr};

uint32_t FrameNow() {
  auto f = g_timeSource.load();
  return f ? f() : KivtimeGetTime();
}

// ---- handles

int GroupOfPrefix(uint32_t prefix) {
  for (int i = 0; i < kGroupCount; ++i)
    if (kGroups[i].prefix == prefix) return i;
  return -1;
}

// The group a load of `type` goes to (type >= 0).
int GroupForLoad(int type) {
  switch (type) {
    case 2: return 3;
    case 3: return kGroupMusic;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    default: return kGroupVoice;
  }
}

// The group named by a type in the queries (type 0 is the raw-stream group).
int GroupForQuery(int type) { return type == 0 ? kGroupEpeg : GroupForLoad(type); }

uint32_t MakeHandle(int group, int index) { return kGroups[group].prefix << 28 | static_cast<uint32_t>(index); }

// The channel of a handle, or null for 0 or a handle outside every group.
Channel* FromHandle(uint32_t h, int* groupOut = nullptr) {
  if (h == 0) return nullptr;
  int group = GroupOfPrefix(h >> 28);
  if (group < 0) return nullptr;
  uint32_t index = h & 0x0FFFFFFFu;
  if (index >= static_cast<uint32_t>(kGroups[group].count)) return nullptr;
  if (groupOut) *groupOut = group;
  return &g.ch[kGroups[group].first + static_cast<int>(index)];
}

int GroupOfChannel(const Channel* c) {
  int i = static_cast<int>(c - g.ch);
  for (int k = 0; k < kGroupCount; ++k)
    if (i >= kGroups[k].first && i < kGroups[k].first + kGroups[k].count) return k;
  return -1;
}
bool IsStreamed(const Channel* c) { return kGroups[GroupOfChannel(c)].streamed; }
bool IsMusic(const Channel* c) { return GroupOfChannel(c) == kGroupMusic; }

// ---- volume

int TypeVolume(int type) { return type >= 0 && type < 8 ? g.typeVolume[type] : kVolumeFull; }

// trunc(type volume x (own / 10000.0f)), single precision.
int EffectiveVolume(const Channel* c) {
  int own = std::clamp(c->volume, 0, kVolumeFull);
  float v = static_cast<float>(TypeVolume(c->type)) * (static_cast<float>(own) / 10000.0f);
  return std::clamp(static_cast<int>(v), 0, kVolumeFull);
}

// Sets the buffer to an effective volume (master applied).
void ApplyEffective(Channel* c, int effective) {
  if (!c->buffer) return;
  int master = std::clamp(g.master, 0, kVolumeFull);
  int a = std::clamp(effective, 0, kVolumeFull) * master / kVolumeFull;
  audio::SetVolume(c->buffer, KivVolumeToDb(a));
}

void ApplyVolume(Channel* c) {
  int e = EffectiveVolume(c);
  c->lastVolume = e;
  ApplyEffective(c, e);
}

// ---- streaming

uint8_t SilenceByte(const Channel* c) { return c->buffer && audio::BufferFormat(c->buffer).bits == 8 ? 0x80 : 0; }

// Reads `len` bytes of a streamed channel's source into dst, following the
// loop; what cannot be read is left as silence. Returns the bytes read.
uint32_t StreamRead(Channel* c, uint8_t* dst, uint32_t len) {
  Source* s = c->source;
  uint32_t got = 0;
  int emptyReads = 0;
  std::memset(dst, SilenceByte(c), len);
  if (!s) return 0;
  bool looping = c->loop || c->type == 0;
  while (got < len) {
    if (c->readPos >= c->end) {
      if (looping && c->loopPoint < c->end && emptyReads < 2) {
        s->Seek(static_cast<uint32_t>(c->loopPoint));
        c->readPos = c->loopPoint;
      } else {
        c->ended = 1;
        break;
      }
    }
    uint32_t want = std::min(len - got, static_cast<uint32_t>(c->end - c->readPos));
    uint32_t n = s->Read(dst + got, want);
    if (n == 0) {  // the data ends before `end`: the end is here
      c->readPos = c->end;
      ++emptyReads;
      continue;
    }
    emptyReads = 0;
    got += n;
    c->readPos += static_cast<int32_t>(n);
  }
  return got;
}

// Fills the first half (streamed) before playing; static buffers are filled
// at load. The head of the region is zeroed.
void Fill(Channel* c) {
  if (!c->loaded || !c->buffer) return;
  if (c->ended) {
    c->mode = kModeRelease;
    return;
  }
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(c->buffer, &size);
  uint32_t half = size / 2;
  StreamRead(c, d, half);
  std::memset(d, SilenceByte(c), std::min<uint32_t>(kHeadSilenceBytes, half));
}

// Refills half `which` (0 first, 1 second) of a streamed buffer.
void Refill(Channel* c, int which) {
  if (!c->loaded || !c->buffer) return;
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(c->buffer, &size);
  uint32_t half = size / 2;
  uint8_t* region = d + (which ? half : 0);
  if (c->ended) {
    if (!(IsMusic(c) && c->streamPos < c->end)) {
      c->mode = kModeRelease;
      return;
    }
    std::memset(region, SilenceByte(c), half);
    return;
  }
  StreamRead(c, region, half);
}

// Stops, closes and (static channels) frees a channel.
void Clear(Channel* c) {
  if (c->buffer) {
    audio::SetVolume(c->buffer, audio::kVolumeMin);
    audio::Stop(c->buffer);
    audio::TakeNotifications(c->buffer);
  }
  delete c->source;
  c->source = nullptr;
  if (!IsStreamed(c)) {
    audio::ReleaseBuffer(c->buffer);
    *c = Channel{};
  } else {
    c->playing = 0;
    c->mode = 0;
    c->loaded = 0;
    c->reserved = 0;
    c->paused = 0;
    c->fadeState = kFadeNone;
  }
}

// Sets up a stream buffer of `format` (2 seconds, two halves with notifications).
bool EnsureStreamBuffer(Channel* c, const audio::WaveFormat& format) {
  if (c->buffer) {
    const audio::WaveFormat& f = audio::BufferFormat(c->buffer);
    if (f.channels == format.channels && f.rate == format.rate && f.bits == format.bits) return true;
  }
  uint32_t half = format.rate * format.blockAlign;
  audio::Buffer* b = audio::CreateBuffer(format, half * 2);
  if (!b) return false;
  uint32_t offsets[2] = {0, half};
  audio::SetNotifications(b, offsets, 2);
  audio::ReleaseBuffer(c->buffer);
  c->buffer = b;
  c->bufferSize = static_cast<int32_t>(half * 2);
  return true;
}

// ---- the step pass

void StartPlay(Channel* c, bool fadeIn) {
  audio::Stop(c->buffer);
  audio::SetPosition(c->buffer, 0);
  if (IsStreamed(c)) {
    if (c->source) c->source->Seek(static_cast<uint32_t>(IsMusic(c) ? c->start : c->readPos));
    if (IsMusic(c)) c->readPos = c->start;
    c->ended = 0;
    Fill(c);
    if (c->mode == kModeRelease) return;  // nothing left to play
    c->streamPos = c->start;
    c->lastCursor = 0;
    audio::TakeNotifications(c->buffer);
  }
  if (!fadeIn) ApplyVolume(c);
  audio::Play(c->buffer, c->loop || c->type == 0 || c->type == 3 || IsStreamed(c));
  if (fadeIn) c->fadeStart = FrameNow();
  c->mode = kModeIdle;
  c->playing = 1;
  c->ended = 0;
  c->lastVolume = EffectiveVolume(c);
  g.latch = 2;
}

void StopNow(Channel* c) {
  audio::Stop(c->buffer);
  if (IsMusic(c)) {
    uint32_t size = 0;
    uint8_t* d = audio::BufferData(c->buffer, &size);
    if (d) std::memset(d, SilenceByte(c), size);
    audio::SetPosition(c->buffer, 0);
    delete c->source;
    c->source = nullptr;
    c->loaded = 0;
    c->reserved = 0;
  } else if (GroupOfChannel(c) == kGroupEpeg) {
    c->readPos = c->loopPoint;
  }
  c->playing = 0;
  c->paused = 0;
  c->fadeState = kFadeNone;
  c->mode = kModeIdle;
  if (g.latch == 0) g.latch = 3;
}

// Starts a paused buffer again. Without a fade-in it plays at the channel's
// effective volume (a pause that faded out left the buffer near silence).
bool ResumeNow(Channel* c) {
  if (c->fadeState == kFadeNone) ApplyVolume(c);
  audio::Play(c->buffer, c->loop || IsMusic(c) || IsStreamed(c));
  c->mode = kModeIdle;
  g.latch = 10;
  return true;
}

void Step(Channel* c) {
  if (!c->loaded || !c->buffer) return;
  if (IsMusic(c) && c->playing && c->bufferSize > 0) {
    int32_t cur = static_cast<int32_t>(audio::GetPosition(c->buffer));
    int32_t moved = cur - c->lastCursor;
    if (moved < 0) moved += c->bufferSize;
    c->streamPos += moved;
    if (c->streamPos >= c->end) {
      if (c->loop && c->loopPoint < c->end)
        c->streamPos = c->loopPoint + (c->streamPos - c->end) % (c->end - c->loopPoint);
      else
        c->streamPos = c->end;
    }
    c->lastCursor = cur;
  }
  // A release does not wait for a running fade.
  if (c->mode == kModeRelease) {
    Clear(c);
    g.latch = 4;
    return;
  }
  // A resume with a fade-in starts the buffer as its fade starts.
  if (c->mode == kModeResume && c->fadeState == kFadeIn) {
    audio::SetVolume(c->buffer, audio::kVolumeMin);
    ResumeNow(c);
  }
  if (c->fadeState != kFadeNone) {
    uint32_t elapsed = FrameNow() - c->fadeStart;
    int target = EffectiveVolume(c);
    uint32_t t = static_cast<uint32_t>(std::max(c->fadeTime, 0));
    if (c->fadeState == kFadeIn) {
      if (elapsed >= t) {
        ApplyEffective(c, target);
        c->fadeState = kFadeNone;
      } else {
        ApplyEffective(c, static_cast<int>(static_cast<float>(elapsed) / static_cast<float>(t) * static_cast<float>(target)));
      }
    } else {
      if (elapsed >= t) {
        c->fadeState = kFadeNone;
      } else {
        ApplyEffective(c, static_cast<int>((1.0f - static_cast<float>(elapsed) / static_cast<float>(t)) * static_cast<float>(target)));
      }
    }
    return;
  }
  switch (c->mode) {
    case kModePlay:
      StartPlay(c, false);
      break;
    case kModePlayFade:
      if (g.latch == 2) {
        g.again = true;
        break;
      }
      c->fadeState = kFadeIn;
      c->fadeStart = FrameNow();
      audio::SetVolume(c->buffer, audio::kVolumeMin);
      StartPlay(c, true);
      break;
    case kModeStop:
      StopNow(c);
      break;
    case kModeStopFade:
      if (g.latch == 7) {
        g.again = true;
        break;
      }
      c->fadeState = kFadeOut;
      c->mode = kModeStop;
      c->fadeStart = FrameNow();
      g.latch = 7;
      if (c->fadeTime == 0) {
        c->fadeState = kFadeNone;
        StopNow(c);
      }
      break;
    case kModeRelease:
      Clear(c);
      g.latch = 4;
      break;
    case kModePause:
      audio::Stop(c->buffer);
      c->mode = kModeIdle;
      g.latch = 9;
      break;
    case kModeResume:
      ResumeNow(c);
      break;
    default:
      break;
  }
}

void UpdateFocus() {
  bool muted = false;
  if (KivCoreExists()) {
    KivSystemParameters* p = KivCoreParams();
    bool runInactive = p && (p->systemFlags & KIV_SYSFLAG_RUN_INACTIVE);
    muted = !runInactive && !KivCoreIsActive();
  }
  audio::SetOutputMuted(muted);
}

// One pass of the sound thread's work (under the sound lock): the buffer
// notifications, then every channel's step in the fixed group order.
void PassLocked() {
  g.again = false;
  for (int gi : {kGroupEpeg, kGroupMusic}) {
    for (int i = 0; i < kGroups[gi].count; ++i) {
      Channel* c = &g.ch[kGroups[gi].first + i];
      if (!c->buffer) continue;
      uint32_t bits = audio::TakeNotifications(c->buffer);
      if (bits & 1u) Refill(c, 1);  // cursor at the start: the second half has played
      if (bits & 2u) Refill(c, 0);  // cursor at the half: the first half has played
      if ((bits & audio::kStopNotification) && IsMusic(c) && !c->paused && !audio::IsPlaying(c->buffer) &&
          (c->mode == kModeIdle || c->mode == kModeLoaded))
        c->mode = kModeIdle;
    }
  }
  for (int gi : kStepOrder)
    for (int i = 0; i < kGroups[gi].count; ++i) Step(&g.ch[kGroups[gi].first + i]);
  // At most one fade-in start and one fade-out start per pass; the latch
  // opens again for the next pass, so a held-back request never waits for
  // another caller.
  g.latch = 0;
  ++g.passes;
  g.served.notify_all();
}

bool NeedsFastPass() {
  for (const Channel& c : g.ch)
    if (c.loaded && c.fadeState != kFadeNone) return true;
  return false;
}

void Wake() {
  {
    std::lock_guard<std::mutex> lk(g.wakeLock);
    g.wake = true;
  }
  g.wakeCond.notify_one();
}

void WakeFromMixer(void*) { Wake(); }

void SoundThread() {
  for (;;) {
    bool fast;
    {
      std::lock_guard<std::mutex> lk(g.lock);
      UpdateFocus();
      PassLocked();
      fast = NeedsFastPass();
      if (g.again) continue;
    }
    std::unique_lock<std::mutex> wl(g.wakeLock);
    g.wakeCond.wait_for(wl, std::chrono::milliseconds(fast ? 10 : 100), [] { return g.wake || g.quit; });
    g.wake = false;
    if (g.quit) return;
  }
}

// Has the sound thread (or, pumped, this caller) serve the channel's request:
// returns once the mode no longer holds `request`, or after a bounded wait.
void Serve(std::unique_lock<std::mutex>& lk, Channel* c, int request) {
  if (g.pumped) {
    for (int i = 0; i < 4 && c->mode == request && c->loaded; ++i) PassLocked();
    return;
  }
  Wake();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  while (c->mode == request && c->loaded) {
    if (g.served.wait_until(lk, deadline) == std::cv_status::timeout && c->mode == request) {
      PLAT_WARN("sound: request %d on channel %s not served in %d ms", request, c->name, kWaitLimitMs);
      return;
    }
  }
}

// ---- loading

void LogLoadError(const char* name, const std::string& why) {
  PLAT_ERROR("sound: cannot load %s: %s", name ? name : "(null)", why.c_str());
}

// Picks the first free channel of a group and holds it for a load.
Channel* TakeFree(int group) {
  for (int i = 0; i < kGroups[group].count; ++i) {
    Channel* c = &g.ch[kGroups[group].first + i];
    if (!c->loaded && !c->reserved && !c->loading) {
      if (!IsStreamed(c) && c->buffer) {
        audio::ReleaseBuffer(c->buffer);
        c->buffer = nullptr;
      }
      c->loading = 1;
      return c;
    }
  }
  // The platform log reaches the error log (debug mode), the debug output and stderr.
  PLAT_WARN("[%d] channel all use", kGroups[group].count);
  return nullptr;
}

bool EndsWithOgg(const char* name) {
  size_t n = std::strlen(name);
  return n >= 4 && strncasecmp(name + n - 4, ".ogg", 4) == 0;
}

void ClampLoop(Channel* c, const KivSoundLoop* loop, uint32_t total, uint16_t block) {
  int64_t t = total;
  int64_t start = 0, lp = 0, end = t;
  if (loop && loop->use) {
    start = loop->start;
    lp = loop->loopPoint;
    end = loop->end == 0 ? t : loop->end;
  }
  end = std::clamp<int64_t>(end, 0, t);
  start = std::clamp<int64_t>(start, 0, end);
  lp = std::clamp<int64_t>(lp, 0, end);
  end -= end % block;
  start -= start % block;
  lp -= lp % block;
  if (lp >= end) lp = 0;
  if (start >= end) start = 0;
  c->start = static_cast<int32_t>(start);
  c->loopPoint = static_cast<int32_t>(lp);
  c->end = static_cast<int32_t>(end);
  c->readPos = c->start;
}

// What a load prepares outside the lock.
struct Prepared {
  audio::Buffer* buffer = nullptr;  // static channels
  Source* source = nullptr;         // streamed channels
  bool ogg = false;
};

// Reads and decodes a file for a channel of `group`. False with the reason logged.
bool Prepare(const char* name, int group, float gain, bool applyGain, Prepared* out) {
  std::vector<uint8_t> bytes;
  // A missing file is not logged on the terminal: the game program asks for a sound under each of
  // its extensions in turn and logs its own error when none of them loads. A file that is there
  // but cannot be read is logged by the reader.
  if (!KivFileReadAll(name, &bytes, kMaxSoundFile, true)) {
    if (EndsWithOgg(name)) {
      KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
    }
    return false;
  }
  std::string err;
  bool streamed = kGroups[group].streamed;
  out->ogg = EndsWithOgg(name);
  if (out->ogg) {
    if (streamed) {
      auto s = std::make_unique<Source>();
      s->ogg = std::make_unique<KivOggStream>();
      if (!s->ogg->Open(std::move(bytes), &err) || s->ogg->TotalBytes() > 0x7FFFFFF0u) {
        KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
        KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
        LogLoadError(name, err.empty() ? "stream too long" : err);
        return false;
      }
      s->format = s->ogg->Format();
      s->dataSize = static_cast<uint32_t>(s->ogg->TotalBytes());
      out->source = s.release();
      return true;
    }
    std::vector<uint8_t> pcm;
    audio::WaveFormat fmt;
    if (!KivOggDecodeAll(std::move(bytes), audio::kMaxBufferBytes, &pcm, &fmt, &err)) {
      KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
      LogLoadError(name, err);
      return false;
    }
    audio::Buffer* b = audio::CreateBuffer(fmt, static_cast<uint32_t>(pcm.size()));
    if (!b) {
      KivErrorLogPrintfBasic("Create 2nd buffer Fail");
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
      LogLoadError(name, "no sound buffer");
      return false;
    }
    std::memcpy(audio::BufferData(b, nullptr), pcm.data(), pcm.size());
    out->buffer = b;
  } else {
    KivWavInfo info;
    if (!KivWavParse(bytes.data(), bytes.size(), &info, &err)) {
      LogLoadError(name, err);
      return false;
    }
    if (streamed) {
      auto s = std::make_unique<Source>();
      s->format = info.format;
      s->dataOffset = info.dataOffset;
      s->dataSize = info.dataSize;
      s->bytes = std::move(bytes);
      out->source = s.release();
      return true;
    }
    audio::Buffer* b = audio::CreateBuffer(info.format, info.dataSize);
    if (!b) {
      LogLoadError(name, "no sound buffer");
      return false;
    }
    std::memcpy(audio::BufferData(b, nullptr), bytes.data() + info.dataOffset, info.dataSize);
    out->buffer = b;
  }
  // Static buffers: the head is zeroed as every fill does, and the gain of a
  // type-4 load is applied to 16-bit data.
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(out->buffer, &size);
  std::memset(d, audio::BufferFormat(out->buffer).bits == 8 ? 0x80 : 0, std::min<uint32_t>(kHeadSilenceBytes, size));
  if (applyGain && gain > 0.0f && gain != 1.0f && audio::BufferFormat(out->buffer).bits == 16) {
    for (uint32_t i = 0; i + 1 < size; i += 2) {
      int16_t v = static_cast<int16_t>(d[i] | (d[i + 1] << 8));
      float m = static_cast<float>(v) * gain;
      int32_t r = m >= 32767.0f ? 32767 : m <= -32768.0f ? -32768 : static_cast<int32_t>(m);
      d[i] = static_cast<uint8_t>(r & 0xFF);
      d[i + 1] = static_cast<uint8_t>((r >> 8) & 0xFF);
    }
  }
  return true;
}

uint32_t LoadCommon(const char* name, int type, const KivSoundLoop* loop, bool applyGain, float gain) {
  if (!name || !*name) {
    LogLoadError(name, "no file name");
    return 0;
  }
  if (type < 0) {
    PLAT_ERROR("sound: invalid channel type %d for %s", type, name);
    return 0;
  }
  int group = GroupForLoad(type);
  Channel* c;
  {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.started) {
      PLAT_ERROR("sound: %s loaded before the sound output started", name);
      return 0;
    }
    c = TakeFree(group);
    if (!c) return 0;
    c->type = type;
    c->mode = kModeLoaded;
    c->volume = kVolumeFull;
    c->gain = gain;
  }
  Prepared p;
  bool ok = Prepare(name, group, gain, applyGain, &p);
  std::lock_guard<std::mutex> lk(g.lock);
  c->loading = 0;
  if (!ok) return 0;
  std::snprintf(c->name, sizeof c->name, "%s", name);
  c->ogg = p.ogg ? 1 : 0;
  c->ended = c->playing = c->paused = 0;
  c->fadeState = kFadeNone;
  c->loop = 0;
  if (p.source) {
    if (!EnsureStreamBuffer(c, p.source->format)) {
      KivErrorLogPrintfBasic("Create 2nd buffer Fail");
      LogLoadError(name, "no stream buffer");
      delete p.source;
      return 0;
    }
    delete c->source;
    c->source = p.source;
    c->dataOffset = p.source->dataOffset;
    ClampLoop(c, loop, p.source->dataSize, p.source->format.blockAlign);
    c->source->Seek(static_cast<uint32_t>(c->start));
  } else {
    c->buffer = p.buffer;
    c->bufferSize = static_cast<int32_t>(audio::BufferSize(p.buffer));
    c->start = c->loopPoint = 0;
    c->end = c->bufferSize;
  }
  c->loaded = 1;
  ApplyVolume(c);
  return MakeHandle(GroupOfChannel(c), static_cast<int>(c - g.ch) - kGroups[GroupOfChannel(c)].first);
}

// Common entry of the requests: the channel of a loaded handle under the lock.
Channel* Loaded(uint32_t h) {
  Channel* c = FromHandle(h);
  return c && g.started && c->loaded ? c : nullptr;
}

int Param(const Channel* c, int n) {
  switch (n) {
    case 0: return c->start;
    case 1: return c->loopPoint;
    case 2: return c->end;
    case 3: return c->readPos;
    case 4: return c->bufferSize;
    case 5: return c->loaded && c->playing ? static_cast<int>(FrameNow() - c->fadeStart) : -1;
    case 6:
      if (!(c->loaded && c->playing)) return -1;
      return c->buffer ? static_cast<int>(audio::GetPosition(c->buffer)) : -2;
    case 7: return c->loaded;
    case 8: return c->playing;
    case 9: return c->loop;
    case 10: return c->ogg;
    case 11: return c->ended;
    case 12: return c->paused;
    case 13: return c->mode;
    case 14: return c->type;
    case 15: return c->fadeState;
    case 16: return c->fadeTime;
    case 17: return c->reserved;
    case 18: return c->reserved || c->loaded || c->playing ? 1 : 0;
    case 19: return c->source ? 1 : 0;
    case 20: return static_cast<int>(c->fadeStart);
    case 21: return c->volume;
    case 22: return c->lastCursor;
    case 23: return c->streamPos;
    default: return 0;
  }
}

}  // namespace

// ---- internal interface

int KivVolumeToDb(int a) {
  if (a <= 0) return -10000;
  if (a >= kVolumeFull) return 0;
  return static_cast<int>(2000.0 * std::log10(static_cast<double>(static_cast<float>(a) / 10000.0f)));
}

void KivSoundSetTimeSourceForTest(uint32_t (*now)(void)) { g_timeSource.store(now); }

int KivSoundInit(void) {
  KivSoundUninit();
  bool ok = audio::DeviceOpen();
  std::lock_guard<std::mutex> lk(g.lock);
  for (Channel& c : g.ch) c = Channel{};
  g.master = kVolumeFull;
  for (int i = 0; i < 8; ++i) g.typeVolume[i] = i < 4 ? kVolumeFull : 0;
  g.latch = 0;
  g.again = false;
  if (!ok) {
    KivErrorLogPrintfBasic("サウンドの初期化に失敗。");
    PLAT_ERROR("Sound Initialize Error: the sound output does not open");
    audio::DeviceClose();
    return 0;
  }
  // The four stream buffers live as long as the sound output.
  for (int gi : {kGroupEpeg, kGroupMusic}) {
    for (int i = 0; i < kGroups[gi].count; ++i) {
      Channel* c = &g.ch[kGroups[gi].first + i];
      if (!EnsureStreamBuffer(c, audio::MakePcmFormat(2, audio::kDeviceRate, 16))) {
        KivErrorLogPrintfBasic("サウンドの初期化に失敗。");
        PLAT_ERROR("Sound Initialize Error: no stream buffer");
        audio::DeviceClose();
        return 0;
      }
      c->volume = kVolumeFull;
      c->mode = kModeIdle;
    }
  }
  // A one-second buffer of the streaming format, made and given back, shows
  // that sound buffers can be had at all (a failure is only reported).
  if (audio::Buffer* test = audio::CreateBuffer(audio::MakePcmFormat(2, audio::kDeviceRate, 16), 176400)) {
    audio::ReleaseBuffer(test);
  } else {
    KivDebuggerOutput("Sound Test Error");
  }
  g.pumped = audio::DeviceIsPumped();
  g.pumpLast = plat::NowMs();
  g.pumpMs = g.pumpFrames = 0;
  g.started = true;
  audio::SetWakeHandler(&WakeFromMixer, nullptr);
  if (!g.pumped) {
    {
      std::lock_guard<std::mutex> wl(g.wakeLock);
      g.quit = false;
      g.wake = false;
    }
    g.thread = std::thread(SoundThread);
  }
  return 1;
}

void KivSoundUninit(void) {
  if (g.thread.joinable()) {
    {
      std::lock_guard<std::mutex> wl(g.wakeLock);
      g.quit = true;
    }
    g.wakeCond.notify_one();
    g.thread.join();
  }
  audio::SetWakeHandler(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lk(g.lock);
    constexpr int kReleaseOrder[kGroupCount] = {4, 5, 6, 2, 3, 1, 0};
    for (int gi : kReleaseOrder) {
      for (int i = 0; i < kGroups[gi].count; ++i) {
        Channel* c = &g.ch[kGroups[gi].first + i];
        if (c->loaded) Clear(c);
        audio::ReleaseBuffer(c->buffer);
        delete c->source;
        *c = Channel{};
      }
    }
    g.started = false;
    g.pumped = false;
  }
  audio::DeviceClose();
}

void KivSoundFramePump(void) {
  if (!g.pumped) return;
  uint32_t now = plat::NowMs();
  g.pumpMs += static_cast<uint32_t>(now - g.pumpLast);
  g.pumpLast = now;
  uint64_t due = g.pumpMs * audio::kDeviceRate / 1000 - g.pumpFrames;
  {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.started) return;
    UpdateFocus();
    PassLocked();
  }
  while (due > 0) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due, 1024));
    audio::DevicePump(n);
    g.pumpFrames += n;
    due -= n;
    std::lock_guard<std::mutex> lk(g.lock);
    PassLocked();
  }
}

// ---- loading

uint32_t KivSoundLoad(const char* name, int type, const KivSoundLoop* loop) {
  return LoadCommon(name, type, loop, false, 1.0f);
}

uint32_t KivSoundLoadEx(const char* name, int type, const KivSoundLoop* loop, float gain) {
  if (type != 4) return 0;
  return LoadCommon(name, type, loop, true, gain);
}

uint32_t KivSoundLoadSetReserved(const char*, int type) {
  if (type != 3) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  if (!g.started) return 0;
  for (int i = 0; i < kGroups[kGroupMusic].count; ++i) {
    Channel* c = &g.ch[kGroups[kGroupMusic].first + i];
    if (!c->loaded && !c->reserved && !c->loading) {
      c->reserved = 1;
      return MakeHandle(kGroupMusic, i);
    }
  }
  return 0;
}

uint32_t KivSoundLoadVerEpeg(const char* name) {
  if (!name) return 0;
  Channel* c;
  {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.started) return 0;
    c = TakeFree(kGroupEpeg);
    if (!c) return 0;
    c->type = 0;
    c->mode = kModeLoaded;
    c->volume = kVolumeFull;
  }
  std::vector<uint8_t> bytes;
  bool ok = KivFileReadAll(name, &bytes, kMaxSoundFile);
  plat::ByteReader r(bytes);
  uint32_t n = 0, loopIdx = 0, endIdx = 0, total = 0;
  if (ok) {
    r.seek(4);
    n = r.u32();
    r.seek(24);
    loopIdx = r.u32();
    endIdx = r.u32();
    // Sizes are checked in 64 bits: n comes from the file.
    uint64_t at = 36 + 8ull * n + 18;
    ok = r.ok() && n > 0 && r.seek(at);
    total = r.u32();
    ok = ok && r.ok();
  }
  uint64_t offset = 8ull * n + 58;
  uint64_t unit = n ? total / n : 0;
  uint64_t lp = offset + loopIdx * unit, end = offset + endIdx * unit;
  if (ok && (offset >= bytes.size() || end > bytes.size() || lp >= end)) ok = false;
  std::lock_guard<std::mutex> lk(g.lock);
  c->loading = 0;
  if (!ok) {
    LogLoadError(name, n == 0 ? "bad stream header" : "positions outside the file");
    return 0;
  }
  auto* s = new Source;
  s->format = audio::MakePcmFormat(2, audio::kDeviceRate, 16);
  s->dataOffset = 0;
  s->dataSize = static_cast<uint32_t>(bytes.size());
  s->bytes = std::move(bytes);
  EnsureStreamBuffer(c, s->format);
  delete c->source;
  c->source = s;
  std::snprintf(c->name, sizeof c->name, "%s", name);
  // Positions are file offsets; whole frames are counted from the data start.
  c->start = c->readPos = static_cast<int32_t>(offset);
  c->loopPoint = static_cast<int32_t>(lp - (lp - offset) % 4);
  c->end = static_cast<int32_t>(end - (end - offset) % 4);
  s->Seek(static_cast<uint32_t>(c->start));
  c->loop = 1;
  c->loaded = 1;
  ApplyVolume(c);
  return MakeHandle(kGroupEpeg, static_cast<int>(c - g.ch));
}

uint32_t KivSoundCopy(uint32_t handle, int type) {
  if (type < 0) {
    PLAT_ERROR("sound: invalid channel type %d", type);
    return 0;
  }
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* src = Loaded(handle);
  int group = GroupForLoad(type);
  if (!src || IsStreamed(src) || kGroups[group].streamed) {
    PLAT_WARN("error : SoundCopy");
    return 0;
  }
  Channel* c = TakeFree(group);
  if (!c) return 0;
  audio::Buffer* dup = audio::DuplicateBuffer(src->buffer);
  if (!dup) {
    c->loading = 0;
    PLAT_WARN("error : SoundCopy");
    return 0;
  }
  *c = *src;
  c->source = nullptr;
  c->buffer = dup;
  c->loading = 0;
  c->playing = c->paused = 0;
  c->fadeState = kFadeNone;
  c->mode = kModeLoaded;
  ApplyVolume(c);
  return MakeHandle(group, static_cast<int>(c - g.ch) - kGroups[group].first);
}

// ---- playing

int KivSoundPlay(uint32_t handle, int loop) {
  std::unique_lock<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  g.latch = 0;
  if (IsStreamed(c)) {
    c->loop = loop ? 1 : 0;
    c->fadeTime = 10;
    c->mode = kModePlayFade;
    Serve(lk, c, kModePlayFade);
    return 1;
  }
  c->loop = loop ? 1 : 0;
  c->fadeState = kFadeNone;
  audio::SetVolume(c->buffer, audio::kVolumeMin);
  audio::Stop(c->buffer);
  audio::SetPosition(c->buffer, 0);
  audio::Play(c->buffer, loop != 0);
  ApplyVolume(c);
  c->playing = 1;
  c->paused = 0;
  c->mode = kModeIdle;
  return 1;
}

int KivSoundPlayFade(uint32_t handle, int loop, int ms) {
  std::unique_lock<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  g.latch = 0;
  c->loop = loop ? 1 : 0;
  c->fadeTime = std::max(ms, 0);
  c->paused = 0;
  c->fadeState = kFadeNone;  // a new start replaces a fade still running
  c->mode = kModePlayFade;
  Serve(lk, c, kModePlayFade);
  return 1;
}

int KivSoundStop(uint32_t handle) {
  std::unique_lock<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->playing) return 0;
  g.latch = 0;
  c->fadeState = kFadeNone;
  c->mode = kModeStop;
  Serve(lk, c, kModeStop);
  return 1;
}

int KivSoundStopFade(uint32_t handle, int ms) {
  std::unique_lock<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->playing) return 0;
  if (c->fadeState == kFadeOut && ms != 0) return 1;
  g.latch = 0;
  c->fadeState = kFadeNone;
  c->fadeTime = std::max(ms, 0);
  c->mode = kModeStopFade;
  Serve(lk, c, kModeStopFade);
  return 1;
}

int KivSoundPause(uint32_t handle, int pause, int ms) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  int p = pause ? 1 : 0;
  if (!c || !c->playing || c->paused == p) return 0;
  c->paused = p;
  c->mode = p ? kModePause : kModeResume;
  if (ms > 0) {
    c->fadeState = p ? kFadeOut : kFadeIn;
    c->fadeStart = FrameNow();
    c->fadeTime = ms;
  } else {
    c->fadeState = kFadeNone;
  }
  if (g.pumped)
    PassLocked();
  else
    Wake();
  return 1;
}

int KivSoundRelease(uint32_t handle) {
  std::unique_lock<std::mutex> lk(g.lock);
  int group = -1;
  Channel* c = FromHandle(handle, &group);
  if (!c || !g.started) return 0;
  if (group == kGroupMusic) c->reserved = 0;
  if (!c->loaded) return 0;
  g.latch = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  for (int tries = 0; c->loaded; ++tries) {
    c->mode = kModeRelease;
    if (g.pumped) {
      if (tries == 4) return 0;
      PassLocked();
      continue;
    }
    Wake();
    if (g.served.wait_until(lk, deadline) == std::cv_status::timeout && c->loaded) {
      PLAT_WARN("sound: release of channel %s not served in %d ms", c->name, kWaitLimitMs);
      return 0;
    }
  }
  return 1;
}

int KivSoundReleaseEx(int type) {
  if (type < 0) {
    PLAT_ERROR("sound: invalid channel type %d", type);
    return 0;
  }
  int group = GroupForLoad(type);
  std::vector<uint32_t> handles;
  {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.started) return 0;
    for (int i = 0; i < kGroups[group].count; ++i) {
      Channel* c = &g.ch[kGroups[group].first + i];
      if (type == 3) c->reserved = 0;
      if (c->loaded) handles.push_back(MakeHandle(group, i));
    }
  }
  for (uint32_t h : handles) KivSoundRelease(h);
  return 1;
}

// ---- volume

int KivSoundSetVolume(int volume, int type) {
  if (type < 0 || type > 7) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  g.typeVolume[type] = std::clamp(volume, 0, kVolumeFull);
  int group = GroupForLoad(type);
  for (int i = 0; i < kGroups[group].count; ++i) {
    Channel* c = &g.ch[kGroups[group].first + i];
    if (!c->loaded || c->type != type || c->fadeState != kFadeNone) continue;
    if (group == kGroupMusic && c->mode >= kModePlay && c->mode <= kModeStopFade && c->mode != kModeIdle) continue;
    ApplyVolume(c);
  }
  return 1;
}

int KivSoundGetVolume(int* out, int type) {
  if (!out || type < 0 || type > 7) return -1;
  std::lock_guard<std::mutex> lk(g.lock);
  *out = g.typeVolume[type];
  return *out;
}

int KivSoundSetPrimaryVolume(int volume) {
  {
    std::lock_guard<std::mutex> lk(g.lock);
    g.master = volume;
  }
  int v = 0;
  for (int t = 0; t < 8; ++t)
    if (KivSoundGetVolume(&v, t) >= 0) KivSoundSetVolume(v, t);
  return 1;
}

int KivSoundGetPrimaryVolume(void) {
  std::lock_guard<std::mutex> lk(g.lock);
  return g.master;
}

int KivSoundSetVolumeChannel(uint32_t handle, int volume) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  c->volume = std::clamp(volume, 0, kVolumeFull);
  if (c->fadeState == kFadeNone) ApplyVolume(c);
  return 1;
}

int KivSoundGetVolumeChannel(uint32_t handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  return c ? c->volume : -1;
}

// ---- pan and frequency

int KivSoundSetPanChannel(uint32_t handle, int pan) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::SetPan(c->buffer, std::clamp(pan, -audio::kPanMax, audio::kPanMax));
  return 1;
}

int KivSoundSetFreq(uint32_t handle, int hertz) {
  if (hertz < 0) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::SetFrequency(c->buffer, static_cast<uint32_t>(hertz));
  return 1;
}

int KivSoundSetFraquencyChannel(uint32_t handle, int hertz) { return KivSoundSetFreq(handle, hertz); }

int KivSoundGetFreq(uint32_t handle) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return -1;
  return static_cast<int>(audio::GetFrequency(c->buffer));
}

// ---- settings

int KivSoundSetStartEnd(uint32_t handle, int loopPoint, int end) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = FromHandle(handle);
  if (!c || !g.started) return 0;
  c->loopPoint = std::max(loopPoint, 0);
  c->end = std::max(end, 0);
  if (c->source) c->end = std::min<int32_t>(c->end, static_cast<int32_t>(c->source->dataSize));
  return 1;
}

int KivSoundSetVolumeRatio(uint32_t handle, float gain) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = FromHandle(handle);
  if (!c || !g.started) return 0;
  c->gain = gain;
  return 1;
}

int KivSoundSetReserved(int type, uint32_t handle, int value) {
  if (type != 3) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  int group = -1;
  Channel* c = FromHandle(handle, &group);
  if (!c || group != kGroupMusic || !g.started) return 0;
  c->reserved = value ? 1 : 0;
  return 1;
}

// ---- queries

int KivSoundGetState(uint32_t handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  return c ? c->fadeState : -1;
}

int KivSoundPlayIs(uint32_t handle) {
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  if (IsStreamed(c)) return c->playing ? 1 : 0;
  return audio::IsPlaying(c->buffer) ? 1 : 0;
}

int KivSoundGetChannelCount(int type) {
  if (type < 0) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  int group = GroupForLoad(type), n = 0;
  for (int i = 0; i < kGroups[group].count; ++i) {
    const Channel& c = g.ch[kGroups[group].first + i];
    if (!c.loaded && !c.reserved && !c.loading) ++n;
  }
  return n;
}

int KivSoundGetStatus(int i) {
  if (i < 0 || i >= kGroups[kGroupMusic].count) return -1;
  std::lock_guard<std::mutex> lk(g.lock);
  return g.ch[kGroups[kGroupMusic].first + i].mode;
}

int KivSoundGetNowChannel(void) {
  std::lock_guard<std::mutex> lk(g.lock);
  for (int i = 0; i < kGroups[kGroupMusic].count; ++i)
    if (g.ch[kGroups[kGroupMusic].first + i].source) return i;
  return -1;
}

int KivSoundGetParam(int i, int n) { return KivSoundGetParamByType(3, i, n); }

int KivSoundGetParamByType(int type, int i, int n) {
  if (type < 0) return 0;
  int group = GroupForQuery(type);
  if (i < 0 || i >= kGroups[group].count) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  return Param(&g.ch[kGroups[group].first + i], n);
}

int KivGetSoundBufferFormat(uint32_t handle, void* out) {
  if (!out) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::FormatWrite(audio::BufferFormat(c->buffer), static_cast<uint8_t*>(out));
  return 1;
}

int KivSoundGetPlayCursorToBuffer(uint32_t handle, void* out, int n) {
  if (!out || n < 0) return 0;
  std::lock_guard<std::mutex> lk(g.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  uint32_t size = 0;
  const uint8_t* d = audio::BufferData(c->buffer, &size);
  uint32_t cur = std::min(audio::GetPosition(c->buffer), size);
  auto* dst = static_cast<uint8_t*>(out);
  uint32_t want = static_cast<uint32_t>(n);
  uint32_t first = std::min(want, size - cur);
  std::memcpy(dst, d + cur, first);
  uint32_t done = first;
  bool wraps = audio::IsLooping(c->buffer) || IsStreamed(c);
  while (done < want) {
    uint32_t k = std::min(want - done, size);
    if (wraps)
      std::memcpy(dst + done, d, k);
    else
      std::memset(dst + done, audio::BufferFormat(c->buffer).bits == 8 ? 0x80 : 0, k);
    done += k;
  }
  return 1;
}

// ---- voice speed

float KivSetVoiceSpeed(float speed) {
  float v = speed;
  if (!(v >= 0.0f)) v = 0.0f;  // also NaN
  if (v > 200.0f) v = 200.0f;
  return g_voiceSpeed.exchange(v);
}

float KivGetVoiceSpeed(void) { return g_voiceSpeed.load(); }
