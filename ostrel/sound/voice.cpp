// Voices (slots 0-7, the system voice in slot 8, .mix voice sets), per-name volumes, auto-pan,
// per-speaker hooks, background voices, the voice commands and the auto-pan and background-voice
// save block.
#include <cmath>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/sound/mix_file.h"
#include "ostrel/sound/sound_internal.h"
#include "ostrel/sound/voice_internal.h"

using namespace advsound;

namespace {

// Its 13 characters are both the fallback length and the upper limit of the comparison in
// OptionalSetAbsent.
constexpr char kOptionalSetPrefix[] = "VO_TORUVEDANI";

bool VoiceCheck(AdvContext* ctx) { return ctx && ctx->task && ctx->task->voiceCheck != 0; }

}  // namespace

// A prefix length of 1 to 13 in the state shortens the comparison, so 5 tests just "VO_TO"; zero,
// a negative or a larger value compares all 13 characters. The match is case-sensitive, and once
// the probe has found the set the answer is false for any name.
bool advsound::OptionalSetAbsent(const AdvSoundState& st, const char* name) {
  size_t n = st.voicePrefixLength > 0 && st.voicePrefixLength <= 13 ? size_t(st.voicePrefixLength) : 13;
  return !st.voiceProbeFound && std::strncmp(name, kOptionalSetPrefix, n) == 0;
}

// Does nothing while the task's voiceCheck is 0. Mode 0 logs the name as given; any other mode
// reads it through AdvMixRead and drops the result, so no slot changes.
void AdvVoiceFileCheck(AdvContext* ctx, const char* name, int mode) {
  if (!VoiceCheck(ctx)) return;
  if (mode == 0) {
    AdvLogError(Script(ctx), "voice file read : %s", name);
  } else {
    AdvMixSet set;
    AdvMixRead(name, &set);
  }
}

// The codes agree with those of AdvVoiceStart: 2 when nothing is being skipped, 1 when skipped
// after the file check, 0 when skipped and the optional set is absent, in which case the file
// check is left out.
int AdvVoiceSkipCheck(AdvContext* ctx, const char* name) {
  if (!AdvSkipAny(Script(ctx), ADV_SKIP_ANY)) return 2;
  if (OptionalSetAbsent(State(ctx), name)) return 0;
  AdvVoiceFileCheck(ctx, name, 1);
  return 1;
}

namespace {

void StartSlot(const AdvVoiceSlot& v, uint32_t flags, int32_t fadeMs) {
  if (flags & kAdvSoundFadeIn) {
    gKiv.KivSoundPlayFade(v.handle, static_cast<int>(flags & 1), fadeMs);
  } else {
    gKiv.KivSoundPlay(v.handle, static_cast<int>(flags & 1));
  }
}

// The hook of the current message's voice name, or null.
AdvVoiceHook* FindHook(AdvContext* ctx) {
  Name voice;
  std::memcpy(voice.text, ctx->textWindow.voice, 32);
  if (voice.empty()) return nullptr;
  for (AdvVoiceHook& h : State(ctx).hooks) {
    // voice_call_clear leaves the name in place, so a cleared hook can still be found here; its
    // start and end are 0 and no label runs. The first match in table order wins.
    if (h.name[0] == 0) continue;
    if (PrefixMatch(h.name, voice.c_str(), true)) return &h;
  }
  return nullptr;
}

// Runs a hook's label at once, from inside the calling command: its `ret` (kind 2) comes back
// to the command's next instruction and ends the frame's slice. The calling command's own
// destination register and code are kept across the nested run.
void RunHookLabel(AdvContext* ctx, int32_t offset) {
  AdvScript* s = Script(ctx);
  const int32_t resultRegister = s->resultRegister;
  const uint32_t currentCode = s->vm.currentCode;
  const uint32_t lastPc = s->lastPc;
  // The return entry has to be pushed before pc moves, because it carries the address to come back
  // to. That is also why pc is not among the values restored below.
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_HANDLER);
  s->vm.pc = s->vm.labelOrigin + static_cast<uint32_t>(offset);
  AdvVmRun(s);
  s->resultRegister = resultRegister;
  s->vm.currentCode = currentCode;
  s->lastPc = lastPc;
}

// Brings a script volume to the channel scale on which AdvVoiceApplyNameVolume uses 10000 for
// unadjusted sounds: 75 becomes 7500, and a disabled entry gives 0 whatever its volume. The 64-bit
// product cannot overflow before Wrap takes it.
int32_t NameEntryValue(const AdvSoundNameEntry& e) { return e.enable ? Wrap(int64_t(e.volume) * 100) : 0; }

// The entry of a voice-entry argument (-1 = the default), or null (logged) out of range.
AdvSoundNameEntry* VoiceEntry(AdvContext* ctx, int32_t entry, const char* command) {
  AdvSoundState& st = State(ctx);
  if (entry == -1) return &st.voiceDefault;
  if (entry >= 0 && entry < 64) return &st.voiceNames[entry];
  AdvLogError(Script(ctx), "%s entry error [%d]", command, entry);
  return nullptr;
}

