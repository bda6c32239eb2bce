// Background music: two records streamed through the platform's two music channels, their
// commands, the timed volume fade, ducking, the channel queries and the music save block.
#include "ostrel/engine/handlers.h"
#include "ostrel/save/save_commands.h"
#include "ostrel/sound/sound_internal.h"

using namespace advsound;

namespace {

// Plays music from two records, each pairing a platform handle with the file, loop points, volume
// and fade needed to rebuild it. A track is either loaded and started by bgm_play, or loaded by
// bgm_load and started later by bgm_play2. Volume works on two levels: a record's own volume goes
// to its channel and is faded by AdvBgmFadeStep, while the music setting and ducking act on group
// 3 as a whole. The save block stores both records, and restoring loads the files again because
// handles do not survive.
constexpr uint32_t kFadeBits = kAdvBgmFading;

// Returns true when the command must stop. Record -1 is accepted only by commands that give it a
// meaning of their own; the rest would use it as an array index.
bool BadRecord(AdvScript* s, int32_t record, bool allowAll) {
  if (record == 0 || record == 1 || (allowAll && record == -1)) return false;
  AdvLogError(s, "sound ch entry error [%d]", record);
  return true;
}

KivSoundLoop LoopOf(const AdvBgmRecord& r) { return KivSoundLoop{r.loopUse, r.loopStart, r.loopPoint, r.loopEnd}; }

// Progress of a fade after `elapsed` ms (the whole delta once the duration has passed).
int32_t FadeProgress(const AdvBgmRecord& r, uint32_t elapsed) {
  // Also covers a duration of 0, which would divide by zero below. With a delta of -50 over 1000
  // ms, 500 ms gives -25.
  if (elapsed >= r.fadeDuration) return r.fadeDelta;
  return ToInt(static_cast<float>(elapsed) / static_cast<float>(r.fadeDuration) * static_cast<float>(r.fadeDelta));
}

// While skipping, fades run in a sixteenth of their time: 1600 ms becomes 100.
uint32_t FadeTime(AdvScript* s, int32_t time) {
  uint32_t t = static_cast<uint32_t>(time);
  return AdvSkipIs(s) != 0 ? t >> 4 : t;
}

// A handle in state 2 is not given another timed stop; only a time of 0 still gets through and
// ends it at once.
void StopWithFadeRule(uint32_t handle, uint32_t time) {
  if (gKiv.KivSoundGetState(handle) != 2) {
    gKiv.KivSoundStopFade(handle, static_cast<int>(time));
  } else if (time == 0) {
    gKiv.KivSoundStopFade(handle, 0);
  }
}

}  // namespace

// Call this only while the fade flag is set: once a fade has ended, another call would add the
// delta again. During the fade volume keeps its starting value. From 100 with a delta of -50 over
// 1000 ms, the channel gets 7500 at 500 ms; at 1000 ms volume becomes 50, the channel gets 5000
// and the flag is cleared.
void AdvBgmFadeStep(AdvBgmRecord* r, uint32_t now) {
  // Unsigned subtraction gives the right elapsed time even when the tick counter wraps between
  // start and now.
  uint32_t elapsed = now - r->fadeStart;
  int32_t channel;
  if (elapsed >= r->fadeDuration) {
    r->flags &= ~kFadeBits;
    r->volume = Wrap(int64_t(r->volume) + r->fadeDelta);
    channel = Wrap(int64_t(r->volume) * 100);
  } else {
    channel = Wrap((int64_t(r->volume) + FadeProgress(*r, elapsed)) * 100);
  }
  gKiv.KivSoundSetVolumeChannel(r->handle, channel);
}

// Sets the volume of the whole music group, leaving the records' own volumes alone. duckingValue
// is a percentage of the music setting: 50 with music at 80 gives 40. A duckingFactor of 0 makes
// the ducked level 0, and an enable of 0 silences both branches.
void AdvBgmAutoVolumeApply(AdvSoundState* s, int duck) {
  if (!s->duckingOn) return;
  int32_t music = s->volume[kAdvVolMusic];
  int32_t en = s->enable[kAdvVolMusic];
  if (duck) {
    double level = static_cast<double>(static_cast<float>(Wrap(int64_t(s->duckingFactor) * s->duckingValue))) *
                   0.01 * static_cast<double>(static_cast<float>(music));
    gKiv.KivSoundSetVolume(Wrap(int64_t(ToInt(level)) * en), 3);
  } else {
    gKiv.KivSoundSetVolume(Wrap(int64_t(music) * en), 3);
  }
}

