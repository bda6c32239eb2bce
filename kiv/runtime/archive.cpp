/*
 * Finds, builds and lists files inside archives that sort fixed-size entries by upper-case name
 * and group them in buckets by first name byte. A name goes through KivPacPrepareName and
 * KivPacNameKey to become a key, and Lookup searches that key's bucket through a reader callback,
 * so files, cached tables and memory share one search. KivPacLookupFile keeps recently read tables
 * in a mutex-guarded cache and falls back to direct reads when it cannot load them. KivPacBuild
 * must use the same name rules and byte order as the search, or entries become unreachable.
 */
#include "kiv/runtime/archive.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/sjis.h"

// Drops the folder part and upper-cases ASCII letters, so "bg\sky.png" gives "SKY.PNG". The result
// is empty when the file part is too long or when the name ends in a separator.
std::string KivPacPrepareName(std::string_view name) {
  size_t sep = plat::sjis::FindLastSeparator(name);
  std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
  if (file.size() >= kKivMaxPathName) return std::string();
  std::string r(file);
  for (size_t i = 0; i < r.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(r[i]);
    if (b >= 0x80) {
      // The second byte of a Shift-JIS character can lie in the a to z range: 0x83 0x61 would turn
      // into the different character 0x83 0x41 if it were upper-cased.
      ++i;  // the byte after a high byte stays as it is
    } else if (b >= 'a' && b <= 'z') {
      r[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return r;
}

// Zero padding gives every key the full width, so memcmp orders a short name before a longer one
// that starts with it. A name beyond the width is cut here; KivPacBuild refuses such names, so a
// cut key cannot be mistaken for a complete stored name it built.
void KivPacNameKey(std::string_view prepared, uint8_t key[kKivPacNameSize]) {
  std::memset(key, 0, kKivPacNameSize);
  std::memcpy(key, prepared.data(), std::min<size_t>(prepared.size(), kKivPacNameSize));
}

namespace {

// Where the entries of one bucket lie.
struct Bucket {
  uint32_t first, count;
};

// Each bucket takes 8 bytes, so 'A' (65) is read at byte 520 of the table. Callers keep 0xFF out,
// because the table has no record for it.
Bucket ReadBucket(const uint8_t table[kKivPacBucketTableSize], uint8_t b) {
  plat::ByteReader r(table, kKivPacBucketTableSize);
  r.seek(static_cast<uint64_t>(b) * 8);
  Bucket k;
  k.first = r.u32();
  k.count = r.u32();
  return k;
}

// The name is zero-padded but has no terminator when it fills the whole field, so it must be
// handled with its fixed length.
struct Entry {
  uint8_t name[kKivPacNameSize];
  uint32_t size, offset;
};

void ParseEntry(const uint8_t raw[kKivPacEntrySize], Entry* e) {
  plat::ByteReader r(raw, kKivPacEntrySize);
  r.get(e->name, kKivPacNameSize);
  e->size = r.u32();
  e->offset = r.u32();
}

// Buckets up to this many entries (40 KiB) are read with one call.
constexpr uint32_t kWholeBucketEntries = 1024;

// The 64-bit index keeps the product from wrapping even when a damaged bucket gives first and
// count values near the 32-bit limit.
uint64_t EntryPos(uint64_t index) { return kKivPacEntryTableOffset + index * kKivPacEntrySize; }

// The lookup over any source of bytes: read(pos, n, dst) -> false on a short read.
template <typename Read>
KivPacResult Lookup(Read read, uint64_t fileSize, const uint8_t key[kKivPacNameSize], KivPacEntry* out,
                    const char* what) {
  // The result parameter is written only on Found. NotFound means the key is absent from readable
  // tables, while Corrupt means a read failed or a range left the file, and is logged.
  uint8_t table[kKivPacBucketTableSize];
  if (!read(kKivPacBucketTableOffset, kKivPacBucketTableSize, table)) {
    PLAT_ERROR("archive %s: bucket table cannot be read (file of %llu bytes)", plat::sjis::ToUtf8Lossy(what).c_str(),
               static_cast<unsigned long long>(fileSize));
    return KivPacResult::Corrupt;
  }
  if (key[0] == 0xFF) return KivPacResult::NotFound;  // no bucket for 0xFF
  Bucket b = ReadBucket(table, key[0]);
  if (b.count == 0) return KivPacResult::NotFound;
  // The sum is formed in 64 bits so that a damaged bucket cannot wrap round to a small end and
  // pass the size test below.
  const uint64_t end = static_cast<uint64_t>(b.first) + b.count;
  if (EntryPos(end) > fileSize) {
    PLAT_ERROR("archive %s: bucket %u (entries %u..%llu) lies outside the file", plat::sjis::ToUtf8Lossy(what).c_str(), key[0], b.first,
               static_cast<unsigned long long>(end));
    return KivPacResult::Corrupt;
  }
  // A binary search bounded to the bucket: the same answers as the original
  // probe walk on a sorted bucket, and it never reads outside the bucket. A
  // small bucket is read in one piece, a large one entry by entry.
  std::vector<uint8_t> whole;
  if (b.count <= kWholeBucketEntries) {
    whole.resize(static_cast<size_t>(b.count) * kKivPacEntrySize);
    if (!read(EntryPos(b.first), whole.size(), whole.data())) {
      PLAT_ERROR("archive %s: entries of bucket %u cannot be read", plat::sjis::ToUtf8Lossy(what).c_str(), key[0]);
      return KivPacResult::Corrupt;
    }
  }
  // The range is half-open. With first 10 and count 4 it starts as 10..14 and probes 12; a smaller
  // key leaves 10..12 and probes 11, a larger one leaves 13..14 and probes 13.
  uint64_t lo = b.first, hi = end;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    uint8_t buf[kKivPacEntrySize];
    const uint8_t* raw = buf;
    // An empty bucket has already returned, so an empty vector here can only mean a bucket too
    // large to be read whole.
    if (!whole.empty()) {
      raw = whole.data() + (mid - b.first) * kKivPacEntrySize;
    } else if (!read(EntryPos(mid), kKivPacEntrySize, buf)) {
      PLAT_ERROR("archive %s: entry %llu cannot be read", plat::sjis::ToUtf8Lossy(what).c_str(), static_cast<unsigned long long>(mid));
      return KivPacResult::Corrupt;
    }
    Entry e;
    ParseEntry(raw, &e);
    int c = std::memcmp(key, e.name, kKivPacNameSize);
    if (c == 0) {
      // The file size is that of the whole archive, even when only its tables are in memory,
      // because this test covers the file's data. The second limit keeps offset plus size within
      // 32 bits for callers.
      if (static_cast<uint64_t>(e.offset) + e.size > fileSize ||
          static_cast<uint64_t>(e.offset) + e.size > 0xFFFFFFFFull) {
        PLAT_ERROR("archive %s: entry %llu (offset %u, size %u) lies outside the file", what,
                   static_cast<unsigned long long>(mid), e.offset, e.size);
        return KivPacResult::Corrupt;
      }
      out->offset = e.offset;
      out->size = e.size;
      return KivPacResult::Found;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return KivPacResult::NotFound;
}

}  // namespace

KivPacResult KivPacLookup(int fd, uint64_t fileSize, const uint8_t key[kKivPacNameSize], KivPacEntry* entry,
                          const char* pathForLog) {
  auto read = [&](uint64_t pos, size_t n, uint8_t* dst) {
    return pos + n <= fileSize && plat::fs::ReadExactAt(fd, dst, n, pos);
  };
  return Lookup(read, fileSize, key, entry, pathForLog ? pathForLog : "?");
}

namespace {

// The tables of archives already read, so that a look-up costs no reads. An
// entry is used only while the archive file is the same one (device, inode,
// size and modification time), so a rewritten archive is read again.
struct CachedTables {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
  std::vector<uint8_t> bytes;  // the archive from offset 0 to the end of its entry table
};

constexpr size_t kCacheLimitBytes = 64u << 20;
constexpr uint64_t kMaxCachedTable = 16u << 20;

std::mutex g_cacheMutex;
std::unordered_map<std::string, std::shared_ptr<const CachedTables>> g_cache;
size_t g_cacheBytes = 0;

bool SameFile(const CachedTables& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// File times advance in coarse ticks, so a file changed twice within one tick
// (with the same size) would keep its stamp. Only a file whose last change is
// a few seconds old is cached: any later change gives it a newer time.
bool Settled(const struct stat& st) {
  // Whole seconds are compared. A modification time in the future gives a negative age, so such a
  // file is not cached either.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec >= 3;
}

// Reads the tables of a well-formed archive; null when they are damaged (the
// uncached look-up then reports what is wrong) or too large to keep.
std::shared_ptr<const CachedTables> LoadTables(int fd, const struct stat& st) {
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint8_t table[kKivPacBucketTableSize];
  if (fileSize < kKivPacEntryTableOffset ||
      !plat::fs::ReadExactAt(fd, table, sizeof table, kKivPacBucketTableOffset))
    return nullptr;
  uint64_t n = 0;
  // Buckets may come in any order, so the table's end is the largest end among those in use: {0,
  // 3} and {3, 2} give 5 entries. The first index of an empty bucket is ignored.
  for (uint32_t b = 0; b < kKivPacBucketCount; ++b) {
    Bucket k = ReadBucket(table, static_cast<uint8_t>(b));
    if (k.count) n = std::max<uint64_t>(n, static_cast<uint64_t>(k.first) + k.count);
  }
  if (EntryPos(n) > fileSize || EntryPos(n) > kMaxCachedTable) return nullptr;
  auto c = std::make_shared<CachedTables>();
  c->dev = st.st_dev;
  c->ino = st.st_ino;
  c->size = st.st_size;
  c->mtime = st.st_mtim;
  c->bytes.resize(static_cast<size_t>(EntryPos(n)));
  if (!plat::fs::ReadExactAt(fd, c->bytes.data(), c->bytes.size(), 0)) return nullptr;
  return c;
}

// Keeps g_cacheBytes equal to the summed table sizes. The old table for the path is removed before
// the limit is tested, so a replacement is not counted twice; this also covers two threads that
// loaded the same archive at once.
void Remember(const char* path, const std::shared_ptr<const CachedTables>& tables) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto it = g_cache.find(path);
  if (it != g_cache.end()) {
    g_cacheBytes -= it->second->bytes.size();
    g_cache.erase(it);
  }
  // Going over the limit empties the whole cache rather than picking a victim. One table is at
  // most 16 MiB, so the new one then fits.
  if (g_cacheBytes + tables->bytes.size() > kCacheLimitBytes) {
    g_cache.clear();
    g_cacheBytes = 0;
  }
  g_cache.emplace(path, tables);
  g_cacheBytes += tables->bytes.size();
}

}  // namespace

// `st` must describe the file open as `fd`, since it both validates the cached table and supplies
// the size for range checks. The lock covers only the map access, not file reads or the search.
KivPacResult KivPacLookupFile(int fd, const struct stat& st, const char* path, const uint8_t key[kKivPacNameSize],
                              KivPacEntry* entry) {
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  std::shared_ptr<const CachedTables> tables;
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(path);
    // Copying the shared pointer keeps the table alive after the lock is released, even if another
    // thread replaces or clears the entry.
    if (it != g_cache.end() && SameFile(*it->second, st)) tables = it->second;
  }
  if (!tables) {
    tables = LoadTables(fd, st);
    // One damaged bucket makes LoadTables give up, but the direct look-up examines only this key's
    // bucket, so names in intact buckets are still found.
    if (!tables) return KivPacLookup(fd, fileSize, key, entry, path);
    if (Settled(st)) Remember(path, tables);
  }
  const std::vector<uint8_t>& bytes = tables->bytes;
  auto read = [&](uint64_t pos, size_t n, uint8_t* dst) {
    // Comparing n with the remaining length avoids a sum that could wrap.
    if (pos > bytes.size() || n > bytes.size() - pos) return false;
    std::memcpy(dst, bytes.data() + pos, n);
    return true;
  };
  return Lookup(read, fileSize, key, entry, path);
}

void KivPacCacheClear() {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_cache.clear();
  g_cacheBytes = 0;
}

KivPacResult KivPacLookupMemory(const uint8_t* data, size_t size, const uint8_t key[kKivPacNameSize],
                                KivPacEntry* entry) {
  auto read = [&](uint64_t pos, size_t n, uint8_t* dst) {
    plat::ByteReader r(data, size);
    return r.seek(pos) && r.get(dst, n);
  };
  return Lookup(read, size, key, entry, "(memory)");
}

// Walks the bucket by halving steps and counts the entries it tries in *probes, including a last
// one that cannot be read. The entry is filled only when the result is true.
bool KivPacProbeWalk(const uint8_t* data, size_t size, const uint8_t key[kKivPacNameSize], KivPacEntry* entry,
                     int* probes) {
  *probes = 0;
  plat::ByteReader r(data, size);
  uint8_t table[kKivPacBucketTableSize];
  if (!r.seek(kKivPacBucketTableOffset) || !r.get(table, sizeof table) || key[0] == 0xFF) return false;
  Bucket b = ReadBucket(table, key[0]);
  if (b.count == 0) return false;
  int64_t count = b.count;
  int64_t half = count / 2;
  int64_t index = static_cast<int64_t>(b.first) + half;
  for (;;) {
    ++*probes;
    uint8_t raw[kKivPacEntrySize];
    // A key below every entry can step under index 0: with first 0 and count 3 the walk tries 1,
    // then 0, then -1, and ends here.
    if (index < 0 || !r.seek(EntryPos(static_cast<uint64_t>(index))) || !r.get(raw, sizeof raw)) return false;
    Entry e;
    ParseEntry(raw, &e);
    int c = std::memcmp(key, e.name, kKivPacNameSize);
    if (c == 0) {
      entry->offset = e.offset;
      entry->size = e.size;
      return true;
    }
    // The remaining count shrinks by at least one each time, which ends the loop. From 4 it goes
    // 2, 1, 0, with steps of 1 after the first probe.
    count = half > 0 ? count - half : count - 1;
    if (count <= 0) return false;
    half = count / 2;
    int64_t step = half > 0 ? half : 1;
    index += c < 0 ? -step : step;
  }
}

// Checks all names and the total size before writing, so *out is untouched on failure. Items point
// into `files` instead of copying the data.
bool KivPacBuild(const std::vector<KivPacInput>& files, std::vector<uint8_t>* out, std::string* error) {
  struct Item {
    uint8_t key[kKivPacNameSize];
    const KivPacInput* in;
  };
  std::vector<Item> items;
  items.reserve(files.size());
  for (const KivPacInput& f : files) {
    std::string prepared = KivPacPrepareName(f.name);
    if (prepared.empty()) {
      *error = "empty or too long name: " + f.name;
      return false;
    }
    if (prepared.size() > kKivPacNameSize) {
      *error = "name longer than 32 bytes: " + f.name;
      return false;
    }
    // The first byte selects the bucket, and buckets[] is later indexed with it unchecked.
    if (static_cast<uint8_t>(prepared[0]) == 0xFF) {
      *error = "name begins with byte 0xFF: " + f.name;
      return false;
    }
    // A zero inside the name could not be told from the key's padding.
    if (prepared.find('\0') != std::string::npos) {
      *error = "name holds a zero byte";
      return false;
    }
    Item it;
    KivPacNameKey(prepared, it.key);
    it.in = &f;
    items.push_back(it);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return std::memcmp(a.key, b.key, kKivPacNameSize) < 0; });
  // Sorting has put equal keys side by side, so comparing neighbours finds every duplicate. Names
  // that differ only in folder or letter case collide: "a\x.png" and "b\X.PNG" are both "X.PNG".
  for (size_t i = 1; i < items.size(); ++i) {
    if (std::memcmp(items[i - 1].key, items[i].key, kKivPacNameSize) == 0) {
      *error = "two files have the same archive name: " + items[i - 1].in->name + ", " + items[i].in->name;
      return false;
    }
  }
  uint64_t dataPos = EntryPos(items.size());
  uint64_t total = dataPos;
  for (const Item& it : items) total += it.in->data.size();
  // Past this test each offset, size and index fits the 32-bit fields written below.
  if (total > 0xFFFFFFFFull) {
    *error = "archive would be larger than 4 GiB";
    return false;
  }
  Bucket buckets[kKivPacBucketCount] = {};
  // Going backwards leaves each bucket's lowest index in `first`: items 3 and 4 in one bucket set
  // it to 4, then to 3, with a count of 2.
  for (size_t i = items.size(); i-- > 0;) {
    Bucket& b = buckets[items[i].key[0]];
    b.first = static_cast<uint32_t>(i);
    ++b.count;
  }
  plat::ByteWriter w;
  w.buffer().reserve(static_cast<size_t>(total));
  w.put("KPAC", 4);                            // header: a tag,
  w.u32(1);                                    // a version,
  w.u32(static_cast<uint32_t>(items.size()));  // and the entry count (readers need none of it)
  for (uint32_t b = 0; b < kKivPacBucketCount; ++b) {
    w.u32(buckets[b].count ? buckets[b].first : 0);
    w.u32(buckets[b].count);
  }
  // Offsets are assigned in item order, and the data must be appended in that same order. Files of
  // 10 and 5 bytes land at dataPos and dataPos + 10.
  uint64_t pos = dataPos;
  for (const Item& it : items) {
    w.put(it.key, kKivPacNameSize);
    w.u32(static_cast<uint32_t>(it.in->data.size()));
    w.u32(static_cast<uint32_t>(pos));
    pos += it.in->data.size();
  }
  for (const Item& it : items) w.put(it.in->data.data(), it.in->data.size());
  *out = w.take();
  return true;
}

// Lists entries in table order. On failure *out may already hold the entries read before the bad
// one; an archive without entries succeeds with an empty list.
bool KivPacList(const uint8_t* data, size_t size, std::vector<KivPacListed>* out, std::string* error) {
  out->clear();
  plat::ByteReader r(data, size);
  uint8_t table[kKivPacBucketTableSize];
  if (!r.seek(kKivPacBucketTableOffset) || !r.get(table, sizeof table)) {
    *error = "bucket table cut short";
    return false;
  }
  uint64_t n = 0;
  for (uint32_t b = 0; b < kKivPacBucketCount; ++b) {
    Bucket k = ReadBucket(table, static_cast<uint8_t>(b));
    if (k.count) n = std::max<uint64_t>(n, static_cast<uint64_t>(k.first) + k.count);
  }
  if (EntryPos(n) > size) {
    *error = "entry table lies outside the file";
    return false;
  }
  r.seek(kKivPacEntryTableOffset);
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t raw[kKivPacEntrySize];
    r.get(raw, sizeof raw);
    Entry e;
    ParseEntry(raw, &e);
    if (static_cast<uint64_t>(e.offset) + e.size > size) {
      *error = "entry " + std::to_string(i) + " points outside the file";
      return false;
    }
    KivPacListed l;
    // The bounded length stops at the padding, or takes the full field when the name leaves no
    // room for a zero.
    l.name.assign(reinterpret_cast<const char*>(e.name),
                  strnlen(reinterpret_cast<const char*>(e.name), kKivPacNameSize));
    l.size = e.size;
    l.offset = e.offset;
    out->push_back(std::move(l));
  }
  return r.ok();
}
