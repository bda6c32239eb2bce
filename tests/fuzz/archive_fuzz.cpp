// The archive reader over arbitrary bytes: lookups through a file descriptor
// and in memory, the original probe walk, and the lister. Every entry found
// must lie inside the data.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kiv/runtime/archive.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {

void Quiet(plat::LogLevel, const char*) {}

// One anonymous file in memory, made on the first call and reused for every input. If it cannot be
// made the descriptor is negative and the checks through a file are skipped.
int MemFile() {
  static int fd = memfd_create("archive_fuzz", MFD_CLOEXEC);
  return fd;
}

// Takes the lookup in memory as the yardstick: an entry found through the descriptor must have the
// same offset and size.
void Check(const uint8_t* data, size_t size, const uint8_t key[kKivPacNameSize]) {
  KivPacEntry e{};
  // Added in 64 bits, so large values cannot wrap past the test: 0xFFFFFFF0 + 0x20 stays above 4
  // GiB and does not become 0x10.
  if (KivPacLookupMemory(data, size, key, &e) == KivPacResult::Found &&
      uint64_t{e.offset} + e.size > size)
    std::abort();
  int fd = MemFile();
  KivPacEntry f{};
  if (fd >= 0 && KivPacLookup(fd, size, key, &f, "fuzz") == KivPacResult::Found &&
      (uint64_t{f.offset} + f.size > size || f.offset != e.offset || f.size != e.size))
    std::abort();
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    KivPacEntry g{};
    KivPacResult r = KivPacLookupFile(fd, st, "fuzz", key, &g);
    if (r == KivPacResult::Found && (uint64_t{g.offset} + g.size > size || g.offset != e.offset || g.size != e.size))
      std::abort();
  }
  int probes = 0;
  // The walk's result is not compared; it runs for its reads over the data.
  KivPacProbeWalk(data, size, key, &e, &probes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  int fd = MemFile();
  if (fd >= 0) {
    // Cut to nothing first, or the tail of a longer earlier input would remain. A failed write
    // ends the run, since file and memory would then differ.
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) return 0;
  }
  std::vector<KivPacListed> listed;
  std::string err;
  KivPacList(data, size, &listed, &err);
  uint8_t key[kKivPacNameSize];
  // The cap of 64 names bounds the work, as each one costs several lookups.
  for (size_t i = 0; i < listed.size() && i < 64; ++i) {
    KivPacNameKey(listed[i].name, key);
    Check(data, size, key);
  }
  for (const char* n : {"A.TXT", "SCRIPT.DAT", "\x95\x5C.PNG", "\xFF", ""}) {
    KivPacNameKey(n, key);
    Check(data, size, key);
  }
  // Names taken from the data itself (its entry table, if there is one).
  for (size_t off = kKivPacEntryTableOffset; off + kKivPacNameSize <= size && off < 2052 + 40 * 16; off += 40) {
    // The explicit length keeps zero bytes inside the name instead of ending it at the first.
    KivPacNameKey(std::string(reinterpret_cast<const char*>(data + off), kKivPacNameSize), key);
    Check(data, size, key);
  }
  return 0;
}

KIV_FUZZ_SEEDS() {
  KivFuzzSeedList seeds;
  std::vector<std::vector<KivPacInput>> sets = {
      {{"A.TXT", {'a', 'b'}}},
      {{"A.TXT", {1}}, {"B.TXT", {2, 2}}, {"a2.bin", {}}, {"\x95\x5C.png", {9, 9, 9}}, {std::string(32, 'Z'), {7}}},
      {},
  };
  // Adds S0, S7919, S15838 and so on to the second set, each with one byte of content, for a seed
  // with many entries.
  for (int i = 0; i < 40; ++i) sets[1].push_back({"S" + std::to_string(i * 7919), {static_cast<uint8_t>(i)}});
  for (const auto& s : sets) {
    std::vector<uint8_t> pac;
    std::string err;
    if (KivPacBuild(s, &pac, &err)) seeds.push_back(pac);
  }
  return seeds;
}