// ---- commands ------------------------------------------------------------------------------

int AdvCmd_bgm_play(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t record = args[0];
  uint32_t file = static_cast<uint32_t>(args[1]);
  uint32_t flags = static_cast<uint32_t>(args[2]);
  int32_t fade = args[3];
  int32_t loopStart = args[4];
  int32_t loopPoint = args[5];
  int32_t loopEnd = args[6];
  if (BadRecord(s, record, true)) return 0;
  // With -1 the command makes room itself and always plays in record 0. Preloaded records are
  // passed over in this first sweep, as they wait for bgm_play2.
  if (record == -1) {
    for (int r = 0; r < 2; ++r) {
      if (st.bgm[r].flags & kAdvSoundPreloaded) continue;
      if (gKiv.KivSoundGetParam(r, 18) == 0) std::memset(&st.bgm[r], 0, sizeof st.bgm[r]);
    }
    int n = gKiv.KivSoundGetChannelCount(3);
    // No channel is left in the music group, so the group is released and both records are
    // emptied, preloaded ones included.
    if (n == 0) {
      gKiv.KivSoundReleaseEx(3);
      std::memset(st.bgm, 0, sizeof st.bgm);
    } else if (n == 1 && st.bgm[1].handle == 0) {
      // One track is still there and record 1 is free: record 0 moves over, so its handle stays
      // reachable while the new track takes its place.
      st.bgm[1] = st.bgm[0];
    }
    record = 0;
  }
  AdvBgmRecord& b = st.bgm[record];
  b.file = file;
  b.flags = flags;
  b.loopUse = static_cast<int32_t>(flags & kAdvSoundUseLoop);
  b.loopStart = loopStart;
  b.loopPoint = loopPoint;
  b.loopEnd = loopEnd;
  b.volume = 100;
  Name name = DecodeName(s, file, 1);
  // A string variable can hold another text by the time a save is loaded, so the name itself is
  // kept; AdvBgmBlockRestore uses it instead of decoding the argument again.
  if (IsStringVariable(file)) std::memcpy(b.name, name.text, 32);
  KivSoundLoop loop = LoopOf(b);
  b.handle = AdvSoundLoad(s, name.c_str(), 3, &loop, 0.0f);
  // When the new sound got the handle the other record still holds, that record no longer
  // describes a sound of its own and is cleared. record ^ 1 turns 0 into 1 and 1 into 0.
  if (st.bgm[0].handle != 0 && st.bgm[0].handle == st.bgm[1].handle) {
    std::memset(&st.bgm[record ^ 1], 0, sizeof(AdvBgmRecord));
  }
  uint32_t time = FadeTime(s, fade);
  gKiv.KivSoundPlayFade(b.handle, static_cast<int>(flags & 1), static_cast<int>((flags & 4) * time));
  ADV_TRACE(s, "bgm_play  %d, %s, %d, %d, %d, %d, %d", record, name.c_str(), flags, time, loopStart, loopPoint,
            loopEnd);
  AdvSetResult(s, record);
  return 1;
}