// True means the channel is refused and has been logged. bgv_play has already replaced -1 with a
// channel number when it calls this, so it passes allowAll as false.
bool BadBgv(AdvScript* s, int32_t ch, bool allowAll, const char* command) {
  if ((ch >= 0 && ch < 8) || (allowAll && ch == -1)) return false;
  AdvLogError(s, "%s ch error [%d]", command, ch);
  return true;
}

}  // namespace

namespace advsound {

// Both ends are included. The clear also drops name, pan and auto-pan state, so the next load
// starts from a blank slot and a repeated release finds handle 0.
void ReleaseSlots(AdvSoundState* st, int first, int last) {
  for (int i = first; i <= last; ++i) {
    if (st->voice[i].handle) gKiv.KivSoundRelease(st->voice[i].handle);
    std::memset(&st->voice[i], 0, sizeof st->voice[i]);
  }
}

void StartSetSlots(AdvSoundState* st, uint32_t flags, int32_t fadeMs) {
  for (int i = 0; i < 8; ++i)
    if (st->voice[i].handle) StartSlot(st->voice[i], flags, fadeMs);
}

int LoadVoices(AdvContext* ctx, AdvSoundState* st, int slot, const char* name, uint32_t flags,
               const VoiceLoadMode& mode, bool* setMode) {
  AdvScript* s = mode.job || !ctx ? nullptr : Script(ctx);
  AdvMixSet set;
  *setMode = AdvMixRead(name, &set);
  // A set ignores `slot`: slots 0-7 are all emptied and record i goes to slot i.
  if (*setMode) {
    // Must come before the release, because AdvVoiceHookEnd tests whether slots 0-7 are still
    // playing. After the release it would find them silent and run the end label for a voice that
    // was cut off.
    if (!mode.job) AdvVoiceHookEnd(ctx);
    ReleaseSlots(st, 0, 7);
    AdvBgvSpeakerPause(st, nullptr);
    for (int i = 0; i < set.records; ++i) {
      if (!set.whole[i]) continue;
      AdvVoiceSlot& v = st->voice[i];
      // A record that fails to load leaves handle 0 in its slot and the loop goes on, so the set
      // still counts as loaded.
      v.handle = AdvSoundLoad(s, set.names[i], 1, nullptr, 0.0f);
      if (v.handle == 0) {
        if (mode.voiceCheck) AdvLogError(s, "voice file read : %s", set.names[i]);
      } else {
        if (!(flags & 0x40)) AdvVoiceApplyNameVolume(st, v.handle, set.names[i]);
        // The match is evaluated before the job test, so in the job it still fills target, mode
        // and state 2 in the slot; AdvVoiceLoadPoll needs them for the first pan.
        if (!(flags & 0x80) && st->autoPanOn && AdvVoiceAutoPanMatch(set.names[i], &v, st->autoPan) &&
            !mode.job) {
          AdvVoiceAutoPanUpdate(st, v.handle, &v);
        }
      }
      if (!mode.job) StoreName(v.name, set.names[i]);
      // The bit is set even when the load failed; AdvVoiceWaitStep drops it on its next pass
      // because the handle is 0.
      if (flags & kAdvSoundWait) st->voiceWaitMask |= 1u << i;
    }
    if (!(flags & 0x100)) AdvBgmAutoVolumeApply(st, 1);
    return 2;
  }
  // The slot's old handle is overwritten, not released, so the caller must empty the slot first,
  // as voice_play does through AdvVoiceRelease and AdvVoiceLoadPost through ReleaseSlots.
  AdvVoiceSlot& v = st->voice[slot];
  v.handle = AdvSoundLoad(s, name, (slot == 8 && !mode.job) ? 7 : 1, nullptr, 0.0f);
  if (v.handle == 0) {
    if (mode.voiceCheck) AdvLogError(s, "voice file read : %s", name);
    return 0;
  }
  if (!mode.job) StoreName(v.name, name);
  if (!(flags & 0x40)) AdvVoiceApplyNameVolume(st, v.handle, name);
  if (!(flags & 0x80) && st->autoPanOn && AdvVoiceAutoPanMatch(name, &v, st->autoPan) && !mode.job) {
    AdvVoiceAutoPanUpdate(st, v.handle, &v);
  }
  // The system voice in slot 8 leaves the automatic music volume alone; flag 0x100 does the same
  // for the other slots.
  if (!(flags & 0x100) && slot != 8) AdvBgmAutoVolumeApply(st, 1);
  AdvBgvSpeakerPause(st, name);
  if (flags & kAdvSoundWait) st->voiceWaitMask |= 1u << slot;
  return 2;
}

}  // namespace advsound

// ---- voices ---------------------------------------------------------------------------------

int AdvVoiceStart(AdvContext* ctx, int slot, const char* name, uint32_t flags, int32_t fadeMs, int skipCheck) {
  // Returns 0 when nothing starts, 1 when the voice is skipped and 2 when it is started. The wait
  // mask is cleared before any early return, so a later wait covers just the slots loaded here.
  AdvSoundState& st = State(ctx);
  st.voiceWaitMask = 0;
  if (name == nullptr || name[0] == 0) return 0;
  if (slot < 0 || slot > 8) return 0;
  if (skipCheck && AdvSkipAny(Script(ctx), ADV_SKIP_ANY)) {
    if (OptionalSetAbsent(st, name)) return 0;
    AdvVoiceFileCheck(ctx, name, 1);
    return 1;
  }
  VoiceLoadMode mode;
  mode.voiceCheck = VoiceCheck(ctx);
  bool setMode = false;
  if (LoadVoices(ctx, &st, slot, name, flags, mode, &setMode) != 2) return 0;
  // LoadVoices returns 2 for both cases, so setMode has to tell them apart: after a set, `slot`
  // says nothing about which slots were filled.
  if (setMode) {
    StartSetSlots(&st, flags, fadeMs);
  } else {
    StartSlot(st.voice[slot], flags, fadeMs);
  }
  return 2;
}

