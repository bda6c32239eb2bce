// Loading a sound, the volume groups and their commands, and the frame's sound upkeep with the
// release steps of a game reset and of the shut-down.
#include <cstdio>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/sound_settings.h"
#include "ostrel/sound/sound_internal.h"

using namespace advsound;

namespace advsound {

// Compares only over the prefix, so an empty prefix matches every name. A name that ends first
// fails at its terminator: prefix "AB" against "A" returns false at i = 1. Case folding covers
// ASCII a-z alone.
bool PrefixMatch(const char prefix[32], const char* name, bool ignoreCase) {
  size_t n = strnlen(prefix, 32);
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(prefix[i]);
    unsigned char b = static_cast<unsigned char>(name[i]);
    if (b == 0) return false;
    if (ignoreCase) {
      if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    }
    if (a != b) return false;
  }
  return true;
}

int32_t ScreenWidth() {
  int32_t w = AdvBoot().screenWidth;
  return w > 0 ? w : 1280;
}

}  // namespace advsound

uint32_t AdvSoundLoad(AdvScript* s, const char* name, int type, const KivSoundLoop* loop, float gain) {
  if (AdvVmSkipping(s)) return type == 3 ? gKiv.KivSoundLoadSetReserved(name, 3) : 0;
  for (const char* ext : {".ogg", ".wav"}) {
    std::string path = std::string(name) + ext;
    // Gain reaches the platform only for type 4 above 1.0; otherwise it is dropped here. A zero
    // handle from the .ogg attempt moves the loop on to .wav.
    uint32_t h = (type == 4 && gain > 1.0f) ? gKiv.KivSoundLoadEx(path.c_str(), 4, loop, gain)
                                            : gKiv.KivSoundLoad(path.c_str(), type, loop);
    if (h) return h;
  }
  if (type != 1) AdvLogError(s, "sound load error [%s]", name);
  return 0;
}

void AdvSoundApplySlot(const AdvSoundState& st, int slot) {
  // Muting works by this product: a stored 8000 with enable 0 gives 0, while the stored volume
  // stays for the next unmute. The 64-bit product is wrapped because script volumes are not
  // range-checked.
  int32_t v = Wrap(int64_t(st.volume[slot]) * st.enable[slot]);
  if (slot == kAdvVolMaster) {
    gKiv.KivSoundSetPrimaryVolume(v);
  } else {
    gKiv.KivSoundSetVolume(v, AdvVolumeSlotType(slot));
  }
}

// ---- the volume family ---------------------------------------------------------------------

namespace {

// The set and get formats take one integer. mute takes two in the effect rows, which is why
// VolumeMute leaves the trace to its callers.
struct VolumeTraces {
  const char* set;
  const char* get;
  const char* mute;
};

// Indexed by volume slot; the effect kinds share one row.
constexpr VolumeTraces kTraces[8] = {
    {"set_master_volume %d", "[%d] get_master_volume", "mute_master_volume %d"},
    {"bgm_set_volume  %d", "[%d] bgm_get_volume", "bgm_mute %d"},
    {"voice_set_volume %d", "[%d] voice_get_volume", "voice_mute %d"},
    {"set_bgv_volume %d", "[%d] get_bgv_volume", "bgv_mute %d"},
    {"se_set_volume %d", "[%d] se_get_volume", "se_mute %d, %d"},
    {"se_set_volume %d", "[%d] se_get_volume", "se_mute %d, %d"},
    {"se_set_volume %d", "[%d] se_get_volume", "se_mute %d, %d"},
    {"set_system_voice_volume %d", "[%d] system_voice_get_volume", "system_voice_mute %d"},
};

int VolumeSet(AdvContext* ctx, int slot, int32_t volume) {
  AdvSoundState& st = State(ctx);
  // Script units become hundredths: 80 is stored as 8000. Nothing is clamped, only wrapped to 32
  // bits. The store must precede AdvSoundApplySlot, which reads the slot back from the state.
  st.volume[slot] = Wrap(int64_t(volume) * 100);
  AdvSoundApplySlot(st, slot);
  ADV_TRACE(Script(ctx), kTraces[slot].set, st.volume[slot]);
  return 1;
}

int VolumeGet(AdvContext* ctx, int slot) {
  // Undoes the scaling of VolumeSet, truncating toward zero: 8050 gives 80. The mute switch plays
  // no part, so a muted group still reports its volume.
  int32_t v = Wrap(int64_t(State(ctx).volume[slot]) * 100 / 10000);
  AdvSetResult(Script(ctx), v);
  ADV_TRACE(Script(ctx), kTraces[slot].get, v);
  return 1;
}

int VolumeMute(AdvContext* ctx, int slot, int32_t flag) {
  AdvSoundState& st = State(ctx);
  st.enable[slot] = flag ? 0 : 1;
  AdvSoundApplySlot(st, slot);
  return 1;
}

// Maps an effect kind to its volume slot, 0-2 to 4-6. Any other kind is logged and gives -1, which
// the se_ commands turn into a return of 0 before touching the volume state.
int SePopKind(AdvContext* ctx, int32_t kind, const char* command) {
  if (kind < 0 || kind > 2) {
    AdvLogError(Script(ctx), "*** channel error %s [%d]", command, kind);
    return -1;
  }
  return kAdvVolSe0 + kind;
}

}  // namespace

