// Action slots and types on a manual frame clock: the runner's ordering (zero-duration chains,
// run limits, loop passes, push and pop), the commands' argument checks, the types' edge rows,
// apply-equals-finish for every type with an apply routine, the mask wipe and the save block.
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/engine/ui.h"
#include "ostrel/graphics/action.h"
#include "ostrel/interface/text_window.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

// One clock for the whole file. FakeNow and the fixture's host.now both read it, so the library's
// time and the engine's time move together, and only when a test sets it.
uint32_t gNow = 1000;
uint32_t FakeNow() { return gNow; }

// Base fixture for the action tests. Commands fill the slots through Cmd, At moves the clock and
// runs one update, and the tests then read the slot, the graphic's deltas or the log.
struct Action : LayerTest {
  void SetUp() override {
    LayerTest::SetUp();
    gNow = 1000;
    gKiv.KivtimeGetTime = &FakeNow;
    gKiv.KivUpdateTime = &FakeNow;
    host.now = [](void*) { return gNow; };
    AdvActionReset(ctx);
  }
  void TearDown() override {
    // Slots are emptied first, then the built-in type table is put back. ActionRunner installs a
    // table that is a member of its own fixture, so it must not stay in use once that object is
    // destroyed.
    AdvActionReset(ctx);
    AdvActionSetTypeTableForTests(nullptr);
    LayerTest::TearDown();
  }
  // A 100 x 50 picture on layer n (image number n).
  AdvGraphic* Picture(int n) {
    EXPECT_EQ(Cmd("sp_create", {n, Var(0, "#FF000000"), 0, 0, 100, 50}), 1);
    return ctx->layers[n].lpImage;
  }
  // One frame of the runner at time t.
  void At(uint32_t t) {
    // The per-frame deltas are cleared before the update, so what a test reads from `frame` after
    // At comes from this one call.
    gNow = t;
    AdvGraphicClearAnimDeltas();
    AdvActionUpdate(ctx);
  }
  AdvActionSlot& Slot(int i) { return ctx->actions.slots[i]; }
};

// A move of 7 over 100 ms stands at 3.5 after 50 ms. The rows expect 3, and -3 for the negative
// move, so the fraction is cut toward zero.
TEST_F(Action, StraightRoundsHalfAwayAndTheStopFlagLeavesTheGraphicWhereItIs) {
  struct Row {
    int32_t dx;
    int32_t stop;
    int32_t half;   // per-frame x at 50 of 100 ms
    int32_t ended;  // base x after the slot is cleared at 50 ms
  };
  for (Row r : {Row{7, 0, 3, 7}, Row{-7, 0, -3, -7}, Row{7, 1, 3, 3}, Row{-7, 1, -3, -3}}) {
    gNow = 1000;
    AdvGraphic* g = Picture(1);
    ASSERT_NE(g, nullptr);
    // Positions are compared with the base as it was before the run, because clearing the slot
    // commits the movement into the base.
    const int32_t x0 = g->base.pos[0];
    Cmd("action_set_straight", {0, 1, r.dx, 0, 0, 100});
    Cmd("set_action_stop", {-1, r.stop});
    Cmd("action_run", {-1, 1000});
    // The entry takes its start time from this first update, which makes 1050 exactly halfway.
    At(1000);
    At(1050);
    EXPECT_EQ(g->frame.actPos[0], r.half) << r.dx;
    // Without the stop flag the clear completes the move, so the base gains the full 7. With it
    // the base keeps only the 3 reached so far.
    Cmd("action_clear", {-1});
    EXPECT_EQ(g->base.pos[0] - x0, r.ended) << r.dx << " stop " << r.stop;
    EXPECT_EQ(Slot(0).used, 0);
    // The layer is removed and the display queue run, so that the next row creates picture 1
    // afresh.
    Cmd("sp_cls", {1});
    AdvDisplayQueueRun(ctx);
  }
}

