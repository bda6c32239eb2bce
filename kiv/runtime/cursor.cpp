// The mouse cursor: the loaded image (a system cursor or a cursor file), the
// visibility counter driven to fixed values, and the auto-hide timer. The
// image and the visibility are applied on the window thread; requests from
// other threads go there as window messages.
#include <atomic>
#include <mutex>
#include <vector>

#include "core_record.h"
#include "file_internal.h"
#include "input_internal.h"
#include "kiv_cursor.h"
#include "memory_internal.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

// Pixel data starts at this offset. Of the bytes before it, the decoder reads only the two 16-bit
// sizes at offsets 12 and 14.
constexpr size_t kHeaderSize = 18;

// The loaded cursor (any thread, under g_mu).
std::mutex g_mu;
// While this is false g_pixels is empty and g_systemId chooses the cursor; the sizes and hot spot
// below may then be left over from an earlier image.
bool g_loaded = false;      // a file cursor is loaded
int g_systemId = KIV_CURSOR_ARROW;
std::vector<uint32_t> g_pixels;
int32_t g_w = 0, g_h = 0, g_hotX = 0, g_hotY = 0;

// Window thread (read from any thread).
std::atomic<int> g_showCount{0};  // the visibility counter (visible when >= 0)
// The visibility last applied, so that ApplyVisibility calls the host only on a change.
bool g_hostShown = true;
std::atomic<uint32_t> g_autoHideMs{0};
std::atomic<bool> g_autoHideArmed{false};
std::atomic<uint32_t> g_autoHideStart{0};

void ApplyVisibility() {
  const bool shown = g_showCount >= 0;
  if (shown == g_hostShown) return;
  g_hostShown = shown;
  if (g_core && g_core->host) g_core->host->ShowCursor(shown);
}

// Runs on the window thread with the position KivCursorSetPos packed: x in the high 32 bits, y in
// the low. Going through uint32_t brings negative coordinates back intact.
void WarpJob(void* arg) {
  if (!g_core || !g_core->host) return;
  const auto packed = reinterpret_cast<uintptr_t>(arg);
  const auto cx = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
  const auto cy = static_cast<int32_t>(static_cast<uint32_t>(packed));
  g_core->host->WarpMouse(cx, cy);
}

}  // namespace

// Outputs are written only once every size check has passed. Bytes after the picture are ignored:
// a 32x32 image needs 18 + 4096 = 4114 bytes, and a longer file is accepted.
bool KivCursorDecode(const uint8_t* data, size_t size, const char* name, int32_t* w, int32_t* h,
                     std::vector<uint32_t>* pixels) {
  plat::ByteReader r(data, size);
  r.seek(12);
  const uint32_t width = r.u16(), height = r.u16();
  if (!r.ok() || size < kHeaderSize) {
    plat::Log(plat::LogLevel::Error, "cursor %s: shorter than its header", plat::sjis::ToUtf8Lossy(name).c_str());
    return false;
  }
  if (width == 0 || height == 0) {
    plat::Log(plat::LogLevel::Error, "cursor %s: empty picture (%ux%u)", plat::sjis::ToUtf8Lossy(name).c_str(), width, height);
    return false;
  }
  // Computed in 64 bits, since two 16-bit sizes can give 4 * 65535 * 65535, which overflows 32
  // bits.
  const uint64_t bytes = 4ull * width * height;
  if (bytes > kKivScratchSize - kHeaderSize) {
    plat::Log(plat::LogLevel::Error, "cursor %s: %ux%u is too large", plat::sjis::ToUtf8Lossy(name).c_str(), width, height);
    return false;
  }
  // Checked before the allocation below, so a header claiming more than the file holds costs no
  // memory.
  if (size < kHeaderSize + bytes) {
    plat::Log(plat::LogLevel::Error, "cursor %s: %zu bytes hold no %ux%u 32-bit picture", plat::sjis::ToUtf8Lossy(name).c_str(), size, width, height);
    return false;
  }
  r.seek(kHeaderSize);
  pixels->assign(static_cast<size_t>(width) * height, 0);
  // Rows bottom to top in the file; top-down out.
  for (uint32_t row = 0; row < height; ++row) {
    // With height 3, file rows 0, 1, 2 land in output rows 2, 1, 0.
    uint32_t* dst = pixels->data() + static_cast<size_t>(height - 1 - row) * width;
    for (uint32_t x = 0; x < width; ++x) dst[x] = r.u32();
  }
  *w = static_cast<int32_t>(width);
  *h = static_cast<int32_t>(height);
  return r.ok();
}

void KivCursorInit() {
  std::lock_guard<std::mutex> g(g_mu);
  g_loaded = false;
  g_systemId = KIV_CURSOR_ARROW;
  g_pixels.clear();
  g_showCount = 0;
  g_hostShown = true;
  g_autoHideMs.store(0);
  g_autoHideArmed.store(false);
}

void KivCursorUninit() {
  std::lock_guard<std::mutex> g(g_mu);
  g_loaded = false;
  g_pixels.clear();
  g_autoHideArmed.store(false);
}

