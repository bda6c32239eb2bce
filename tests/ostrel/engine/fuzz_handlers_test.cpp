// 100,000 random argument vectors through every handler of groups 0x09, 0x0F, 0x12 and 0x14
// (the sanitizer builds run it too): nothing may crash or touch memory outside its buffers.
#include <gtest/gtest.h>

#include "tests/ostrel/engine/handler_harness.h"

namespace {

TEST(fuzz_handlers, random_vectors) {
  HandlerHarness h;
  ASSERT_EQ(h.CommandCount(), 68u + 14u + 161u + 15u);
  for (uint32_t seed = 1; seed <= 10; seed++) h.Sweep(seed, 10000);
}

}  // namespace
