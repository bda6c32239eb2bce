#include "platform/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/log.h"

namespace plat {

namespace {

// Temporary names: the file's name, ".tmp", the writer's process id, '_', a counter.
constexpr char kTmpMark[] = ".tmp";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file a path leads to when its last component is a symbolic link (links
// to links followed, relative ones against their own folder); the path itself
// otherwise. False for a loop of links (errno ELOOP).
bool FollowLinks(const std::string& path, std::string* target) {
  *target = path;
  for (int depth = 0; depth < 40; ++depth) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(target->c_str(), buf, sizeof buf - 1);
    if (n <= 0) return true;
    const std::string link(buf, static_cast<size_t>(n));
    *target = link[0] == '/' ? link : FolderOf(*target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// "NAME.tmpPID_N" with NAME non-empty: the writer's process id, or -1.
long TemporaryPid(const char* name) {
  const char* mark = nullptr;
  for (const char* p = name; (p = strstr(p, kTmpMark)) != nullptr; ++p) mark = p;
  if (!mark || mark == name) return -1;
  const char* p = mark + sizeof kTmpMark - 1;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 100000000) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '_' || pid <= 0) return -1;
  const char* count = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == count || *p != '\0') return -1;
  return pid;
}

}  // namespace

bool WriteFileAtomicHost(std::string_view hostPathView, const void* data, size_t size, bool sync) {
  static std::atomic<unsigned> counter{0};
  const std::string linkPath(hostPathView);
  if (linkPath.empty() || linkPath.back() == '/') {
    errno = EISDIR;
    return false;
  }
  std::string hostPath;
  if (!FollowLinks(linkPath, &hostPath)) return false;
  const std::string folder = FolderOf(hostPath);
  const std::string tmp = hostPath + kTmpMark + std::to_string(getpid()) + "_" + std::to_string(counter++);

  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Keep the permissions of the file being replaced.
  struct stat old;
  if (stat(hostPath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  bool ok = fs::WriteAll(fd, data, size) && (!sync || fsync(fd) == 0);
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && rename(tmp.c_str(), hostPath.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  const std::string linkFolder = FolderOf(linkPath);
  if (!ok) {
    unlink(tmp.c_str());
    fs::InvalidateFolder(folder);
    if (linkFolder != folder) fs::InvalidateFolder(linkFolder);
    errno = e;
    return false;
  }
  fs::InvalidateFolder(folder);
  if (linkFolder != folder) fs::InvalidateFolder(linkFolder);
  if (!sync) return true;
  // Make the rename itself durable.
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool WriteFileAtomic(std::string_view sysPath, const void* data, size_t size, bool sync) {
  std::string host;
  if (!fs::ToHostPath(sysPath, &host)) return false;
  return WriteFileAtomicHost(host, data, size, sync);
}

int RemoveStaleTemporaries(std::string_view hostFolderView) {
  const std::string folder(hostFolderView);
  fs::DirHandle dir(opendir(folder.empty() ? "." : folder.c_str()), &closedir);
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = readdir(dir.get())) {
    const long pid = TemporaryPid(e->d_name);
    if (pid < 0) continue;
    // A live writer (another instance, or this one) is still at work.
    if (pid == static_cast<long>(getpid()) || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(path.c_str()) == 0) {
      PLAT_INFO("%s: removed the temporary file of an unfinished write", path.c_str());
      ++removed;
    }
  }
  dir.reset();
  if (removed) fs::InvalidateFolder(folder);
  return removed;
}

}  // namespace plat
