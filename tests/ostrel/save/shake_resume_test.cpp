// A state captured while a timed shake holds the script, loaded back from elsewhere in the script:
// the shake restarts and the script waits for it at the resume point, as it did when captured.
#include "kiv.h"
#include "platform/clock.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

using savetest::SaveTest;

constexpr const char* kShakeScript =
    "main:\n"
    "  shake 2, 10, 300, 2\n"
    "  mov r2, #130\n"
    "  mov s[r2], #1\n"
    "idle:\n"
    "  wait 100000, 0\n"
    "  jmp @idle\n";

struct ShakeResume : SaveTest {
  void SetUp() override {
    SaveTest::SetUp();
    plat::ClockSetManual(true, 100000);
    KivUpdateTime();  // the frame stamp the first frame's commands read
  }
  void TearDown() override {
    SaveTest::TearDown();
    plat::ClockSetManual(false);
  }
  void Frame(uint32_t ms) {
    plat::ClockAdvance(ms);
    KivUpdateTime();
    AdvFrameUpdate(ctx);
  }
};

TEST_F(ShakeResume, LoadedTimedShakeHoldsTheScriptAtTheResumePointUntilItEnds) {
  Start(kShakeScript);
  ASSERT_EQ(ctx->effects.running & 0x1u, 0x1u);
  ASSERT_EQ(s->system[130], 0);
  const uint32_t held = s->vm.pc;
  ASSERT_EQ(s->vm.pointCount, 1);
  ASSERT_EQ(s->vm.points[0], held);
  AdvSaveStateCapture(ctx);
  const std::vector<uint8_t> state(ctx->save.saveBuffer, ctx->save.saveBuffer + ctx->save.length);
  ASSERT_FALSE(state.empty());

  // The shake runs out; the script goes on to its idle loop.
  for (int f = 0; f < 30 && s->system[130] == 0; f++) Frame(16);
  ASSERT_EQ(s->system[130], 1);
  ASSERT_EQ(ctx->effects.running & 0x1u, 0u);
  ASSERT_NE(s->vm.pc, held);

  // Loaded from the idle loop: the shake runs again and holds the script where it was saved.
  s->system[130] = 0;
  ASSERT_EQ(AdvSaveStateLoad(ctx, state.data(), state.size()), 1);
  EXPECT_EQ(s->vm.pc, held);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0x1u);
  ASSERT_EQ(s->vm.pointCount, 1);
  EXPECT_EQ(s->vm.points[0], held);
  for (int f = 0; f < 15; f++) {
    Frame(16);
    ASSERT_EQ(s->system[130], 0) << "frame " << f;
  }
  for (int f = 0; f < 15 && s->system[130] == 0; f++) Frame(16);
  EXPECT_EQ(s->system[130], 1);
  EXPECT_EQ(ctx->effects.running & 0x1u, 0u);
  EXPECT_EQ(s->vm.pointCount, 0);
}

}  // namespace
