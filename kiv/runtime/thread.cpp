// The threads: the window thread's pump and event handling, the game thread
// and its frame loop, the work thread, the end sequence and the stop.
//
// Lock and wait rules:
// - Nothing on the window thread takes the render lock.
// - Every wait on the window thread keeps pumping (the thread's wait pump).
// - KivEnd never waits except on the window thread, where it runs the end
//   sequence itself; the end sequence waits for the threads with a bound and
//   never kills one: a thread that does not end in time is left behind and
//   KivUninit skips the cleanup it could still be using.
#include <mutex>
#include <new>
#include <system_error>

#include "core_record.h"
#include "box.h"
#include "frame_hooks.h"
#include "debug_view.h"
#include "inspector_internal.h"
#include "kiv/graphics/graphics_internal.h"
#include "kiv_effect.h"
#include "kiv_framerate.h"
#include "kiv_thread.h"
#include "kiv_time.h"
#include "time_internal.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/sjis.h"
#include "debug_internal.h"
#include "file_internal.h"
#include "sound_internal.h"
#include "task.h"
#include "input_internal.h"
#include "window_internal.h"

std::atomic<int> g_workPending{0};

namespace {

std::atomic<std::thread::id> g_workThreadId{};
// The game thread asked for the end itself (the program's end command, the
// frame cap): it draws no further frame while it waits for the end sequence,
// so what a run leaves (frames, sound, files) does not depend on how soon the
// window thread serves the request.
std::atomic<bool> g_gameEndAsked{false};
// Taken around the system-end flag's setting and each work post, so a job
// accepted before the end is queued before the work thread's leave message
// and runs; one offered after is refused.
std::mutex g_workPostMutex;
std::atomic<uint32_t> g_stopWarnMs{1000};
std::atomic<uint32_t> g_stopBoundMs{30000};
// The window loop's longest wait for a message or an event.
constexpr uint32_t kWindowWaitMs = 8;

// ---- window thread ----------------------------------------------------------

void PostInput(uint32_t event, intptr_t value) { KivPostGameMessage(KIV_GAME_INPUT, event, value); }

// The quit question (and the rest of the close's handling) drawn in the game's frames: asked
// from the window queue, not inside the event's own delivery, whose sender (the game thread
// playing scripted input) waits for it while the question waits for the frames.
void AskClose(void*);

// The close button, Alt+F4 or the system's quit request.
void OnClose() {
  if (!g_core || g_systemEnd.load()) return;
  // Asked already: the open question answers it.
  if (g_core->quitQuestion.load() || KivBoxOpen()) return;
  if (!KivCoreModeChangeDisabledByProgram() && !plat::Env().answersSet && KivGameThreadServes() &&
      g_core->running.load()) {
    g_core->quitQuestion.store(1);
    KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&AskClose), 0);
    return;
  }
  AskClose(nullptr);
}

void AskClose(void*) {
  if (!g_core || g_systemEnd.load()) {
    if (g_core) g_core->quitQuestion.store(0);
    return;
  }
  KivCursorShow(1);
  KivCursorRestartAutoHide();
  g_core->quitQuestion.store(1);
  if (KivCoreModeChangeDisabledByProgram()) {
    KivEnd();
  } else {
    plat::BoxAnswer a = KivMessageBox(UTF8("本当に終了しますか？"), g_core->titleUtf8.c_str(), plat::BoxKind::YesNo,
                                      plat::BoxIcon::Question, plat::BoxAnswer::Yes);
    if (a == plat::BoxAnswer::Yes) KivEnd();
  }
  if (!g_core) return;
  g_core->quitQuestion.store(0);
  // The game goes on: a movie keeps the cursor hidden over its picture.
  if (g_core->movie.load() && KivInputCursorInClient()) KivCursorShow(0);
}

