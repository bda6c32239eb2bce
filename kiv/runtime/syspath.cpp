#include "kiv/runtime/file_internal.h"
// (bodies being filled in)
static char g_base[260];
int KivSystemPathInit(void) { return 1; }
int KivSystemPathSet(const char*) { return 1; }
int KivSystemPathClear(void) { return 1; }
int KivSystemPathUninit(void) { return 1; }
const char* KivGetFilePath(void) { return g_base; }
void KivSystemPathSetBase(const char*) {}
std::string KivBaseFolderJoin(const char* name) { return std::string(g_base) + "\\" + name; }
