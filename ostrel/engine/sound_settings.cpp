// The sound-settings block of system.dat.
#include "ostrel/engine/sound_settings.h"

#include <cstring>

#include "ostrel/engine/kiv_binding.h"

namespace {

// File order of the eight volume slots: master, music, background voice, voice, effects 0-2,
// system voice.
constexpr int kFileOrder[8] = {kAdvVolMaster, kAdvVolMusic, kAdvVolBgv, kAdvVolVoice,
                               kAdvVolSe0,    kAdvVolSe1,   kAdvVolSe2, kAdvVolSystemVoice};

// 12000 becomes 10000 and -5 becomes 0.
int32_t ClampVolume(int32_t v) { return v < 0 ? 0 : v > 10000 ? 10000 : v; }

// Looks up the slot that feeds a channel type and sends volume times enable, so a disabled slot
// sends 0. The search starts at 1 because master goes through the primary volume; an unmatched
// type sends nothing.
void ApplyType(const AdvSoundState& s, int type) {
  for (int slot = 1; slot < 8; ++slot) {
    if (AdvVolumeSlotType(slot) == type) {
      gKiv.KivSoundSetVolume(s.volume[slot] * s.enable[slot], type);
      return;
    }
  }
}

}  // namespace

// Three int32 fields and the 32-byte name make 44 bytes; AdvSoundNameEntryRead must keep the same
// order.
void AdvSoundNameEntryWrite(plat::ByteWriter* w, const AdvSoundNameEntry& e) {
  w->s32(e.set);
  w->s32(e.enable);
  w->s32(e.volume);
  w->put(e.name, sizeof e.name);
}

void AdvSoundNameEntryRead(plat::ByteReader* r, AdvSoundNameEntry* e) {
  e->set = r->s32();
  e->enable = r->s32();
  e->volume = r->s32();
  r->get(e->name, sizeof e->name);
}

int AdvVolumeSlotType(int slot) {
  static constexpr int kTypes[8] = {-1, 3, 1, 2, 5, 4, 6, 7};
  return slot >= 0 && slot < 8 ? kTypes[slot] : -1;
}

// The fields add up to kAdvSoundSettingsBytes: 16 x 4 + 5 x 4 + 65 x 44 + 2 x 4 = 2952. A field
// added here must change that constant and the reader too.
void AdvSoundSettingsWrite(plat::ByteWriter* w, const AdvSoundState& s) {
  for (int slot : kFileOrder) w->s32(s.volume[slot]);
  for (int slot : kFileOrder) w->s32(s.enable[slot]);
  w->s32(s.duckingOn);
  w->s32(s.duckingValue);
  w->s32(s.duckingFactor);
  w->s32(s.voiceCut);
  w->s32(s.perNameSwitch);
  for (const AdvSoundNameEntry& e : s.voiceNames) AdvSoundNameEntryWrite(w, e);
  AdvSoundNameEntryWrite(w, s.voiceDefault);
  w->s32(s.autoPanOn);
  w->s32(s.autoPanLimit);
}

bool AdvSoundSettingsRead(plat::ByteReader* r, AdvSoundState* s) {
  // Checked up front because the reads below overwrite the state field by field.
  if (!r->fits(kAdvSoundSettingsBytes)) {
    r->fail();
    return false;
  }
  for (int slot : kFileOrder) s->volume[slot] = ClampVolume(r->s32());
  // Enables act as multipliers, so a stored 2 would turn volume 8000 into 16000.
  for (int slot : kFileOrder) s->enable[slot] = r->s32() != 0 ? 1 : 0;
  s->duckingOn = r->s32();
  s->duckingValue = ClampVolume(r->s32());
  s->duckingFactor = r->s32();
  s->voiceCut = r->s32();
  s->perNameSwitch = r->s32();
  for (AdvSoundNameEntry& e : s->voiceNames) AdvSoundNameEntryRead(r, &e);
  AdvSoundNameEntryRead(r, &s->voiceDefault);
  s->autoPanOn = r->s32();
  s->autoPanLimit = r->s32();
  gKiv.KivSoundSetPrimaryVolume(s->volume[kAdvVolMaster] * s->enable[kAdvVolMaster]);
  for (int type : {3, 1, 4, 6, 5, 7}) ApplyType(*s, type);
  return r->ok();
}

void AdvSoundSettingsReset(AdvSoundState* s) {
  std::memset(s->volume, 0, sizeof s->volume);
  for (int slot = 0; slot < 8; ++slot) {
    s->volume[slot] = slot == kAdvVolBgv ? 0 : 5000;
    s->enable[slot] = 1;
  }
  s->duckingOn = 0;
  s->duckingValue = 5000;
  s->duckingFactor = 0;
  s->voiceCut = 0;
  s->perNameSwitch = 0;
  std::memset(s->voiceNames, 0, sizeof s->voiceNames);
  std::memset(&s->voiceDefault, 0, sizeof s->voiceDefault);
  s->autoPanOn = 0;
  s->autoPanLimit = 0;
  // Repeats master's default volume times its enable, and must follow the loop above if that
  // default changes.
  gKiv.KivSoundSetPrimaryVolume(5000);
  for (int type : {1, 3, 5, 4, 6, 7}) ApplyType(*s, type);
}