void AdvVoiceRelease(AdvContext* ctx, int slot) {
  // Comes before the release for the same reason as in LoadVoices: a voice that is still sounding
  // keeps its hook from ending here.
  AdvVoiceHookEnd(ctx);
  AdvSoundState& st = State(ctx);
  // -1 covers the message voices and spares the system voice, which has to be named as slot 8.
  if (slot == -1) {
    ReleaseSlots(&st, 0, 7);
  } else if (slot >= 0 && slot <= 8) {
    ReleaseSlots(&st, slot, slot);
  }
  if (slot != 8) AdvBgvSpeakerPause(&st, nullptr);
}

// Slot 8 is not counted, so a system voice neither holds back a hook's end label nor shows up in
// is_voice_play.
int AdvVoiceIsPlaying(AdvSoundState* s) {
  for (int i = 0; i < 8; ++i) {
    if (s->voice[i].handle && gKiv.KivSoundPlayIs(s->voice[i].handle)) return 1;
  }
  return 0;
}

// Volume times enable must be above 0 for both the master and the voice group: 80 with enable 1
// passes, 80 with enable 0 does not. After that one loaded slot with a channel volume above 0 is
// enough; whether it is playing is not asked.
int AdvVoiceIsAudible(AdvSoundState* s) {
  if (s->volume[kAdvVolMaster] * s->enable[kAdvVolMaster] <= 0) return 0;
  if (s->volume[kAdvVolVoice] * s->enable[kAdvVolVoice] <= 0) return 0;
  for (int i = 0; i < 8; ++i) {
    if (s->voice[i].handle && gKiv.KivSoundGetVolumeChannel(s->voice[i].handle) > 0) return 1;
  }
  return 0;
}

// The result stays in script units, without the factor 100 of NameEntryValue. A matching but
// disabled entry ends the search with 0 and does not fall through to the default.
int32_t AdvVoiceNameVolumeLookup(const AdvSoundState* s, const char* name) {
  for (const AdvSoundNameEntry& e : s->voiceNames) {
    if (e.set && PrefixMatch(e.name, name, true)) return e.enable ? e.volume : 0;
  }
  const AdvSoundNameEntry& d = s->voiceDefault;
  return d.set && d.enable ? d.volume : 0;
}

// Returns 1 when a name entry or the default decided the volume, and 0 when the sound got the flat
// 10000.
int AdvVoiceApplyNameVolume(AdvSoundState* s, uint32_t handle, const char* name) {
  if (!s->perNameSwitch) {
    gKiv.KivSoundSetVolumeChannel(handle, 10000);
    return 0;
  }
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  // Takes at least four characters: V and O in either case, then one that is '0' or above. "vo_1"
  // passes since '_' is 0x5F, "VO.1" fails since '.' is 0x2E. The signed comparison makes bytes
  // from 0x80 up negative, so they fail too.
  bool voiceName = strnlen(name, 4) >= 4 && up(name[0]) == 'V' && up(name[1]) == 'O' &&
                   static_cast<signed char>(name[2]) >= '0';
  if (!voiceName) {
    gKiv.KivSoundSetVolumeChannel(handle, 10000);
    return 0;
  }
  for (const AdvSoundNameEntry& e : s->voiceNames) {
    if (e.set && PrefixMatch(e.name, name, true)) {
      gKiv.KivSoundSetVolumeChannel(handle, NameEntryValue(e));
      return 1;
    }
  }
  // The default is applied here without a look at its set flag, unlike in
  // AdvVoiceNameVolumeLookup.
  gKiv.KivSoundSetVolumeChannel(handle, NameEntryValue(s->voiceDefault));
  return 1;
}

// Touches no graphics, so the load job can call it as well. State 2 marks a slot whose target and
// mode are valid for AdvVoiceAutoPanUpdate, 0 a slot without an entry. The lowest matching index
// wins.
int AdvVoiceAutoPanMatch(const char* name, AdvVoiceSlot* slot, const AdvVoiceAutoPanEntry table[16]) {
  slot->state = 0;
  for (int i = 0; i < 16; ++i) {
    const AdvVoiceAutoPanEntry& e = table[i];
    if (e.name[0] == 0 || !PrefixMatch(e.name, name, true)) continue;
    slot->target = e.target;
    slot->mode = e.mode;
    slot->state = 2;
    return 1;
  }
  return 0;
}