TEST_F(Action, RunSlotLastsUntilItsLimitAndQueuedEntriesJumpToTheEndAtTheLimit) {
  AdvGraphic* g = Picture(1);
  Cmd("action_set_straight", {0, 1, 10, 0, 0, 100});
  Cmd("action_run", {-1, 500});
  At(1000);
  // The line has nothing left to do, but the slot was started with a limit of 500 ms, so it counts
  // as running until 1500.
  At(1200);  // line done at 100 ms
  EXPECT_EQ(g->finished.pos[0], 10);
  Cmd("is_action_run", {-1});
  EXPECT_EQ(Result(), 1);
  At(1500);
  EXPECT_EQ(Slot(0).used, 0);
  EXPECT_EQ(g->finished.pos[0], 0);  // committed into the base
  const int32_t x = g->base.pos[0];
  Cmd("action_set_straight", {0, 1, 10, 0, 0, 1000});
  Cmd("action_set_straight", {0, 1, 5, 0, 0, 1000});
  Cmd("action_run", {-1, 300});
  At(1500);
  // The limit of 300 ms falls inside the first 1000 ms entry, and the second has not begun. Both
  // still count in full: 10 + 5 = 15.
  At(1800);
  EXPECT_EQ(g->base.pos[0] - x, 15);
}

// A recording type: create/step/finish/apply calls go to a log.
std::vector<std::string> gCalls;
// Only its address is used: it gives the runner a handle that is not null.
int gObject;
void* RecCreate(const AdvActionEntry& e) {
  gCalls.push_back("create " + std::to_string(e.w[1]));
  return &gObject;
}
void RecFinish(void*, int32_t s) { gCalls.push_back("finish " + std::to_string(s)); }
void RecStep(void*) { gCalls.push_back("step"); }
void RecApply(const AdvActionEntry& e) { gCalls.push_back("apply " + std::to_string(e.w[1])); }

// Replaces the type table with recorders, so these tests see which routines the runner calls and
// in what order, without any graphics work.
struct ActionRunner : Action {
  AdvActionType table[kAdvActionTypes] = {};
  void SetUp() override {
    Action::SetUp();
    for (AdvActionType& t : table) t = {RecCreate, RecFinish, RecStep, RecApply};
    // Type 3, the one action_set_random_wait queues, is left with no routines at all.
    table[3] = {};
    AdvActionSetTypeTableForTests(table);
    gCalls.clear();
  }
  // An entry of type 0 tagged `tag` (word 1) in `line`.
  void Entry(int line, int tag, int duration) { Cmd("action_set_straight", {line, -1, tag, 0, 0, duration}); }
};

TEST_F(ActionRunner, ZeroDurationEntriesStartAndEndInOneFrameAndTheStepRunsOnlyForTimedOnes) {
  Entry(0, 1, 0);
  Entry(0, 2, 0);
  Entry(0, 3, 100);
  Cmd("action_run", {-1, 1000});
  At(1000);
  // Entries 1 and 2 are over as soon as they start, so the line moves on within the same update.
  // Entry 3 is created but not stepped in its first frame.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"create 1", "finish 0", "create 2", "finish 0", "create 3"}));
  gCalls.clear();
  At(1050);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step"}));
  gCalls.clear();
  At(1100);
  // At 1100 the full 100 ms have passed, and the entry is finished without another step.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"finish 0"}));
}

TEST_F(ActionRunner, EndingASlotFinishesTheRunningEntryAndAppliesQueuedOnesUnlessStopped) {
  for (int stop : {0, 1}) {
    gCalls.clear();
    Entry(0, 1, 100);
    Entry(0, 2, 100);
    Entry(0, 3, 100);
    Cmd("set_action_stop", {-1, stop});
    Cmd("action_run", {-1, 1000});
    At(1000);
    Cmd("action_clear", {-1});
    std::vector<std::string> want = {"create 1", "finish " + std::to_string(stop)};
    // Entries 2 and 3 never started, so they have no handle to finish. Their effect is added
    // through apply, and dropped when the stop flag is set.
    if (!stop) want.insert(want.end(), {"apply 2", "apply 3"});
    EXPECT_EQ(gCalls, want);
    // The stop flag holds for one ending only: the clear resets it, so the next run completes
    // normally again.
    EXPECT_EQ(ctx->actions.stopFlags[0], 0);
  }
}

