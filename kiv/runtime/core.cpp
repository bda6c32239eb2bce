// Temporary bodies while the core is being written.
#include "core_internal.h"
#include "kiv_framerate.h"
#include "kiv_wait.h"

extern "C" {
int KivDllMain(void*, uint32_t, void*) { return 1; }
int KivDefaultCreate(KivSystemParameters*) { return 0; }
int KivInit(KivSystemParameters*) { return 0; }
int KivUninit(void) { return 0; }
void KivGetSystemParameters(KivSystemParameters*) {}
void* KivGetCore(void) { return nullptr; }
void* KivGetRender(void) { return nullptr; }
void* KivGetWindowHandle(void) { return nullptr; }
void* KivGetInstanceHandle(void) { return nullptr; }
const char* KivGetCmdLine(void) { return nullptr; }
int KivDebugIs(void) { return 0; }
int Kiv3DIs(void) { return 0; }
int KivCheckWindowMode(void) { return 0; }
int KivCheckAspectMode(void) { return 0; }
int IsActive(void) { return 0; }
int IsMovie(void) { return 0; }
int IsSystemEnd(void) { return 0; }
int KivDisableChangeWindowMode(int v) { return v; }
uint32_t KivGetChangeWindowModeTime(void) { return 0; }
uint32_t KivSetChangeWindowModeTime(void) { return 0; }
void KivDebugDump(void) {}
void KivSetPow(int) {}
int KivRun(void) { return -1; }
void KivEnd(void) {}
int KivAttachWorkProcess(KivProcessFunc, void*) { return 0; }
int KivAttachProcess(KivProcessFunc, void*) { return 0; }
int KivIsWorkThreadId(void) { return 0; }
int KivFrameRateSet(int fps) { return fps; }
KivTask* KivTaskCreate(KivTaskProc, KivTaskProc, int32_t, void** d, int32_t, KivTask*, const char*) {
  if (d) *d = nullptr;
  return nullptr;
}
int KivTaskFree(KivTask*) { return 0; }
KivTaskProc KivTaskChangeNext(KivTaskProc p) { return p; }
int KivTaskChangeNextImm(KivTaskProc) { return 0; }
int KivTaskGetState(KivTask*) { return 0; }
int KivTaskChangeState(KivTask*, int s) { return s; }
int KivTaskGetMessage(KivTask*) { return 0; }
int KivTaskSetMessage(KivTask*, int m) { return m; }
void* KivTaskGetTaskData(KivTask*) { return nullptr; }
KivTask* KivTaskSetTaskData(KivTask* t) { return t; }
void KivTaskReset(void) {}
void KivTaskReProcess(KivTask*) {}
KivTask* KivWait(int32_t) { return nullptr; }
KivTask* KivWaitTime(uint32_t) { return nullptr; }
KivTask* KivWaitTimeEx(uint32_t, KivTask*) { return nullptr; }
}

bool KivCoreExists() { return false; }
KivSystemParameters* KivCoreParams() { return nullptr; }
bool KivCoreIsActive() { return false; }
bool KivCoreIsMinimised() { return false; }
bool KivCoreRunsTasks() { return false; }
bool KivCoreModeChangeEnabled() { return false; }
void KivCoreSetModeChangeEnabled(bool) {}
bool KivCoreModeChangeDisabledByProgram() { return false; }
void KivCoreSetFullScreen(bool) {}
void KivCoreSetMoviePlaying(bool) {}
void KivCoreSetRender(void*) {}
void KivCoreSetBackEnd(void*) {}
const char* KivCoreExeFolder() { return ""; }
int KivCoreFps() { return 0; }
bool KivIsWindowThread() { return false; }
bool KivIsGameThread() { return false; }
void KivPostGameMessage(uint32_t, uintptr_t, intptr_t) {}
void KivPostWindowMessage(uint32_t, uintptr_t, intptr_t) {}
intptr_t KivSendWindowMessage(uint32_t, uintptr_t, intptr_t) { return 0; }
void KivDeviceLockShared() {}
void KivDeviceUnlockShared() {}
KivTask* KivTaskGetRoot() { return nullptr; }
KivTask* KivTaskGetCurrent() { return nullptr; }
void KivTaskRunList(KivTask*) {}
void KivTaskMarkEnding(KivTask*) {}
void KivTaskDestroyList(KivTask*) {}
void KivTaskRunFrame() {}
int KivTaskCount() { return 0; }
