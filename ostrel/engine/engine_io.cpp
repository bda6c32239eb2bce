// File helpers of the engine.
#include "ostrel/engine/engine_io.h"

#include "ostrel/engine/kiv_binding.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

bool AdvLoadDataFile(const char* name, std::vector<uint8_t>* out, uint32_t maxSize) {
  out->clear();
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
