// Loading sounds into channels: files read and decoded outside the sound lock, a raw stream
// with its loop positions, and copies of loaded channels.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kiv_errorlog.h"
#include "kiv_sound.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/sound_channels.h"
#include "platform/bytes.h"
#include "platform/log.h"
#include "platform/sjis.h"

using namespace kivsound;

namespace {

// File names are Shift-JIS and are converted to UTF-8 for the log; a null name is printed as
// "(null)".
void LogLoadError(const char* name, const std::string& why) {
  PLAT_ERROR("sound: cannot load %s: %s", plat::sjis::ToUtf8Lossy(name ? name : "(null)").c_str(), why.c_str());
}

// Picks the first free channel of a group and holds it for a load.
Channel* TakeFree(int group) {
  // The caller must hold the sound lock. A record is free when it is neither loaded, reserved nor
  // held by another load.
  for (int i = 0; i < kGroups[group].count; ++i) {
    Channel* c = &gSound.ch[kGroups[group].first + i];
    if (!c->loaded && !c->reserved && !c->loading) {
      // A free static channel may still own a buffer from earlier use, which is released here
      // because the next load brings its own. Streamed channels keep theirs.
      if (!IsStreamed(c) && c->buffer) {
        audio::ReleaseBuffer(c->buffer);
        c->buffer = nullptr;
      }
      // Keeps the record taken after the caller drops the lock to read the file; the caller must
      // clear it on success and on failure.
      c->loading = 1;
      return c;
    }
  }
  // The platform log reaches the error log (debug mode), the debug output and stderr.
  PLAT_WARN("[%d] channel all use", kGroups[group].count);
  return nullptr;
}

// Ignores case. The length test keeps the pointer from going before the start of a short name.
bool EndsWithOgg(const char* name) {
  size_t n = std::strlen(name);
  return n >= 4 && strncasecmp(name + n - 4, ".ogg", 4) == 0;
}

// Turns the requested positions into byte offsets that lie within the data and on block
// boundaries. With total 1000, block 4, start 10, loop point 2000 and end 0, the end becomes 1000
// and the start 8; the loop point is cut to 1000, which is not before the end, and so becomes 0.
void ClampLoop(Channel* c, const KivSoundLoop* loop, uint32_t total, uint16_t block) {
  int64_t t = total;
  int64_t start = 0, lp = 0, end = t;
  if (loop && loop->use) {
    start = loop->start;
    lp = loop->loopPoint;
    end = loop->end == 0 ? t : loop->end;
  }
  // The end comes first because the other two are limited by it.
  end = std::clamp<int64_t>(end, 0, t);
  start = std::clamp<int64_t>(start, 0, end);
  lp = std::clamp<int64_t>(lp, 0, end);
  end -= end % block;
  start -= start % block;
  lp -= lp % block;
  if (lp >= end) lp = 0;
  if (start >= end) start = 0;
  c->start = static_cast<int32_t>(start);
  c->loopPoint = static_cast<int32_t>(lp);
  c->end = static_cast<int32_t>(end);
  c->readPos = c->start;
}

// What a load prepares outside the lock.
struct Prepared {
  // After a successful Prepare exactly one of `buffer` and `source` is set, and the caller takes
  // ownership of it. LoadCommon tells a streamed load from a static one by which it is.
  audio::Buffer* buffer = nullptr;  // static channels
  Source* source = nullptr;         // streamed channels
  bool ogg = false;
};

// Reads and decodes a file for a channel of `group`. False with the reason logged.
bool Prepare(const char* name, int group, float gain, bool applyGain, Prepared* out) {
  std::vector<uint8_t> bytes;
  // A missing file is not logged: the game program asks for a sound under each of its extensions
  // in turn (Ogg first) and logs its own error when none of them loads, so a sound that plays
  // from its WAV file leaves no Ogg failure behind. A file that is there but cannot be read is
  // logged by the reader, and an Ogg file so also as a failed Ogg load.
  if (!KivFileReadAll(name, &bytes, kMaxSoundFile, true)) {
    KivFileRegion region{};
    // The file is opened only to learn whether it exists; nothing is read through this handle.
    KivFileHandle h = EndsWithOgg(name) ? KivFileCreate(name, &region) : KIV_INVALID_HANDLE;
    if (h != KIV_INVALID_HANDLE) {
      KivFileClose(h);
      KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
    }
    return false;
  }
  std::string err;
  bool streamed = kGroups[group].streamed;
  // The extension alone picks the decoder, so WAV data under an .ogg name fails to open.
  out->ogg = EndsWithOgg(name);
  if (out->ogg) {
    if (streamed) {
      auto s = std::make_unique<Source>();
      s->ogg = std::make_unique<KivOggStream>();
      // Channel positions are signed 32-bit byte counts, so a longer stream can't be addressed. In
      // that case `err` is still empty, and the log line below supplies its own reason.
      if (!s->ogg->Open(std::move(bytes), &err) || s->ogg->TotalBytes() > 0x7FFFFFF0u) {
        KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
        KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
        LogLoadError(name, err.empty() ? "stream too long" : err);
        return false;
      }
      s->format = s->ogg->Format();
      s->dataSize = static_cast<uint32_t>(s->ogg->TotalBytes());
      out->source = s.release();
      return true;
    }
    std::vector<uint8_t> pcm;
    audio::WaveFormat fmt;
    // A sound that decodes to more than the buffer limit is cut there and still loads.
    if (!KivOggDecodeAll(std::move(bytes), audio::kMaxBufferBytes, &pcm, &fmt, &err)) {
      KivErrorLogPrintfBasic("Ogg File Open Error %s", name);
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
      LogLoadError(name, err);
      return false;
    }
    audio::Buffer* b = audio::CreateBuffer(fmt, static_cast<uint32_t>(pcm.size()));
    if (!b) {
      KivErrorLogPrintfBasic("Create 2nd buffer Fail");
      KivErrorLogPrintfBasic("KivSoundOggCreate Fail");
      LogLoadError(name, "no sound buffer");
      return false;
    }
    std::memcpy(audio::BufferData(b, nullptr), pcm.data(), pcm.size());
    out->buffer = b;
  } else {
    KivWavInfo info;
    if (!KivWavParse(bytes.data(), bytes.size(), &info, &err)) {
      LogLoadError(name, err);
      return false;
    }
    if (streamed) {
      auto s = std::make_unique<Source>();
      s->format = info.format;
      s->dataOffset = info.dataOffset;
      s->dataSize = info.dataSize;
      // The whole file is kept, header included, because `dataOffset` counts from its first byte.
      s->bytes = std::move(bytes);
      out->source = s.release();
      return true;
    }
    audio::Buffer* b = audio::CreateBuffer(info.format, info.dataSize);
    if (!b) {
      LogLoadError(name, "no sound buffer");
      return false;
    }
    std::memcpy(audio::BufferData(b, nullptr), bytes.data() + info.dataOffset, info.dataSize);
    out->buffer = b;
  }
  // Static buffers: the head is zeroed as every fill does, and the gain of a
  // type-4 load is applied to 16-bit data.
  uint32_t size = 0;
  // Only static loads get here; both streamed branches have returned.
  uint8_t* d = audio::BufferData(out->buffer, &size);
  // Silence is 0x80 in unsigned 8-bit data and 0 in 16-bit data. The 128 bytes are 32 frames of
  // 16-bit stereo, and a shorter sound is zeroed whole.
  std::memset(d, audio::BufferFormat(out->buffer).bits == 8 ? 0x80 : 0, std::min<uint32_t>(kHeadSilenceBytes, size));
  if (applyGain && gain > 0.0f && gain != 1.0f && audio::BufferFormat(out->buffer).bits == 16) {
    for (uint32_t i = 0; i + 1 < size; i += 2) {
      int16_t v = static_cast<int16_t>(d[i] | (d[i + 1] << 8));
      float m = static_cast<float>(v) * gain;
      // Saturates instead of wrapping: a sample of 20000 with gain 2 gives 40000 and is stored as
      // 32767, where plain truncation to 16 bits would give -25536.
      int32_t r = m >= 32767.0f ? 32767 : m <= -32768.0f ? -32768 : static_cast<int32_t>(m);
      d[i] = static_cast<uint8_t>(r & 0xFF);
      d[i + 1] = static_cast<uint8_t>((r >> 8) & 0xFF);
    }
  }
  return true;
}

// Works in three steps: takes a channel under the lock, reads and decodes without it so that other
// sound calls are not held up by the file, then locks again to fill in the record. The `loading`
// mark protects the channel in between.
uint32_t LoadCommon(const char* name, int type, const KivSoundLoop* loop, bool applyGain, float gain) {
  if (!name || !*name) {
    LogLoadError(name, "no file name");
    return 0;
  }
  if (type < 0) {
    PLAT_ERROR("sound: invalid channel type %d for %s", type, plat::sjis::ToUtf8Lossy(name).c_str());
    return 0;
  }
  int group = GroupForLoad(type);
  Channel* c;
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    if (!gSound.started) {
      PLAT_ERROR("sound: %s loaded before the sound output started", plat::sjis::ToUtf8Lossy(name).c_str());
      return 0;
    }
    c = TakeFree(group);
    if (!c) return 0;
    c->type = type;
    c->mode = kModeLoaded;
    c->volume = kVolumeFull;
    c->gain = gain;
  }
  Prepared p;
  bool ok = Prepare(name, group, gain, applyGain, &p);
  std::lock_guard<std::mutex> lk(gSound.lock);
  // Cleared before the result is looked at, so a failed load leaves the channel free again.
  c->loading = 0;
  if (!ok) return 0;
  std::snprintf(c->name, sizeof c->name, "%s", name);
  c->ogg = p.ogg ? 1 : 0;
  c->ended = c->playing = c->paused = 0;
  c->fadeState = kFadeNone;
  c->loop = 0;
  if (p.source) {
    // On failure the channel has not taken over the new source, so it is deleted here; `loaded` is
    // still 0.
    if (!EnsureStreamBuffer(c, p.source->format)) {
      KivErrorLogPrintfBasic("Create 2nd buffer Fail");
      LogLoadError(name, "no stream buffer");
      delete p.source;
      return 0;
    }
    // The record may still own the source of an earlier load.
    delete c->source;
    c->source = p.source;
    c->dataOffset = p.source->dataOffset;
    ClampLoop(c, loop, p.source->dataSize, p.source->format.blockAlign);
    // Needs the start that ClampLoop has just settled.
    c->source->Seek(static_cast<uint32_t>(c->start));
  } else {
    c->buffer = p.buffer;
    c->bufferSize = static_cast<int32_t>(audio::BufferSize(p.buffer));
    // A static channel ignores `loop` and spans its whole buffer.
    c->start = c->loopPoint = 0;
    c->end = c->bufferSize;
  }
  c->loaded = 1;
  // Reads the type, volume and buffer, so all three must be set by now.
  ApplyVolume(c);
  // The handle holds the index within the group: record 4 is the third voice channel, 4 - 2 = 2,
  // and with prefix 3 its handle is 0x30000002.
  return MakeHandle(GroupOfChannel(c), static_cast<int>(c - gSound.ch) - kGroups[GroupOfChannel(c)].first);
}

}  // namespace