void OnHostEvent(void*, const plat::HostEvent& ev) {
  if (!g_core) return;
  KivSystemParameters& p = g_core->params;
  // An open message box takes the keys and the pointer; typed text and the keys pressed while a
  // text field has the keyboard are the field's.
  if (KivBoxOnHostEvent(ev)) return;
  if (KivTextFieldOnHostEvent(ev)) return;
  KivInputOnHostEvent(ev);
  using T = plat::HostEventType;
  switch (ev.type) {
    case T::Quit:
    case T::Close: OnClose(); break;
    case T::Moved:
      // In full screen the window sits on the display; the windowed position stays.
      if (!g_core->minimised.load() && !KivCheckWindowMode()) {
        p.windowX = ev.x;
        p.windowY = ev.y;
      }
      break;
    case T::Resized:
      KivBackEndRepaint();
      KivWindowOnResized(ev.x, ev.y);
      break;
    case T::Exposed: KivBackEndRepaint(); break;
    case T::Minimized: g_core->minimised.store(1); break;
    case T::Restored:
      g_core->minimised.store(0);
      KivBackEndRepaint();
      break;
    case T::Maximized:
      // Maximising means "toggle the window mode"; the window keeps its size.
      // A full-screen window reported as maximised is left alone.
      if (KivCheckWindowMode()) break;
      g_core->host->RestoreWindow();
      if (g_core->gameThread.joinable()) PostInput(KIV_INPUT_MODE_TOGGLE, 0);
      else KivCoreSetFullScreen(true);
      break;
    case T::FocusGained: g_core->active.store(1); break;
    case T::FocusLost:
      // The keyboard went to one of the program's debug windows: still active.
      if (KivDebugViewHasKeyboard()) break;
      g_core->active.store(0);
      // The key words belong to the game thread: it clears them itself.
      PostInput(0, 0);
      break;
    case T::MouseButton: {
      if (!ev.down) break;
      const bool dbl = ev.clicks >= 2 && ev.clicks % 2 == 0;  // the 2nd, 4th... press of a run
      // A double-click's second press sets the request bit and is no push.
      if (ev.button == 1) PostInput(dbl ? KIV_INPUT_LDBLCLK : KIV_INPUT_LBUTTON, 0);
      // While touch input is enabled a right press is no push (from touch or
      // pen it is the touch's Escape).
      else if (ev.button == 3 && !KivTouchRightPress(ev.fromTouch))
        PostInput(dbl ? KIV_INPUT_RDBLCLK : KIV_INPUT_RBUTTON, 0);
      else if (ev.button == 2) PostInput(dbl ? KIV_INPUT_MDBLCLK : KIV_INPUT_MBUTTON, 0);
      break;
    }
    case T::MouseWheel:
      if (ev.y < 0) PostInput(KIV_INPUT_WHEEL, 1);
      else if (ev.y > 0) PostInput(KIV_INPUT_WHEEL, -1);
      break;
    case T::Key:
      if (ev.down && (ev.mod & plat::kHostModAlt)) {
        if (ev.key == plat::kHostKeyReturn) {
          if (!KivCoreModeChangeDisabledByProgram()) PostInput(KIV_INPUT_MODE_TOGGLE, 0);
        } else if (ev.key == plat::kHostKeyF4) {
          OnClose();
        }
      }
      break;
    default: break;
  }
}

void WindowWaitPump() { KivWindowPumpOnce(0); }

// A display change runs on the window thread with the device lock held
// exclusively, so no work job touches back-end objects meanwhile.
template <class F>
void DisplayChange(F f) {
  std::unique_lock<std::shared_mutex> lock(g_core->deviceLock);
  ++g_core->displayChanges;
  if (g_core->workGate.IsClosed()) ++g_core->displayChangesGated;
  f();
  KivBackEndRepaint();  // the picture's place may have changed with the frame unchanged
}

// ---- game thread ------------------------------------------------------------

// The frames the game loop has run (a dialog's own loop reads it for the scripted input).
std::atomic<uint32_t> g_frameNumber{0};

struct GameLoop {
  bool loop = true;
  bool holdFrames = false;  // the frame cap asked for the end: no more frames
  KivFramePacer pacer;
  uint32_t frames = 0;
};

// Forwards a request to the window thread while no task runs, no frame is
// drawn and no work job starts.
void Forward(uint32_t wndMsg, uintptr_t w, intptr_t l) {
  KivRenderTaskLockEnter();
  g_core->workReady.Wait(UINT32_MAX);
  g_core->workGate.Close();
  g_core->windowQueue.Send(wndMsg, w, l);
  g_core->workGate.Open();
  KivRenderTaskLockLeave();
}

