// Sound buffers and the mixer.
#include "platform/audio/audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace plat::audio {

namespace {

// Sample bytes shared through a shared_ptr by a buffer and its duplicates, so they are freed when
// the last holder goes. The vector keeps the size CreateBuffer gave it, because MixOne and the
// callers of BufferData use raw pointers into it.
struct SharedData {
  std::vector<uint8_t> bytes;
};

// One whole frame: the upper 32 bits of a position are the frame index, the lower 32 the fraction,
// so frame 1.5 is 0x180000000.
constexpr uint64_t kOne = 1ull << 32;  // 32.32 fixed point frame position

}  // namespace

struct Buffer {
  std::shared_ptr<SharedData> data;
  WaveFormat fmt;
  // At least 1, as CreateBuffer refuses empty data; MixOne relies on that for n - 1 and for the
  // modulo at a loop's end.
  uint32_t frames = 0;
  // Mixer state, guarded by g_mixLock.
  uint64_t pos = 0;  // frames, 32.32
  // Outside g_mixLock this is true exactly when the buffer is in g_playing, which is how Play
  // avoids adding it twice.
  bool playing = false;
  bool looping = false;
  int volume = 0;
  int pan = 0;
  uint32_t freq = 0;  // 0 = format rate
  float gainL = 1.0f, gainR = 1.0f;
  int notifyCount = 0;
  uint32_t notifyFrames[kMaxNotifications] = {};
  // Atomic so that TakeNotifications can collect the bits without waiting for the mixer's lock.
  std::atomic<uint32_t> pending{0};
};

// A ring with no stored tail: the next write goes to (head + count) % capacity. All fields are
// guarded by g_mixLock once the voice is registered, and count never exceeds capacity.
struct StreamVoice {
  std::vector<int16_t> ring;  // capacity x 2 samples
  uint32_t capacity = 0;
  uint32_t head = 0;          // next frame to play
  uint32_t count = 0;         // queued frames
  uint64_t consumed = 0;
  bool started = false;
  float gain = 1.0f;
};

