// Opening data files by name: loose files and `.pac` archives in the search folders.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

struct OpenRequest {
  std::string prepared;  // the lookup name
  uint32_t fsFlags;      // plat::fs flags for a loose file
  plat::fs::Create create;
  // results
  KivFileHandle handle = KIV_INVALID_HANDLE;
  KivFileRegion region{};
  std::string folder;    // where it was found
};

plat::fs::Create ToCreate(uint32_t creation) {
  switch (creation) {
    case KIV_CREATE_NEW: return plat::fs::Create::CreateNew;
    case KIV_CREATE_ALWAYS: return plat::fs::Create::CreateAlways;
    case KIV_OPEN_ALWAYS: return plat::fs::Create::OpenAlways;
    case KIV_TRUNCATE_EXISTING: return plat::fs::Create::TruncateExisting;
    default: return plat::fs::Create::OpenExisting;
  }
}

// Looks the name up in one folder: the loose file first, then the folder's archive.
bool LookupInFolder(const char* folder, OpenRequest* rq) {
  std::string loose = std::string(folder) + '\\' + rq->prepared;
  struct stat st;
  int fd = plat::fs::Open(loose, rq->fsFlags, rq->create, &st);
  if (fd >= 0) {
    if (static_cast<uint64_t>(st.st_size) <= 0xFFFFFFFFull) {
      uint32_t size = static_cast<uint32_t>(st.st_size);
      rq->handle = fd;
      rq->region = KivFileRegion{0, size, size};
      rq->folder = folder;
      return true;
    }
    PLAT_ERROR("file %s is 4 GiB or larger and cannot be read", plat::sjis::ToUtf8Lossy(loose).c_str());
    close(fd);
  }

  std::string pac = std::string(folder) + ".pac";
  fd = plat::fs::Open(pac, plat::fs::kRead | plat::fs::kRandom, plat::fs::Create::OpenExisting, &st);
  if (fd < 0) return false;
  uint8_t key[kKivPacNameSize];
  KivPacNameKey(rq->prepared, key);
  KivPacEntry e{};
  if (KivPacLookupFile(fd, st, pac.c_str(), key, &e) == KivPacResult::Found &&
      lseek(fd, static_cast<off_t>(e.offset), SEEK_SET) == static_cast<off_t>(e.offset)) {
    rq->handle = fd;
    rq->region = KivFileRegion{e.offset, e.offset + e.size, e.size};
    rq->folder = folder;
    return true;
  }
  close(fd);
  return false;
}

// The whole lookup: an absolute name only in its own folder, any other name in
// every search folder (newest first) and then in the base folder.
bool Lookup(std::string_view name, OpenRequest* rq) {
  rq->prepared = KivPacPrepareName(name);
  if (rq->prepared.empty()) return false;
  if (plat::fs::IsAbsolute(name)) {
    size_t sep = plat::sjis::FindLastSeparator(name);
    std::string folder(name.substr(0, sep));
    if (folder.empty()) folder = "/";
    return LookupInFolder(folder.c_str(), rq);
  }
  bool found = false;
  struct Ctx {
    OpenRequest* rq;
    bool* found;
  } ctx{rq, &found};
  KivSystemPathForEach(
      [](const char* folder, void* p) {
        Ctx* c = static_cast<Ctx*>(p);
        return *c->found = LookupInFolder(folder, c->rq);
      },
      &ctx);
  if (found) return true;
  const char* base = KivGetFilePath();
  // Without a base folder there is nowhere else to look (an empty folder would
  // name the root of the file system).
  return base[0] != '\0' && LookupInFolder(base, rq);
}

}  // namespace

