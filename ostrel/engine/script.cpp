// Table scrambling, argument decoders, the file-name search and bit sets.
#include "ostrel/engine/script.h"

#include <cstring>

#include "ostrel/engine/script_keys.h"
#include "ostrel/engine/vm.h"

namespace {

// Undoes and applies the table scrambling, decodes raw script arguments against the loaded tables,
// and keeps the packed read and seen flags. An argument is none, a string variable index behind a
// flag bit, or a plain offset or record index, and both decoders branch on that. The file-name
// decoder ties the parts together: it normalises a name, searches the sorted records, then marks
// the record seen or passes an unlisted name to the host. The tables and bit sets are read from
// the script object on each call.
inline uint8_t Rotl8(uint8_t v, unsigned n) { return n ? uint8_t(v << n | v >> (8 - n)) : v; }
inline uint8_t Rotr8(uint8_t v, unsigned n) { return n ? uint8_t(v >> n | v << (8 - n)) : v; }

inline void XorWord(uint8_t* p, uint32_t m) {
  p[0] ^= uint8_t(m);
  p[1] ^= uint8_t(m >> 8);
  p[2] ^= uint8_t(m >> 16);
  p[3] ^= uint8_t(m >> 24);
}

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void AdvDataUnscramble(uint8_t* data, size_t length) {
  if (!data) return;
  size_t words = length / 4;
  for (size_t i = 0; i < words; i++) {
    uint8_t* p = data + 4 * i;
    // Only the first byte of a word is rotated, by a count that cycles with the word index: 4 for
    // word 0, 0 for word 4, 3 for word 7.
    p[0] = Rotl8(p[0], unsigned((i + 4) % 8));
    XorWord(p, kAdvScrambleMask1);
    XorWord(p, kAdvScrambleMask2);
  }
}

void AdvDataScramble(uint8_t* data, size_t length) {
  if (!data) return;
  size_t words = length / 4;
  for (size_t i = 0; i < words; i++) {
    uint8_t* p = data + 4 * i;
    // XOR is its own inverse, so one combined mask undoes both. It must come before the rotation,
    // because unscrambling rotates first and masks afterwards.
    XorWord(p, kAdvScrambleMask1 ^ kAdvScrambleMask2);
    p[0] = Rotr8(p[0], unsigned((i + 4) % 8));
  }
}

uint32_t AdvTableCount(const uint8_t* data, uint32_t size) {
  return data && size >= ADV_TABLE_HEADER ? Load32(data + 12) : 0;
}

void AdvGetArgText(AdvScript* s, uint8_t* buffer, uint32_t argument, size_t length) {
  if (!buffer || length == 0) return;
  std::memset(buffer, 0, length);
  if (argument != ADV_ARG_NONE && (argument & ADV_ARG_STRING_VARIABLE)) {
    const char* v = AdvGetVarString(s, argument & ~ADV_ARG_STRING_VARIABLE);
    if (length > 4) {
      // Bytes 0 to 3 hold the id and the last byte the terminator, which leaves length - 5 for
      // text: a 64-byte buffer takes at most 59.
      size_t n = strnlen(v, ADV_STRING_VARIABLE_BYTES - 1);
      if (n > length - 5) n = length - 5;
      std::memcpy(buffer + 4, v, n);
    }
  } else if (argument != ADV_ARG_NONE) {
    const AdvScriptTables& t = s->tables;
    if (t.text && argument < t.textSize) {
      // The offset points at the id, so id and string are copied together, cut at the end of the
      // table or of the buffer.
      size_t n = t.textSize - argument;
      if (n > length) n = length;
      std::memcpy(buffer, t.text + argument, n);
    }
  }
  buffer[length - 1] = 0;
}

const char* AdvGetArgTextString(AdvScript* s, uint8_t* buffer, uint32_t argument, size_t length) {
  AdvGetArgText(s, buffer, argument, length);
  return length > 4 ? reinterpret_cast<const char*>(buffer + 4) : "";
}

uint32_t AdvFileListCount(const AdvScript* s) {
  const AdvScriptTables& t = s->tables;
  if (!t.file || t.fileSize < ADV_TABLE_HEADER) return 0;
  // An incomplete record at the end is dropped by the division.
  return (t.fileSize - ADV_TABLE_HEADER) / ADV_FILE_RECORD_BYTES;
}

int32_t AdvFileListFind(const AdvScript* s, const char name[32]) {
  uint32_t n = AdvFileListCount(s);
  if (n < 1 || !name) return -1;
  const uint8_t* recs = s->tables.file + ADV_TABLE_HEADER;
  const uint8_t* key = reinterpret_cast<const uint8_t*>(name);
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    // The comparison covers all 32 bytes, padding included, so the key must be zero-filled past
    // its text and the records sorted as unsigned bytes.
    int c = std::memcmp(recs + size_t(mid) * ADV_FILE_RECORD_BYTES, key, ADV_FILE_RECORD_BYTES);
    if (c == 0) return int32_t(mid);
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}

void AdvGetArgFileName(AdvScript* s, char name[32], uint32_t argument, int mark) {
  std::memset(name, 0, 32);
  if (argument == ADV_ARG_NONE) return;
  if (argument & ADV_ARG_STRING_VARIABLE) {
    uint32_t n = argument & ~ADV_ARG_STRING_VARIABLE;
    if (n == ADV_ARG_NONE) return;
    const char* v = AdvGetVarString(s, n);
    size_t len = strnlen(v, 31);
    std::memcpy(name, v, len);
    // Web addresses keep their case and are neither looked up nor recorded.
    if (std::strncmp(name, "http", 4) == 0) return;
    for (size_t k = 0; k < len; k++) {
      uint8_t c = uint8_t(name[k]);
      if (c & 0x80) {
        // A trail byte can fall in the range a to z, and upper-casing it would turn the character
        // into another one.
        if (k + 1 < len) k++;  // keep the trail byte of a double-byte character
        continue;
      }
      if (c >= 'a' && c <= 'z') name[k] = char(c - 'a' + 'A');
    }
    if (mark) {
      int32_t idx = AdvFileListFind(s, name);
      if (idx >= 0) AdvMarkFileSeen(s, uint32_t(idx));
      else AdvEntryFileAdd(s, name);
    }
    return;
  }
  if (argument >= AdvFileListCount(s)) {
    AdvLogError(s, "[%d]file number out of range %u", s->vm.pc, argument);
    return;
  }
  if (mark) AdvMarkFileSeen(s, argument);
  std::memcpy(name, s->tables.file + ADV_TABLE_HEADER + size_t(argument) * ADV_FILE_RECORD_BYTES, 32);
}

int AdvIsTextRead(const AdvScript* s, uint32_t id) {
  const AdvBitSets& b = s->bits;
  if (!b.readText || id / 8 >= b.readTextBytes) return 0;
  return (b.readText[id / 8] >> (id % 8)) & 1;
}

void AdvSetTextRead(AdvScript* s, uint32_t id) {
  AdvBitSets& b = s->bits;
  if (!b.readText || id / 8 >= b.readTextBytes) {
    AdvLogError(s, "text id out of range %u", id);
    return;
  }
  b.readText[id / 8] |= uint8_t(1u << (id % 8));
}

int AdvFileSeenBits(const AdvScript* s, uint32_t index) {
  const AdvBitSets& b = s->bits;
  if (!b.seenFile || index / 4 >= b.seenFileBytes) return 0;
  // Four records share a byte, two bits each: index 6 is byte 1, shift 4.
  return (b.seenFile[index / 4] >> (2 * (index % 4))) & 3;
}

void AdvMarkFileSeen(AdvScript* s, uint32_t index) {
  AdvBitSets& b = s->bits;
  if (!b.seenFile || index / 4 >= b.seenFileBytes) return;
  unsigned shift = 2 * (index % 4);
  // Both bits are set only while bit 0 is clear, so marking a record that is already seen does not
  // make it newly seen again.
  if (!((b.seenFile[index / 4] >> shift) & 1)) b.seenFile[index / 4] |= uint8_t(3u << shift);
}

void AdvClearFileSeen(AdvScript* s, uint32_t index) {
  AdvBitSets& b = s->bits;
  if (!b.seenFile || index / 4 >= b.seenFileBytes) return;
  b.seenFile[index / 4] &= uint8_t(~(3u << (2 * (index % 4))));
}

void AdvEntryFileAdd(AdvScript* s, const char name[32]) {
  if (s->host && s->host->entryFileAdd) s->host->entryFileAdd(s->host->user, name);
}