namespace {

// Not recursive: the helpers below expect the caller to hold it and must not lock it again.
std::mutex g_mixLock;
// Non-owning pointers, so a buffer has to leave this list before it is deleted.
std::vector<Buffer*> g_playing;  // under g_mixLock
std::vector<StreamVoice*> g_voices;  // under g_mixLock
std::atomic<bool> g_muted{false};
std::atomic<void (*)(void*)> g_wake{nullptr};
std::atomic<void*> g_wakeCtx{nullptr};

// Amplitude is 10^(dB/20) and the input is in hundredths, hence 2000: -2000 gives 0.1. The bottom
// of the range gives exactly 0 rather than a tiny gain, which lets MixOne skip the sample work.
float DbToGain(int hundredthsDb) {
  if (hundredthsDb <= kVolumeMin) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// Recomputes the two side gains from volume and pan (under g_mixLock).
void UpdateGains(Buffer* b) {
  float g = DbToGain(b->volume);
  // Pan only attenuates the opposite side. With pan 1000 the left gets DbToGain(-1000), about
  // 0.316, while the right gets DbToGain(0) = 1.
  b->gainL = g * DbToGain(std::min(0, -b->pan));
  b->gainR = g * DbToGain(std::min(0, b->pan));
}

// Does nothing for a buffer that is not listed, so ReleaseBuffer can call it for stopped buffers
// too. The caller holds g_mixLock.
void RemovePlaying(Buffer* b) {
  auto it = std::find(g_playing.begin(), g_playing.end(), b);
  if (it != g_playing.end()) g_playing.erase(it);
}

// Marks the notifications whose frame lies in [from, toExcl).
bool FireRange(Buffer* b, uint64_t from, uint64_t toExcl) {
  // MixOne rounds both ends up to whole frames, so a move from 2.5 to 4.0 gives [3, 4) and marks
  // frame 3 only; frame 4 belongs to the next move. The half-open range keeps a boundary frame
  // from firing twice.
  bool fired = false;
  for (int k = 0; k < b->notifyCount; ++k) {
    uint64_t f = b->notifyFrames[k];
    if (f >= from && f < toExcl) {
      b->pending.fetch_or(1u << k);
      fired = true;
    }
  }
  return fired;
}

// Sample fetch of frame i as floats (left, right) in int16 units.
template <int Channels, int Bits>
inline void Fetch(const uint8_t* d, uint32_t i, float& l, float& r) {
  if constexpr (Bits == 16) {
    int16_t v[Channels];
    std::memcpy(v, d + static_cast<size_t>(i) * Channels * 2, sizeof v);
    l = v[0];
    // Index Channels - 1 is the right sample in stereo and the single sample again in mono.
    r = v[Channels - 1];
  } else {
    const uint8_t* p = d + static_cast<size_t>(i) * Channels;
    // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    l = static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
    r = static_cast<float>((static_cast<int>(p[Channels - 1]) - 128) * 256);
  }
}

// Adds `run` frames from frame i0 at the device rate (no interpolation).
// The hot loop of the mixer: vectorised (it does not change results, every
// lane computes the same products and sums as the scalar loop).
#if defined(__GNUC__) && !defined(__clang__)
#define KIV_MIX_VECTORIZE __attribute__((optimize("tree-vectorize")))
#else
#define KIV_MIX_VECTORIZE
#endif
template <int Channels, int Bits>
KIV_MIX_VECTORIZE void MixUnit(const uint8_t* d, uint32_t i0, uint32_t run, float* __restrict a, float gl, float gr) {
  // The caller keeps i0 + run within the data. A fractional position is rounded down to its frame:
  // from 7.5 in a 10-frame buffer MixOne asks for 3 frames, which reads 7, 8 and 9.
  if constexpr (Bits == 16 && Channels == 2) {
    const int16_t* __restrict s = reinterpret_cast<const int16_t*>(d) + 2 * static_cast<size_t>(i0);
    const size_t n = static_cast<size_t>(run) * 2;
    for (size_t k = 0; k < n; k += 2) {
      a[k] += static_cast<float>(s[k]) * gl;
      a[k + 1] += static_cast<float>(s[k + 1]) * gr;
    }
  } else if constexpr (Bits == 16) {
    const int16_t* __restrict s = reinterpret_cast<const int16_t*>(d) + i0;
    for (size_t k = 0; k < run; ++k) {
      float v = static_cast<float>(s[k]);
      a[2 * k] += v * gl;
      a[2 * k + 1] += v * gr;
    }
  } else {
    for (uint32_t k = 0; k < run; ++k) {
      float l, r;
      Fetch<Channels, Bits>(d, i0 + k, l, r);
      a[2 * k] += l * gl;
      a[2 * k + 1] += r * gr;
    }
  }
}

// Adds `run` frames of int32 samples (Channels per frame) scaled by the gains.
template <int Channels>
KIV_MIX_VECTORIZE void AddScaled(const int32_t* __restrict t, uint32_t run, float* __restrict a, float gl, float gr) {
  for (size_t k = 0; k < run; ++k) {
    float l = static_cast<float>(t[Channels * k]);
    float r = static_cast<float>(t[Channels * k + Channels - 1]);
    a[2 * k] += l * gl;
    a[2 * k + 1] += r * gr;
  }
}

// Mixes up to `frames` output frames of one buffer into acc (interleaved
// float stereo); advances its cursor, fires notifications and stops it at its
// end. Returns true when a notification fired.
template <int Channels, int Bits>
bool MixOne(Buffer* b, float* acc, uint32_t frames, bool audible) {
  const uint8_t* d = b->data->bytes.data();
  const uint32_t n = b->frames;
  uint32_t rate = b->freq ? b->freq : b->fmt.rate;
  // Source frames advanced per output frame: 22050 Hz gives 0.5, so each source frame spans two
  // output frames.
  uint64_t step = (static_cast<uint64_t>(rate) << 32) / kDeviceRate;
  // Keeps the divisions by step below defined.
  if (step == 0) step = 1;
  const float gl = b->gainL, gr = b->gainR;
  // A silent buffer skips the sample work but still moves its cursor and fires its notifications.
  audible = audible && (gl != 0.0f || gr != 0.0f);
  uint64_t pos = b->pos;
  const uint64_t end = static_cast<uint64_t>(n) << 32;
  bool fired = false;
  uint32_t out = 0;
  // Each pass runs to the end of the data or of the block, so a short looping buffer takes one
  // pass per lap.
  while (out < frames) {
    // Frames until the end of the data from this position.
    uint64_t left = end - pos;
    // Rounded up to count every output frame that starts before the end: 5 frames left at step 2
    // give 3 (positions 0, 2, 4), leaving pos at 6.
    uint64_t canOut = (left + step - 1) / step;
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(canOut, frames - out));
    uint64_t startPos = pos;
    if (audible) {
      float* a = acc + 2 * out;
      if (step == kOne) {
        MixUnit<Channels, Bits>(d, static_cast<uint32_t>(pos >> 32), run, a, gl, gr);
        pos += static_cast<uint64_t>(run) << 32;
      } else {
        // Frames whose next sample lies inside the data need no wrap test.
        const uint64_t safeEnd = static_cast<uint64_t>(n - 1) << 32;
        // With n = 5, pos 0 and step 0.5, positions 0 to 3.5 are safe (8 output frames); 4.0 and
        // 4.5 have no next frame and go to the last loop.
        uint32_t safe = pos < safeEnd ? static_cast<uint32_t>(std::min<uint64_t>(run, (safeEnd - pos + step - 1) / step)) : 0;
        uint32_t k = 0;
        if constexpr (Bits == 16) {
          // Interpolated in integers (15-bit fraction, so the product fits in
          // 32 bits) into a scratch run, then scaled and added in a loop the
          // compiler vectorises.
          const int16_t* __restrict s = reinterpret_cast<const int16_t*>(d);
          int32_t tmp[2 * 1024];
          // Bounded by the scratch array. Anything beyond it falls to the float loop below, which
          // continues from k.
          const uint32_t m = std::min<uint32_t>(safe, 1024);
          for (uint32_t q = 0; q < m; ++q) {
            size_t i = static_cast<size_t>(pos >> 32) * Channels;
            // The largest sample difference, 65535, times the largest fraction, 32767, is
            // 2147385345, which still fits in int32. Halfway between 100 and 200, f is 16384 and
            // the result is 150.
            int32_t f = static_cast<int32_t>(static_cast<uint32_t>(pos) >> 17);
            int32_t l0 = s[i], l1 = s[i + Channels];
            tmp[Channels * q] = l0 + (((l1 - l0) * f) >> 15);
            if constexpr (Channels == 2) {
              int32_t r0 = s[i + 1], r1 = s[i + 3];
              tmp[2 * q + 1] = r0 + (((r1 - r0) * f) >> 15);
            }
            pos += step;
          }
          AddScaled<Channels>(tmp, m, a, gl, gr);
          k = m;
        }
        for (; k < safe; ++k) {
          uint32_t i = static_cast<uint32_t>(pos >> 32);
          float f = static_cast<float>(static_cast<uint32_t>(pos)) * (1.0f / 4294967296.0f);
          float l0, r0, l1, r1;
          Fetch<Channels, Bits>(d, i, l0, r0);
          Fetch<Channels, Bits>(d, i + 1, l1, r1);
          a[2 * k] += (l0 + (l1 - l0) * f) * gl;
          a[2 * k + 1] += (r0 + (r1 - r0) * f) * gr;
          pos += step;
        }
        for (; k < run; ++k) {
          uint32_t i = static_cast<uint32_t>(pos >> 32);
          float f = static_cast<float>(static_cast<uint32_t>(pos)) * (1.0f / 4294967296.0f);
          uint32_t j = i + 1;
          // The frame after the last one is frame 0 in a loop, which joins the ends smoothly;
          // otherwise the last frame is held.
          if (j >= n) j = b->looping ? 0 : i;
          float l0, r0, l1, r1;
          Fetch<Channels, Bits>(d, i, l0, r0);
          Fetch<Channels, Bits>(d, j, l1, r1);
          a[2 * k] += (l0 + (l1 - l0) * f) * gl;
          a[2 * k + 1] += (r0 + (r1 - r0) * f) * gr;
          pos += step;
        }
      }
    } else {
      // The same advance as in the audible branches, so muting does not shift the timing.
      pos += step * run;
    }
    out += run;
    // Notifications whose offset lies in [startPos, pos).
    fired |= FireRange(b, static_cast<uint64_t>((startPos + kOne - 1) >> 32), (pos + kOne - 1) >> 32);
    if (pos >= end) {
      if (b->looping) {
        // Keeps the overshoot so that loops do not drift: 6 in a 5-frame buffer becomes 1. A
        // modulo is needed because one step can exceed a very short buffer.
        pos %= end;
        // Covers the frames passed since the wrap. If pos is exactly 0 the range is empty and the
        // next pass fires frame 0 instead.
        fired |= FireRange(b, 0, (pos + kOne - 1) >> 32);
      } else {
        // Parked exactly at the end, where Play recognises a finished sound and restarts it from
        // 0.
        pos = end;
        // The list is left alone here because MixFrames is iterating over it; it erases the buffer
        // once this returns.
        b->playing = false;
        b->pending.fetch_or(kStopNotification);
        fired = true;
        break;
      }
    }
  }
  b->pos = pos;
  return fired;
}

using MixFn = bool (*)(Buffer*, float*, uint32_t, bool);
// Relies on FormatSupported having passed: whatever is not 16-bit is mixed as 8-bit, and whatever
// is not stereo as mono.
MixFn PickMix(const WaveFormat& f) {
  if (f.bits == 16) return f.channels == 2 ? MixOne<2, 16> : MixOne<1, 16>;
  return f.channels == 2 ? MixOne<2, 8> : MixOne<1, 8>;
}

}  // namespace

