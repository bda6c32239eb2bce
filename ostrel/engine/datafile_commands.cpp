// INI and data-file commands of group 0x12.
//
// INI reads go through the engine's own reader (save folder, game folder, then the search paths
// and archives); writes go to the save folder through the platform's profile writer, which
// replaces the file atomically and writes CR LF lines.
//
// Data files: a comma and line separated text read whole into words and a string pool. Scripts
// hold a handle: a small id (slot index and generation) into a process-wide table, never an
// address, so a stale or forged handle is refused with the command's "not handle" message.
// Handles are not saved and survive a game reset; the table is freed at process end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/ini_reader.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/save/save_state.h"
#include "ostrel/engine/util.h"
#include "platform/ini.h"

// ---- the reader ------------------------------------------------------------------------------

namespace {

// Turns comma and line separated text into blocks that scripts walk word by word, and reads and
// writes INI values for them. open_file loads the bytes, PrePass strips them, AdvDataFileBuild
// splits them into words and a pool, and Insert files the block under a handle that the other
// data-file commands pass through Lookup. read_file copies words from the block's position into
// the temp memory; a word that stands for a string can then go to file_string, which copies its
// text out of the pool. The INI commands share none of this state.
constexpr size_t kTokenLimit = 512;
constexpr size_t kStringLimit = 511;

// Takes an unsigned byte, so the bytes of double-byte text above 0x7F never count as white space.
inline bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Drops white space and "//" comments outside quotes; keeps quoted stretches as they are; writes
// an LF only after something since the start or the last LF.
std::string PrePass(const uint8_t* data, size_t size) {
  // Example: the lines `1, 2`, an empty one and `"a b"`, with CR LF ends, become `1,2`, LF, `"a
  // b"`. The CRs and the blank outside quotes go, and the empty line adds no second LF.
  std::string out;
  out.reserve(size);
  bool wrote = false;
  size_t i = 0;
  while (i < size) {
    uint8_t c = data[i];
    if (c == 0) break;  // the text ends at its first zero byte
    // The quotes are copied too, since AdvDataFileBuild tells a string from a number by a token's
    // first character. An unclosed quote runs to the zero byte or the end of the data.
    if (c == '"') {
      size_t end = i + 1;
      while (end < size && data[end] != '"' && data[end] != 0) end++;
      if (end < size && data[end] == '"') end++;
      out.append(reinterpret_cast<const char*>(data + i), end - i);
      // Only an unclosed stretch can end in LF; it then counts as the line's end and the next LF
      // is not doubled.
      wrote = out.back() != '\n';
      i = end;
    } else if (c == '/' && i + 1 < size && data[i + 1] == '/') {
      i += 2;
      while (i < size && data[i] != '\n' && data[i] != '\r') i++;
      if (i < size && data[i] == '\r') {
        i++;
        if (i < size && data[i] == '\n') i++;
      } else if (i < size && data[i] == '\n') {
        i++;
      }
    } else if (IsSpace(c)) {
      if (c == '\n' && wrote) {
        out += '\n';
        wrote = false;
      }
      i++;
    } else {
      out += char(c);
      wrote = true;
      i++;
    }
  }
  return out;
}

}  // namespace

// A number token becomes its value; a string token becomes bit 31 plus the pool offset of its
// record: a two-byte length, low byte first, then the bytes without a terminator. Example: the
// tokens 5, "ab" and "c" give the words 5, 0x80000000 and 0x80000004 and the pool 02 00 61 62 01
// 00 63.
void AdvDataFileBuild(const uint8_t* data, size_t size, std::vector<int32_t>* words, std::vector<uint8_t>* pool) {
  words->clear();
  pool->clear();
  std::string text = PrePass(data, size);
  std::vector<char> token(kTokenLimit + 3);
  size_t consumed = 0;
  while (consumed < text.size()) {
    consumed += AdvReadToken(token.data(), text.c_str() + consumed, ",\n", kTokenLimit);
    if (token[0] == '"') {
      const char* body = token.data() + 1;
      size_t n = 0;
      while (body[n] && body[n] != '"' && n < kStringLimit) n++;
      uint32_t offset = uint32_t(pool->size());
      pool->push_back(uint8_t(n));
      pool->push_back(uint8_t(n >> 8));
      pool->insert(pool->end(), body, body + n);
      words->push_back(int32_t(0x80000000u | offset));
    } else {
      words->push_back(AdvParseInt(token.data(), nullptr));
    }
  }
}

