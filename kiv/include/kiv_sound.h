// Sound channels: loading, playing, fades, volumes and queries.
//
// A channel handle is a 32-bit value: the channel group in the top four bits
// and the channel index below (group << 28 | index); 0 is never a handle.
// Groups and the channel types that load into them:
//   0x1  2 channels  streamed, KivSoundLoadVerEpeg only (type 0)
//   0x3 16 channels  types 1, 7, 0 and any other non-negative type (voices)
//   0x2  2 channels  type 3, background music, streamed
//   0x7  8 channels  type 2 (background voices)
//   0x4 16 channels  type 4
//   0x5 64 channels  type 5
//   0x6 16 channels  type 6
//
// Every function may be called from any thread (game thread and work thread
// at the same time); each takes the library's sound lock. Volumes are 0-10000
// (10000 = full); pan is in hundredths of a decibel (-10000 full left ..
// 10000 full right). Fades are timed with the frame time stamp, so they
// advance only while the frame loop runs.
#pragma once

#include "kiv_export.h"

// Loop record of a music load: positions in bytes of 16-bit stereo PCM.
// use != 0 makes the channel start at `start` and, when played looping,
// continue at `loopPoint` on reaching `end` (end 0 = the end of the data).
typedef struct KivSoundLoop {
  int32_t use;
  int32_t start;
  int32_t loopPoint;
  int32_t end;
} KivSoundLoop;

// Size of the wave format record that KivGetSoundBufferFormat writes:
// u16 tag @0, u16 channels @2, u32 rate @4, u32 bytes/s @8, u16 block align @12,
// u16 bits @14, u16 extra size @16.
#define KIV_SOUND_FORMAT_SIZE 18

// ---- loading (each returns a handle, 0 on failure with a line in the error log)

// Loads an Ogg Vorbis file (name ending ".ogg", any case) or a WAV file into
// the first free channel of the type's group. Music (type 3) streams; the
// other types are decoded whole. `loop` may be null. A negative type is refused.
KIV_API uint32_t KivSoundLoad(const char* name, int type, const KivSoundLoop* loop);
// Type 4 only: as KivSoundLoad, then 16-bit samples are multiplied by `gain`
// (when gain > 0 and != 1), truncated and clamped to -32768..32767.
KIV_API uint32_t KivSoundLoadEx(const char* name, int type, const KivSoundLoop* loop, float gain);
// Type 3 only: reserves the first music channel that is neither loaded nor
// reserved and returns its handle (0x20000000 or 0x20000001); reads no file.
KIV_API uint32_t KivSoundLoadSetReserved(const char* name, int type);
// Loads a raw-PCM stream file of the indexed layout into group 0x1.
KIV_API uint32_t KivSoundLoadVerEpeg(const char* name);
// A second channel of the group of `type` sharing the sound data of `handle`
// (own cursor, volume, pan and frequency). 0 on failure (nothing is held).
KIV_API uint32_t KivSoundCopy(uint32_t handle, int type);

// ---- playing: 1 on success, 0 for handle 0 or a channel that is not loaded

// Starts from the beginning (static channels at once; streamed channels with
// a 10 ms fade-in through the sound thread).
KIV_API int KivSoundPlay(uint32_t handle, int loop);
// Starts with a linear fade-in from silence over `ms` of frame time.
KIV_API int KivSoundPlayFade(uint32_t handle, int loop, int ms);
// Stops a playing channel (music also unloads); 0 when it does not play.
KIV_API int KivSoundStop(uint32_t handle);
// Fades a playing channel out over `ms`, then stops it; 1 at once when a
// fade-out already runs and ms != 0; 0 when it does not play.
KIV_API int KivSoundStopFade(uint32_t handle, int ms);
// Pauses (pause = 1) or resumes (0) a playing channel whose paused state
// differs, with a fade-out / fade-in over `ms` when non-zero. Does not wait.
KIV_API int KivSoundPause(uint32_t handle, int pause, int ms);
// Stops and frees the channel (a music handle also loses its reservation).
KIV_API int KivSoundRelease(uint32_t handle);
// Releases every loaded channel of the type's group; music also clears both
// reservations. Returns 1 (0 for a negative type).
KIV_API int KivSoundReleaseEx(int type);