TEST_F(ActionRunner, LoopPassCounts) {
  struct Row {
    int32_t passes;
    int expectedPasses;  // within 10 frames of one pass each; -1: still running
  };
  for (Row r : {Row{2, 2}, Row{0, -1}, Row{-1, -1}}) {
    // The rows for 0 and -1 leave their loop running, so each row starts from empty slots.
    AdvActionReset(ctx);
    gNow = 1000;
    gCalls.clear();
    Entry(0, 1, 100);
    Cmd("action_loop_run", {-1, r.passes});
    int creates = 0, passEnds = 0;
    for (int f = 0; f < 10; f++) {
      // Frames are as far apart as the entry is long, so a pass can end on each frame after the
      // first.
      At(1000 + 100 * f);
      passEnds += Slot(0).passEnded;
    }
    for (const auto& c : gCalls) creates += c == "create 1";
    // A count of 2 creates the entry exactly twice and then frees the slot. Counts of 0 and -1
    // both go on looping.
    if (r.expectedPasses > 0) {
      EXPECT_EQ(creates, r.expectedPasses) << r.passes;
      EXPECT_EQ(Slot(0).used, 0);
    } else {
      EXPECT_GE(creates, 5) << r.passes;
      EXPECT_EQ(Slot(0).used, 1);
      if (r.passes == -1) { EXPECT_GE(passEnds, 4); }
    }
  }
}

TEST_F(ActionRunner, PushTakesTheSlotOutAndPopEndsTheNewRunAndResumesTheOld) {
  Cmd("action_push", {});
  EXPECT_EQ(ctx->actions.pushCopy, nullptr);  // idle: nothing happens
  Entry(0, 1, 1000);
  Cmd("action_run", {-1, 5000});
  At(1000);
  EXPECT_EQ(Cmd("action_push", {}), 1);
  EXPECT_EQ(Slot(0).used, 0);
  Entry(0, 2, 1000);
  Cmd("action_run", {-1, 5000});
  At(1100);
  // Clearing the log here leaves only what the pop itself calls.
  gCalls.clear();
  Cmd("action_pop", {});
  EXPECT_EQ(gCalls, (std::vector<std::string>{"finish 0"}));  // the new run's entry 2
  EXPECT_EQ(Slot(0).used, 1);
  EXPECT_EQ(Slot(0).lines[0].entries[0].w[1], 1);
  gCalls.clear();
  At(1500);
  // A step with no create before it shows that entry 1 carried on with its old handle instead of
  // starting again.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"step"}));
  // A failed allocation: a warning box, result 0, the slot as it was.
  AdvScriptedUi ui;
  AdvSetUiForTests(&ui);
  AdvActionFailNextPushForTests();
  EXPECT_EQ(Cmd("action_push", {}), 0);
  // The scripted box handler is a local, so it is uninstalled before it goes out of scope. The box
  // it recorded can still be counted.
  AdvSetUiForTests(nullptr);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(Slot(0).used, 1);
}

TEST_F(ActionRunner, ArgumentChecks) {
  Cmd("action_set_straight", {60, 1, 1, 2, 3, 4});
  EXPECT_TRUE(Logged("action line over [60]"));
  for (int k = 0; k < 120; k++) Entry(1, k, 0);
  Entry(1, 999, 0);
  EXPECT_TRUE(Logged("action section over [120]"));
  EXPECT_EQ(ctx->actions.slots[0].lines[1].count, 120);
  Cmd("set_active_action", {16});
  EXPECT_EQ(Result(), 0);
  EXPECT_TRUE(Logged("action count over [16][old=0]"));
  // The result is the slot that was active before, here 0. The new one is read back with
  // get_active_action.
  Cmd("set_active_action", {5});
  EXPECT_EQ(Result(), 0);
  Cmd("get_active_action", {});
  EXPECT_EQ(Result(), 5);
  Cmd("action_run", {16, 0});
  EXPECT_TRUE(Logged("action_run count over [16]"));
  Cmd("is_action_run", {99});
  EXPECT_EQ(Result(), 0);
  // The tests pass -1 to reach the active slot, but other negative numbers are refused.
  Cmd("set_action_stop", {-2, 1});
  EXPECT_TRUE(Logged("set_action_stop count over [-2]"));
}

