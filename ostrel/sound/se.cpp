// Sound-effect channels: sixteen engine channels of three effect kinds, their commands, waits,
// pan, name-entry volumes, own volume and frequency, and the effect save block.
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/sound_settings.h"
#include "ostrel/sound/sound_internal.h"

using namespace advsound;

namespace {

// Channel numbers run from 0 to 15 and index two tables side by side: se holds the loaded sound,
// seSettings the own volume and frequency, which stay when the sound is replaced. A handle of 0
// marks an empty channel. One wait serves all the channels: seWait holds the channel number plus
// 1, so that 0 can mean no wait.
constexpr uint32_t kChannels = 16;

// The unsigned cast lets one comparison reject both ends: -1 becomes 0xFFFFFFFF, which is far
// above 15. Commands that take -1 as a special value must handle it before this check.
bool BadChannel(int32_t ch) { return static_cast<uint32_t>(ch) >= kChannels; }

// Returns the lowest channel without a handle, or -1. A sound that has finished still counts as
// busy while its handle is set.
int FindFree(const AdvSoundState& st) {
  for (uint32_t i = 0; i < kChannels; ++i)
    if (st.se[i].handle == 0) return static_cast<int>(i);
  return -1;
}

// The pending pan is good for one sound: it is zeroed once taken, so the next sound does not
// inherit it. The channel keeps a copy for the save block.
void TakePendingPan(AdvSoundState& st, AdvSeChannel& c) {
  c.pan = st.pendingPan;
  st.pendingPan = 0;
  gKiv.KivSoundSetPanChannel(c.handle, c.pan);
}

int32_t CapVolume(int32_t volume) {
  // Scales percent to the engine's range, with 10000 as the top: 70 gives 7000 and 150 gives
  // 10000. The product is taken in 64 bits because a large script value times 100 would overflow
  // 32.
  int64_t v = static_cast<int64_t>(volume) * 100;
  return v > 10000 ? 10000 : static_cast<int32_t>(v);
}

void ApplyChannelSettings(AdvSoundState& st, uint32_t handle) {
  // Every empty channel has handle 0, so without this return a failed load would match the first
  // empty channel and use its settings.
  if (handle == 0) return;
  for (uint32_t i = 0; i < kChannels; ++i) {
    // The channel is found by its handle, so callers must store the new handle in st.se before
    // they come here.
    if (st.se[i].handle != handle) continue;
    const AdvSeChannelSettings& set = st.seSettings[i];
    // Bit 1 of the settings flags means an own volume and bit 2 an own frequency; a value whose
    // bit is clear is not sent.
    if (set.flags & 1) gKiv.KivSoundSetVolumeChannel(handle, CapVolume(set.volume));
    if (set.flags & 2) gKiv.KivSoundSetFreq(handle, set.frequency);
    return;
  }
}

// The volume of a new effect: the last matching name entry, else the channel's own settings.
void ApplyVolume(AdvSoundState& st, uint32_t handle, const char* name) {
  if (name) {
    bool matched = false;
    for (const AdvSoundNameEntry& e : st.seNames) {
      if (!e.set || !PrefixMatch(e.name, name, false)) continue;
      gKiv.KivSoundSetVolumeChannel(handle, CapVolume(e.volume));
      matched = true;
    }
    // A name match replaces the channel's own settings altogether, so the own frequency is not
    // sent either.
    if (matched) return;
  }
  ApplyChannelSettings(st, handle);
}

// Gain handed to the loader: an own volume of 150 gives 1.5, and a channel without an own volume
// gives 0.0. CapVolume stops at 100 percent, so this is where a larger volume still shows.
float LoadGain(const AdvSeChannelSettings& set) {
  return (set.flags & 1) ? static_cast<float>(set.volume) / 100.0f : 0.0f;
}

// Bit 0 of the command flags goes to the engine as the loop argument; time matters only with the
// fade-in flag.
void Start(const AdvSeChannel& c, uint32_t flags, int32_t time) {
  if (flags & kAdvSoundFadeIn) {
    gKiv.KivSoundPlayFade(c.handle, static_cast<int>(flags & 1), time);
  } else {
    gKiv.KivSoundPlay(c.handle, static_cast<int>(flags & 1));
  }
}

// Begins waiting for channel `ch` (the command runs again next frame).
void BeginWait(AdvContext* ctx, int ch, bool rewind) {
  // Moving pc back makes the same command run again. Its first act is then AdvSeWaitStep, which
  // sees seWait set and returns before the sound could be started a second time.
  AdvScript* s = Script(ctx);
  State(ctx).seWait = ch + 1;
  if (rewind) s->vm.pc -= 12;
  s->vm.yield = 1;
  StartDeadTime(ctx);
}

// Shared body of se_play_ex and se_play_ch_ex: picks a channel, drops its old sound, loads, sets
// pan and volume, starts, and may begin a wait. The kind is checked before any channel is touched,
// so a bad kind leaves the playing sounds alone. The channel used is the script's result, which a
// caller passing -1 needs for later commands.
int PlayEx(AdvContext* ctx, const AdvArgs& args, bool withSettings) {
  if (AdvSeWaitStep(ctx)) return 1;
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  uint32_t file = args.u(1);
  uint32_t flags = args.u(2);
  int32_t time = args[3];
  int32_t kind = args[4];
  int32_t volume = 0, frequency = 0;
  if (withSettings) {
    volume = args[5];
    frequency = args[6];
  }
  const char* command = withSettings ? "se_play_ch_ex" : "se_play_ex";
  int type = AdvSeKindType(kind);
  if (type < 0) {
    AdvLogError(s, "*** channel error %s kind [%d]", command, kind);
    return 0;
  }
  if (ch == -1) {
    ch = FindFree(st);
    if (ch < 0) {
      // With all sixteen channels taken, channel 0 gives way whatever it is playing. Zeroing its
      // handle keeps the replacement code below from releasing it twice.
      gKiv.KivSoundRelease(st.se[0].handle);
      st.se[0].handle = 0;
      ch = 0;
    }
  }
  if (BadChannel(ch)) return 0;
  AdvSeChannel& c = st.se[ch];
  if (c.handle) {
    if (c.flags & kAdvSoundPreloaded) {
      if (withSettings) {
        ADV_TRACE(s, SJIS("[%d]ch 指定したチャンネルは現在使用不可です [se_play_ch_ex]"), ch);
      } else {
        AdvLogError(s, SJIS("[%d]ch 指定したチャンネルは現在使用不可です [se_play_ex]"), ch);
        AdvDumpMessage(ctx);
      }
    }
    // A replaced sound is released, preloaded or not, so that no platform channel leaks.
    gKiv.KivSoundRelease(c.handle);
  }
  c.handle = 0;
  c.flags = flags;
  c.pan = 0;
  // While skipping, a one-shot effect is not loaded at all, but the script still gets its channel
  // number. Loops go on, since they should be heard after the skip.
  if (!(flags & (kAdvSoundLoop | kAdvSoundPlayInSkip)) && AdvSkipAny(s, ADV_SKIP_KEYED)) {
    AdvSetResult(s, ch);
    return 1;
  }
  Name name = DecodeName(s, file, 1);
  c.file = file;
  c.kind = kind;
  std::memset(c.name, 0, sizeof c.name);
  // A name from a string variable is kept as text, because the variable may hold something else by
  // the time AdvSeBlockRestore needs it. Other file values are decoded again there.
  if (IsStringVariable(file)) std::memcpy(c.name, name.text, 32);
  float gain = 0.0f;
  if (withSettings) {
    AdvSeChannelSettings& set = st.seSettings[ch];
    // A negative volume means "no own volume", as in se_set_ch_volume.
    set.flags = (volume >= 0 ? 1 : 0) | 2;
    set.volume = volume >= 0 ? volume : 0;
    set.frequency = frequency;
    // Only volumes from 100 up reach the loader as gain: 150 passes 1.5, while 80 passes 0.0 and
    // is left to ApplyVolume.
    if (volume >= 100) gain = static_cast<float>(volume) / 100.0f;
  }
  c.handle = AdvSoundLoad(s, name.c_str(), type, nullptr, gain);
  // Pan and volume are set between load and start, so the sound does not begin with the wrong
  // level or position.
  if (flags & kAdvSoundTakePan) TakePendingPan(st, c);
  ApplyVolume(st, c.handle, name.c_str());
  Start(c, flags, time);
  if ((flags & kAdvSoundWait) && !AdvVmSkipping(s)) {
    BeginWait(ctx, ch, true);
  } else {
    st.seWait = 0;
  }
  AdvSetResult(s, ch);
  if (withSettings) {
    ADV_TRACE(s, "se_play_ch_ex [%d]ch  %s, %d, %d, %d, %d, %d", ch, name.c_str(), flags, time, kind, volume,
              frequency);
  } else {
    ADV_TRACE(s, "se_play_ex [%d]ch  %s, %d, %d, %d", ch, name.c_str(), flags, time, kind);
  }
  return 1;
}

bool BadEntry(AdvScript* s, int32_t entry, const char* command) {
  if (static_cast<uint32_t>(entry) <= 3) return false;
  AdvLogError(s, "channel error : %s[%d]", command, entry);
  return true;
}

}  // namespace

