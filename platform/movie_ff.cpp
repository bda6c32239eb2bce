// Movie decoding over libavformat/libavcodec/libswscale/libswresample (see movie_ff.h).
#include "platform/movie_ff.h"
#include "platform/movie_plugin.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat::movie {
namespace {

constexpr int kIoBuffer = 64 * 1024;
constexpr size_t kQueueFrames = 4;
constexpr size_t kQueueMaxFrames = 64;
constexpr int64_t kSoundLeadMs = 200;
constexpr int64_t kSeekMarginMs = 1000;
// Both limits apply: 16384 by 4096 is exactly kMaxPixels and passes, while 16384 by 4097 is
// refused though each side is in range.
constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;
constexpr int kOutRate = 44100;
// Only the containers and codecs movies come in.
constexpr const char* kFormats = "mpeg,asf";
constexpr const char* kCodecs =
    "mpeg1video,mpeg2video,wmv1,wmv2,wmv3,vc1,mp1,mp2,mp3,mp1float,mp2float,mp3float,wmav1,wmav2,wmapro";

// Bytes that may still be read before reads fail, shared by all readers in the process; a negative
// value turns the countdown off.
std::atomic<int64_t> g_failAfter{-1};

// The codec library's own messages go to the trace log (errors only): damaged
// movies are reported by the engine's own lines.
void AvLogHook(void*, int level, const char* fmt, va_list ap) {
  // Lower levels are more severe in the codec library, so this drops warnings and chatter.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  vsnprintf(line, sizeof line, fmt, ap);
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // The text goes in as an argument, not as the format, so percent signs in it are harmless.
  plat::Log(plat::LogLevel::Trace, "codec: %s", line);
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The I/O layer expects AVERROR_EOF at the end rather than a count of zero, so the reader's 0 is
// translated.
int ReadCb(void* opaque, uint8_t* buf, int n) {
  int64_t got = static_cast<RegionReader*>(opaque)->Read(buf, n);
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekCb(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<RegionReader*>(opaque);
  // The force bit may be combined with any mode and must be cleared before the comparisons. A size
  // query answers without moving the position; range checks are left to RegionReader::Seek.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return r->size();
  int64_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = r->position() + offset; break;
    case SEEK_END: target = r->size() + offset; break;
    default: return AVERROR(EINVAL);
  }
  int64_t p = r->Seek(target);
  return p < 0 ? AVERROR(EINVAL) : p;
}

// The demuxer over a region reader, with its streams found.
struct Input {
  // Must outlive avio, which keeps a raw pointer to it. The destructor body runs before the
  // members are destroyed, so that order holds.
  std::unique_ptr<RegionReader> reader;
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  int video = -1, audio = -1;

  // The demuxer goes first because it reads through avio. The buffer is freed through
  // avio->buffer, since the library may have replaced the one allocated in Open.
  ~Input() {
    if (fmt) avformat_close_input(&fmt);
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
  }

  // On failure the fields already set stay as they are for the destructor to release, so an Input
  // is opened once and then discarded.
  bool Open(const Region& region, std::string* error) {
    if (region.length <= 0 || (region.fd < 0 && !region.memory) || region.base < 0) {
      *error = "empty or invalid region";
      return false;
    }
    reader = std::make_unique<RegionReader>(region);
    auto* buf = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buf) {
      *error = "out of memory";
      return false;
    }
    avio = avio_alloc_context(buf, kIoBuffer, 0, reader.get(), ReadCb, nullptr, SeekCb);
    if (!avio) {
      // Until the I/O context exists nothing else owns the buffer.
      av_free(buf);
      *error = "out of memory";
      return false;
    }
    fmt = avformat_alloc_context();
    if (!fmt) {
      *error = "out of memory";
      return false;
    }
    fmt->pb = avio;
    // Marks the I/O context as ours, so closing the demuxer leaves it for ~Input.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The contexts free these strings themselves, so they need copies from the library's own
    // allocator.
    fmt->format_whitelist = av_strdup(kFormats);
    fmt->codec_whitelist = av_strdup(kCodecs);
    int r = avformat_open_input(&fmt, nullptr, nullptr, nullptr);
    if (r < 0) {  // fmt is freed and cleared
      *error = "not a movie (" + AvError(r) + ")";
      return false;
    }
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) {
      *error = "no stream information (" + AvError(r) + ")";
      return false;
    }
    video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Passing the video stream makes the search favour sound from the same program.
    audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (video < 0) {
      *error = "no video stream";
      return false;
    }
    const AVCodecParameters* vp = fmt->streams[video]->codecpar;
    if (vp->width <= 0 || vp->height <= 0 || vp->width > kMaxSide || vp->height > kMaxSide ||
        int64_t{vp->width} * vp->height > kMaxPixels) {
      *error = "bad picture size";
      return false;
    }
    return true;
  }

