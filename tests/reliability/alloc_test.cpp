// Failing allocations: the switch makes the n-th allocation fail, and the fixture game, run with
// each allocation of its start-up and first frames failing in turn, stops cleanly (a logged
// error, exit code 0 or 1; under the sanitizers nothing leaks). `reliability alloc FROM TO`
// sweeps any range.
#include <gtest/gtest.h>

#include "kiv/runtime/memory_internal.h"
#include "kiv_memory.h"
#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

TEST(AllocFail, the_switch_fails_exactly_the_nth_allocation) {
  KivDebuggerSetSink([](const char*) {});
  KivMemoryFailAt(3);
  void* got[5];
  for (void*& p : got) p = KivMemoryAlloc(16, 0);
  KivMemoryFailAt(0);
  KivDebuggerSetSink(nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] == nullptr, i == 2) << i;
  for (void* p : got) KivMemoryFree(p);
}

TEST(AllocFail, every_allocation_of_a_start_failing_in_turn_stops_cleanly) {
  kivtest::TempDir dir;
  reliability::Game g;
  std::string err;
  ASSERT_TRUE(reliability::MakeFixtureGame(KIV_BIN_DIR, dir.path() / "game", &g, &err)) << err;
  uint64_t n = 1;
  for (; n <= 2000; ++n) {
    reliability::AllocRun r = reliability::AllocFailRun(g, dir.path(), n);
    for (const std::string& f : r.faults) ADD_FAILURE() << f;
    if (!r.failed || HasFailure()) break;
  }
  EXPECT_GT(n, 10u);  // the start makes allocations enough to try
}

}  // namespace