// ---- handles -----------------------------------------------------------------------------------

namespace {

struct DataFile {
  std::vector<uint8_t> block;  // words, then the pool
  // Byte offset into block, not a word count; set_file_pointer can leave it outside the word area,
  // even negative.
  int32_t position = 0;
  // Four per word; the pool starts at this offset in block.
  int32_t wordBytes = 0;
};

struct Slot {
  std::unique_ptr<DataFile> file;
  // 0 until the slot is first filled, then 1 to 0x7FFFF. It stays when the file closes, so the
  // next file in the slot gets another handle.
  uint32_t generation = 0;
};

constexpr uint32_t kSlotBits = 12;
// Also the mask of a handle's low bits. They hold the slot index plus one, so 4095 slots fit and
// no handle is 0.
constexpr uint32_t kMaxSlots = (1u << kSlotBits) - 1;

// Allocated on first use and never deleted, so no static destructor runs on it at exit. Insert may
// grow the vector, which moves the slots; a DataFile pointer stays good because each file is its
// own allocation.
std::vector<Slot>& Slots() {
  static auto* slots = new std::vector<Slot>();
  return *slots;
}

// Takes the first free slot, or returns 0 with all 4095 in use, and then the file is freed. The
// first file gets 1 << 12 | 1 = 0x1001; closed and opened again in the same slot it gets 0x2001.
// 19 generation bits above 12 slot bits keep handles positive.
int32_t Insert(std::unique_ptr<DataFile> f) {
  std::vector<Slot>& slots = Slots();
  size_t k = 0;
  while (k < slots.size() && slots[k].file) k++;
  if (k == slots.size()) {
    if (slots.size() >= kMaxSlots) return 0;
    slots.emplace_back();
  }
  Slot& sl = slots[k];
  sl.generation = (sl.generation + 1) & 0x7FFFF;
  if (sl.generation == 0) sl.generation = 1;
  sl.file = std::move(f);
  return int32_t(sl.generation << kSlotBits | uint32_t(k + 1));
}

// Returns null for 0, an index past the table, a closed slot or another generation. A negative
// handle shifts to a generation above 0x7FFFF and never matches. The slot keeps ownership: the
// pointer lasts until the file is closed.
DataFile* Lookup(int32_t handle) {
  uint32_t h = uint32_t(handle);
  uint32_t k = (h & kMaxSlots), gen = h >> kSlotBits;
  if (k == 0 || k > Slots().size()) return nullptr;
  Slot& sl = Slots()[k - 1];
  return sl.file && sl.generation == gen ? sl.file.get() : nullptr;
}

}  // namespace

// Joins words and pool into one block. With the three words and 7 pool bytes of the example above,
// it is 19 bytes long and wordBytes is 12. Returns 0 when the size exceeds a 32-bit position or
// the table is full.
int32_t AdvDataFileOpenMemory(const uint8_t* data, size_t size) {
  std::vector<int32_t> words;
  std::vector<uint8_t> pool;
  AdvDataFileBuild(data, size, &words, &pool);
  auto f = std::make_unique<DataFile>();
  size_t wordBytes = words.size() * 4;
  if (wordBytes + pool.size() > size_t(INT32_MAX)) return 0;
  f->block.resize(wordBytes + pool.size());
  for (size_t k = 0; k < words.size(); k++) {
    uint32_t w = uint32_t(words[k]);
    // Stored low byte first whatever the machine's order, as read_file puts the words together
    // again.
    for (int b = 0; b < 4; b++) f->block[4 * k + b] = uint8_t(w >> (8 * b));
  }
  if (!pool.empty()) std::memcpy(f->block.data() + wordBytes, pool.data(), pool.size());
  f->wordBytes = int32_t(wordBytes);
  return Insert(std::move(f));
}

// Drops the slots along with their generations, unlike close_file, so numbering starts again at
// 0x1001.
void AdvDataFileCloseAll() { Slots().clear(); }