// Does not validate its arguments. For 2 channels, 44100 Hz and 16 bits it derives a block align
// of 4 and 176400 bytes per second.
WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.tag = 1;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.bytesPerSec = rate * f.blockAlign;
  f.extra = 0;
  return f;
}

bool FormatSupported(const WaveFormat& f) {
  if (f.tag != 1) return false;
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.bits != 8 && f.bits != 16) return false;
  if (f.rate == 0 || f.rate > kFreqMax) return false;
  return f.blockAlign == f.channels * (f.bits / 8);
}

// Written byte by byte, so the record depends neither on the host's byte order nor on struct
// padding. The WAV header uses its first 16 bytes.
void FormatWrite(const WaveFormat& f, uint8_t out[18]) {
  auto put16 = [&](int at, uint16_t v) { out[at] = v & 0xFF; out[at + 1] = v >> 8; };
  auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF; };
  put16(0, f.tag);
  put16(2, f.channels);
  put32(4, f.rate);
  put32(8, f.bytesPerSec);
  put16(12, f.blockAlign);
  put16(14, f.bits);
  put16(16, f.extra);
}

Buffer* CreateBuffer(const WaveFormat& fmt, uint32_t bytes) {
  if (!FormatSupported(fmt) || bytes == 0 || bytes > kMaxBufferBytes) return nullptr;
  // A partial frame at the end would be lost from the frame count.
  if (bytes % fmt.blockAlign) return nullptr;
  auto* b = new (std::nothrow) Buffer;
  if (!b) return nullptr;
  try {
    b->data = std::make_shared<SharedData>();
    // Silence in unsigned 8-bit data is the midpoint 0x80, not 0.
    b->data->bytes.assign(bytes, fmt.bits == 8 ? 0x80 : 0);
  } catch (...) {
    delete b;
    return nullptr;
  }
  b->fmt = fmt;
  // Derived again instead of taken from the caller's record.
  b->fmt.bytesPerSec = fmt.rate * fmt.blockAlign;
  b->fmt.extra = 0;
  b->frames = bytes / fmt.blockAlign;
  UpdateGains(b);
  return b;
}

