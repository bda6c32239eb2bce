// The core record's accessors, KivDefaultCreate and the library globals.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core_record.h"
#include "window_internal.h"
#include "kiv/runtime/box.h"
#include "kiv/graphics/graphics_internal.h"
#include "platform/clock.h"
#include "platform/env.h"

// Holds the process-wide state of the library (the core record's pointer, the end flag, the two
// thread ids and the message queues) and the small functions through which other modules read or
// change it. Accessors that need the record test g_core first and fall back to null, zero, false
// or an empty string, so they can be called with no record. A host started early, to learn the
// desktop size, waits in g_pendingHost until KivHostTake hands it over. Message boxes go first to
// the game's own frames, then to the host, and last to stderr.
KivCore* g_core = nullptr;
std::atomic<int> g_systemEnd{0};
std::atomic<std::thread::id> g_windowThreadId{}, g_gameThreadId{};

// Like the other two queues, made on first use and never deleted, so a thread still posting while
// the process exits finds a live queue.
plat::MsgQueue& KivWindowQueue() {
  static plat::MsgQueue* q = new plat::MsgQueue();
  return *q;
}
plat::MsgQueue& KivGameQueue() {
  static plat::MsgQueue* q = new plat::MsgQueue();
  return *q;
}
plat::MsgQueue& KivWorkQueue() {
  static plat::MsgQueue* q = new plat::MsgQueue();
  return *q;
}

namespace {
std::atomic<int> g_disableChangeWindowMode{0};
plat::Host* g_pendingHost = nullptr;  // started before KivInit (desktop query)
std::atomic<uint32_t> g_changeWindowModeTime{0};
}  // namespace

// ---- internal ---------------------------------------------------------------

plat::Host* KivHostAcquire() {
  // Repeated calls share one host until it is taken; the environment is read again only when a new
  // host has to be made.
  if (g_pendingHost) return g_pendingHost;
  plat::EnvReload();
  plat::Host* h = plat::HostCreateFromEnv();
  if (!h->Init()) {
    // An explicitly chosen SDL host that fails gives null, which callers must handle; any other
    // choice falls back to headless.
    const bool chosen = plat::Env().host == plat::HostChoice::Sdl;
    delete h;
    if (chosen) return nullptr;
    std::fprintf(stderr, "kiv: the display could not be opened; running headless\n");
    h = plat::HostCreate(plat::HostKind::Headless);
    h->Init();
  }
  g_pendingHost = h;
  return h;
}

// Ownership passes to the caller. Once the pointer is cleared, a later KivHostAcquire starts a
// fresh host.
plat::Host* KivHostTake() {
  plat::Host* h = KivHostAcquire();
  g_pendingHost = nullptr;
  return h;
}

bool KivCoreExists() { return g_core != nullptr; }
KivSystemParameters* KivCoreParams() { return g_core ? &g_core->params : nullptr; }
bool KivCoreIsActive() { return g_core && g_core->active.load() != 0; }
bool KivCoreIsMinimised() { return g_core && g_core->minimised.load() != 0; }
// A focused but minimised window gives false unless the run-inactive flag is set, which gives true
// in every window state.
bool KivCoreRunsTasks() {
  if (!g_core) return false;
  return (g_core->active.load() && !g_core->minimised.load()) ||
         (g_core->params.systemFlags & KIV_SYSFLAG_RUN_INACTIVE);
}
bool KivCoreModeChangeEnabled() { return g_core && g_core->modeChangeEnabled.load() != 0; }
void KivCoreSetModeChangeEnabled(bool enabled) {
  if (g_core) g_core->modeChangeEnabled.store(enabled ? 1 : 0);
}
bool KivCoreModeChangeDisabledByProgram() { return g_disableChangeWindowMode.load() != 0; }
void KivCoreSetFullScreen(bool on) {
  // The field is a plain member of the parameter structure, so the atomic builtin is used here and
  // in KivCheckWindowMode, which reads it.
  if (g_core) __atomic_store_n(&g_core->params.startFullScreen, on ? 1 : 0, __ATOMIC_RELAXED);
}
void KivCoreSetMoviePlaying(bool on) {
  if (g_core) g_core->movie.store(on ? 1 : 0);
}
void KivCoreSetRender(void* r) {
  if (g_core) g_core->render.store(r);
}
void KivCoreSetBackEnd(void* b) {
  if (g_core) g_core->backEnd.store(b);
}
const char* KivCoreExeFolder() { return g_core ? g_core->exeFolder.c_str() : ""; }
int KivCoreFps() { return g_core ? g_core->fps.load() : 0; }

// A default thread id equals no running thread, so this is false for everyone until the id is
// stored.
bool KivIsWindowThread() { return g_windowThreadId.load() == std::this_thread::get_id(); }
bool KivIsGameThread() { return g_gameThreadId.load() == std::this_thread::get_id(); }

void KivPostGameMessage(uint32_t msg, uintptr_t w, intptr_t l) { KivGameQueue().Post(msg, w, l); }
// The function and its argument travel as the message's two words. Only the pointer is queued, so
// what arg points to must live until the job has run. A null job is refused.
bool KivPostGameJob(void (*job)(void*), void* arg) {
  return job && KivGameQueue().Post(KIV_GAME_JOB, reinterpret_cast<uintptr_t>(job), reinterpret_cast<intptr_t>(arg));
}
bool KivGameThreadServes() { return KivGameQueue().IsOpen(); }
void KivPostWindowMessage(uint32_t msg, uintptr_t w, intptr_t l) { KivWindowQueue().Post(msg, w, l); }
intptr_t KivSendWindowMessage(uint32_t msg, uintptr_t w, intptr_t l) { return KivWindowQueue().Send(msg, w, l); }

