// The engine task and its frame.
#include "ostrel/engine/engine.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sysdata.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/player_name.h"
#include "ostrel/save/save_state.h"
#include "ostrel/sound/sound.h"
#include "platform/fs.h"
#include "platform/sjis.h"

namespace {

// ---- the script machine's host: the platform through the export table -------------------------

uint32_t HostNow(void*) { return gKiv.KivtimeGetTime(); }
void HostReadInput(void*, AdvFrameInput* in) {
  in->wheel = gKiv.KivInputGetWheel();
  in->keyPull = gKiv.KivInputGetKeyPull();
  in->keyPush = gKiv.KivInputGetKeyPush();
  in->keyOn = gKiv.KivInputGetKeyOn();
}
// Set once the script asked for the end: the library ends the game a few frames later (the
// request goes to the window thread), and no instruction may run meanwhile.
std::atomic<int> gEndAsked{0};

void HostEnd(void*) {
  gEndAsked.store(1);
  gKiv.KivEnd();
}
int HostDebugIs(void*) { return gKiv.KivDebugIs(); }
void HostDebugLine(void*, int level, const char* line) { gKiv.KivDebugPrintf(level, "", "%s", line); }
void HostErrorLine(void*, const char* line) { gKiv.KivErrorLogPrintf("%s", line); }
int32_t HostRandomEx(void*) { return gKiv.KivRandomEx(); }
void HostGameReset(void*, AdvContext* ctx) { AdvGameReset(ctx); }
void HostDisplayQueueRun(void*, AdvContext* ctx) { AdvDisplayQueueRun(ctx); }
void HostHistorySkipEnd(void*, AdvContext* ctx) { AdvHistorySkipEnd(ctx); }
void HostEntryFileAdd(void*, const char name[32]) {
  AdvTaskData* td = AdvGetTaskData();
  if (!td) return;
  std::string_view n(name, strnlen(name, 32));
  if (!AdvEntryListFind(td, n)) AdvEntryListAdd(td, n, 3);
}
void HostRenderLockEnter(void*) { gKiv.KivRenderLockEnter(); }
void HostRenderLockLeave(void*) { gKiv.KivRenderLockLeave(); }
int HostAttachWork(void*, void (*job)(void*), void* arg) { return gKiv.KivAttachWorkProcess(job, arg); }
// Effects are on unless switched off; a library without the effects family has them on.
int HostEffectEnableIs(void*) {
  return AdvKivHas("KivEffectEnableIs") ? gKiv.KivEffectEnableIs() : 1;
}
int HostIsWorkThread(void*) { return gKiv.KivIsWorkThreadId(); }
void HostTextBeginWait(void*, AdvContext* ctx) { AdvTextBeginWait(ctx); }
int HostTextVoicePlaying(void*, AdvContext* ctx) { return AdvTextVoicePlaying(ctx); }
int HostVoiceIsPlaying(void*, AdvContext* ctx) { return AdvVoiceIsPlaying(&ctx->sound); }
void HostActionClearReserve(void*, AdvContext* ctx) { AdvActionClearReserve(ctx); }
int HostSystemEnding(void*) { return gEndAsked.load() || gKiv.IsSystemEnd() ? 1 : 0; }
// The script starts again from its entry: the game reset keeps the system buttons, this restart
// unbinds them.
void HostRestart(void*, AdvContext* ctx) {
  AdvGameReset(ctx);
  AdvSystemButtonsClear(ctx);
}

const AdvVmHost kHost = {
    nullptr,          HostNow,           HostReadInput,       HostEnd,
    HostDebugIs,      HostDebugLine,     HostErrorLine,       HostRandomEx,
    HostGameReset,    HostDisplayQueueRun, HostHistorySkipEnd, HostEntryFileAdd,
    HostRenderLockEnter, HostRenderLockLeave, HostAttachWork, HostEffectEnableIs,
    HostIsWorkThread, HostTextBeginWait, HostTextVoicePlaying, HostVoiceIsPlaying,
    HostActionClearReserve, HostSystemEnding, HostRestart,
};

// The program's exit status (process-wide: main reads it after the game thread has stopped).
std::atomic<int> gExitStatus{0};

// A start failure of a data file: the level-0 line of the failure, then the one line that names
// the file for the player. `logged`: the loader already wrote the level-0 line.
int InitFail(int code, const char* text, const char* file, const std::string& what, bool logged = false) {
  if (!logged) gKiv.KivDebugPrintf(0, "", "%s", text);
  AdvStartFailure(file, what);
  gKiv.KivEnd();
  return code;
}

// A start failure that no game file causes (memory, the platform's lists).
int InitFail(int code, const char* text) {
  gKiv.KivDebugPrintf(0, "", "%s", text);
  std::fprintf(stderr, "Ostrel: %s\n", text);
  gExitStatus.store(1);
  gKiv.KivEnd();
  return code;
}

// The script stopped on an error while running: the player sees the line the debug report has,
// and the game ends with exit status 1 (also headless, where the box only writes it out).
void ScriptStopped(AdvContext* ctx) {
  const char* line = ctx->script.stopError;
  std::fprintf(stderr, "Ostrel: Script.src: the script stopped: %s\n", plat::sjis::ToUtf8Lossy(line).c_str());
  std::fflush(stderr);
  gKiv.KivErrorLogPrintf("%s", line);
  gExitStatus.store(1);
  AdvToolbox()->MessageBox(line, SJIS("スクリプトエラー"), kAdvMbOk);
  HostEnd(nullptr);
}

void FreeBlock(uint8_t*& p) {
  if (p) gKiv.KivMemoryFree(p);
  p = nullptr;
}

// Reads a data file whole into a new counted block (one spare zero byte at the end).
uint8_t* LoadBlock(const char* name, uint32_t* size) {
  std::vector<uint8_t> data;
  if (!AdvLoadDataFile(name, &data, kAdvMaxDataBytes)) return nullptr;
  auto* block = static_cast<uint8_t*>(gKiv.KivMemoryAlloc(data.size() + 1, KIV_MEM_ZERO));
  if (!block) return nullptr;
  if (!data.empty()) std::memcpy(block, data.data(), data.size());
  *size = static_cast<uint32_t>(data.size());
  return block;
}

void FreeEngineList(AdvContext* ctx) {
  KivListNode* list = ctx->engine.engineList;
  if (!list) return;
  AdvDisplayQueueDiscard(ctx);
  while (list->next) {
    void* entry = reinterpret_cast<void*>(gKiv.KivListPopFirst(list));
    if (entry) gKiv.KivMemoryFree(entry);
  }
}

constexpr uint32_t kGraphicIndexEnd = 2056;

// The four tables in the order they are read, with their start failures.
constexpr struct {
  const char* name;
  AdvTableKind kind;
  int code;
} kTables[4] = {{"File.dat", ADV_TABLE_FILE, kAdvInitFileList},
                {"Text.dat", ADV_TABLE_TEXT, kAdvInitTextList},
                {"Mem.dat", ADV_TABLE_MEM, kAdvInitTableList},
                {"Point.dat", ADV_TABLE_POINT, kAdvInitPointList}};

enum TableRead { kTableRead, kTableMissing, kTableRefused };

// Reads table i whole into a new block and hands it to the script; the previous block is freed
// only then, so a failed read keeps the table in use.
TableRead ReadTable(AdvContext* ctx, int i) {
  uint32_t size = 0;
  uint8_t* block = LoadBlock(kTables[i].name, &size);
  if (!block) return kTableMissing;
  if (!AdvVmLoadTable(&ctx->script, kTables[i].kind, block, size)) {
    FreeBlock(block);
    return kTableRefused;
  }
  FreeBlock(ctx->engine.tableBlocks[i]);
  ctx->engine.tableBlocks[i] = block;
  return kTableRead;
}

}  // namespace