// Loads a track without starting it. The preloaded flag keeps the record out of the first sweep of
// bgm_play and stops a restore from starting it.
int AdvCmd_bgm_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t record = args[0];
  uint32_t file = static_cast<uint32_t>(args[1]);
  int32_t loopStart = args[2];
  int32_t loopPoint = args[3];
  int32_t loopEnd = args[4];
  if (BadRecord(s, record, false)) return 0;
  AdvBgmRecord& b = st.bgm[record];
  // The old sound is released before the record is cleared, since its handle is lost with the
  // memset.
  if (b.handle) gKiv.KivSoundRelease(b.handle);
  std::memset(&b, 0, sizeof b);
  b.file = file;
  b.loopEnd = loopEnd;
  b.flags = kAdvSoundPreloaded;
  b.volume = 100;
  b.loopStart = loopStart;
  b.loopPoint = loopPoint;
  // There is no flags argument here, so any loop value other than 0 turns looping on.
  b.loopUse = (loopStart || loopPoint || loopEnd) ? 1 : 0;
  Name name = DecodeName(s, file, 1);
  if (IsStringVariable(file)) std::memcpy(b.name, name.text, 32);
  KivSoundLoop loop = LoopOf(b);
  b.handle = AdvSoundLoad(s, name.c_str(), 3, &loop, 0.0f);
  ADV_TRACE(s, "bgm_load %d, %s, %d, %d, %d", record, name.c_str(), loopStart, loopPoint, loopEnd);
  AdvSetResult(s, record);
  return 1;
}

int AdvCmd_bgm_play2(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t record = args[0];
  uint32_t flags = static_cast<uint32_t>(args[1]);
  int32_t fade = args[2];
  if (BadRecord(s, record, false)) return 0;
  AdvBgmRecord& b = State(ctx).bgm[record];
  // Replaces all flags, the preloaded one included, so from here on the record counts as ordinary
  // music unless the script passes that bit itself.
  b.flags = flags;
  uint32_t time = FadeTime(s, fade);
  gKiv.KivSoundPlayFade(b.handle, static_cast<int>(flags & 1), static_cast<int>((flags & 4) * time));
  ADV_TRACE(s, "bgm_play2  %d, %d, %d", record, flags, time);
  AdvSetResult(s, record);
  return 1;
}

int AdvCmd_bgm_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t record = args[0];
  int32_t fade = args[1];
  if (BadRecord(s, record, true)) return 0;
  uint32_t time = FadeTime(s, fade);
  // -1 stops both records: record 1 here, record 0 in the common part below.
  if (record == -1) {
    AdvBgmRecord& b1 = st.bgm[1];
    gKiv.KivSoundSetReserved(3, b1.handle, 0);
    if (gKiv.KivSoundPlayIs(b1.handle)) StopWithFadeRule(b1.handle, time);
    b1.file = 0;
  }
  AdvBgmRecord& b = st.bgm[record == -1 ? 0 : record];
  if (b.handle) {
    gKiv.KivSoundSetReserved(3, b.handle, 0);
    StopWithFadeRule(b.handle, time);
  }
  // A file of 0 marks the record as stopped: AdvBgmBlockCapture writes it out empty and
  // get_bgm_filename returns 0. The handle is kept, as a fade may still be running on it.
  b.file = 0;
  ADV_TRACE(s, "bgm_stop  %d, %d", record, fade);
  return 1;
}

int AdvCmd_bgm_pause(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t record = args[0];
  int32_t pause = args[1];
  int32_t fade = args[2];
  if (BadRecord(s, record, true)) return 0;
  // With -1 only record 0 is paused. A playing record 1 is released outright, so resuming does not
  // bring it back.
  if (record == -1) {
    AdvBgmRecord& b1 = st.bgm[1];
    if (b1.handle && gKiv.KivSoundPlayIs(b1.handle)) {
      gKiv.KivSoundRelease(b1.handle);
      b1.handle = 0;
    }
  }
  AdvBgmRecord& b = st.bgm[record == -1 ? 0 : record];
  // The flag remembers the state, so pausing twice or resuming a track that is not paused sends
  // nothing to the platform.
  bool paused = (b.flags & kAdvBgmPaused) != 0;
  if (paused && pause == 0) {
    b.flags &= ~kAdvBgmPaused;
    gKiv.KivSoundPause(b.handle, 0, fade);
  } else if (!paused && pause != 0) {
    b.flags |= kAdvBgmPaused;
    gKiv.KivSoundPause(b.handle, 1, fade);
  }
  ADV_TRACE(s, "bgm_pause %d, %d, %d", record, pause, fade);
  return 1;
}

