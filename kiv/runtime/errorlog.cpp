// The error log (bodies follow).
#include "kiv_errorlog.h"
#include "kiv/runtime/debug_internal.h"

int KivErrorLogPrintf(const char*, ...) { return 1; }
int KivErrorLogPrintfBasic(const char*, ...) { return 1; }
void KivErrorLogPuts(void) {}
int KivErrorLogOpen() { return 0; }
void KivErrorLogClose() {}
int KivErrorLogIsOpen() { return 0; }
void KivDebugOutputInit() {}
void KivDebugOutputUninit() {}