int AdvExitStatus() { return gExitStatus.load(); }

void AdvStartFailure(const char* file, const std::string& whatUtf8) {
  std::string line = std::string(file) + ": " + whatUtf8;
  std::fprintf(stderr, "Ostrel: %s\n", line.c_str());
  std::fflush(stderr);
  gKiv.KivErrorLogPrintf("%s", plat::sjis::FromUtf8Lossy(line).c_str());
  gExitStatus.store(1);
}

const char* AdvFirstMissingGameFile() {
  if (AdvDataFileSize("Script.src") < 0) return "Script.src";
  for (const auto& t : kTables) {
    if (AdvDataFileSize(t.name) < 0) return t.name;
  }
  return nullptr;
}

void AdvTellMissingOnce(const char* kind, const char* name) {
  // What the terminal was told is the run's, not the game's: a reset or a load does not tell the
  // same name again.
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::string key = std::string(kind) + '\0' + name;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!told.insert(key).second) return;
  }
  std::fprintf(stderr, "Ostrel: %s %s: not found or unreadable\n", kind, plat::sjis::ToUtf8Lossy(name).c_str());
  std::fflush(stderr);
}

std::string AdvDataFileTrouble(const char* name, const char* whenFound) {
  std::vector<char> full(8192);
  if (gKiv.KivFileGetFullPath(full.data(), int(full.size()), name)) {
    std::string path;
    if (!plat::fs::ToHostPath(full.data(), &path)) path = plat::sjis::ToUtf8Lossy(full.data());
    return std::string(whenFound) + " (" + path + ")";
  }
  return "not found in " + plat::sjis::ToUtf8Lossy(AdvGameFolder()) +
         " (its data folder and the archives that data/archive.dat lists were searched too)";
}

