// A layer test bench: the export table bound to the library linked into the test program (the
// layer exports it has), an active render list, an engine context with its script machine on a
// capturing host, and helpers that call graph commands as the script does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "kiv.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/command.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "tests/ostrel/graphics/layer_binding.h"
#include "platform/sjis.h"

struct LayerTest : ::testing::Test {
  AdvTaskData* td = nullptr;
  AdvContext* ctx = nullptr;
  AdvScript* s = nullptr;
  AdvVmHost host{};
  KivRenderList* list = nullptr;
  AdvAsmImage img;
  std::vector<std::string> lines;  // log lines (the sp_load job logs from the work thread)
  std::mutex linesLock;

  void SetUp() override {
    BindLayerKiv();
    AdvVmResetStatics();
    AdvBootReset();
    AdvGraphicPoolResetForTests();
    AdvGraphicSetAspectFlag(0);
    td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    AdvSetTaskData(td);
    ctx = &td->context;
    s = &ctx->script;
    ctx->task = td;
    td->system.aspectPosition = 0;
    td->system.effectsEnabled = 1;
    list = KivRenderInit();
    KivRenderSetActive(list);
    ctx->renderList = list;
    ctx->engine.engineList = KivListCreate();
    host.user = this;
    host.debugIs = [](void*) { return 1; };
    host.debugLine = [](void* u, int, const char* line) { static_cast<LayerTest*>(u)->Line(line); };
    host.errorLine = [](void* u, const char* line) { static_cast<LayerTest*>(u)->Line(line); };
    host.now = [](void*) { return KivtimeGetTime(); };
    AdvVmAttach(s, ctx, &host);
    AdvLayerClearAll(ctx);
    Load("");
  }

  void TearDown() override {
    AdvLayerLoadIdle(5000);
    AdvLayerClearAll(ctx);
    AdvDisplayQueueRun(ctx);
    while (AdvGraphic* g = AdvGraphicFirst()) AdvGraphicRelease(g);
    KivListRelease(ctx->engine.engineList);
    KivRenderSetActive(nullptr);
    KivRenderUninit(list);
    AdvSetTaskData(nullptr);
    std::free(td);
    AdvVmResetStatics();
    AdvGraphicPoolResetForTests();
    AdvKivUnbind();
  }

  // Assembles a script whose File.dat lists `files` and installs its tables.
  void Load(const std::string& files) {
    std::string src = files + "\nend\n";
    std::string err;
    ASSERT_TRUE(AdvAssemble(src, AdvAsmOptions{}, &img, &err)) << err;
    ASSERT_TRUE(AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size())));
  }

  // The File.dat index of a name.
  int32_t File(const char* name) {
    char n[32] = {};
    std::strncpy(n, name, sizeof n - 1);
    return AdvFileListFind(s, n);
  }
  // String variable v holding `text`, as a file argument.
  uint32_t Var(uint32_t v, const char* text) {
    std::strcpy(AdvGetVarString(s, v), text);
    return ADV_ARG_STRING_VARIABLE | v;
  }

  // Calls a command by name with its arguments (first = first popped); returns the handler's
  // result; the register result lands in r[200].
  int Cmd(const char* name, std::initializer_list<int64_t> args) {
    const AdvCommandInfo* c = AdvCommandFindName(name);
    EXPECT_NE(c, nullptr) << name;
    if (!c) return -1;
    std::vector<int64_t> a(args);
    for (size_t k = a.size(); k-- > 0;) AdvStackPush(s, static_cast<int32_t>(a[k]));
    s->resultRegister = 200;
    s->regs.r[200] = 0x7777;
    return AdvCommandRun(ctx, c);
  }
  int32_t Result() const { return s->regs.r[200]; }

  void Line(const char* line) {
    std::lock_guard<std::mutex> g(linesLock);
    lines.emplace_back(line);
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> g(linesLock);
    for (const auto& l : lines)
      if (plat::sjis::ToUtf8Lossy(l).find(part) != std::string::npos) return true;
    return false;
  }

  AdvLayer& L(int n) { return ctx->layers[n]; }
  KivSprite* Sprite(int n) { return ctx->layers[n].lpImage ? ctx->layers[n].lpImage->hSprite : nullptr; }
  KivSpriteInfo Info(KivSprite* sp) {
    KivSpriteInfo i{};
    KivSpriteGetInfo(sp, &i);
    return i;
  }
  uint32_t Pixel(KivSprite* sp, int x, int y) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(sp, &w, &h);
    uint32_t v = p && x < w && y < h ? p[size_t(y) * size_t(w) + size_t(x)] : 0xDEADBEEFu;
    KivSpriteUnlock(sp);
    return v;
  }
  // One frame's layer work: per-frame clear, layer update, push.
  void Frame() {
    AdvGraphicClearAnimDeltas();
    AdvLayerUpdate(ctx);
    AdvGraphicApplyAll(ctx);
  }
};
