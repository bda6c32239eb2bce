// The message boxes drawn in the game's window (see box.h).
//
// The box's picture is made by the platform's box view (platform/box_view.h) and shown through a
// sprite of a render list of its own, which the frame draws after everything else: both back ends
// draw it as any sprite, and the dumped frames hold it. The window thread feeds it the keys and
// the pointer (mapped to virtual-screen pixels); the asker waits for the answer while frames go
// on.
#include "kiv/runtime/box.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core_record.h"
#include "input_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_core.h"
#include "kiv_render.h"
#include "kiv_sprite.h"
#include "kiv_textfield.h"
#include "kiv_thread.h"
#include "platform/box_view.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log.h"

namespace {

constexpr int32_t kPriority = 0x7FFFFFFF;

struct Box {
  std::mutex mu;
  std::condition_variable answered;
  bool open = false;
  bool done = false;
  plat::BoxAnswer answer = plat::BoxAnswer::Ok;
  plat::BoxView view;
  plat::HostRect place;    // in the virtual screen
  uint32_t version = 0;    // counts the picture's changes
  // Game thread only.
  KivRenderList* list = nullptr;
  KivSprite* sprite = nullptr;
  int32_t spriteW = 0, spriteH = 0;
  uint32_t drawn = 0;
  std::vector<uint32_t> pixels;
};

Box& B() {
  static Box* b = new Box();  // lives for the process (a box may be asked at the end)
  return *b;
}

// Whether a box of the kind can be shown in the game's frames: the game's frames are drawn, and a
// person sees them in a window, or the scripted input answers (headless, a notice does not wait).
bool Frames(plat::BoxKind kind) {
  if (!g_core || !g_core->host || !g_core->running.load() || IsSystemEnd() || !KivGameThreadServes()) return false;
  // A movie's frames and a game without a render list draw no box.
  if (IsMovie() || !KivRenderGetActive()) return false;
  const bool window = g_core->host->HasWindow() && std::strcmp(g_core->host->Name(), "headless") != 0;
  return window || (g_core->host->HasInputScript() && kind == plat::BoxKind::YesNo);
}

void Answer(Box& b, plat::BoxAnswer a) {
  b.done = true;
  b.answer = a;
  b.answered.notify_all();
}

}  // namespace

bool KivBoxOpen() {
  Box& b = B();
  std::lock_guard<std::mutex> g(b.mu);
  return b.open;
}