int StartFunc() {
  KivTask* task = gKiv.KivTaskCreate(AdvStartTaskInit, AdvStartTaskExit,
                                     static_cast<int32_t>(sizeof(AdvTaskData)), nullptr,
                                     KIV_TASK_AFTER, nullptr, "StartFunc");
  if (!task) return 0;
  gKiv.KivTaskSetTaskData(task);
  return 1;
}

namespace {
// After a start failure the task waits for the end that KivEnd asked for.
int AdvStartTaskIdle(void*) { return 1; }
}  // namespace

int AdvStartTaskInit(void* taskData) {
  auto* td = static_cast<AdvTaskData*>(taskData);
  AdvSetTaskData(td);
  AdvContext* ctx = &td->context;
  ctx->task = td;
  gEndAsked.store(0);
  gExitStatus.store(0);
  AdvVmAttach(&ctx->script, ctx, &kHost);
  if (!AdvSystemDataRead(td)) {
    gExitStatus.store(1);
    gKiv.KivEnd();
    gKiv.KivTaskChangeNext(AdvStartTaskIdle);
    return 0;
  }
  ctx->engine.systemReady = 1;
  AdvAccessDataRead(td);
  if (AdvEngineInit(ctx) != kAdvInitOk) {
    gKiv.KivTaskChangeNext(AdvStartTaskIdle);
    return 0;
  }
  // What an earlier run left in the save folder: a slot swap cut short, snapshots nothing uses
  // (left alone beside another game on the same folder).
  if (!AdvBoot().saveFolderShared) AdvSaveSlotMoveRecover(&ctx->script);
  AdvHistoryFilesTidy(ctx);
  gKiv.KivTaskChangeNext(AdvStartTaskStep);
  return 1;
}

int AdvStartTaskStep(void* taskData) {
  // Once the game is ending (the script's end, a close, a signal, the frame limit) the script
  // runs no further instruction; the frames still drawn until the threads stop show the last
  // state. The end procedure's exit handler runs later, on purpose.
  if (HostSystemEnding(nullptr)) return 1;
  AdvContext* ctx = &static_cast<AdvTaskData*>(taskData)->context;
  AdvFrameUpdate(ctx);
  if (ctx->script.stopError[0] != '\0') ScriptStopped(ctx);
  return 1;
}

