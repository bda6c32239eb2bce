// The exported sound calls: playing, stopping, fades and pauses as requests to the step pass,
// volumes, pan and frequency, loop settings, queries and the voice speed. Loading is in
// sound_load.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "kiv_sound.h"
#include "kiv/runtime/sound_channels.h"
#include "platform/log.h"
#include "platform/sjis.h"

using namespace kivsound;

namespace {

// The voice speed the game program sets for its voices. Process-wide: it belongs to no channel
// and survives a restart of the sound output.
std::atomic<float> g_voiceSpeed{0.0f};

// The caller holds gSound.lock. Cases 5 and 6 give -1 unless the channel is both loaded and
// playing, and case 6 gives -2 when it plays without a buffer, so negative results are states and
// not positions. An unknown n gives 0, which can't be told apart from a real 0.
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

// ---- playing

int KivSoundPlay(uint32_t handle, int loop) {
  // A unique_lock, because Serve is handed the lock object itself along with the request.
  std::unique_lock<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  gSound.latch = 0;
  // A streamed sound is started through the step pass as a play-fade request with fadeTime 10. The
  // others are started right here on their buffer.
  if (IsStreamed(c)) {
    c->loop = loop ? 1 : 0;
    c->fadeTime = 10;
    c->mode = kModePlayFade;
    Serve(lk, c, kModePlayFade);
    return 1;
  }
  c->loop = loop ? 1 : 0;
  c->fadeState = kFadeNone;
  // The volume goes to the minimum first, so stopping and jumping back to position 0 happen
  // silently. ApplyVolume brings the level back once the buffer runs.
  audio::SetVolume(c->buffer, audio::kVolumeMin);
  audio::Stop(c->buffer);
  audio::SetPosition(c->buffer, 0);
  audio::Play(c->buffer, loop != 0);
  ApplyVolume(c);
  c->playing = 1;
  c->paused = 0;
  // Replaces a request still set on the channel, since this start is already complete.
  c->mode = kModeIdle;
  return 1;
}

// Starts streamed and buffered sounds alike through a request. A negative ms counts as 0.
int KivSoundPlayFade(uint32_t handle, int loop, int ms) {
  std::unique_lock<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  gSound.latch = 0;
  c->loop = loop ? 1 : 0;
  c->fadeTime = std::max(ms, 0);
  c->paused = 0;
  c->fadeState = kFadeNone;  // a new start replaces a fade still running
  c->mode = kModePlayFade;
  Serve(lk, c, kModePlayFade);
  return 1;
}

int KivSoundStop(uint32_t handle) {
  std::unique_lock<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->playing) return 0;
  gSound.latch = 0;
  c->fadeState = kFadeNone;
  c->mode = kModeStop;
  Serve(lk, c, kModeStop);
  return 1;
}

int KivSoundStopFade(uint32_t handle, int ms) {
  std::unique_lock<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->playing) return 0;
  // A fade-out already running keeps its own time and the call still reports success: after a stop
  // with 2000 ms, another with 500 changes nothing. With ms 0 the call goes on and replaces the
  // fade.
  if (c->fadeState == kFadeOut && ms != 0) return 1;
  gSound.latch = 0;
  c->fadeState = kFadeNone;
  c->fadeTime = std::max(ms, 0);
  c->mode = kModeStopFade;
  Serve(lk, c, kModeStopFade);
  return 1;
}

// Any non-zero pause counts as 1, so it can be compared with c->paused. Asking for the state the
// channel is already in returns 0 and leaves a running fade alone.
int KivSoundPause(uint32_t handle, int pause, int ms) {
  std::lock_guard<std::mutex> lk(gSound.lock);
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
  // When pumped, the pass runs here under the lock already held. Otherwise the call only wakes the
  // other side and returns without waiting for the request to be served.
  if (gSound.pumped)
    PassLocked();
  else
    Wake();
  return 1;
}

