// WQD difference pictures: a row-delta filtered rectangle XOR-ed onto a base.
#include <cstring>
#include <new>
#include <vector>

#include "kiv/graphics/picture_formats.h"
#include "platform/bytes.h"
#include "platform/log.h"
#include "platform/sjis.h"

// Recognises a WQD picture, reads its header and XORs its unpacked difference onto a rectangle of
// the base, in place. KivWqdApplyToPicture checks the picture record and calls KivWqdApply, which
// validates the header, unpacks the LZ stream, undoes the row filters and only then touches the
// base. Every failure therefore leaves the base pixels as they were. Since the step is an XOR,
// applying the same difference twice restores the base.
bool KivWqdIsWqd(const uint8_t* data, size_t size) {
  return data && size >= 4 && std::memcmp(data, "WQD", 3) == 0 && (data[3] == '2' || data[3] == '3');
}

bool KivWqdReadHeader(const uint8_t* data, size_t size, KivWqdHeader* out) {
  if (!KivWqdIsWqd(data, size)) {
    PLAT_ERROR("WQD picture: no \"WQD2\" or \"WQD3\" magic");
    return false;
  }
  // The magic test needs only four bytes, so the full header length is checked separately before
  // the fields are read in file order.
  if (size < kKivWqdHeaderSize) {
    PLAT_ERROR("WQD picture: header truncated (%zu bytes)", size);
    return false;
  }
  plat::ByteReader r(data, size);
  KivWqdHeader h;
  r.get(h.magic, 4);
  h.x = r.u16();
  h.y = r.u16();
  h.width = r.u16();
  h.height = r.u16();
  h.bpp = r.u16();
  h.baseName = r.fixedString(34);
  h.unpackedSize = r.u32();
  h.packedSize = r.u32();
  *out = h;
  return r.ok();
}

bool KivWqdApply(const uint8_t* data, size_t size, uint32_t* base, int32_t baseW, int32_t baseH,
                 int32_t pitch) {
  KivWqdHeader h;
  if (!KivWqdReadHeader(data, size, &h)) return false;
  // pitch counts pixels, not bytes, since it steps a uint32_t pointer.
  if (pitch < baseW || baseW < 0 || baseH < 0) {
    PLAT_ERROR("WQD picture: base of %d x %d at pitch %d", baseW, baseH, pitch);
    return false;
  }
  if (static_cast<int64_t>(h.x) + h.width > baseW || static_cast<int64_t>(h.y) + h.height > baseH) {
    PLAT_ERROR("WQD picture: rectangle %u,%u %u x %u outside the %d x %d base \"%s\"", h.x, h.y,
               h.width, h.height, baseW, baseH, plat::sjis::ToUtf8Lossy(h.baseName).c_str());
    return false;
  }
  const int w = h.width, ht = h.height;
  // An empty rectangle succeeds here, before its sizes or payload are looked at.
  if (w == 0 || ht == 0) return true;  // nothing changes
  const int bytes = h.bpp == 24 ? 3 : 4;
  const uint64_t n = static_cast<uint64_t>(w) * ht;
  // One extra byte per row on top of the pixels: 10 x 4 at 24 bits needs 4 + 40 * 3 = 124 bytes.
  const uint64_t need = ht + n * bytes;
  if (h.unpackedSize < need) {
    PLAT_ERROR("WQD picture: unpacked size %u below %llu", h.unpackedSize,
               static_cast<unsigned long long>(need));
    return false;
  }
  const size_t payloadSize = size - kKivWqdHeaderSize;
  // Checked before allocating, so a tiny payload with a huge rectangle cannot claim gigabytes.
  if (need > KivLzMaxOutput(payloadSize)) {
    PLAT_ERROR("WQD picture: %llu unpacked bytes cannot come from %zu packed bytes",
               static_cast<unsigned long long>(need), payloadSize);
    return false;
  }
  std::vector<uint8_t> work;
  std::vector<uint32_t> diff;
  try {
    work.resize(need);
    diff.resize(n);
  } catch (const std::bad_alloc&) {
    PLAT_ERROR("WQD picture: out of memory for %u x %u", h.width, h.height);
    return false;
  }
  if (!KivLzDecode(work.data(), need, data + kKivWqdHeaderSize, payloadSize)) {
    PLAT_ERROR("WQD picture: LZ stream truncated or damaged");
    return false;
  }
  // Those filters refer to the row above, which row 0 lacks, so this must pass before decoding.
  if (!KivRowDeltaCheck(work.data(), ht)) {
    PLAT_ERROR("WQD picture: the first row uses the up or average filter");
    return false;
  }
  if (bytes == 3)
    KivRowDeltaDecode24(diff.data(), work.data(), w, ht, w);
  else
    KivRowDeltaDecode32(diff.data(), work.data(), w, ht, w);
  // 24-bit differences leave the base's alpha alone.
  const uint32_t keep = bytes == 3 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  for (int row = 0; row < ht; ++row) {
    // The row offset is computed in size_t to avoid int overflow on large bases.
    uint32_t* d = base + static_cast<size_t>(h.y + row) * pitch + h.x;
    const uint32_t* s = diff.data() + static_cast<size_t>(row) * w;
    for (int col = 0; col < w; ++col) d[col] ^= s[col] & keep;
  }
  return true;
}

bool KivWqdApplyToPicture(const uint8_t* data, size_t size, KivPicture* base) {
  // Negative sizes are ruled out first, as the casts to size_t would turn them into huge values.
  if (base->width < 0 || base->height < 0 ||
      base->pixels.size() != static_cast<size_t>(base->width) * static_cast<size_t>(base->height)) {
    PLAT_ERROR("WQD picture: base picture record is inconsistent");
    return false;
  }
  return KivWqdApply(data, size, base->pixels.data(), base->width, base->height, base->width);
}
