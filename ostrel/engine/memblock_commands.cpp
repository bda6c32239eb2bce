// Memory-block commands of group 0x12: byte buffers and integer-keyed string tables of the
// script's own size, addressed by a 32-bit id.
//
// The block store is process-wide: blocks are not saved with the game and survive a game reset
// (the script keeps them across loads on purpose). Every access checks
// offset <= size && n <= size - offset in 64-bit arithmetic, so negative offsets and huge
// lengths fail instead of wrapping.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/toolbox.h"
#include "platform/fs.h"

namespace {

// Gives scripts scratch memory that they allocate, fill, copy, load, save and free by id. Byte
// commands reach a buffer through Range, which yields a pointer when the whole stretch fits and
// null otherwise; string commands use Find and test the kind themselves. Each handler takes its
// operands from args. The answer for the script goes through AdvSetResult, while the 0 or 1 that
// the handler returns is a separate value, and the two need not agree. Pointers from Find and
// Range last until the block is erased.
constexpr int32_t kByteBuffer = 0;
constexpr int32_t kStringTable = 1;
// A block larger than this is refused like a failed allocation.
constexpr int64_t kMaxBlockBytes = int64_t(256) << 20;

struct VmemBlock {
  // Comes from the script unchecked, so values other than 0 and 1 occur; such a block has a size
  // but neither buffer nor strings.
  int32_t kind = 0;
  // Bytes for a byte buffer, the number of distinct keys for a string table, the requested number
  // for other kinds.
  int32_t size = 0;
  std::vector<uint8_t> data;  // kind 0 only
  bool hasBuffer = false;
  std::unordered_map<int32_t, std::string> strings;
};

// The store (process-wide; see the top of the file).
std::unordered_map<uint32_t, VmemBlock>& Store() {
  // Allocated once and never deleted, so no destructor tears the map down while the process exits.
  static auto* store = new std::unordered_map<uint32_t, VmemBlock>();
  return *store;
}

VmemBlock* Find(int32_t id) {
  auto it = Store().find(uint32_t(id));
  return it == Store().end() ? nullptr : &it->second;
}

// The buffer stretch [offset, offset + n) of a byte buffer, or null.
uint8_t* Range(int32_t id, int32_t offset, int64_t n) {
  VmemBlock* b = Find(id);
  if (!b || !b->hasBuffer || offset < 0 || n < 0) return nullptr;
  uint64_t size = b->data.size();
  // With 16 bytes of data, offset 14 and n 4 fail because 4 > 2, while offset 16 with n 0 still
  // passes.
  if (uint64_t(offset) > size || uint64_t(n) > size - uint64_t(offset)) return nullptr;
  return b->data.data() + offset;
}

}  // namespace

void AdvMemBlockResetStatics() { Store().clear(); }

int AdvCmd_vmem_alloc(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], size = args[1], kind = args[2];
  // The old block goes before the new size is checked, so a refused allocation also leaves the id
  // without a block.
  Store().erase(uint32_t(id));
  VmemBlock b;
  b.kind = kind;
  if (kind == kByteBuffer) {
    if (size < 0 || size > kMaxBlockBytes) {
      AdvLogError(s, "vmem_alloc : size %d refused", size);
      AdvSetResult(s, 0);
      return 1;
    }
    b.data.assign(size_t(size), 0);
    b.hasBuffer = true;
    b.size = size;
  } else {
    b.size = kind == kStringTable ? 0 : size;
  }
  Store().emplace(uint32_t(id), std::move(b));
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_vmem_free(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, Store().erase(uint32_t(args[0])) ? 1 : 0);
  return 1;
}

int AdvCmd_vmem_free_all(AdvContext* ctx, const AdvArgs&) {
  (void)ctx;
  Store().clear();
  return 1;
}

int AdvCmd_vmem_exist(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  VmemBlock* b = Find(args[0]);
  if (!b) {
    AdvSetResult(s, 0);
    return 0;
  }
  // A block of an unknown kind gives the result 0 like a missing id, but the handler returns 1 for
  // it instead of 0.
  AdvSetResult(s, (b->kind == kByteBuffer && b->hasBuffer) || b->kind == kStringTable ? 1 : 0);
  return 1;
}

int AdvCmd_vmem_get_type(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  VmemBlock* b = Find(args[0]);
  if (!b) {
    AdvSetResult(s, -1);
    return 0;
  }
  AdvSetResult(s, b->kind == kByteBuffer && b->hasBuffer ? 0 : b->kind == kStringTable ? 1 : -1);
  return 1;
}

int AdvCmd_vmem_get_size(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  VmemBlock* b = Find(args[0]);
  if (!b) {
    AdvSetResult(s, 0);
    return 0;
  }
  // A byte buffer answers 0 and fails, as scripts have always seen it.
  if (b->kind == kByteBuffer && b->hasBuffer) {
    AdvSetResult(s, 0);
    return 0;
  }
  AdvSetResult(s, b->size);
  return 1;
}

namespace {

// Builds the value with the lowest address least significant: bytes 34 12 in hex read as 0x1234.
// Nothing is sign-extended, so a single FF gives 255. A stretch not wholly inside the buffer gives
// 0, which the script cannot tell from stored zeros.
int Read(AdvContext* ctx, const AdvArgs& args, int n) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], off = args[1];
  const uint8_t* p = Range(id, off, n);
  uint32_t v = 0;
  if (p)
    for (int k = n - 1; k >= 0; k--) v = v << 8 | p[k];
  AdvSetResult(s, int32_t(v));
  return 1;
}