uint32_t KivSoundLoad(const char* name, int type, const KivSoundLoop* loop) {
  return LoadCommon(name, type, loop, false, 1.0f);
}

// Types other than 4 give 0 without a log line. Type 4 maps to a static group, so its samples are
// in memory for the gain to be applied.
uint32_t KivSoundLoadEx(const char* name, int type, const KivSoundLoop* loop, float gain) {
  if (type != 4) return 0;
  return LoadCommon(name, type, loop, true, gain);
}

// Sets a music channel aside without reading anything; the name is ignored. The mark makes
// TakeFree pass over the channel, and since `loaded` stays 0, Loaded gives null for the handle.
uint32_t KivSoundLoadSetReserved(const char*, int type) {
  if (type != 3) return 0;
  std::lock_guard<std::mutex> lk(gSound.lock);
  if (!gSound.started) return 0;
  for (int i = 0; i < kGroups[kGroupMusic].count; ++i) {
    Channel* c = &gSound.ch[kGroups[kGroupMusic].first + i];
    if (!c->loaded && !c->reserved && !c->loading) {
      c->reserved = 1;
      return MakeHandle(kGroupMusic, i);
    }
  }
  return 0;
}

// Loads a raw stream whose header gives the loop as unit numbers, which are turned into file
// offsets. The file is read outside the lock, with the channel held as in LoadCommon.
uint32_t KivSoundLoadVerEpeg(const char* name) {
  if (!name) return 0;
  Channel* c;
  {
    std::lock_guard<std::mutex> lk(gSound.lock);
    if (!gSound.started) return 0;
    c = TakeFree(kGroupEpeg);
    if (!c) return 0;
    c->type = 0;
    c->mode = kModeLoaded;
    c->volume = kVolumeFull;
  }
  std::vector<uint8_t> bytes;
  bool ok = KivFileReadAll(name, &bytes, kMaxSoundFile);
  plat::ByteReader r(bytes);
  // If the read fails these stay 0, so the arithmetic below is harmless and the log reports a bad
  // header.
  uint32_t n = 0, loopIdx = 0, endIdx = 0, total = 0;
  if (ok) {
    r.seek(4);
    n = r.u32();
    r.seek(24);
    loopIdx = r.u32();
    endIdx = r.u32();
    // Sizes are checked in 64 bits: n comes from the file.
    uint64_t at = 36 + 8ull * n + 18;
    ok = r.ok() && n > 0 && r.seek(at);
    total = r.u32();
    ok = ok && r.ok();
  }
  // The data follows the 4-byte total. With n = 10 the total is at 134 and the data at 138; a
  // total of 40000 makes a unit 4000 bytes, so loop index 2 lies at 8138 and end index 8 at 32138.
  uint64_t offset = 8ull * n + 58;
  uint64_t unit = n ? total / n : 0;
  uint64_t lp = offset + loopIdx * unit, end = offset + endIdx * unit;
  // An end exactly at the file's end is accepted; an empty or reversed loop is not.
  if (ok && (offset >= bytes.size() || end > bytes.size() || lp >= end)) ok = false;
  std::lock_guard<std::mutex> lk(gSound.lock);
  c->loading = 0;
  if (!ok) {
    LogLoadError(name, n == 0 ? "bad stream header" : "positions outside the file");
    return 0;
  }
  auto* s = new Source;
  s->format = audio::MakePcmFormat(2, audio::kDeviceRate, 16);
  // Zero makes the source count from the start of the file, to match the channel's positions.
  s->dataOffset = 0;
  s->dataSize = static_cast<uint32_t>(bytes.size());
  s->bytes = std::move(bytes);
  EnsureStreamBuffer(c, s->format);
  delete c->source;
  c->source = s;
  std::snprintf(c->name, sizeof c->name, "%s", name);
  // Positions are file offsets; whole frames are counted from the data start.
  c->start = c->readPos = static_cast<int32_t>(offset);
  // Rounding is relative to the data start, which need not be a multiple of 4 itself: with data at
  // 138, a loop point of 4139 is 4001 bytes in and moves back to 4138.
  c->loopPoint = static_cast<int32_t>(lp - (lp - offset) % 4);
  c->end = static_cast<int32_t>(end - (end - offset) % 4);
  s->Seek(static_cast<uint32_t>(c->start));
  c->loop = 1;
  c->loaded = 1;
  ApplyVolume(c);
  // This group starts at record 0, so the record number is already the index.
  return MakeHandle(kGroupEpeg, static_cast<int>(c - gSound.ch));
}