int AdvStartTaskExit(void* taskData) {
  auto* td = static_cast<AdvTaskData*>(taskData);
  AdvContext* ctx = &td->context;
  AdvScript* s = &ctx->script;
  if (ctx->engine.engineReady && s->vm.exitOffset != 0) {
    s->skip.sceneSkip = 0;
    s->skip.historySkip = 0;
    uint64_t pc = uint64_t(s->vm.labelOrigin) + uint32_t(s->vm.exitOffset);
    if (pc < s->vm.size && pc % 4 == 0) {
      AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_HANDLER);
      s->vm.pc = uint32_t(pc);
      AdvVmRun(s);
    }
  }
  AdvEngineUninit(ctx);
  if (ctx->engine.systemReady) {
    AdvSystemDataWrite(td);
    AdvAccessDataWrite(td);
  }
  AdvBitSetsFree(td);
  AdvEntryListFree(td);
  if (AdvGetTaskData() == td) AdvSetTaskData(nullptr);
  return 1;
}

int AdvEngineInit(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  // 1. The script.
  uint32_t size = 0;
  ctx->engine.codeBlock = LoadBlock("Script.src", &size);
  if (!ctx->engine.codeBlock) {
    return InitFail(kAdvInitScript, "script load error", "Script.src", AdvDataFileTrouble("Script.src"));
  }
  const char* why = nullptr;
  if (!AdvVmLoadScript(s, ctx->engine.codeBlock, size, &why)) {
    return InitFail(kAdvInitScript, "script load error", "Script.src", why ? why : "refused", true);
  }
  // 2. The four tables.
  for (int i = 0; i < 4; ++i) {
    TableRead r = ReadTable(ctx, i);
    const char* error = AdvTableLoadError(kTables[i].kind);
    if (r == kTableMissing) return InitFail(kTables[i].code, error, kTables[i].name, AdvDataFileTrouble(kTables[i].name));
    if (r == kTableRefused) {
      return InitFail(kTables[i].code, error, kTables[i].name, "shorter than its 16-byte header", true);
    }
  }
  // A label past the end of the code: the script was cut short (or its label table belongs to
  // another script). Running it would stop at the first jump there.
  uint32_t label = 0, target = 0;
  if (AdvVmFindLabelPastEnd(s, &label, &target)) {
    char what[160];
    std::snprintf(what, sizeof what, "cut short: %u bytes, but label %u of Point.dat points to byte %u", size,
                  label, target);
    return InitFail(kAdvInitScript, "script load error", "Script.src", what);
  }
  // 3. Save state buffers.
  AdvSaveState& sv = ctx->save;
  sv.resumePc = 0;
  sv.snapshotSize = 0;
  sv.captured = 0;
  sv.lock = 0;
  sv.thumbnailMode = 1;
  sv.thumbnailWidth = AdvBoot().screenWidth / 10;
  sv.thumbnailHeight = AdvBoot().screenHeight / 10;
  sv.thumbnailBytes = sv.thumbnailWidth * sv.thumbnailHeight * 4;
  sv.saveBuffer = static_cast<uint8_t*>(gKiv.KivMemoryAlloc(kAdvSaveBufferBytes, KIV_MEM_ZERO));
  sv.snapshot = static_cast<uint8_t*>(gKiv.KivMemoryAlloc(kAdvSaveBufferBytes, KIV_MEM_ZERO));
  sv.thumbnail = static_cast<uint8_t*>(
      gKiv.KivMemoryAlloc(static_cast<size_t>(sv.thumbnailBytes > 0 ? sv.thumbnailBytes : 4), KIV_MEM_ZERO));
  if (!sv.saveBuffer || !sv.snapshot || !sv.thumbnail) {
    FreeBlock(sv.saveBuffer);
    FreeBlock(sv.snapshot);
    FreeBlock(sv.thumbnail);
    return InitFail(kAdvInitSaveLoad, "saveload initialize error");
  }
  // 4. Reset.
  AdvToolboxHooksInstall();
  AdvGameReset(ctx);
  // 5. graphic.dat (optional; shorter than its index is treated as absent).
  uint32_t gsize = 0;
  uint8_t* graphic = LoadBlock("graphic.dat", &gsize);
  if (graphic && gsize >= kGraphicIndexEnd) {
    if (graphic[0] == '$') AdvDataUnscramble(graphic + 16, gsize - 16);
    ctx->engine.graphicData = graphic;
    ctx->engine.graphicSize = gsize;
    ctx->engine.graphicLoaded = 1;
    AdvGraphicPresetUse(graphic, gsize);
  } else {
    FreeBlock(graphic);
  }
  // 6. Render list and engine lists.
  if (AdvKivHas("KivRenderInit")) {
    ctx->renderList = gKiv.KivRenderInit();
    if (!ctx->renderList) return InitFail(kAdvInitRender, "render init error");
    gKiv.KivRenderSetActive(ctx->renderList);
  }
  ctx->engine.engineList = gKiv.KivListCreate();
  if (!ctx->engine.engineList) return InitFail(kAdvInitList, "list create error");
  ctx->dataFileList = gKiv.KivListCreate();
  if (!ctx->dataFileList) return InitFail(kAdvInitSaveLoad, "saveload initialize error");
  // 7-8. Voice probe and background-voice records.
  AdvVoiceInit(&ctx->sound);
  // 9. Debug views.
  ctx->debugCells[0] = s->user;
  ctx->debugCells[1] = s->temp;
  ctx->debugCells[2] = s->system;
  ctx->debugCells[3] = &s->local.frameBase;
  ctx->debugCells[4] = &s->local.pointer;
  ctx->soundDebugCells[0] = ctx->sound.se;
  ctx->soundDebugCells[1] = ctx->sound.bgm;
  ctx->soundDebugCells[2] = ctx->sound.bgv;
  gKiv.KivDebugSetData(11, &ctx->debugCells[0], 1024);
  gKiv.KivDebugSetData(13, &ctx->debugCells[1], 256);
  gKiv.KivDebugSetData(12, &ctx->debugCells[2], 1024);
  gKiv.KivDebugSetEBP(&s->local.frameBase);
  gKiv.KivDebugSetESP(&s->local.pointer);
  gKiv.KivDebugSetData(14, &ctx->soundDebugCells[0], 100);
  gKiv.KivDebugSetData(15, &ctx->soundDebugCells[1], 16);
  gKiv.KivDebugSetData(19, &ctx->soundDebugCells[2], 100);
  // 10. Which back end draws.
  ctx->engine.direct3D = gKiv.Kiv3DIs();
  AdvGraphicSetDirect3D(ctx->engine.direct3D);
  ctx->engine.engineReady = 1;
  return kAdvInitOk;
}

