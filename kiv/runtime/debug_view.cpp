// The debug windows on screen: with a real window (the SDL host) in debug
// mode, the main debug window's status rows and every shown named window
// appear as windows of their own, placed as the model says, refreshed every
// 200 ms; the variable views take their values every second. Headless, the
// windows stay what the model writes: the text files and the log.
//
// A person uses them with the pointer and the keyboard:
// - the main debug window's menu bar "ウインドウ" (its list shows or hides one
//   window), "全て表示", "全て非表示" and "終了" (ends the program);
// - a named window's close box hides it (its menu item unchecked);
// - a double-click on a row of a variable view edits its value: the typed
//   number goes into the element when Enter is pressed (or the pointer presses
//   elsewhere in the window), Escape gives the edit up;
// - the wheel scrolls a window's rows (a log follows its end until scrolled up);
// - the camera inspector's view has its reset buttons on its first line.
// The windows never take the keyboard from the game when they appear, and the
// program stays active while one of them has it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/graphics/graphics_internal.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/debug_view.h"
#include "kiv/runtime/inspector_internal.h"
#include "platform/clock.h"
#include "platform/sjis.h"
#include "platform/text_view.h"

namespace {

constexpr uint32_t kRowsMs = 200;
constexpr uint32_t kValuesMs = 1000;
constexpr size_t kMaxEdit = 63;
constexpr int kScrollRows = 3;

// The menu bar of the main debug window, in order: the popup, then the
// commands 40001-40003.
const char* const kMenuBar[] = {UTF8("ウインドウ"), UTF8("全て表示"), UTF8("全て非表示"), UTF8("終了")};
constexpr const char* kMenuGap = "    ";

// Key numbers as SDL gives them.
constexpr int32_t kKeyReturn = '\r', kKeyEscape = 27, kKeyBackspace = 8, kKeyKpEnter = 0x40000058,
                  kKeyKpMinus = 0x40000056, kKeyKpPlus = 0x40000057, kKeyKp1 = 0x40000059, kKeyKp0 = 0x40000062;

struct Named {
  std::unique_ptr<plat::TextWindow> win;
  int top = 0;            // the first row shown
  bool follow = true;     // a log shows its end
  int editRow = -1;       // the row being edited (-1: none)
  std::string edit;       // its text so far
  bool fresh = false;     // the first key replaces the shown value
};

struct Views {
  std::unique_ptr<plat::TextWindow> main;
  std::map<int, Named> named;
  bool menuOpen = false;
  bool ownKeyboard = false;  // one of these windows had the keyboard at the last tick
  uint32_t lastRows = 0, lastValues = 0;
  bool redraw = false;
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

}  // namespace

KivDebugStatus KivDebugViewStatus() {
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
  s.vramMB = KivBackEndVramMB();
  s.allocCount = KivGetAllocCount();
  return s;
}

namespace {

std::string Utf8(const std::string& sjis) { return plat::sjis::ToUtf8Lossy(sjis); }

// The items of a line of buttons "a    b    c": which one x falls on (-1: none).
int ItemAt(const char* const* items, int count, int32_t x) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i) line += kMenuGap;
    const int32_t from = plat::kTextViewMargin + plat::TextViewWidth(line);
    line += items[i];
    const int32_t to = plat::kTextViewMargin + plat::TextViewWidth(line);
    if (x >= from && x < to) return i;
  }
  return -1;
}

std::string ItemLine(const char* const* items, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += (i ? kMenuGap : "") + std::string(items[i]);
  return line;
}

// ---- the main debug window ----

std::vector<std::string> MainLines(Views& vw) {
  std::vector<std::string> lines{ItemLine(kMenuBar, 4)};
  if (vw.menuOpen) {
    for (const KivDebugMenuItem& item : KivDebugMenuItems())
      lines.push_back(item.separator ? "  ----" : std::string(item.checked ? "  [x] " : "  [ ] ") + Utf8(item.title));
  }
  KivDebugStatus st;
  {
    std::lock_guard<std::mutex> g(g_statusMutex);
    st = g_status;
  }
  for (const auto& row : KivDebugStatusRows(st, vw.vram)) {
    lines.push_back(Utf8(row.first) + "  " + Utf8(row.second));
    if (row.first == "VRAM") vw.vram = row.second;
  }
  return lines;
}

// A press in the main debug window; true for "終了" (the caller ends the
// program once it is done with the views, which the end sequence removes).
bool MainPress(Views& vw, const plat::TextWindowEvent& ev) {
  const int line = plat::TextViewLineAt(ev.y);
  const bool wasOpen = vw.menuOpen;
  vw.menuOpen = false;
  vw.redraw = true;
  if (line == 0) {
    switch (ItemAt(kMenuBar, 4, ev.x)) {
      case 0: vw.menuOpen = !wasOpen; break;
      case 1: KivDebugWindowShowAll(1); break;
      case 2: KivDebugWindowShowAll(0); break;
      case 3: return true;
      default: break;
    }
    return false;
  }
  if (!wasOpen || line < 1) return false;
  const std::vector<KivDebugMenuItem> items = KivDebugMenuItems();
  if (size_t(line - 1) < items.size() && !items[size_t(line - 1)].separator)
    KivDebugWindowToggle(items[size_t(line - 1)].id);
  return false;
}