  void Describe(Info* info) const {
    const AVCodecParameters* vp = fmt->streams[video]->codecpar;
    info->width = vp->width;
    info->height = vp->height;
    info->container = fmt->iformat ? fmt->iformat->name : "";
    info->video = avcodec_get_name(vp->codec_id);
    // Tells that a sound stream exists, not that its decoder opens; Open below may still play the
    // movie silent.
    info->hasAudio = audio >= 0;
    info->audio = audio >= 0 ? avcodec_get_name(fmt->streams[audio]->codecpar->codec_id) : "";
    // The container's duration is in microseconds; an unknown one is negative and becomes 0.
    info->durationMs = fmt->duration > 0 ? fmt->duration / 1000 : 0;
  }
};

// The caller owns the returned context. Null comes with *error set, and a context that failed to
// open is freed here.
AVCodecContext* OpenDecoder(const AVStream* st, std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    *error = std::string("no decoder for ") + avcodec_get_name(st->codecpar->codec_id);
    return nullptr;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) {
    *error = "out of memory";
    return nullptr;
  }
  c->thread_count = 1;
  c->pkt_timebase = st->time_base;
  c->codec_whitelist = av_strdup(kCodecs);
  int r = avcodec_parameters_to_context(c, st->codecpar);
  if (r >= 0) r = avcodec_open2(c, codec, nullptr);
  if (r < 0) {
    *error = std::string("decoder ") + codec->name + " (" + AvError(r) + ")";
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

}  // namespace

void QuietCodecLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(AvLogHook); });
}

// A request is first cut to what is left of the region, so reading at the end gives 0 even when a
// test failure is due.
int64_t RegionReader::Read(uint8_t* dst, int64_t n) {
  n = std::min(n, r_.length - pos_);
  if (n <= 0) return 0;
  int64_t fail = g_failAfter.load();
  if (fail == 0) return -1;
  if (fail > 0) {
    // With 100 bytes left, a 64-byte read passes and leaves 36; the next is cut to 36, and the one
    // after that fails.
    n = std::min(n, fail);
    g_failAfter.store(fail - n);
  }
  if (r_.memory) {
    std::memcpy(dst, r_.memory + pos_, static_cast<size_t>(n));
  } else {
    ssize_t got;
    // The offset is relative to the whole descriptor, hence base. A signal may interrupt the call
    // before any data arrives, so it is retried.
    do got = pread(r_.fd, dst, static_cast<size_t>(n), r_.base + pos_);
    while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    // A short read moves the position by what came. If the file ends before the region does, this
    // is 0 and counts as the end.
    n = got;
  }
  pos_ += n;
  return n;
}

int64_t RegionReader::Seek(int64_t pos) {
  // The position just past the last byte is allowed; a read there returns 0.
  if (pos < 0 || pos > r_.length) return -1;
  pos_ = pos;
  return pos;
}

namespace {

bool ProbeRegion(const Region& region, Info* info, std::string* error) {
  QuietCodecLog();
  Input in;
  if (!in.Open(region, error)) return false;
  in.Describe(info);
  return true;
}

// Once the thread runs, the demuxer, codec contexts, converters and timing fields belong to it and
// are used without a lock. The mutex guards the queue, the pool, the flags, the seek request and
// the error text. Info, options and output size are fixed before the thread starts, so both sides
// read them freely.
struct Decoder {
  Input in;
  Info info;
  Options opt;
  int32_t outW = 0, outH = 0;
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  // Subtracted from stream times, so that movie time starts at 0 with the first picture.
  int64_t videoStart = 0;  // in the video stream's time base
  int64_t frameStep = 40;  // ms, for frames without a time stamp
  int64_t lastMs = -1;
  int64_t dropBelow = 0;
  int64_t audioEndMs = 0;  // the end of the sound decoded so far
  int swrFormat = -1, swrRate = 0;  // what the converter was made for
  AVChannelLayout swrLayout{};
  bool waitKey = false;
  std::vector<int16_t> audioBuf;

