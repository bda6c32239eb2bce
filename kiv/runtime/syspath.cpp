// The base folder and the search-path list.
#include <cstring>
#include <string>

#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_list.h"
#include "kiv_memory.h"
#include "platform/fs.h"
#include "platform/sjis.h"

namespace {

// Tag of the search-path nodes in the list.
constexpr int32_t kPathId = -2;
// The base folder (Shift-JIS). Linux paths may be longer than the 260 bytes of
// the original buffer, so it is larger; it is never cut inside a character.
constexpr size_t kBaseSize = 1024;
char g_base[kBaseSize];
KivListNode* g_paths = nullptr;

void StoreBase(std::string_view path) {
  size_t n = plat::sjis::BoundaryAtOrBefore(path, kBaseSize - 1);
  std::memcpy(g_base, path.data(), n);
  g_base[n] = '\0';
}

// The folder of the running program, as a system path.
std::string ProgramFolder() {
  std::string host = plat::fs::ProgramFolder();
  std::string sys;
  if (!plat::fs::FromHostPath(host, &sys)) sys = plat::sjis::FromUtf8Lossy(host);
  return sys;
}

}  // namespace

void KivSystemPathSetBase(const char* path) { StoreBase(path ? path : ""); }

std::string KivBaseFolderJoin(const char* name) {
  std::string r(g_base);
  r += '\\';
  r += name ? name : "";
  return r;
}

// Walks the search folders in search order (newest first).
void KivSystemPathForEach(bool (*fn)(const char* folder, void* ctx), void* ctx) {
  if (!g_paths) return;
  for (KivListNode* n = g_paths->next; n; n = n->next)
    if (n->id == kPathId && n->data && fn(reinterpret_cast<const char*>(n->data), ctx)) return;
}

int KivSystemPathInit(void) {
  if (g_base[0] == '\0') StoreBase(ProgramFolder());
  if (!g_paths) g_paths = KivListCreate();
  return g_paths ? 1 : 0;
}

int KivSystemPathSet(const char* path) {
  if (!g_paths || !path) return 0;
  std::string full;
  // An absolute path is kept; any other is taken inside the base folder (or the
  // current folder while no base folder is known).
  if (plat::fs::IsAbsolute(path) || g_base[0] == '\0')
    full = path;
  else
    full = KivBaseFolderJoin(path);
  char* text = static_cast<char*>(KivMemoryAlloc(full.size() + 1, 0));
  if (!text) return 0;
  std::memcpy(text, full.c_str(), full.size() + 1);
  if (!KivListPush(g_paths, reinterpret_cast<uintptr_t>(text), kPathId)) {
    KivMemoryFree(text);  // not kept: the folder could not be registered
    return 0;
  }
  return 1;
}

int KivSystemPathClear(void) {
  if (!g_paths) return 0;
  while (g_paths->next) KivMemoryFree(reinterpret_cast<void*>(KivListPopFirst(g_paths)));
  return 1;
}

int KivSystemPathUninit(void) {
  KivPacCacheClear();
  if (!g_paths) return 0;
  KivSystemPathClear();
  KivListRelease(g_paths);
  g_paths = nullptr;
  return 1;
}

const char* KivGetFilePath(void) { return g_base; }