TEST_F(ActionRunner, RandomWaitAndSegmentWindow) {
  // Equal bounds leave no range to draw from, so the wait is 0 ms. Reversed bounds, in the next
  // call, still queue an entry of type 3.
  Cmd("action_set_random_wait", {0, 100, 100});
  Cmd("action_set_random_wait", {0, 200, 100});
  for (int k = 0; k < 50; k++) Cmd("action_set_random_wait", {1, 100, 200});
  EXPECT_EQ(Slot(0).lines[0].entries[0].w[17], 0);
  EXPECT_EQ(Slot(0).lines[0].entries[1].w[16], 3);
  for (int k = 0; k < 50; k++) {
    int32_t d = Slot(0).lines[1].entries[k].w[17];
    // The lower bound can be drawn, the upper cannot: 100 to 199 for the arguments 100 and 200.
    EXPECT_TRUE(d >= 100 && d < 200) << d;
  }
  struct Row {
    int32_t a, b, start, end;
  };
  // Reversed ends are swapped, and ends outside 0 to 1000 are clamped, so -5 and 2000 become the
  // whole curve.
  for (Row r : {Row{800, 200, 200, 800}, Row{-5, 2000, 0, 1000}, Row{0, 500, 0, 500}}) {
    Cmd("set_action_segment", {r.a, r.b});
    EXPECT_EQ(ctx->actions.segment.start, r.start);
    EXPECT_EQ(ctx->actions.segment.end, r.end);
  }
  // Ending the slot also puts the segment back to its full length, so a window does not leak into
  // later entries.
  Cmd("action_clear", {-1});
  EXPECT_EQ(ctx->actions.segment.end, 1000);
}

// ---- types -----------------------------------------------------------------------------------

AdvActionEntry E(int32_t type, std::initializer_list<int32_t> words, int32_t duration, int32_t seg = 1000 << 16) {
  AdvActionEntry e{};
  int k = 0;
  for (int32_t w : words) e.w[k++] = w;
  e.w[16] = type;
  e.w[17] = duration;
  // The window is packed into one word, end in the upper half and start in the lower: (800 << 16)
  // | 200 runs from 200 to 800, and the default is the whole 0 to 1000.
  e.w[18] = seg;
  return e;
}

// Queued entries are ended through apply and running ones through finish, so both must leave the
// same delta. Otherwise the final picture would depend on when a slot was cleared.
TEST_F(Action, ApplyAfterTheEndEqualsFinishingAtTheEnd) {
  AdvGraphic* g = Picture(1);
  ASSERT_NE(g, nullptr);
  const int32_t idx = g->lIndex;
  std::vector<AdvActionEntry> entries = {
      E(0, {idx, 7, -9, 3}, 100),
      E(2, {idx, -128}, 100),
      E(4, {idx, 90, -45, 30}, 100),
      E(5, {idx, 50}, 100),
      E(6, {idx, 3, 0}, 100),
      E(7, {idx, 11, -13, 5}, 100),
      E(8, {idx, 11, -13, 5}, 100),
      E(13, {idx, 0, 40}, 100, (800 << 16) | 200),
      E(14, {idx, 0, 33, -17, 8}, 100),
      E(15, {idx, -21, 4, 0}, 100),
      E(16, {idx, 0, 5, 6, -7, 8}, 100),
      E(17, {idx, -40, 20, 10}, 100),
      E(18, {idx, 10, 20, 30, 40, 64, -64, 5, -5, 0, 1}, 100),
      E(25, {idx, 10, 0, 0, 50, 20, -3, 0, 50}, 100),
      E(26, {idx, 15, -25, 0, 0, 100}, 100, (700 << 16) | 100),
      E(27, {idx, 77, 0}, 100),
      E(28, {idx, 0, 20, -30}, 100, 500 << 16),
  };
  for (const AdvActionEntry& e : entries) {
    const AdvActionType& t = kAdvActionTypeTable[e.w[16]];
    ASSERT_NE(t.apply, nullptr) << e.w[16];
    std::memset(&g->finished, 0, sizeof g->finished);
    t.apply(e);
    AdvGraphicDelta applied = g->finished;
    std::memset(&g->finished, 0, sizeof g->finished);
    // Created at 5000 and stepped at 5200, the entry is well past its 100 ms.
    gNow = 5000;
    void* h = t.create(e);
    gNow = 5200;
    AdvGraphicClearAnimDeltas();
    if (t.step) t.step(h);
    t.finish(h, 0);
    EXPECT_EQ(std::memcmp(&applied, &g->finished, sizeof applied), 0) << "type " << e.w[16];
  }
}