int AdvCmd_bgm_set_volume_users(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t record = args[0];
  int32_t target = args[1];
  int32_t duration = args[2];
  if (BadRecord(s, record, false)) return 0;
  AdvBgmRecord& b = State(ctx).bgm[record];
  uint32_t now = Now();
  // A fade still running is settled first, so the new one starts from the level now heard. Halfway
  // from 100 to 0 with a new target of 100, volume becomes 50 and the delta 50. All bits of
  // kFadeBits must be set for a fade to count.
  if ((b.flags & kFadeBits) == kFadeBits) b.volume = Wrap(int64_t(b.volume) + FadeProgress(b, now - b.fadeStart));
  b.flags |= kFadeBits;
  b.fadeDelta = Wrap(int64_t(target) - b.volume);
  // While skipping, the duration is 0 and the step below reaches the target at once.
  b.fadeDuration = AdvSkipIs(s) != 0 ? 0u : static_cast<uint32_t>(duration);
  b.fadeStart = now;
  AdvBgmFadeStep(&b, now);
  ADV_TRACE(s, "bgm_set_volume_users  %d, %d, %d", record, target, duration);
  return 1;
}

int AdvCmd_bgm_get_auto_volume(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = Script(ctx);
  AdvSetResult(s, State(ctx).duckingValue);
  ADV_TRACE(s, "[%d] bgm_get_auto_volume", State(ctx).duckingValue);
  return 1;
}

int AdvCmd_bgm_set_auto_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  AdvSoundState& st = State(ctx);
  int32_t on = args[0];
  int32_t value = args[1];
  st.duckingOn = on;
  st.duckingValue = value;
  // AdvBgmAutoVolumeApply does nothing once ducking is off, so the full level has to be put back
  // here or the music could stay lowered. Switching it on changes no volume until the next apply.
  if (on == 0) gKiv.KivSoundSetVolume(st.volume[kAdvVolMusic] * st.enable[kAdvVolMusic], 3);
  ADV_TRACE(s, "bgm_set_auto_volume %d, %d", on, value);
  return 1;
}

int AdvCmd_mute_bgm_auto_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t flag = args[0];
  State(ctx).duckingFactor = flag ? 0 : 1;
  ADV_TRACE(s, "mute_bgm_auto_volume %d", flag);
  return 1;
}

int AdvCmd_get_bgm_filename(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t record = args[0];
  if (BadRecord(s, record, false)) return 0;
  uint32_t file = State(ctx).bgm[record].file;
  AdvSetResult(s, static_cast<int32_t>(file));
  ADV_TRACE(s, "[%d]get_bgm_filename %d", static_cast<int32_t>(file), record);
  return 1;
}

int AdvCmd_get_bgm_status(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  // -1 asks for the channel now in use. If that is negative too, the script gets -1.
  if (ch == -1) ch = gKiv.KivSoundGetNowChannel();
  if (ch < 0) {
    AdvSetResult(s, -1);
    ADV_TRACE(s, "[-1] get_bgm_status");
    return 1;
  }
  int32_t status = gKiv.KivSoundGetStatus(ch);
  AdvSetResult(s, status);
  ADV_TRACE(s, "[%d] get_bgm_status", status);
  return 1;
}

int AdvCmd_get_bgm_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t ch = args[0];
  int32_t selector = args[1];
  if (ch == -1) ch = gKiv.KivSoundGetNowChannel();
  int32_t result = -1;
  // The channel number also indexes the two records, so anything from 2 up is refused.
  if (ch >= 2) {
    AdvLogError(s, "error get_bgm_pos ch over [%d]", ch);
    AdvSetResult(s, -1);
    return 1;
  }
  if (ch >= 0) {
    const AdvBgmRecord& b = State(ctx).bgm[ch];
    // Selectors from 0 up are passed to the platform, while -1, -2 and -3 read the handle, file
    // and flags from the record. Any other negative selector gives -1.
    if (selector >= 0) result = gKiv.KivSoundGetParam(ch, selector);
    else if (selector == -1) result = static_cast<int32_t>(b.handle);
    else if (selector == -2) result = static_cast<int32_t>(b.file);
    else if (selector == -3) result = static_cast<int32_t>(b.flags);
  }
  AdvSetResult(s, result);
  if (selector != 3) ADV_TRACE(s, "[%d] get_bgm_pos %d", result, selector);
  return 1;
}

