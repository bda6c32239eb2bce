// Writing a whole file so that a crash or a full disk never leaves it half written.
//
// The data goes to a temporary file in the same folder; every write is checked,
// the file is flushed to disk (fsync) and closed (checked), then renamed over the
// old file (which is never deleted first), and the folder is flushed. On any
// failure the temporary file is removed and the old file stays as it was.
//
// A symbolic link in place of the file is kept: the file it leads to is the one
// replaced (players link saves into synced or backed-up folders), and the
// temporary file is written beside that file.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// Writes `size` bytes to the file at the system path (Shift-JIS, '\' or '/'),
// replacing it atomically. The folder must exist. Returns false on any failure
// (errno set); the old file is then unchanged. Thread-safe for different files.
// Without `sync` the data and the rename are not flushed to disk (a crash may then
// lose the new file, never leave a half one).
bool WriteFileAtomic(std::string_view sysPath, const void* data, size_t size, bool sync = true);

// The same for a host (UTF-8) path.
bool WriteFileAtomicHost(std::string_view hostPath, const void* data, size_t size, bool sync = true);

// A write that was killed half way leaves its temporary file ("NAME.tmpPID_N").
// Removes those of the host folder whose writing process no longer runs;
// nothing else is touched. Returns how many were removed.
int RemoveStaleTemporaries(std::string_view hostFolder);

}  // namespace plat
