// The engine task: first frame, the fixed order of the frame, the script step's decisions, the
// game reset and the end procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine_fixture.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"

namespace {

// The export table takes plain function pointers, which can't carry state, so the fakes below read
// and write these globals. SetUp resets them for each test.
std::vector<std::string> gHooks;
std::vector<int> gDebugIds;
int gEnds = 0, gMovie = 0, gEffect = 0;
uint32_t gKeyEx = 0;
KivTaskProc gNext = nullptr;

void Record(const char* name) { gHooks.push_back(name); }
void FakeEnd() { ++gEnds; }
// Notes the requested task without running it. Tests drive the frames themselves and check gNext
// to see whether the start succeeded.
KivTaskProc FakeChangeNext(KivTaskProc p) { return gNext = p; }
int FakeMovie() { return gMovie; }
int FakeEffectIs() { return gEffect; }
uint32_t FakeKeyEx() { return gKeyEx; }
int FakeSetData(int id, void*, int) {
  gDebugIds.push_back(id);
  return 0;
}
int FakeDebugIs() { return 0; }

// Tells whether a hook ran in the recorded frame, not when; the order test compares the whole list
// instead.
bool Has(const char* name) { return std::find(gHooks.begin(), gHooks.end(), name) != gHooks.end(); }

// The long wait keeps the script at top for the whole test, and the jmp keeps it from falling into
// handler, which runs only when a message calls it. Labels are numbered from 1, so handler is
// label 2.
constexpr const char* kScript =
    ".stamp 7\n"
    ".text \"t\"\n"
    ".file BG01\n"
    "top:\n"
    "  wait 100000, 0\n"
    "  jmp @top\n"
    "handler:\n"
    "  ldi r1, 77\n"
    "  ret\n";

// An action slot running in sync mode, everything else zero.
AdvActionSlot SyncSlot() {
  AdvActionSlot a{};
  a.used = 1;
  a.mode = 2;
  return a;
}

// ctx and s point into the block owned by td, so tests may zero that block and start again without
// setting the pointers anew.
struct FrameTest : GameFolderTest {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvContext* ctx = nullptr;
  AdvScript* s = nullptr;

