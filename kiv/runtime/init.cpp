// KivInit, the system start-up and KivUninit.
//
// Start-up runs a fixed table of steps; a failing step shows its numbered
// message and every step already done is undone in reverse order, so a failed
// KivInit leaves nothing behind and can be tried again. KivUninit first runs
// every task's end procedure (they may still use sound, files and memory),
// then undoes the other steps in reverse order.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "core_record.h"
#include "debug_internal.h"
#include "frame_hooks.h"
#include "movie_internal.h"
#include "kiv/graphics/graphics_internal.h"
#include "init.h"
#include "input_internal.h"
#include "window_internal.h"
#include "kiv_errorlog.h"
#include "kiv_syspath.h"
#include "kiv_time.h"
#include "time_internal.h"
#include "memory_internal.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/sjis.h"
#include "random_internal.h"
#include "sound_internal.h"
#include "task.h"
#include "file_internal.h"

namespace {

std::string g_failStep;
std::vector<std::string> g_trace;

const char kCaptionInit[] = "initialize error";

int StepScratch() { return KivScratchBlockCreate(); }
void UndoScratch() {
  KivMemoryLeakReport();
  KivScratchBlockFree();
}
int StepBackEnd() { return KivBackEndCreate((g_core->params.systemFlags & KIV_SYSFLAG_3D) != 0); }
void UndoBackEnd() { KivBackEndRelease(); }
int StepSlots() { return KivTextureSlotsCreate(g_core->params.textureSlotCount); }
void UndoSlots() { KivTextureSlotsRelease(); }
int StepEffect() { return KivEffectCreate(); }
void UndoEffect() { KivEffectRelease(); }
int StepInput() {
  KivInputInit();
  return 1;  // its result is not a failure
}
void UndoInput() { KivInputUninit(); }
int StepTasks() { return KivTaskPoolCreate(); }
void UndoTasks() { KivTaskPoolDestroy(); }
int StepSound() {
  KivVideoVolumeTypeReset();
  return KivSoundInit();
}
void UndoSound() {
  KivVideoRelease();
  KivSoundUninit();
}
int StepRandom() { return KivRandomTableCreate(g_core->params.randomTableSize); }
void UndoRandom() { KivRandomTableFree(); }
int StepPaths() {
  KivSystemPathInit();
  return 1;
}
void UndoPaths() {
  KivHookFontUnload();
  KivSystemPathUninit();
}
int StepDebug() {
  if (!g_core->params.debugMode) return 1;
  KivDebugSystemInit();
  std::string ini = KivBaseFolderJoin("setting.ini");
  if (!ini.empty() && plat::fs::FileExists(ini)) {
    KivSystemParameters& p = g_core->params;
    p.windowX = plat::ini::GetInt(ini, "MainWindow", "x", p.windowX);
    p.windowY = plat::ini::GetInt(ini, "MainWindow", "y", p.windowY);
    g_core->host->SetWindowPos(p.windowX, p.windowY);
  }
  KivErrorLogPrintf("%s", SJIS("ライブラリ初期化->OK"));
  KivErrorLogPrintf("%s", SJIS("ライブラリデバッグモード"));
  return 1;
}
void UndoDebug() { KivDebugSystemEnd(); }

const char* FailBackEnd() {
  return (g_core->params.systemFlags & KIV_SYSFLAG_3D) ? UTF8("DirectX9.0c の初期化に失敗しました。")
                                                        : UTF8("システムの初期化に失敗。\n0x02");
}
const char* FailSlots() {
  return (g_core->params.systemFlags & KIV_SYSFLAG_3D) ? UTF8("システムの初期化に失敗。\n0x04")
                                                        : UTF8("システムの初期化に失敗。\n0x05");
}

struct Step {
  const char* name;
  int (*run)();
  void (*undo)();
  const char* failText;         // null: failText() below, or no message
  const char* (*failTextFn)();
};

const Step kSteps[] = {
    {"scratch", StepScratch, UndoScratch, UTF8("メモリ確保に失敗。\n0x00"), nullptr},
    {"backend", StepBackEnd, UndoBackEnd, nullptr, FailBackEnd},
    {"slots", StepSlots, UndoSlots, nullptr, FailSlots},
    {"effect", StepEffect, UndoEffect, UTF8("エフェクトの初期化に失敗。\n0x07"), nullptr},
    {"input", StepInput, UndoInput, nullptr, nullptr},
    {"tasks", StepTasks, UndoTasks, UTF8("システムの初期化に失敗。\n0x06"), nullptr},
    {"sound", StepSound, UndoSound, UTF8("サウンドの初期化に失敗\nスピーカー等の再生環境を確認してください。\n0x09"), nullptr},
    {"random", StepRandom, UndoRandom, UTF8("システムの初期化に失敗。\n0x0A"), nullptr},
    {"paths", StepPaths, UndoPaths, nullptr, nullptr},
    {"debug", StepDebug, UndoDebug, nullptr, nullptr},
};
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);
constexpr int kTaskStep = 5;

