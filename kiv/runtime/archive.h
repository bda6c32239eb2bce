// The `.pac` archive format: reading entries, and writing archives (for tools).
//
// Layout (little-endian): a 12-byte header that no reader needs; at 12 a table
// of 255 buckets {first entry index u32, entry count u32}, bucket b holding the
// names whose first byte is b (a name may not begin with 0xFF); at 2052 the
// entry table, 40 bytes each: name (32 bytes, zero-padded), data size u32, data
// offset u32 (from the start of the archive); then the data. Within a bucket
// the entries are consecutive and sorted by their 32 name bytes as unsigned
// bytes. Entry names follow the name rule of KivPacPrepareName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct stat;

constexpr uint32_t kKivPacHeaderSize = 12;
constexpr uint32_t kKivPacBucketCount = 255;
constexpr uint32_t kKivPacBucketTableOffset = 12;
constexpr uint32_t kKivPacBucketTableSize = kKivPacBucketCount * 8;  // 2040
constexpr uint32_t kKivPacEntryTableOffset = kKivPacBucketTableOffset + kKivPacBucketTableSize;  // 2052
constexpr uint32_t kKivPacEntrySize = 40;
constexpr uint32_t kKivPacNameSize = 32;
constexpr size_t kKivMaxPathName = 260;

// The lookup name of a file: only its file name and extension (directory parts
// before the last '\' or '/' at a character boundary are dropped; 260 bytes or
// more give an empty name), with ASCII a-z upper-cased; a byte of 0x80 or more
// and the byte after it are left unchanged.
std::string KivPacPrepareName(std::string_view name);

// The 32 name bytes of a prepared name (zero-padded; longer names are cut).
void KivPacNameKey(std::string_view prepared, uint8_t key[kKivPacNameSize]);

enum class KivPacResult { Found, NotFound, Corrupt };

struct KivPacEntry {
  uint32_t offset;
  uint32_t size;
};

// Looks a 32-byte name key up in the archive open on `fd` (any position; uses
// pread) whose file is `fileSize` bytes. Found: *entry holds the data's place,
// which lies wholly inside the file. Corrupt: a table cannot be read in full or
// points outside the file (logged with `pathForLog`). Thread-safe.
KivPacResult KivPacLookup(int fd, uint64_t fileSize, const uint8_t key[kKivPacNameSize],
                          KivPacEntry* entry, const char* pathForLog);

// The same for an archive open on `fd` at `path`, through a cache of the
// tables of well-formed archives (checked against the file's identity, size
// and modification time at every call). Thread-safe.
// `st` is the status of the open file (fstat).
KivPacResult KivPacLookupFile(int fd, const struct stat& st, const char* path, const uint8_t key[kKivPacNameSize],
                              KivPacEntry* entry);
// Drops every cached table.
void KivPacCacheClear();

// The same over an archive held in memory.
KivPacResult KivPacLookupMemory(const uint8_t* data, size_t size, const uint8_t key[kKivPacNameSize],
                                KivPacEntry* entry);

// The probe walk of the original reader, over an archive in memory (used to
// check that written archives satisfy it). Entries outside the file never match.
bool KivPacProbeWalk(const uint8_t* data, size_t size, const uint8_t key[kKivPacNameSize],
                     KivPacEntry* entry, int* probes);

// One file to pack.
struct KivPacInput {
  std::string name;           // file name (Shift-JIS); the name rule is applied
  std::vector<uint8_t> data;  // contents
};

// Builds an archive. Fails (false, *error set) when a prepared name is empty,
// longer than 32 bytes, begins with 0xFF, or two names are equal after the
// name rule, or when the archive would pass 4 GiB.
bool KivPacBuild(const std::vector<KivPacInput>& files, std::vector<uint8_t>* out, std::string* error);

// One entry as listed by KivPacList.
struct KivPacListed {
  std::string name;  // the name bytes up to the first zero
  uint32_t size;
  uint32_t offset;
};

// Lists the entries of an archive in memory in table order; false (and
// *error) when the tables are damaged.
bool KivPacList(const uint8_t* data, size_t size, std::vector<KivPacListed>* out, std::string* error);
