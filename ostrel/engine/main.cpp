// The game program.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "ostrel/engine/startup.h"

// The failing-allocation switch counts from here (alloc_switch.cpp).
void OstrelAllocSwitchStart();

int main(int argc, char** argv) {
  OstrelAllocSwitchStart();
  try {
    return AdvMain(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory on the way in or out (the running game catches its own). The process ends
    // at once: the library may be half started, and files are written whole or not at all.
    std::fputs("memory ran out: the program ends\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
}
