// Streamed channels: reading a source through its loop into the halves of a stream buffer.
#include <algorithm>
#include <cstring>

#include "kiv/runtime/sound_channels.h"

namespace kivsound {

namespace {

// Reads `len` bytes of a streamed channel's source into dst, following the
// loop; what cannot be read is left as silence. Returns the bytes read.
uint32_t StreamRead(Channel* c, uint8_t* dst, uint32_t len) {
  Source* s = c->source;
  uint32_t got = 0;
  int emptyReads = 0;
  std::memset(dst, SilenceByte(c), len);
  if (!s) return 0;
  bool looping = c->loop || c->type == 0;
  while (got < len) {
    if (c->readPos >= c->end) {
      if (looping && c->loopPoint < c->end && emptyReads < 2) {
        s->Seek(static_cast<uint32_t>(c->loopPoint));
        c->readPos = c->loopPoint;
      } else {
        c->ended = 1;
        break;
      }
    }
    uint32_t want = std::min(len - got, static_cast<uint32_t>(c->end - c->readPos));
    uint32_t n = s->Read(dst + got, want);
    if (n == 0) {  // the data ends before `end`: the end is here
      c->readPos = c->end;
      ++emptyReads;
      continue;
    }
    emptyReads = 0;
    got += n;
    c->readPos += static_cast<int32_t>(n);
  }
  return got;
}

}  // namespace

uint8_t SilenceByte(const Channel* c) { return c->buffer && audio::BufferFormat(c->buffer).bits == 8 ? 0x80 : 0; }

// Fills the first half (streamed) before playing; static buffers are filled
// at load. The head of the region is zeroed.
void Fill(Channel* c) {
  if (!c->loaded || !c->buffer) return;
  if (c->ended) {
    c->mode = kModeRelease;
    return;
  }
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(c->buffer, &size);
  uint32_t half = size / 2;
  StreamRead(c, d, half);
  std::memset(d, SilenceByte(c), std::min<uint32_t>(kHeadSilenceBytes, half));
}

// Refills half `which` (0 first, 1 second) of a streamed buffer.
void Refill(Channel* c, int which) {
  if (!c->loaded || !c->buffer) return;
  uint32_t size = 0;
  uint8_t* d = audio::BufferData(c->buffer, &size);
  uint32_t half = size / 2;
  uint8_t* region = d + (which ? half : 0);
  if (c->ended) {
    if (!(IsMusic(c) && c->streamPos < c->end)) {
      c->mode = kModeRelease;
      return;
    }
    std::memset(region, SilenceByte(c), half);
    return;
  }
  StreamRead(c, region, half);
}

// Stops, closes and (static channels) frees a channel.
void Clear(Channel* c) {
  if (c->buffer) {
    audio::SetVolume(c->buffer, audio::kVolumeMin);
    audio::Stop(c->buffer);
    audio::TakeNotifications(c->buffer);
  }
  delete c->source;
  c->source = nullptr;
  if (!IsStreamed(c)) {
    audio::ReleaseBuffer(c->buffer);
    *c = Channel{};
  } else {
    c->playing = 0;
    c->mode = 0;
    c->loaded = 0;
    c->reserved = 0;
    c->paused = 0;
    c->fadeState = kFadeNone;
  }
}

// Sets up a stream buffer of `format` (2 seconds, two halves with notifications).
bool EnsureStreamBuffer(Channel* c, const audio::WaveFormat& format) {
  if (c->buffer) {
    const audio::WaveFormat& f = audio::BufferFormat(c->buffer);
    if (f.channels == format.channels && f.rate == format.rate && f.bits == format.bits) return true;
  }
  uint32_t half = format.rate * format.blockAlign;
  audio::Buffer* b = audio::CreateBuffer(format, half * 2);
  if (!b) return false;
  uint32_t offsets[2] = {0, half};
  audio::SetNotifications(b, offsets, 2);
  audio::ReleaseBuffer(c->buffer);
  c->buffer = b;
  c->bufferSize = static_cast<int32_t>(half * 2);
  return true;
}

}  // namespace kivsound
