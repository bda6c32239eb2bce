// Encoder for GE and WQD pictures (tests and fixtures only).
#include "tools/gewqd/gewqd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"

namespace gewqd {

namespace {

// Turns 32-bit pixels into GE files, or the difference of two pictures into a WQD file, all built
// in memory and returned as byte vectors. EncodeGe arranges the pixels by method; planes, YCbCr
// and row deltas then go through Packed, which compresses them with LzCompress, and GeFile puts
// the header in front, while raw pixels go straight to GeFile. EncodeWqd XORs the two pictures,
// then uses the same RowDeltaEncode and LzCompress steps under its own header. LzCompress finds
// the matches, and TokenWriter packs them into the stream.
class TokenWriter {
 public:
  explicit TokenWriter(std::vector<uint8_t>* out) : out_(out) {}
  void literal(const uint8_t* p, size_t n) {
    begin(false);
    out_->push_back(static_cast<uint8_t>(n));
    out_->insert(out_->end(), p, p + n);
  }
  // Bit 3 of the first byte marks the short form. Offset 5 and length 7 give 5 << 4 | 8 | 3 =
  // 0x5B, stored low byte first as 5B 00.
  void shortRef(size_t off, size_t len) {  // len 4..11, off 1..4095
    begin(true);
    unsigned w = static_cast<unsigned>(off << 4) | 8u | static_cast<unsigned>(len - 4);
    out_->push_back(static_cast<uint8_t>(w));
    out_->push_back(static_cast<uint8_t>(w >> 8));
  }
  // The length field has 11 bits, so with len at most 2051 bit 3 of the first byte stays clear,
  // which tells this form from the short one. Offset 100 and length 300 give v = 0x064128, stored
  // as 41 06 28: the upper 16 bits low byte first, then the lowest byte.
  void longRef(size_t off, size_t len) {  // len 4..2051, off 4..4095
    begin(true);
    unsigned v = static_cast<unsigned>(off << 12) | static_cast<unsigned>(len - 4);
    unsigned w = v >> 8;
    out_->push_back(static_cast<uint8_t>(w));
    out_->push_back(static_cast<uint8_t>(w >> 8));
    out_->push_back(static_cast<uint8_t>(v));
  }
  size_t tokens() const { return tokens_; }

 private:
  // Must run before a token's own bytes are appended, because the control byte has to precede the
  // eight tokens it describes. The byte is reserved as 0 and its bits are filled in later: set for
  // a reference, clear for a literal.
  void begin(bool ref) {
    if (slot_ == 8) {
      ctrlAt_ = out_->size();
      out_->push_back(0);
      slot_ = 0;
    }
    if (ref) (*out_)[ctrlAt_] |= static_cast<uint8_t>(1u << slot_);
    ++slot_;
    ++tokens_;
  }
  std::vector<uint8_t>* out_;
  size_t ctrlAt_ = 0;
  // Starting at 8, as if a group were full, makes the first token open a control byte; empty input
  // therefore yields no bytes at all.
  int slot_ = 8;
  size_t tokens_ = 0;
};

uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  // The 15 bits match the 1 << 15 entries of head in LzCompress. Different bytes may share a hash,
  // so the search there still compares the data itself.
  return (v * 2654435761u) >> 17;  // 15 bits
}

}  // namespace

