// The sound channel table: the one sound state, handles and groups, and volumes.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "kiv_time.h"
#include "kiv/runtime/sound_channels.h"
#include "kiv/runtime/sound_internal.h"

namespace kivsound {

State gSound;

namespace {

// The time source of fades set by a test (null: the frame time stamp). Process-wide as the
// sound state is.
std::atomic<uint32_t (*)(void)> g_timeSource{nullptr};

int GroupOfPrefix(uint32_t prefix) {
  for (int i = 0; i < kGroupCount; ++i)
    if (kGroups[i].prefix == prefix) return i;
  return -1;
}

int TypeVolume(int type) { return type >= 0 && type < 8 ? gSound.typeVolume[type] : kVolumeFull; }

}  // namespace

uint32_t FrameNow() {
  auto f = g_timeSource.load();
  return f ? f() : KivtimeGetTime();
}

// ---- handles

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
Channel* FromHandle(uint32_t h, int* groupOut) {
  if (h == 0) return nullptr;
  int group = GroupOfPrefix(h >> 28);
  if (group < 0) return nullptr;
  uint32_t index = h & 0x0FFFFFFFu;
  if (index >= static_cast<uint32_t>(kGroups[group].count)) return nullptr;
  if (groupOut) *groupOut = group;
  return &gSound.ch[kGroups[group].first + static_cast<int>(index)];
}

int GroupOfChannel(const Channel* c) {
  int i = static_cast<int>(c - gSound.ch);
  for (int k = 0; k < kGroupCount; ++k)
    if (i >= kGroups[k].first && i < kGroups[k].first + kGroups[k].count) return k;
  return -1;
}
bool IsStreamed(const Channel* c) { return kGroups[GroupOfChannel(c)].streamed; }
bool IsMusic(const Channel* c) { return GroupOfChannel(c) == kGroupMusic; }

// ---- volume

// trunc(type volume x (own / 10000.0f)), single precision.
int EffectiveVolume(const Channel* c) {
  int own = std::clamp(c->volume, 0, kVolumeFull);
  float v = static_cast<float>(TypeVolume(c->type)) * (static_cast<float>(own) / 10000.0f);
  return std::clamp(static_cast<int>(v), 0, kVolumeFull);
}

// Sets the buffer to an effective volume (master applied).
void ApplyEffective(Channel* c, int effective) {
  if (!c->buffer) return;
  int master = std::clamp(gSound.master, 0, kVolumeFull);
  int a = std::clamp(effective, 0, kVolumeFull) * master / kVolumeFull;
  audio::SetVolume(c->buffer, KivVolumeToDb(a));
}

void ApplyVolume(Channel* c) {
  int e = EffectiveVolume(c);
  c->lastVolume = e;
  ApplyEffective(c, e);
}

// Common entry of the requests: the channel of a loaded handle under the lock.
Channel* Loaded(uint32_t h) {
  Channel* c = FromHandle(h);
  return c && gSound.started && c->loaded ? c : nullptr;
}

}  // namespace kivsound

using namespace kivsound;

int KivVolumeToDb(int a) {
  if (a <= 0) return -10000;
  if (a >= kVolumeFull) return 0;
  return static_cast<int>(2000.0 * std::log10(static_cast<double>(static_cast<float>(a) / 10000.0f)));
}

void KivSoundSetTimeSourceForTest(uint32_t (*now)(void)) { g_timeSource.store(now); }
