/*
 * Carries out file and folder operations on Shift-JIS paths by turning each into the spelling
 * found on a case-sensitive disk. Paths bound for a system call go through Resolve, which tries
 * the path as written and then searches folder indexes for names that differ in ASCII case. The
 * indexes are shared by all threads under g_indexMutex and checked against the folder's current
 * stamp at each lookup; operations that change a folder also drop its index. Open yields a plain
 * descriptor that the caller must close, and the exact read and write helpers share one retry
 * loop.
 */
#include "platform/fs.h"

#include <cstdlib>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/sjis.h"

namespace plat::fs {
namespace {

// ---- case-insensitive folder index -------------------------------------------

std::string Fold(std::string_view utf8) {
  // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this bytewise loop can't alter
  // them, and the result doesn't depend on the locale.
  std::string r(utf8);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// A snapshot of one folder's names. It may be used only while device, inode and modification time
// still match the folder; the inode catches a folder that was replaced by another under the same
// path.
struct FolderIndex {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  std::unordered_map<std::string, std::string> byFolded;  // folded name -> name on disk
};

constexpr size_t kMaxCachedFolders = 512;

std::mutex g_indexMutex;
std::unordered_map<std::string, FolderIndex> g_index;

bool SameStamp(const FolderIndex& ix, const struct stat& st) {
  return ix.dev == st.st_dev && ix.ino == st.st_ino && ix.mtime.tv_sec == st.st_mtim.tv_sec &&
         ix.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Finds the name on disk in host folder `folder` ("" = current folder) that
// equals `name` without regard to ASCII case. The index is rebuilt when the
// folder's identity or modification time changed.
bool LookupNoCase(const std::string& folder, std::string_view name, std::string* found,
                  const struct stat* folderStat = nullptr) {
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  struct stat st;
  // A caller that passes folderStat must already know that it describes a directory, since that
  // check is made only for the stat done here.
  if (folderStat)
    st = *folderStat;
  else if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  std::lock_guard<std::mutex> lock(g_indexMutex);
  auto it = g_index.find(dirPath);
  if (it == g_index.end() || !SameStamp(it->second, st)) {
    // Only a folder new to the cache can trigger the clearing; a stale entry is overwritten in
    // place. The whole map goes at once, so the 513th folder starts it afresh.
    if (it == g_index.end() && g_index.size() >= kMaxCachedFolders) g_index.clear();
    FolderIndex ix;
    // The stamp was taken before the names are read. A change during the listing then shows as a
    // different modification time at the next lookup and causes a rebuild.
    ix.dev = st.st_dev;
    ix.ino = st.st_ino;
    ix.mtime = st.st_mtim;
    DirHandle d(opendir(dirPath.c_str()), &closedir);
    if (!d) return false;
    while (struct dirent* e = readdir(d.get())) {
      std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      // emplace leaves an existing entry untouched and returns it for comparison. "Save.dat" and
      // "SAVE.DAT" share one key, and "SAVE.DAT" wins because 'A' (0x41) sorts before 'a' (0x61).
      auto [pos, inserted] = ix.byFolded.emplace(Fold(n), std::string(n));
      // Several names that differ only in case: the bytewise smallest wins, so
      // that the choice does not depend on the directory's order.
      if (!inserted && n < pos->second) pos->second = std::string(n);
    }
    d.reset();
    it = g_index.insert_or_assign(dirPath, std::move(ix)).first;
  }
  auto hit = it->second.byFolded.find(Fold(name));
  if (hit == it->second.byFolded.end()) return false;
  *found = hit->second;
  return true;
}

// "save/a.dat" gives "save", "/a.dat" gives "/" and "a.dat" gives ".". The last must be "."
// because LookupNoCase stores the current folder under that key.
std::string ParentOf(const std::string& hostPath) {
  size_t s = hostPath.find_last_of('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return hostPath.substr(0, s);
}

// File times have limited resolution, so a change made just after an index was built could leave
// the stamp equal. Dropping the entry covers this for changes made here.
void InvalidateParent(const std::string& hostPath) { InvalidateFolder(ParentOf(hostPath)); }

// Splits a system path into UTF-8 components. Separators count only at
// character boundaries; empty components are dropped.
bool SplitToUtf8(std::string_view sys, std::vector<std::string>* parts) {
  parts->clear();
  size_t start = 0, i = 0;
  std::string u;
  auto flush = [&](size_t end) {
    // Doubled, leading and trailing separators produce an empty range and add no component:
    // "a//b/" gives "a" and "b".
    if (end > start) {
      if (!sjis::ToUtf8(sys.substr(start, end - start), &u)) return false;
      // A zero byte would end the path early once it is passed as a C string.
      if (u.find('\0') != std::string::npos) return false;
      parts->push_back(u);
    }
    return true;
  };
  while (i < sys.size()) {
    size_t n = sjis::CharLen(sys, i);
    // The bytes 0x95 0x5C form one character of length 2, so its second byte is stepped over and
    // never tested as a backslash.
    if (n == 1 && sjis::IsSeparatorByte(sys[i])) {
      if (!flush(i)) return false;
      start = i + 1;
    }
    i += n;
  }
  return flush(sys.size());
}

// No case returns O_TRUNC: Open truncates only after it has seen that the descriptor is a regular
// file. CreateAlways and OpenAlways therefore look alike here and part ways there.
int CreateFlags(Create c) {
  switch (c) {
    case Create::OpenExisting: return 0;
    case Create::CreateNew: return O_CREAT | O_EXCL;
    case Create::CreateAlways: return O_CREAT;
    case Create::OpenAlways: return O_CREAT;
    case Create::TruncateExisting: return 0;
  }
  return 0;
}

}  // namespace

bool Resolve(std::string_view sysPath, std::string* hostPath, bool* missing);

bool IsAbsolute(std::string_view p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); }

bool ToHostPath(std::string_view sysPath, std::string* hostPath) {
  // The flag is dropped: a path that doesn't exist is still a valid result, and the caller's own
  // system call reports the absence.
  bool missing;
  return Resolve(sysPath, hostPath, &missing);
}

// ToHostPath that also tells when the path is known not to exist.
bool Resolve(std::string_view sysPath, std::string* hostPath, bool* missing) {
  *missing = false;
  std::vector<std::string> parts;
  if (sysPath.find('\0') != std::string_view::npos) return false;
  if (!SplitToUtf8(sysPath, &parts)) {
    errno = EILSEQ;
    return false;
  }
  // Splitting drops the leading separator, so whether the path is absolute has to be taken from
  // the original text.
  const bool abs = IsAbsolute(sysPath);
  std::string exact = abs ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) exact += '/';
    exact += parts[i];
  }
  if (exact.empty()) exact = ".";
  // Fast path: the path exists as written.
  struct stat st;
  // lstat also accepts a link whose target is gone. Errors other than ENOENT, such as a denied
  // folder, keep the path as written so that the later system call reports them.
  if (lstat(exact.c_str(), &st) == 0 || errno != ENOENT) {
    *hostPath = std::move(exact);
    return true;
  }
  // Usually only the file name differs in case: resolve it in its folder.
  size_t slash = exact.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string() : exact.substr(0, slash == 0 ? 1 : slash);
  // "." and ".." are left out of the indexes, so a path ending in either can't be resolved by this
  // shortcut.
  if (!parts.empty() && parts.back() != "." && parts.back() != ".." &&
      stat(parent.empty() ? "." : parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string found;
    if (LookupNoCase(parent, parts.back(), &found, &st)) {
      *hostPath = parent.empty() ? found : (parent == "/" ? "/" : parent + "/") + found;
    } else {
      *hostPath = std::move(exact);
      *missing = true;
    }
    return true;
  }
  // Resolve each component that does not exist as written.
  std::string cur = abs ? "/" : "";
  bool resolving = true;
  // With "DATA/sub/X.BIN" on disk, "Data/Sub/x.bin" grows as "DATA/", "DATA/sub/",
  // "DATA/sub/X.BIN". Each lookup needs the corrected spelling of the folders before it, so the
  // order matters. After the first miss there is no folder left to search.
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string use = comp;
    if (resolving && comp != "." && comp != "..") {
      std::string candidate = cur + comp;
      if (lstat(candidate.c_str(), &st) != 0) {
        std::string found;
        // cur ends in '/' here unless it is empty. The slash is cut so that the cache key matches
        // the form ParentOf produces, except for the root, which is nothing but the slash.
        std::string folder = cur.size() > 1 ? cur.substr(0, cur.size() - 1) : cur;  // "" or "/"
        if (LookupNoCase(folder, comp, &found))
          use = found;
        else
          resolving = false, *missing = true;  // the rest does not exist: keep it as written
      }
    }
    cur += use;
    if (i + 1 < parts.size()) cur += '/';
  }
  if (cur.empty()) cur = ".";
  *hostPath = std::move(cur);
  return true;
}

bool FromHostPath(std::string_view hostPath, std::string* sysPath) {
  if (!sjis::FromUtf8(hostPath, sysPath)) {
    errno = EILSEQ;
    return false;
  }
  return true;
}

int Open(std::string_view sysPath, uint32_t flags, Create create, struct stat* info) {
  std::string host;
  bool missing;
  if (!Resolve(sysPath, &host, &missing)) return -1;
  // A known absence ends here without an open call unless the file may be created. When a name
  // exists in another case, Resolve has returned that spelling, so CreateNew for "save.dat" fails
  // beside an existing "SAVE.DAT".
  if (missing && !(CreateFlags(create) & O_CREAT)) {
    errno = ENOENT;
    return -1;
  }
  int mode = (flags & kWrite) ? ((flags & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  int oflags = mode | CreateFlags(create) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(host.c_str(), oflags, 0666);
  if (fd < 0) return -1;
  struct stat st {};  // st_mode 0 (not a folder) should fstat itself fail
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The error is chosen before close, which may itself change errno.
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = e;
    return -1;
  }
  // O_NONBLOCK only kept a FIFO from blocking the open; it has no effect on a
  // regular file, so it is left set.
  if (oflags & O_CREAT) InvalidateParent(host);
  const bool truncate = create == Create::CreateAlways || create == Create::TruncateExisting;
  // ftruncate needs a writable descriptor, so a truncating mode without kWrite leaves the contents
  // alone.
  if (truncate && (flags & kWrite) && st.st_size > 0) {
    if (ftruncate(fd, 0) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    // The status was read before the truncation, so the size handed to the caller is corrected by
    // hand.
    st.st_size = 0;
  }
  if (info) *info = st;
  // These are hints to the kernel; their results are ignored because a refusal doesn't affect
  // correctness.
  if (flags & kSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flags & kRandom) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

int OpenRead(std::string_view sysPath) { return Open(sysPath, kRead | kSequential); }

namespace {
bool StatPath(std::string_view sysPath, struct stat* st) {
  std::string host;
  // stat follows links, so a link to a file counts as a file and a link to a folder as a folder.
  return ToHostPath(sysPath, &host) && stat(host.c_str(), st) == 0;
}
}  // namespace

bool FileExists(std::string_view sysPath) {
  struct stat st;
  return StatPath(sysPath, &st) && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view sysPath) {
  struct stat st;
  return StatPath(sysPath, &st) && S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view sysPath) {
  struct stat st;
  if (!StatPath(sysPath, &st) || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ReadFile(std::string_view sysPath, std::vector<uint8_t>* out, uint64_t maxSize) {
  out->clear();
  int fd = OpenRead(sysPath);
  if (fd < 0) return false;
  struct stat st;
  // The limit is checked before the buffer is sized, so an oversized file costs no memory.
  bool ok = fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= maxSize;
  if (!ok) errno = EFBIG;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    // The size is fixed at this point. A file that shrinks meanwhile fails the read and leaves out
    // empty; bytes appended later are not read.
    ok = ReadExact(fd, out->data(), out->size());
    if (!ok) out->clear();
  }
  close(fd);
  return ok;
}

bool CreateFolder(std::string_view sysPath) {
  std::string host;
  if (!ToHostPath(sysPath, &host)) return false;
  if (mkdir(host.c_str(), 0777) == 0) {
    InvalidateParent(host);
    return true;
  }
  struct stat st;
  // errno must be tested first, since stat may overwrite it. An existing folder counts as success,
  // but a regular file of that name doesn't.
  return errno == EEXIST && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(std::string_view sysPath) {
  bool afterName = false;  // a name character precedes this position
  for (size_t i = 0; i < sysPath.size();) {
    size_t n = sjis::CharLen(sysPath, i);
    const bool sep = n == 1 && sjis::IsSeparatorByte(sysPath[i]);
    // For "a\\b\c" this creates "a", skips the second backslash because no name precedes it, then
    // creates "a\\b"; the last level is made after the loop. Each prefix is resolved anew, so
    // levels existing in another case are reused.
    if (sep && afterName && !CreateFolder(sysPath.substr(0, i))) return false;
    afterName = !sep;
    i += n;
  }
  return CreateFolder(sysPath);
}

bool Remove(std::string_view sysPath) {
  std::string host;
  if (!ToHostPath(sysPath, &host)) return false;
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked and its target stays.
  if (lstat(host.c_str(), &st) != 0) return false;
  int r = S_ISDIR(st.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str());
  if (r == 0) InvalidateParent(host);
  return r == 0;
}

bool Rename(std::string_view fromSysPath, std::string_view toSysPath) {
  std::string from, to;
  if (!ToHostPath(fromSysPath, &from) || !ToHostPath(toSysPath, &to)) return false;
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // The source folder loses a name and the destination folder gains one, and they may differ.
  InvalidateParent(from);
  InvalidateParent(to);
  return true;
}

bool RenameNoReplace(std::string_view fromSysPath, std::string_view toSysPath) {
  std::string from, to;
  if (!ToHostPath(fromSysPath, &from) || !ToHostPath(toSysPath, &to)) return false;
  // The kernel checks for the destination and renames in one step, so no other process can create
  // the name in between.
  bool ok = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the flag: a link fails when the name exists.
    ok = link(from.c_str(), to.c_str()) == 0 && unlink(from.c_str()) == 0;
  }
  InvalidateParent(from);
  InvalidateParent(to);
  return ok;
}

bool ListFolder(std::string_view sysPath, std::vector<std::string>* names) {
  names->clear();
  std::string host;
  if (!ToHostPath(sysPath, &host)) return false;
  DirHandle d(opendir(host.c_str()), &closedir);
  if (!d) return false;
  std::string s;
  while (struct dirent* e = readdir(d.get())) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (sjis::FromUtf8(n, &s)) names->push_back(s);
  }
  d.reset();
  // readdir returns names in an order that depends on the file system; sorting makes the result
  // repeatable.
  std::sort(names->begin(), names->end());
  return true;
}

std::string ProgramFolder() {
  // The program tells its path as started (a link placed in a game folder makes that
  // folder the program's); otherwise the running executable's real path.
  std::string host;
  const char* started = std::getenv("KIV_PROGRAM_PATH");
  // A relative value is ignored and the executable's real path is used.
  if (started && started[0] == '/') {
    host = started;
  } else {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    host.assign(buf, static_cast<size_t>(n));
  }
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : host.substr(0, slash);
}

void InvalidateFolder(std::string_view hostFolder) {
  std::lock_guard<std::mutex> lock(g_indexMutex);
  // Only a truly empty name clears everything; the current folder alone is dropped with ".". The
  // mutex is not recursive, so this must not be called while an index lookup holds it.
  if (hostFolder.empty()) {
    g_index.clear();
    return;
  }
  g_index.erase(std::string(hostFolder));
}

namespace {
// Repeats a read or write until all n bytes are through; false on an error or
// on end of file (errno EIO).
template <typename Op>
bool Transfer(size_t n, Op op) {
  size_t done = 0;
  // op receives the count of bytes already moved and continues from there: for n = 10, a first
  // result of 4 leads to a call for the remaining 6. With n = 0 op is never called and the result
  // is true.
  while (done < n) {
    ssize_t r = op(done);
    // A signal that interrupts the call before any byte moved is no failure, so the same step is
    // repeated.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

bool ReadExact(int fd, void* dst, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  return Transfer(n, [&](size_t done) { return read(fd, p + done, n - done); });
}

bool ReadExactAt(int fd, void* dst, size_t n, uint64_t off) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  // pread leaves the descriptor's position alone, so the offset has to advance with done, and
  // threads can share one descriptor.
  return Transfer(n, [&](size_t done) { return pread(fd, p + done, n - done, static_cast<off_t>(off + done)); });
}

bool WriteAll(int fd, const void* src, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  // A failure midway leaves the bytes already accepted in the file; nothing is rolled back.
  return Transfer(n, [&](size_t done) { return write(fd, p + done, n - done); });
}

}  // namespace plat::fs
