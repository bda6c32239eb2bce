#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/fs.h"

namespace plat {

bool WriteFileAtomicHost(std::string_view hostPathView, const void* data, size_t size, bool sync) {
  static std::atomic<unsigned> counter{0};
  const std::string hostPath(hostPathView);
  if (hostPath.empty() || hostPath.back() == '/') {
    errno = EISDIR;
    return false;
  }
  size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
  const std::string tmp = hostPath + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);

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
  if (!ok) {
    unlink(tmp.c_str());
    fs::InvalidateFolder(folder);
    errno = e;
    return false;
  }
  fs::InvalidateFolder(folder);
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

}  // namespace plat