std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, const LzOptions& opt) {
  std::vector<uint8_t> out;
  TokenWriter tw(&out);
  const int maxLit = std::clamp(opt.maxLiteral, 1, 255);
  const size_t maxOff = static_cast<size_t>(std::clamp(opt.maxOffset, 1, 4095));
  const bool refs = opt.matches && (opt.shortForm || opt.longForm);
  // head holds the newest position for each hash and prev links each position to the one before it
  // with the same hash; -1 ends a chain.
  std::vector<int64_t> head(1 << 15, -1), prev(size, -1);
  size_t litStart = 0, pos = 0;
  auto tick = [&] {
    // An empty literal counts as a token too. With a setting of 3 this fires at counts 2, 5 and 8,
    // so every third token is empty.
    if (opt.emptyLiteralEvery > 0 && tw.tokens() % static_cast<size_t>(opt.emptyLiteralEvery) == static_cast<size_t>(opt.emptyLiteralEvery) - 1)
      tw.literal(nullptr, 0);
  };
  auto flushLiterals = [&](size_t end) {
    // A run longer than one token allows is split: 600 bytes at the default 255 become 255, 255
    // and 90.
    while (litStart < end) {
      size_t n = std::min<size_t>(maxLit, end - litStart);
      tw.literal(data + litStart, n);
      litStart += n;
      tick();
    }
  };
  auto insert = [&](size_t p) {
    // Hash4 reads four bytes, so the last three positions are never entered.
    if (p + 4 > size) return;
    uint32_t h = Hash4(data + p);
    prev[p] = head[h];
    head[h] = static_cast<int64_t>(p);
  };
  while (pos < size) {
    size_t bestLen = 0, bestOff = 0;
    if (refs && pos + 4 <= size) {
      const size_t maxLen = std::min<size_t>(opt.longForm ? 2051 : 11, size - pos);
      // Close offsets (1-3) can only use the short form; try them first.
      if (opt.shortForm)
        for (size_t off = 1; off <= 3 && off <= pos && off <= maxOff; ++off) {
          // The source may run into the bytes being matched, so offset 1 describes a repeated
          // byte. This works as long as the copy is made byte by byte from the front.
          size_t n = 0;
          while (n < 11 && n < maxLen && data[pos + n] == data[pos - off + n]) ++n;
          if (n > bestLen) bestLen = n, bestOff = off;
        }
      int64_t cand = head[Hash4(data + pos)];
      // The chain runs from newest to oldest, so offsets only grow and the first one beyond maxOff
      // ends the search. The limit of 32 steps bounds the time spent on repetitive data.
      for (int depth = 0; cand >= 0 && depth < 32; ++depth, cand = prev[cand]) {
        size_t off = pos - static_cast<size_t>(cand);
        if (off > maxOff) break;
        size_t limit = maxLen;
        // The long form cannot carry offsets below 4, so these matches are held to the 11 bytes of
        // the short form.
        if (off < 4 || !opt.longForm) limit = std::min<size_t>(limit, 11);
        if (!opt.shortForm && off < 4) continue;
        size_t n = 0;
        while (n < limit && data[pos + n] == data[cand + n]) ++n;
        // Strictly longer only, so among equal lengths the nearest match found first is kept.
        if (n > bestLen) bestLen = n, bestOff = off;
      }
      if (!opt.shortForm && bestOff < 4) bestLen = 0;
    }
    if (bestLen >= 4) {
      // Pending literals must go out before the reference, since tokens follow the order of the
      // data.
      flushLiterals(pos);
      if (opt.shortForm && (bestLen <= 11 || bestOff < 4 || !opt.longForm)) {
        bestLen = std::min<size_t>(bestLen, 11);
        tw.shortRef(bestOff, bestLen);
      } else {
        tw.longRef(bestOff, bestLen);
      }
      tick();
      // Positions inside the match are entered as well, so later matches can start in the middle
      // of it.
      for (size_t k = 0; k < bestLen; ++k) insert(pos + k);
      pos += bestLen;
      litStart = pos;
    } else {
      insert(pos);
      ++pos;
    }
  }
  flushLiterals(size);
  return out;
}

// The lowest bit wins when several are set: 6 selects up, and 8 selects raw because bits 0-2 are
// clear.
Filter FilterOf(uint8_t f) {
  if (f & 1) return kLeft;
  if (f & 2) return kUp;
  if (f & 4) return kAverage;
  return kRaw;
}

namespace {

// Channels run 0 blue, 1 green, 2 red, 3 alpha, so a three-byte row drops alpha.
uint8_t ChannelOf(uint32_t p, int c) { return static_cast<uint8_t>(p >> (8 * c)); }

// Stored bytes of one row under a filter (pixel = prediction - stored).
void EncodeRow(std::vector<uint8_t>* out, const uint32_t* row, const uint32_t* above, int w, int bpp,
               Filter f) {
  // A first row asked to use up or average (a file no decoder accepts) predicts from zeros.
  std::vector<uint32_t> zeros;
  if (!above) {
    zeros.assign(static_cast<size_t>(w), 0);
    above = zeros.data();
  }
  for (int j = 0; j < w; ++j) {
    for (int c = 0; c < bpp; ++c) {
      int px = ChannelOf(row[j], c);
      int pred;
      switch (f) {
        // -1 means no prediction: the first pixel of a left or average row is stored as it is, not
        // as a difference.
        case kLeft: pred = j ? ChannelOf(row[j - 1], c) : -1; break;
        case kUp: pred = ChannelOf(above[j], c); break;
        case kAverage: pred = j ? (ChannelOf(row[j - 1], c) + ChannelOf(above[j], c)) / 2 : -1; break;
        default: pred = -1; break;
      }
      // The difference wraps modulo 256. A prediction of 10 for the value 12 stores 254, and 10 -
      // 254 wraps back to 12.
      out->push_back(static_cast<uint8_t>(pred < 0 ? px : pred - px));
    }
  }
}

// Reads each byte as a signed distance from zero, so 254 costs 2. Small differences of either sign
// make a row cheap.
uint64_t Cost(const std::vector<uint8_t>& bytes, size_t from) {
  uint64_t s = 0;
  for (size_t k = from; k < bytes.size(); ++k) s += bytes[k] < 128 ? bytes[k] : 256 - bytes[k];
  return s;
}

}  // namespace