KivFileHandle KivFileCreateEx(const char* name, uint32_t access, uint32_t share, uint32_t creation,
                              uint32_t flags, KivFileRegion* region) {
  (void)share;  // POSIX files have no share modes
  if (!region) return KIV_INVALID_HANDLE;
  *region = KivFileRegion{};
  if (!name) return KIV_INVALID_HANDLE;
  OpenRequest rq;
  rq.fsFlags = 0;
  if (access & KIV_ACCESS_READ) rq.fsFlags |= plat::fs::kRead;
  if (access & KIV_ACCESS_WRITE) rq.fsFlags |= plat::fs::kWrite;
  if (!(rq.fsFlags & (plat::fs::kRead | plat::fs::kWrite))) rq.fsFlags |= plat::fs::kRead;
  if (flags & KIV_FLAG_SEQUENTIAL_SCAN) rq.fsFlags |= plat::fs::kSequential;
  if (flags & KIV_FLAG_RANDOM_ACCESS) rq.fsFlags |= plat::fs::kRandom;
  rq.create = ToCreate(creation);
  if (!Lookup(name, &rq)) return KIV_INVALID_HANDLE;
  *region = rq.region;
  return rq.handle;
}

KivFileHandle KivFileCreate(const char* name, KivFileRegion* region) {
  return KivFileCreateEx(name, KIV_ACCESS_READ, KIV_SHARE_READ, KIV_OPEN_EXISTING, KIV_FLAG_SEQUENTIAL_SCAN,
                         region);
}

int KivFileSetFilePointer(KivFileHandle handle, int32_t low, int32_t high, int32_t spare, int32_t method) {
  (void)spare;
  int64_t distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                          static_cast<uint32_t>(low));
  int whence = method == KIV_FILE_CURRENT ? SEEK_CUR : method == KIV_FILE_END ? SEEK_END : SEEK_SET;
  if (handle >= 0) lseek(handle, static_cast<off_t>(distance), whence);
  return 1;
}

int KivFileGetFullPath(char* out, int size, const char* name) {
  if (out && size > 0) out[0] = '\0';
  if (!out || size <= 0 || !name) return 0;
  // The same lookup as opening: a name found only inside a folder's archive
  // answers the folder's path as well (no loose file is behind it).
  OpenRequest rq;
  rq.fsFlags = plat::fs::kRead | plat::fs::kSequential;
  rq.create = plat::fs::Create::OpenExisting;
  if (!Lookup(name, &rq)) return 0;
  close(rq.handle);
  std::string_view n(name);
  std::string path;
  if (plat::fs::IsAbsolute(n)) {
    path = n;
  } else {
    // The folder where it was found and the file name (without the directory
    // part that the lookup ignored).
    size_t sep = plat::sjis::FindLastSeparator(n);
    path = rq.folder + '\\' + std::string(sep == std::string_view::npos ? n : n.substr(sep + 1));
  }
  if (path.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

int KivFileClose(KivFileHandle handle) { return handle >= 0 && close(handle) == 0 ? 1 : 0; }

int KivSaveScreenShot(void) { return 0; }

int KivExtCompare(const char* path, const char* extension) {
  if (!path || !extension) return 0;
  const char* dot = std::strrchr(path, '.');
  if (!dot || dot == path) return 0;
  const char* a = dot;
  const char* b = extension;
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return 0;
  }
  return *a == '\0' && *b == '\0';
}

bool KivFileReadExact(KivFileHandle handle, void* dst, uint32_t size) {
  return handle >= 0 && plat::fs::ReadExact(handle, dst, size);
}

bool KivFileReadAll(const char* name, std::vector<uint8_t>* out, uint32_t maxSize, bool quietWhenMissing) {
  out->clear();
  KivFileRegion region;
  KivFileHandle h = KivFileCreate(name, &region);
  if (h == KIV_INVALID_HANDLE) {
    if (!quietWhenMissing) PLAT_ERROR("file not found: %s", plat::sjis::ToUtf8Lossy(name ? name : "(null)").c_str());
    return false;
  }
  bool ok = region.size <= maxSize;
  if (!ok) PLAT_ERROR("file %s: %u bytes, more than the %u allowed", plat::sjis::ToUtf8Lossy(name).c_str(), region.size, maxSize);
  if (ok) {
    out->resize(region.size);
    ok = KivFileReadExact(h, out->data(), region.size);
    if (!ok) {
      PLAT_ERROR("file %s: cut short", plat::sjis::ToUtf8Lossy(name).c_str());
      out->clear();
    }
  }
  close(h);
  return ok;
}