int AdvReloadFileListForTests(AdvContext* ctx) { return ReadTable(ctx, 0) == kTableRead ? 1 : 0; }
int AdvReloadTextListForTests(AdvContext* ctx) { return ReadTable(ctx, 1) == kTableRead ? 1 : 0; }
int AdvReloadTableListForTests(AdvContext* ctx) { return ReadTable(ctx, 2) == kTableRead ? 1 : 0; }
int AdvReloadPointListForTests(AdvContext* ctx) { return ReadTable(ctx, 3) == kTableRead ? 1 : 0; }

void AdvEngineUninit(AdvContext* ctx) {
  AdvHistoryClose(ctx);
  AdvTextReset(ctx);
  AdvButtonReleaseAll(ctx);
  AdvSeReleaseAll(&ctx->sound);
  AdvBgmReleaseAll(&ctx->sound);
  AdvVoiceReleaseAll(&ctx->sound);
  AdvActionReset(ctx);
  AdvLayerLoadIdle(3000);
  AdvLayerClearAll(ctx);
  AdvAnimUnloadAll(ctx);
  AdvSelectRelease(ctx);
  FreeEngineList(ctx);
  if (ctx->playerName.editWindow) AdvPlayerNameClose(ctx);
  FreeBlock(ctx->save.thumbnail);
  FreeBlock(ctx->save.snapshot);
  FreeBlock(ctx->save.saveBuffer);
  if (ctx->dataFileList) {
    auto* list = static_cast<KivListNode*>(ctx->dataFileList);
    while (list->next) {
      void* rec = reinterpret_cast<void*>(gKiv.KivListPopFirst(list));
      if (rec) gKiv.KivMemoryFree(rec);
    }
    gKiv.KivListRelease(list);
    ctx->dataFileList = nullptr;
  }
  AdvGraphicPresetUse(nullptr, 0);
  FreeBlock(ctx->engine.graphicData);
  ctx->engine.graphicLoaded = 0;
  ctx->engine.graphicSize = 0;
  ctx->script.vm.code = nullptr;
  ctx->script.vm.size = 0;
  FreeBlock(ctx->engine.codeBlock);
  if (ctx->engine.engineList) {
    gKiv.KivListRelease(ctx->engine.engineList);
    ctx->engine.engineList = nullptr;
  }
  if (ctx->renderList) {
    gKiv.KivRenderUninit(ctx->renderList);
    ctx->renderList = nullptr;
  }
  ctx->script.tables = AdvScriptTables{};
  for (int i : {3, 2, 0, 1}) FreeBlock(ctx->engine.tableBlocks[i]);  // Point, Mem, File, Text
  ctx->engine.engineReady = 0;
}