Buffer* DuplicateBuffer(Buffer* src) {
  if (!src) return nullptr;
  auto* b = new (std::nothrow) Buffer;
  if (!b) return nullptr;
  // Only the data, format and length are taken over; the other fields keep their defaults, so the
  // duplicate starts stopped at frame 0.
  b->data = src->data;
  b->fmt = src->fmt;
  b->frames = src->frames;
  UpdateGains(b);
  return b;
}

void ReleaseBuffer(Buffer* b) {
  if (!b) return;
  {
    // Waits for the block being mixed, after which the mixer holds no pointer to the buffer. The
    // delete comes after unlocking, so freeing a large sound does not hold up the mixer. No stop
    // notification is set.
    std::lock_guard<std::mutex> lk(g_mixLock);
    RemovePlaying(b);
  }
  delete b;
}

uint8_t* BufferData(Buffer* b, uint32_t* size) {
  if (size) *size = b ? static_cast<uint32_t>(b->data->bytes.size()) : 0;
  return b ? b->data->bytes.data() : nullptr;
}
const WaveFormat& BufferFormat(const Buffer* b) { return b->fmt; }
uint32_t BufferSize(const Buffer* b) { return static_cast<uint32_t>(b->data->bytes.size()); }

void Play(Buffer* b, bool looping) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  b->looping = looping;
  // A looping buffer at its end needs no reset, as MixOne wraps it.
  if (!looping && b->pos >= (static_cast<uint64_t>(b->frames) << 32)) b->pos = 0;
  // On a buffer that already plays, only the looping flag changes; the cursor goes on.
  if (!b->playing) {
    b->playing = true;
    g_playing.push_back(b);
  }
}

