// A started engine with a game folder, its log lines captured, for the save tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <ctime>
#include <cstring>
#include <fstream>
#include <memory>

#include "ostrel/engine/engine.h"
#include "ostrel/engine/vm.h"
#include "ostrel/save/save_state.h"
#include "tests/ostrel/engine/engine_fixture.h"
#include "tests/ostrel/graphics/layer_binding.h"

#include "ostrel/engine/command.h"
#include "ostrel/engine/handlers.h"
#include "platform/sjis.h"

namespace savetest {

inline std::vector<std::string> gLines;

inline int FakePrintf(int, const char*, const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  gLines.emplace_back(buf);
  return 1;
}
inline int gDebug = 1;
inline int FakeDebugIs() { return gDebug; }
inline void FakeEnd() {}
inline KivTaskProc FakeChangeNext(KivTaskProc p) { return p; }
inline int FakeSetData(int, void*, int) { return 0; }

// Binds the linked library's layer exports and render lists, for tests that show pictures.
inline void LinkLayerExports() {
#define SAVE_TEST_LINK(name) gKiv.name = &::name;
  LAYER_TEST_LINKED(SAVE_TEST_LINK)
  SAVE_TEST_LINK(KivRenderInit)
  SAVE_TEST_LINK(KivRenderSetActive)
  SAVE_TEST_LINK(KivRenderUninit)
#undef SAVE_TEST_LINK
}

inline bool Logged(const std::string& part) {
  for (const auto& l : gLines)
    if (plat::sjis::ToUtf8Lossy(l).find(part) != std::string::npos) return true;
  return false;
}

// Sets a file's last-write time to a local date and time.
inline void SetMtime(const std::string& path, int y, int mo, int d, int h, int mi, int sec) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The message window's font colours after the return entries: tag and two colours.
constexpr size_t kColourBlock = 12;

// The fixed length of a state with a W x H thumbnail, empty subsystem blocks and N returns (then
// the window's font colours: tag and two colours).
constexpr size_t StateLength(size_t t, size_t n) {
  return 4132 + t + 4096 + 32772 + 32756 + 4 + 4 + 8 + 4 + 4 + 4 + 256 + 4 + 4 + 2048 + 32 + 8 + 16 + 28 + 20 +
         384 + 4 + 4 + 184 + 1396 + 1376 + 4 + 62976 + 4 + 204 + 4 + 4 * n + kColourBlock;
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

inline constexpr const char* kIdleScript =
    "top:\n"
    "  wait 100000, 0\n"
    "  jmp @top\n"
    "after:\n"
    "  mov r2, #130\n"
    "  mov s[r2], #1\n"
    "  ret\n";

struct SaveTest : GameFolderTest {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvContext* ctx = nullptr;
  AdvScript* s = nullptr;

  void SetUp() override {
    GameFolderTest::SetUp();
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    ctx = &td->context;
    s = &ctx->script;
    gLines.clear();
    gDebug = 1;
    gKiv.KivEnd = FakeEnd;
    gKiv.KivTaskChangeNext = FakeChangeNext;
    gKiv.KivDebugPrintf = FakePrintf;
    gKiv.KivDebugIs = FakeDebugIs;
    gKiv.KivDebugSetData = FakeSetData;
    AdvVmResetStatics();
    AdvSetSaveWriterForTests(nullptr);
  }
  void TearDown() override {
    AdvSetSaveWriterForTests(nullptr);
    if (td->context.engine.engineReady || td->access.list) AdvStartTaskExit(td.get());
    GameFolderTest::TearDown();
  }
  void Start(const char* script = kIdleScript) {
    WriteScript(script);
    ASSERT_EQ(AdvStartTaskInit(td.get()), 1);
    AdvFrameUpdate(ctx);
  }
  // Runs a command handler with its arguments in pop order; returns the result register (-555
  // when the command left it alone).
  int32_t Call(AdvCommandHandler h, std::initializer_list<int32_t> args) {
    std::vector<int32_t> a(args);
    const int32_t depth = s->stack.count;
    for (size_t k = a.size(); k-- > 0;) AdvStackPush(s, a[k]);
    s->resultRegister = 254;
    s->regs.r[254] = -555;
    EXPECT_EQ(AdvCommandRunHandler(ctx, h), 1);
    EXPECT_EQ(s->stack.count, depth);
    return s->regs.r[254];
  }
  std::vector<uint8_t> Capture() {
    ctx->save.cursor = 0;
    EXPECT_EQ(AdvSaveStateWrite(ctx), 1);
    return std::vector<uint8_t>(ctx->save.saveBuffer, ctx->save.saveBuffer + ctx->save.length);
  }
  // Fills every field the save state writes itself with recognisable values.
  void Scribble() {
    for (int i = 0; i < 1024; ++i) s->user[i] = i * 7 + 1;
    s->memoryStack.depth = 3;
    s->memoryStack.frames[2][255] = -9;
    s->strings.active = 4;
    std::strcpy(s->strings.text[4], "string four");
    std::strcpy(s->strings.text[15], "last");
    ctx->engine.layerPriorityBase = 17;
    ctx->engine.keyCancelMask1 = 0x55;
    ctx->engine.historyPoint[1] = 8;
    ctx->engine.historyPoint[2] = 9;
    s->system[509] = 5;
    s->system[511] = 6;
    s->stack.count = 2;
    s->stack.slots[0] = 100;
    s->stack.slots[1] = 200;
    s->local.frameBase = 2;
    s->local.pointer = 3;
    s->local.slots[0] = 31;
    s->local.slots[2] = 33;
    std::memset(ctx->playerName.name, 'n', 32);  // a 32-byte name fills its field
    ctx->playerName.length = 32;
    ctx->playerName.entered = 1;
    ctx->select.picture = 2;
    ctx->select.colours[2] = 0xAB000000u;
    ctx->select.decideLabel = uint32_t(-3);
    s->thread = AdvThreadState{1, 1, 0, 0, 1};
    ctx->history.count = 2;
    ctx->history.entries[1][491] = 0x5A;
    std::strcpy(ctx->save.text, "slot text");
    ctx->save.titleTextId = 4;
    ctx->save.mosaic = 1;
    ctx->save.resumePc = 12;
    for (int i = 0; i < ctx->save.thumbnailBytes; ++i) ctx->save.thumbnail[i] = uint8_t(i * 3);
    s->returns.count = 0;
    AdvReturnPush(s, ADV_TAG_RETURN, 12, ADV_RETURN_CONTINUE);  // A
    AdvReturnPush(s, ADV_TAG_RETURN, 20, ADV_RETURN_HANDLER);   // B
  }
};

}  // namespace savetest