void AdvGameReset(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  gKiv.KivEndUpdate(10);
  // Skip, auto and begin-skip state, and everything of the script machine a reset clears
  // (waits, script points, stacks, registers, locals, user memory, messages, thread, returns).
  AdvVmReset(s);
  ctx->engine.layerPriorityBase = 0;
  ctx->engine.keyCancelMask1 = 0;
  ctx->waits = AdvCommandWaits{};
  ctx->pixelMemory = AdvPixelMemory{};
  AdvClickLatchReset(ctx);
  AdvAnimSlotsClear(ctx);
  AdvFxReleaseAll(ctx);
  AdvTextReset(ctx);
  AdvButtonReleaseAll(ctx);
  s->skip.loadAfterLabel = -1;
  ctx->save.captured = 0;
  ctx->save.lock = 0;
  ctx->save.thumbnailMode = 1;
  AdvSeReleaseAll(&ctx->sound);
  AdvBgmReleaseAll(&ctx->sound);
  AdvVoiceReleaseAll(&ctx->sound);
  AdvLayerClearAll(ctx);
  AdvSelectRelease(ctx);
  AdvActionReset(ctx);
  AdvHistoryReset(ctx);
  AdvScreenEffectRelease(ctx);
  std::memset(&ctx->effects, 0, sizeof ctx->effects);
  // The name edit window closes; the player's name itself is kept across the reset.
  if (ctx->playerName.editWindow) AdvPlayerNameClose(ctx);
  std::memset(ctx->sound.hooks, 0, sizeof ctx->sound.hooks);
  FreeEngineList(ctx);
}

void AdvFrameUpdate(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  AdvVmLatchInput(s);
  // 1. A window-mode request becomes script message 0.
  if (gKiv.KivInputGetKeyEx() & 0x8u) {
    int windowed = ctx->task && ctx->task->system.windowMode == 0;
    AdvMessagePost(s, 0, windowed ? 1 : 0);
  }
  // 2. A pending message runs its handler and ends this frame's update.
  if (AdvMessageDispatch(s)) return;
  // 3. Nothing else while a full-screen movie plays.
  if (gKiv.IsMovie()) return;
  // 4. Frame rate.
  gKiv.KivFrameRateSet(AdvSkipIs(s) != 0 ? -1 : 60);
  // 5. Latch the pushed keys.
  ctx->engine.latchedPushKeys |= gKiv.KivInputGetKeyPush();
  // 6-13.
  AdvGraphicClearOffsets(ctx);
  AdvVmFrameStep(ctx);
  AdvSeReapFinished(&ctx->sound);
  AdvBgmUpdate(&ctx->sound);
  if (!AdvVoiceLoadBusy()) AdvVoiceUpdate(&ctx->sound);
  AdvActionUpdate(ctx);
  AdvAnimStepAll(ctx);
  AdvLayerUpdate(ctx);
  AdvButtonChildUpdate(ctx);
  AdvGraphicApplyAll(ctx);
  AdvPlayerNameFrame(ctx);
}

namespace {

bool AnySyncAction(const AdvContext* ctx) {
  for (const AdvActionSlot& a : ctx->actions.slots) {
    if (a.used && a.mode == 2) return true;
  }
  return false;
}

void RunButton(AdvContext* ctx, int32_t runContext) {
  AdvClickLatchReset(ctx);
  AdvVmSetRunContext(runContext);
  AdvVmRun(&ctx->script);
}

}  // namespace

