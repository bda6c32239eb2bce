// The active back end's creation and release.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics_internal.h"
#include "kiv/runtime/core_internal.h"
#include "platform/log.h"
#include "gpu_backend.h"
#include "gpu_frame.h"
#include "soft_internal.h"

// Creates, releases and queries the drawing devices. A software device is made first and
// registered with the core; a hardware one is only prepared beside it when wanted, so creation
// fails only if the software device does. Camera changes go to both, so either can draw the same
// view. Texture memory is read from the hardware device on the game thread alone and shared with
// other threads through an atomic field.
int KivBackEndCreate(bool hardware) {
  const KivSystemParameters* p = KivCoreParams();
  int32_t w = p ? p->virtualWidth : 0, h = p ? p->virtualHeight : 0;
  // One bad dimension replaces both: 800 x 0 becomes 1280 x 720.
  if (w <= 0 || h <= 0) {
    w = 1280;
    h = 720;
  }
  KivSoftDevice* dev = KivSoftDeviceCreate(w, h);
  if (!dev) return 0;
  if (p) dev->presentFlags = (p->systemFlags & KIV_SYSFLAG_RENDER_MODE0) ? 1u : 0u;
  KivCoreSetBackEnd(dev);
  // The hardware back end starts on the game thread's first frame; the
  // software one above draws whenever it cannot.
  void* window = KivGetWindowHandle();
  if (p && KivGpuWanted(hardware, window)) KivGpuPrepare(KivGpuParamsFrom(*p), window);
  return 1;
}

void KivBackEndRelease() {
  // The core's pointer is cleared before the software device is freed, so the core never holds a
  // released device.
  KivGpuRelease();
  KivCoreSetBackEnd(nullptr);
  KivSoftDeviceRelease(KivSoftDeviceGet());
}

void KivBackEndGameThreadEnd() { KivGpuRelease(); }

void KivBackEndSetPow(bool on) { KivGpuSetPow(on); }

int KivBackEndMaxTextureSize() {
  const KivD3DDevice* d = KivGpuRunning();
  return d ? d->maxTexture : 0;
}

int64_t KivBackEndTextureMemory() {
  KivD3DDevice* d = KivGpuRunning();
  if (!d) return -1;
  // The device belongs to the game thread.
  if (KivIsGameThread() && d->dev) __atomic_store_n(&d->textureMemory, d->dev->AvailableTextureMemory(), __ATOMIC_RELAXED);
  // Other threads get the value last stored by the game thread, which may be old. Relaxed order is
  // enough because no other data depends on it.
  return __atomic_load_n(&d->textureMemory, __ATOMIC_RELAXED);
}

int32_t KivBackEndVramMB() {
  // Checked first so that callers can tell "still starting" (-2) from "no hardware device" (-1).
  // Otherwise bytes become whole megabytes: 3,221,225,472 >> 20 is 3072.
  if (KivGpuStarting()) return -2;
  const int64_t bytes = KivBackEndTextureMemory();
  return bytes < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(bytes >> 20, INT32_MAX));
}

void KivCameraLookAt(const float eye[3], const float at[3], const float up[3]) {
  KivCamera c;
  std::memcpy(c.eye, eye, sizeof c.eye);
  std::memcpy(c.at, at, sizeof c.at);
  std::memcpy(c.up, up, sizeof c.up);
  if (KivSoftDevice* s = KivSoftDeviceGet()) s->camera = c;
  if (KivD3DDevice* d = KivGpuActive()) {
    d->camera = c;
    d->view = KivCameraView(c);
  }
}

void KivCameraGet(float eye[3], float at[3], float up[3]) {
  KivCamera c;
  // The hardware device's copy wins when it is active; with neither device the caller gets a
  // default KivCamera.
  if (const KivD3DDevice* d = KivGpuActive()) c = d->camera;
  else if (const KivSoftDevice* s = KivSoftDeviceGet()) c = s->camera;
  std::memcpy(eye, c.eye, sizeof c.eye);
  std::memcpy(at, c.at, sizeof c.at);
  std::memcpy(up, c.up, sizeof c.up);
}

bool KivBackEndMayUseGpu(bool hardware) { return KivGpuSoftReason(hardware, true) == nullptr; }

void KivBackEndRestore() { KivSoftRestore(KivSoftDeviceGet()); }

void KivBackEndRepaint() {
  // The hardware back end shows every frame it draws; the software one skips a repeated frame.
  if (KivSoftDevice* dev = KivSoftDeviceGet()) dev->repaint.store(1);
}