// The record must stay the same from this call to the matching unlock, since each looks g_core up
// for itself.
void KivDeviceLockShared() {
  if (g_core) g_core->deviceLock.lock_shared();
}
void KivDeviceUnlockShared() {
  if (g_core) g_core->deviceLock.unlock_shared();
}

plat::BoxAnswer KivMessageBox(const char* text, const char* caption, plat::BoxKind kind, plat::BoxIcon icon,
                              plat::BoxAnswer def) {
  // While the game draws its frames the box is drawn in them; scripted answers keep their list.
  plat::BoxAnswer drawn = def;
  if (!plat::Env().answersSet && KivBoxAsk(text, caption, kind, def, &drawn)) return drawn;
  // Another thread can't use the host's box while the game runs: the text goes to stderr and def
  // is returned at once, without waiting.
  if (g_core && g_core->host && (KivIsWindowThread() || !g_core->running.load()))
    return g_core->host->MessageBox(text, caption, kind, icon, def);
  std::fprintf(stderr, "[message box] %s: %s\n", caption ? caption : "", text ? text : "");
  return def;
}

// ---- exports ----------------------------------------------------------------

int KivDllMain(void*, uint32_t, void*) { return 1; }

int KivDefaultCreate(KivSystemParameters* p) {
  if (!p) return 0;
  std::memset(p, 0, sizeof *p);
  // Kept when no host can be had, so the centring below still has a size to work with.
  plat::HostRect desk{0, 0, 1920, 1080};
  if (KivIsDesktopRectFix()) {
    KivWindowDesktop(&desk.x, &desk.y, &desk.w, &desk.h);
  } else if (g_core && g_core->host) {
    // The running host is asked first; starting another is only for calls made before there is
    // one, and that one stays pending for KivHostTake.
    g_core->host->Desktop(&desk, nullptr);
  } else if (plat::Host* h = KivHostAcquire()) {
    h->Desktop(&desk, nullptr);
  }
  p->windowTitle = "WindowTitle";
  p->windowClassName = "CLASS";
  p->windowStyle = 0x02CF0000u;
  p->frameRate = 60;
  // Centres the window: a 1920 by 1080 desktop gives 320 and 180. A desktop narrower than 1280
  // gives a negative position.
  p->windowX = (desk.w - 1280) >> 1;
  p->windowY = (desk.h - 720) >> 1;
  p->windowWidth = 1280;
  p->windowHeight = 720;
  p->virtualWidth = 1280;
  p->virtualHeight = 720;
  p->textureSlotCount = 256;
  p->reservedCount = 512;
  p->randomTableSize = 2048;
  // Bit 0 is set, so by default tasks go on running while the window is inactive or minimised.
  p->systemFlags = 0x441Bu;
  p->waitMode = 2;
  p->aspectMode = 1;
  p->wmvEnabled = 1;
  return 1;
}

void KivGetSystemParameters(KivSystemParameters* out) {
  // Without a core record *out is left untouched, so callers can't rely on it being filled.
  if (out && g_core) *out = g_core->params;
}

void* KivGetCore(void) { return g_core ? g_core->backEnd.load() : nullptr; }
void* KivGetRender(void) { return g_core ? g_core->render.load() : nullptr; }
void* KivGetWindowHandle(void) { return g_core && g_core->host ? g_core->host->WindowHandle() : nullptr; }
void* KivGetInstanceHandle(void) { return g_core ? g_core->params.instanceHandle : nullptr; }
const char* KivGetCmdLine(void) { return g_core ? g_core->params.commandLine : nullptr; }
int KivDebugIs(void) { return g_core ? g_core->params.debugMode : 0; }
// Returns the masked bit itself, not 1; test it against zero.
int Kiv3DIs(void) { return g_core ? static_cast<int>(g_core->params.systemFlags & KIV_SYSFLAG_3D) : 0; }
int KivCheckWindowMode(void) {
  return g_core ? __atomic_load_n(&g_core->params.startFullScreen, __ATOMIC_RELAXED) : 0;
}
int KivCheckAspectMode(void) { return g_core ? g_core->params.aspectMode : 0; }
int IsActive(void) {
  if (!g_core || g_core->minimised.load()) return 0;
  return g_core->active.load();
}
int IsMovie(void) { return g_core ? g_core->movie.load() : 0; }
int IsSystemEnd(void) { return g_systemEnd.load(); }
// Returns the value just stored, not the previous one.
int KivDisableChangeWindowMode(int value) {
  g_disableChangeWindowMode.store(value);
  return value;
}
uint32_t KivGetChangeWindowModeTime(void) { return g_changeWindowModeTime.load(); }
uint32_t KivSetChangeWindowModeTime(void) {
  uint32_t now = plat::NowMs();
  g_changeWindowModeTime.store(now);
  return now;
}
void KivDebugDump(void) {}
int KivGetMaxTextureSize(void) { return KivBackEndMaxTextureSize(); }
int KivGetAvailableTextureMem(void) {
  const int64_t bytes = KivBackEndTextureMemory();
  // Whole mebibytes, rounded down: 536870912 bytes give 512. Zero or negative byte counts give 0,
  // and the cap keeps the result within an int.
  return bytes > 0 ? static_cast<int>(std::min<int64_t>(bytes >> 20, INT32_MAX)) : 0;
}
void KivSetPow(int flag) {
  if (!g_core || !(g_core->params.systemFlags & KIV_SYSFLAG_3D)) return;
  // The record keeps the caller's raw value, while the back end gets only on or off.
  g_core->pow2 = flag;
  KivBackEndSetPow(flag != 0);
}
