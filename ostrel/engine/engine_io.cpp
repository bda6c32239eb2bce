// File helpers of the engine.
#include "ostrel/engine/engine_io.h"

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace {

// The library searches its own base folder last, and that is the folder of the real program
// file, not the game folder when the program was started through a link placed in a game folder.
// A data file found only there belongs to another game: treat it as absent.
bool FoundInGame(const char* name) {
  const std::string& game = AdvGameFolder();
  const char* base = gKiv.KivGetFilePath();
  if (game.empty() || base == nullptr || game == base || plat::fs::IsAbsolute(name)) return true;
  std::vector<char> full(8192);
  if (!gKiv.KivFileGetFullPath(full.data(), static_cast<int>(full.size()), name)) return true;
  std::string path(full.data());
  return path.size() > game.size() && path.compare(0, game.size(), game) == 0 &&
         (path[game.size()] == '/' || path[game.size()] == '\\');
}

}  // namespace

bool AdvLoadDataFile(const char* name, std::vector<uint8_t>* out, uint32_t maxSize) {
  out->clear();
  if (!FoundInGame(name)) return false;
  KivFileRegion region{};
  KivFileHandle h = gKiv.KivFileCreate(name, &region);
  if (h == KIV_INVALID_HANDLE) return false;
  bool ok = region.size <= maxSize && region.end >= region.start;
  if (ok) {
    out->resize(region.size);
    ok = region.size == 0 || plat::fs::ReadExactAt(h, out->data(), region.size, region.start);
  }
  gKiv.KivFileClose(h);
  if (!ok) out->clear();
  return ok;
}

bool AdvReadDataFileAt(const char* name, uint32_t offset, void* dst, uint32_t size) {
  if (!FoundInGame(name)) return false;
  KivFileRegion region{};
  KivFileHandle h = gKiv.KivFileCreate(name, &region);
  if (h == KIV_INVALID_HANDLE) return false;
  bool ok = uint64_t(offset) + size <= region.size &&
            plat::fs::ReadExactAt(h, dst, size, uint64_t(region.start) + offset);
  gKiv.KivFileClose(h);
  return ok;
}

bool AdvReadFile(const std::string& path, std::vector<uint8_t>* out, uint64_t maxSize) {
  return plat::fs::ReadFile(path, out, maxSize);
}

bool AdvWriteFile(const std::string& path, const void* data, size_t size) {
  return plat::WriteFileAtomic(path, data, size);
}

std::string AdvJoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}