void GameHandle(GameLoop& gl, const plat::Message& m) {
  switch (m.msg) {
    case KIV_GAME_LEAVE:
      KivRenderTaskLockEnter();  // held until the thread ends
      g_core->workGate.Close();
      gl.loop = false;
      break;
    case KIV_GAME_MODE_REQUEST:
      if (!KivCoreModeChangeEnabled()) break;
      KivSetChangeWindowModeTime();
      Forward(KIV_WND_MODE_CHANGE, m.wParam, 0);
      break;
    case KIV_GAME_DEVICE_LOST: Forward(KIV_WND_DEVICE_RESTORE, 0, 0); break;
    case KIV_GAME_SIZE_REQUEST: Forward(KIV_WND_CLIENT_SIZE, m.wParam, m.lParam); break;
    case KIV_GAME_ASPECT_REQUEST: Forward(KIV_WND_ASPECT, m.wParam, 0); break;
    case KIV_GAME_INPUT: KivInputEvent(static_cast<uint32_t>(m.wParam), m.lParam); break;
    case KIV_GAME_JOB:
      if (m.wParam) reinterpret_cast<void (*)(void*)>(m.wParam)(reinterpret_cast<void*>(m.lParam));
      break;
    default: break;
  }
}

void DrainGameQueue(GameLoop& gl) {
  plat::Message m;
  while (g_core->gameQueue.Take(m)) {
    GameHandle(gl, m);
    plat::MsgQueue::Complete(m, 0);
  }
}