// Stores the low n bytes of value, lowest first: 0x12345678 with n 2 stores 78, then 56. If the
// stretch does not fit, nothing is written, not even the bytes that would fit, and no result is
// set.
int Write(AdvContext* ctx, const AdvArgs& args, int n) {
  int32_t id = args[0], off = args[1], value = args[2];
  uint8_t* p = Range(id, off, n);
  if (p)
    for (int k = 0; k < n; k++) p[k] = uint8_t(uint32_t(value) >> (8 * k));
  return 1;
}

}  // namespace

int AdvCmd_vmem_read8(AdvContext* ctx, const AdvArgs& args) { return Read(ctx, args, 1); }
int AdvCmd_vmem_read16(AdvContext* ctx, const AdvArgs& args) { return Read(ctx, args, 2); }
int AdvCmd_vmem_read32(AdvContext* ctx, const AdvArgs& args) { return Read(ctx, args, 4); }
int AdvCmd_vmem_write8(AdvContext* ctx, const AdvArgs& args) { return Write(ctx, args, 1); }
int AdvCmd_vmem_write16(AdvContext* ctx, const AdvArgs& args) { return Write(ctx, args, 2); }
int AdvCmd_vmem_write32(AdvContext* ctx, const AdvArgs& args) { return Write(ctx, args, 4); }

int AdvCmd_vmem_copy(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t dst = args[0], dOff = args[1], src = args[2], sOff = args[3],
          len = args[4];
  uint8_t* to = Range(dst, dOff, len);
  const uint8_t* from = Range(src, sOff, len);
  if (!to || !from) {
    AdvSetResult(s, 0);
    return 1;
  }
  // Source and destination may be the same block and overlap, which memcpy would not allow. A
  // negative len has already made Range return null.
  std::memmove(to, from, size_t(len));
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_vmem_set_str(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], key = args[1], text = args[2];
  AdvArgText t;
  const char* str = t.Decode(s, uint32_t(text));
  VmemBlock* b = Find(id);
  if (!b || b->kind != kStringTable) {
    AdvSetResult(s, 0);
    return 1;
  }
  auto [it, added] = b->strings.insert_or_assign(key, std::string(str));
  (void)it;
  // Replacing the text of an existing key must not raise the count that vmem_get_size reports.
  if (added) b->size++;
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_vmem_get_str(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], key = args[1], var = args[2];
  AdvSetResult(s, 0);
  if (!(uint32_t(var) & ADV_ARG_STRING_VARIABLE)) return 1;
  uint32_t n = uint32_t(var) & 0x0FFFFFFFu;
  if (n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "vmem_get_str : string variable out of range %d", int32_t(n));
    return 0;
  }
  std::string str;
  // A missing block, a block of another kind and an unknown key all leave str empty; the variable
  // is then cleared and the result is still 1.
  if (VmemBlock* b = Find(id); b && b->kind == kStringTable) {
    auto it = b->strings.find(key);
    if (it != b->strings.end()) str = it->second;
  }
  // Text that would not fit is not cut: the variable is emptied and the result stays 0.
  if (str.size() > ADV_STRING_VARIABLE_BYTES - 1) {
    AdvStoreString(s, n, "", 0);
    return 0;
  }
  AdvStoreString(s, n, str);
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_vmem_file_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], file = args[1];
  AdvArgName name;
  name.Decode(s, uint32_t(file));
  AdvSetResult(s, 0);
  VmemBlock* b = Find(id);
  if (!b || !b->hasBuffer) return 1;
  int64_t size = AdvDataFileSize(name.name);
  if (size < 0) {
    AdvLogError(s, "vmem_file_load error [%s]", name.name);
    return 1;
  }
  std::vector<uint8_t> data;
  // The file goes into a temporary vector first, so a file that is too large or fails to load
  // leaves the block as it was.
  if (uint64_t(size) > b->data.size() || !AdvLoadDataFile(name.name, &data, uint32_t(b->data.size()))) return 1;
  // A file shorter than the buffer replaces only its start; the bytes after it keep their old
  // values.
  if (!data.empty()) std::memcpy(b->data.data(), data.data(), data.size());
  AdvSetResult(s, int32_t(data.size()));
  return 1;
}

int AdvCmd_vmem_file_save(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t id = args[0], path = args[1], off = args[2], len = args[3];
  AdvArgName name;
  name.Decode(s, uint32_t(path));
  AdvSetResult(s, 0);
  // The stretch is checked before the file is opened, so a bad offset or length creates no file.
  const uint8_t* p = Range(id, off, len);
  if (!p) return 1;
  int fd = plat::fs::Open(name.name, plat::fs::kWrite, plat::fs::Create::CreateAlways);
  if (fd < 0) {
    AdvLogError(s, "vmem_file_save error [%s]", name.name);
    return 1;
  }
  size_t done = 0;
  // One write may take fewer bytes than asked, so the loop goes on from done. An interrupted call
  // is repeated; another error, or a write of 0 bytes, ends it.
  while (done < size_t(len)) {
    ssize_t w = ::write(fd, p + done, size_t(len) - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  ::close(fd);
  // After a failed write this is less than len, so the script has to compare the two.
  AdvSetResult(s, int32_t(done));
  return 1;
}