int AdvCmd_open_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgName name;
  name.Decode(s, uint32_t(args[0]));
  std::vector<uint8_t> data;
  if (!*name.name || !AdvLoadDataFile(name.name, &data, kAdvMaxIniBytes)) {
    AdvLogError(s, "open_file error : %s", name.name);
    AdvSetResult(s, 0);
    return 1;
  }
  int32_t h = AdvDataFileOpenMemory(data.data(), data.size());
  if (!h) AdvLogError(s, "open_file handle create error");
  AdvSetResult(s, h);
  return 1;
}

int AdvCmd_read_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t handle = args[0], first = args[1], count = args[2];
  DataFile* f = Lookup(handle);
  if (!f) {
    AdvLogError(s, "read_file not handle");
    AdvSetResult(s, 0);
    return 1;
  }
  if (count <= 0) {
    AdvSetResult(s, 1);
    return 1;
  }
  // Worked out in 64 bits so that a large count cannot wrap past the checks. A refused read copies
  // nothing and leaves the position: with wordBytes 12 and position 8, two words would end at 16,
  // so the result is 0.
  int64_t end = int64_t(f->position) + 4 * int64_t(count);
  if (first < 0 || int64_t(first) + count > 256 || f->position < 0 || end > f->wordBytes) {
    ADV_TRACE(s, "read_file eof");
    AdvSetResult(s, 0);
    return 1;
  }
  for (int32_t k = 0; k < count; k++) {
    const uint8_t* p = f->block.data() + f->position;
    s->temp[first + k] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    f->position += 4;
  }
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_close_file(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t handle = args[0];
  if (handle == 0) {
    AdvLogError(s, "close_file not handle");
    return 1;
  }
  // Lookup proves the index before the slot is touched; an unknown nonzero handle is ignored
  // without a message.
  if (Lookup(handle)) Slots()[(uint32_t(handle) & kMaxSlots) - 1].file.reset();
  return 1;
}

int AdvCmd_set_file_pointer(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t handle = args[0], words = args[1], origin = args[2];
  DataFile* f = Lookup(handle);
  if (!f) {
    AdvLogError(s, "set_file_pointer not handle");
    return 1;
  }
  // Origins: 0 the start, 1 the current position, 2 the end of the whole block, pool included. The
  // offset counts words, the position bytes.
  int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : origin == 2 ? int64_t(f->block.size()) : -1;
  // Under origin 1 a negative base is a real position left by an earlier move; otherwise it marks
  // an unknown origin, which changes nothing.
  if (base < 0 && origin != 1) return 1;
  // Kept as a 32-bit position; reads refuse any position outside the word area.
  f->position = int32_t(uint32_t(int64_t(base) + 4 * int64_t(words)));
  return 1;
}

int AdvCmd_file_string(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t handle = args[0], word = args[1], var = args[2];
  DataFile* f = Lookup(handle);
  bool bad = false;
  if (!f) {
    AdvLogError(s, "*** ERROR file_string not handle");
    bad = true;
  }
  // The errors so far only set the flag, since the variable must be checked before it can receive
  // the error text.
  if (word == -1) {
    AdvLogError(s, "*** ERROR file_string(*, -1, *)");
    bad = true;
  }
  uint32_t n = uint32_t(var) & ~ADV_ARG_STRING_VARIABLE;
  if (var < 0 || n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "*** ERROR file_string(*, *, ?)");
    return 1;
  }
  if (!bad) {
    // The record must lie inside the pool.
    uint64_t pool = f->block.size() - size_t(f->wordBytes);
    uint64_t at = uint32_t(word) & 0x7FFFFFFFu;
    // The first test must come first: it proves that the two length bytes exist before they are
    // read. In the 7-byte pool above, offset 4 with length 1 ends at 7 and just fits.
    if (at + 2 > pool || at + 2 + (f->block[f->wordBytes + at] | f->block[f->wordBytes + at + 1] << 8) > pool) {
      AdvLogError(s, "*** ERROR file_string pool offset %u", uint32_t(at));
      bad = true;
    } else {
      const uint8_t* rec = f->block.data() + f->wordBytes + at;
      size_t len = size_t(rec[0] | rec[1] << 8);
      AdvStoreString(s, n, reinterpret_cast<const char*>(rec + 2), len);
      return 1;
    }
  }
  AdvStoreString(s, n, "--ERR--");
  return 1;
}

