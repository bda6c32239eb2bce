// The counting game's script, run headless: it counts to 20 at two counts per
// second, or ends at the first click.
#include <gtest/gtest.h>

#include <memory>

#include "ostrel/engine/context.h"
#include "tests/ostrel/engine/vm_fixture.h"
#include "tests/support/support.h"

namespace {

// The game plays sounds: its commands need an engine context (the platform's sound exports stay
// unbound here, so nothing sounds).
struct CounterContext {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  explicit CounterContext(VmFixture& f) { AdvVmAttach(f.s.get(), &td->context, &f.host); }
};

std::string CounterSource() {
  std::string text;
  std::string path = std::string(KIV_SOURCE_DIR) + "/tools/demogame/counter.asm";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

TEST(Counter, CountsToTwentyAndEnds) {
  VmFixture f;
  CounterContext context(f);
  f.debug = 0;
  ASSERT_TRUE(f.Load(CounterSource()));
  int frames = 0;
  while (!f.ended && frames < 2000) {
    f.Frame();
    frames++;
  }
  EXPECT_EQ(f.ended, 1);
  EXPECT_EQ(f.s->system[0], 20);
  EXPECT_EQ(f.s->user[0], 20);
  EXPECT_NEAR(frames, 20 * 500 / 16, 40);
  EXPECT_EQ(f.s->system[1], frames - 1);  // the thread counted every frame but the first
}

TEST(Counter, EndsAtAClick) {
  VmFixture f;
  CounterContext context(f);
  f.debug = 0;
  ASSERT_TRUE(f.Load(CounterSource()));
  f.Frames(100);  // about three counts
  f.input.keyPush = 0x2;
  f.Frame();
  f.input = {};
  f.Frame();
  EXPECT_EQ(f.ended, 1);
  EXPECT_EQ(f.s->system[0], 4);
}

}  // namespace
