// The benchmarks' engine set-up (see engine_fixture.h).
#include "bench/engine_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiv/runtime/file_internal.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/queue.h"
#include "tests/ostrel/graphics/layer_binding.h"

namespace fs = std::filesystem;

namespace {

// Builds and tears down the two set-ups that the benchmarks share. One makes a zeroed context by
// hand and runs single commands on its script stack; the other writes an assembled script to a
// temporary folder and goes through the engine's own start and exit. Both change process-wide
// state such as the bound library table, so set-ups alive at the same time would share it.
constexpr int32_t kScratchRegister = 200;  // where a command run by a benchmark answers

KivTaskProc NoChange(KivTaskProc p) { return p; }
int NoData(int, void*, int) { return 0; }

}  // namespace

BenchEngine::BenchEngine(bool displayQueue) {
  BindLayerKiv();
  AdvVmResetStatics();
  AdvGraphicPoolResetForTests();
  td = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
  AdvSetTaskData(td);
  ctx = &td->context;
  ctx->task = td;
  list = KivRenderInit();
  KivRenderSetActive(list);
  ctx->renderList = list;
  if (displayQueue) ctx->engine.engineList = KivListCreate();
  AdvVmAttach(&ctx->script, ctx, &host);
}

// The loop relies on AdvGraphicRelease taking the graphic out of what AdvGraphicFirst returns. The
// library is unbound last, after the releases.
BenchEngine::~BenchEngine() {
  AdvDisplayQueueRun(ctx);
  while (AdvGraphic* g = AdvGraphicFirst()) AdvGraphicRelease(g);
  if (ctx->engine.engineList) KivListRelease(ctx->engine.engineList);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  AdvSetTaskData(nullptr);
  std::free(td);
  AdvVmResetStatics();
  AdvGraphicPoolResetForTests();
  AdvKivUnbind();
}

int BenchEngine::Run(const AdvCommandInfo* c, std::initializer_list<int32_t> args) {
  std::vector<int32_t> a(args);
  // Pushes from the back: {10, 20, 30} goes on as 30, 20, 10, which leaves 10 on top. An empty
  // list pushes nothing.
  for (size_t k = a.size(); k-- > 0;) AdvStackPush(&ctx->script, a[k]);
  ctx->script.resultRegister = kScratchRegister;
  return AdvCommandRun(ctx, c);
}

int BenchEngine::Run(const char* name, std::initializer_list<int32_t> args) {
  return Run(AdvCommandFindName(name), args);
}

// The process id keeps runs at the same time apart, but two fixtures with one prefix in the same
// process would share a folder.
BenchGameFolder::BenchGameFolder(const std::string& prefix)
    : dir(fs::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
  fs::create_directories(dir / "save");
}

BenchGameFolder::~BenchGameFolder() {
  Stop();
  if (base_) {
    KivSystemPathUninit();
    KivSystemPathSetBase("");
  }
  // With an error code remove_all reports a failure instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BenchGameFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void BenchGameFolder::UseAsBase() {
  KivSystemPathSetBase(dir.string().c_str());
  KivSystemPathInit();
  base_ = true;
}

bool BenchGameFolder::Start(const std::string& source) {
  gKiv.KivTaskChangeNext = NoChange;
  gKiv.KivDebugSetData = NoData;
  AdvAsmImage img;
  // If assembling fails, nothing is written and the lookup base stays as it was.
  if (!AdvAssemble(source, AdvAsmOptions{}, &img, &error) || !AdvAsmWriteFolder(img, dir.string(), &error))
    return false;
  UseAsBase();
  AdvBootReset();
  AdvSetGameFolder(dir.string());
  AdvCopyField(AdvBoot().saveFolder, sizeof AdvBoot().saveFolder, (dir / "save").string());
  td.reset(new AdvTaskData());
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  // On failure `td` stays set, so Stop still runs AdvStartTaskExit on it.
  if (!AdvStartTaskInit(td.get())) {
    error = "engine start failed";
    return false;
  }
  return true;
}

void BenchGameFolder::Stop() {
  // Makes a second call harmless, as when the destructor follows an explicit Stop.
  if (!td) return;
  AdvStartTaskExit(td.get());
  td.reset();
}