void AdvVoiceAutoPanUpdate(AdvSoundState* s, uint32_t handle, AdvVoiceSlot* slot) {
  int32_t width = ScreenWidth();
  int32_t x = 0;
  if (slot->mode != 0) {
    // With a mode other than 0 the target is a position from 0 to 20 across the screen. At width
    // 1280 the step is 64: target 10 gives x 640, -3 gives -64 and 25 gives 1344, one step beyond
    // the edge.
    int32_t step = width / 20;
    int32_t p = slot->target;
    x = p < 0 ? -step : p > 20 ? width + step : step * p;
  } else if (!AdvSoundLayerCentreX(slot->target, &x)) {
    // Without a usable layer the last pan stays as it is.
    return;
  }
  int32_t pan = AdvSoundXPan(x, width, s->autoPanLimit);
  // Saves a platform call when nothing moved. A blank slot has pan 0, so a first result of 0 is
  // not sent either.
  if (pan == slot->pan) return;
  slot->pan = pan;
  gKiv.KivSoundSetPanChannel(handle, pan);
}

bool AdvSoundLayerCentreX(int32_t poolIndex, int32_t* x) {
  // `*x` is written only on success. The centre is the sprite's position plus half its cell width:
  // position 100 with a 300 wide cell gives 250.
  const AdvGraphic* g = AdvGraphicAt(poolIndex);
  if (!g || g->lIndex == 0 || !g->hSprite) return false;
  KivSpriteInfo info{};
  if (!gKiv.KivSpriteGetInfo(g->hSprite, &info)) return false;
  *x = int32_t(info.posX) + (info.cellWidth >> 1);
  return true;
}

// The top byte selects a pool range: 0 maps 0-127 to 16-143, 1 maps 0-15 to itself, and 2 puts
// buttons from 144 up, 128 to a group. 0x02100003 is group 1, button 3, so 144 + 128 + 3 = 275.
// Other values, such as -1 with its top byte 0xFF, give -1.
int32_t AdvSoundImageToPoolIndex(int32_t image) {
  uint32_t v = static_cast<uint32_t>(image);
  switch (v >> 24) {
    case 0x00:
      return v < 128 ? int32_t(16 + v) : -1;
    case 0x01:
      return (v & 0xFFFFFF) < 16 ? int32_t(v & 0xFFFFFF) : -1;
    case 0x02: {
      uint32_t group = (v >> 20) & 0xF, button = v & 0xFFFFF;
      return button < 128 ? int32_t(144 + 128 * group + button) : -1;
    }
    default:
      return -1;
  }
}

void AdvBgvSpeakerPause(AdvSoundState* s, const char* name) {
  for (AdvBgvChannel& b : s->bgv) {
    // Channels paused by bgv_pause are passed over, so the end of a voice does not resume them.
    // Pauses made here leave `paused` at 0, which keeps that flag for script pauses alone.
    if (b.handle == 0 || !b.keySet || b.paused) continue;
    if (name == nullptr) {
      gKiv.KivSoundPause(b.handle, 0, 1000);
    } else if (PrefixMatch(b.key, name, true)) {
      gKiv.KivSoundPause(b.handle, 1, 100);
    }
  }
}

void AdvVoiceHookStart(AdvContext* ctx) {
  AdvVoiceHook* h = FindHook(ctx);
  if (!h) return;
  h->active = 0;
  if (h->start) {
    // Set before the label runs, since its commands may themselves reach AdvVoiceHookEnd. A hook
    // without a start label stays inactive, and AdvVoiceHookEnd ignores inactive hooks.
    h->active = 1;
    RunHookLabel(ctx, h->start);
  }
}

void AdvVoiceHookEnd(AdvContext* ctx) {
  if (AdvVoiceIsPlaying(&State(ctx))) return;
  AdvVoiceHook* h = FindHook(ctx);
  if (!h || !h->active) return;
  // Cleared first, so a voice command inside the end label cannot run the same end label again.
  h->active = 0;
  if (h->end) RunHookLabel(ctx, h->end);
}

// Waiting commands call this first and return at once on 1. On 0 no wait is pending and the
// command does its own work. The pass that ends a wait still returns 1, so a rewound command does
// not repeat that work.
int AdvVoiceWaitStep(AdvContext* ctx) {
  AdvSoundState& st = State(ctx);
  if (st.voiceWaitMask == 0) return 0;
  AdvScript* s = Script(ctx);
  bool click = AdvSkipIs(s) != 0 || ClickKeys(s);
  for (int i = 0; i < 9; ++i) {
    uint32_t bit = 1u << i;
    if (!(st.voiceWaitMask & bit)) continue;
    AdvVoiceSlot& v = st.voice[i];
    if (v.handle && gKiv.KivSoundPlayIs(v.handle)) {
      if (click) {
        // The wait ends at once, but the slot keeps its handle because the sound is still fading;
        // a release would cut it off.
        st.voiceWaitMask &= ~bit;
        gKiv.KivSoundStopFade(v.handle, 1000);
      }
    } else {
      st.voiceWaitMask &= ~bit;
      ReleaseSlots(&st, i, i);
    }
  }
  // The loop looks at bits 0-8 only, so a stray higher bit would otherwise keep the wait going for
  // good.
  st.voiceWaitMask &= 0x1FFu;
  if (st.voiceWaitMask) {
    // Moves pc back onto the waiting command, which then runs again after the yield.
    if (!AdvVmSkipping(s)) s->vm.pc -= 12;
  } else {
    ctx->buttons.deadTimeLength = 0;
  }
  s->vm.yield = 1;
  return 1;
}