// Maps script kinds 0, 1 and 2 to engine types 5, 4 and 6. Any other kind gives -1, which callers
// must reject before loading.
int AdvSeKindType(int32_t kind) {
  static constexpr int kTypes[3] = {5, 4, 6};
  return kind >= 0 && kind <= 2 ? kTypes[kind] : -1;
}

// Maps x from 0..width in a straight line to -limit..limit, and clamps outside it. With width 1280
// and limit 1000, x = 320 gives 0.25 * 2000 - 1000 = -500, and x = 640 gives 0.
int32_t AdvSoundXPan(int32_t x, int32_t width, int32_t limit) {
  if (x < 0) return -limit;
  if (x > width) return limit;
  float t = static_cast<float>(x) / static_cast<float>(width) * (2.0f * static_cast<float>(limit));
  return ToInt(t - static_cast<float>(limit));
}

// Positions 0 to 20 divide the screen width into twenty steps. At width 1280 a step is 64, so
// position 5 becomes x = 320. A position outside the range is put one step off the screen, which
// AdvSoundXPan turns into the full limit on that side.
int32_t AdvSoundPositionPan(int32_t position, int32_t width, int32_t limit) {
  int32_t step = width / 20;
  int32_t x = position < 0 ? -step : position > 20 ? width + step : step * position;
  return AdvSoundXPan(x, width, limit);
}

