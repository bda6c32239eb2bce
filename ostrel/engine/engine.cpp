// The engine task and its frame.
#include "ostrel/engine/engine.h"

#include "ostrel/engine/kiv_binding.h"

int StartFunc() { return 0; }
int AdvStartTaskInit(void*) { return 1; }
int AdvStartTaskStep(void*) { return 1; }
int AdvStartTaskExit(void*) { return 1; }
int AdvEngineInit(AdvContext*) { return kAdvInitOk; }
void AdvEngineUninit(AdvContext*) {}
void AdvGameReset(AdvContext*) {}
void AdvFrameUpdate(AdvContext*) {}
void AdvVmFrameStep(AdvContext*) {}