// Fades out the waited-for voices that still play. Their handles stay in the slots, and voices
// nobody waits for play on.
void AdvVoiceWaitCancel(AdvSoundState* s) {
  for (int i = 0; i < 9; ++i) {
    if (!(s->voiceWaitMask & (1u << i))) continue;
    if (s->voice[i].handle && gKiv.KivSoundPlayIs(s->voice[i].handle)) gKiv.KivSoundStopFade(s->voice[i].handle, 1000);
  }
  s->voiceWaitMask = 0;
}

// ---- commands -------------------------------------------------------------------------------

int AdvCmd_voice_play(AdvContext* ctx, const AdvArgs& args) {
  // A rewound voice_play comes back in here. Without this test it would release and restart its
  // own voice on each pass.
  if (AdvVoiceWaitStep(ctx)) return 1;
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t slot = args[0];
  uint32_t file = static_cast<uint32_t>(args[1]);
  uint32_t flags = static_cast<uint32_t>(args[2]);
  int32_t fade = args[3];
  // Takes the first empty slot of 0-7. When all are in use it falls back to slot 0, whose voice is
  // then released below.
  if (slot == -1) {
    slot = 0;
    for (int i = 0; i < 8; ++i) {
      if (st.voice[i].handle == 0) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0 || slot > 8) {
    AdvLogError(s, "voice_play slot error [%d]", slot);
    return 0;
  }
  // Done before the name is looked at, so voice_play with an empty name still empties the slot.
  AdvVoiceRelease(ctx, slot);
  Name name = DecodeName(s, file, 1);
  if (name.empty()) {
    ADV_TRACE(s, "no name : voice_play  %d, %s, %d, %d", slot, name.c_str(), flags, fade);
    AdvSetResult(s, 0);
    return 1;
  }
  int r = AdvVoiceStart(ctx, slot, name.c_str(), flags, fade, !(flags & kAdvSoundPlayInSkip));
  if (r == 2) {
    // LoadVoices has set the wait bits by now. While skipping they are dropped and the script goes
    // on; otherwise the rewind leads the next pass into AdvVoiceWaitStep.
    if (flags & kAdvSoundWait) {
      if (AdvVmSkipping(s)) {
        st.voiceWaitMask = 0;
      } else {
        AdvVmRewind(s);
      }
    }
    ADV_TRACE(s, "voice_play  %d, %s, %d, %d", slot, name.c_str(), flags, fade);
  } else {
    ADV_TRACE(s, "skip : voice_play  %d, %s, %d, %d", slot, name.c_str(), flags, fade);
  }
  // The slot number is returned for a skipped or failed start too, so it does not prove that a
  // sound plays.
  AdvSetResult(s, slot);
  return 1;
}

// Stops the sounds but leaves the handles in their slots; a later release or wait step frees them.
int AdvCmd_voice_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t slot = args[0];
  int32_t time = args[1];
  if (slot < -1 || slot > 8) {
    AdvLogError(s, "voice_stop slot error [%d]", slot);
    return 0;
  }
  int first = slot == -1 ? 0 : slot, last = slot == -1 ? 7 : slot;
  for (int i = first; i <= last; ++i) {
    int group = i == 8 ? kAdvVolSystemVoice : kAdvVolVoice;
    // The fade also needs the enable of the name entry numbered like the slot.
    int32_t t = (st.enable[group] && st.voiceNames[i].enable) ? time : 0;
    AdvVoiceSlot& v = st.voice[i];
    if (v.handle && gKiv.KivSoundPlayIs(v.handle)) {
      if (t) {
        gKiv.KivSoundStopFade(v.handle, t);
      } else {
        gKiv.KivSoundStop(v.handle);
      }
    }
    st.voiceWaitMask &= ~(1u << i);
  }
  ADV_TRACE(s, "voice_stop  %d, %d", slot, time);
  return 1;
}

int AdvCmd_voice_wait(AdvContext* ctx, const AdvArgs& args) {
  if (AdvVoiceWaitStep(ctx)) return 1;
  AdvScript* s = Script(ctx);
  int32_t slot = args[0];
  if (slot < -1 || slot > 8) {
    AdvLogError(s, "voice_wait slot error [%d]", slot);
    return 0;
  }
  if (!AdvVmSkipping(s)) {
    // -1 gives 0xFF, slots 0-7 without the system voice, and slot 3 gives 0x08. Bits of empty
    // slots fall away in the next AdvVoiceWaitStep.
    State(ctx).voiceWaitMask |= slot == -1 ? 0xFFu : 1u << slot;
    s->vm.pc -= 12;
    s->vm.yield = 1;
    StartDeadTime(ctx);
  }
  ADV_TRACE(s, "voice_wait %d", slot);
  return 1;
}