  std::thread thread;
  std::mutex m;
  std::condition_variable work, idleCv;
  std::deque<Frame> queue;
  std::vector<std::vector<uint32_t>> pool;
  // idle means the decode thread is blocked and waiting; done means it has parked after the end or
  // a failure, and a seek wakes it.
  bool stop = false, idle = false, done = false, failed = false;
  bool seekPending = false;
  int64_t seekMs = 0;
  // Counts the owner's Sync calls. A waiter compares it with the value it saw, so a stray wake-up
  // is not taken for permission to go on.
  uint64_t kick = 0;
  std::string error;

  // stop is set under the lock so a thread about to wait cannot miss it. The join must precede the
  // frees, because the thread uses those contexts until it returns.
  ~Decoder() {
    {
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    work.notify_all();
    if (thread.joinable()) thread.join();
    sws_freeContext(sws);
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    av_packet_free(&pkt);
    av_frame_free(&frame);
  }

  // Decode thread: waits (lock held) until `ready` or a stop or seek; false
  // for the latter two.
  template <class F>
  bool WaitUntil(std::unique_lock<std::mutex>& lk, F ready) {
    while (!stop && !seekPending && !ready()) {
      idle = true;
      idleCv.notify_all();
      // Read while the lock is held, so a Sync that comes later is bound to change it. Without
      // lock-step the short timeout also retries a full sound sink, which does not signal this
      // condition when it has room.
      const uint64_t k = kick;
      if (opt.lockstep)
        work.wait(lk, [&] { return stop || seekPending || kick != k; });
      else
        work.wait_for(lk, std::chrono::milliseconds(5));
      idle = false;
    }
    return !stop && !seekPending;
  }

  // Owner, lock-step mode: lets the decoder run until it blocks again.
  void Sync() {
    std::unique_lock<std::mutex> lk(m);
    ++kick;
    // Clearing idle makes the wait below last until the decoder blocks anew, not return on the old
    // block. A parked decoder ignores kick, so with done set the wait passes at once.
    if (!done) idle = false;
    work.notify_all();
    idleCv.wait(lk, [&] { return idle || done || stop; });
  }

  // Example: with a start of 45000 in 1/90000 units, a stamp of 48600 is 3600 units in, or 40 ms.
  // A picture without a stamp follows the last one by frameStep, or is at 0 when there is none.
  int64_t VideoMs(const AVFrame* f) {
    const AVStream* st = in.fmt->streams[in.video];
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return lastMs < 0 ? 0 : lastMs + frameStep;
    return av_rescale_q(ts - videoStart, st->time_base, AVRational{1, 1000});
  }

  int64_t AudioMs(const AVFrame* f) {
    const AVStream* st = in.fmt->streams[in.audio];
    int64_t ts = f->best_effort_timestamp;
    // Sound without a stamp is taken to be at the seek target, so EmitAudio does not drop it.
    if (ts == AV_NOPTS_VALUE) return dropBelow;
    // The video's start is subtracted, not the sound's own, to keep both on one clock. Sound that
    // begins before the first picture gets a negative time.
    int64_t start = av_rescale_q(videoStart, in.fmt->streams[in.video]->time_base, st->time_base);
    return av_rescale_q(ts - start, st->time_base, AVRational{1, 1000});
  }

  // False when the decoder should stop (stop, seek or failure).
  bool EmitVideo(AVFrame* f) {
    int64_t ms = VideoMs(f);
    // Set for dropped pictures too, so that later ones without a stamp count on from the right
    // time.
    lastMs = ms;
    // After a seek the pictures before the first key frame have no reference.
    if (waitKey && !f->key_frame && f->pict_type != AV_PICTURE_TYPE_I) return true;
    waitKey = false;
    if (ms < dropBelow) return true;
    std::vector<uint32_t> px;
    {
      std::lock_guard<std::mutex> g(m);
      // Buffers come back through FrameAt and Seek; reusing them saves an allocation for each
      // picture.
      if (!pool.empty()) {
        px = std::move(pool.back());
        pool.pop_back();
      }
    }
    px.resize(static_cast<size_t>(outW) * outH);
    // The converter is kept while size and format stay the same, and rebuilt if the stream changes
    // them midway.
    sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), outW, outH,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return Fail("colour conversion");
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(px.data()), nullptr, nullptr, nullptr};
    int stride[4] = {outW * 4, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
    // The lock is taken after the conversion, so the owner is not held up by it.
    std::unique_lock<std::mutex> lk(m);
    // The queue is short, unless the sound lags behind the pictures in the
    // stream: then the decoder reads on until the sound has caught up.
    if (!WaitUntil(lk, [&] {
          // Example: with the last queued picture at 400 ms and sound decoded to 500 ms, 500 <
          // 600, so the queue may grow past 4, up to 64. A stop or seek during the wait discards
          // this picture.
          return queue.size() < kQueueFrames ||
                 (adec && queue.size() < kQueueMaxFrames && audioEndMs < queue.back().ms + kSoundLeadMs);
        }))
      return false;
    queue.push_back(Frame{std::move(px), outW, outH, ms});
    return true;
  }

