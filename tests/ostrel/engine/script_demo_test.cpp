// The demo game's script, run headless: it counts to 20 at two counts per
// second, or ends at the first click.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ostrel/engine/context.h"
#include "tests/ostrel/engine/vm_fixture.h"
#include "tests/support/support.h"

namespace {

std::string DemoSource() {
  std::string text;
  std::string path = std::string(KIV_SOURCE_DIR) + "/tools/demogame/demo.asm";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The demo's layer commands need an engine context of their own (the library is not bound here:
// its pictures are not made, the counting is what is checked).
struct DemoContext {
  AdvTaskData* td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
  explicit DemoContext(VmFixture& f) { AdvVmAttach(f.s.get(), &td->context, &f.host); }
  ~DemoContext() { std::free(td); }
};

TEST(Demo, CountsToTwentyAndEnds) {
  VmFixture f;
  DemoContext c(f);
  f.debug = 0;
  ASSERT_TRUE(f.Load(DemoSource()));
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

TEST(Demo, EndsAtAClick) {
  VmFixture f;
  DemoContext c(f);
  f.debug = 0;
  ASSERT_TRUE(f.Load(DemoSource()));
  f.Frames(100);  // about three counts
  f.input.keyPush = 0x2;
  f.Frame();
  f.input = {};
  f.Frame();
  EXPECT_EQ(f.ended, 1);
  EXPECT_EQ(f.s->system[0], 4);
}

}  // namespace