TEST_F(Action, TypeEdgeRows) {
  AdvGraphic* g = Picture(1);
  const int32_t idx = g->lIndex;
  // Accele and decele with a zero duration are at their end at once.
  for (int32_t type : {7, 8}) {
    AdvActionEntry e = E(type, {idx, 10, 0, 0}, 0);
    AdvGraphicClearAnimDeltas();
    void* h = kAdvActionTypeTable[type].create(e);
    kAdvActionTypeTable[type].step(h);
    EXPECT_EQ(g->frame.actPos[0], 10) << type;
    std::memset(&g->finished, 0, sizeof g->finished);
    kAdvActionTypeTable[type].finish(h, 0);
  }
  // Circle 18 stays on its end point, 19 returns.
  for (int32_t type : {18, 19}) {
    std::memset(&g->finished, 0, sizeof g->finished);
    // The last word is the one the two circle commands set differently: 1 for type 18, 0 for type
    // 19.
    AdvActionEntry e = E(type, {idx, 0, 0, 30, 30, 128, 0, 0, 0, 0, type == 18 ? 1 : 0}, 100);
    void* h = kAdvActionTypeTable[type].create(e);
    kAdvActionTypeTable[type].finish(h, 0);
    if (type == 18) {
      EXPECT_EQ(g->finished.pos[0], 30);
    } else {
      EXPECT_EQ(g->finished.pos[0], 0);
    }
  }
  // Movepos to slot 0 with the 9-slot positions: fully off the left edge.
  AdvBoot().graphicPositionAspect = 0;
  std::memset(&g->finished, 0, sizeof g->finished);
  AdvGraphicClearAnimDeltas();
  // A base that is not zero shows that the move is worked out from the current position. The
  // picture is 100 wide, so a final x of -100 puts its right edge at 0.
  g->base.pos[0] = 20;
  AdvActionEntry mp = E(6, {idx, 0, 0}, 100);
  kAdvActionTypeTable[6].apply(mp);
  EXPECT_EQ(g->base.pos[0] + g->base.off[0] + g->finished.pos[0], -100);
  // A window {0, 500} of the linear curve ends at half the change.
  std::memset(&g->finished, 0, sizeof g->finished);
  // The finish lands on the end of the window, not of the curve: a change of 100 cut off at 500 of
  // 1000 gives 0.5.
  void* h = kAdvActionTypeTable[28].create(E(28, {idx, 0, 100, 100}, 1000, 500 << 16));
  kAdvActionTypeTable[28].finish(h, 0);
  EXPECT_FLOAT_EQ(g->finished.scale[0], 0.5f);
  // An empty window neither divides by zero nor runs away.
  float q = AdvActionTiming(0, 50, 100, 500, 500);
  EXPECT_FLOAT_EQ(q, 0.5f);
}

TEST_F(Action, MaskWipeFollowsTheMaskAtZeroHalfAndEnd) {
  uint32_t from[8], mask[8], to[8];
  for (int x = 0; x < 8; x++) {
    from[x] = 0xC8000000u | 0x112233u;  // alpha 200
    // The mask is stored inverted, so x = 1 holds 223 and counts as m = 32.
    mask[x] = 0xFF000000u | uint32_t(255 - x * 32);  // m = x * 32
  }
  struct Row {
    uint32_t T;
    bool out;
  };
  for (const Row& r : {Row{0, false}, Row{127, false}, Row{255, false}, Row{0, true}, Row{127, true}, Row{255, true}}) {
    std::memset(to, 0, sizeof to);
    AdvActionMaskRows(from, 8, mask, 8, to, 8, 8, 1, r.T, r.out);
    for (int x = 0; x < 8; x++) {
      // The edge is a ramp of up to 31 levels above T. For T = 127, H is 158, and m = 128 gives
      // (30 * 200) >> 5 = 187 when wiping in and 200 - 187 = 13 when wiping out.
      uint32_t m = uint32_t(x * 32), H = std::min(r.T + 31u, 255u), a = 200, want;
      if (!r.out) {
        want = m < r.T ? a : m < H ? ((H - m) * a) >> 5 : 0;
      } else {
        want = m < r.T ? 0 : m < H ? a - ((a * (H - m)) >> 5) : a;
      }
      EXPECT_EQ(to[x] >> 24, want & 0xFF) << "T " << r.T << " x " << x;
    }
  }
}

// ---- save block ------------------------------------------------------------------------------