void UndoSteps(int from, int skip = -1) {
  for (int i = from - 1; i >= 0; --i) {
    if (i == skip) continue;
    g_trace.push_back(std::string("-") + kSteps[i].name);
    kSteps[i].undo();
  }
}

// The program's folder as started, with a trailing '/'.
std::string ExeFolder() {
  std::string folder = plat::fs::ProgramFolder();
  if (folder.empty()) return folder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

void FreeCore() {
  if (!g_core) return;
  // Closed queues drop later posts and no longer wake the host.
  KivWindowQueue().Close();
  KivGameQueue().Close();
  KivWorkQueue().Close();
  KivCore* core = g_core;
  g_core = nullptr;
  g_windowThreadId.store(std::thread::id{});
  g_gameThreadId.store(std::thread::id{});
  plat::Host* host = core->host;
  if (host) {
    host->DestroyWindow();
    host->Shutdown();
  }
  delete core;
  delete host;
}

// Runs the start-up steps; on failure shows the step's message, undoes the
// steps done and returns 0.
int SystemInit() {
  KivDebugOutputInit();
  if (g_core->params.debugMode) KivErrorLogOpen();
  KivMemoryResetCount();
  for (int i = 0; i < kStepCount; ++i) {
    const Step& s = kSteps[i];
    g_trace.push_back(std::string("+") + s.name);
    int ok = g_failStep == s.name ? 0 : s.run();
    if (ok) {
      g_core->stepsDone = i + 1;
      continue;
    }
    const char* text = s.failText ? s.failText : s.failTextFn ? s.failTextFn() : nullptr;
    if (!text) text = UTF8("システムの初期化に失敗。");
    const bool hw = std::strcmp(s.name, "backend") == 0 && (g_core->params.systemFlags & KIV_SYSFLAG_3D);
    KivMessageBox(text, hw ? UTF8("初期化エラー") : kCaptionInit, plat::BoxKind::Ok,
                  hw ? plat::BoxIcon::Warning : plat::BoxIcon::Error, plat::BoxAnswer::Ok);
    UndoSteps(i);
    g_core->stepsDone = 0;
    KivErrorLogClose();
    KivDebugOutputUninit();
    return 0;
  }
  return 1;
}

}  // namespace

void KivInitFailStepForTest(const char* name) { g_failStep = name ? name : ""; }
std::vector<std::string> KivInitStepTraceForTests() { return g_trace; }