  bool EmitAudio(AVFrame* f) {
    const int64_t startMs = AudioMs(f);
    // Updated before the frame can be dropped, since EmitVideo uses it to judge how far the sound
    // has come. 1152 samples at 44,100 Hz add 26 ms.
    if (f->sample_rate > 0) audioEndMs = startMs + int64_t{f->nb_samples} * 1000 / f->sample_rate;
    // One millisecond of slack for rounding: for a target of 2000, a frame starting at 1999 is
    // kept and one at 1998 is dropped.
    if (startMs + 1 < dropBelow) return true;
    // A damaged stream may give frames whose format differs from the last
    // ones, or that are not whole: those are dropped, and a change of format
    // makes a new converter.
    const int channels = f->ch_layout.nb_channels;
    if (channels < 1 || channels > 8 || f->sample_rate <= 0 || f->sample_rate > 384000 || f->nb_samples <= 0 ||
        f->format < 0 || f->format >= AV_SAMPLE_FMT_NB || !f->extended_data)
      return true;
    // Planar sound has one pointer per channel, packed sound a single one; each must be set before
    // the converter reads it.
    const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) ? channels : 1;
    for (int i = 0; i < planes; ++i)
      if (!f->extended_data[i]) return true;
    if (swr && (f->format != swrFormat || f->sample_rate != swrRate ||
                av_channel_layout_compare(&f->ch_layout, &swrLayout) != 0))
      swr_free(&swr);
    if (!swr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &f->ch_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0) {
        swr_free(&swr);
        return true;  // this frame's sound is dropped
      }
      swrFormat = f->format;
      swrRate = f->sample_rate;
      av_channel_layout_uninit(&swrLayout);
      // Without the stored layout the next frame could not be compared with it, so the converter
      // is given up and this frame is skipped.
      if (av_channel_layout_copy(&swrLayout, &f->ch_layout) < 0) swr_free(&swr);
      if (!swr) return true;
    }
    // An upper bound that includes samples the converter still holds from earlier frames. It
    // counts stereo frames, hence twice as many values in the buffer.
    int room = swr_get_out_samples(swr, f->nb_samples);
    if (room <= 0) return true;
    audioBuf.resize(static_cast<size_t>(room) * 2);
    auto* out = reinterpret_cast<uint8_t*>(audioBuf.data());
    int got = swr_convert(swr, &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return Fail("sound conversion");
    uint32_t left = static_cast<uint32_t>(got), at = 0;
    // Held while the sink is called, so the sink must not call back into FrameAt, Seek or the
    // status functions, which take the same mutex.
    std::unique_lock<std::mutex> lk(m);
    while (left) {
      uint32_t took = opt.audioSink(audioBuf.data() + 2 * at, left);
      at += took;
      left -= took;
      // A full sink waits while pictures are queued; when the pictures run
      // out, the sound that does not fit is dropped rather than stall them.
      if (!left || queue.empty()) break;
      // The predicate is false on its first call and true on the next, so WaitUntil blocks once,
      // for one kick or 5 ms, and then the sink is tried again.
      bool progressed = false;
      if (!WaitUntil(lk, [&] {
            if (progressed) return true;
            progressed = true;
            return false;
          }))
        return false;
    }
    return true;
  }

  // Takes the mutex, so callers must not hold it. The first message is kept until a seek clears
  // it.
  bool Fail(const std::string& what) {
    std::lock_guard<std::mutex> g(m);
    failed = true;
    if (error.empty()) error = what;
    return false;
  }

  // Sends a packet (null: the end) and takes every frame it gives.
  bool Decode(AVCodecContext* c, const AVPacket* p, bool isVideo) {
    int r = avcodec_send_packet(c, p);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
      if (r == AVERROR(ENOMEM)) return Fail("decoder out of memory");
      return true;  // a damaged packet is dropped; decoding goes on
    }
    for (;;) {
      r = avcodec_receive_frame(c, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return true;
      // False means a stop, seek or failure. For ordinary packets Run ignores the result and finds
      // the reason in the flags at the top of its loop.
      bool ok = isVideo ? EmitVideo(frame) : EmitAudio(frame);
      av_frame_unref(frame);
      if (!ok) return false;
    }
  }