TEST_F(Action, SaveLayoutRoundTripAndADamagedLineNumberIsRefused) {
  AdvGraphic* g = Picture(1);
  (void)g;
  Cmd("action_set_straight", {0, 1, 10, 0, 0, 1000});
  Cmd("action_run", {-1, 777});
  At(1000);
  AdvSaveWriter w;
  ASSERT_TRUE(AdvActionBlockCapture(ctx, w));
  std::vector<uint8_t> first(w.data(), w.data() + w.size());
  EXPECT_EQ(first.size(), 9364u);
  AdvActionReset(ctx);
  AdvSaveReader r(first);
  ASSERT_TRUE(AdvActionBlockRestore(ctx, r));
  EXPECT_EQ(Slot(0).used, 1);
  EXPECT_EQ(Slot(0).limit, 777);
  EXPECT_EQ(Slot(0).lineState[0].current, 0);
  // A handle is a live pointer and cannot come out of a save, so the line is left without one
  // until the next update creates the entry anew.
  EXPECT_EQ(Slot(0).lines[0].handle, nullptr);
  AdvSaveWriter w2;
  ASSERT_TRUE(AdvActionBlockCapture(ctx, w2));
  std::vector<uint8_t> second(w2.data(), w2.data() + w2.size());
  // Capturing the restored state must reproduce the block byte for byte.
  EXPECT_EQ(first, second);
  // The line restarts from its first entry after the load.
  At(1500);
  EXPECT_EQ(Slot(0).lineState[0].running, 1);
  // Line number 60 (after the 140-byte header, the used word and the 24 slot bytes).
  std::vector<uint8_t> bad = first;
  // Lines run from 0 to 59, so 60 is the first number that would index past the slot's lines. The
  // restore must refuse it and leave the slot unused.
  bad[140 + 4 + 24] = 60;
  AdvActionReset(ctx);
  AdvSaveReader rb(bad);
  EXPECT_FALSE(AdvActionBlockRestore(ctx, rb));
  EXPECT_TRUE(Logged("load error"));
  EXPECT_EQ(Slot(0).used, 0);
  // A short block.
  AdvSaveReader rs(first.data(), first.size() - 10);
  EXPECT_FALSE(AdvActionBlockRestore(ctx, rs));
}

}  // namespace

namespace {

TEST_F(Action, SyncRunHoldsTheScriptAtItsPointUntilTheLimit) {
  AdvGraphic* g = Picture(1);
  Cmd("action_set_straight", {0, 1, 10, 0, 0, 200});
  // Cleared beforehand, so that the 1 read below can only come from the command.
  s->vm.yield = 0;
  const int32_t points = s->vm.pointCount;
  Cmd("action_sync_run", {-1, 500});
  EXPECT_EQ(s->vm.yield, 1);
  EXPECT_EQ(s->vm.pointCount, points + 1);
  At(1000);
  // The 200 ms entry is over by now, but the script stays held until the 500 ms limit, when the
  // slot is freed and its point removed.
  At(1400);
  EXPECT_EQ(Slot(0).used, 1);
  At(1500);
  EXPECT_EQ(Slot(0).used, 0);
  EXPECT_EQ(s->vm.pointCount, points);
  EXPECT_EQ(g->finished.pos[0], 0);
}

TEST_F(Action, ACaptureThatDoesNotFitFailsCleanly) {
  // Every line of every slot holds one entry: far more than the 2 MB save buffer.
  for (int slot = 0; slot < kAdvActionSlots; slot++) {
    AdvActionSlot& a = Slot(slot);
    a.used = 1;
    a.mode = 1;
    a.limit = 1000;
    for (AdvActionLine& line : a.lines) {
      line.count = 1;
      line.entries[0].w[16] = 3;
    }
  }
  std::vector<uint8_t> buffer(2 * 1024 * 1024);
  // This writer works in a buffer of fixed size, so the capture has to report failure once the
  // block no longer fits.
  AdvSaveWriter w(buffer.data(), buffer.size());
  EXPECT_FALSE(AdvActionBlockCapture(ctx, w));
}

}  // namespace

namespace {

TEST_F(Action, CircleCommandsFillTheirWordsInTheirOrder) {
  Picture(1);
  for (const char* name : {"action_set_circle", "action_set_circle_return"}) {
    const AdvCommandInfo* c = AdvCommandFindName(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->argc, 12) << name;
    // The last two arguments do not go in sequence: the duration 500 goes to word 17 and the 3
    // after it to word 9. Word 10 is set by the command itself.
    Cmd(name, {0, 1, 10, 20, 30, 40, 50, 60, 70, 80, 500, 3});
  }
  const AdvActionLine& line = Slot(0).lines[0];
  ASSERT_EQ(line.count, 2);
  for (int k = 0; k < 2; k++) {
    const AdvActionEntry& e = line.entries[k];
    EXPECT_EQ(e.w[16], 18 + k);
    EXPECT_EQ(e.w[0], AdvImageNoToIndex(1));
    EXPECT_EQ(e.w[1], 10);
    EXPECT_EQ(e.w[8], 80);
    EXPECT_EQ(e.w[17], 500);
    EXPECT_EQ(e.w[9], 3);
    EXPECT_EQ(e.w[10], k == 0 ? 1 : 0);
  }
}

}  // namespace

