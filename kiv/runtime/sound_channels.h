// The sound channels' shared records, for the sound files of the library only:
// sound_channels.cpp (the channel table, handles and volumes), sound_stream.cpp
// (streamed channels), sound_thread.cpp (the step pass, the sound thread, start
// and stop), sound_load.cpp (loading) and sound.cpp (the exported requests and
// queries).
//
// Channels are records in one static table (124 channels in seven groups).
// Play, stop, fades, pause and release are requests written into a record
// under the sound lock; the sound thread carries them out in its step pass
// (PassLocked) and the caller waits for it (a bounded wait on a condition,
// released by every pass). Under the manual clock with a pumped sink there is
// no thread: the caller and the frame pump run the pass themselves, so the
// output depends only on the frame times.
//
// Lock order: sound lock, then the mixer's own lock inside plat::audio. The
// mixer never takes the sound lock; it only signals the wake condition.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime/sound_decode.h"
#include "platform/audio/audio.h"

namespace kivsound {

namespace audio = plat::audio;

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

// The library's one sound output: the channel table and the sound thread. It is process-wide
// because the sink it feeds is (one device, one mixer); KivSoundInit fills it and KivSoundUninit
// empties it, so it outlives no start and stop of the sound output. Fields are under `lock`
// unless their comment names another lock.
extern State gSound;

// ---- the channel table (sound_channels.cpp)

// The frame time stamp that fades count in (a test's time source when set).
uint32_t FrameNow();
// The group a load of `type` goes to (type >= 0).
int GroupForLoad(int type);
// The group named by a type in the queries (type 0 is the raw-stream group).
int GroupForQuery(int type);
uint32_t MakeHandle(int group, int index);
// The channel of a handle, or null for 0 or a handle outside every group.
Channel* FromHandle(uint32_t h, int* groupOut = nullptr);
int GroupOfChannel(const Channel* c);
bool IsStreamed(const Channel* c);
bool IsMusic(const Channel* c);
// trunc(type volume x (own / 10000.0f)), single precision.
int EffectiveVolume(const Channel* c);
// Sets the buffer to an effective volume (master applied).
void ApplyEffective(Channel* c, int effective);
// Sets the buffer to the channel's effective volume and remembers it.
void ApplyVolume(Channel* c);
// Common entry of the requests: the channel of a loaded handle under the lock.
Channel* Loaded(uint32_t h);

// ---- streaming (sound_stream.cpp)

uint8_t SilenceByte(const Channel* c);
// Fills the first half (streamed) before playing; static buffers are filled
// at load. The head of the region is zeroed.
void Fill(Channel* c);
// Refills half `which` (0 first, 1 second) of a streamed buffer.
void Refill(Channel* c, int which);
// Stops, closes and (static channels) frees a channel.
void Clear(Channel* c);
// Sets up a stream buffer of `format` (2 seconds, two halves with notifications).
bool EnsureStreamBuffer(Channel* c, const audio::WaveFormat& format);

// ---- the step pass and the sound thread (sound_thread.cpp)

// One pass of the sound thread's work (under the sound lock): the buffer
// notifications, then every channel's step in the fixed group order.
void PassLocked();
// Wakes the sound thread for a pass.
void Wake();
// Has the sound thread (or, pumped, this caller) serve the channel's request:
// returns once the mode no longer holds `request`, or after a bounded wait.
void Serve(std::unique_lock<std::mutex>& lk, Channel* c, int request);

}  // namespace kivsound