// With KIV_WORK=barrier: every job posted so far has finished.
void WorkBarrier() {
  while (!g_systemEnd.load() && g_core->workQueue.IsOpen() && g_workPending.load() != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void FrameStep(GameLoop& gl) {
  KivSystemParameters& p = g_core->params;
  // 1. frame time stamp, 2. input
  KivTimeSetFrameStamp(plat::NowMs());
  KivInputUpdate();
  KivGestureDeliver();  // the gestures of the last frame, before any task runs
  // 3. debug keys: Ctrl+F11 the camera inspector, Shift+F11 the sprite inspector (held back
  // while a screen transition runs)
  if (p.debugMode && (KivInputGetKeyPush() & KIV_KEY_F11) && !KivEffectIs()) {
    const uint32_t held = KivInputGetKeyOn();
    if (held & KIV_KEY_CTRL) KivInspectorToggle(2);
    else if (held & KIV_KEY_SHIFT) KivInspectorToggle(1);
  }
  KivInspectorFrame();  // an inspector opens or closes between passes
  KivDebugViewFrame();
  // 4. movie
  if (g_core->movie.load()) KivHookVideoUpdate();
  // 5. task pass
  if (KivCoreRunsTasks()) KivTaskRunFrame();
  // 6. frame wait
  const uint32_t now = plat::NowMs();
  const uint32_t sleep = KivFrameWaitMs(&gl.pacer, now, __atomic_load_n(&p.frameRate, __ATOMIC_RELAXED), p.waitMode);
  // The period is slept to one deadline; the 1 ms yield is a plain sleep.
  if (sleep > 1) plat::PaceSleepUntilMs(now + sleep);
  else plat::PaceSleepMs(sleep);
  gl.pacer.lastWaitEnd = plat::NowMs();
  KivSoundFramePump();
  // 7. frame-rate count
  if (p.debugMode) {
    ++g_core->fpsFrames;
    uint32_t now = plat::NowMs();
    if (now - g_core->fpsLastTime >= 1000) {
      g_core->fps.store(static_cast<int>(g_core->fpsFrames - g_core->fpsLastFrames));
      g_core->fpsLastFrames = g_core->fpsFrames;
      g_core->fpsLastTime = now;
    }
  }
  // 8. draw, 9. clear the wheel and the request word, 10. messages
  KivRenderFrame();
  KivInputEndFrame();
  KivInputScriptFrame(gl.frames + 2);  // the scripted input of the next frame
  DrainGameQueue(gl);
  if (plat::Env().workBarrier) WorkBarrier();
  ++gl.frames;
  g_frameNumber.store(gl.frames);
  const uint32_t cap = plat::Env().maxFrames;
  if (cap && gl.frames >= cap && gl.loop) {
    gl.holdFrames = true;
    KivEnd();
  }
}

// An allocation failed up to the top of a thread's step: the game cannot go on, so it ends as a
// close would, with the error logged.
void OutOfMemory(const char* where) {
  plat::Log(plat::LogLevel::Error, "memory ran out (%s): the game ends", where);
  KivEnd();
}

void GameThreadProc() {
  g_gameThreadId.store(std::this_thread::get_id());
  g_gameEndAsked.store(false);
  g_core->gameQueue.Open(nullptr, nullptr);
  g_core->gameReady.Set();
  GameLoop gl;
  KivStartFunction start = g_core->params.startFunction;
  int started = 0;
  try {
    started = start ? start() : 1;
  } catch (const std::bad_alloc&) {
    OutOfMemory("start");
  }
  if (started == 0) {
    if (!g_systemEnd.load()) KivEnd();
  } else {
    g_core->fpsLastTime = plat::NowMs();
    KivInputScriptFrame(1);
    DrainGameQueue(gl);
    while (gl.loop) {
      if (gl.holdFrames || g_gameEndAsked.load()) {
        plat::Message m;
        if (g_core->gameQueue.Wait(m, 10)) {
          GameHandle(gl, m);
          plat::MsgQueue::Complete(m, 0);
        }
        continue;
      }
      try {
        FrameStep(gl);
      } catch (const std::bad_alloc&) {
        gl.holdFrames = true;
        OutOfMemory("frame");
      }
    }
    try {
      if (KivEndFunction end = g_core->params.endFunction) end(KivTaskFirstData());
    } catch (const std::bad_alloc&) {
      plat::Log(plat::LogLevel::Error, "memory ran out (end)");
    }
    KivRenderTaskLockLeave();
  }
  // The GL context was made on this thread and can only be freed here.
  KivBackEndGameThreadEnd();
  g_core->gameQueue.Close();
  g_core->gameEnded.Set();
}

// ---- work thread ------------------------------------------------------------

bool WorkStopRequested(void*) { return g_systemEnd.load() != 0; }

void WorkThreadProc() {
  g_core->workQueue.Open(nullptr, nullptr);
  g_workThreadId.store(std::this_thread::get_id());
  g_core->workReady.Set();
  plat::Message m;
  while (g_core->workQueue.Wait(m, UINT32_MAX)) {
    if (m.msg == KIV_WORK_LEAVE) break;
    if (m.msg == KIV_WORK_JOB) {
      // A closed gate (a display change) holds the next job back.
      if (m.wParam && g_core->workGate.PassOrStop(WorkStopRequested, nullptr)) {
        try {
          reinterpret_cast<KivProcessFunc>(m.wParam)(reinterpret_cast<void*>(m.lParam));
        } catch (const std::bad_alloc&) {
          OutOfMemory("job");
        }
      }
      --g_workPending;
    }
  }
  g_core->workQueue.Close();
  g_workPending.store(0);  // whatever was still queued has been dropped
  g_workThreadId.store(std::thread::id{});
  g_core->workEnded.Set();
}

// Waits for one thread to end: post the leave message, wait while pumping, log
// after a second, give up after the bound (the thread is left running and
// KivUninit skips what it could still use).
void StopOne(std::thread& th, plat::MsgQueue& q, plat::Event& ended, uint32_t leaveMsg, const char* what) {
  if (!th.joinable()) return;
  q.Post(leaveMsg, 0, 0);
  if (plat::WaitBounded(ended, what, g_stopWarnMs.load(), g_stopBoundMs.load())) {
    th.join();
  } else {
    g_core->abandoned.store(true);
    th.detach();
  }
}

}  // namespace

// ---- internal ---------------------------------------------------------------

void KivWindowHostEvent(void* ctx, const plat::HostEvent& ev) { OnHostEvent(ctx, ev); }

uint32_t KivFrameWaitMs(KivFramePacer* pacer, uint32_t now, int32_t frameRate, int32_t waitMode) {
  if (pacer->first) {
    pacer->first = false;
    pacer->lastWaitEnd = now;
  }
  if (frameRate == 0) {
    if (!pacer->zeroReported) {
      pacer->zeroReported = true;
      PLAT_ERROR("KivFrameSkip zero div");
    }
    frameRate = 60;
  }
  if (frameRate == -1 || waitMode != 2) return 1;
  // Other negative rates hold the frame as long as the unsigned division says.
  const uint32_t period = 1000u / static_cast<uint32_t>(frameRate);
  const uint32_t elapsed = now - pacer->lastWaitEnd;
  return elapsed <= period ? period - elapsed : 1;
}

uint32_t KivGameFrameNumber() { return g_frameNumber.load(); }

void KivThreadSetStopBound(uint32_t warnMs, uint32_t boundMs) {
  g_stopWarnMs.store(warnMs);
  g_stopBoundMs.store(boundMs);
}

void KivTaskRunFrame() {
  KivRenderTaskLockEnter();
  KivTaskRunList(KivTaskGetRoot());
  KivRenderTaskLockLeave();
}

void KivWindowPumpOnce(uint32_t waitMs) {
  if (!g_core) return;
  // One round serves the messages that wait when it starts, then the system's
  // events: the game thread hands over a frame each frame, and a round that
  // waited for the queue to run empty would leave the close button, the
  // pointer and a signal unanswered for as long as drawing outpaced presenting.
  g_core->windowQueue.DispatchAll();
  if (g_core->host) g_core->host->PumpEvents(waitMs, OnHostEvent, nullptr);
  if (g_core) KivInputWindowTick();
  if (g_core) g_core->windowQueue.DispatchAll();
  if (g_core) KivDebugViewTick();
}

intptr_t KivWindowDispatch(void*, const plat::Message& m) {
  switch (m.msg) {
    case KIV_WND_END_SEQUENCE: KivEndSequence(); return 0;
    case KIV_WND_PROCESS:
      if (m.wParam) reinterpret_cast<KivProcessFunc>(m.wParam)(reinterpret_cast<void*>(m.lParam));
      return 0;
    case KIV_WND_MODE_CHANGE:
      DisplayChange([&] { ChangeWindowMode(static_cast<int>(m.wParam)); });
      KivEffectSetDuration(1);  // a running transition ends at once
      return 0;
    case KIV_WND_CLIENT_SIZE:
      DisplayChange([&] { KivWindowClientSize(static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam)); });
      return 0;
    case KIV_WND_ASPECT: DisplayChange([&] { KivWindowAspect(static_cast<int32_t>(m.wParam)); }); return 0;
    case KIV_WND_SET_CURSOR: KivCursorApply(); return 0;
    case KIV_WND_SHOW_CURSOR: KivCursorShow(static_cast<int>(m.wParam)); return 0;
    case KIV_WND_DEVICE_RESTORE: DisplayChange([] { KivBackEndRestore(); }); return 0;
    case KIV_WND_INSPECTOR: KivHookInspectorToggle(static_cast<int>(m.wParam)); return 0;
    case KIV_WND_MOVIE_EVENT: KivHookMovieEvent(); return 0;
    default: return 0;
  }
}