// Starts the sound the channel already holds; it loads nothing. The loop flag set here makes
// AdvSeBlockRestore load and start the sound again.
int AdvSeActionSound(AdvSoundState* s, int32_t ch, int loop, int fadeMs) {
  if (BadChannel(ch)) return 0;
  AdvSeChannel& c = s->se[ch];
  c.flags |= kAdvSoundLoop;
  if (fadeMs) {
    c.flags |= kAdvSoundFadeIn;
    return gKiv.KivSoundPlayFade(c.handle, loop, fadeMs);
  }
  return gKiv.KivSoundPlay(c.handle, loop);
}

// Runs one step of the wait and returns 0 only when none is pending. Waiting commands call it
// first and return at once on 1, so their own work is done once however many frames the wait
// lasts.
int AdvSeWaitStep(AdvContext* ctx) {
  AdvSoundState& st = State(ctx);
  if (st.seWait == 0) return 0;
  AdvScript* s = Script(ctx);
  uint32_t ch = static_cast<uint32_t>(st.seWait - 1);
  if (ch < kChannels) {
    AdvSeChannel& c = st.se[ch];
    if (c.handle && gKiv.KivSoundPlayIs(c.handle)) {
      // A skip or click ends the wait early by fading the sound out. The handle stays in the
      // channel, so FindFree still sees it as taken.
      if (AdvSkipIs(s) != 0 || ClickKeys(s)) {
        gKiv.KivSoundStopFade(c.handle, 1000);
      } else {
        if (!AdvVmSkipping(s)) s->vm.pc -= 12;
        s->vm.yield = 1;
        return 1;
      }
    } else if (!(c.flags & kAdvSoundPreloaded)) {
      if (c.handle) gKiv.KivSoundRelease(c.handle);
      c.handle = 0;
    }
  }
  // The wait is over. pc is not moved back here, so the script goes on after the waiting command.
  ctx->buttons.deadTimeLength = 0;
  st.seWait = 0;
  s->vm.yield = 1;
  return 1;
}

