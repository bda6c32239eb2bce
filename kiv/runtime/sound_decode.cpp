// WAV and Ogg Vorbis readers.
#include "kiv/runtime/sound_decode.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

// ---- WAV

namespace {

// Returns false so that a caller can give the reason and leave in one statement; with a null `err`
// the reason is dropped.
bool Fail(std::string* err, const char* why) {
  if (err) *err = why;
  return false;
}

}  // namespace

bool KivWavParse(const uint8_t* data, size_t size, KivWavInfo* out, std::string* err) {
  plat::ByteReader r(data, size);
  if (size == 0) return Fail(err, "empty file");
  if (r.view(4) != "RIFF") return Fail(err, "not a RIFF file");
  r.u32();  // the RIFF size is often wrong; the chunks are checked one by one
  if (r.view(4) != "WAVE") return Fail(err, "not a WAVE file");
  bool haveFmt = false;
  plat::audio::WaveFormat fmt;
  // A chunk header takes 8 bytes, so a shorter tail ends the walk and leads to the failure at the
  // bottom.
  while (r.ok() && r.remaining() >= 8) {
    std::string_view id = r.view(4);
    uint32_t len = r.u32();
    size_t at = r.pos();
    if (id == "fmt ") {
      if (len < 16 || !r.fits(len)) return Fail(err, "format chunk too short");
      plat::ByteReader f = r.sub(len);
      fmt.tag = f.u16();
      fmt.channels = f.u16();
      fmt.rate = f.u32();
      fmt.bytesPerSec = f.u32();
      fmt.blockAlign = f.u16();
      fmt.bits = f.u16();
      // In the extensible layout the 16-byte sub-format identifier starts at byte 24, hence the
      // minimum of 40. Its first two bytes hold the plain format tag.
      if (fmt.tag == 0xFFFE) {  // extensible: the sub-format decides
        if (len < 40) return Fail(err, "extensible format chunk too short");
        f.seek(24);
        uint16_t sub = f.u16();
        if (sub != 1) return Fail(err, "unsupported sample format");
        fmt.tag = 1;
      }
      fmt.extra = 0;
      if (fmt.tag != 1) return Fail(err, "not PCM data");
      if (fmt.channels != 1 && fmt.channels != 2) return Fail(err, "unsupported channel count");
      if (fmt.bits != 8 && fmt.bits != 16) return Fail(err, "unsupported sample size");
      if (fmt.rate == 0 || fmt.rate > plat::audio::kFreqMax) return Fail(err, "unsupported sample rate");
      // Both fields are computed again, replacing the header's values: 16-bit stereo gives 2 * 16
      // / 8 = 4 bytes a block. The checks above leave 1, 2 or 4, so the modulo on the data size
      // can't divide by zero.
      fmt.blockAlign = static_cast<uint16_t>(fmt.channels * fmt.bits / 8);
      fmt.bytesPerSec = fmt.rate * fmt.blockAlign;
      haveFmt = true;
    } else if (id == "data") {
      if (!haveFmt) return Fail(err, "data chunk before the format chunk");
      uint64_t avail = r.remaining();
      // With 4-byte blocks, a chunk that claims 1000 bytes when 503 remain gives 503 - 3 = 500.
      uint64_t n = std::min<uint64_t>(len, avail);
      n -= n % fmt.blockAlign;
      if (n == 0) return Fail(err, "no sample data");
      if (n > plat::audio::kMaxBufferBytes) return Fail(err, "sample data too large");
      out->format = fmt;
      out->dataOffset = static_cast<uint32_t>(at);
      out->dataSize = static_cast<uint32_t>(n);
      return true;
    } else {
      if (!r.skip(len)) return Fail(err, "chunk runs past the end of the file");
    }
    if (len & 1) r.skip(1);  // chunks are padded to even sizes
    if (!r.ok()) break;
  }
  return Fail(err, haveFmt ? "no data chunk" : "no format chunk");
}

// ---- Ogg Vorbis

namespace {

// Copies whole items only, as fread does: with 10 bytes left, a request for items of 4 bytes
// yields 2 items and moves `pos_` by 8. The subtraction relies on `pos_` never passing the end,
// which MemSeek ensures.
size_t MemRead(void* ptr, size_t size, size_t count, void* src) {
  auto* s = static_cast<KivOggStream*>(src);
  if (size == 0 || count == 0) return 0;
  size_t avail = s->file_.size() - s->pos_;
  size_t items = std::min(count, avail / size);
  if (items) std::memcpy(ptr, s->file_.data() + s->pos_, items * size);
  s->pos_ += items * size;
  return items;
}

// Refuses a target outside the bytes and then leaves `pos_` as it was; the exact end is allowed.
// With 100 bytes and `pos_` at 40, a relative move of 70 exceeds the 60 left and gives -1.
int MemSeek(void* src, ogg_int64_t offset, int whence) {
  auto* s = static_cast<KivOggStream*>(src);
  int64_t size = static_cast<int64_t>(s->file_.size());
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s->pos_) : size;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if ((offset > 0 && offset > size - base) || (offset < 0 && -offset > base)) return -1;
  s->pos_ = static_cast<size_t>(base + offset);
  return 0;
}

