// Start and stop soak: the counting game and the fixture game started headless a hundred times,
// ended in turn by their script, the frame limit, a close request and SIGTERM. Every run ends in
// order (exit code 0, system files written), frees the single-instance lock, leaves no temporary
// file and no live block, and the next start reads what the last one wrote. `reliability soak N`
// runs any number of cycles.
#include <gtest/gtest.h>

#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

TEST(Soak, hundred_starts_and_stops_in_order) {
  kivtest::TempDir dir;
  reliability::SoakState st;
  std::string err;
  ASSERT_TRUE(reliability::SoakSetUp(KIV_BIN_DIR, dir.path(), &st, &err)) << err;
  for (int i = 0; i < 100; ++i) {
    for (const std::string& f : reliability::SoakCycle(&st, i)) ADD_FAILURE() << f;
    if (HasFailure()) break;
  }
  EXPECT_EQ(st.fixtureStarts, 50);
}

}  // namespace
