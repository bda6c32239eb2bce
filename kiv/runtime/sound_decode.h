// Sound file readers: WAV (RIFF chunk walk) and Ogg Vorbis from memory.
//
// Both work on bytes already in memory (a loose file or an archive entry read
// whole). Every size and offset is checked against the data; a bad file gives
// false and a reason in `err`, never an out-of-bounds read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

// The PCM data of a WAV file: where the samples lie in the bytes and their format.
struct KivWavInfo {
  plat::audio::WaveFormat format;
  uint32_t dataOffset = 0;  // from the start of the bytes
  uint32_t dataSize = 0;    // clamped to the bytes and to whole blocks
};

// Walks the RIFF chunks: "RIFF" size "WAVE", then chunks of {id, u32 size,
// bytes, pad byte when the size is odd} in any order until "data" (the "fmt "
// chunk must come before it). Accepts PCM (tag 1, or the extensible tag whose
// sub-format is PCM) with 1-2 channels of 8 or 16 bits. A data chunk that runs
// past the bytes is cut to what is there. False for anything else.
bool KivWavParse(const uint8_t* data, size_t size, KivWavInfo* out, std::string* err);

// An Ogg Vorbis stream decoded from memory through libvorbisfile. Decodes to
// 16-bit signed little-endian interleaved PCM at the stream's own rate and
// channel count (1 or 2).
class KivOggStream {
 public:
  KivOggStream();
  ~KivOggStream();
  KivOggStream(const KivOggStream&) = delete;
  KivOggStream& operator=(const KivOggStream&) = delete;

  // Takes the file bytes and opens the decoder on them. False (err set) for
  // data that is not a playable Vorbis stream (no total length, more than two
  // channels, a rate outside 1..200,000 Hz).
  bool Open(std::vector<uint8_t>&& file, std::string* err);
  const plat::audio::WaveFormat& Format() const { return format_; }
  // Total PCM bytes the stream claims (frames x channels x 2).
  uint64_t TotalBytes() const { return totalBytes_; }
  // Decodes up to `len` bytes (a whole number of frames); returns the bytes
  // written, 0 at the end of the stream or on a decoding error.
  uint32_t Read(uint8_t* dst, uint32_t len);
  // Moves the decoder to PCM frame `frame`. False when the seek fails.
  bool SeekFrame(int64_t frame);

  // The memory reader behind the decoder (public for the callbacks).
  std::vector<uint8_t> file_;
  size_t pos_ = 0;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  plat::audio::WaveFormat format_;
  uint64_t totalBytes_ = 0;
};

// Decodes a whole Ogg Vorbis file to PCM (at most maxBytes; the stream's
// claimed length bounds it too). False (err set) for a bad stream or no audio.
bool KivOggDecodeAll(std::vector<uint8_t>&& file, uint32_t maxBytes, std::vector<uint8_t>* pcm,
                     plat::audio::WaveFormat* format, std::string* err);