namespace {

std::vector<std::string> gSound;
int RecPlay(uint32_t handle, int loop) {
  gSound.push_back("play " + std::to_string(handle) + " " + std::to_string(loop));
  return 1;
}
int RecPlayFade(uint32_t handle, int loop, int ms) {
  gSound.push_back("fade " + std::to_string(handle) + " " + std::to_string(loop) + " " + std::to_string(ms));
  return 1;
}

TEST_F(Action, SoundEntriesPlayTheirChannelAndShowWaitsForItsLayer) {
  gSound.clear();
  gKiv.KivSoundPlay = &RecPlay;
  gKiv.KivSoundPlayFade = &RecPlayFade;
  ctx->sound.se[3].handle = 33;
  ctx->sound.se[4].handle = 44;
  Cmd("action_set_se", {0, 3, 1, 0, 0});
  Cmd("action_set_se", {0, 4, 0, 1, 250});
  Cmd("action_set_se", {0, 16, 0, 0, 0});  // no such channel: logged, nothing played
  Cmd("action_set_show", {1, 5, 0});        // layer 5 is empty: the line waits there
  Cmd("action_run", {-1, 5000});
  At(1000);
  At(1300);
  EXPECT_EQ(gSound, (std::vector<std::string>{"play 33 1", "fade 44 0 250"}));
  // Of bits 0 and 2, the looped plain play leaves only bit 0 set, and the unlooped fade only bit
  // 2.
  EXPECT_EQ(ctx->sound.se[3].flags & 5u, 1u);
  EXPECT_EQ(ctx->sound.se[4].flags & 5u, 4u);
  EXPECT_TRUE(Logged("ActionSound channel over [16]"));
  // The waiting entry stays current but is not marked as running, so it is tried again on later
  // frames and completes once layer 5 has a picture.
  EXPECT_EQ(Slot(0).lineState[1].current, 0);
  EXPECT_EQ(Slot(0).lineState[1].running, 0);
  AdvGraphic* g = Picture(5);
  ASSERT_NE(g, nullptr);
  At(1316);
  EXPECT_EQ(Slot(0).lineState[1].current, 1);  // shown and done
}

TEST_F(Action, AMissingPictureIsLoggedWithWhatTheMessageWindowSaid) {
  AdvTextWindowState& w = AdvTextWindowOf();
  std::strcpy(w.name, "Mio");
  std::strcpy(w.voice, "mio_001");
  std::strcpy(w.text, "hello");
  AdvGraphic* g = Picture(1);
  ASSERT_NE(g, nullptr);
  // The sprite pointer is kept aside and put back at the end, so the graphic is whole again before
  // teardown.
  KivSprite* kept = g->hSprite;
  g->hSprite = nullptr;  // a graphic whose picture is gone
  struct Row {
    // A plain function pointer cannot capture the fixture, so each row receives it as an argument.
    void (*append)(Action*);
    const char* line;
  };
  const Row rows[] = {
      {[](Action* t) { t->Cmd("action_set_straight", {0, 1, 5, 0, 0, 100}); }, "ActionStraight"},
      {[](Action* t) { t->Cmd("action_set_alpha", {0, 50, 255, 100}); }, "action_set_alpha not Image"},
      {[](Action* t) { t->Cmd("action_set_mask", {0, 50, 1, 1, 100}); }, "action_set_mask not [from] Image"},
  };
  for (const Row& r : rows) {
    // The log is emptied for each row, so a message from an earlier one cannot satisfy the checks.
    lines.clear();
    r.append(this);
    Cmd("action_run", {-1, 1000});
    At(1000);
    At(1010);
    EXPECT_TRUE(Logged(r.line)) << r.line;
    EXPECT_TRUE(Logged("name=Mio / voice=mio_001 / hello")) << r.line;
    Cmd("action_clear", {-1});
  }
  g->hSprite = kept;
  // The message window state is not part of this fixture, so its strings are emptied for the tests
  // that follow.
  w.name[0] = w.voice[0] = w.text[0] = 0;
}

}  // namespace