int AdvCmd_se_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  uint32_t file = static_cast<uint32_t>(args[0]);
  int32_t ch = args[1];
  int32_t kind = args[2];
  if (BadChannel(ch)) return 0;
  int type = AdvSeKindType(kind);
  if (type < 0) {
    AdvLogError(s, "*** channel error se_load kind [%d]", kind);
    return 0;
  }
  AdvSeChannel& c = st.se[ch];
  // The earlier sound is released whether it still plays or not, so that none leaks.
  if (c.handle) gKiv.KivSoundRelease(c.handle);
  // Clears the old pan, name and flags. The own volume and frequency live in seSettings, so values
  // set before se_load still apply to the new sound.
  std::memset(&c, 0, sizeof c);
  Name name = DecodeName(s, file, 1);
  c.file = file;
  // This flag keeps the sound loaded after it ends or is stopped without a fade, and has it loaded
  // again from a save.
  c.flags = kAdvSoundPreloaded;
  c.kind = kind;
  if (IsStringVariable(file)) std::memcpy(c.name, name.text, 32);
  c.handle = AdvSoundLoad(s, name.c_str(), type, nullptr, LoadGain(st.seSettings[ch]));
  ApplyVolume(st, c.handle, name.c_str());
  ADV_TRACE(s, "se_load  %s, %d, %d", name.c_str(), ch, kind);
  return 1;
}

int AdvCmd_se_play(AdvContext* ctx, const AdvArgs& args) {
  if (AdvSeWaitStep(ctx)) return 1;
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  uint32_t flags = static_cast<uint32_t>(args[1]);
  int32_t time = args[2];
  if (BadChannel(ch)) return 0;
  AdvSeChannel& c = st.se[ch];
  // Only the low 16 bits come from the command; the upper half keeps what the channel had. Channel
  // flags 0x00010001 played with 0x0002 become 0x00010002.
  c.flags = (flags & 0xFFFFu) | (c.flags & 0xFFFF0000u);
  if (!(flags & (kAdvSoundLoop | kAdvSoundPlayInSkip)) && AdvSkipAny(s, ADV_SKIP_KEYED)) return 1;
  if (flags & kAdvSoundTakePan) TakePendingPan(st, c);
  // Without a name the name entries are not searched. A volume they gave at load stays unless the
  // channel has its own.
  ApplyVolume(st, c.handle, nullptr);
  st.seWait = (flags & kAdvSoundWait) ? ch + 1 : 0;
  Start(c, flags, time);
  if (st.seWait) BeginWait(ctx, ch, !AdvVmSkipping(s));
  ADV_TRACE(s, "se_play  %d, %d, %d", ch, flags, time);
  return 1;
}

int AdvCmd_se_play_ex(AdvContext* ctx, const AdvArgs& args) { return PlayEx(ctx, args, false); }
int AdvCmd_se_play_ch_ex(AdvContext* ctx, const AdvArgs& args) { return PlayEx(ctx, args, true); }