// ---- INI files ---------------------------------------------------------------------------------

namespace {

std::string SaveFolderPath(const char* name) {
  std::string folder = AdvBoot().saveFolder;
  return folder.empty() ? std::string(name) : AdvSaveFolderPath(name);
}

}  // namespace

int AdvCmd_get_private_profile_string(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t sec = args[0], key = args[1], def = args[2], dest = args[3],
          file = args[4];
  // A bad destination returns -1 before the INI file is read; otherwise the result is the stored
  // length, after the cut to the variable's size.
  if (!(uint32_t(dest) & ADV_ARG_STRING_VARIABLE) || uint32_t(dest) == ADV_ARG_NONE) {
    AdvLogError(s, SJIS("get_private_profile_string はstring型を指定していません。"));
    AdvSetResult(s, -1);
    return 1;
  }
  uint32_t n = uint32_t(dest) & 0x0FFFFFFFu;
  if (n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "get_private_profile_string : string variable out of range %d", int32_t(n));
    AdvSetResult(s, -1);
    return 1;
  }
  AdvArgText a, b, c;
  AdvArgName name;
  const char* section = a.Decode(s, uint32_t(sec));
  const char* k = b.Decode(s, uint32_t(key));
  const char* d = c.Decode(s, uint32_t(def));
  name.Decode(s, uint32_t(file));
  std::string v = AdvIniReadString(section, k, d, AdvIniResolvePath(name.name).c_str());
  if (v.size() > ADV_STRING_VARIABLE_BYTES - 1) v.resize(ADV_STRING_VARIABLE_BYTES - 1);
  AdvStoreString(s, n, v);
  AdvSetResult(s, int32_t(v.size()));
  return 1;
}

int AdvCmd_get_private_profile_int(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t sec = args[0], key = args[1], def = args[2], file = args[3];
  AdvArgText a, b;
  AdvArgName name;
  const char* section = a.Decode(s, uint32_t(sec));
  const char* k = b.Decode(s, uint32_t(key));
  name.Decode(s, uint32_t(file));
  std::string v;
  // The default stays when the key is not found or its value is empty or all white space.
  int32_t result = def;
  if (AdvIniGetValue(k, section, &v, AdvIniResolvePath(name.name).c_str())) {
    if (v.size() > 4095) v.resize(4095);  // the value buffer of the command
    while (!v.empty() && IsSpace(uint8_t(v.back()))) v.pop_back();
    if (!v.empty()) {
      size_t i = 0;
      while (i < v.size() && IsSpace(uint8_t(v[i]))) i++;
      result = AdvParseInt(v.c_str() + i, nullptr);
    }
  }
  AdvSetResult(s, result);
  return 1;
}

namespace {

// Returns 0 without writing when the file name is empty. The path comes from the save folder
// alone, while the read commands resolve theirs through AdvIniResolvePath.
int WriteProfile(AdvScript* s, int32_t sec, int32_t key, const std::string& value, int32_t file) {
  AdvArgText a, b;
  AdvArgName name;
  const char* section = a.Decode(s, uint32_t(sec));
  const char* k = b.Decode(s, uint32_t(key));
  name.Decode(s, uint32_t(file));
  if (!*name.name) return 0;
  return plat::ini::WriteString(SaveFolderPath(name.name), section, k, value.c_str()) ? 1 : 0;
}

}  // namespace

int AdvCmd_write_private_profile_string(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t sec = args[0], key = args[1], val = args[2], file = args[3];
  AdvArgText t;
  std::string v = t.Decode(s, uint32_t(val));
  // Values up to 4090 bytes get quotes; longer ones are written bare.
  if (v.size() + 2 <= 4092) v = "\"" + v + "\"";
  AdvSetResult(s, WriteProfile(s, sec, key, v, file));
  return 1;
}

int AdvCmd_write_private_profile_int(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t sec = args[0], key = args[1], val = args[2], file = args[3];
  AdvSetResult(s, WriteProfile(s, sec, key, std::to_string(val), file));
  return 1;
}