int AdvCmd_get_bgm_ch(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = Script(ctx);
  int32_t ch = gKiv.KivSoundGetNowChannel();
  AdvSetResult(s, ch);
  ADV_TRACE(s, "[%d] get_bgm_ch", ch);
  return 1;
}

int AdvCmd_sound_read_reg(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t type = args[0];
  int32_t ch = args[1];
  int32_t number = args[2];
  if (ch < 0) {
    AdvLogError(s, "error sound_read_reg ch ? [%d]", ch);
    AdvSetResult(s, 0);
    return 1;
  }
  if (number < 0) {
    AdvLogError(s, "error sound_read_reg no ? [%d]", number);
    AdvSetResult(s, 0);
    return 1;
  }
  int32_t v = gKiv.KivSoundGetParamByType(type, ch, number);
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] sound_read_reg type=%d, ch=%d, no=%d", v, type, ch, number);
  return 1;
}

namespace {

// The handle of a script channel: 1 voice slot 0-8, 2 background voice 0-7, 3 music 0-1,
// 4 effect channel 0-15. -1 for an unknown type or a channel out of its range (logged).
int64_t ScriptChannelHandle(AdvContext* ctx, int32_t type, int32_t ch, const char* command) {
  static constexpr int32_t kCounts[5] = {0, 9, 8, 2, 16};
  // The type is checked before it indexes kCounts. Only the upper end of ch is checked here;
  // callers must have refused negative channels already.
  if (type < 1 || type > 4) return -1;
  if (ch >= kCounts[type]) {
    AdvLogError(Script(ctx), "error %s over ch, type=%d, ch=%d", command, type, ch);
    return -1;
  }
  const AdvSoundState& st = State(ctx);
  switch (type) {
    case 1: return st.voice[ch].handle;
    case 2: return st.bgv[ch].handle;
    case 3: return st.bgm[ch].handle;
    default: return st.se[ch].handle;
  }
}

}  // namespace

// Returns the complete handle. A negative channel gives 0, but an unknown type or a channel that
// is too high gives -1, which the trace shows as FFFFFFFF.
int AdvCmd_sound_ch_to_kiv_ch_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t type = args[0];
  int32_t ch = args[1];
  if (ch < 0) {
    AdvLogError(s, "error sound_ch_to_kiv_ch_ex ch ? &H[%X]", static_cast<uint32_t>(ch));
    AdvSetResult(s, 0);
    return 1;
  }
  int32_t result = static_cast<int32_t>(ScriptChannelHandle(ctx, type, ch, "sound_ch_to_kiv_ch_ex"));
  AdvSetResult(s, result);
  ADV_TRACE(s, "&H[%X] sound_ch_to_kiv_ch_ex type=%d, ch=%d", static_cast<uint32_t>(result), type, ch);
  return 1;
}

int AdvCmd_sound_ch_to_kiv_ch(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = Script(ctx);
  int32_t type = args[0];
  int32_t ch = args[1];
  if (ch < 0) {
    AdvLogError(s, "error sound_ch_to_kiv_ch ch ? [%d]", ch);
    AdvSetResult(s, -1);
    return 1;
  }
  // The 64-bit result keeps -1 apart from handles with the top bit set, which would turn negative
  // in 32 bits. An empty record's 0 ends as -1 as well.
  int64_t h = ScriptChannelHandle(ctx, type, ch, "sound_ch_to_kiv_ch");
  // The platform channel index: every bit below the group (effect kind 0 has 64 channels).
  int32_t result = (h > 0 && IsHandle(static_cast<uint32_t>(h))) ? static_cast<int32_t>(h & 0x0FFFFFFF) : -1;
  AdvSetResult(s, result);
  ADV_TRACE(s, "[%d] sound_ch_to_kiv_ch type=%d, ch=%d", static_cast<int32_t>(h), type, ch);
  return 1;
}

// ---- save block ----------------------------------------------------------------------------