// Builds the three handlers of a group whose slot is fixed. The effect commands are written out
// below because their slot comes from an argument.
#define ADV_VOLUME_COMMANDS(setName, getName, muteName, slot)                                   \
  int AdvCmd_##setName(AdvContext* ctx, const AdvArgs& args) { return VolumeSet(ctx, slot, args[0]); } \
  int AdvCmd_##getName(AdvContext* ctx, const AdvArgs&) { return VolumeGet(ctx, slot); }               \
  int AdvCmd_##muteName(AdvContext* ctx, const AdvArgs& args) {                                        \
    int32_t flag = args[0];                                                                           \
    VolumeMute(ctx, slot, flag);                                                                      \
    ADV_TRACE(Script(ctx), kTraces[slot].mute, flag);                               \
    return 1;                                                                       \
  }

ADV_VOLUME_COMMANDS(set_master_volume, get_master_volume, mute_master_volume, kAdvVolMaster)
ADV_VOLUME_COMMANDS(bgm_set_volume, bgm_get_volume, bgm_mute, kAdvVolMusic)
ADV_VOLUME_COMMANDS(voice_set_volume, voice_get_volume, voice_mute, kAdvVolVoice)
ADV_VOLUME_COMMANDS(set_bgv_volume, get_bgv_volume, bgv_mute, kAdvVolBgv)
ADV_VOLUME_COMMANDS(set_system_voice_volume, system_voice_get_volume, system_voice_mute, kAdvVolSystemVoice)
#undef ADV_VOLUME_COMMANDS

int AdvCmd_se_set_volume(AdvContext* ctx, const AdvArgs& args) {
  int32_t volume = args[0];
  int slot = SePopKind(ctx, args[1], "se_set_volume");
  return slot < 0 ? 0 : VolumeSet(ctx, slot, volume);
}

int AdvCmd_se_get_volume(AdvContext* ctx, const AdvArgs& args) {
  int slot = SePopKind(ctx, args[0], "se_get_volume");
  return slot < 0 ? 0 : VolumeGet(ctx, slot);
}

int AdvCmd_se_mute(AdvContext* ctx, const AdvArgs& args) {
  int32_t flag = args[0];
  int32_t kind = args[1];
  int slot = SePopKind(ctx, kind, "se_mute");
  if (slot < 0) return 0;
  VolumeMute(ctx, slot, flag);
  ADV_TRACE(Script(ctx), "se_mute %d, %d", flag, kind);
  return 1;
}

// ---- per-frame upkeep and release steps ----------------------------------------------------

void AdvSeReapFinished(AdvSoundState* s) {
  AdvHookNote("AdvSeReapFinished");
  for (AdvSeChannel& c : s->se) {
    // The preloaded test comes before the play query, so a sound loaded ahead of its start keeps
    // its channel.
    if (c.handle == 0 || (c.flags & kAdvSoundPreloaded)) continue;
    if (gKiv.KivSoundPlayIs(c.handle)) continue;
    gKiv.KivSoundRelease(c.handle);
    std::memset(&c, 0, sizeof c);
  }
}