bool KivBoxAsk(const char* textUtf8, const char* captionUtf8, plat::BoxKind kind, plat::BoxAnswer def,
               plat::BoxAnswer* out) {
  if (!Frames(kind)) return false;
  const bool gameThread = KivIsGameThread(), windowThread = KivIsWindowThread();
  Box& b = B();
  {
    std::lock_guard<std::mutex> g(b.mu);
    if (b.open) return false;
    const int32_t vw = g_core->params.virtualWidth > 0 ? g_core->params.virtualWidth : 1280;
    const int32_t vh = g_core->params.virtualHeight > 0 ? g_core->params.virtualHeight : 720;
    b.view = plat::BoxViewMake(textUtf8 ? textUtf8 : "", captionUtf8 ? captionUtf8 : "", kind, def, vw * 3 / 4);
    b.place = plat::BoxViewPlace(b.view, vw, vh);
    b.open = true;
    b.done = false;
    ++b.version;
  }
  // Written as the other ways write a box, for the report and a person at the terminal.
  plat::Log(plat::LogLevel::Info, "[message box] %s: %s", captionUtf8 ? captionUtf8 : "", textUtf8 ? textUtf8 : "");
  bool done = false, signalled = false;
  while (!done) {
    if (windowThread) {
      KivWindowPumpOnce(16);
      // A signal ends the game as it does while no box is open.
      if (const int sig = KivSignalTaken()) {
        plat::Log(plat::LogLevel::Info, "signal %d: the game ends", sig);
        signalled = true;
        break;
      }
    } else if (gameThread) {
      if (!KivTextFieldModalFrame()) break;
    } else {
      std::unique_lock<std::mutex> g(b.mu);
      b.answered.wait_for(g, std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> g(b.mu);
    done = b.done;
    if (!done && (!g_core || IsSystemEnd())) break;
  }
  {
    std::lock_guard<std::mutex> g(b.mu);
    *out = b.done ? b.answer : def;
    b.open = false;
    ++b.version;
    // The sprite goes with the box (a next start of the library has a device of its own).
    if (b.sprite) KivSpriteRelease(b.list, b.sprite);
    b.sprite = nullptr;
  }
  if (signalled) KivEnd();
  return true;
}

bool KivBoxOnHostEvent(const plat::HostEvent& ev) {
  using T = plat::HostEventType;
  Box& b = B();
  std::lock_guard<std::mutex> g(b.mu);
  if (!b.open || b.done) return false;
  plat::HostEvent e = ev;
  switch (ev.type) {
    case T::Key:
      // Alt combinations stay the window's (full screen, close).
      if (ev.mod & plat::kHostModAlt) return false;
      break;
    case T::MouseMove:
    case T::MouseButton: {
      int32_t x = -1, y = -1;
      KivMouseMap(KivInputGeometry(), ev.x, ev.y, &x, &y);
      e.x = x - b.place.x;
      e.y = y - b.place.y;
      break;
    }
    case T::Text:
    case T::TextEditing:
    case T::MouseWheel:
    case T::Touch:
      return true;  // not the game's while the box is up
    default:
      return false;
  }
  bool redraw = false;
  plat::BoxAnswer a = plat::BoxAnswer::Ok;
  if (plat::BoxViewEvent(&b.view, e, &a, &redraw)) Answer(b, a);
  if (redraw) ++b.version;
  return true;
}

void KivBoxDraw(void* renderer) {
  Box& b = B();
  std::lock_guard<std::mutex> g(b.mu);
  if (!b.open || b.done) return;
  if (b.version != b.drawn) {
    plat::BoxViewRender(b.view, &b.pixels);
    b.drawn = b.version;
    if (b.sprite && (b.spriteW != b.view.width || b.spriteH != b.view.height)) {
      KivSpriteRelease(b.list, b.sprite);
      b.sprite = nullptr;
    }
    if (!b.list) b.list = KivRenderInit();
    if (!b.sprite && b.list) {
      b.sprite = KivSpriteCreate(b.list, b.view.width, b.view.height, kPriority);
      b.spriteW = b.view.width;
      b.spriteH = b.view.height;
      if (b.sprite) KivSpriteViewCtrl(b.sprite, 1);
    }
    int32_t pw = 0, ph = 0;
    if (uint32_t* px = b.sprite ? KivSpriteLock(b.sprite, &pw, &ph) : nullptr) {
      for (int32_t y = 0; y < ph && y < b.view.height; ++y)
        std::memcpy(px + size_t(y) * size_t(pw), b.pixels.data() + size_t(y) * size_t(b.view.width),
                    sizeof(uint32_t) * size_t(std::min(pw, b.view.width)));
      KivSpriteUnlock(b.sprite);
    }
  }
  if (!b.sprite) return;
  KivSpriteSetPos(b.sprite, float(b.place.x), float(b.place.y), 0);
  KivSpriteDraw(renderer, b.sprite);
}

int KivMessageBoxInWindow(const char* textUtf8, const char* captionUtf8, int32_t yesNo, int32_t defaultYes) {
  if (plat::Env().answersSet) return -1;
  const plat::BoxKind kind = yesNo ? plat::BoxKind::YesNo : plat::BoxKind::Ok;
  const plat::BoxAnswer def = !yesNo ? plat::BoxAnswer::Ok : defaultYes ? plat::BoxAnswer::Yes : plat::BoxAnswer::No;
  plat::BoxAnswer a = def;
  if (!KivBoxAsk(textUtf8, captionUtf8, kind, def, &a)) return -1;
  return a == plat::BoxAnswer::No ? 0 : 1;
}