namespace {

// The order must match ReadBgm field by field. AdvBgmBlockRestore measures the block as two times
// sizeof(AdvBgmRecord), so a new record field has to be added to both functions.
void WriteBgm(AdvSaveWriter& w, const AdvBgmRecord& b) {
  w.u32(b.handle);
  w.u32(b.file);
  w.u32(b.flags);
  w.s32(b.volume);
  for (int32_t v : b.reserved) w.s32(v);
  w.put(b.name, 32);
  w.s32(b.loopUse);
  w.s32(b.loopStart);
  w.s32(b.loopPoint);
  w.s32(b.loopEnd);
  w.s32(b.fadeDelta);
  w.u32(b.fadeDuration);
  w.u32(b.fadeStart);
}

void ReadBgm(AdvSaveReader& r, AdvBgmRecord* b) {
  b->handle = r.u32();
  b->file = r.u32();
  b->flags = r.u32();
  b->volume = r.s32();
  for (int32_t& v : b->reserved) v = r.s32();
  r.get(b->name, 32);
  b->loopUse = r.s32();
  b->loopStart = r.s32();
  b->loopPoint = r.s32();
  b->loopEnd = r.s32();
  b->fadeDelta = r.s32();
  b->fadeDuration = r.u32();
  b->fadeStart = r.u32();
}

}  // namespace

bool AdvBgmBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  for (const AdvBgmRecord& b : ctx->sound.bgm) {
    // A stopped record is written as zeros instead of being left out, so the block keeps its fixed
    // size.
    AdvBgmRecord out{};
    if (b.file != 0 && gKiv.KivSoundGetState(b.handle) != 2) {
      out = b;
      // The start tick of a fade means nothing after a load, so the fade is saved as finished:
      // volume 100 with a delta of -50 is stored as 50. Only the copy changes; the running fade
      // goes on.
      if ((out.flags & kFadeBits) == kFadeBits) {
        out.flags &= ~kFadeBits;
        out.volume = Wrap(int64_t(out.volume) + out.fadeDelta);
      }
    }
    WriteBgm(w, out);
  }
  return w.ok();
}

bool AdvBgmBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  // The size is tested before anything is read, so a block that is too short leaves the current
  // music untouched.
  if (!r.fits(2 * sizeof(AdvBgmRecord))) {
    r.fail();
    if (ctx) AdvLogError(Script(ctx), "load error");
    return false;
  }
  // Without a context the block is still stepped over, so the reader stands at the data that
  // follows.
  if (!ctx) return r.skip(2 * sizeof(AdvBgmRecord));
  AdvScript* s = Script(ctx);
  AdvBgmRecord rec[2];
  for (AdvBgmRecord& b : rec) ReadBgm(r, &b);
  AdvSoundState& st = State(ctx);
  gKiv.KivSoundSetVolume(st.volume[kAdvVolMusic] * st.enable[kAdvVolMusic], 3);
  for (int i = 0; i < 2; ++i) {
    AdvBgmRecord& b = st.bgm[i];
    b = rec[i];
    // The saved handle belonged to an earlier load. It is zeroed before the file test, so an empty
    // record does not keep it.
    b.handle = 0;
    if (b.file == 0) continue;
    Name name = IsStringVariable(b.file) ? Name(b.name) : DecodeName(s, b.file, 1);
    KivSoundLoop loop = LoopOf(b);
    b.handle = AdvSoundLoad(s, name.c_str(), 3, &loop, 0.0f);
    // The record keeps its file and settings with a handle of 0, which keeps it out of the start
    // loop below; the other record is still restored.
    if (b.handle == 0) {
      AdvLogError(s, "bgm load error [%s]", name.c_str());
      continue;
    }
    if (b.flags & kAdvBgmPaused) gKiv.KivSoundPause(b.handle, 0, 0);
    gKiv.KivSoundSetVolumeChannel(b.handle, Wrap(int64_t(b.volume) * 100));
  }
  // During a history load the tracks are loaded but stay silent. Otherwise each one that loaded
  // starts with a 3000 ms fade, except preloaded ones, which go on waiting for bgm_play2.
  if (!AdvHistoryLoadActive(ctx)) {
    for (AdvBgmRecord& b : st.bgm) {
      if (b.handle && !(b.flags & kAdvSoundPreloaded)) gKiv.KivSoundPlayFade(b.handle, 1, 3000);
    }
  }
  return true;
}
