// The replayable random table (bodies follow).
#include "kiv_random.h"
#include "kiv/runtime/random_internal.h"

int KivRandom(void) { return 0; }
int KivRandomEx(void) { return 0; }
void KivRandomReset(void) {}
int KivRandomGetSeed(int32_t*, int) { return 0; }
void KivRandomSetSeed(const int32_t*, int) {}
int KivRandomTableCreate(int32_t) { return 1; }
void KivRandomTableFree() {}
void KivRandomSeed(uint64_t) {}
uint64_t KivRandomStartSeed() { return 0; }
