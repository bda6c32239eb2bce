// The step pass that carries out the channels' requests, the sound thread that runs it, the
// frame pump that runs it instead under the manual clock, and the sound output's start and stop.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "kiv_errorlog.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/sound_channels.h"
#include "kiv/runtime/sound_internal.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace kivsound {

namespace {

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
  gSound.latch = 2;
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
  if (gSound.latch == 0) gSound.latch = 3;
}

// Starts a paused buffer again. Without a fade-in it plays at the channel's
// effective volume (a pause that faded out left the buffer near silence).
bool ResumeNow(Channel* c) {
  if (c->fadeState == kFadeNone) ApplyVolume(c);
  audio::Play(c->buffer, c->loop || IsMusic(c) || IsStreamed(c));
  c->mode = kModeIdle;
  gSound.latch = 10;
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
    gSound.latch = 4;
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
      if (gSound.latch == 2) {
        gSound.again = true;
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
      if (gSound.latch == 7) {
        gSound.again = true;
        break;
      }
      c->fadeState = kFadeOut;
      c->mode = kModeStop;
      c->fadeStart = FrameNow();
      gSound.latch = 7;
      if (c->fadeTime == 0) {
        c->fadeState = kFadeNone;
        StopNow(c);
      }
      break;
    case kModeRelease:
      Clear(c);
      gSound.latch = 4;
      break;
    case kModePause:
      audio::Stop(c->buffer);
      c->mode = kModeIdle;
      gSound.latch = 9;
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

bool NeedsFastPass() {
  for (const Channel& c : gSound.ch)
    if (c.loaded && c.fadeState != kFadeNone) return true;
  return false;
}

void WakeFromMixer(void*) { Wake(); }

void SoundThread() {
  for (;;) {
    bool fast;
    {
      std::lock_guard<std::mutex> lk(gSound.lock);
      UpdateFocus();
      PassLocked();
      fast = NeedsFastPass();
      if (gSound.again) continue;
    }
    std::unique_lock<std::mutex> wl(gSound.wakeLock);
    gSound.wakeCond.wait_for(wl, std::chrono::milliseconds(fast ? 10 : 100), [] { return gSound.wake || gSound.quit; });
    gSound.wake = false;
    if (gSound.quit) return;
  }
}

}  // namespace

// One pass of the sound thread's work (under the sound lock): the buffer
// notifications, then every channel's step in the fixed group order.
void PassLocked() {
  gSound.again = false;
  for (int gi : {kGroupEpeg, kGroupMusic}) {
    for (int i = 0; i < kGroups[gi].count; ++i) {
      Channel* c = &gSound.ch[kGroups[gi].first + i];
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
    for (int i = 0; i < kGroups[gi].count; ++i) Step(&gSound.ch[kGroups[gi].first + i]);
  // At most one fade-in start and one fade-out start per pass; the latch
  // opens again for the next pass, so a held-back request never waits for
  // another caller.
  gSound.latch = 0;
  ++gSound.passes;
  gSound.served.notify_all();
}

void Wake() {
  {
    std::lock_guard<std::mutex> lk(gSound.wakeLock);
    gSound.wake = true;
  }
  gSound.wakeCond.notify_one();
}

// Has the sound thread (or, pumped, this caller) serve the channel's request:
// returns once the mode no longer holds `request`, or after a bounded wait.
void Serve(std::unique_lock<std::mutex>& lk, Channel* c, int request) {
  if (gSound.pumped) {
    for (int i = 0; i < 4 && c->mode == request && c->loaded; ++i) PassLocked();
    return;
  }
  Wake();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  while (c->mode == request && c->loaded) {
    if (gSound.served.wait_until(lk, deadline) == std::cv_status::timeout && c->mode == request) {
      PLAT_WARN("sound: request %d on channel %s not served in %d ms", request, plat::sjis::ToUtf8Lossy(c->name).c_str(), kWaitLimitMs);
      return;
    }
  }
}

}  // namespace kivsound

using namespace kivsound;

int KivSoundInit(void) {
  KivSoundUninit();
  bool ok = audio::DeviceOpen();
  std::lock_guard<std::mutex> lk(gSound.lock);
  for (Channel& c : gSound.ch) c = Channel{};
  gSound.master = kVolumeFull;
  for (int i = 0; i < 8; ++i) gSound.typeVolume[i] = i < 4 ? kVolumeFull : 0;
  gSound.latch = 0;
  gSound.again = false;
  if (!ok) {
    KivErrorLogPrintfBasic(SJIS("サウンドの初期化に失敗。"));
    PLAT_ERROR("Sound Initialize Error: the sound output does not open");
    audio::DeviceClose();
    return 0;
  }
  // The four stream buffers live as long as the sound output.
  for (int gi : {kGroupEpeg, kGroupMusic}) {
    for (int i = 0; i < kGroups[gi].count; ++i) {
      Channel* c = &gSound.ch[kGroups[gi].first + i];
      if (!EnsureStreamBuffer(c, audio::MakePcmFormat(2, audio::kDeviceRate, 16))) {
        KivErrorLogPrintfBasic(SJIS("サウンドの初期化に失敗。"));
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
  gSound.pumped = audio::DeviceIsPumped();
  gSound.pumpLast = plat::NowMs();
  gSound.pumpMs = gSound.pumpFrames = 0;
  gSound.started = true;
  audio::SetWakeHandler(&WakeFromMixer, nullptr);
  if (!gSound.pumped) {
    {
      std::lock_guard<std::mutex> wl(gSound.wakeLock);
      gSound.quit = false;
      gSound.wake = false;
    }
    gSound.thread = std::thread(SoundThread);
  }
  return 1;
}

void KivSoundUninit(void) {
  if (gSound.thread.joinable()) {
    {
      std::lock_guard<std::mutex> wl(gSound.wakeLock);
      gSound.quit = true;
    }
    gSound.wakeCond.notify_one();
    gSound.thread.join();
  }
  audio::SetWakeHandler(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    constexpr int kReleaseOrder[kGroupCount] = {4, 5, 6, 2, 3, 1, 0};
    for (int gi : kReleaseOrder) {
      for (int i = 0; i < kGroups[gi].count; ++i) {
        Channel* c = &gSound.ch[kGroups[gi].first + i];
        if (c->loaded) Clear(c);
        audio::ReleaseBuffer(c->buffer);
        delete c->source;
        *c = Channel{};
      }
    }
    gSound.started = false;
    gSound.pumped = false;
  }
  audio::DeviceClose();
}

void KivSoundFramePump(void) {
  if (!gSound.pumped) return;
  uint32_t now = plat::NowMs();
  gSound.pumpMs += static_cast<uint32_t>(now - gSound.pumpLast);
  gSound.pumpLast = now;
  uint64_t due = gSound.pumpMs * audio::kDeviceRate / 1000 - gSound.pumpFrames;
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    if (!gSound.started) return;
    UpdateFocus();
    PassLocked();
  }
  while (due > 0) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due, 1024));
    audio::DevicePump(n);
    gSound.pumpFrames += n;
    due -= n;
    std::lock_guard<std::mutex> lk(gSound.lock);
    PassLocked();
  }
}