  // Runs on the decode thread without the lock, as no other thread touches the demuxer or decoders
  // once it is started.
  void DoSeek(int64_t ms) {
    lastMs = -1;
    audioEndMs = 0;
    dropBelow = ms;
    waitKey = true;
    int r = -1;
    // The start is reached by byte position, which needs no time stamps or index.
    if (ms == 0) r = av_seek_frame(in.fmt, -1, 0, AVSEEK_FLAG_BYTE);
    if (r < 0) {
      // A second early, so that a key frame before the time is found; the
      // pictures up to the time are decoded and dropped.
      int64_t base = in.fmt->start_time == AV_NOPTS_VALUE ? 0 : in.fmt->start_time;
      // Demuxer time is in microseconds and includes the container's start: for 5000 ms and a
      // start of 500000 this gives 4500000. Passing it as the upper limit too asks for a position
      // at or before it.
      int64_t ts = base + std::max<int64_t>(0, ms - kSeekMarginMs) * 1000;
      r = avformat_seek_file(in.fmt, -1, INT64_MIN, ts, ts, 0);
      if (r < 0) r = av_seek_frame(in.fmt, -1, 0, AVSEEK_FLAG_BYTE);  // from the start, dropping up to ms
    }
    // Removes pictures and sound from the old position and lets a decoder already drained at the
    // end take packets again. The converter is dropped for the same reason, as it may hold old
    // samples.
    avcodec_flush_buffers(vdec);
    if (adec) avcodec_flush_buffers(adec);
    if (swr) swr_free(&swr);
  }

  // Each pass handles a seek first, then a stop, then parks if there is nothing to read, and
  // otherwise decodes one packet. Blocking on a full queue or sink happens inside Decode.
  void Run() {
    bool eof = false;
    if (opt.startMs > 0) DoSeek(opt.startMs);
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(m);
        if (seekPending) {
          seekPending = false;
          int64_t ms = seekMs;
          done = false;
          failed = false;
          error.clear();
          // Seeking reads from the file, so the lock is released meanwhile. A request that arrives
          // during it sets seekPending again and is taken on the next pass.
          lk.unlock();
          DoSeek(ms);
          eof = false;
          continue;
        }
        if (stop) return;
        if (eof || failed) {
          done = true;
          idle = true;
          idleCv.notify_all();
          // The thread stays alive after the end or an error, so a later seek can resume decoding.
          work.wait(lk, [&] { return stop || seekPending; });
          continue;
        }
      }
      int r = av_read_frame(in.fmt, pkt);
      // A demuxer may report the end of the data as another error; that counts as the end if the
      // input is exhausted and had no I/O error of its own.
      if (r == AVERROR_EOF || (r < 0 && avio_feof(in.fmt->pb) && in.fmt->pb->error == 0)) {
        eof = true;
        // Drains both decoders. If a stop or seek interrupts the pictures, the sound is not
        // drained either.
        if (Decode(vdec, nullptr, true) && adec) Decode(adec, nullptr, false);
        continue;
      }
      if (r < 0) {
        Fail("read error (" + AvError(r) + ")");
        continue;
      }
      if (pkt->stream_index == in.video) Decode(vdec, pkt, true);
      else if (adec && pkt->stream_index == in.audio) Decode(adec, pkt, false);
      // Each read fills pkt with a new reference, and the decoder does not take it over.
      av_packet_unref(pkt);
    }
  }
};

Decoder* Open(const Region& region, const Options& options, std::string* error) {
  QuietCodecLog();
  auto im = std::make_unique<Decoder>();
  im->opt = options;
  if (!im->in.Open(region, error)) return nullptr;
  im->in.Describe(&im->info);
  const AVStream* vs = im->in.fmt->streams[im->in.video];
  im->vdec = OpenDecoder(vs, error);
  if (!im->vdec) return nullptr;
  if (im->in.audio >= 0 && options.audioSink) {
    // A separate string, so that a movie which opens without sound leaves the caller's error
    // untouched.
    std::string aerr;
    im->adec = OpenDecoder(im->in.fmt->streams[im->in.audio], &aerr);
    // A movie whose sound cannot be decoded plays silent.
  }
  im->videoStart = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time;
  // The average rate is preferred, the stream's base rate is the fallback. 25/1 gives 40 ms and
  // 30000/1001 gives 33; without either the default step stays.
  AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) im->frameStep = std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num));
  im->outW = options.outWidth > 0 ? std::min(options.outWidth, kMaxSide) : im->info.width;
  im->outH = options.outHeight > 0 ? std::min(options.outHeight, kMaxSide) : im->info.height;
  im->pkt = av_packet_alloc();
  im->frame = av_frame_alloc();
  if (!im->pkt || !im->frame) {
    *error = "out of memory";
    return nullptr;
  }
  Decoder* raw = im.get();
  try {
    // Started last, when the fields it reads are all set. If it cannot start, im still owns the
    // decoder, and the destructor skips the join.
    raw->thread = std::thread([raw] { raw->Run(); });
  } catch (const std::system_error&) {
    *error = "no decode thread";
    return nullptr;
  }
  return im.release();
}