int KivInit(KivSystemParameters* p) {
  if (!p || p->windowWidth == 0 || p->windowHeight == 0) return 0;
  if (g_core) return 0;  // already started
  plat::ClockConfigureFromEnv();
  plat::EnvReload();
  // The answers the program's start-up took from this list stay taken.
  plat::HostAnswersFollowEnv();
  g_trace.clear();
  g_systemEnd.store(0);

  plat::Host* host = KivHostTake();
  if (!host) {
    std::fprintf(stderr, UTF8("[message box] 警告: システムの初期化時に問題が生じました。\n"));
    return 0;
  }
  g_core = new KivCore();
  g_core->host = host;
  g_windowThreadId.store(std::this_thread::get_id());
  KivSystemParameters& cp = g_core->params;
  cp = *p;
  if (plat::Env().forceDebug) cp.debugMode = 1;
  g_core->titleUtf8 = plat::sjis::ToUtf8Lossy(cp.windowTitle ? cp.windowTitle : "");

  // Position: the saved client position where it lies on a display, else centred.
  KivWindowStartPlacement(&cp);
  plat::HostRect desk, all;
  host->Desktop(&desk, &all);
  if (KivIsDesktopRectFix()) KivWindowDesktop(&desk.x, &desk.y, &desk.w, &desk.h);
  g_core->desktop = desk;
  g_core->virtualDesktop = all;
  if (!KivWindowOnDisplay(cp.windowX, cp.windowY)) {
    cp.windowX = (desk.w - cp.windowWidth) >> 1;
    cp.windowY = (desk.h - cp.windowHeight) >> 1;
  }

  // Start function check, then the window, then the steps.
  if (!cp.startFunction) {
    KivMessageBox("first func error", kCaptionInit, plat::BoxKind::Ok, plat::BoxIcon::Error, plat::BoxAnswer::Ok);
    FreeCore();
    return 0;
  }
  g_core->exeFolder = ExeFolder();
  plat::WindowDesc wd;
  wd.titleUtf8 = g_core->titleUtf8.c_str();
  wd.rect = plat::HostRect{cp.windowX, cp.windowY, cp.windowWidth, cp.windowHeight};
  wd.resizable = (cp.windowStyle & 0x00040000u) != 0;  // the sizing frame
  wd.hidden = (cp.windowOptions & KIV_WINOPT_HIDDEN) != 0;
  wd.opengl = KivBackEndMayUseGpu((cp.systemFlags & KIV_SYSFLAG_3D) != 0);
  if (!host->CreateWindow(wd)) {
    KivMessageBox(UTF8("システムの初期化時に問題が生じました。"), UTF8("警告"), plat::BoxKind::Ok, plat::BoxIcon::Warning,
                  plat::BoxAnswer::Ok);
    FreeCore();
    return 0;
  }
  KivSetChangeWindowModeTime();
  host->AllowScreenSaver((cp.systemFlags & KIV_SYSFLAG_SCREENSAVER) != 0);
  g_core->windowQueue.Open(KivWindowDispatch, nullptr);
  g_core->windowQueue.SetWake([](void* h) { static_cast<plat::Host*>(h)->Wake(); }, host);
  // Jobs and messages posted before KivRun wait in the queues.
  g_core->gameQueue.Open(nullptr, nullptr);
  g_workPending.store(0);
  g_core->workQueue.Open(nullptr, nullptr);
  KivTimeSetFrameStamp(plat::NowMs());

  if (!SystemInit()) {
    FreeCore();
    return 0;
  }

  // The window group.
  g_core->restore = plat::HostRect{cp.windowX, cp.windowY, cp.windowWidth, cp.windowHeight};
  g_core->modeChangeEnabled.store(1);
  if (cp.windowWidth >= desk.w || cp.windowHeight >= desk.h) cp.startFullScreen = 1;
  KivWindowInit();
  KivSetCursor(reinterpret_cast<const char*>(static_cast<uintptr_t>(KIV_CURSOR_ARROW)), 1, 0, 0);
  return 1;
}

int KivUninit(void) {
  if (!g_core) return 0;
  g_core->running.store(0);
  if (g_core->gameThread.joinable() || g_core->workThread.joinable()) {
    // KivRun did not end the threads (it was not called or not finished).
    plat::SetThreadWaitPump([] { KivWindowPumpOnce(0); });
    KivStopThreads();
    plat::SetThreadWaitPump(nullptr);
  }
  if (g_core->abandoned.load()) {
    // A thread is still running somewhere in the library: leave everything it
    // could use in place (the core record included) rather than free it under
    // its feet. The process ends without that cleanup.
    plat::Log(plat::LogLevel::Error, "a thread did not end; shut-down skips the cleanup");
    return 1;
  }
  g_trace.clear();
  const int done = g_core->stepsDone;
  if (done > kTaskStep) {
    g_trace.push_back(std::string("-") + kSteps[kTaskStep].name);
    KivTaskPoolDestroy();
  }
  UndoSteps(done, kTaskStep);
  KivErrorLogClose();
  KivDebugOutputUninit();
  FreeCore();
  KivSignalsRestore();
  plat::HostResetAnswers();  // a later start in this process reads the list from its beginning
  return 1;
}
