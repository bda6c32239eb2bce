// The hardware back end as the frame loop sees it: creation parameters taken
// at start-up (main thread), the device made on the game thread at its first
// frame (the GL context lives there), and the sprite record's draw.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "gpu_frame.h"
#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/window_internal.h"
#include "platform/log.h"
#include "platform/picture.h"
#include "platform/sysinfo.h"
#include "soft_internal.h"

namespace {

std::mutex g_mutex;
KivD3DCreateParams g_params;
void* g_window = nullptr;
std::atomic<int> g_state{0};  // 0 off, 1 prepared, 2 running, 3 failed, 4 declined
bool g_forced = false;         // KIV_RENDERER=gl: OpenGL whatever its renderer
std::atomic<KivD3DDevice*> g_device{nullptr};
// Frame dumps (KIV_DUMP, KIV_DUMP_FRAMES), as the software back end writes them.
std::string g_dumpDir;
std::vector<std::pair<uint32_t, uint32_t>> g_dumpRanges;
uint32_t g_presented = 0;
std::vector<uint32_t> g_dumpFrame;
plat::GfxDevice* (*g_factory)(void* window, bool vsync) = nullptr;

plat::GfxDevice* DefaultFactory(void* window, bool vsync) {
  if (window) return plat::GfxCreateSdlGl(window, vsync);
  return plat::GfxCreateHeadlessGl();
}

int32_t FirstFilter(uint32_t f) {
  if (f & KIV_SYSFLAG_FILTER1_3) return 3;
  if (f & KIV_SYSFLAG_FILTER1_2) return 2;
  if (f & KIV_SYSFLAG_FILTER1_1) return 1;
  return (f & KIV_SYSFLAG_RENDER_MODE0) ? 2 : 0;
}

int32_t SecondFilter(uint32_t f) {
  if (f & KIV_SYSFLAG_FILTER2_2) return 2;
  if (f & KIV_SYSFLAG_FILTER2_1) return 1;
  return (f & KIV_SYSFLAG_RENDER_MODE0) ? 2 : 0;
}

}  // namespace

KivD3DCreateParams KivGpuParamsFrom(const KivSystemParameters& p) {
  KivD3DCreateParams c;
  c.windowW = p.windowWidth;
  c.windowH = p.windowHeight;
  c.screenW = p.virtualWidth > 0 ? p.virtualWidth : 1280;
  c.screenH = p.virtualHeight > 0 ? p.virtualHeight : 720;
  c.presentFlags = ((p.systemFlags & KIV_SYSFLAG_RENDER_MODE0) ? 1u : 0u) | (p.waitMode == 1 ? 2u : 0u) |
                   ((p.systemFlags & KIV_SYSFLAG_FX) ? 4u : 0u);
  c.adapter = p.adapterIndex;
  c.aspectMode = p.aspectMode;
  c.presentFilter = FirstFilter(p.systemFlags);
  c.spriteFilter = SecondFilter(p.systemFlags);
  return c;
}

const char* KivGpuSoftReason(bool hardware, bool window) {
  const char* r = std::getenv("KIV_RENDERER");
  if (r && std::strcmp(r, "soft") == 0) return "KIV_RENDERER=soft";
  if (r && std::strcmp(r, "gl") == 0) return nullptr;
  // Frame dumps are the software back end's exact reference frames, and a run
  // without a window has nothing to show the hardware's frames on.
  const char* dump = std::getenv("KIV_DUMP");
  if (!hardware) return "the program asks for it";
  if (!window) return "no window";
  if (dump && *dump) return "frames are dumped (KIV_DUMP)";
  // Without a graphics device OpenGL would draw on the processor (slower than this library's own
  // software back end, and its driver alone holds tens of megabytes and a thread per core).
  if (!plat::sysinfo::GraphicsDevicePresent()) return "no graphics device; KIV_RENDERER=gl uses OpenGL anyway";
  return nullptr;
}

bool KivGpuWanted(bool hardware, void* window) {
  const char* why = KivGpuSoftReason(hardware, window != nullptr);
  if (why) plat::Log(plat::LogLevel::Info, "graphics: software back end (%s)", why);
  return why == nullptr;
}

void KivGpuPrepare(const KivD3DCreateParams& p, void* window) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_params = p;
  g_window = window;
  g_presented = 0;
  const char* r = std::getenv("KIV_RENDERER");
  g_forced = r && std::strcmp(r, "gl") == 0;
  KivFrameDumpSettings(&g_dumpDir, &g_dumpRanges);
  if (!g_factory) g_factory = DefaultFactory;
  g_state.store(1);
}

void KivGpuSetFactoryForTests(plat::GfxDevice* (*factory)(void* window, bool vsync)) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_factory = factory ? factory : DefaultFactory;
}