// Returns 1 only once the channel is no longer loaded.
int KivSoundRelease(uint32_t handle) {
  std::unique_lock<std::mutex> lk(gSound.lock);
  int group = -1;
  Channel* c = FromHandle(handle, &group);
  if (!c || !gSound.started) return 0;
  // Done before the loaded check, so an empty music channel loses its reservation even though the
  // call then returns 0.
  if (group == kGroupMusic) c->reserved = 0;
  if (!c->loaded) return 0;
  gSound.latch = 0;
  // Fixed once before the loop, so repeated wake-ups share one time limit and don't start it
  // again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  for (int tries = 0; c->loaded; ++tries) {
    // Set again in every round: the wait below lets go of the lock, and another call may have put
    // a different request in its place.
    c->mode = kModeRelease;
    if (gSound.pumped) {
      // At most four passes, for tries 0 to 3, before the release is given up.
      if (tries == 4) return 0;
      PassLocked();
      continue;
    }
    Wake();
    // The second test counts a release finished just at the deadline as done. A wake-up meant for
    // another channel only leads to one more round.
    if (gSound.served.wait_until(lk, deadline) == std::cv_status::timeout && c->loaded) {
      PLAT_WARN("sound: release of channel %s not served in %d ms", plat::sjis::ToUtf8Lossy(c->name).c_str(), kWaitLimitMs);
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
  // The handles are gathered under the lock and released after it is dropped, because
  // KivSoundRelease takes the same non-recursive mutex. Its results are not looked at, so this
  // call returns 1 even when a channel could not be released.
  std::vector<uint32_t> handles;
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    if (!gSound.started) return 0;
    for (int i = 0; i < kGroups[group].count; ++i) {
      Channel* c = &gSound.ch[kGroups[group].first + i];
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
  std::lock_guard<std::mutex> lk(gSound.lock);
  gSound.typeVolume[type] = std::clamp(volume, 0, kVolumeFull);
  int group = GroupForLoad(type);
  for (int i = 0; i < kGroups[group].count; ++i) {
    Channel* c = &gSound.ch[kGroups[group].first + i];
    // A fading channel is passed over, and so is one of another type that shares the group. The
    // new type volume is stored all the same.
    if (!c->loaded || c->type != type || c->fadeState != kFadeNone) continue;
    // A music channel with a play or stop request set is left alone here. Idle is let through even
    // if its value lies within the range.
    if (group == kGroupMusic && c->mode >= kModePlay && c->mode <= kModeStopFade && c->mode != kModeIdle) continue;
    ApplyVolume(c);
  }
  return 1;
}

int KivSoundGetVolume(int* out, int type) {
  if (!out || type < 0 || type > 7) return -1;
  std::lock_guard<std::mutex> lk(gSound.lock);
  *out = gSound.typeVolume[type];
  return *out;
}

// Setting each type to the volume it already has makes KivSoundSetVolume apply the levels again
// under the new master value. The lock must be dropped before the loop, since both calls take it.
int KivSoundSetPrimaryVolume(int volume) {
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    gSound.master = volume;
  }
  int v = 0;
  for (int t = 0; t < 8; ++t)
    if (KivSoundGetVolume(&v, t) >= 0) KivSoundSetVolume(v, t);
  return 1;
}

int KivSoundGetPrimaryVolume(void) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  return gSound.master;
}

int KivSoundSetVolumeChannel(uint32_t handle, int volume) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  c->volume = std::clamp(volume, 0, kVolumeFull);
  // During a fade the volume is only stored, so the fade's current level is not overwritten.
  if (c->fadeState == kFadeNone) ApplyVolume(c);
  return 1;
}

// Handle 0 gives 0, while a handle without a loaded sound gives -1.
int KivSoundGetVolumeChannel(uint32_t handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  return c ? c->volume : -1;
}

// ---- pan and frequency

int KivSoundSetPanChannel(uint32_t handle, int pan) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::SetPan(c->buffer, std::clamp(pan, -audio::kPanMax, audio::kPanMax));
  return 1;
}

int KivSoundSetFreq(uint32_t handle, int hertz) {
  // A negative value would turn into a huge frequency in the unsigned cast below.
  if (hertz < 0) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::SetFrequency(c->buffer, static_cast<uint32_t>(hertz));
  return 1;
}

int KivSoundSetFraquencyChannel(uint32_t handle, int hertz) { return KivSoundSetFreq(handle, hertz); }

int KivSoundGetFreq(uint32_t handle) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return -1;
  return static_cast<int>(audio::GetFrequency(c->buffer));
}

// ---- settings

int KivSoundSetStartEnd(uint32_t handle, int loopPoint, int end) {
  // Asks for a valid handle but not for a loaded sound. Only with a source is the end held to its
  // data size: an end of 5000 with 4000 bytes of data becomes 4000.
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = FromHandle(handle);
  if (!c || !gSound.started) return 0;
  c->loopPoint = std::max(loopPoint, 0);
  c->end = std::max(end, 0);
  if (c->source) c->end = std::min<int32_t>(c->end, static_cast<int32_t>(c->source->dataSize));
  return 1;
}