void Stop(Buffer* b) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  if (b->playing) {
    b->playing = false;
    RemovePlaying(b);
    // Set only on the change from playing to stopped. The wake handler is not called from here,
    // only from MixFrames.
    b->pending.fetch_or(kStopNotification);
  }
}

bool IsPlaying(const Buffer* b) {
  if (!b) return false;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return b->playing;
}

bool IsLooping(const Buffer* b) {
  if (!b) return false;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return b->looping;
}

uint32_t GetPosition(const Buffer* b) {
  if (!b) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  uint64_t frame = b->pos >> 32;
  // At the very end a playing buffer reports 0 and a stopped one its full size.
  if (frame >= b->frames) frame = b->playing ? 0 : b->frames;
  return static_cast<uint32_t>(frame) * b->fmt.blockAlign;
}

void SetPosition(Buffer* b, uint32_t byteOffset) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  uint32_t frame = byteOffset / b->fmt.blockAlign;
  // Keeps pos within the end, which MixOne's unsigned subtraction depends on.
  if (frame > b->frames) frame = b->frames;
  b->pos = static_cast<uint64_t>(frame) << 32;
}

void SetVolume(Buffer* b, int v) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  b->volume = std::clamp(v, kVolumeMin, 0);
  UpdateGains(b);
}

int GetVolume(const Buffer* b) {
  if (!b) return kVolumeMin;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return b->volume;
}

void SetPan(Buffer* b, int pan) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  b->pan = std::clamp(pan, -kPanMax, kPanMax);
  UpdateGains(b);
}

int GetPan(const Buffer* b) {
  if (!b) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return b->pan;
}

void SetFrequency(Buffer* b, uint32_t hz) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  b->freq = hz == 0 ? 0 : std::clamp(hz, kFreqMin, kFreqMax);
}

uint32_t GetFrequency(const Buffer* b) {
  if (!b) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return b->freq ? b->freq : b->fmt.rate;
}

void SetNotifications(Buffer* b, const uint32_t* offsets, int count) {
  if (!b) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  count = std::clamp(count, 0, kMaxNotifications);
  b->notifyCount = count;
  // Offsets round down to a frame: with a block align of 4, offset 10 becomes frame 2. Bits
  // already pending are kept.
  for (int i = 0; i < count; ++i) b->notifyFrames[i] = offsets[i] / b->fmt.blockAlign;
}

// Reading and clearing in one atomic step means a bit set meanwhile is kept for the next call.
uint32_t TakeNotifications(Buffer* b) { return b ? b->pending.exchange(0) : 0; }

void SetWakeHandler(void (*wake)(void*), void* ctx) {
  g_wakeCtx.store(ctx);
  g_wake.store(wake);
}

void SetOutputMuted(bool muted) { g_muted.store(muted); }