int AdvCmd_se_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  int32_t time = args[1];
  if (ch != -1 && BadChannel(ch)) return 0;
  // Channel -1 means all channels: the loop then runs from 0 to 15, otherwise over the one
  // channel.
  uint32_t first = ch == -1 ? 0 : static_cast<uint32_t>(ch);
  uint32_t last = ch == -1 ? kChannels - 1 : first;
  for (uint32_t i = first; i <= last; ++i) {
    AdvSeChannel& c = st.se[i];
    // Without the loop flag a save made after the stop does not start the sound again. This and
    // the settings reset come before the handle check, so they reach empty channels too.
    c.flags &= ~kAdvSoundLoop;
    st.seSettings[i] = {};
    if (c.handle == 0) continue;
    // A fade needs the handle, so the channel is left as it is. With no time, or during a skip,
    // the sound stops at once: a preloaded one stays loaded for se_play, any other is released and
    // its channel cleared.
    if (time != 0 && AdvSkipIs(s) == 0) {
      gKiv.KivSoundStopFade(c.handle, time);
    } else if (c.flags & kAdvSoundPreloaded) {
      gKiv.KivSoundStop(c.handle);
    } else {
      gKiv.KivSoundRelease(c.handle);
      std::memset(&c, 0, sizeof c);
    }
  }
  ADV_TRACE(s, "se_stop  %d, %d", ch, time);
  return 1;
}

// Releases preloaded sounds too, which se_stop keeps loaded. Unlike se_stop it leaves seSettings
// alone, so the own volume and frequency remain for the next sound.
int AdvCmd_se_unload(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t ch = args[0];
  if (ch != -1 && BadChannel(ch)) {
    AdvLogError(s, "channel error : se_unload [%d]", ch);
    return 0;
  }
  uint32_t first = ch == -1 ? 0 : static_cast<uint32_t>(ch);
  uint32_t last = ch == -1 ? kChannels - 1 : first;
  for (uint32_t i = first; i <= last; ++i) {
    // Released in a fast skip too: a sound loaded before the skip would otherwise keep its
    // platform channel.
    if (st.se[i].handle) gKiv.KivSoundRelease(st.se[i].handle);
    std::memset(&st.se[i], 0, sizeof st.se[i]);
  }
  ADV_TRACE(s, "se_unload %d", ch);
  return 1;
}

int AdvCmd_se_wait(AdvContext* ctx, const AdvArgs& args) {
  if (AdvSeWaitStep(ctx)) return 1;
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  if (BadChannel(ch)) return 0;
  // Waiting on an empty channel is harmless: the next AdvSeWaitStep finds no playing sound and
  // ends the wait.
  if (!AdvVmSkipping(s)) BeginWait(ctx, ch, true);
  ADV_TRACE(s, "se_wait  %d", ch);
  return 1;
}

int AdvCmd_set_se_info(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  uint32_t nameArg = static_cast<uint32_t>(args[1]);
  int32_t volume = args[2];
  int32_t enable = args[3];
  if (BadEntry(s, entry, "set_se_info")) return 1;
  AdvSoundNameEntry& e = State(ctx).seNames[entry];
  // This value in place of a name clears the entry. The old name text remains, but ApplyVolume
  // passes over entries that are not set.
  if (nameArg == 0x0FFFFFFFu) {
    e.set = e.enable = e.volume = 0;
    ADV_TRACE(s, "set_se_info  relase");
    return 1;
  }
  Name name = DecodeName(s, nameArg, 0);
  e.enable = enable;
  e.set = 1;
  // Only stored here: sounds already playing keep their volume, and the entry counts from the next
  // load with a matching name.
  e.volume = volume;
  std::memcpy(e.name, name.text, 32);
  ADV_TRACE(s, "set_se_info  %d, %s, %d, %d", entry, name.c_str(), volume, enable);
  return 1;
}

