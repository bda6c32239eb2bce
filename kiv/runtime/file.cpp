#include "kiv/runtime/file_internal.h"
// (bodies being filled in)
KivFileHandle KivFileCreateEx(const char*, uint32_t, uint32_t, uint32_t, uint32_t, KivFileRegion* r) {
  if (r) *r = KivFileRegion{};
  return KIV_INVALID_HANDLE;
}
KivFileHandle KivFileCreate(const char* name, KivFileRegion* r) {
  return KivFileCreateEx(name, KIV_ACCESS_READ, KIV_SHARE_READ, KIV_OPEN_EXISTING, KIV_FLAG_SEQUENTIAL_SCAN, r);
}
int KivFileSetFilePointer(KivFileHandle, int32_t, int32_t, int32_t, int32_t) { return 1; }
int KivFileGetFullPath(char* out, int size, const char*) { if (out && size > 0) out[0] = 0; return 0; }
int KivFileClose(KivFileHandle) { return 0; }
int KivSaveScreenShot(void) { return 0; }
int KivExtCompare(const char*, const char*) { return 0; }
bool KivFileReadAll(const char*, std::vector<uint8_t>*, uint32_t) { return false; }
bool KivFileReadExact(KivFileHandle, void*, uint32_t) { return false; }
