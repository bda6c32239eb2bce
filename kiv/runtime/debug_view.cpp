// The debug windows on screen: with a real window (the SDL host) in debug
// mode, the main debug window's status rows and every shown named window
// appear as windows of their own, placed as the model says, refreshed every
// 200 ms; the variable views take their values every second. Headless, the
// windows stay what the model writes: the text files and the log.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/debug_view.h"
#include "platform/clock.h"
#include "platform/sjis.h"
#include "platform/text_view.h"

namespace {

constexpr uint32_t kRowsMs = 200;
constexpr uint32_t kValuesMs = 1000;
constexpr int kLineHeight = 17;

struct Views {
  std::unique_ptr<plat::TextWindow> main;
  std::map<int, std::unique_ptr<plat::TextWindow>> named;
  uint32_t lastRows = 0, lastValues = 0;
  std::string vram;
};
Views* g_views = nullptr;  // window thread only

// The status values, taken by the game thread each frame (the input words are its own).
std::mutex g_statusMutex;
KivDebugStatus g_status{};

bool SdlHost() { return g_core && g_core->host && std::strcmp(g_core->host->Name(), "sdl") == 0; }

bool OnScreen() {
  return SdlHost() && g_core->host->HasWindow() && KivDebugOn() && KivDebugMainWindowExists();
}

KivDebugStatus Status() {
  KivDebugStatus s{};
  s.mouseX = KivInputGetMouseX();
  s.mouseY = KivInputGetMouseY();
  s.moveX = KivInputGetMouseMoveX();
  s.moveY = KivInputGetMouseMoveY();
  s.wheel = KivInputGetWheel();
  s.key = KivInputGetKeyOn();
  s.joy = KivInputGetJoyOn();
  s.keyRepeat = KivInputGetKeyOnEx();
  s.fps = KivCoreFps();
  s.taskCount = KivTaskCount();
  s.vramMB = -2;
  s.allocCount = KivGetAllocCount();
  return s;
}

}  // namespace

std::vector<std::string> KivDebugViewLines(const KivDebugWindowView& v, int maxLines) {
  std::vector<std::string> out;
  const size_t n = v.rows.size();
  const size_t first = maxLines > 0 && n > static_cast<size_t>(maxLines) ? n - maxLines : 0;
  for (size_t i = first; i < n; ++i) {
    std::string line = plat::sjis::ToUtf8Lossy(v.rows[i].first);
    if (!v.rows[i].second.empty()) line += (line.empty() ? "" : "  ") + plat::sjis::ToUtf8Lossy(v.rows[i].second);
    out.push_back(line);
  }
  return out;
}

void KivDebugViewTick() {
  if (!OnScreen()) {
    KivDebugViewRelease();
    return;
  }
  if (!g_views) g_views = new Views;
  Views& vw = *g_views;
  const uint32_t now = plat::NowMs();
  if (now - vw.lastValues >= kValuesMs) {
    vw.lastValues = now;
    for (int id : KivDebugWindowIds()) {
      KivDebugWindowView v;
      if (KivDebugWindowSnapshot(id, &v) && v.kind == 3 && v.visible) KivDebugWindowTimerTick(id);
    }
  }
  if (now - vw.lastRows < kRowsMs) return;
  vw.lastRows = now;
  int x = 0, y = 0, w = 300, h = 230;
  KivDebugMainWindowPlacement(&x, &y, &w, &h);
  if (!vw.main) vw.main = plat::TextWindow::Create("status", x, y, w, h);
  if (vw.main) {
    std::vector<std::string> lines;
    KivDebugStatus st;
    {
      std::lock_guard<std::mutex> g(g_statusMutex);
      st = g_status;
    }
    for (const auto& row : KivDebugStatusRows(st, vw.vram)) {
      lines.push_back(plat::sjis::ToUtf8Lossy(row.first) + "  " + plat::sjis::ToUtf8Lossy(row.second));
      if (row.first == "VRAM") vw.vram = row.second;
    }
    vw.main->Show(lines);
  }
  std::map<int, std::unique_ptr<plat::TextWindow>> keep;
  for (int id : KivDebugWindowIds()) {
    KivDebugWindowView v;
    if (!KivDebugWindowSnapshot(id, &v) || !v.visible) continue;
    auto it = vw.named.find(id);
    std::unique_ptr<plat::TextWindow> win;
    if (it != vw.named.end()) win = std::move(it->second);
    else win = plat::TextWindow::Create(plat::sjis::ToUtf8Lossy(v.title).c_str(), v.x, v.y, v.w, v.h);
    if (!win) continue;
    win->Show(KivDebugViewLines(v, v.h / kLineHeight));
    keep[id] = std::move(win);
  }
  vw.named = std::move(keep);  // hidden and deleted windows close
}

void KivDebugViewFrame() {
  if (!SdlHost() || !KivDebugOn()) return;
  const KivDebugStatus st = Status();
  std::lock_guard<std::mutex> g(g_statusMutex);
  g_status = st;
}

void KivDebugViewRelease() {
  delete g_views;
  g_views = nullptr;
}
