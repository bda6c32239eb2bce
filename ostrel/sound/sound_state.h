// The engine's sound bookkeeping (AdvSoundState inside AdvContext) and its records.
//
// The platform owns the channels, streams and the mixer; these records hold channel handles
// (0 = none) and the settings the engine applies to them. The music, effect, background-voice,
// auto-pan and name-entry records are also save and system.dat formats: each is laid out here in
// its file order with 32-bit fields only, but every file routine writes them field by field.
#pragma once

#include <cstddef>
#include <cstdint>

// A volume entry matched by name prefix (44 bytes in system.dat and in saves).
struct AdvSoundNameEntry {
  int32_t set;                  // 1 once given values
  int32_t enable;               // 0: silence what matches
  int32_t volume;               // 0-100
  char name[32];                // prefix; may lack a terminator when read from a file
};

// Flags of the effect, music and background-voice records.
enum : uint32_t {
  kAdvSoundLoop = 0x1,
  kAdvSoundWait = 0x2,
  kAdvSoundFadeIn = 0x4,
  kAdvSoundPlayInSkip = 0x8,
  kAdvSoundUseLoop = 0x10,      // music: use the loop positions
  kAdvSoundTakePan = 0x20,      // effects: take the pending pan
  kAdvBgmPaused = 0x10000000,
  kAdvSoundPreloaded = 0x20000000,  // se_load / bgm_load: not reaped by the upkeep
  kAdvBgmFading = 0x40020000,   // a timed volume fade runs (both bits)
};

// A sound-effect channel (64 bytes).
struct AdvSeChannel {
  uint32_t handle;
  uint32_t file;                // file argument as the script gave it, 0 = none
  uint32_t flags;               // play flags (low 16 bits), kAdvSoundPreloaded
  int32_t kind;                 // 0-2
  int32_t reserved[3];
  int32_t pan;                  // platform pan units
  char name[32];                // only for string-variable arguments
};

// Own volume and frequency of an effect channel (12 bytes).
struct AdvSeChannelSettings {
  int32_t flags;                // bit 0 own volume, bit 1 own frequency
  int32_t volume;               // 0-100; above 100 amplifies kind-1 loads
  int32_t frequency;
};

// A music record (92 bytes).
struct AdvBgmRecord {
  uint32_t handle;
  uint32_t file;                // 0 = no piece (also cleared by bgm_stop)
  uint32_t flags;
  int32_t volume;               // 0-100, the start value while a fade runs
  int32_t reserved[4];
  char name[32];                // only for string-variable arguments
  int32_t loopUse;              // bytes 64-79: the platform's loop record
  int32_t loopStart;
  int32_t loopPoint;
  int32_t loopEnd;
  int32_t fadeDelta;            // target - start volume
  uint32_t fadeDuration;        // ms
  uint32_t fadeStart;           // frame time stamp
};

// A voice slot (0-7 voices, 8 the system voice; not saved).
struct AdvVoiceSlot {
  uint32_t handle;
  char name[32];
  int32_t target;               // auto-pan: pool index or screen position
  int32_t mode;                 // 0 = follow a layer
  int32_t pan;                  // current pan
  int32_t state;                // 2 = auto-pan active
};

// A background-voice channel (92 bytes).
struct AdvBgvChannel {
  uint32_t handle;
  uint32_t file;
  uint32_t flags;               // bit 0 loop, bit 2 fade in
  int32_t reserved[9];
  int32_t enable;               // 1 after init and release; not consulted by playback
  int32_t paused;               // paused by bgv_pause
  int32_t keySet;
  char key[32];                 // speaker key: a voice-name prefix
};

// An auto-pan table entry (40 bytes).
struct AdvVoiceAutoPanEntry {
  int32_t target;               // graphic-pool index (layer mode) or position 0-20
  int32_t mode;                 // 0 = follow a layer, else a fixed position
  char name[32];                // voice-name prefix; empty = free entry
};

// A per-speaker voice hook (44 bytes; not saved).
struct AdvVoiceHook {
  int32_t active;
  int32_t start;                // label code offsets, 0 = none
  int32_t end;
  char name[32];
};

// Volume slots: 0 master, 1 music, 2 voice, 3 background voice, 4-6 effect kinds 0-2,
// 7 system voice. Volumes are 0-10000.
enum AdvVolumeSlot : int {
  kAdvVolMaster = 0, kAdvVolMusic = 1, kAdvVolVoice = 2, kAdvVolBgv = 3,
  kAdvVolSe0 = 4, kAdvVolSe1 = 5, kAdvVolSe2 = 6, kAdvVolSystemVoice = 7,
};

struct AdvSoundState {
  uint32_t voiceWaitMask;       // bits 0-8
  int32_t seWait;               // waited channel + 1, 0 = none
  int32_t pendingPan;
  AdvSeChannel se[16];
  AdvBgmRecord bgm[2];
  AdvVoiceSlot voice[9];
  AdvBgvChannel bgv[8];
  AdvVoiceAutoPanEntry autoPan[16];
  int32_t volume[8];            // AdvVolumeSlot order
  int32_t enable[8];
  AdvVoiceHook hooks[8];
  int32_t duckingOn;
  int32_t duckingValue;         // percentage (5000 after system.dat creation)
  int32_t duckingFactor;        // the enable of the ducked level
  int32_t voiceCut;
  int32_t perNameSwitch;
  AdvSoundNameEntry voiceNames[64];
  AdvSoundNameEntry voiceDefault;
  int32_t autoPanOn;
  int32_t autoPanLimit;         // pan units
  AdvSoundNameEntry seNames[4];
  AdvSeChannelSettings seSettings[16];
  int32_t voiceProbeFound;      // the optional voice set is installed
  int32_t voicePrefixLength;    // 13
};

static_assert(sizeof(AdvSoundNameEntry) == 44);
static_assert(sizeof(AdvSeChannel) == 64);
static_assert(sizeof(AdvSeChannelSettings) == 12);
static_assert(sizeof(AdvBgmRecord) == 92);
static_assert(sizeof(AdvBgvChannel) == 92);
static_assert(sizeof(AdvVoiceAutoPanEntry) == 40);
static_assert(sizeof(AdvVoiceHook) == 44);
