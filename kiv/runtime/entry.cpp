// The library's load-time entry point.
#include "kiv_export.h"

namespace {
// Set once when the library is loaded; marks the library as attached.
bool g_attached = false;
__attribute__((constructor)) void KivAttach() { g_attached = true; }
}  // namespace