std::vector<uint8_t> RowDeltaEncode(const uint32_t* px, int w, int h, int pitch, int bpp,
                                    std::vector<uint8_t> filters) {
  std::vector<uint8_t> rows;
  // A short list is filled up and a long one cut to h entries. A caller's own 0xFF also means
  // choose, though FilterOf would read it as left.
  filters.resize(static_cast<size_t>(h), 0xFF);  // 0xFF: choose
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px + static_cast<size_t>(y) * pitch;
    const uint32_t* above = y ? row - pitch : nullptr;
    if (filters[y] == 0xFF) {
      uint8_t best = kRaw;
      uint64_t bestCost = ~0ull;
      for (uint8_t f : {kRaw, kLeft, kUp, kAverage}) {
        if (y == 0 && (f == kUp || f == kAverage)) continue;
        std::vector<uint8_t> trial;
        EncodeRow(&trial, row, above, w, bpp, static_cast<Filter>(f));
        uint64_t c = Cost(trial, 0);
        // On a tie the earlier filter in the list stays, so raw is preferred.
        if (c < bestCost) bestCost = c, best = f;
      }
      filters[y] = best;
    }
    // The output keeps the filter byte exactly as given, extra bits included; only the row's
    // encoding goes through FilterOf.
    EncodeRow(&rows, row, above, w, bpp, FilterOf(filters[y]));
  }
  std::vector<uint8_t> out(filters.begin(), filters.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

namespace {

std::vector<uint8_t> GeFile(int w, int h, const GeOptions& opt, uint16_t method, uint32_t unpacked,
                            const std::vector<uint8_t>& payload) {
  plat::ByteWriter wr;
  wr.put("GE", 2);
  // The fields up to and including method take 30 bytes, so a smaller headerSize is raised to
  // match them. The two sizes and the payload follow after the padding.
  uint16_t hs = std::max<uint16_t>(opt.headerSize, 30);
  wr.u16(hs);
  wr.s32(opt.x);
  wr.s32(opt.y);
  wr.s32(w);
  wr.s32(h);
  wr.s32(opt.cellWidth);
  wr.s32(opt.cellHeight);
  wr.u16(method);
  for (int k = 30; k < hs; ++k) wr.u8(opt.padByte);
  wr.u32(unpacked);
  wr.u32(static_cast<uint32_t>(payload.size()));
  wr.put(payload.data(), payload.size());
  return wr.take();
}

std::vector<uint8_t> Packed(int w, int h, std::vector<uint8_t> unpacked, const GeOptions& opt) {
  // The extra zeros are added before compression, so they count in the unpacked size in the
  // header.
  unpacked.insert(unpacked.end(), opt.extraUnpacked, 0);
  std::vector<uint8_t> lz = LzCompress(unpacked.data(), unpacked.size(), opt.lz);
  return GeFile(w, h, opt, opt.method, static_cast<uint32_t>(unpacked.size()), lz);
}

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }
int8_t ClampS8(double v) { return static_cast<int8_t>(std::clamp(std::lround(v), -128l, 127l)); }

}  // namespace

// Nothing compares the bytes with w, h or opt.method; the header simply states what the caller
// passed.
std::vector<uint8_t> EncodeGeUnpacked(int w, int h, const std::vector<uint8_t>& unpacked,
                                      const GeOptions& opt) {
  return Packed(w, h, unpacked, opt);
}

std::vector<uint8_t> EncodeGeYcbcr(int w, int h, const std::vector<int8_t>& cb, const std::vector<int8_t>& cr,
                                   const std::vector<uint8_t>& y, const GeOptions& opt) {
  std::vector<uint8_t> u;
  // Signed chroma bytes keep their bit pattern here, so -1 is stored as 255.
  u.insert(u.end(), cb.begin(), cb.end());
  u.insert(u.end(), cr.begin(), cr.end());
  u.insert(u.end(), y.begin(), y.end());
  GeOptions o = opt;
  // Set on a copy, so the header says 2 whatever method the caller's options hold.
  o.method = 2;
  return Packed(w, h, u, o);
}

