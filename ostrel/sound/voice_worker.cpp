// The voice-loading worker.
#include "ostrel/sound/voice_worker.h"

#include "ostrel/sound/sound_internal.h"
#include "ostrel/sound/voice_internal.h"

using namespace advsound;

namespace {

// Process-wide: one job and one worker exist for the program's life; the busy flag survives a
// game reset because a posted job runs on regardless.
struct VoiceLoaderStatics {
  VoiceLoadWorker worker;
  AdvVoiceLoadJob job{};
  // The job holds just a pointer to its name, so the text lives here and outlasts the call that
  // posted it.
  char name[33] = {};
  std::atomic<bool> busy{false};
};
VoiceLoaderStatics gLoader;

}  // namespace

bool AdvVoiceLoadBusy() { return gLoader.busy.load(std::memory_order_acquire); }

VoiceLoadWorker* AdvVoiceLoadWorkerGet() { return &gLoader.worker; }

void VoiceLoadWorker::Run() {
  // Clears done and result but keeps the job pointer, which is read next.
  Reset();
  AdvVoiceLoadJob* job = GetJob();
  SetResult(0);
  SetResult(job ? AdvVoiceLoadSet(job) : 0);
  // Has to be last: it publishes the slots and the result to the game thread.
  SetDone(true);
}

int AdvVoiceLoadSet(AdvVoiceLoadJob* job) {
  AdvSoundState* st = job->state;
  st->voiceWaitMask = 0;
  VoiceLoadMode mode;
  mode.job = true;
  bool setMode = false;
  // A slot outside 0-8 falls back to 0.
  int slot = job->slot >= 0 && job->slot <= 8 ? job->slot : 0;
  return LoadVoices(nullptr, st, slot, job->name, job->flags, mode, &setMode);
}

void AdvVoiceJobRun(void* worker) { static_cast<ThreadBaseWorker*>(worker)->Run(); }

void AdvVoiceSetPlay(AdvVoiceLoadJob* job) { StartSetSlots(job->state, job->flags, job->fade); }

int AdvVoiceLoadPost(AdvContext* ctx, const char name[32]) {
  AdvSoundState& st = State(ctx);
  Name voice(name);
  gLoader.busy.store(true, std::memory_order_release);
  bool absent = OptionalSetAbsent(st, voice.c_str());
  // For an absent optional voice the voices already playing are left alone.
  if (!absent) {
    AdvVoiceHookEnd(ctx);
    ReleaseSlots(&st, 0, 7);
    AdvBgvSpeakerPause(&st, nullptr);
    st.voiceWaitMask = 0;
  }
  // Tested after the release, so an empty or skipped voice still silences the previous one.
  if (voice.empty() || AdvSkipAny(Script(ctx), ADV_SKIP_ANY) || absent) {
    gLoader.busy.store(false, std::memory_order_release);
    return 0;
  }
  std::memcpy(gLoader.name, voice.text, sizeof gLoader.name);
  // With flags 0 there is no loop, fade-in or wait, and name volume, auto-pan matching and music
  // volume all apply.
  gLoader.job = AdvVoiceLoadJob{&st, 0, gLoader.name, 0, 0, 1};
  VoiceLoadWorker* w = AdvVoiceLoadWorkerGet();
  // Clears the old done flag before the job is handed over; otherwise a poll before the worker
  // starts would take the previous result for this one.
  w->Reset();
  w->SetJob(&gLoader.job);
  gKiv.KivAttachWorkProcess(AdvVoiceJobRun, w);
  return 1;
}

int AdvVoiceLoadPoll(AdvContext* ctx) {
  VoiceLoadWorker* w = AdvVoiceLoadWorkerGet();
  if (!w->IsDone()) return 0;
  gLoader.busy.store(false, std::memory_order_release);
  if (w->GetResult() == 2) {
    AdvSoundState& st = State(ctx);
    // The job leaves the first pan to the game thread, which may read the layers.
    if (st.autoPanOn) {
      // Pans are set before AdvVoiceSetPlay, so each voice starts at its place.
      for (int i = 0; i < 9; ++i)
        if (st.voice[i].handle && st.voice[i].state == 2) AdvVoiceAutoPanUpdate(&st, st.voice[i].handle, &st.voice[i]);
    }
    AdvVoiceSetPlay(&gLoader.job);
    AdvVoiceHookStart(ctx);
  }
  return 1;
}

void AdvVoiceLoaderResetStatics() {
  gLoader.worker.Reset();
  // Reset leaves done false, so it is set again to return to the idle state of a new worker.
  gLoader.worker.SetDone(true);
  gLoader.worker.SetJob(nullptr);
  gLoader.job = AdvVoiceLoadJob{};
  gLoader.busy.store(false);
}