int AdvCmd_get_se_ex_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  if (BadEntry(s, entry, "get_se_ex_volume")) return 1;
  const AdvSoundNameEntry& e = State(ctx).seNames[entry];
  if (!e.set) {
    AdvLogError(s, "initialize error : _se_enable [%d]", entry);
    return 1;
  }
  AdvSetResult(s, e.volume);
  ADV_TRACE(s, "[%d] get_se_ex_volume %d", e.volume, entry);
  return 1;
}

int AdvCmd_set_se_ex_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  int32_t volume = args[1];
  if (BadEntry(s, entry, "set_se_ex_volume")) return 1;
  AdvSoundNameEntry& e = State(ctx).seNames[entry];
  e.set = 1;
  e.enable = 1;
  e.volume = volume;
  ADV_TRACE(s, "set_se_ex_volume %d, %d", entry, volume);
  return 1;
}

int AdvCmd_se_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  int32_t flag = args[1];
  if (BadEntry(s, entry, "se_enable")) return 1;
  AdvSoundNameEntry& e = State(ctx).seNames[entry];
  if (!e.set) {
    AdvLogError(s, "initialize error : se_enable [%d]", entry);
    return 1;
  }
  e.enable = flag;
  ADV_TRACE(s, "se_enable  %d, %d", entry, flag);
  return 1;
}

int AdvCmd_is_se_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t entry = args[0];
  if (BadEntry(s, entry, "is_se_enable")) return 1;
  const AdvSoundNameEntry& e = State(ctx).seNames[entry];
  if (!e.set) {
    AdvLogError(s, "initialize error : se_enable [%d]", entry);
    // -1 tells the script that the entry was never set up, as distinct from a stored flag of 0.
    AdvSetResult(s, -1);
    return 1;
  }
  AdvSetResult(s, e.enable);
  ADV_TRACE(s, "[%d] is_se_enable  %d, %d", e.enable, entry, e.set);
  return 1;
}

int AdvCmd_se_set_pan(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t position = args[0];
  AdvSoundState& st = State(ctx);
  // Nothing is heard yet: the pan waits for the next sound started with kAdvSoundTakePan, and a
  // second se_set_pan before that replaces it.
  st.pendingPan = AdvSoundPositionPan(position, ScreenWidth(), st.autoPanLimit);
  ADV_TRACE(s, "se_set_pan  %d", position);
  return 1;
}

int AdvCmd_se_set_freq(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  int32_t frequency = args[1];
  int32_t apply = args[2];
  if (BadChannel(ch)) return 0;
  AdvSoundState& st = State(ctx);
  AdvSeChannelSettings& set = st.seSettings[ch];
  // Bit 2 is cleared first and set again only for a frequency above 0, and the volume bit is
  // untouched: flags 3 become 1 with frequency 0 and stay 3 with 22050.
  set.flags = (set.flags & ~2) | (frequency > 0 ? 2 : 0);
  set.frequency = frequency > 0 ? frequency : 0;
  if (apply) gKiv.KivSoundSetFreq(st.se[ch].handle, frequency);
  ADV_TRACE(s, "se_set_freq  %d, %d", ch, frequency);
  return 1;
}

int AdvCmd_se_get_ch_freq(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  if (BadChannel(ch)) {
    AdvSetResult(s, -1);
    return 0;
  }
  int32_t f = gKiv.KivSoundGetFreq(State(ctx).se[ch].handle);
  AdvSetResult(s, f);
  ADV_TRACE(s, "se_get_ch_freq  %d => [%d]", ch, f);
  return 1;
}

int AdvCmd_se_set_ch_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  int32_t volume = args[1];
  int32_t apply = args[2];
  if (BadChannel(ch)) return 0;
  AdvSoundState& st = State(ctx);
  AdvSeChannelSettings& set = st.seSettings[ch];
  // Volume 0 is a real own volume, silence; only a negative one removes it. With the bit clear,
  // apply sends no volume, so a playing sound keeps its level.
  set.flags = (set.flags & ~1) | (volume >= 0 ? 1 : 0);
  set.volume = volume > 0 ? volume : 0;
  if (apply) ApplyChannelSettings(st, st.se[ch].handle);
  ADV_TRACE(s, "se_set_ch_volume  %d, %d, %d", ch, volume, apply);
  return 1;
}