bool KivThreadsStart() {
  plat::SetThreadWaitPump(WindowWaitPump);
  try {
    g_core->workThread = std::thread(WorkThreadProc);
  } catch (const std::system_error&) {
    KivMessageBox(UTF8("スレッドの作成に失敗しました。[0x0A]"), UTF8("実行エラー"), plat::BoxKind::Ok, plat::BoxIcon::Error,
                  plat::BoxAnswer::Ok);
    return false;
  }
  g_core->workReady.Wait(UINT32_MAX);
  try {
    g_core->gameThread = std::thread(GameThreadProc);
  } catch (const std::system_error&) {
    KivMessageBox(UTF8("スレッドの作成に失敗しました。[0x0B]"), UTF8("実行エラー"), plat::BoxKind::Ok, plat::BoxIcon::Error,
                  plat::BoxAnswer::Ok);
    return false;
  }
  g_core->gameReady.Wait(UINT32_MAX);
  return true;
}

int KivStopThreads() {
  {
    std::lock_guard<std::mutex> lock(g_workPostMutex);
    g_systemEnd.store(1);
  }
  if (!g_core) return 1;
  g_core->workGate.Open();
  StopOne(g_core->workThread, g_core->workQueue, g_core->workEnded, KIV_WORK_LEAVE, "the work thread");
  StopOne(g_core->gameThread, g_core->gameQueue, g_core->gameEnded, KIV_GAME_LEAVE, "the game thread");
  return 1;
}

