// The game program.
#include <cstdio>
#include <new>

#include "ostrel/engine/startup.h"

// The failing-allocation switch counts from here (alloc_switch.cpp).
void OstrelAllocSwitchStart();

int main(int argc, char** argv) {
  OstrelAllocSwitchStart();
  try {
    return AdvMain(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory on the way in or out (the running game catches its own): nothing to save.
    std::fputs("memory ran out: the program ends\n", stderr);
    return 1;
  }
}