void MixFrames(int16_t* out, uint32_t frames) {
  // The lock is taken once per block, so other threads can get in between the blocks of a long
  // request.
  constexpr uint32_t kBlock = 1024;
  float acc[2 * kBlock];
  const bool audible = !g_muted.load(std::memory_order_relaxed);
  bool fired = false;
  while (frames > 0) {
    uint32_t n = std::min(frames, kBlock);
    std::memset(acc, 0, sizeof(float) * 2 * n);
    {
      std::lock_guard<std::mutex> lk(g_mixLock);
      for (StreamVoice* v : g_voices) {
        if (!v->started) continue;
        // When the queue is shorter than the block, the rest stays silent and is not counted as
        // consumed.
        uint32_t take = std::min(v->count, n);
        for (uint32_t k = 0; k < take; ++k) {
          uint32_t f = (v->head + k) % v->capacity;
          if (audible) {
            acc[2 * k] += static_cast<float>(v->ring[2 * f]) * v->gain;
            acc[2 * k + 1] += static_cast<float>(v->ring[2 * f + 1]) * v->gain;
          }
        }
        v->head = (v->head + take) % v->capacity;
        v->count -= take;
        v->consumed += take;
      }
      for (size_t i = 0; i < g_playing.size();) {
        Buffer* b = g_playing[i];
        fired |= PickMix(b->fmt)(b, acc, n, audible);
        // After an erase the next buffer has moved into slot i, so i must not advance.
        if (!b->playing)
          g_playing.erase(g_playing.begin() + static_cast<std::ptrdiff_t>(i));
        else
          ++i;
      }
    }
    for (uint32_t k = 0; k < 2 * n; ++k) {
      float v = acc[k];
      // Clipped only after everything is summed, and before the cast, which could not hold a
      // larger value: 30000 + 10000 comes out as 32767.
      v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
      out[k] = static_cast<int16_t>(std::lrintf(v));
    }
    out += 2 * n;
    frames -= n;
  }
  // Called at most once per request and after g_mixLock is released, so the handler may use the
  // buffer functions. Pumped and paced sinks hold g_devLock here, so it must not call the device
  // functions.
  if (fired) {
    auto wake = g_wake.load();
    if (wake) wake(g_wakeCtx.load());
  }
}

// ---- stream voices

StreamVoice* CreateStreamVoice(uint32_t capacityFrames) {
  // Zero is refused because the ring indices are taken modulo the capacity; the upper limit counts
  // 4 bytes per frame.
  if (capacityFrames == 0 || capacityFrames > kMaxBufferBytes / 4) return nullptr;
  auto* v = new (std::nothrow) StreamVoice;
  if (!v) return nullptr;
  try {
    v->ring.assign(static_cast<size_t>(capacityFrames) * 2, 0);
  } catch (...) {
    delete v;
    return nullptr;
  }
  v->capacity = capacityFrames;
  // Locked only for registration, so the mixer does not wait for the allocation.
  std::lock_guard<std::mutex> lk(g_mixLock);
  g_voices.push_back(v);
  return v;
}

void ReleaseStreamVoice(StreamVoice* v) {
  if (!v) return;
  {
    std::lock_guard<std::mutex> lk(g_mixLock);
    g_voices.erase(std::remove(g_voices.begin(), g_voices.end(), v), g_voices.end());
  }
  delete v;
}

uint32_t StreamVoicePush(StreamVoice* v, const int16_t* frames, uint32_t count) {
  if (!v || !frames) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  // Frames that do not fit are not stored; the caller has to offer them again.
  uint32_t n = std::min(count, v->capacity - v->count);
  for (uint32_t k = 0; k < n; ++k) {
    // With capacity 8, head 6 and count 1, three new frames go to slots 7, 0 and 1.
    uint32_t f = (v->head + v->count + k) % v->capacity;
    v->ring[2 * f] = frames[2 * k];
    v->ring[2 * f + 1] = frames[2 * k + 1];
  }
  v->count += n;
  return n;
}

void StreamVoiceStart(StreamVoice* v, bool started) {
  if (!v) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  // Stopping keeps the queued frames, and a later start continues with them.
  v->started = started;
}

void StreamVoiceSetVolume(StreamVoice* v, int hundredthsDb) {
  if (!v) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  v->gain = DbToGain(std::clamp(hundredthsDb, kVolumeMin, 0));
}

void StreamVoiceFlush(StreamVoice* v) {
  if (!v) return;
  std::lock_guard<std::mutex> lk(g_mixLock);
  // The head can stay where it is, because the next push writes at head + count.
  v->count = 0;
}

uint32_t StreamVoiceQueued(const StreamVoice* v) {
  if (!v) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return v->count;
}

uint64_t StreamVoiceConsumed(const StreamVoice* v) {
  if (!v) return 0;
  std::lock_guard<std::mutex> lk(g_mixLock);
  return v->consumed;
}

}  // namespace plat::audio