void KivEndSequence() {
  if (!g_core || g_core->endSequenceRan) return;
  g_core->endSequenceRan = true;
  KivDebugSystemEnd();
  KivReleaseCursor();
  if (g_core->params.debugMode) {
    std::string ini = KivBaseFolderJoin("setting.ini");
    if (!ini.empty()) {
      plat::ini::WriteString(ini, "MainWindow", "x", std::to_string(g_core->params.windowX).c_str());
      plat::ini::WriteString(ini, "MainWindow", "y", std::to_string(g_core->params.windowY).c_str());
    }
  }
  // Leave full screen before the window goes (the program saves the windowed placement). The
  // mode flag keeps the player's full screen, which the program's end procedure stores.
  if (KivCheckWindowMode() && !(g_core->params.systemFlags & KIV_SYSFLAG_3D)) {
    KivWindowLeaveFullScreen();
    KivCoreSetFullScreen(true);
  }
  KivStopThreads();
  g_core->host->DestroyWindow();
  g_core->quit.store(true);
}

// ---- exports ----------------------------------------------------------------

int KivRun(void) {
  if (!g_core || !KivIsWindowThread()) return -1;
  KivSignalsInstall();
  // Running before the threads start: the game thread's first frames (which a manual clock runs
  // at once) may already ask for window changes, which a library that is not running refuses.
  g_core->running.store(1);
  if (!g_core->workThread.joinable() && !g_core->gameThread.joinable() && !g_systemEnd.load()) {
    if (!KivThreadsStart()) {
      g_core->running.store(0);
      KivStopThreads();
      plat::SetThreadWaitPump(nullptr);
      return -1;
    }
  }
  if (KivCheckWindowMode()) {
    KivCoreSetFullScreen(false);
    KivPostGameMessage(KIV_GAME_MODE_REQUEST, 1, 0);
  }
  while (!g_core->quit.load() && g_core->running.load()) {
    try {
      // A message for the window thread and the system's events wake the wait at once; its
      // bound only paces the pad, the cursor's timer and the signal check (well inside a frame).
      KivWindowPumpOnce(kWindowWaitMs);
    } catch (const std::bad_alloc&) {
      OutOfMemory("window");
    }
    if (const int sig = KivSignalTaken()) {
      plat::Log(plat::LogLevel::Info, "signal %d: the game ends", sig);
      KivEnd();
    }
  }
  // Whatever still waits on the window thread is answered now.
  g_core->windowQueue.DispatchAll();
  plat::SetThreadWaitPump(nullptr);
  return 0;
}

// Off the window thread these touch only the process-lifetime queues, so
// they are safe even while the library shuts down (a closed queue drops).
void KivEnd(void) {
  if (g_systemEnd.load()) return;
  if (KivIsWindowThread()) {
    KivEndSequence();
    return;
  }
  if (g_gameThreadId.load() == std::this_thread::get_id()) g_gameEndAsked.store(true);
  KivWindowQueue().Post(KIV_WND_END_SEQUENCE, 0, 0);
}

// Once the threads are being stopped a job would never run: it is refused (0),
// so the caller does not wait for it.
int KivAttachWorkProcess(KivProcessFunc job, void* arg) {
  if (!job) return 0;
  std::lock_guard<std::mutex> lock(g_workPostMutex);
  if (g_systemEnd.load()) return 0;
  ++g_workPending;
  if (!KivWorkQueue().Post(KIV_WORK_JOB, reinterpret_cast<uintptr_t>(job), reinterpret_cast<intptr_t>(arg))) {
    --g_workPending;
    return 0;
  }
  return 1;
}

int KivAttachProcess(KivProcessFunc job, void* arg) {
  if (!job) return 0;
  KivWindowQueue().Send(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(job), reinterpret_cast<intptr_t>(arg));
  return 0;
}

int KivIsWorkThreadId(void) {
  std::thread::id id = g_workThreadId.load();
  return id != std::thread::id{} && id == std::this_thread::get_id() ? 1 : 0;
}

int KivFrameRateSet(int fps) {
  if (g_core) __atomic_store_n(&g_core->params.frameRate, fps, __ATOMIC_RELAXED);
  return fps;
}
