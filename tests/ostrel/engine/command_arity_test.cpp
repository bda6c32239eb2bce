// Every row of the command table pops exactly its count of arguments: each command runs on a
// fresh engine context without the library (its exports answer 0) with that many arguments
// above three sentinel words, once with 0s and once with -1s, and must take the arguments and
// leave the sentinels. The machine takes the arguments into the handler's record (a WAIT row on
// its first pass, which a fresh context always is), so a handler that stopped early still takes
// them all. The rows that pop otherwise on purpose are listed with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/ostrel/engine/handler_harness.h"

namespace {

// How many words a row pops with argument `arg`, when that is not its count.
int Expected(const AdvCommandInfo& c, int32_t arg) {
  const std::string name = c.name;
  // Sets the value stack's depth itself: the stack holds what the script makes it hold.
  if (name == "set_stack_point") return -2;
  return c.argc;
}

// Under the thread checker one pass is run: a row's count is the same in every build, and the
// plain and address-checked builds run both (the thread checker's 30-fold cost would otherwise
// take this test past its time limit on a busy machine).
#if defined(__SANITIZE_THREAD__)
constexpr int32_t kArgs[] = {0};
#else
constexpr int32_t kArgs[] = {0, -1};
#endif

TEST(command_arity, every_row_pops_its_count_of_arguments) {
  size_t n = 0;
  const AdvCommandInfo* t = AdvCommandTableForTests(&n);
  ASSERT_GT(n, 700u);
  for (size_t k = 0; k < n; k++) {
    const AdvCommandInfo& c = t[k];
    for (int32_t arg : kArgs) {
      const int want = Expected(c, arg);
      if (want == -2) continue;
      HandlerHarness h;  // a fresh context: no wait of an earlier row makes this run a re-run
      EXPECT_EQ(h.Pops(c, arg, 3), want) << c.name << " with " << arg;
    }
  }
}

}  // namespace