int AdvCmd_set_voice_info(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  uint32_t nameArg = static_cast<uint32_t>(args[1]);
  int32_t volume = args[2];
  int32_t enable = args[3];
  AdvSoundNameEntry* e = VoiceEntry(ctx, entry, "set_voice_info");
  if (!e) return 0;
  // 0xFFFFFFFF keeps the stored name, so a script can change volume and enable alone.
  if (nameArg != 0xFFFFFFFFu) {
    Name name = DecodeName(s, nameArg, 1);
    std::memcpy(e->name, name.text, 32);
  }
  // From here on name matching sees the entry, and voice_enable and set_voice_ex_volume accept it.
  e->set = 1;
  e->enable = enable;
  e->volume = volume;
  ADV_TRACE(s, "set_voice_info  %d, %s, %d, %d", entry, Name(e->name).c_str(), volume, enable);
  return 1;
}

namespace {

int SetEntryField(AdvContext* ctx, const AdvArgs& args, const char* command, bool volumeField) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t entry = args[0];
  int32_t value = args[1];
  int32_t apply = args[2];
  AdvSoundNameEntry* e = VoiceEntry(ctx, entry, command);
  if (!e) return 0;
  if (!e->set) {
    AdvLogError(s, "%s not init : %d", command, entry);
    return 1;
  }
  if (volumeField) {
    e->volume = value;
  } else {
    e->enable = value;
  }
  if (apply) {
    // The new value goes to each loaded slot 0-7 without a name comparison. With apply 0 it takes
    // effect when a matching voice is next loaded.
    for (int i = 0; i < 8; ++i)
      if (st.voice[i].handle) gKiv.KivSoundSetVolumeChannel(st.voice[i].handle, NameEntryValue(*e));
  }
  ADV_TRACE(s, volumeField ? "set_voice_ex_volume %d, %d, %d" : "voice_enable  %d, %d, %d", entry, value, apply);
  return 1;
}

}  // namespace

int AdvCmd_voice_enable(AdvContext* ctx, const AdvArgs& args) {
  return SetEntryField(ctx, args, "voice_enable", false);
}
int AdvCmd_set_voice_ex_volume(AdvContext* ctx, const AdvArgs& args) {
  return SetEntryField(ctx, args, "set_voice_ex_volume", true);
}

int AdvCmd_is_voice_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  AdvSoundNameEntry* e = VoiceEntry(ctx, entry, "is_voice_enable");
  if (!e) return 0;
  AdvSetResult(s, e->enable);
  ADV_TRACE(s, "[%d] is_voice_enable  %d", e->enable, entry);
  return 1;
}

int AdvCmd_get_voice_ex_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  AdvSoundNameEntry* e = VoiceEntry(ctx, entry, "get_voice_ex_volume");
  if (!e) return 0;
  AdvSetResult(s, e->volume);
  ADV_TRACE(s, "[%d] get_voice_ex_volume %d", e->volume, entry);
  return 1;
}

// The switch is read when a volume is applied at load, so slots already loaded keep their channel
// volume.
int AdvCmd_voice_info_enable(AdvContext* ctx, const AdvArgs& args) {
  State(ctx).perNameSwitch = args[0];
  return 1;
}

int AdvCmd_voice_check_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t flag = args[0];
  if (ctx->task) ctx->task->voiceCheck = flag;
  ADV_TRACE(s, "voice_check_enable  %d", flag);
  return 1;
}

int AdvCmd_voice_autopan_initialize(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t limit = args[0];
  // Scaled like the volumes, so a limit of 80 is stored as 8000 and used by the next
  // AdvVoiceAutoPanUpdate.
  State(ctx).autoPanLimit = Wrap(int64_t(limit) * 100);
  ADV_TRACE(s, "voice_autopan_initialize %d", limit);
  return 1;
}

int AdvCmd_voice_autopan_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t flag = args[0];
  State(ctx).autoPanOn = flag;
  ADV_TRACE(s, "voice_autopan_enable %d", flag);
  return 1;
}

int AdvCmd_is_voice_autopan_enable(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = Script(ctx);
  AdvSetResult(s, State(ctx).autoPanOn);
  ADV_TRACE(s, "[%d] is_voice_autopan_enable", State(ctx).autoPanOn);
  return 1;
}

int AdvCmd_set_voice_autopan(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  int32_t target = args[1];
  uint32_t nameArg = static_cast<uint32_t>(args[2]);
  int32_t mode = args[3];
  if (entry < 0 || entry > 15) {
    AdvLogError(s, "set_voice_autopan entry error [%d]", entry);
    return 0;
  }
  AdvVoiceAutoPanEntry& e = State(ctx).autoPan[entry];
  // This pair of values removes the entry: the cleared name makes AdvVoiceAutoPanMatch pass over
  // it.
  if (target == -1 && mode == 0) {
    std::memset(&e, 0, sizeof e);
    ADV_TRACE(s, "set_voice_autopan  %d, %d, %s, %d", entry, target, "", mode);
    return 1;
  }
  e.mode = mode;
  // With mode 0 the target is an image number and is stored as a pool index; otherwise it is the
  // 0-20 screen position and is kept as given.
  e.target = mode != 0 ? target : AdvSoundImageToPoolIndex(target);
  Name name = DecodeName(s, nameArg, 0);
  // The field holds 32 bytes with the terminator, so 31 characters are the longest name accepted.
  if (std::strlen(name.c_str()) >= 32) {
    AdvLogError(s, "set_voice_autopan : size over[%s]", name.c_str());
    return 0;
  }
  std::memcpy(e.name, name.text, 32);
  ADV_TRACE(s, "set_voice_autopan  %d, %d, %s, %d", entry, target, name.c_str(), mode);
  return 1;
}

