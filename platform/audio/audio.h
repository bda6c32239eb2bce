// Sound buffers, the mixer and the output sinks.
//
// A Buffer holds PCM data in its own format (1 or 2 channels, 8-bit unsigned
// or 16-bit signed, any rate) with a play cursor, a playing/looping state,
// volume in hundredths of a decibel (-10000 = silent .. 0 = full), pan in
// hundredths of a decibel (-10000 full left .. 10000 full right), playback
// frequency and position notifications. Duplicates share the data but have
// their own cursor, state, volume, pan and frequency.
//
// The mixer pulls every playing buffer at the device rate (44,100 Hz stereo,
// 16-bit), resampling linearly, applying volume and pan, summing and clipping.
// Cursors advance and notifications fire as the sink consumes samples, so a
// play cursor means "what has been handed to the output". The mixer takes only
// its own short lock, never any lock of the library.
//
// The output (KIV_AUDIO): "sdl" (default; SDL2 audio, the null sink when no
// device opens), "null" (discards), "wav:PATH" (16-bit stereo 44,100 Hz WAV
// file whose header sizes are kept right after every write). Under the manual
// clock the null and WAV sinks are pumped: nothing plays until Pump() hands
// them a number of frames, so the output is deterministic. Otherwise a sink
// thread paces them with the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::audio {

constexpr uint32_t kDeviceRate = 44100;
constexpr uint32_t kMaxBufferBytes = 256u << 20;   // refuse larger sounds
constexpr int kMaxNotifications = 8;
constexpr uint32_t kStopNotification = 1u << 31;    // bit in TakeNotifications()
constexpr int kVolumeMin = -10000;
constexpr int kPanMax = 10000;
constexpr uint32_t kFreqMin = 100;
constexpr uint32_t kFreqMax = 200000;

// The 18-byte wave format record (PCM only).
struct WaveFormat {
  uint16_t tag = 1;  // 1 = PCM
  uint16_t channels = 2;
  uint32_t rate = kDeviceRate;
  uint32_t bytesPerSec = kDeviceRate * 4;
  uint16_t blockAlign = 4;
  uint16_t bits = 16;
  uint16_t extra = 0;
};
// A PCM format with consistent derived fields.
WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
// True for the formats the mixer plays: PCM, 1-2 channels, 8 or 16 bits,
// rate 1..kFreqMax, block align and bytes/s matching.
bool FormatSupported(const WaveFormat& f);
// Writes the 18-byte little-endian record.
void FormatWrite(const WaveFormat& f, uint8_t out[18]);

struct Buffer;

// Creates a stopped buffer of `bytes` zeroed bytes (a whole number of blocks,
// 1..kMaxBufferBytes). nullptr for an unsupported format or size.
Buffer* CreateBuffer(const WaveFormat& fmt, uint32_t bytes);
// A new buffer sharing the data of `src` (stopped, cursor 0, volume 0, pan 0,
// the format's frequency). nullptr when src is null.
Buffer* DuplicateBuffer(Buffer* src);
// Stops the buffer and frees it (the data lives on while a duplicate uses it).
void ReleaseBuffer(Buffer* b);

// The data (writable; the caller only writes regions that are not being
// played, as the streaming halves). Size in bytes through `size`.
uint8_t* BufferData(Buffer* b, uint32_t* size);
const WaveFormat& BufferFormat(const Buffer* b);
uint32_t BufferSize(const Buffer* b);

// Starts playing from the current cursor (looping: wraps at the end; else the
// buffer stops itself at its end and fires the stop notification).
void Play(Buffer* b, bool looping);
// Stops (the cursor stays); fires the stop notification when it was playing.
void Stop(Buffer* b);
bool IsPlaying(const Buffer* b);
bool IsLooping(const Buffer* b);
// Play cursor in bytes (a multiple of the block align).
uint32_t GetPosition(const Buffer* b);
void SetPosition(Buffer* b, uint32_t byteOffset);

// Clamped to -10000..0 / -10000..10000.
void SetVolume(Buffer* b, int hundredthsDb);
int GetVolume(const Buffer* b);
void SetPan(Buffer* b, int pan);
int GetPan(const Buffer* b);
// 0 = the format's rate; else clamped to kFreqMin..kFreqMax.
void SetFrequency(Buffer* b, uint32_t hz);
uint32_t GetFrequency(const Buffer* b);

// Position notifications: bit i of TakeNotifications() is set when the
// cursor reaches offsets[i] (the offset is in [old, new) of a mixer step, so
// an offset-0 notification fires as playing starts from 0 and at each wrap);
// kStopNotification when the buffer stops. At most kMaxNotifications.
void SetNotifications(Buffer* b, const uint32_t* offsets, int count);
// Returns and clears the pending notification bits (any thread).
uint32_t TakeNotifications(Buffer* b);
// Called (from the mixing thread) after a mixer step in which any buffer got
// a notification. The handler must not block for long (signal a condition).
void SetWakeHandler(void (*wake)(void*), void* ctx);

// Mixes `frames` stereo frames into `out` (interleaved int16) and advances
// the playing buffers. Called by the sinks; public for tests and benchmarks.
void MixFrames(int16_t* out, uint32_t frames);
// When set, the mixer outputs silence but keeps every cursor moving.
void SetOutputMuted(bool muted);

// ---- stream voices (movie audio)
//
// A FIFO of 44,100 Hz stereo 16-bit frames that the mixer plays while the
// voice is started, with its own volume in hundredths of a decibel. The
// count of frames the mixer has taken from it is a clock for whoever feeds
// it (a movie's audio position). An empty FIFO plays silence and does not
// advance the count.
struct StreamVoice;

// A stopped, empty voice holding up to `capacityFrames` (1..kMaxBufferBytes/4).
StreamVoice* CreateStreamVoice(uint32_t capacityFrames);
void ReleaseStreamVoice(StreamVoice* v);
// Appends frames (interleaved stereo); returns how many fitted.
uint32_t StreamVoicePush(StreamVoice* v, const int16_t* frames, uint32_t count);
void StreamVoiceStart(StreamVoice* v, bool started);
void StreamVoiceSetVolume(StreamVoice* v, int hundredthsDb);
// Drops the queued frames (the consumed count stays).
void StreamVoiceFlush(StreamVoice* v);
uint32_t StreamVoiceQueued(const StreamVoice* v);
uint64_t StreamVoiceConsumed(const StreamVoice* v);

// ---- the device (one per process)

// Opens the output chosen by KIV_AUDIO (see above). Returns false only when an
// explicitly named sink fails in a way that cannot fall back (a WAV file that
// cannot be created). Opening twice closes the first.
bool DeviceOpen();
// Stops the sink (a WAV sink completes its header) and closes it. Buffers stay valid.
void DeviceClose();
// The sink kind after DeviceOpen ("sdl", "null", "wav"; "" when closed).
std::string DeviceSinkName();
// True when the sink waits for Pump() (manual clock, null or WAV sink).
bool DeviceIsPumped();
// Pumped sinks: mixes `frames` frames and hands them to the sink.
void DevicePump(uint32_t frames);

}  // namespace plat::audio