int KivSoundSetVolumeRatio(uint32_t handle, float gain) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = FromHandle(handle);
  if (!c || !gSound.started) return 0;
  // Only stored; the level now heard is not touched here.
  c->gain = gain;
  return 1;
}

// Only music channels can be reserved. KivSoundGetChannelCount doesn't count a reserved channel as
// free, and releasing it ends the reservation.
int KivSoundSetReserved(int type, uint32_t handle, int value) {
  if (type != 3) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  int group = -1;
  Channel* c = FromHandle(handle, &group);
  if (!c || group != kGroupMusic || !gSound.started) return 0;
  c->reserved = value ? 1 : 0;
  return 1;
}

// ---- queries

int KivSoundGetState(uint32_t handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  return c ? c->fadeState : -1;
}

int KivSoundPlayIs(uint32_t handle) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c) return 0;
  // A streamed sound is judged by the channel's flag. For the others the buffer is asked, so one
  // that has run to its end reports 0 whatever the flag says.
  if (IsStreamed(c)) return c->playing ? 1 : 0;
  return audio::IsPlaying(c->buffer) ? 1 : 0;
}

int KivSoundGetChannelCount(int type) {
  if (type < 0) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  int group = GroupForLoad(type), n = 0;
  for (int i = 0; i < kGroups[group].count; ++i) {
    const Channel& c = gSound.ch[kGroups[group].first + i];
    // Free means not loaded, reserved or being loaded: of three channels with one loaded and one
    // reserved, the count is 1.
    if (!c.loaded && !c.reserved && !c.loading) ++n;
  }
  return n;
}

int KivSoundGetStatus(int i) {
  if (i < 0 || i >= kGroups[kGroupMusic].count) return -1;
  std::lock_guard<std::mutex> lk(gSound.lock);
  return gSound.ch[kGroups[kGroupMusic].first + i].mode;
}

// The first music channel that has a source, whether or not it is playing; -1 when there is none.
int KivSoundGetNowChannel(void) {
  std::lock_guard<std::mutex> lk(gSound.lock);
  for (int i = 0; i < kGroups[kGroupMusic].count; ++i)
    if (gSound.ch[kGroups[kGroupMusic].first + i].source) return i;
  return -1;
}

int KivSoundGetParam(int i, int n) { return KivSoundGetParamByType(3, i, n); }

int KivSoundGetParamByType(int type, int i, int n) {
  if (type < 0) return 0;
  int group = GroupForQuery(type);
  if (i < 0 || i >= kGroups[group].count) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  return Param(&gSound.ch[kGroups[group].first + i], n);
}

int KivGetSoundBufferFormat(uint32_t handle, void* out) {
  if (!out) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  audio::FormatWrite(audio::BufferFormat(c->buffer), static_cast<uint8_t*>(out));
  return 1;
}

int KivSoundGetPlayCursorToBuffer(uint32_t handle, void* out, int n) {
  if (!out || n < 0) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* c = Loaded(handle);
  if (!c || !c->buffer) return 0;
  uint32_t size = 0;
  const uint8_t* d = audio::BufferData(c->buffer, &size);
  // Held to the size so that size - cur below cannot wrap around.
  uint32_t cur = std::min(audio::GetPosition(c->buffer), size);
  auto* dst = static_cast<uint8_t*>(out);
  uint32_t want = static_cast<uint32_t>(n);
  // Copies up to the buffer's end first, then whole rounds from its start. With size 1000, cursor
  // 900 and n 2500, the pieces are 100, 1000, 1000 and 400 bytes.
  uint32_t first = std::min(want, size - cur);
  std::memcpy(dst, d + cur, first);
  uint32_t done = first;
  // A sound that doesn't wrap is followed by silence, which is 0x80 for unsigned 8-bit samples and
  // 0 for the other formats.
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
  // Written as a negation because every comparison with NaN is false, so v < 0.0f would let it
  // through.
  if (!(v >= 0.0f)) v = 0.0f;  // also NaN
  if (v > 200.0f) v = 200.0f;
  // Stores the new speed and returns the one before in a single step. The stored value stays
  // within 0 to 200: -5 becomes 0 and 250 becomes 200.
  return g_voiceSpeed.exchange(v);
}

float KivGetVoiceSpeed(void) { return g_voiceSpeed.load(); }
