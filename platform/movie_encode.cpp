// Test movies (see movie_encode.h).
#include "platform/movie_encode.h"
#include "platform/movie_ff.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace plat::movie {
namespace {

constexpr uint32_t kSteps[4] = {0xC02020, 0x20C020, 0x2020C0, 0xE0E0E0};
constexpr int kRate = 44100;

// Owns the codec and muxer objects from the moment they are assigned, so an early return from
// EncodeMovie releases whatever exists by then. The two streams belong to fmt and are freed with
// it; error is borrowed from the caller and must not be null.
struct Writer {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* v = nullptr;
  AVCodecContext* a = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::string* error = nullptr;

  // The file is closed before its context is freed, since the handle hangs off fmt. The codec
  // library's free functions accept null, so a half-built Writer is fine here.
  ~Writer() {
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (fmt) {
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
  }

  bool Fail(const char* what) {
    *error = what;
    return false;
  }

  // Feeds one frame and writes every packet it yields, which may be none or several. EAGAIN means
  // the encoder wants more input; EOF follows a null frame once the encoder is drained.
  bool Write(AVCodecContext* c, AVStream* st, const AVFrame* f) {
    if (avcodec_send_frame(c, f) < 0) return Fail("encode");
    for (;;) {
      int r = avcodec_receive_packet(c, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("encode");
      // The muxer may choose its own stream time base when the header is written, so times are
      // converted here: pts 1 in 1/25 becomes 3600 in 1/90000.
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      // This call takes over the packet's reference and leaves pkt blank, ready for the next
      // receive.
      if (av_interleaved_write_frame(fmt, pkt) < 0) return Fail("write");
    }
  }
};

}  // namespace

// Whole division holds a colour for fps frames: at 25 fps, frame 130 gives 130 / 25 = 5, then 5 %
// 4 = 1, so 0x20C020. The frame number must not be negative, as it would index before the table.
uint32_t EncodeStepColour(int32_t frame, int32_t fps) { return kSteps[(frame / (fps > 0 ? fps : 1)) % 4]; }

bool EncodeMovie(const EncodeParams& params, const std::string& path, std::string* error) {
  QuietCodecLog();
  Writer w;
  w.error = error;
  if (avformat_alloc_output_context2(&w.fmt, nullptr, params.asf ? "asf" : "mpeg", path.c_str()) < 0 || !w.fmt)
    return w.Fail("no muxer");
  const AVCodec* vc = avcodec_find_encoder(params.asf ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_MPEG1VIDEO);
  const AVCodec* ac = avcodec_find_encoder(params.asf ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_MP2);
  if (!vc || (params.audio && !ac)) return w.Fail("no encoder");
  w.v = avcodec_alloc_context3(vc);
  w.v->width = params.width;
  w.v->height = params.height;
  w.v->time_base = AVRational{1, params.fps};
  w.v->framerate = AVRational{params.fps, 1};
  w.v->pix_fmt = AV_PIX_FMT_YUV420P;
  w.v->gop_size = params.fps / 2;
  w.v->max_b_frames = 0;
  w.v->flags |= AV_CODEC_FLAG_QSCALE;
  w.v->global_quality = FF_QP2LAMBDA * params.quality;
  w.v->thread_count = 1;
  // Containers with this flag keep the codec headers in the file header. It must be set before the
  // encoder is opened, and the parameters are copied to the stream after that so they include
  // those headers.
  if (w.fmt->oformat->flags & AVFMT_GLOBALHEADER) w.v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.v, vc, nullptr) < 0) return w.Fail("video encoder");
  w.vs = avformat_new_stream(w.fmt, nullptr);
  avcodec_parameters_from_context(w.vs->codecpar, w.v);
  w.vs->time_base = w.v->time_base;
  if (params.audio) {
    w.a = avcodec_alloc_context3(ac);
    w.a->sample_rate = kRate;
    // The sample layout must match the fill loop below: planar float for WMA, interleaved 16-bit
    // for layer 2.
    w.a->sample_fmt = params.asf ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&w.a->ch_layout, &stereo);
    w.a->bit_rate = 128000;
    w.a->time_base = AVRational{1, kRate};
    if (w.fmt->oformat->flags & AVFMT_GLOBALHEADER) w.a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.a, ac, nullptr) < 0) return w.Fail("audio encoder");
    w.as = avformat_new_stream(w.fmt, nullptr);
    avcodec_parameters_from_context(w.as->codecpar, w.a);
    w.as->time_base = w.a->time_base;
  }
  // The file is created after the encoders are open, so unsupported settings fail without touching
  // the path.
  if (avio_open(&w.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return w.Fail("cannot create the file");
  if (avformat_write_header(w.fmt, nullptr) < 0) return w.Fail("header");
  w.frame = av_frame_alloc();
  w.pkt = av_packet_alloc();
  AVFrame* af = av_frame_alloc();
  struct FreeFrame {
    AVFrame* f;
    ~FreeFrame() { av_frame_free(&f); }
  } afGuard{af};
  int64_t samples = 0;
  const int asz = params.audio ? (w.a->frame_size > 0 ? w.a->frame_size : 1024) : 0;
  for (int32_t i = 0; i < params.frames; ++i) {
    uint32_t rgb = params.colour ? params.colour(i) : EncodeStepColour(i, params.fps);
    double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    auto y = static_cast<uint8_t>(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
    auto u = static_cast<uint8_t>(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
    auto vv = static_cast<uint8_t>(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
    // A new buffer for each picture, because the encoder may still hold a reference to the last
    // one.
    av_frame_unref(w.frame);
    w.frame->format = AV_PIX_FMT_YUV420P;
    w.frame->width = params.width;
    w.frame->height = params.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return w.Fail("out of memory");
    for (int row = 0; row < params.height; ++row) {
      uint8_t* line = w.frame->data[0] + row * w.frame->linesize[0];
      std::fill_n(line, params.width, y);
      // The sum stays within a byte: with y at its highest, 235, it is at most 117 + 63 + 31 + 24
      // = 235.
      if (params.detail)
        for (int x = 0; x < params.width; ++x)
          line[x] = static_cast<uint8_t>(y / 2 + ((x + 4 * i) & 255) / 4 + ((row + 2 * i) & 127) / 4 +
                                         (((x >> 4) ^ (row >> 4)) & 1) * 24);
    }
    for (int row = 0; row < (params.height + 1) / 2; ++row) {
      std::fill_n(w.frame->data[1] + row * w.frame->linesize[1], (params.width + 1) / 2, u);
      std::fill_n(w.frame->data[2] + row * w.frame->linesize[2], (params.width + 1) / 2, vv);
    }
    w.frame->pts = i;
    if (!w.Write(w.v, w.vs, w.frame)) return false;
    // Keeps the sound level with the end of picture i, comparing samples / kRate with (i + 1) /
    // fps without division. At 25 fps a picture lasts 1764 samples, so with 1152-sample frames the
    // first picture is followed by two.
    while (params.audio && samples * params.fps < int64_t{i + 1} * kRate) {
      av_frame_unref(af);
      af->format = w.a->sample_fmt;
      af->nb_samples = asz;
      av_channel_layout_copy(&af->ch_layout, &w.a->ch_layout);
      af->sample_rate = kRate;
      if (av_frame_get_buffer(af, 0) < 0) return w.Fail("out of memory");
      for (int k = 0; k < asz; ++k) {
        // The phase comes from the running sample count, so the tone has no break between frames.
        double s = 0.5 * std::sin(2 * M_PI * params.toneHz * static_cast<double>(samples + k) / kRate);
        if (params.asf) {
          reinterpret_cast<float*>(af->data[0])[k] = static_cast<float>(s);
          reinterpret_cast<float*>(af->data[1])[k] = static_cast<float>(s);
        } else {
          auto v16 = static_cast<int16_t>(std::lround(s * 32767));
          reinterpret_cast<int16_t*>(af->data[0])[2 * k] = v16;
          reinterpret_cast<int16_t*>(af->data[0])[2 * k + 1] = v16;
        }
      }
      af->pts = samples;
      samples += asz;
      if (!w.Write(w.a, w.as, af)) return false;
    }
  }
  // Null frames drain what the encoders still hold; this has to happen before the trailer closes
  // the stream.
  if (!w.Write(w.v, w.vs, nullptr)) return false;
  if (params.audio && !w.Write(w.a, w.as, nullptr)) return false;
  if (av_write_trailer(w.fmt) < 0) return w.Fail("trailer");
  return true;
}

}  // namespace plat::movie
