// Movie decoding: a byte region (a loose file, an archive entry or memory) is
// demultiplexed and decoded on a thread of its own into 32-bit frames (bytes
// blue, green, red, alpha 0xFF) of a chosen size and 44,100 Hz stereo 16-bit
// sound handed to a sink.
//
// Containers: MPEG program streams and ASF; video MPEG-1/2, WMV 1/2/3, VC-1;
// sound MPEG layers 1-3 and WMA. A region that is not such a movie, or is
// damaged, gives an error text, never a crash.
//
// Clock: the owner asks for the frame due at a movie time (ms from the start
// of the movie). In lock-step mode (the manual clock) every call waits until
// the decoder has gone as far as its queue and the sound sink let it, so the
// frames and the sound handed over depend only on the times asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::movie {

// Where the movie's bytes are: `length` bytes at `base` of descriptor `fd`
// (read with pread, so the descriptor's own position is not used), or
// `length` bytes at `memory`. Positions outside 0..length are refused.
struct Region {
  int fd = -1;
  int64_t base = 0;
  int64_t length = 0;
  const uint8_t* memory = nullptr;
};

struct Info {
  int32_t width = 0, height = 0;  // the coded picture size
  int64_t durationMs = 0;         // 0 when unknown
  bool hasAudio = false;
  std::string container, video, audio;  // the demuxer's and decoders' names
};

struct Frame {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  int64_t ms = -1;  // movie time; -1: no frame yet
};

struct Options {
  int32_t outWidth = 0, outHeight = 0;  // 0: the picture size
  bool lockstep = false;                // see above
  int64_t startMs = 0;                  // decode from here (frames before it are dropped)
  // Takes up to `count` stereo frames and returns how many it took. Null: the
  // sound is not decoded. Called on the decode thread.
  std::function<uint32_t(const int16_t* frames, uint32_t count)> audioSink;
};

enum class Status { Running, Ended, Failed };

// The bounded region reader (exposed for tests): reads cut at the length, a
// seek outside 0..length is refused.
class RegionReader {
 public:
  explicit RegionReader(const Region& r) : r_(r) {}
  // Bytes read (0 at the end), or -1 on a read error.
  int64_t Read(uint8_t* dst, int64_t n);
  // The new position, or -1 when `pos` is outside 0..length.
  int64_t Seek(int64_t pos);
  int64_t position() const { return pos_; }
  int64_t size() const { return r_.length; }

 private:
  Region r_;
  int64_t pos_ = 0;
};

class Player {
 public:
  // Opens the region, finds the streams, opens the decoders and starts the
  // decode thread. Null with *error set on failure.
  static std::unique_ptr<Player> Open(const Region& region, const Options& options, std::string* error);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const Info& info() const;
  int32_t outWidth() const;
  int32_t outHeight() const;
  // Hands over the newest frame whose time is at most `ms` when it is newer
  // than the one handed over last (swapped into *out; true then).
  bool FrameAt(int64_t ms, Frame* out);
  // Running; Ended once the stream is read to its end and every frame has
  // been handed over; Failed after a read or decode error (error() says what).
  Status status();
  std::string error();
  // Starts decoding again from `ms` (the frames before it are dropped).
  void Seek(int64_t ms);

 private:
  struct Impl;
  explicit Player(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads the header and the streams only: the picture size and the duration.
bool Probe(const Region& region, Info* info, std::string* error);

// Sends the codec library's messages to the trace log (once per process).
void QuietCodecLog();

// Tests: the next reads of every region fail once `afterBytes` more bytes have
// been read (-1: never).
void SetReadFailureForTest(int64_t afterBytes);

}  // namespace plat::movie