bool FrameAt(Decoder& im, int64_t ms, Frame* out) {
  bool got = false;
  // Lock-step: the decoder runs to its next stop after every step, until the
  // queue holds a frame that is not due yet or the decoder can go no further.
  if (im.opt.lockstep) im.Sync();
  for (;;) {
    bool popped = false;
    {
      std::lock_guard<std::mutex> g(im.m);
      // Passes over late pictures and keeps the newest one due: with 0, 40, 80 and 120 queued and
      // ms at 90, 80 is handed over and 120 stays. Buffers of skipped pictures and the caller's
      // previous one go to the pool.
      while (!im.queue.empty() && im.queue.front().ms <= ms) {
        if (!out->pixels.empty()) im.pool.push_back(std::move(out->pixels));
        *out = std::move(im.queue.front());
        im.queue.pop_front();
        popped = got = true;
      }
    }
    if (!popped) break;
    im.work.notify_all();
    // Free-running callers take what is ready and never wait for the decoder. In lock-step the
    // freed places are refilled first, and the loop looks again for pictures already due.
    if (!im.opt.lockstep) break;
    im.Sync();
  }
  return got;
}

Status StatusOf(Decoder& im) {
  std::lock_guard<std::mutex> g(im.m);
  // A failure is reported at once, even with pictures still queued; the end is reported after the
  // last one is taken.
  if (im.failed) return Status::Failed;
  return im.done && im.queue.empty() ? Status::Ended : Status::Running;
}

void ErrorOf(Decoder& im, std::string* out) {
  std::lock_guard<std::mutex> g(im.m);
  *out = im.error;
}

void Seek(Decoder& im, int64_t ms) {
  {
    std::lock_guard<std::mutex> g(im.m);
    im.seekPending = true;
    // A second request made before the thread takes the first simply replaces the time.
    im.seekMs = std::max<int64_t>(0, ms);
    for (Frame& f : im.queue) im.pool.push_back(std::move(f.pixels));
    im.queue.clear();
    // Cleared here rather than by the thread, so that Sync waits for the new position instead of
    // passing on the old end.
    im.done = false;
  }
  im.work.notify_all();
  if (im.opt.lockstep) im.Sync();
}

Decoder& D(void* p) { return *static_cast<Decoder*>(p); }

// Entries are matched by position, so their order must follow KivMovieTable. Callers hold a plain
// pointer obtained from the first function and must give it back to the second, which joins the
// thread and frees it.
const KivMovieTable kTable = {
    KIV_MOVIE_TABLE_VERSION,
    [](const Region* r, const Options* o, std::string* e) -> void* { return Open(*r, *o, e); },
    [](void* p) { delete static_cast<Decoder*>(p); },
    [](void* p) -> const Info* { return &D(p).info; },
    [](void* p) { return D(p).outW; },
    [](void* p) { return D(p).outH; },
    [](void* p, int64_t ms, Frame* out) { return FrameAt(D(p), ms, out); },
    [](void* p) { return StatusOf(D(p)); },
    [](void* p, std::string* out) { ErrorOf(D(p), out); },
    [](void* p, int64_t ms) { Seek(D(p), ms); },
    [](const Region* r, Info* info, std::string* e) { return ProbeRegion(*r, info, e); },
    [](int64_t afterBytes) { g_failAfter.store(afterBytes); },
};

}  // namespace

const KivMovieTable* LinkedMovieTable() { return &kTable; }

}  // namespace plat::movie

// C linkage keeps the name plain and default visibility exports it, so a loader can look it up by
// name. It returns the same table as LinkedMovieTable.
extern "C" __attribute__((visibility("default"))) const KivMovieTable* KivMovieTableGet(void) {
  return &plat::movie::kTable;
}