// ---- the named windows ----

// The lines above a window's rows (the camera view's buttons).
int HeadLines(int id) { return id == kKivCameraViewId ? 1 : 0; }

int VisibleRows(const Named& n, int id) {
  int w = 0, h = 0;
  if (n.win) n.win->Size(&w, &h);
  return std::max(1, (h - plat::kTextViewMargin) / plat::kTextViewLineHeight - HeadLines(id));
}

void EndEdit(int id, Named& n, bool keep) {
  if (n.editRow < 0) return;
  if (keep) KivDebugWindowEditRow(id, n.editRow, n.edit.c_str());
  else KivDebugWindowEditCancel(id);
  n.editRow = -1;
}

void NamedEvent(Views& vw, int id, Named& n, const plat::TextWindowEvent& ev) {
  vw.redraw = true;
  switch (ev.kind) {
    case plat::TextWindowEvent::Close:
      EndEdit(id, n, false);
      KivDebugWindowToggle(id);
      return;
    case plat::TextWindowEvent::Wheel: {
      KivDebugWindowView v;
      if (!KivDebugWindowSnapshot(id, &v)) return;
      const int last = std::max(0, int(v.rows.size()) - VisibleRows(n, id));
      n.top = std::clamp((n.follow ? last : n.top) - ev.y * kScrollRows, 0, last);
      n.follow = n.top == last && v.kind != KIV_DEBUG_VARIABLE_VIEW;
      return;
    }
    case plat::TextWindowEvent::Press: {
      const int line = plat::TextViewLineAt(ev.y);
      if (line >= 0 && line < HeadLines(id)) {
        const int b = ItemAt(kKivCameraButtonText, 4, ev.x);
        if (b >= 0 && KivInspectorCameraButton(static_cast<KivCameraReset>(b)))
          plat::TextWindow::GiveKeyboard(g_core->host->WindowHandle());
        return;
      }
      const int row = n.top + line - HeadLines(id);
      if (n.editRow >= 0 && row != n.editRow) EndEdit(id, n, true);
      if (ev.clicks >= 2 && n.editRow < 0 && KivDebugWindowEditBegin(id, row)) {
        KivDebugWindowView v;
        KivDebugWindowSnapshot(id, &v);
        n.editRow = row;
        n.edit = size_t(row) < v.rows.size() ? v.rows[size_t(row)].second : std::string();
        n.fresh = true;
      }
      return;
    }
    case plat::TextWindowEvent::Key: {
      if (n.editRow < 0) return;
      int32_t c = ev.key;
      if (c == kKeyReturn || c == kKeyKpEnter) return EndEdit(id, n, true);
      if (c == kKeyEscape) return EndEdit(id, n, false);
      if (c == kKeyBackspace) {
        if (n.fresh) n.edit.clear();
        else if (!n.edit.empty()) n.edit.pop_back();
        n.fresh = false;
        return;
      }
      if (c == kKeyKpMinus) c = '-';
      else if (c == kKeyKpPlus) c = '+';
      else if (c == kKeyKp0) c = '0';
      else if (c >= kKeyKp1 && c < kKeyKp0) c = '1' + (c - kKeyKp1);
      if (c < 0x20 || c > 0x7E) return;
      if (n.fresh) n.edit.clear();
      n.fresh = false;
      if (n.edit.size() < kMaxEdit) n.edit += char(c);
      return;
    }
  }
}

std::vector<std::string> NamedLines(int id, Named& n, const KivDebugWindowView& v) {
  std::vector<std::string> lines;
  if (HeadLines(id)) lines.push_back(ItemLine(kKivCameraButtonText, 4));
  const int shown = VisibleRows(n, id);
  const int last = std::max(0, int(v.rows.size()) - shown);
  if (n.follow && v.kind != KIV_DEBUG_VARIABLE_VIEW) n.top = last;
  n.top = std::clamp(n.top, 0, last);
  for (const std::string& line : KivDebugViewRows(v, n.top, shown)) lines.push_back(line);
  if (n.editRow >= n.top && n.editRow < n.top + shown) {
    // The edit box in place of the row's value.
    lines[size_t(HeadLines(id) + n.editRow - n.top)] =
        Utf8(v.rows[size_t(n.editRow)].first) + "  [" + n.edit + "_]";
  }
  return lines;
}