// ---- save block ----------------------------------------------------------------------------

bool AdvSeBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  const AdvSoundState& st = ctx->sound;
  // The order and width of these fields must match AdvSeBlockRestore, and a change in size must be
  // carried into its kBytes.
  w.s32(st.pendingPan);
  for (const AdvSoundNameEntry& e : st.seNames) AdvSoundNameEntryWrite(&w, e);
  for (const AdvSeChannelSettings& set : st.seSettings) {
    w.s32(set.flags);
    w.s32(set.volume);
    w.s32(set.frequency);
  }
  for (const AdvSeChannel& c : st.se) {
    w.u32(c.handle);
    w.u32(c.file);
    w.u32(c.flags);
    w.s32(c.kind);
    for (int32_t v : c.reserved) w.s32(v);
    w.s32(c.pan);
    w.put(c.name, 32);
  }
  return w.ok();
}

bool AdvSeBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  constexpr size_t kBytes = 4 + 4 * 44 + 16 * 12 + 16 * 64;
  // The whole block, 4 + 176 + 192 + 1024 = 1396 bytes, must be there before anything is stored,
  // so a short save does not leave the state half overwritten.
  if (!r.fits(kBytes)) {
    r.fail();
    if (ctx) AdvLogError(Script(ctx), "load error");
    return false;
  }
  // Without a context the block is still stepped over, so that the reader stands at whatever
  // follows it.
  if (!ctx) return r.skip(kBytes);
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  st.pendingPan = r.s32();
  for (AdvSoundNameEntry& e : st.seNames) AdvSoundNameEntryRead(&r, &e);
  // Name entries and settings are read before the channels because LoadGain and ApplyVolume use
  // them while the sounds are loaded below.
  for (AdvSeChannelSettings& set : st.seSettings) {
    set.flags = r.s32();
    set.volume = r.s32();
    set.frequency = r.s32();
  }
  for (uint32_t i = 0; i < kChannels; ++i) {
    AdvSeChannel& c = st.se[i];
    c.handle = r.u32();
    c.file = r.u32();
    c.flags = r.u32();
    c.kind = r.s32();
    for (int32_t& v : c.reserved) v = r.s32();
    c.pan = r.s32();
    r.get(c.name, 32);
    // The saved handle belonged to the session that wrote it and is read only to keep the
    // position. Zeroing it before the checks leaves a channel that is passed over empty.
    c.handle = 0;
    // Only looping and preloaded sounds come back; a one-shot that was playing at the save is not
    // heard again.
    if (c.file == 0 || !(c.flags & (kAdvSoundLoop | kAdvSoundPreloaded))) continue;
    int type = AdvSeKindType(c.kind);
    if (type < 0) {
      AdvLogError(s, "load error : kind [%d]", c.kind);
      continue;
    }
    Name name = IsStringVariable(c.file) ? Name(c.name) : DecodeName(s, c.file, 1);
    c.handle = AdvSoundLoad(s, name.c_str(), type, nullptr, LoadGain(st.seSettings[i]));
    if (c.handle == 0) {
      AdvLogError(s, "load error : %s", name.c_str());
      continue;
    }
    ApplyVolume(st, c.handle, name.c_str());
    // Loops fade back in, while a sound that is only preloaded stays silent until se_play.
    if (c.flags & kAdvSoundLoop) gKiv.KivSoundPlayFade(c.handle, 1, 2000);
    // Uses the channel's saved pan. TakePendingPan would use up the restored pendingPan, which
    // belongs to a later sound.
    if (c.flags & kAdvSoundTakePan) gKiv.KivSoundSetPanChannel(c.handle, c.pan);
  }
  return true;
}
