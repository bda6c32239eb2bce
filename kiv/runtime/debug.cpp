// Debug windows and debug output (bodies follow).
#include "kiv_debug.h"
#include "kiv/runtime/debug_internal.h"

int KivDebugPrintf(int, const char*, const char*, ...) { return 1; }
int KivDebugWindowCreate(int, const char*, int) { return 0; }
int KivDebugWindowDelete(int) { return 0; }
int KivDebugWindowDeleteLog(int) { return 0; }
int KivDebugSetData(int, void*, int) { return 0; }
int KivDebugWindowToggleControl(unsigned int) { return 0; }
int KivDebugWindowGetState(void) { return 0; }
int KivDebugWindowSetState(int) { return 0; }
int KivBeginUpdate(int) { return 1; }
int KivEndUpdate(int) { return 1; }
unsigned long KivDebugSetRegistryCount(int) { return 0; }
unsigned long KivDebugSetEBP(int32_t*) { return 0; }
unsigned long KivDebugSetESP(int32_t*) { return 0; }
int KivDebugSetSaveThumbnail(int) { return 0; }
int KivDebugSetStringNo(int) { return 0; }
static char g_action[32];
char* DebugSetActionList(const char*) { return g_action; }
void KivSpriteDebugList(void) {}

int KivDebugSystemInit() { return 0; }
void KivDebugSystemEnd() {}
int KivDebugWindowSavePlacement() { return 0; }
void KivDebugWindowShowAll(int) {}
int KivDebugWindowToggle(int) { return 0; }
std::vector<std::pair<std::string, std::string>> KivDebugStatusRows(const KivDebugStatus&,
                                                                    const std::string&) {
  return {};
}
std::string KivDebugBinary32(uint32_t) { return {}; }
bool KivDebugWindowSnapshot(int, KivDebugWindowView*) { return false; }
std::vector<int> KivDebugWindowIds() { return {}; }
int KivDebugMainWindowExists() { return 0; }
bool KivDebugMainWindowPlacement(int*, int*, int*, int*) { return false; }
bool KivDebugWindowMove(int, int, int, int, int) { return false; }
void KivDebugWindowTimerTick(int) {}
int KivDebugWindowEditRow(int, int, const char*) { return 0; }
void KivDebugTestSetMode(int) {}
int KivDebugOn() { return 0; }