KivD3DDevice* KivGpuActive() {
  const int state = g_state.load();
  if (state == 2) return g_device.load();
  if (state != 1) return nullptr;
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_state.load() != 1) return g_device.load();
  plat::GfxDevice* dev = g_factory(g_window, (g_params.presentFlags & 2u) != 0);
  // Mesa's processor rasterisers draw this library's frames two to three
  // times slower than its own software back end: that one draws instead.
  if (dev && !g_forced && plat::GfxIsSoftwareRenderer(dev->Renderer())) {
    plat::Log(plat::LogLevel::Info,
              "graphics: software back end (OpenGL draws on the processor here: %s; KIV_RENDERER=gl keeps it)",
              dev->Renderer());
    delete dev;
    g_state.store(4);
    return nullptr;
  }
  KivD3DDevice* d = dev ? KivD3DDeviceCreateOn(g_params, dev) : nullptr;
  if (!d) {
    plat::Log(plat::LogLevel::Warning, "graphics: OpenGL did not start; the software back end draws instead");
    g_state.store(3);
    return nullptr;
  }
  plat::Log(plat::LogLevel::Info, "graphics: hardware back end on %s (%s)", dev->Name(), dev->Renderer());
  g_device.store(d);
  g_state.store(2);
  return d;
}

void KivGpuSetPow(bool on) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_params.pow2 = on;
  if (KivD3DDevice* d = g_device.load()) __atomic_store_n(&d->pow2, on, __ATOMIC_RELAXED);
}

bool KivGpuFailedForTests() { return g_state.load() == 3; }

void KivGpuSyncDisplay(KivD3DDevice* d) {
  const KivSystemParameters* p = KivCoreParams();
  if (!d || !p) return;
  // What the window thread changes: mode, client size, aspect mode and the
  // picture's place. Only when one of them moved is the monitor asked for.
  static thread_local KivRect lastPlace{-1, -1, -1, -1};
  const bool windowed = KivCheckWindowMode() == 0;
  const int32_t ww = __atomic_load_n(&p->windowWidth, __ATOMIC_RELAXED);
  const int32_t wh = __atomic_load_n(&p->windowHeight, __ATOMIC_RELAXED);
  const int32_t aspect = __atomic_load_n(&p->aspectMode, __ATOMIC_RELAXED);
  const KivRect place = KivWindowAspectRect();
  const bool placeMoved = place.left != lastPlace.left || place.top != lastPlace.top ||
                          place.right != lastPlace.right || place.bottom != lastPlace.bottom;
  lastPlace = place;
  if (windowed == d->windowed && ww == d->windowW && wh == d->windowH && aspect == d->aspectMode && !placeMoved)
    return;
  KivRect mon = d->monitorRect;
  if (!windowed) KivGetMonitorRect(p->windowX + p->virtualWidth / 2, p->windowY + p->virtualHeight / 2, &mon);
  const bool monMoved = mon.left != d->monitorRect.left || mon.top != d->monitorRect.top ||
                        mon.right != d->monitorRect.right || mon.bottom != d->monitorRect.bottom;
  if (windowed != d->windowed || ww != d->windowW || wh != d->windowH || aspect != d->aspectMode ||
      (!windowed && monMoved))
    KivD3DRequestReset(d, ww, wh, windowed, aspect, mon);
}

int KivGpuFrameBegin(KivD3DDevice* d) {
  KivGpuSyncDisplay(d);
  return KivD3DFrameBegin(d);
}

int KivGpuFrameEnd(KivD3DDevice* d) {
  if (!d) return 0;
  const uint32_t index = g_presented++;
  bool listed = g_dumpRanges.empty();
  for (const auto& r : g_dumpRanges) listed = listed || (index >= r.first && index <= r.second);
  if (!g_dumpDir.empty() && listed) {
    g_dumpFrame.resize(static_cast<size_t>(d->screenW) * d->screenH);
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06u.png", index);
    const std::string path = g_dumpDir + name;
    if (!GetBackBuffer(d, g_dumpFrame.data(), d->screenW, d->screenH) ||
        !plat::PngWriteFile(path.c_str(), g_dumpFrame.data(), d->screenW, d->screenH))
      plat::Log(plat::LogLevel::Error, "frame dump: cannot write %s", path.c_str());
  }
  return KivD3DFrameEnd(d);
}

bool KivGpuStarting() { return g_state.load() == 1; }

KivD3DDevice* KivGpuRunning() { return g_state.load() == 2 ? g_device.load() : nullptr; }

void KivGpuRelease() {
  std::lock_guard<std::mutex> g(g_mutex);
  KivD3DRelease(g_device.exchange(nullptr));
  g_state.store(0);
}

void KivGpuSpriteParams(const KivSprite* s, int32_t fxId, const float* work, KivSpriteDrawParams* p) {
  *p = KivSpriteDrawParams{};
  p->x = s->posX + static_cast<float>(s->offsetX);
  p->y = s->posY + static_cast<float>(s->offsetY);
  p->z = s->posZ;
  p->rotX = s->rotX;
  p->rotY = s->rotY;
  p->rotZ = s->rotZ;
  p->scaleX = s->scaleX;
  p->scaleY = s->scaleY;
  p->src = s->rect;
  p->colour = s->colour;
  p->blend = s->blend;
  p->centreX = s->centreX;
  p->centreY = s->centreY;
  p->fxKind = fxId;
  p->fxParams = (work && fxId != 0) ? work : nullptr;
  p->addressMode = s->addressMode;
  p->shearX = s->shearX;
  p->shearY = s->shearY;
  p->perspective = s->perspective;
  p->rotResolution = s->rotResolution;
}

int KivGpuSpriteDraw(KivD3DDevice* d, KivSprite* s, int32_t fxId, const float* work) {
  if (!d || !s || !s->texture) return 0;
  KivSpriteDrawParams p;
  KivGpuSpriteParams(s, fxId, work, &p);
  return KivD3DSpriteDraw(d, s->texture, &p);
}