void AdvBgmUpdate(AdvSoundState* s) {
  AdvHookNote("AdvBgmUpdate");
  for (AdvBgmRecord& b : s->bgm) {
    if (b.handle == 0 || (b.flags & kAdvSoundPreloaded)) continue;
    // A finished record is cleared and gets no fade step. For a playing one both fade bits must be
    // set: flags holding only 0x20000 would pass a plain non-zero test, but start no step.
    if (!gKiv.KivSoundPlayIs(b.handle)) {
      gKiv.KivSoundRelease(b.handle);
      std::memset(&b, 0, sizeof b);
    } else if ((b.flags & kAdvBgmFading) == kAdvBgmFading) {
      AdvBgmFadeStep(&b, Now());
    }
  }
}

void AdvVoiceUpdate(AdvSoundState* s) {
  AdvHookNote("AdvVoiceUpdate");
  for (int i = 0; i < 9; ++i) {
    AdvVoiceSlot& v = s->voice[i];
    if (v.handle == 0) continue;
    if (!gKiv.KivSoundPlayIs(v.handle)) {
      // A null name resumes the background voices paused for a speaker. Slot 8, the system voice,
      // is left out of this link.
      if (i < 8) AdvBgvSpeakerPause(s, nullptr);
      gKiv.KivSoundRelease(v.handle);
      v.handle = 0;
    } else if (s->autoPanOn && v.state == 2) {
      AdvVoiceAutoPanUpdate(s, v.handle, &v);
    }
  }
  // Placed after the slot loop so that a voice found finished in this pass has already given up
  // its handle. While ducking is on and no voice plays, the normal music level is sent again on
  // each call.
  if (s->duckingOn && !AdvVoiceIsPlaying(s)) {
    gKiv.KivSoundSetVolume(s->volume[kAdvVolMusic] * s->enable[kAdvVolMusic], 3);
  }
  for (AdvBgvChannel& b : s->bgv) {
    if (b.handle == 0 || b.keySet || (b.flags & kAdvSoundLoop) || b.paused) continue;
    if (gKiv.KivSoundPlayIs(b.handle)) continue;
    gKiv.KivSoundRelease(b.handle);
    // The 48 bytes cover handle, file, flags and the nine reserved words (12 x 4), so enable,
    // paused and the speaker key survive. Adding a field before enable would change what this
    // clears.
    std::memset(&b, 0, 48);
  }
}

void AdvSeReleaseAll(AdvSoundState* s) {
  AdvHookNote("AdvSeReleaseAll");
  for (AdvSeChannel& c : s->se) {
    if (c.handle) gKiv.KivSoundRelease(c.handle);
    std::memset(&c, 0, sizeof c);
  }
  s->seWait = 0;
}

void AdvBgmReleaseAll(AdvSoundState* s) {
  AdvHookNote("AdvBgmReleaseAll");
  for (AdvBgmRecord& b : s->bgm) {
    if (b.handle) gKiv.KivSoundRelease(b.handle);
    std::memset(&b, 0, sizeof b);
  }
  gKiv.KivSoundSetVolume(s->volume[kAdvVolMusic] * s->enable[kAdvVolMusic], 3);
}

void AdvVoiceReleaseAll(AdvSoundState* s) {
  AdvHookNote("AdvVoiceReleaseAll");
  for (AdvBgvChannel& b : s->bgv) {
    if (b.handle) gKiv.KivSoundRelease(b.handle);
    std::memset(&b, 0, sizeof b);
    b.enable = 1;
  }
  for (AdvVoiceSlot& v : s->voice) {
    if (v.handle) gKiv.KivSoundRelease(v.handle);
    std::memset(&v, 0, sizeof v);
  }
  // Auto-pan entries go with the voices, but speaker hooks and per-name volumes stay.
  std::memset(s->autoPan, 0, sizeof s->autoPan);
  s->voiceWaitMask = 0;
}

void AdvVoiceInit(AdvSoundState* s) {
  AdvHookNote("AdvVoiceInit");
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
  // Thirteen is the length of the probe name before its four digits.
  s->voicePrefixLength = 13;
  // Records are cleared without releasing handles, so this must run before any background voice is
  // loaded; AdvVoiceReleaseAll is the one that releases.
  for (AdvBgvChannel& b : s->bgv) {
    std::memset(&b, 0, sizeof b);
    b.enable = 1;
  }
}

void AdvSoundResetStaticsForTests() {
  AdvVoiceLoaderResetStatics();
  AdvSpectrumResetStatics();
}