int AdvCmd_voice_call(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t hook = args[0];
  uint32_t nameArg = static_cast<uint32_t>(args[1]);
  int32_t start = args[2];
  int32_t end = args[3];
  Name name = DecodeName(s, nameArg, 1);
  if (hook < 0 || hook > 7) {
    if (AdvTraceOn(s)) AdvTrace(s, 16, "over voice_call %d, %s", hook, name.c_str());
    return 1;
  }
  int64_t startOffset = AdvLabelOffset(s, static_cast<uint32_t>(start));
  int64_t endOffset = AdvLabelOffset(s, static_cast<uint32_t>(end));
  AdvVoiceHook& h = State(ctx).hooks[hook];
  h.active = 0;
  // Labels are resolved now and kept as offsets from labelOrigin. Zero stands for no label, so a
  // failed lookup or an offset of 0 turns that half of the hook off.
  h.start = startOffset > 0 ? static_cast<int32_t>(startOffset) : 0;
  h.end = endOffset > 0 ? static_cast<int32_t>(endOffset) : 0;
  std::memcpy(h.name, name.text, 32);
  ADV_TRACE(s, "voice_call %d, %s, %d, %d", hook, name.c_str(), start, end);
  return 1;
}

int AdvCmd_voice_call_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t hook = args[0];
  if (hook < -1 || hook > 7) {
    AdvLogError(s, "voice_call_clear error [%d]", hook);
    return 0;
  }
  AdvSoundState& st = State(ctx);
  for (int i = 0; i < 8; ++i) {
    if (hook != -1 && hook != i) continue;
    st.hooks[i].active = st.hooks[i].start = st.hooks[i].end = 0;
  }
  ADV_TRACE(s, "voice_call_clear");
  return 1;
}

int AdvCmd_set_voice_speed(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t v = args[0];
  // Script speed 100 is 0 on the platform side: 150 is passed on as 50.0, and a previous 0.0 comes
  // back as 100.
  float previous = gKiv.KivSetVoiceSpeed(static_cast<float>(v) - 100.0f);
  AdvSetResult(s, static_cast<int32_t>(std::floor(previous + 100.0f)));
  return 1;
}

int AdvCmd_get_voice_speed(AdvContext* ctx, const AdvArgs&) {
  AdvSetResult(Script(ctx), static_cast<int32_t>(std::floor(gKiv.KivGetVoiceSpeed() + 100.0f)));
  return 1;
}

int AdvCmd_is_voice_play(AdvContext* ctx, const AdvArgs&) {
  AdvSetResult(Script(ctx), AdvVoiceIsPlaying(&State(ctx)));
  return 1;
}

int AdvCmd_is_voice_audible(AdvContext* ctx, const AdvArgs&) {
  AdvSetResult(Script(ctx), AdvVoiceIsAudible(&State(ctx)));
  return 1;
}

// ---- background voices ----------------------------------------------------------------------

int AdvCmd_bgv_play(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  uint32_t file = static_cast<uint32_t>(args[1]);
  uint32_t flags = static_cast<uint32_t>(args[2]);
  int32_t time = args[3];
  if (ch == -1) {
    ch = 0;
    for (int i = 0; i < 8; ++i) {
      if (st.bgv[i].handle == 0) {
        ch = i;
        break;
      }
    }
  }
  if (BadBgv(s, ch, false, "bgv_play")) return 0;
  AdvBgvChannel& b = st.bgv[ch];
  if (b.handle) {
    gKiv.KivSoundRelease(b.handle);
    std::memset(&b, 0, sizeof b);
  }
  // File and flags are stored even if the load fails; AdvVoiceBlockRestore reloads looping
  // channels from them.
  b.file = file;
  b.flags = flags;
  Name name = DecodeName(s, file, 1);
  b.handle = AdvSoundLoad(s, name.c_str(), 2, nullptr, 0.0f);
  if (b.handle) {
    // While skipping, the sound starts without its fade-in.
    if ((flags & kAdvSoundFadeIn) && !AdvSkipAny(s, ADV_SKIP_ANY)) {
      gKiv.KivSoundPlayFade(b.handle, static_cast<int>(flags & 1), time);
    } else {
      gKiv.KivSoundPlay(b.handle, static_cast<int>(flags & 1));
    }
  }
  AdvSetResult(s, ch);
  ADV_TRACE(s, "bgv_play %d, %s, %d, %d", ch, name.c_str(), flags, time);
  return 1;
}

int AdvCmd_bgv_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  int32_t time = args[1];
  if (BadBgv(s, ch, true, "bgv_stop")) return 0;
  for (int i = 0; i < 8; ++i) {
    if (ch != -1 && ch != i) continue;
    AdvBgvChannel& b = st.bgv[i];
    if (b.handle) {
      // Without the loop flag a save made during the fade-out will not restart this channel on
      // load.
      b.flags &= ~kAdvSoundLoop;
      int32_t t = st.enable[kAdvVolBgv] ? time : 0;
      if (t != 0 && AdvSkipIs(s) == 0) {
        // Takes the channel out of AdvBgvSpeakerPause, so a speaker starting or ending does not
        // pause or resume a sound that is fading out.
        b.keySet = 0;
        gKiv.KivSoundStopFade(b.handle, t);
        continue;
      }
      gKiv.KivSoundRelease(b.handle);
    }
    // The record is longer than 48 bytes, so its tail is kept here, unlike the full clear in
    // bgv_play.
    std::memset(&b, 0, 48);
  }
  ADV_TRACE(s, "bgv_stop  %d, %d", ch, time);
  return 1;
}