  void SetUp() override {
    // The base must go first: it unbinds and rebinds the export table, which could overwrite fakes
    // installed earlier.
    GameFolderTest::SetUp();
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    ctx = &td->context;
    s = &ctx->script;
    gHooks.clear();
    gDebugIds.clear();
    gEnds = gMovie = gEffect = 0;
    gKeyEx = 0;
    gNext = nullptr;
    gKiv.KivEnd = FakeEnd;
    gKiv.KivTaskChangeNext = FakeChangeNext;
    gKiv.IsMovie = FakeMovie;
    gKiv.KivEffectIs = FakeEffectIs;
    gKiv.KivInputGetKeyEx = FakeKeyEx;
    gKiv.KivDebugSetData = FakeSetData;
    gKiv.KivDebugIs = FakeDebugIs;
    AdvVmResetStatics();
    AdvSetPollOverrideForTests(-1, -1);
  }
  void TearDown() override {
    AdvSetHookRecorderForTests(nullptr);
    AdvSetPollOverrideForTests(-1, -1);
    // Runs only if a start left something to release, and before the base TearDown unbinds the
    // table and clears the base folder.
    if (td->context.engine.engineReady || td->access.list) AdvStartTaskExit(td.get());
    GameFolderTest::TearDown();
  }
  // An ASSERT in here returns from this helper only; the calling test goes on after the failure is
  // recorded.
  void Start() {
    WriteScript(kScript);
    ASSERT_EQ(AdvStartTaskInit(td.get()), 1);
    ASSERT_EQ(gNext, &AdvStartTaskStep);
    AdvFrameUpdate(ctx);  // the first script slice reaches the wait
  }
  // The recorder is on for this one update, so gHooks holds exactly one frame, without calls from
  // the start or the exit.
  void Frame() {
    gHooks.clear();
    AdvSetHookRecorderForTests(Record);
    AdvFrameUpdate(ctx);
    AdvSetHookRecorderForTests(nullptr);
  }
};

TEST_F(FrameTest, engine_frame_init_registers_debug_views_and_writes_system_data) {
  Start();
  EXPECT_EQ(gDebugIds, (std::vector<int>{11, 13, 12, 14, 15, 19}));
  EXPECT_TRUE(std::filesystem::exists(save() + "/system.dat"));
  EXPECT_EQ(td->system.scriptStamp, 7);
  EXPECT_EQ(ctx->save.thumbnailWidth, 128);
  // 128 wide by 72 by 4 bytes gives 36864.
  EXPECT_EQ(ctx->save.thumbnailBytes, 128 * 72 * 4);
  EXPECT_EQ(ctx->task, td.get());
  EXPECT_EQ(gEnds, 0);
}

// The whole list must match, so an added, dropped or moved hook fails the test. No button fires
// here, which is why AdvClickLatchReset is not in it.
TEST_F(FrameTest, engine_frame_order) {
  Start();
  Frame();
  std::vector<std::string> expected = {
      "AdvGraphicClearOffsets", "AdvButtonPoll",   "AdvSystemButtonPoll", "AdvTextWaitStep",
      "AdvSeReapFinished",      "AdvBgmUpdate",    "AdvVoiceUpdate",      "AdvActionUpdate",
      "AdvAnimStepAll",         "AdvLayerUpdate",  "AdvButtonChildUpdate", "AdvGraphicApplyAll"};
  EXPECT_EQ(gHooks, expected);
}

TEST_F(FrameTest, engine_frame_pending_message_runs_handler_and_ends_the_frame) {
  Start();
  // The handler is stored as a script offset, not as a label number.
  s->messages.handler = uint32_t(AdvLabelOffset(s, 2));
  gKeyEx = 0x8;  // the window asks for a mode change: message 0, value 1 (windowed)
  Frame();
  EXPECT_EQ(s->regs.r[1], 77);
  EXPECT_EQ(s->messages.slot[0].value, 1);
  EXPECT_TRUE(gHooks.empty());  // no upkeep, no graphics push this frame
  // The request is withdrawn so that the next frame has no new message and runs through to the
  // graphics push.
  gKeyEx = 0;
  Frame();
  EXPECT_TRUE(Has("AdvGraphicApplyAll"));
}

TEST_F(FrameTest, engine_frame_step_decisions) {
  Start();
  struct Case {
    const char* name;
    void (*arrange)(FrameTest*);
    bool scriptRuns;
    std::vector<const char*> present, absent;
  };
  // The lambdas capture nothing, as they must to become function pointers, and get the fixture as
  // an argument. A movie stops even the upkeep; an effect or a worker stops only the script step.
  Case cases[] = {
      {"movie", [](FrameTest*) { gMovie = 1; }, false, {}, {"AdvGraphicClearOffsets", "AdvSeReapFinished"}},
      {"effect running", [](FrameTest*) { gEffect = 1; }, false, {"AdvSeReapFinished"}, {"AdvButtonPoll"}},
      {"worker owns the script", [](FrameTest* t) { t->s->vm.worker = 1; }, false,
       {"AdvSeReapFinished"}, {"AdvButtonPoll", "AdvTextWaitStep"}},
      {"sync action", [](FrameTest* t) { t->ctx->actions.slots[4] = SyncSlot(); }, false,
       {"AdvButtonPoll", "AdvSystemButtonPoll", "AdvTextWaitStep"}, {}},
      {"sync action, button fires",
       [](FrameTest* t) {
         // A firing button overrides the sync action: the click latch is reset, the script runs,
         // and the system button and text wait are passed over.
         t->ctx->actions.slots[4] = SyncSlot();
         AdvSetPollOverrideForTests(1, -1);
       },
       true, {"AdvButtonPoll", "AdvClickLatchReset"}, {"AdvSystemButtonPoll", "AdvTextWaitStep"}},
      {"sync action, run-skip", [](FrameTest* t) {
         // Run-skip alone lets the script run, as a later case shows, but a sync action still
         // holds it back and the polls are left out as well.
         t->ctx->actions.slots[0] = SyncSlot();
         t->ctx->buttons.runSkip = 1;
       }, false, {"AdvSeReapFinished"}, {"AdvButtonPoll", "AdvTextWaitStep"}},
      {"run-skip", [](FrameTest* t) { t->ctx->buttons.runSkip = 1; }, true, {"AdvTextWaitStep"},
       {"AdvButtonPoll"}},
      {"system button fires", [](FrameTest*) { AdvSetPollOverrideForTests(-1, 1); }, true,
       {"AdvSystemButtonPoll", "AdvClickLatchReset"}, {"AdvTextWaitStep"}},
  };
  for (const Case& c : cases) {
    // All cases share one started engine, so whatever an arrange function can set has to be undone
    // here first.
    gMovie = gEffect = 0;
    s->vm.worker = 0;
    ctx->buttons.runSkip = 0;
    std::memset(&ctx->actions, 0, sizeof ctx->actions);
    AdvSetPollOverrideForTests(-1, -1);
    c.arrange(this);
    // A slice of the script re-runs its wait, which then finds this start long past and starts
    // the next wait: the start changes only when the script ran.
    s->wait.start = 0xDEADu;
    Frame();
    EXPECT_EQ(s->wait.start != 0xDEADu, c.scriptRuns) << c.name;
    for (const char* h : c.present) EXPECT_TRUE(Has(h)) << c.name << ": " << h;
    for (const char* h : c.absent) EXPECT_FALSE(Has(h)) << c.name << ": " << h;
  }
  // Leaves no worker or action set for the exit that TearDown runs on this context.
  s->vm.worker = 0;
  std::memset(&ctx->actions, 0, sizeof ctx->actions);
}

TEST_F(FrameTest, engine_frame_timed_sprite_pops_its_point_and_ends_the_step) {
  Start();
  AdvScriptPointPush(s);
  ASSERT_EQ(s->vm.pointCount, 1);
  uint32_t now = gKiv.KivtimeGetTime();
  // Two effects are pending, 0x2 and 0x4. The timed one started 1000 ago with a duration of 500,
  // so it is over: the frame pops the point, clears 0x2 in both fields and stops there. The second
  // frame takes 0x4.
  ctx->effects.running = 0x2 | 0x4;
  ctx->effects.flags = 0x2;
  ctx->effects.timedStart = now - 1000;
  ctx->effects.timedDuration = 500;
  s->wait.start = 0xDEADu;
  Frame();
  EXPECT_EQ(s->vm.pointCount, 0);
  EXPECT_EQ(ctx->effects.running, 0x4u);  // later bits wait for the next frame
  EXPECT_EQ(ctx->effects.flags, 0u);
  EXPECT_EQ(s->wait.start, 0xDEADu);  // the script did not run
  EXPECT_FALSE(Has("AdvButtonPoll"));
  Frame();
  EXPECT_EQ(ctx->effects.running, 0u);
}

TEST_F(FrameTest, engine_frame_game_reset_keeps_and_clears) {
  Start();
  // Nonzero values go into both groups, so a kept field can be told from a cleared one.
  s->temp[5] = 1;
  s->system[5] = 2;
  std::strcpy(s->strings.text[3], "kept");
  s->messages.handler = 12;
  s->user[5] = 3;
  s->regs.r[9] = 4;
  s->stack.count = 3;
  ctx->history.count = 9;
  ctx->effects.running = 0x8;
  std::strcpy(ctx->playerName.name, "Name");
  ctx->playerName.length = 4;
  uint32_t pc = s->vm.pc;
  AdvGameReset(ctx);
  EXPECT_EQ(s->temp[5], 1);
  EXPECT_EQ(s->system[5], 2);
  EXPECT_STREQ(s->strings.text[3], "kept");
  EXPECT_EQ(s->messages.handler, 12u);
  EXPECT_EQ(s->vm.pc, pc);
  EXPECT_EQ(s->user[5], 0);
  EXPECT_EQ(s->regs.r[9], 0);
  EXPECT_EQ(s->stack.count, 0);
  EXPECT_EQ(ctx->history.count, 0);
  EXPECT_EQ(ctx->effects.running, 0u);
  // The reset sets this to -1; filling with zeros would not be enough.
  EXPECT_EQ(s->skip.loadAfterLabel, -1);
  EXPECT_STREQ(ctx->playerName.name, "Name");  // the player's name survives a reset
  EXPECT_EQ(ctx->playerName.length, 4);
}

TEST_F(FrameTest, engine_frame_bad_script_stops_the_start) {
  struct Case {
    const char* name;
    std::vector<uint8_t> script;
  } cases[] = {{"wrong magic", {'S', 'v', '2', '1', 7, 0, 0, 0, 12, 0, 0, 0, 0x15, 0, 1, 0}},
               {"empty", {}}};
  for (const Case& c : cases) {
    // A complete set of good files is written first, so Script.src is the only reason for the
    // start to fail.
    WriteScript(kScript);
    kivtest::WriteFileBytes(at("Script.src"), c.script);
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    gEnds = 0;
    gNext = nullptr;
    EXPECT_EQ(AdvStartTaskInit(td.get()), 0) << c.name;
    EXPECT_GE(gEnds, 1) << c.name;
    EXPECT_NE(gNext, &AdvStartTaskStep) << c.name;
    // Must come before the next round zeroes td, or whatever the failed start still holds there
    // would be lost.
    AdvStartTaskExit(td.get());
  }
}

TEST_F(FrameTest, engine_frame_tables_read_again) {
  Start();
  // The old offset has to differ from 4, or the check after the reload would prove nothing. In the
  // new image b follows a single nop, so label 2 becomes 4.
  ASSERT_GT(AdvLabelOffset(s, 2), 4);  // handler: after the wait's call and the jmp
  // A new Point.dat (scrambled this time) and Mem.dat replace the tables in use.
  AdvAsmImage img;
  std::string error;
  AdvAsmOptions scrambled;
  scrambled.scramble = true;
  ASSERT_TRUE(AdvAssemble(".mem 5\n.mem 6\na:\n  nop\nb:\n  end\n", scrambled, &img, &error)) << error;
  kivtest::WriteFileBytes(at("Point.dat"), img.point);
  kivtest::WriteFileBytes(at("Mem.dat"), img.mem);
  EXPECT_EQ(AdvReloadPointListForTests(ctx), 1);
  EXPECT_EQ(AdvLabelOffset(s, 2), 4);
  EXPECT_EQ(AdvReloadTableListForTests(ctx), 1);
  EXPECT_EQ(s->tables.memSize, img.mem.size());
  // Missing or refused files keep what is in use.
  const uint8_t* text = s->tables.text;
  uint32_t textSize = s->tables.textSize;
  std::filesystem::remove(at("Text.dat"));
  EXPECT_EQ(AdvReloadTextListForTests(ctx), 0);
  kivtest::WriteFileBytes(at("File.dat"), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(AdvReloadFileListForTests(ctx), 0);
  EXPECT_EQ(s->tables.text, text);
  EXPECT_EQ(s->tables.textSize, textSize);
  EXPECT_EQ(AdvFileListCount(s), 1u);
}

TEST_F(FrameTest, engine_frame_exit_writes_system_files_only_after_a_good_start) {
  // No script: the system data cannot be created, and nothing is written at the end.
  EXPECT_EQ(AdvStartTaskInit(td.get()), 0);
  AdvStartTaskExit(td.get());
  EXPECT_FALSE(std::filesystem::exists(save() + "/system.dat"));
  EXPECT_FALSE(std::filesystem::exists(save() + "/access.dat"));
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  Start();
  // Start has already written system.dat, so finding 1234 in it proves that the exit wrote it
  // again.
  s->system[0] = 1234;
  AdvStartTaskExit(td.get());
  std::vector<uint8_t> f = kivtest::ReadFileBytes(save() + "/system.dat");
  // The value takes bytes 3770 to 3773, so the file needs at least 3774 bytes before Le32 may read
  // it.
  ASSERT_GE(f.size(), 3774u);
  EXPECT_EQ(Le32(f, 3770), 1234u);
  EXPECT_TRUE(std::filesystem::exists(save() + "/access.dat"));
  EXPECT_EQ(ctx->engine.engineReady, 0);
}

}  // namespace