// ---- volume

// Stores the type volume clamped to 0-10000 and applies it to that type's
// loaded channels without a running fade. 0 for a type outside 0-7, else 1.
KIV_API int KivSoundSetVolume(int volume, int type);
// The type volume (also written to *out); -1 for a type outside 0-7 or a null out.
KIV_API int KivSoundGetVolume(int* out, int type);
// Stores the master volume (clamped to 0-10000 when applied) and re-applies
// all type volumes. Returns 1.
KIV_API int KivSoundSetPrimaryVolume(int volume);
KIV_API int KivSoundGetPrimaryVolume(void);
// Stores the channel's own volume (clamped to 0-10000) and applies it unless
// a fade runs. 0 for handle 0 or a channel that is not loaded.
KIV_API int KivSoundSetVolumeChannel(uint32_t handle, int volume);
// The channel's own volume; -1 when not loaded; 0 for handle 0.
KIV_API int KivSoundGetVolumeChannel(uint32_t handle);

// ---- pan and frequency (1 on success, 0 for a bad or unloaded handle)

// Pan clamped to -10000..10000.
KIV_API int KivSoundSetPanChannel(uint32_t handle, int pan);
// Playback rate in Hz: 0 = the sound's own rate, else clamped to
// 100..200000; a negative value is ignored (returns 0).
KIV_API int KivSoundSetFreq(uint32_t handle, int hertz);
KIV_API int KivSoundSetFraquencyChannel(uint32_t handle, int hertz);
// The current playback rate; -1 when not loaded or for handle 0.
KIV_API int KivSoundGetFreq(uint32_t handle);

// ---- settings

// Sets the loop point and end (bytes) of a channel.
KIV_API int KivSoundSetStartEnd(uint32_t handle, int loopPoint, int end);
// Stores the gain used by the next KivSoundLoadEx of this channel.
KIV_API int KivSoundSetVolumeRatio(uint32_t handle, float gain);
// Type 3 and a music handle: sets that channel's reserved flag.
KIV_API int KivSoundSetReserved(int type, uint32_t handle, int value);

// ---- queries

// Fade state: 0 none, 1 fading in, 2 fading out; -1 when not loaded; 0 for handle 0.
KIV_API int KivSoundGetState(uint32_t handle);
// 1 while the channel plays (a paused static channel reports 0).
KIV_API int KivSoundPlayIs(uint32_t handle);
// Channels of the type's group that are neither loaded nor reserved (0 for a negative type).
KIV_API int KivSoundGetChannelCount(int type);
// State-machine mode of music channel i (0 or 1); -1 out of range.
KIV_API int KivSoundGetStatus(int i);
// 0 when music channel 0 holds a source, else 1 when channel 1 does, else -1.
KIV_API int KivSoundGetNowChannel(void);
// Parameter `n` (0-23) of music channel i / of channel i of the type's group
// (here type 0 names the raw-stream group 0x1); 0 when out of range.
KIV_API int KivSoundGetParam(int i, int n);
KIV_API int KivSoundGetParamByType(int type, int i, int n);
// Writes the channel's 18-byte wave format (KIV_SOUND_FORMAT_SIZE) to `out`; 1, or 0.
KIV_API int KivGetSoundBufferFormat(uint32_t handle, void* out);
// Copies `n` bytes of the channel's PCM starting at its play cursor (a looping
// buffer wraps at its end, otherwise the rest is zero-filled); 1, or 0.
KIV_API int KivSoundGetPlayCursorToBuffer(uint32_t handle, void* out, int n);

// ---- voice speed (stored only)
KIV_API float KivSetVoiceSpeed(float speed);
KIV_API float KivGetVoiceSpeed(void);