// The counter is clamped rather than stepped, so one call decides: a show lifts any negative count
// to 0, a hide takes 0 or 1 to -1, and repeating either changes nothing.
void KivCursorShow(int show) {
  if (show) {
    if (g_showCount < 0) g_showCount = 0;
    if (g_showCount > 1) g_showCount = 1;
  } else {
    // A hide during the quit question is dropped, not remembered for later.
    if (g_core && g_core->quitQuestion.load()) return;
    if (g_showCount >= 0) g_showCount = -1;
  }
  ApplyVisibility();
}

void KivCursorRestartAutoHide() {
  const uint32_t ms = g_autoHideMs.load();
  if (ms == 0) {
    g_autoHideArmed.store(false);
    return;
  }
  // The start is stored before arming, so a tick that finds the timer newly armed measures from
  // this moment.
  g_autoHideStart.store(plat::NowMs());
  g_autoHideArmed.store(true);
}

void KivCursorTick(uint32_t now, bool inClient) {
  if (!g_autoHideArmed.load()) return;
  const uint32_t ms = g_autoHideMs.load();
  if (ms == 0) {
    g_autoHideArmed.store(false);
    return;
  }
  // Unsigned subtraction survives the clock's wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
  if (now - g_autoHideStart.load() < ms) return;
  // The timer fires once. If the mouse is outside the client area or the quit question is open,
  // this expiry is spent and the cursor stays until the timer is armed again.
  g_autoHideArmed.store(false);
  if (inClient && !(g_core && g_core->quitQuestion.load())) KivCursorShow(0);
}

void KivCursorApply() {
  if (!g_core || !g_core->host) return;
  // Held across the host call, so no other thread can clear or swap g_pixels while the host reads
  // it.
  std::lock_guard<std::mutex> g(g_mu);
  if (g_loaded) g_core->host->SetCursorImage(g_pixels.data(), g_w, g_h, g_hotX, g_hotY);
  else g_core->host->SetSystemCursor(g_systemId == KIV_CURSOR_HAND ? 1 : 0);
}

int KivCursorShowCount() { return g_showCount.load(); }

int KivCursorSystemId() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_loaded ? 0 : g_systemId;
}

// ---- exports ----------------------------------------------------------------

int KivSetCursor(const char* name, int kind, int hotX, int hotY) {
  if (!g_core) return 0;
  // For this kind, `name` carries a system cursor id in the pointer itself and must not be
  // dereferenced.
  if ((kind & 0xFFFF) == 1) {
    std::lock_guard<std::mutex> g(g_mu);
    g_loaded = false;
    g_pixels.clear();
    g_systemId = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  } else {
    {
      // The old image goes before the load is tried. A failure below returns 0 without posting,
      // leaving the record on the last system id.
      std::lock_guard<std::mutex> g(g_mu);
      g_loaded = false;
      g_pixels.clear();
    }
    if (!name) return 0;
    std::vector<uint8_t> data;
    // Reading and decoding work on locals without the lock, so KivCursorApply on the window thread
    // does not wait for the disk.
    if (!KivFileReadAll(name, &data, kKivScratchSize)) return 0;
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!KivCursorDecode(data.data(), data.size(), name, &w, &h, &px)) return 0;
    std::lock_guard<std::mutex> g(g_mu);
    g_pixels.swap(px);
    g_w = w;
    g_h = h;
    g_hotX = hotX;
    g_hotY = hotY;
    g_loaded = true;
  }
  KivPostWindowMessage(KIV_WND_SET_CURSOR, 0, 0);
  return 1;
}

int KivReleaseCursor(void) {
  {
    std::lock_guard<std::mutex> g(g_mu);
    // With no file cursor loaded, a chosen system cursor such as the hand is kept; KivDeleteCursor
    // resets to the arrow regardless.
    if (!g_loaded) return 1;
    g_loaded = false;
    g_pixels.clear();
    g_systemId = KIV_CURSOR_ARROW;
  }
  if (g_core) KivPostWindowMessage(KIV_WND_SET_CURSOR, 0, 0);
  return 1;
}

int KivDeleteCursor(void) {
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_loaded = false;
    g_pixels.clear();
    g_systemId = KIV_CURSOR_ARROW;
  }
  if (g_core) KivPostWindowMessage(KIV_WND_SET_CURSOR, 0, 0);
  return 1;
}

int KivCursorSetPos(int x, int y) {
  if (!g_core) return 0;
  const KivScreenGeometry geo = KivInputGeometry();
  int32_t cx = 0, cy = 0;
  KivMouseUnmap(geo, x, y, &cx, &cy);
  KivInputSetMousePos(x, y, cx, cy);
  // The inner cast of cy stops sign extension from overwriting the high half: cx 5, cy -1 packs to
  // 0x00000005FFFFFFFF.
  const uintptr_t packed = (static_cast<uintptr_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  KivPostWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(&WarpJob), static_cast<intptr_t>(packed));
  return g_core->host && g_core->host->HasWindow() ? 1 : 0;
}

int KivCursorSetAutoHideTime(uint32_t ms) {
  g_autoHideMs.store(ms);
  if (ms == 0) g_autoHideArmed.store(false);
  else {
    g_autoHideStart.store(plat::NowMs());
    g_autoHideArmed.store(true);
  }
  return 1;
}
