// Bounds-checked little-endian reading and writing of byte buffers.
//
// Every file format of the system (archives, pictures, scripts, tables, saves,
// system data) is read and written field by field through these two classes.
// A read past the end never touches memory: it returns zero, and the reader
// remembers the failure (ok() turns false) so the caller can test once at the end
// of a record. Sizes and counts taken from a file should be checked with
// remaining()/fits() before anything is allocated from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  // True when n more bytes can be read from the current position.
  bool fits(uint64_t n) const { return ok_ && n <= remaining(); }
  const uint8_t* data() const { return p_; }
  // Pointer to the current position (valid for remaining() bytes).
  const uint8_t* here() const { return p_ + (pos_ <= size_ ? pos_ : size_); }

  // Moves to an absolute offset; an offset past the end fails the reader.
  bool seek(uint64_t off) {
    if (off > size_) return fail();
    pos_ = static_cast<size_t>(off);
    return ok_;
  }
  bool skip(uint64_t n) {
    if (!fits(n)) return fail();
    pos_ += static_cast<size_t>(n);
    return true;
  }

  uint8_t u8() { uint8_t v = 0; get(&v, 1); return v; }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  uint16_t u16() { uint8_t b[2] = {}; get(b, 2); return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    uint8_t b[4] = {};
    get(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  uint64_t u64() { uint64_t lo = u32(); uint64_t hi = u32(); return lo | (hi << 32); }
  int64_t s64() { return static_cast<int64_t>(u64()); }
  uint16_t u16be() { uint8_t b[2] = {}; get(b, 2); return static_cast<uint16_t>((b[0] << 8) | b[1]); }
  uint32_t u32be() {
    uint8_t b[4] = {};
    get(b, 4);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
  }
  float f32() { uint32_t u = u32(); float f; std::memcpy(&f, &u, 4); return f; }

  // Copies n bytes out; on failure the destination is zero-filled.
  bool get(void* dst, size_t n) {
    if (!fits(n)) {
      if (n) std::memset(dst, 0, n);
      return fail();
    }
    if (n) std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A view of the next n bytes (empty on failure).
  std::string_view view(size_t n) {
    if (!fits(n)) { fail(); return {}; }
    std::string_view v(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return v;
  }
  // A fixed-size text field: the bytes up to the first NUL (or the whole field).
  std::string fixedString(size_t n) {
    std::string_view v = view(n);
    size_t len = v.find('\0');
    return std::string(v.substr(0, len == std::string_view::npos ? v.size() : len));
  }
  // A sub-reader over the next n bytes; the parent moves past them.
  ByteReader sub(size_t n) {
    if (!fits(n)) { fail(); return ByteReader(); }
    ByteReader r(p_ + pos_, n);
    pos_ += n;
    return r;
  }
  bool fail() { ok_ = false; return false; }

 private:
  const uint8_t* p_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  // Writes into a fixed-size buffer: writes beyond capacity fail (ok() turns false).
  ByteWriter(void* fixed, size_t capacity) : fixed_(static_cast<uint8_t*>(fixed)), cap_(capacity) {}

  bool ok() const { return ok_; }
  size_t size() const { return fixed_ ? pos_ : buf_.size(); }
  const uint8_t* data() const { return fixed_ ? fixed_ : buf_.data(); }
  std::vector<uint8_t>& buffer() { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }

  void u8(uint8_t v) { put(&v, 1); }
  void s8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void u16(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; put(b, 2); }
  void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; put(b, 4); }
  void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u64(uint64_t v) { u32(static_cast<uint32_t>(v)); u32(static_cast<uint32_t>(v >> 32)); }
  void f32(float f) { uint32_t u; std::memcpy(&u, &f, 4); u32(u); }
  void zeros(size_t n) { static const uint8_t z[64] = {}; while (n) { size_t k = n < 64 ? n : 64; put(z, k); n -= k; } }
  // A fixed-size text field: the text, cut to n bytes, then NULs up to n.
  void fixedString(std::string_view s, size_t n) {
    size_t k = s.size() < n ? s.size() : n;
    put(s.data(), k);
    zeros(n - k);
  }
  void put(const void* src, size_t n) {
    if (!ok_) return;
    if (fixed_) {
      if (n > cap_ - pos_) { ok_ = false; return; }
      if (n) std::memcpy(fixed_ + pos_, src, n);
      pos_ += n;
    } else {
      const uint8_t* s = static_cast<const uint8_t*>(src);
      buf_.insert(buf_.end(), s, s + n);
    }
  }
  // Overwrites 4 bytes at an earlier offset (sizes known only after the body).
  bool patchU32(size_t off, uint32_t v) {
    if (off + 4 > size() || off + 4 < off) return ok_ = false;
    uint8_t* d = fixed_ ? fixed_ : buf_.data();
    d[off] = uint8_t(v); d[off + 1] = uint8_t(v >> 8); d[off + 2] = uint8_t(v >> 16); d[off + 3] = uint8_t(v >> 24);
    return true;
  }

 private:
  std::vector<uint8_t> buf_;
  uint8_t* fixed_ = nullptr;
  size_t cap_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace plat