// Where a person moved and sized the windows goes into the model, which the
// end sequence saves to "setting.ini" and the next start places them by.
void NoteOne(int id, const plat::TextWindow* win) {
  if (!win) return;
  int x = 0, y = 0, w = 0, h = 0;
  if (!win->Placement(&x, &y, &w, &h)) {
    // The system keeps the position to itself: the one the model has stays.
    KivDebugWindowView v;
    if (id == -1) KivDebugMainWindowPlacement(&x, &y, nullptr, nullptr);
    else if (KivDebugWindowSnapshot(id, &v)) x = v.x, y = v.y;
    else return;
  }
  if (w > 0 && h > 0) KivDebugWindowMove(id, x, y, w, h);
}

void NotePlacements(const Views& vw) {
  NoteOne(-1, vw.main.get());
  for (const auto& [id, n] : vw.named) NoteOne(id, n.win.get());
}

void Redraw(Views& vw) {
  NotePlacements(vw);
  int x = 0, y = 0, w = 300, h = 230;
  KivDebugMainWindowPlacement(&x, &y, &w, &h);
  bool created = false;
  if (!vw.main) {
    vw.main = plat::TextWindow::Create("status", x, y, w, h);
    created = vw.main != nullptr;
  }
  if (vw.main) vw.main->Show(MainLines(vw));
  std::map<int, Named> keep;
  for (int id : KivDebugWindowIds()) {
    KivDebugWindowView v;
    if (!KivDebugWindowSnapshot(id, &v) || !v.visible) continue;
    Named n;
    auto it = vw.named.find(id);
    if (it != vw.named.end()) {
      n = std::move(it->second);
    } else {
      n.win = plat::TextWindow::Create(Utf8(v.title).c_str(), v.x, v.y, v.w, v.h);
      n.follow = v.kind != KIV_DEBUG_VARIABLE_VIEW;
      created = created || n.win != nullptr;
    }
    if (!n.win) continue;
    n.win->Show(NamedLines(id, n, v));
    keep[id] = std::move(n);
  }
  for (auto& [id, n] : vw.named)
    if (!keep.count(id)) EndEdit(id, n, false);
  vw.named = std::move(keep);  // hidden and deleted windows close
  // A window that appears leaves the keyboard where it was: with the game
  // unless one of these windows has it.
  if (created && !vw.ownKeyboard) plat::TextWindow::GiveKeyboard(g_core->host->WindowHandle());
}

bool GameHasKeyboard() { return plat::TextWindow::HasKeyboard(g_core->host->WindowHandle()); }

bool OwnKeyboard(const Views& vw) {
  if (vw.main && vw.main->HasKeyboard()) return true;
  for (const auto& [id, n] : vw.named)
    if (n.win && n.win->HasKeyboard()) return true;
  return false;
}

}  // namespace

std::vector<std::string> KivDebugViewRows(const KivDebugWindowView& v, int first, int count) {
  std::vector<std::string> out;
  const size_t n = v.rows.size();
  for (size_t i = size_t(std::max(first, 0)); i < n && int(out.size()) < count; ++i) {
    std::string line = Utf8(v.rows[i].first);
    if (!v.rows[i].second.empty()) line += (line.empty() ? "" : "  ") + Utf8(v.rows[i].second);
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
  plat::TextWindowEvent ev;
  bool end = false;
  while (vw.main && vw.main->TakeEvent(&ev))
    if (ev.kind == plat::TextWindowEvent::Press) end = MainPress(vw, ev) || end;
  if (end) {
    KivEnd();
    return;
  }
  for (auto& [id, n] : vw.named)
    while (n.win && n.win->TakeEvent(&ev)) NamedEvent(vw, id, n, ev);
  // The program stays active while one of its debug windows has the keyboard,
  // and is no longer once the keyboard went from them to another program.
  const bool own = OwnKeyboard(vw);
  if (own) g_core->active.store(1);
  else if (vw.ownKeyboard && !GameHasKeyboard()) g_core->active.store(0);
  vw.ownKeyboard = own;
  const uint32_t now = plat::NowMs();
  if (now - vw.lastValues >= kValuesMs) {
    vw.lastValues = now;
    for (int id : KivDebugWindowIds()) {
      KivDebugWindowView v;
      if (KivDebugWindowSnapshot(id, &v) && v.kind == 3 && v.visible) KivDebugWindowTimerTick(id);
    }
  }
  if (!vw.redraw && now - vw.lastRows < kRowsMs) return;
  vw.lastRows = now;
  vw.redraw = false;
  Redraw(vw);
}

bool KivDebugViewHasKeyboard() { return g_views && OwnKeyboard(*g_views); }

void KivDebugViewFrame() {
  if (!SdlHost() || !KivDebugOn()) return;
  const KivDebugStatus st = KivDebugViewStatus();
  std::lock_guard<std::mutex> g(g_statusMutex);
  g_status = st;
}

void KivDebugViewRelease() {
  if (g_views) NotePlacements(*g_views);
  delete g_views;
  g_views = nullptr;
}