void AdvVmFrameStep(AdvContext* ctx) {
  AdvScript* s = &ctx->script;
  // 1. An asynchronous wait takes the whole step.
  if (AdvHasWaitCallback()) {
    AdvCallWaitCallback(ctx);
    return;
  }
  // 2. The work thread owns the script.
  if (__atomic_load_n(&s->vm.worker, __ATOMIC_SEQ_CST)) return;
  // Reported gestures: a bound one jumps the script (between two instructions).
  AdvGestureDeliver(s);
  // 3. Effect polls.
  AdvVmSetRunContext(ADV_RUN_MAIN);
  AdvEffectState& fx = ctx->effects;
  if ((fx.running & 0x1u) && AdvScreenShakeUpdate(ctx)) fx.running &= ~0x1u;
  if (fx.running & 0x2u) {
    uint32_t now = gKiv.KivtimeGetTime();
    if (now - fx.timedStart >= fx.timedDuration) {
      if (fx.timedSprite) gKiv.KivSpriteRelease(ctx->renderList, fx.timedSprite);
      fx.timedSprite = nullptr;
      fx.timedStart = 0;
      fx.timedDuration = 0;
      // A shake's stop may have given the flash's point back already.
      if (fx.flags & 0x2u) {
        fx.flags &= ~0x2u;
        AdvScriptPointPop(s);
      }
      fx.running &= ~0x2u;
      return;
    }
  }
  if ((fx.running & 0x4u) && AdvSnowUpdate(ctx)) fx.running &= ~0x4u;
  if ((fx.running & 0x8u) && AdvSakuraUpdate(ctx)) fx.running &= ~0x8u;
  if ((fx.running & 0x10u) && fx.rasterState == 2 &&
      gKiv.KivGetFxEffectState(nullptr, 0x1FFFFFFF) == 0) {
    gKiv.KivReleaseFxEffect(nullptr, 0x1FFFFFFF);
    fx.running &= ~0x10u;
  }
  // 4. Sync actions hold the script; only buttons may run it.
  if (AnySyncAction(ctx)) {
    if (gKiv.KivEffectIs() || ctx->buttons.runSkip) return;
    if (AdvButtonPoll(ctx)) {
      RunButton(ctx, ADV_RUN_BUTTON);
    } else if (AdvSystemButtonPoll(ctx)) {
      RunButton(ctx, ADV_RUN_SYSTEM_BUTTON);
    } else {
      AdvVmSetRunContext(ADV_RUN_MAIN);
      AdvTextWaitStep(ctx);
    }
    return;
  }
  // 5. A running transition holds the script.
  if (gKiv.KivEffectIs()) return;
  // 6. Button dead time.
  if (ctx->buttons.deadTimeLength != 0 &&
      gKiv.KivtimeGetTime() - ctx->buttons.deadTimeStart >= ctx->buttons.deadTimeLength) {
    ctx->buttons.deadTimeLength = 0;
    ctx->buttons.deadTimeStart = 0;
  }
  // 7. The script thread runs before the main script.
  if (AdvThreadStep(s)) {
    AdvVmSetRunContext(ADV_RUN_THREAD);
    if (AdvVmRun(s) == 0) return;  // worker mode began
    if (HostSystemEnding(nullptr)) return;  // the thread's end: the main script stays still
  }
  // 8. Buttons, system buttons, or the main script and the text wait.
  if (ctx->buttons.runSkip) {
    AdvVmSetRunContext(ADV_RUN_MAIN);
    AdvVmRun(s);
    AdvTextWaitStep(ctx);
  } else if (AdvButtonPoll(ctx)) {
    RunButton(ctx, ADV_RUN_BUTTON);
  } else if (AdvSystemButtonPoll(ctx)) {
    RunButton(ctx, ADV_RUN_SYSTEM_BUTTON);
  } else {
    AdvVmSetRunContext(ADV_RUN_MAIN);
    AdvVmRun(s);
    AdvVmSetRunContext(ADV_RUN_MAIN);
    AdvTextWaitStep(ctx);
  }
}