int AdvCmd_bgv_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  int32_t flag = args[1];
  if (BadBgv(s, ch, true, "bgv_enable")) return 0;
  for (int i = 0; i < 8; ++i)
    if (ch == -1 || ch == i) State(ctx).bgv[i].enable = flag;
  ADV_TRACE(s, "bgv_enable %d, %d", ch, flag);
  return 1;
}

int AdvCmd_bgv_pause(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  int32_t pause = args[1];
  int32_t time = args[2];
  if (BadBgv(s, ch, true, "bgv_pause")) return 0;
  for (int i = 0; i < 8; ++i) {
    if (ch != -1 && ch != i) continue;
    AdvBgvChannel& b = State(ctx).bgv[i];
    // A repeated request changes nothing, and a channel without a sound does not remember a pause.
    if (b.handle == 0 || b.paused == pause) continue;
    b.paused = pause;
    gKiv.KivSoundPause(b.handle, pause, time);
  }
  ADV_TRACE(s, "bgv_pause %d, %d, %d", ch, pause, time);
  return 1;
}

int AdvCmd_set_bgv_auto_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  uint32_t keyArg = static_cast<uint32_t>(args[1]);
  if (ch < 0 || ch > 7) {
    AdvLogError(s, "set_bgv_auto_volume error : failed ch %d", ch);
    return 0;
  }
  Name key = DecodeName(s, keyArg, 0);
  if (std::strlen(key.c_str()) >= 32) {
    AdvLogError(s, "set_bgv_auto_volume_key : size over[%s]", key.c_str());
    return 0;
  }
  AdvBgvChannel& b = st.bgv[ch];
  std::memcpy(b.key, key.text, 32);
  b.keySet = 1;
  // AdvBgvSpeakerPause acts only when a voice is loaded or released, so a matching voice that is
  // already in a slot has to be handled here.
  for (int i = 0; i < 8; ++i) {
    const AdvVoiceSlot& v = st.voice[i];
    if (v.handle && PrefixMatch(b.key, Name(v.name).c_str(), true)) gKiv.KivSoundPause(b.handle, 1, 100);
  }
  ADV_TRACE(s, "set_bgv_auto_volume %d, %s", ch, key.c_str());
  return 1;
}

// ---- save block: the auto-pan table and the background voices --------------------------------

bool AdvVoiceBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  const AdvSoundState& st = ctx->sound;
  // The order and widths must match AdvVoiceBlockRestore: 4 + 4 + 32 = 40 bytes for each auto-pan
  // entry, then the background voices at 92 bytes each.
  for (const AdvVoiceAutoPanEntry& e : st.autoPan) {
    w.s32(e.target);
    w.s32(e.mode);
    w.put(e.name, 32);
  }
  for (const AdvBgvChannel& b : st.bgv) {
    w.u32(b.handle);
    w.u32(b.file);
    w.u32(b.flags);
    for (int32_t v : b.reserved) w.s32(v);
    w.s32(b.enable);
    w.s32(b.paused);
    w.s32(b.keySet);
    w.put(b.key, 32);
  }
  return w.ok();
}

bool AdvVoiceBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  // The whole block, 640 + 736 = 1376 bytes, is checked before anything is read, so a short save
  // does not leave the tables half overwritten.
  if (!r.fits(16 * 40 + 8 * 92)) {
    r.fail();
    if (ctx) AdvLogError(Script(ctx), "load error");
    return false;
  }
  // Without a context the same number of bytes is still consumed, which keeps the reader in step
  // for what follows.
  if (!ctx) return r.skip(16 * 40 + 8 * 92);
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  for (AdvVoiceAutoPanEntry& e : st.autoPan) {
    e.target = r.s32();
    e.mode = r.s32();
    r.get(e.name, 32);
  }
  for (AdvBgvChannel& b : st.bgv) {
    b.handle = r.u32();
    b.file = r.u32();
    b.flags = r.u32();
    for (int32_t& v : b.reserved) v = r.s32();
    b.enable = r.s32();
    b.paused = r.s32();
    b.keySet = r.s32();
    r.get(b.key, 32);
    // The saved handle was read only to advance the reader; it belongs to the run that wrote the
    // save and means nothing now.
    b.handle = 0;
    // Only looping voices are started again; a one-shot keeps its record but stays silent.
    if (b.file == 0 || !(b.flags & kAdvSoundLoop)) continue;
    Name name = DecodeName(s, b.file, 1);
    if (name.empty()) continue;
    b.handle = AdvSoundLoad(s, name.c_str(), 2, nullptr, 0.0f);
    if (b.handle == 0) {
      if (VoiceCheck(ctx)) AdvLogError(s, "voice file read : %s", name.c_str());
      continue;
    }
    gKiv.KivSoundPlayFade(b.handle, 1, 2000);
  }
  return true;
}
