#include "platform/fs.h"
// (bodies being filled in)
namespace plat::fs {
bool IsAbsolute(std::string_view p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); }
bool ToHostPath(std::string_view, std::string*) { return false; }
bool FromHostPath(std::string_view, std::string*) { return false; }
int Open(std::string_view, uint32_t, Create) { return -1; }
int OpenRead(std::string_view p) { return Open(p, kRead | kSequential); }
bool FileExists(std::string_view) { return false; }
bool FolderExists(std::string_view) { return false; }
int64_t FileSize(std::string_view) { return -1; }
bool ReadFile(std::string_view, std::vector<uint8_t>*, uint64_t) { return false; }
bool CreateFolder(std::string_view) { return false; }
bool CreateFolders(std::string_view) { return false; }
bool Remove(std::string_view) { return false; }
bool Rename(std::string_view, std::string_view) { return false; }
bool ListFolder(std::string_view, std::vector<std::string>*) { return false; }
void InvalidateFolder(std::string_view) {}
bool ReadExact(int, void*, size_t) { return false; }
bool ReadExactAt(int, void*, size_t, uint64_t) { return false; }
bool WriteAll(int, const void*, size_t) { return false; }
}  // namespace plat::fs
