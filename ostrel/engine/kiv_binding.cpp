// The one export table of the platform library and its dlopen binding.
#include "ostrel/engine/kiv_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/log.h"

#pragma GCC diagnostic ignored "-Wignored-attributes"

// The game program's failing-allocation switch (alloc_switch.cpp); absent in other builds.
void OstrelAllocSwitchHold(bool hold) __attribute__((weak));

namespace {

// Logs once per export that a no-op stands in for it.
void NoteMissing(const char* name, std::atomic<bool>& once) {
  // exchange hands back the old flag, so only the first caller sees false and logs, even when two
  // threads arrive together.
  if (!once.exchange(true)) plat::Log(plat::LogLevel::Warning, "Kiv export %s is not available: call ignored", name);
}

// The name is part of the type, so two exports with the same signature still get separate Call
// functions, each with its own once flag and its own name to log.
template <class Fn, const char* Name>
struct NoOp;

template <class R, class... A, const char* Name>
struct NoOp<R (*)(A...), Name> {
  static R Call(A...) {
    static std::atomic<bool> once{false};
    NoteMissing(Name, once);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// A C variadic signature is a different function type and does not match the specialisation above,
// so it needs this one. The extra arguments are never read.
template <class R, class... A, const char* Name>
struct NoOp<R (*)(A..., ...), Name> {
  static R Call(A..., ...) {
    static std::atomic<bool> once{false};
    NoteMissing(Name, once);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// A string literal cannot be a template argument, but the address of a named constant array can,
// so each export gets its own array here.
#define OSTREL_KIV_NAME(name, type) constexpr char kName_##name[] = #name;
OSTREL_KIV_REQUIRED(OSTREL_KIV_NAME)
OSTREL_KIV_OPTIONAL(OSTREL_KIV_NAME)
#undef OSTREL_KIV_NAME

AdvKivTable NoOpTable() {
  AdvKivTable t{};
#define OSTREL_KIV_NOOP(name, type) t.name = &NoOp<type, kName_##name>::Call;
  OSTREL_KIV_REQUIRED(OSTREL_KIV_NOOP)
  OSTREL_KIV_OPTIONAL(OSTREL_KIV_NOOP)
#undef OSTREL_KIV_NOOP
  return t;
}

}  // namespace

AdvKivTable gKiv = NoOpTable();

// Only the table changes: the library is not closed, so pointers copied out of the table earlier
// still lead to loaded code.
void AdvKivUnbind() { gKiv = NoOpTable(); }

bool AdvKivBind(const std::string& path, std::string* error) {
  // What the libraries' static initialisation allocates has nothing above it to catch a failure:
  // the program's failing-allocation switch (when linked in) holds still meanwhile.
  if (OstrelAllocSwitchHold) OstrelAllocSwitchHold(true);
  // RTLD_NOW makes an unresolved symbol of the library fail here instead of at some later call;
  // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded afterwards.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (OstrelAllocSwitchHold) OstrelAllocSwitchHold(false);
  if (!lib) {
    if (error) {
      const char* e = dlerror();
      *error = e ? e : path;
    }
    return false;
  }
  // The new table is built in a local and copied to gKiv only once the required exports have
  // resolved, so a failed call leaves gKiv as it was.
  AdvKivTable t = NoOpTable();
  std::string missing;
// The lookups go on after a miss, but only the first missing name is kept for the error text.
#define OSTREL_KIV_REQ(name, type)                                   \
  if (void* p = dlsym(lib, #name)) {                                 \
    t.name = reinterpret_cast<type>(p);                              \
  } else if (missing.empty()) {                                      \
    missing = #name;                                                 \
  }
  OSTREL_KIV_REQUIRED(OSTREL_KIV_REQ)
#undef OSTREL_KIV_REQ
  if (!missing.empty()) {
    if (error) *error = path + ": export " + missing + " is missing";
    // Closing is fine at this point because the pointers taken from the library live only in t,
    // which is dropped.
    dlclose(lib);
    return false;
  }
// An absent export keeps the no-op that t started with, and the binding still succeeds.
#define OSTREL_KIV_OPT(name, type) \
  if (void* p = dlsym(lib, #name)) t.name = reinterpret_cast<type>(p);
  OSTREL_KIV_OPTIONAL(OSTREL_KIV_OPT)
#undef OSTREL_KIV_OPT
  gKiv = t;
  return true;
}

// An entry counts as bound when it differs from the no-op of the same export, so a fake put in by
// a test counts too. A name that is in neither list gives false.
bool AdvKivHas(const char* name) {
  static const AdvKivTable none = NoOpTable();
#define OSTREL_KIV_HAS(n, type) \
  if (std::strcmp(name, #n) == 0) return reinterpret_cast<void*>(gKiv.n) != reinterpret_cast<void*>(none.n);
  OSTREL_KIV_REQUIRED(OSTREL_KIV_HAS)
  OSTREL_KIV_OPTIONAL(OSTREL_KIV_HAS)
#undef OSTREL_KIV_HAS
  return false;
}