long MemTell(void* src) { return static_cast<long>(static_cast<KivOggStream*>(src)->pos_); }

}  // namespace

struct KivOggStream::Impl {
  OggVorbis_File vf{};
  // Set once the decoder holds state that ov_clear must free.
  bool open = false;
};

KivOggStream::KivOggStream() : impl_(std::make_unique<Impl>()) {}

KivOggStream::~KivOggStream() {
  if (impl_->open) ov_clear(&impl_->vf);
}

bool KivOggStream::Open(std::vector<uint8_t>&& file, std::string* err) {
  file_ = std::move(file);
  pos_ = 0;
  if (file_.empty()) return Fail(err, "empty file");
  // The decoder keeps `this` as its data source, so the object must stay at its address while
  // open. There is no close callback because `file_` owns the bytes.
  ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
  if (ov_open_callbacks(this, &impl_->vf, nullptr, 0, cb) != 0) return Fail(err, "not an Ogg Vorbis stream");
  // Set before the checks below, so that the destructor also clears a stream they reject.
  impl_->open = true;
  vorbis_info* vi = ov_info(&impl_->vf, -1);
  if (!vi) return Fail(err, "no stream information");
  int channels = vi->channels;
  long rate = vi->rate;
  if (channels != 1 && channels != 2) return Fail(err, "unsupported channel count");
  if (rate <= 0 || rate > static_cast<long>(plat::audio::kFreqMax)) return Fail(err, "unsupported sample rate");
  ogg_int64_t frames = ov_pcm_total(&impl_->vf, -1);
  if (frames <= 0) return Fail(err, "no length");
  format_ = plat::audio::MakePcmFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 16);
  totalBytes_ = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * 2u;
  return true;
}

// ov_read may return far less than was asked for, so the loop goes on until `len` is filled or the
// stream ends. The arguments 0, 2, 1 select little-endian, 16-bit, signed samples.
uint32_t KivOggStream::Read(uint8_t* dst, uint32_t len) {
  if (!impl_->open) return 0;
  len -= len % format_.blockAlign;
  uint32_t got = 0;
  int holes = 0;
  while (got < len) {
    int section = 0;
    int want = static_cast<int>(std::min<uint32_t>(len - got, 1u << 20));
    long n = ov_read(&impl_->vf, reinterpret_cast<char*>(dst + got), want, 0, 2, 1, &section);
    // One call passes over up to 63 gaps; the 64th ends it, which bounds the loop on badly damaged
    // data.
    if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data: go on after it
    if (n <= 0) break;
    // A chained stream may change its format; only the first one is played.
    vorbis_info* vi = ov_info(&impl_->vf, -1);
    // Leaves before `got` grows, so bytes decoded in another format are not counted in the result.
    if (!vi || vi->channels != format_.channels || vi->rate != static_cast<long>(format_.rate)) break;
    got += static_cast<uint32_t>(n);
  }
  return got - got % format_.blockAlign;
}

bool KivOggStream::SeekFrame(int64_t frame) {
  if (!impl_->open) return false;
  return ov_pcm_seek(&impl_->vf, frame) == 0;
}

bool KivOggDecodeAll(std::vector<uint8_t>&& file, uint32_t maxBytes, std::vector<uint8_t>* pcm,
                     plat::audio::WaveFormat* format, std::string* err) {
  auto s = std::make_unique<KivOggStream>();
  if (!s->Open(std::move(file), err)) return false;
  uint64_t limit = std::min<uint64_t>(s->TotalBytes(), maxBytes);
  pcm->clear();
  // Grow as the data really decodes, so a false length cannot force a huge
  // block; a claimed length up to 32 MiB is reserved at once.
  pcm->reserve(static_cast<size_t>(std::min<uint64_t>(limit, 32u << 20)));
  size_t used = 0;
  while (used < limit) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(limit - used, 1u << 20));
    // Read needs the room beforehand; the resize after the loop cuts off what was not filled.
    pcm->resize(used + chunk);
    uint32_t n = s->Read(pcm->data() + used, static_cast<uint32_t>(chunk));
    used += n;
    // Also ends the loop when the remaining limit is smaller than one frame, since Read then
    // rounds the request down to 0.
    if (n == 0) break;
  }
  pcm->resize(used);
  if (used == 0) return Fail(err, "no audio data");
  *format = s->Format();
  return true;
}
