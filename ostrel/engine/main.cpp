// The game program.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ostrel/engine/startup.h"

// The failing-allocation switch counts from here (alloc_switch.cpp).
void OstrelAllocSwitchStart();

namespace {

// A termination signal during start-up must not cut it off: it waits, blocked, until the frame
// loop takes it (KivRun unblocks it) and ends the game in order. The block is set from the
// executable's pre-initialisation array, which the loader runs once the shared libraries are
// mapped and before any of their start-up code, the program's own static objects or main; every
// thread started later inherits it, so the signal goes to the window thread.
void HoldTerminationSignals(int, char**, char**) {
  sigset_t terminate;
  sigemptyset(&terminate);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&terminate, sig);
  sigprocmask(SIG_BLOCK, &terminate, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const kHoldTerminationSignals)(int, char**, char**) =
    &HoldTerminationSignals;

}  // namespace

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
