// Counted heap blocks and the scratch block (bodies follow).
#include "kiv_memory.h"
#include "kiv/runtime/memory_internal.h"

#include <cstdio>
#include <cstdlib>

void* KivMemoryAlloc(size_t, unsigned int) { return nullptr; }
int KivMemoryFree(void* block) { return block ? 1 : 0; }
int KivGetAllocCount(void) { return 0; }
void* GetMemoryPool(unsigned int* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  return nullptr;
}
void* KivGetlpPool(void) { return nullptr; }

int KivScratchBlockCreate() { return 1; }
void KivScratchBlockFree() {}
int KivMemoryLeakReport() { return 0; }
void KivMemoryResetCount() {}
void* KivScratchAcquire(const char*) { return nullptr; }
void KivScratchRelease() {}
void KivDebuggerOutput(const char* text) { std::fputs(text, stderr); }
void KivDebuggerSetSink(KivDebuggerSink) {}
