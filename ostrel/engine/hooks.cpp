// Calls into subsystems that are not in the program yet.
#include "ostrel/engine/hooks.h"

#include <cstring>
#include <string>

#include "ostrel/engine/kiv_binding.h"

namespace {
AdvHookRecorder gRecorder = nullptr;
int gButtonPoll = -1;
int gSystemButtonPoll = -1;
inline void Note(const char* name) {
  if (gRecorder) gRecorder(name);
}
}  // namespace

void AdvSetHookRecorder(AdvHookRecorder recorder) { gRecorder = recorder; }
void AdvHookNote(const char* name) { Note(name); }
void AdvSetPollOverride(int buttonPoll, int systemButtonPoll) {
  gButtonPoll = buttonPoll;
  gSystemButtonPoll = systemButtonPoll;
}

// ---- message window and interface ---------------------------------------------------------
void AdvTextReset(AdvContext*) { Note("AdvTextReset"); }
void AdvButtonReleaseAll(AdvContext*) { Note("AdvButtonReleaseAll"); }
void AdvSelectRelease(AdvContext*) { Note("AdvSelectRelease"); }
void AdvPlayerNameClose(AdvContext* ctx) {
  Note("AdvPlayerNameClose");
  ctx->playerName.editWindow = nullptr;
}
void AdvTextWaitStep(AdvContext*) { Note("AdvTextWaitStep"); }
int AdvButtonPoll(AdvContext*) {
  Note("AdvButtonPoll");
  return gButtonPoll > 0 ? 1 : 0;
}
int AdvSystemButtonPoll(AdvContext*) {
  Note("AdvSystemButtonPoll");
  return gSystemButtonPoll > 0 ? 1 : 0;
}
void AdvClickLatchReset(AdvContext* ctx) {
  Note("AdvClickLatchReset");
  ctx->script.latch.armed = 0;
  ctx->script.latch.latched = 0;
  ctx->script.latch.reporting = 1;
  ctx->script.window.reveal[0] = 0;
  ctx->script.window.reveal[1] = 0;
  ctx->textWindow.reveal[0] = 0;
  ctx->textWindow.reveal[1] = 0;
}
void AdvButtonChildUpdate(AdvContext*) { Note("AdvButtonChildUpdate"); }
void AdvTextBeginWait(AdvContext*) { Note("AdvTextBeginWait"); }
int AdvTextVoicePlaying(AdvContext*) { return 0; }

// ---- sound upkeep -----------------------------------------------------------------------
void AdvSeReapFinished(AdvSoundState* s) {
  Note("AdvSeReapFinished");
  for (AdvSeChannel& c : s->se) {
    if (c.handle == 0 || (c.flags & 0x20000000u)) continue;
    if (gKiv.KivSoundPlayIs(c.handle)) continue;
    gKiv.KivSoundRelease(c.handle);
    std::memset(&c, 0, sizeof c);
  }
}
void AdvBgmUpdate(AdvSoundState* s) {
  Note("AdvBgmUpdate");
  for (AdvBgmRecord& b : s->bgm) {
    if (b.handle == 0 || (b.flags & 0x20000000u)) continue;
    if (!gKiv.KivSoundPlayIs(b.handle)) {
      gKiv.KivSoundRelease(b.handle);
      std::memset(&b, 0, sizeof b);
    }
  }
}
void AdvVoiceUpdate(AdvSoundState*) { Note("AdvVoiceUpdate"); }
void AdvBgmReleaseAll(AdvSoundState* s) {
  Note("AdvBgmReleaseAll");
  for (AdvBgmRecord& b : s->bgm) {
    if (b.handle) gKiv.KivSoundRelease(b.handle);
    std::memset(&b, 0, sizeof b);
  }
  gKiv.KivSoundSetVolume(s->volume[kAdvVolMusic] * s->enable[kAdvVolMusic], 3);
}
void AdvVoiceReleaseAll(AdvSoundState* s) {
  Note("AdvVoiceReleaseAll");
  for (AdvBgvChannel& b : s->bgv) {
    if (b.handle) gKiv.KivSoundRelease(b.handle);
    b.handle = 0;
    b.flags = 0;
  }
  for (AdvVoiceSlot& v : s->voice) {
    if (v.handle) gKiv.KivSoundRelease(v.handle);
    std::memset(&v, 0, sizeof v);
  }
  std::memset(s->autoPan, 0, sizeof s->autoPan);
  s->voiceWaitMask = 0;
}
void AdvSeReleaseAll(AdvSoundState* s) {
  Note("AdvSeReleaseAll");
  for (AdvSeChannel& c : s->se) {
    if (c.handle) gKiv.KivSoundRelease(c.handle);
    std::memset(&c, 0, sizeof c);
  }
}
void AdvVoiceInit(AdvSoundState* s) {
  Note("AdvVoiceInit");
  s->voiceProbeFound = 0;
  for (const char* ext : {".ogg", ".wav"}) {
    std::string name = std::string("VO_TORUVEDANI0001") + ext;
    KivFileRegion region{};
    KivFileHandle h = gKiv.KivFileCreate(name.c_str(), &region);
    if (h != KIV_INVALID_HANDLE) {
      gKiv.KivFileClose(h);
      s->voiceProbeFound = 1;
      break;
    }
  }
  s->voicePrefixLength = 13;
  for (AdvBgvChannel& b : s->bgv) {
    std::memset(&b, 0, sizeof b);
    b.enable = 1;
  }
}
int AdvVoiceIsPlaying(AdvSoundState* s) {
  for (int i = 0; i < 8; ++i) {
    if (s->voice[i].handle && gKiv.KivSoundPlayIs(s->voice[i].handle)) return 1;
  }
  return 0;
}
bool AdvVoiceLoadBusy() { return false; }

// ---- layers, effects, actions, animations ------------------------------------------------
void AdvGraphicClearOffsets(AdvContext*) {
  Note("AdvGraphicClearOffsets");
  AdvGraphicClearAnimDeltas();
}
void AdvActionUpdate(AdvContext*) { Note("AdvActionUpdate"); }
void AdvActionReset(AdvContext* ctx) {
  Note("AdvActionReset");
  std::memset(&ctx->actions, 0, sizeof ctx->actions);
}
void AdvActionClearReserve(AdvContext*) {}
void AdvAnimStepAll(AdvContext*) { Note("AdvAnimStepAll"); }
void AdvAnimSlotsClear(AdvContext*) { Note("AdvAnimSlotsClear"); }
void AdvAnimUnloadAll(AdvContext*) { Note("AdvAnimUnloadAll"); }
void AdvFxReleaseAll(AdvContext*) { Note("AdvFxReleaseAll"); }
void AdvScreenEffectRelease(AdvContext*) { Note("AdvScreenEffectRelease"); }
int AdvScreenShakeUpdate(AdvContext*) { return 1; }
int AdvSnowUpdate(AdvContext*) { return 1; }
int AdvSakuraUpdate(AdvContext*) { return 1; }
void AdvHistorySkipEnd(AdvContext*) {}
void AdvDisplayQueueRun(AdvContext*) { Note("AdvDisplayQueueRun"); }