// Works between static groups only, and holds the lock throughout since no file is read.
uint32_t KivSoundCopy(uint32_t handle, int type) {
  if (type < 0) {
    PLAT_ERROR("sound: invalid channel type %d", type);
    return 0;
  }
  std::lock_guard<std::mutex> lk(gSound.lock);
  Channel* src = Loaded(handle);
  int group = GroupForLoad(type);
  if (!src || IsStreamed(src) || kGroups[group].streamed) {
    PLAT_WARN("error : SoundCopy");
    return 0;
  }
  Channel* c = TakeFree(group);
  if (!c) return 0;
  audio::Buffer* dup = audio::DuplicateBuffer(src->buffer);
  if (!dup) {
    // Gives the channel back, because TakeFree had already marked it.
    c->loading = 0;
    PLAT_WARN("error : SoundCopy");
    return 0;
  }
  *c = *src;
  // The record copy has just overwritten every field with the source channel's, so the fields that
  // must differ are set after it. Without the new buffer pointer both records would own the same
  // buffer.
  c->source = nullptr;
  c->buffer = dup;
  c->loading = 0;
  c->playing = c->paused = 0;
  c->fadeState = kFadeNone;
  c->mode = kModeLoaded;
  // The copied volume has to be set on the new buffer as well.
  ApplyVolume(c);
  return MakeHandle(group, static_cast<int>(c - gSound.ch) - kGroups[group].first);
}
