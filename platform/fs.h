// The file layer: system paths (Shift-JIS, '\' separators) on a POSIX file system.
//
// A system path is Shift-JIS text in which '\' and '/' separate folders (only at
// character boundaries: a trail byte 0x5C is part of its character). It is
// converted to UTF-8 at the system-call boundary. Names of existing files and
// folders are matched without regard to ASCII letter case: each path component
// that does not exist as written is looked up in a cached index of its folder
// (rebuilt when the folder changes, and dropped when this layer itself creates,
// renames or removes something there). Only regular files are opened as files.
//
// On this platform an absolute system path begins with '/' or '\'; any other
// path is relative to the process's current folder.
//
// All functions are thread-safe. Failures return false / -1 and set errno; they
// do not log (callers decide what is an error).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace plat::fs {

// An open folder listing (opendir), closed when it goes out of scope, also when a step throws.
using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// True when the system path is absolute ('/' or '\' first).
bool IsAbsolute(std::string_view sysPath);

// Maps a system path to the host (UTF-8, '/') path. Existing components are
// matched case-insensitively; components that do not exist are kept as written
// (so the result can be used to create them). False when the text cannot be
// converted.
bool ToHostPath(std::string_view sysPath, std::string* hostPath);

// Maps a host path (UTF-8) back to a system path (Shift-JIS, '/' kept as the
// separator). False when a character has no Shift-JIS code.
bool FromHostPath(std::string_view hostPath, std::string* sysPath);

// How a file is opened (a subset of the platform's creation dispositions).
enum class Create { OpenExisting, CreateNew, CreateAlways, OpenAlways, TruncateExisting };
enum OpenFlags : uint32_t {
  kRead = 1,
  kWrite = 2,
  kSequential = 4,  // access-pattern hint
  kRandom = 8,      // access-pattern hint
};

// Opens a regular file: returns a descriptor (close-on-exec) or -1. A folder or
// any other non-regular file fails (errno EISDIR / EINVAL). When `info` is
// given it receives the opened file's status (size 0 after a truncation).
int Open(std::string_view sysPath, uint32_t flags, Create create = Create::OpenExisting,
         struct stat* info = nullptr);
// Open(sysPath, kRead | kSequential).
int OpenRead(std::string_view sysPath);

// True when a regular file exists at the path.
bool FileExists(std::string_view sysPath);
// True when a folder exists at the path.
bool FolderExists(std::string_view sysPath);
// Size of the regular file, or -1.
int64_t FileSize(std::string_view sysPath);

// Reads a whole regular file; false when missing, larger than maxSize, or on a
// read error or short read.
bool ReadFile(std::string_view sysPath, std::vector<uint8_t>* out, uint64_t maxSize);

// Creates one folder; true when it exists afterwards as a folder.
bool CreateFolder(std::string_view sysPath);
// Creates every missing level of the folder path; stops at the first failure.
bool CreateFolders(std::string_view sysPath);
// Removes a regular file or an empty folder.
bool Remove(std::string_view sysPath);
// Renames (replacing an existing regular file at the destination).
bool Rename(std::string_view fromSysPath, std::string_view toSysPath);
// Renames without replacing: false (and nothing changed) when the destination exists.
bool RenameNoReplace(std::string_view fromSysPath, std::string_view toSysPath);

// Names (Shift-JIS) of the entries of a folder, sorted bytewise; entries whose
// names have no Shift-JIS form are left out. False when it is no folder.
bool ListFolder(std::string_view sysPath, std::vector<std::string>* names);

// The folder of the running program as a host path (UTF-8, no trailing '/'),
// or empty when it cannot be found. The program's path as started, when the
// program sets it in KIV_PROGRAM_PATH (an absolute path), wins over the real
// path of the executable, so a link to the program placed in a game folder
// makes that folder the program's folder for the library too.
std::string ProgramFolder();

// Drops the cached index of a host folder (after changes made behind this
// layer's back); an empty path drops every index.
void InvalidateFolder(std::string_view hostFolder);

// Reads exactly n bytes at the descriptor's position; false on error or EOF.
bool ReadExact(int fd, void* dst, size_t n);
// Reads exactly n bytes at offset off (pread); false on error or EOF.
bool ReadExactAt(int fd, void* dst, size_t n, uint64_t off);
// Writes all n bytes; false on error.
bool WriteAll(int fd, const void* src, size_t n);

}  // namespace plat::fs
