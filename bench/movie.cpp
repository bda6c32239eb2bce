// Movies: decode and colour conversion of a 1280x720 MPEG-1 movie through the
// decoder core, against the codec library's own decode of the same file
// without conversion; the upload of a frame into a texture against memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kiv/graphics/movie_internal.h"
#include "platform/movie_encode.h"
#include "platform/movie_ff.h"

namespace {

// Measures what movie playback costs by giving one in-memory MPEG file to two decoders, then what
// a frame upload costs by setting the same pixels repeatedly. The movie is built on first use and
// shared, so both decode benchmarks read identical bytes and report frames per second of wall
// time. Opening and closing the decoder falls inside every timed iteration on both sides.
constexpr int kFrames = 100;

const std::vector<uint8_t>& Movie720() {
  // The initialiser runs once and its result lasts for the whole process, so after a failed encode
  // later callers get the same empty vector.
  static std::vector<uint8_t> bytes = [] {
    plat::movie::EncodeParams params;
    params.width = 1280;
    params.height = 720;
    params.frames = kFrames;
    params.detail = true;
    params.quality = 4;
    std::string path = "/tmp/kiv_bench_movie720.mpg", err;
    std::vector<uint8_t> out;
    if (!plat::movie::EncodeMovie(params, path, &err)) {
      std::fprintf(stderr, "bench movie: %s\n", err.c_str());
      return out;
    }
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      out.resize(static_cast<size_t>(std::ftell(f)));
      std::fseek(f, 0, SEEK_SET);
      if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
      std::fclose(f);
    }
    std::remove(path.c_str());
    return out;
  }();
  return bytes;
}

// The decoder core: demux, decode, convert to 32-bit frames (one decode thread,
// the caller waiting for each frame).
void BM_MovieDecodeConvert720(benchmark::State& state) {
  const auto& bytes = Movie720();
  int64_t frames = 0;
  for (auto _ : state) {
    plat::movie::Region r;
    r.memory = bytes.data();
    r.length = static_cast<int64_t>(bytes.size());
    plat::movie::Options o;
    o.lockstep = true;
    std::string err;
    auto p = plat::movie::Player::Open(r, o, &err);
    if (!p) {
      state.SkipWithError(err.c_str());
      return;
    }
    plat::movie::Frame f;
    // Request times rise by 40, from 0 to at most 4360 over 110 turns, ten more than the encoded
    // frames. The loop ends sooner once the status leaves Running, and only requests that return
    // true are counted.
    for (int i = 0; i < kFrames + 10 && p->status() == plat::movie::Status::Running; ++i)
      if (p->FrameAt(i * 40, &f)) ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// Wall time is needed because the decoding runs on another thread, whose work the caller's CPU
// time would leave out.
BENCHMARK(BM_MovieDecodeConvert720)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MemIo {
  const std::vector<uint8_t>* b;
  int64_t pos = 0;
};
// Clamps the request to what is left: with 100000 bytes and pos at 65536, a request for 65536
// yields 34464. The next call finds nothing left and returns AVERROR_EOF, which tells libavformat
// to stop.
int Read(void* o, uint8_t* buf, int n) {
  auto* m = static_cast<MemIo*>(o);
  int64_t left = static_cast<int64_t>(m->b->size()) - m->pos;
  if (left <= 0) return AVERROR_EOF;
  n = static_cast<int>(std::min<int64_t>(n, left));
  std::memcpy(buf, m->b->data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
// AVSEEK_SIZE only asks for the length, so it is answered before pos is touched. AVSEEK_FORCE is a
// flag that may be mixed into whence and is masked off. A position past the end is accepted, and
// Read then reports the end of the file.
int64_t Seek(void* o, int64_t off, int whence) {
  auto* m = static_cast<MemIo*>(o);
  if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return static_cast<int64_t>(m->b->size());
  m->pos = (whence & 3) == SEEK_SET ? off : (whence & 3) == SEEK_CUR ? m->pos + off : m->b->size() + off;
  return m->pos;
}

// The codec library alone: the same file decoded on this thread, no conversion.
void BM_MovieDecodeOnlyReference720(benchmark::State& state) {
  const auto& bytes = Movie720();
  int64_t frames = 0;
  for (auto _ : state) {
    MemIo io{&bytes};
    AVIOContext* avio =
        avio_alloc_context(static_cast<uint8_t*>(av_malloc(65536)), 65536, 0, &io, Read, nullptr, Seek);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = avio;
    avformat_open_input(&fmt, nullptr, nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, fmt->streams[vi]->codecpar);
    c->thread_count = 1;
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == vi && avcodec_send_packet(c, pkt) >= 0)
        while (avcodec_receive_frame(c, fr) >= 0) ++frames;
      av_packet_unref(pkt);
    }
    // A null packet puts the decoder into draining mode, so frames it still holds for reordering
    // come out and are counted too.
    avcodec_send_packet(c, nullptr);
    while (avcodec_receive_frame(c, fr) >= 0) ++frames;
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    // The caller owns a custom I/O context, so closing the input does not free it. The buffer is
    // taken from avio because libavformat may have replaced the one first allocated, and it must
    // go before the context that points to it.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieDecodeOnlyReference720)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 1280x720 frame into the movie picture's texture (the software copy).
void BM_MovieFrameUpload720(benchmark::State& state) {
  std::vector<uint32_t> frame(1280 * 720, 0xFF336699u);
  KivMovieScreen* s = KivMovieScreenCreate(1280, 720, 0, 0);
  for (auto _ : state) {
    KivMovieScreenSetFrame(s, frame.data());
    benchmark::ClobberMemory();
  }
  KivMovieScreenRelease(s);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size() * 4));
}
BENCHMARK(BM_MovieFrameUpload720);

void BM_MovieFrameMemcpyReference720(benchmark::State& state) {
  std::vector<uint32_t> frame(1280 * 720, 0xFF336699u), dst(1280 * 720);
  for (auto _ : state) {
    std::memcpy(dst.data(), frame.data(), frame.size() * 4);
    benchmark::ClobberMemory();
  }
  // Counts the same 3,686,400 bytes per iteration as the upload, so the two rates compare
  // directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size() * 4));
}
BENCHMARK(BM_MovieFrameMemcpyReference720);

}  // namespace
