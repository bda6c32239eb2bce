// The core record: the library's one global state (private to the core files).
#pragma once

#include <atomic>
#include <shared_mutex>
#include <string>
#include <thread>

#include "core_internal.h"
#include "platform/host.h"
#include "platform/thread.h"

// The three message queues; process-lifetime objects (never destroyed).
plat::MsgQueue& KivWindowQueue();
plat::MsgQueue& KivGameQueue();
plat::MsgQueue& KivWorkQueue();
// The window thread (set by KivInit) and the game thread (set when it starts).
extern std::atomic<std::thread::id> g_windowThreadId, g_gameThreadId;
// Work jobs posted and not yet finished (the KIV_WORK=barrier wait).
extern std::atomic<int> g_workPending;

struct KivCore {
  KivCore() : windowQueue(KivWindowQueue()), gameQueue(KivGameQueue()), workQueue(KivWorkQueue()) {}

  KivSystemParameters params{};
  plat::Host* host = nullptr;
  std::string titleUtf8;
  std::string exeFolder;

  // window
  std::atomic<int> running{0};
  std::atomic<int> active{1};
  std::atomic<int> minimised{0};
  std::atomic<int> modeChangeEnabled{0};
  std::atomic<int> quitQuestion{0};
  std::atomic<int> movie{0};
  plat::HostRect desktop, virtualDesktop;
  plat::HostRect restore;
  std::atomic<bool> quit{false};  // the window is gone: KivRun returns

  // drawing and fonts (kept for the graphics modules)
  uint32_t clearColour = 0xFF000000u;
  uint32_t textColour = 0x00FFFFFFu;
  uint32_t edgeColour = 0;
  uint16_t fontEffect = 0, fontSize = 24, fontType = 0;
  std::atomic<void*> render{nullptr};
  std::atomic<void*> backEnd{nullptr};
  int pow2 = 0;

  // threads. The queues live for the whole process (see KivWindowQueue), so
  // a thread that posts while the library shuts down finds a closed queue,
  // never freed memory.
  plat::MsgQueue& windowQueue;
  plat::MsgQueue& gameQueue;
  plat::MsgQueue& workQueue;
  plat::Event gameReady, workReady, gameEnded, workEnded;
  std::thread gameThread, workThread;

  plat::WorkGate workGate;
  std::shared_mutex deviceLock;
  // Display changes carried out, and how many of them found the work gate
  // closed (every forwarded one must).
  std::atomic<int> displayChanges{0}, displayChangesGated{0};
  std::atomic<bool> abandoned{false};  // a thread did not end within the bound
  bool endSequenceRan = false;

  // frame loop (game thread)
  std::atomic<int> fps{0};
  uint32_t fpsFrames = 0, fpsLastFrames = 0, fpsLastTime = 0;

  // start-up steps that succeeded (for the unwinding)
  int stepsDone = 0;
};

extern KivCore* g_core;
extern std::atomic<int> g_systemEnd;

// Sleep-to-frame-time arithmetic of the frame wait (pure).
struct KivFramePacer {
  uint32_t lastWaitEnd = 0;
  bool first = true;
  bool zeroReported = false;
};
// Returns how long the frame wait sleeps at `now` (updating the pacer's
// first-frame state). frameRate 0 is reported once and runs as 60.
uint32_t KivFrameWaitMs(KivFramePacer* pacer, uint32_t now, int32_t frameRate, int32_t waitMode);

// The started host: the one KivDefaultCreate already started, else a new one
// (KIV_HOST, display, fallback to headless). Acquire keeps it for the next
// call; Take hands it over to the caller. Null when KIV_HOST=sdl cannot start.
plat::Host* KivHostAcquire();
plat::Host* KivHostTake();

// Threads (thread.cpp).
bool KivThreadsStart();                 // work thread then game thread; false on failure
int KivStopThreads();                   // window thread
void KivWindowPumpOnce(uint32_t waitMs);  // window thread: host events + window messages
intptr_t KivWindowDispatch(void*, const plat::Message& m);
void KivEndSequence();                  // window thread
// A message box through the host (window thread), or stderr without one.
plat::BoxAnswer KivMessageBox(const char* textUtf8, const char* captionUtf8, plat::BoxKind kind,
                              plat::BoxIcon icon, plat::BoxAnswer def);
// Bound on waiting for a thread at the end (ms); tests shorten it.
void KivThreadSetStopBound(uint32_t warnMs, uint32_t boundMs);

// Termination signals (signals.cpp). While the game runs, SIGTERM, SIGINT and
// SIGHUP only note the request; the window thread turns it into the end, as a
// close without the question. A second signal ends the process at once.
void KivSignalsInstall();               // KivRun
void KivSignalsRestore();               // KivUninit: the handlers found before
int KivSignalTaken();                   // the noted signal (once), or 0
