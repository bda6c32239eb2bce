// Animation scripts on a manual frame clock: a looping move, the load prologue, bad files (each
// stops only its own animation, logged), children, and the fold or drop of the finished offsets.
#include <cstring>

#include "ostrel/graphics/anim_script.h"
#include "tests/ostrel/graphics/ani_bytes.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

uint32_t gNow = 1000;
uint32_t FakeNow() { return gNow; }

struct Anim : LayerTest {
  AdvGraphic* g = nullptr;
  void SetUp() override {
    LayerTest::SetUp();
    gNow = 1000;
    gKiv.KivtimeGetTime = &FakeNow;
    gKiv.KivUpdateTime = &FakeNow;
    host.now = [](void*) { return gNow; };
    AdvAnimUnloadAll(ctx);
    EXPECT_EQ(Cmd("sp_create", {1, Var(0, "#FF000000"), 0, 0, 100, 50}), 1);
    g = ctx->layers[1].lpImage;
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override {
    AdvAnimUnloadAll(ctx);
    LayerTest::TearDown();
  }
  uint32_t Load(const std::vector<uint8_t>& f) {
    AdvAnimLoadImage("test.ani", f.data(), f.size(), g);
    return g->dwAnimeNo;
  }
  void Frame(uint32_t t) {
    gNow = t;
    AdvGraphicClearAnimDeltas();
    AdvAnimStepAll(ctx);
  }
  int32_t X() const { return g->frame.animPos[0] + g->anim.pos[0]; }
};

// move.ani: +100 px per second for ever.
std::vector<uint8_t> MoveAni() {
  return AniBytes().Op(0, {100, 0, 0, 1000}).Op(1, {1000}).Op(10, {1}).File({0});
}

TEST_F(Anim, LoopingMoveAdvancesFiftyPixelsPerHalfSecond) {
  uint32_t n = Load(MoveAni());
  ASSERT_GE(n, 1u);
  EXPECT_EQ(AdvAnimGetStatus(n), 4);
  AdvAnimStart(n);
  EXPECT_EQ(AdvAnimGetStatus(n), 3);
  for (uint32_t t = 1000; t <= 3000; t += 10) {
    Frame(t);
    if (t == 1500) { EXPECT_NEAR(X(), 50, 2); }
    if (t == 2000) { EXPECT_NEAR(X(), 100, 2); }
    if (t == 3000) { EXPECT_NEAR(X(), 200, 2); }
  }
}

TEST_F(Anim, PrologueRunsAtLoadAndTheFadeStartsOnlyAfterTheStart) {
  auto f = AniBytes()
               .Op(252)
               .Op(7, {10, 20, 0})
               .Op(253)
               .Op(3, {-255, 500})
               .Op(1, {-1})
               .File({}, 0);
  uint32_t n = Load(f);
  EXPECT_EQ(AdvAnimGetStatus(n), 4);
  Frame(1000);
  EXPECT_EQ(g->anim.pos[0], 10);
  EXPECT_EQ(g->anim.pos[1], 20);
  Frame(1500);
  EXPECT_EQ(g->frame.animCol[0], 0);
  AdvAnimStart(n);
  Frame(1750);
  EXPECT_EQ(g->frame.animCol[0], -127);
  Frame(5000);
  EXPECT_EQ(g->anim.col[0], -255);
  EXPECT_EQ(AdvAnimGetStatus(n), 3);  // waits for ever
}

TEST_F(Anim, BrokenFilesStopOnlyTheirAnimationWithALoggedError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"invalid opcode", {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"goto loop without a wait", AniBytes().Op(7, {1, 0, 0}).Op(10, {1}).File({0})},
      {"label beyond the table", AniBytes().Op(10, {40}).File({0})},
      {"label target outside the code", AniBytes().Op(10, {1}).File({9999})},
      {"start offset past the code", AniBytes().Op(1, {10}).File({}, 4000)},
      {"child number 9", AniBytes().Op(11, {9, 1}).Op(1, {-1}).File({0})},
      {"operand cut by the trailer", AniBytes().Op(0, {1, 2}).File({})},
      {"code without an end", AniBytes().Op(7, {1, 0, 0}).File({})},
  };
  for (const Case& c : cases) {
    lines.clear();
    uint32_t n = Load(c.file);
    ASSERT_GE(n, 1u) << c.what;
    AdvAnimStart(n);
    Frame(gNow + 16);
    EXPECT_EQ(AdvAnimGetStatus(n), 0) << c.what;
    EXPECT_EQ(g->dwAnimeNo, 0u) << c.what;
    EXPECT_TRUE(Logged("animation script error")) << c.what;
  }
  // Files shorter than the trailer are refused at load.
  for (size_t size : {0u, 5u, 11u}) {
    std::vector<uint8_t> f(size, 0);
    EXPECT_EQ(Load(f), 0u);
  }
  // Equal random bounds wait the minimum.
  uint32_t n = Load(AniBytes().Op(8, {200, 200}).Op(7, {3, 0, 0}).Op(1, {-1}).File({}));
  AdvAnimStart(n);
  Frame(1100);
  EXPECT_EQ(g->anim.pos[0], 0);
  Frame(1200);
  Frame(1210);
  EXPECT_EQ(g->anim.pos[0], 3);
}

TEST_F(Anim, FinishDropsTheOffsetsAfterOpcode19AndUnloadFoldsThem) {
  auto f = AniBytes().Op(7, {5, 6, 0}).Op(19).Op(1, {-1}).File({});
  const int32_t off = g->base.off[0];
  uint32_t n = Load(f);
  AdvAnimStart(n);
  AdvAnimFinish(n);
  EXPECT_EQ(g->base.off[0], off);
  EXPECT_EQ(g->anim.pos[0], 0);
  n = Load(f);
  AdvAnimStart(n);
  AdvAnimUnload(n);
  EXPECT_EQ(g->base.off[0], off + 5);
  EXPECT_EQ(g->base.off[1], 6);
  EXPECT_EQ(g->dwAnimeNo, 0u);
}

TEST_F(Anim, ChildrenRunBesideTheirSlotAndTimedOpsOfZeroEndInTheirFirstStep) {
  // The slot starts child 0 at label 1 (a move of 30), then moves 7 at once and waits.
  auto f = AniBytes()
               .Op(11, {0, 1})
               .Op(0, {7, 0, 0, 0})
               .Op(1, {-1})
               .Op(0, {30, 0, 0, 0})  // label 1 at 31
               .Op(1, {-1})
               .File({31});
  uint32_t n = Load(f);
  AdvAnimStart(n);
  EXPECT_EQ(AdvAnimOpCountForTests(n), 2);  // the move and the wait
  Frame(1016);  // the slot's move ends; the child starts its own
  EXPECT_EQ(g->anim.pos[0], 7);
  EXPECT_EQ(AdvAnimOpCountForTests(n), 1);
  Frame(1032);
  EXPECT_EQ(g->anim.pos[0], 37);
}

TEST_F(Anim, SkippingStartsAtLoadCompletesWaitsAndLoopsOnePassPerFrame) {
  s->skip.sceneSkip = 1;  // the skip word then has 0x10 and 0x30 bits
  uint32_t n = Load(MoveAni());
  EXPECT_NE(AdvAnimGetStatus(n), 4);
  EXPECT_EQ(g->anim.pos[0], 100);  // one pass: the move and the wait completed at once
  Frame(1016);
  EXPECT_EQ(g->anim.pos[0], 200);
  Frame(1032);
  EXPECT_EQ(g->anim.pos[0], 300);
  s->skip.sceneSkip = 0;
}

}  // namespace