std::vector<uint8_t> EncodeGe(const uint32_t* px, int w, int h, const GeOptions& opt) {
  const size_t n = static_cast<size_t>(w) * h;
  switch (opt.method) {
    case 1: {
      std::vector<uint8_t> u(4 * n);
      for (size_t k = 0; k < n; ++k) {
        // Four whole planes follow one another: alpha, red, green, blue.
        u[k] = ChannelOf(px[k], 3);
        u[n + k] = ChannelOf(px[k], 2);
        u[2 * n + k] = ChannelOf(px[k], 1);
        u[3 * n + k] = ChannelOf(px[k], 0);
      }
      return Packed(w, h, u, opt);
    }
    case 2: {
      // One chroma sample serves a block of 2 x 2 pixels, so this layout expects an even width and
      // height.
      const size_t q = n / 4;
      std::vector<int8_t> cb(q), cr(q);
      std::vector<uint8_t> y(n);
      for (size_t k = 0; k < n; ++k) {
        double r = ChannelOf(px[k], 2), g = ChannelOf(px[k], 1), b = ChannelOf(px[k], 0);
        y[k] = Clamp8(0.299 * r + 0.587 * g + 0.114 * b);
      }
      const int cw = w / 2;
      for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < cw; ++i) {
          double sb = 0, sr = 0;
          for (int d = 0; d < 4; ++d) {
            size_t k = static_cast<size_t>(2 * j + d / 2) * w + 2 * i + d % 2;
            sb += ChannelOf(px[k], 0) - y[k];
            sr += ChannelOf(px[k], 2) - y[k];
          }
          // Pure blue has a luma of 29, so B - Y is 226 and scales to 128, which is clamped to
          // 127. Pure red, with luma 76, reaches 179 in the same way.
          cb[static_cast<size_t>(j) * cw + i] = ClampS8(sb / 4 * 128 / 226);
          cr[static_cast<size_t>(j) * cw + i] = ClampS8(sr / 4 * 128 / 179);
        }
      return EncodeGeYcbcr(w, h, cb, cr, y, opt);
    }
    case 3: {
      plat::ByteWriter wr;
      wr.u16(opt.subHeaderFirst);
      // rowBppField changes only the recorded depth; the rows below are still encoded by rowBpp.
      wr.u16(opt.rowBppField ? opt.rowBppField : static_cast<uint16_t>(opt.rowBpp));
      wr.u16(static_cast<uint16_t>(w));
      wr.u16(static_cast<uint16_t>(h));
      std::vector<uint8_t> u = wr.take();
      std::vector<uint8_t> rows = RowDeltaEncode(px, w, h, w, opt.rowBpp == 24 ? 3 : 4, opt.filters);
      u.insert(u.end(), rows.begin(), rows.end());
      return Packed(w, h, u, opt);
    }
    default: {
      // Raw pixels are not compressed, so both sizes in the header are equal and opt.lz and
      // extraUnpacked have no effect.
      std::vector<uint8_t> raw(n * 4);
      for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) raw[4 * k + c] = ChannelOf(px[k], c);
      return GeFile(w, h, opt, opt.method, static_cast<uint32_t>(raw.size()), raw);
    }
  }
}

std::vector<uint8_t> EncodeWqd(const uint32_t* base, const uint32_t* target, int pitch, int x, int y,
                               int w, int h, const WqdOptions& opt) {
  const int bpp = opt.bpp == 24 ? 3 : 4;
  std::vector<uint32_t> diff(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      size_t k = static_cast<size_t>(y + r) * pitch + x + c;
      // XOR leaves 0 where the pictures agree, which compresses well, and applying it to base
      // again gives target. The rectangle must lie inside both pictures. diff is packed at pitch
      // w, not at the pictures' pitch.
      diff[static_cast<size_t>(r) * w + c] = base[k] ^ target[k];
    }
  std::vector<uint8_t> u = RowDeltaEncode(diff.data(), w, h, w, bpp, opt.filters);
  std::vector<uint8_t> lz = LzCompress(u.data(), u.size(), opt.lz);
  plat::ByteWriter wr;
  wr.put(opt.version == 3 ? "WQD3" : "WQD2", 4);
  wr.u16(static_cast<uint16_t>(x));
  wr.u16(static_cast<uint16_t>(y));
  wr.u16(static_cast<uint16_t>(w));
  wr.u16(static_cast<uint16_t>(h));
  wr.u16(static_cast<uint16_t>(opt.bpp == 24 ? 24 : 32));
  // Cutting the name to 33 bytes leaves at least one byte of the 34-byte field after it.
  wr.fixedString(opt.baseName.substr(0, 33), 34);
  wr.u32(static_cast<uint32_t>(u.size()));
  wr.u32(static_cast<uint32_t>(lz.size()));
  wr.put(lz.data(), lz.size());
  return wr.take();
}

}  // namespace gewqd
